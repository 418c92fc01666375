// Running one effect of part one alone on its stage (virtual clock, headless) with every frame it
// shows recorded: shared by the tests of the vector and the sprite effects.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "frame/frame.h"
#include "part1/frame_show.h"
#include "part1/stage.h"
#include "platform/frame.h"
#include "platform/keyboard.h"
#include "platform/machine.h"

namespace effectrun {

constexpr double retraceHz = 70.086;
constexpr uint8_t esc = 27;

// What a test keeps of every frame the effect shows: its time and one palette component whose
// value in the effect's palette is 63, so that the DAC shows the fade level itself (levels above
// 63 clamped); and a hook to look at the frame itself.
struct Recorder {
  uint8_t probeEntry = 0, probeComponent = 0;
  std::vector<double> seconds;
  std::vector<uint8_t> probe;
  std::function<void(size_t frameNumber, const pc::Frame&)> onFrame;

  template <typename Case> void watch(const Case& effect) {
    probeEntry = effect.probeEntry;
    probeComponent = effect.probeComponent;
  }
};

inline void recordFrame(const pc::Frame& frame, void* context) {
  auto* recorder = static_cast<Recorder*>(context);
  recorder->seconds.push_back(frame.seconds);
  recorder->probe.push_back(frame.palette[recorder->probeEntry][recorder->probeComponent]);
  if (recorder->onFrame) recorder->onFrame(recorder->probe.size(), frame);
}

// The effects' window, x 10..149 and y 10..189, all colour 0.
inline bool windowBlack(const pc::Frame& frame) {
  for (int y = 10; y < 190; ++y)
    for (int x = 10; x < 150; ++x)
      if (frame.pixels[y * 320 + x] != 0) return false;
  return true;
}

// Palette entries 1..190, the effects' own, all black.
inline bool effectPaletteBlack(const pc::Frame& frame) {
  for (int e = 1; e <= 190; ++e)
    for (int c = 0; c < 3; ++c)
      if (frame.palette[e][c] != 0) return false;
  return true;
}

// A test of the effects in the table of `Case`s (each with slot, entry, probeEntry and
// probeComponent); the derived suite prepares the stage in its SetUpTestSuite.
template <typename Case> class EffectRunTest : public ::testing::TestWithParam<Case> {
 protected:
  static void TearDownTestSuite() {
    pc::setFrameObserver(nullptr, nullptr);
    part1::finishStage();
  }
  void TearDown() override { pc::setFrameObserver(nullptr, nullptr); }

  // Sets up the effect's slot as the show leaves it, then runs the effect with the recorder
  // watching. `keyAfterFrame` > 0 presses `key` once that many frames have been shown; 0 presses it
  // before the first frame; -1 presses none.
  void run(int keyAfterFrame, uint8_t key) {
    const Case& effect = this->GetParam();
    part1::setUpStage(effect.slot);
    before = pc::snapshotFrame();
    recorder.watch(effect);
    auto inspect = recorder.onFrame;
    recorder.onFrame = [keyAfterFrame, key, inspect](size_t n, const pc::Frame& frame) {
      if (static_cast<int>(n) == keyAfterFrame) pc::pushKey(key, key == esc ? 1 : 0x10);
      if (inspect) inspect(n, frame);
    };
    if (keyAfterFrame == 0) pc::pushKey(key, key == esc ? 1 : 0x10);
    pc::setFrameObserver(recordFrame, &recorder);
    startSeconds = pc::machineSeconds();
    effect.entry();
    pc::setFrameObserver(nullptr, nullptr);
    after = pc::snapshotFrame();
  }

  Recorder recorder;
  pc::Frame before, after;
  double startSeconds = 0;
};

}  // namespace effectrun
