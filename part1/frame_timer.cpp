// Part one's clock: the timer handler that advances the effects' counters (frame/) and its
// installation on interrupt 8.
#include "frame/frame.h"
#include "part1/frame_show.h"

#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/timer.h"
#include "pc/video.h"

namespace part1 {

namespace {

constexpr double tickClockStep = 0.6001;

pc::InterruptHandler savedTimerVector = nullptr;
bool timerHooked = false;

// Runs at the timer rate for as long as it is installed. It only advances the counters; the
// end-of-interrupt write is what the handler owes the interrupt controller.
void timerTick() {
  frame::tickCount.fetch_add(1);
  frame::effectTicks.fetch_add(1);
  // an atomic add of a double, as a compare-exchange: the library may lack the floating fetch_add
  double clock = frame::tickClock.load();
  while (!frame::tickClock.compare_exchange_weak(clock, clock + tickClockStep)) {}
  pc::outPort(0x20, 0x20);
}

void restoreTimerAtExit() { removeTimerTick(); }

}  // namespace

void installTimerTick() {
  if (timerHooked) return;
  savedTimerVector = pc::dosGetTimerVector();
  pc::dosSetTimerVector(timerTick);
  timerHooked = true;
  static bool hookRegistered = false;
  if (!hookRegistered) {
    // Whatever way the program ends from here (a player error, a closed window, Ctrl+C), the
    // saved vector goes back first.
    pc::atProgramExit(restoreTimerAtExit);
    hookRegistered = true;
  }
}

void removeTimerTick() {
  if (!timerHooked) return;
  pc::dosSetTimerVector(savedTimerVector);
  timerHooked = false;
}

void discardWaitingKey() {
  if (pc::keyPressed()) pc::readKey();
}

void discardAllKeys() {
  while (pc::keyPressed()) pc::readKey();
}

}  // namespace part1
