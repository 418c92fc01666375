// Running one effect of part one alone on its stage (virtual clock, headless) with every frame it
// shows recorded, and what every slot's effect promises (its fade, its window, its probe on the
// DAC): shared by the effect-contract suite and the tests of single effects.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "effects/effects.h"
#include "frame/frame.h"
#include "part1/frame_show.h"
#include "part1/stage.h"
#include "pc/frame.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/video.h"

namespace effectrun {

constexpr double retraceHz = pc::vgaRetraceHz;
constexpr uint8_t esc = 27;

// How a slot's effect fades its palette: the frame loop's slow or fast preset, the wireframe's
// own climb from level 3 (2 a frame, up to 63), the intro's and the spray's own fades.
enum class Fade { slow, fast, glow, own };

// A block of the screen, x and y of its top-left pixel.
struct Block {
  int x, y, w, h;
  bool holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
constexpr Block effectWindow{10, 10, 140, 180};
constexpr Block fullScreen{0, 0, 320, 200};

// One slot as its effect's contract describes it.
struct SlotCase {
  const char* name;
  int slot;  // its entry and length come from the slot table (frame/slot_list.h)
  Fade fade;
  // A palette entry and component whose value in the effect's palette is `probeFull` (63 for
  // most): the DAC then shows the fade level itself (levels above 63 clamped).
  uint8_t probeEntry, probeComponent, probeFull;
  // The block that the frames change: the window (or the torus's smaller copy), or the whole
  // screen for the intro.
  Block changes;
  // The colours the effect's picture may take in its block: black (when allowed) and up to two
  // ramps; {true, 0, 255, 0, 255} allows every colour.
  struct Colours {
    bool blackAllowed;
    uint8_t rampLow, rampHigh, secondLow, secondHigh;
  } colours{true, 0, 255, 0, 255};
};

inline const SlotCase slotCases[] = {
    {"Intro", frame::slot::intro, Fade::own, 0, 0, 63, fullScreen},
    {"RippleTitle", frame::slot::rippleTitle, Fade::own, 0, 0, 63, fullScreen},
    {"CloudLogo", frame::slot::cloudLogo, Fade::own, 0, 0, 63, fullScreen},
    {"Torus", frame::slot::torus, Fade::slow, 63, 0, 63, {11, 11, 138, 178}, {true, 1, 46, 1, 46}},
    {"ShadedCube", frame::slot::shadedCube, Fade::slow, 100, 2, 63, effectWindow, {true, 7, 64, 7, 64}},
    {"DoublePyramid", frame::slot::doublePyramid, Fade::slow, 63, 0, 63, effectWindow, {true, 2, 60, 65, 123}},
    {"RadialFlow", frame::slot::radialFlow, Fade::fast, 1, 0, 63, effectWindow},
    {"Landscape", frame::slot::landscape, Fade::slow, 1, 2, 50, effectWindow},
    {"BallCube", frame::slot::ballCube, Fade::slow, 1, 0, 63, effectWindow, {true, 4, 42, 4, 42}},
    {"BallHelix", frame::slot::ballHelix, Fade::slow, 1, 2, 63, effectWindow, {true, 4, 42, 4, 42}},
    {"Plasma", frame::slot::plasma, Fade::slow, 46, 0, 63, effectWindow},
    {"Rings", frame::slot::rings, Fade::slow, 100, 0, 63, effectWindow},
    {"WobblingCube", frame::slot::wobblingCube, Fade::slow, 63, 2, 63, effectWindow, {true, 1, 63, 1, 63}},
    {"GlowSpray", frame::slot::glowSpray, Fade::own, 0, 0, 63, effectWindow},
    {"RotatingZoom", frame::slot::rotatingZoom, Fade::fast, 0, 0, 0, effectWindow},
    {"TwinCubes", frame::slot::twinCubes, Fade::slow, 64, 0, 63, effectWindow, {false, 5, 63, 5, 63}},
    {"GlowWireframe", frame::slot::glowWireframe, Fade::glow, 63, 0, 63, effectWindow},
    {"TwinGradients", frame::slot::twinGradients, Fade::fast, 1, 0, 63, effectWindow},
    {"CurvedWireCube", frame::slot::curvedWireCube, Fade::slow, 9, 1, 63, effectWindow},
    {"PointCloud", frame::slot::pointCloud, Fade::slow, 63, 1, 63, effectWindow},
};
inline const SlotCase& slotCase(int slot) { return slotCases[slot - 1]; }
// Test names and failure messages show the effect by its name.
inline void PrintTo(const SlotCase& effect, std::ostream* out) { *out << effect.name; }

// What a test keeps of every frame the effect shows: its time and one palette component whose
// value in the effect's palette is 63, so that the DAC shows the fade level itself (levels above
// 63 clamped); and a hook to look at the frame itself.
struct Recorder {
  uint8_t probeEntry = 0, probeComponent = 0;
  std::vector<double> seconds;
  std::vector<uint8_t> probe;
  std::function<void(size_t frameNumber, const pc::Frame&)> onFrame;

  void watch(const SlotCase& effect) {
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

// A test of the slots' effects, one slot a case; the derived suite prepares the stage in its
// SetUpTestSuite.
class EffectRunTest : public ::testing::TestWithParam<SlotCase> {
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
    const SlotCase& effect = GetParam();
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
    part1::slotEffect(effect.slot)();
    pc::setFrameObserver(nullptr, nullptr);
    after = pc::snapshotFrame();
  }

  Recorder recorder;
  pc::Frame before, after;
  double startSeconds = 0;
};

}  // namespace effectrun
