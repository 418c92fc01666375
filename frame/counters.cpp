// The counters that part one's timer handler advances and the effects read, the effects' key
// test and the busy wait on the tick count.
#include "frame/frame.h"

#include "pc/keyboard.h"
#include "pc/machine.h"

namespace frame {

std::atomic<uint32_t> tickCount{0};
std::atomic<uint32_t> effectTicks{0};
std::atomic<bool> abortRequested{false};
std::atomic<double> tickClock{0.0};

namespace {
constexpr uint8_t escKey = 27;
}  // namespace

bool pollEffectKey(uint32_t forcedTick) {
  if (!pc::keyPressed()) return false;
  const uint8_t key = pc::readKey();
  effectTicks.store(forcedTick);
  if (key == escKey) abortRequested.store(true);
  return true;
}

void waitForTick(uint32_t tick) {
  while (tickCount.load() < tick) pc::idle();
}

}  // namespace frame
