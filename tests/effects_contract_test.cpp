// The contract that every effect of part one keeps with the sequencer, slot by slot, each effect
// run alone on its stage (virtual clock, headless) and judged by the frames it shows: the fade
// levels a viewer sees on the DAC, the end on the slot's tick or on a key, ESC and the abort flag,
// the key read, the screen outside the effect's block left as the stage drew it, and the window
// and palette black at the end. The intro's three effects keep their own time: keys wait for
// the sequencer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "gfx/gfx.h"
#include "part1/stage.h"
#include "pc/frame.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/timer.h"
#include "tests/support/effect_run.h"

namespace {

using namespace effectrun;

// The DAC levels of a fade as the probe shows them: the fade-in, the steady level and the
// fade-out, for an effect that pushes one fade step each frame it shows.
struct FadeShape {
  std::vector<uint8_t> in;
  uint8_t steady = 0;
  std::vector<uint8_t> out;
};

uint8_t shown(const SlotCase& effect, int level) {
  return static_cast<uint8_t>(effect.probeFull * std::min(level, 63) / 63);
}

// Slow: in 4, 6, ..., 62 over 30 frames, steady at 62, out from 64 (63 on the DAC) down to 6.
// Fast: in 4, 10, ..., 58 over 10 frames, steady at 58, out from 64 down to 4 in steps of 6.
// The wireframe climbs 3, 5, ..., 63 over 31 frames, holds at 63 and falls from 63 to 1.
FadeShape fadeShape(const SlotCase& effect) {
  FadeShape shape;
  auto ramp = [&](int from, int to, int step) {
    std::vector<uint8_t> levels;
    for (int level = from; step > 0 ? level <= to : level >= to; level += step) levels.push_back(shown(effect, level));
    return levels;
  };
  switch (effect.fade) {
    case Fade::slow:
      return {ramp(4, 62, 2), shown(effect, 62), ramp(64, 6, -2)};
    case Fade::fast:
      return {ramp(4, 58, 6), shown(effect, 58), ramp(64, 4, -6)};
    case Fade::glow:
      return {ramp(3, 63, 2), shown(effect, 63), ramp(63, 1, -2)};
    case Fade::own:
      break;
  }
  return shape;
}

std::vector<uint8_t> fullFade(const FadeShape& shape, size_t steadyFrames) {
  std::vector<uint8_t> levels = shape.in;
  levels.insert(levels.end(), steadyFrames, shape.steady);
  levels.insert(levels.end(), shape.out.begin(), shape.out.end());
  return levels;
}

bool probed(const SlotCase& effect) { return effect.fade != Fade::own && effect.probeFull != 0; }

std::string effectName(const testing::TestParamInfo<SlotCase>& param) { return param.param.name; }

class EffectContractTest : public EffectRunTest {
 protected:
  static void SetUpTestSuite() { part1::prepareStage(frame::firstGroupSlot); }
};

// Without a key the effect runs until effectTicks passes the slot's end tick, on the timer's
// clock, and fades in, holds and fades out exactly by the levels of its fade.
TEST_P(EffectContractTest, FadesInHoldsAndFadesOutOnItsEndTick) {
  const SlotCase& effect = GetParam();
  const uint32_t endTick = frame::slotTable[effect.slot].endTick;
  run(-1, 0);
  ASSERT_FALSE(recorder.probe.empty());
  const double ran = pc::machineSeconds() - startSeconds;
  EXPECT_GT(ran, endTick / pc::timerHz) << "ended before the slot's end tick";
  if (probed(effect)) {
    const FadeShape shape = fadeShape(effect);
    const size_t fadeFrames = shape.in.size() + shape.out.size();
    ASSERT_GT(recorder.probe.size(), fadeFrames);
    const size_t steady = recorder.probe.size() - fadeFrames;
    EXPECT_EQ(recorder.probe, fullFade(shape, steady));
    // The last steady frame is the one that saw effectTicks pass the end tick.
    const double endSeen = recorder.seconds[shape.in.size() + steady - 1] - startSeconds;
    EXPECT_GT(endSeen, endTick / pc::timerHz);
    EXPECT_LE(endSeen, (endTick + 1) / pc::timerHz + 1.5 / retraceHz);
  } else {
    // The spray's own fades: the end follows the end tick after its wash to white and its
    // fade-out, within a few seconds.
    EXPECT_LT(ran, endTick / pc::timerHz + 5.0);
  }
  EXPECT_FALSE(frame::abortRequested.load());
  EXPECT_TRUE(windowBlack(after));
  EXPECT_TRUE(effectPaletteBlack(after));
}

// A key ends the effect through its fade-out from wherever the fade stands; only ESC sets
// abortRequested; the effect reads the key. The levels are those a viewer sees on the DAC.
TEST_P(EffectContractTest, AKeyFadesOutFromTheCurrentLevel) {
  const SlotCase& effect = GetParam();
  const uint32_t endTick = frame::slotTable[effect.slot].endTick;
  struct KeyCase {
    int afterFrame;
    uint8_t key;
    std::vector<uint8_t> slow, fast, glow;  // empty: the full fade with the steady frames the key leaves
  };
  const KeyCase keyCases[] = {
      // A key waiting in the first frame still gives the frames of fade from the first level.
      {0, 'q', {4, 6}, {4, 10, 4}, {3, 1}},
      {0, esc, {4, 6}, {4, 10, 4}, {3, 1}},
      // Read in frame 5, during the fade-in.
      {4, ' ', {4, 6, 8, 10, 12, 14, 12, 10, 8, 6}, {4, 10, 16, 22, 28, 34, 28, 22, 16, 10, 4},
       {3, 5, 7, 9, 11, 9, 7, 5, 3, 1}},
      // Read in frame 41, while steady.
      {40, esc, {}, {}, {}},
      {40, 13, {}, {}, {}},
  };
  for (const KeyCase& c : keyCases) {
    SCOPED_TRACE(testing::Message() << "key " << int(c.key) << " after frame " << c.afterFrame);
    recorder = Recorder{};
    run(c.afterFrame, c.key);
    EXPECT_LT(pc::machineSeconds() - startSeconds, endTick / pc::timerHz) << "the key did not end the effect";
    if (probed(effect)) {
      const FadeShape shape = fadeShape(effect);
      const std::vector<uint8_t>& literal =
          effect.fade == Fade::slow ? c.slow : effect.fade == Fade::fast ? c.fast : c.glow;
      std::vector<uint8_t> expected;
      for (uint8_t level : literal) expected.push_back(shown(effect, level));
      // Steady from the frame after the fade-in up to and including the frame that reads the key.
      if (literal.empty()) expected = fullFade(shape, static_cast<size_t>(c.afterFrame) + 1 - shape.in.size());
      EXPECT_EQ(recorder.probe, expected);
    }
    EXPECT_EQ(frame::abortRequested.load(), c.key == esc);
    EXPECT_TRUE(windowBlack(after));
    EXPECT_TRUE(effectPaletteBlack(after));
    EXPECT_FALSE(pc::keyPressed()) << "the key was read by the effect";
  }
}

// Every frame changes only the effect's block: the frame bars, the text page and the rest of the
// screen stay as the stage left them; inside it the effect shows a picture.
TEST_P(EffectContractTest, FramesStayInsideTheEffectsBlock) {
  const SlotCase& effect = GetParam();
  size_t changedOutside = 0, framesWithPicture = 0;
  recorder.onFrame = [&](size_t, const pc::Frame& frame) {
    bool picture = false;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const int o = y * 320 + x;
        if (effect.changes.holds(x, y))
          picture |= frame.pixels[o] != 0;
        else
          changedOutside += frame.pixels[o] != before.pixels[o];
      }
    }
    framesWithPicture += picture;
  };
  run(150, 'x');
  EXPECT_EQ(changedOutside, 0u);
  EXPECT_GT(framesWithPicture, 140u);
}

// Every pixel of the picture stays inside the effect's colours: the cube's red-to-blue, the
// pyramid's two ramps (odd faces 63 higher), the wobbling cube's face brightness, the intersecting
// cubes' depth shades over the farthest shade 63, the torus's greys, the balls' sprite colours on
// black (their transparent values never show).
TEST_P(EffectContractTest, PicturesUseOnlyTheEffectsColours) {
  const SlotCase& effect = GetParam();
  const SlotCase::Colours& colours = effect.colours;
  size_t outside = 0, first = 0, second = 0;
  recorder.onFrame = [&](size_t, const pc::Frame& frame) {
    for (int y = effect.changes.y; y < effect.changes.y + effect.changes.h; ++y) {
      for (int x = effect.changes.x; x < effect.changes.x + effect.changes.w; ++x) {
        const uint8_t c = frame.pixels[y * 320 + x];
        const bool inFirst = c >= colours.rampLow && c <= colours.rampHigh;
        const bool inSecond = c >= colours.secondLow && c <= colours.secondHigh;
        first += inFirst && c != 0;
        second += inSecond && !inFirst;
        outside += !(inFirst || inSecond || (c == 0 && colours.blackAllowed));
      }
    }
  };
  run(300, 'x');
  EXPECT_EQ(outside, 0u);
  EXPECT_GT(first, 0u);
  if (colours.secondLow != colours.rampLow) {
    EXPECT_GT(second, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Slots, EffectContractTest,
                         ::testing::ValuesIn(slotCases + frame::firstGroupSlot - 1, std::end(slotCases)),
                         effectName);

// ---- The intro ----

class IntroContractTest : public EffectRunTest {
 protected:
  static void SetUpTestSuite() { part1::prepareStage(frame::firstSlot); }
};

// The intro's effects run their own time on the full screen: a key neither ends them nor sets
// abortRequested, and it is still waiting for the sequencer when they return.
TEST_P(IntroContractTest, KeysWaitForTheSequencer) {
  for (const uint8_t key : {uint8_t{'x'}, esc}) {
    SCOPED_TRACE(testing::Message() << "key " << int(key));
    recorder = Recorder{};
    run(10, key);
    EXPECT_GT(recorder.probe.size(), 10u);
    EXPECT_FALSE(frame::abortRequested.load());
    ASSERT_TRUE(pc::keyPressed()) << "the effect read the key";
    EXPECT_EQ(pc::readKey(), key);
  }
}

INSTANTIATE_TEST_SUITE_P(Slots, IntroContractTest,
                         ::testing::ValuesIn(slotCases, slotCases + frame::firstGroupSlot - 1), effectName);

}  // namespace
