// The field effects run alone on the stage, headless on the virtual clock: what the window shows
// frame by frame, and how the palette fades.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "archive/archive.h"
#include "effects/effects.h"
#include "frame/frame.h"
#include "gfx/palette.h"
#include "part1/stage.h"
#include "pc/frame.h"
#include "pc/keyboard.h"

namespace {

// Each number goes to runWatched together with its own effect function, and nothing checks that
// the two belong together, so a mismatched pair would run an effect on another slot's stage.
constexpr int slotFlow = 7, slotLandscape = 8, slotPlasma = 11, slotRings = 12, slotSpray = 14,
              slotZoom = 15, slotGradients = 18;

using FrameCheck = std::function<void(const pc::Frame&)>;

// The context must point to a FrameCheck object and not to a bare lambda, because the cast back
// from void* assumes exactly that type.
void callCheck(const pc::Frame& frame, void* context) {
  (*static_cast<FrameCheck*>(context))(frame);
}

// Runs the slot's effect on its stage with `check` seeing every displayed frame.
void runWatched(int slot, void (*effect)(), FrameCheck check, const std::vector<uint8_t>& keys = {}) {
  part1::prepareStage(slot);
  // The keys are queued before the effect starts, so they are already waiting in its first frame.
  // Only Esc (27) and 'a' get their true scan codes here; another character would be sent with the
  // scan code of A.
  for (uint8_t key : keys) pc::pushKey(key, key == 27 ? 0x01 : 0x1E);
  // The observer keeps a pointer to the local `check`, so it has to be removed before this
  // function returns. A failed ASSERT inside a check leaves only that call; the effect runs on and
  // later frames are still checked.
  pc::setFrameObserver(callCheck, &check);
  effect();
  gfx::waitRetrace();  // the screen as the effect leaves it
  pc::setFrameObserver(nullptr, nullptr);
  part1::finishStage();
}

uint8_t pixel(const pc::Frame& f, int x, int y) { return f.pixels[static_cast<size_t>(y) * 320 + x]; }

// Both corners are inclusive. Tests for "some pixel has this colour" negate the call with the
// opposite predicate: !windowAll(v != 1) is true as soon as one pixel is 1.
bool windowAll(const pc::Frame& f, int x0, int y0, int x1, int y1, const std::function<bool(uint8_t)>& ok) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (!ok(pixel(f, x, y))) return false;
  return true;
}

// The successive values of one DAC component while the effect runs, repeats folded.
struct DacTrace {
  int entry, component;
  std::vector<int> values;
  void see(const pc::Frame& f) {
    const int v = f.palette[entry][component];
    // Folding makes the trace independent of how many retraces a level stays on screen, so it can
    // be compared with a plain list of fade levels.
    if (values.empty() || values.back() != v) values.push_back(v);
  }
};

// Scales a full component value by each fade level with integer division, capping the level at 63.
// For full = 50, level 6 gives 300 / 63 = 4; for full = 63, level 64 gives 63.
std::vector<int> levelsOf(const std::vector<int>& levels, int full) {
  std::vector<int> out;
  for (int level : levels) out.push_back(std::min(63, full * std::min(level, 63) / 63));
  return out;
}

TEST(RadialFlow, CentreStaysBlackAndEveryOtherCellIsLit) {
  int drawn = 0;
  runWatched(slotFlow, effects::runRadialFlowEffect, [&](const pc::Frame& f) {
    if (pixel(f, 11, 11) == 0) return;  // the field is not on screen (before the first step, after the end)
    ++drawn;
    for (int j = 0; j < 89; ++j) {
      for (int i = 0; i < 69; ++i) {
        const uint8_t v = pixel(f, 11 + 2 * i, 11 + 2 * j);
        // The black centre is 3 x 3 cells, columns 33 to 35 and rows 43 to 45, which is x 77 to 82
        // and y 97 to 102 on screen.
        const bool centre = std::abs(i - 34) <= 1 && std::abs(j - 44) <= 1;
        ASSERT_EQ(centre, v == 0) << "cell " << i << "," << j;
        ASSERT_EQ(v, pixel(f, 12 + 2 * i, 12 + 2 * j)) << "cells are 2 x 2 blocks";
      }
    }
  });
  // Guards against a run in which the early return above skips every frame and nothing is checked.
  EXPECT_GT(drawn, 100);
}

TEST(RadialFlow, FadesInAndOutInStepsOfSix) {
  DacTrace red{1, 0, {}};  // entry 1 is (63, 63, 0)
  runWatched(slotFlow, effects::runRadialFlowEffect, [&](const pc::Frame& f) { red.see(f); });
  std::vector<int> levels;
  for (int l = 4; l <= 58; l += 6) levels.push_back(l);
  // The rise stops at 58 and the fall starts at 64, so the peak is listed once, as the folded
  // trace records it.
  for (int l = 64; l >= 4; l -= 6) levels.push_back(l);
  levels.push_back(0);
  const std::vector<int> expected = levelsOf(levels, 63);
  // The stage shows the text page first with entry 1 still black.
  ASSERT_GE(red.values.size(), expected.size());
  // Only the tail is compared, which ignores whatever the stage showed earlier. The size check
  // before it keeps the iterator from moving in front of begin().
  EXPECT_EQ(std::vector<int>(red.values.end() - static_cast<long>(expected.size()), red.values.end()), expected);
}

// A key waiting before the first frame: the fade turns at once, two more fade frames follow.
TEST(FieldEffects, KeyInFirstFrameFadesOutAtOnce) {
  struct Case { int slot; void (*effect)(); uint8_t key; std::vector<int> levels; int entry, component, full; };
  const Case cases[] = {
      {slotFlow, effects::runRadialFlowEffect, 'a', {4, 10, 4, 0}, 1, 0, 63},
      {slotGradients, effects::runTwinGradientsEffect, 27, {4, 10, 4, 0}, 1, 0, 63},
      {slotLandscape, effects::runLandscapeEffect, 'a', {4, 6, 0}, 1, 2, 50},
      {slotZoom, effects::runRotatingZoomEffect, 27, {4, 10, 4, 0}, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    // An entry of -1 marks a case without a level trace. Entry 1 then stands in so that the
    // palette index stays valid, and only the brightness limit tests the fade.
    DacTrace trace{c.entry < 0 ? 1 : c.entry, c.component, {}};
    int brightest = 0;
    runWatched(c.slot, c.effect, [&](const pc::Frame& f) {
      trace.see(f);
      for (int e = 1; e <= 190; ++e) brightest = std::max<int>(brightest, f.palette[e][0]);
    }, {c.key});
    // Esc must leave the abort flag set and another key must not. The cases alternate, so the flag
    // also has to be cleared between runs.
    EXPECT_EQ(frame::abortRequested.load(), c.key == 27);
    if (c.entry > 0) {
      const std::vector<int> expected = levelsOf(c.levels, c.full);
      ASSERT_GE(trace.values.size(), expected.size());
      EXPECT_EQ(std::vector<int>(trace.values.end() - static_cast<long>(expected.size()), trace.values.end()), expected);
    }
    // The trace comparison sees only the last values, so this limit is what catches a brighter
    // level earlier in the run.
    EXPECT_LE(brightest, 63 * 10 / 63) << "never brighter than level 10";
  }
}

TEST(Landscape, FirstFrameIsAllWaterThenHillsRise) {
  bool sawFirst = false, sawGreen = false;
  runWatched(slotLandscape, effects::runLandscapeEffect, [&](const pc::Frame& f) {
    const bool water = !windowAll(f, 10, 50, 149, 189, [](uint8_t v) { return v != 1; });
    if (!water) return;
    if (!sawFirst) {
      sawFirst = true;
      EXPECT_TRUE(windowAll(f, 10, 50, 149, 189, [](uint8_t v) { return v <= 2; }));
      EXPECT_TRUE(windowAll(f, 10, 10, 149, 49, [](uint8_t v) { return v == 2; })) << "sky";
    } else if (!windowAll(f, 10, 50, 149, 189, [](uint8_t v) { return v <= 2; })) {
      sawGreen = true;
    }
  });
  EXPECT_TRUE(sawFirst);
  EXPECT_TRUE(sawGreen);
}

TEST(Plasma, SumsWrapAtEightyAndAboveAfterAByteWrap) {
  bool sawAboveWrap = false;
  int frames = 0;
  runWatched(slotPlasma, effects::runPlasmaEffect, [&](const pc::Frame& f) {
    ++frames;
    EXPECT_TRUE(windowAll(f, 10, 10, 149, 189, [](uint8_t v) { return v <= 175; }));
    // The upper limit alone would also hold for a picture that never left 0 to 80, so at least one
    // frame must show a value above 80.
    if (!windowAll(f, 10, 10, 149, 189, [](uint8_t v) { return v <= 80; })) sawAboveWrap = true;
  });
  EXPECT_TRUE(sawAboveWrap);
  EXPECT_GT(frames, 300) << "one frame a retrace for about twenty seconds";
}

TEST(Rings, EveryPixelIsOneOfTwoGrainedTones) {
  bool sawSame = false, sawOther = false;
  runWatched(slotRings, effects::runRingsEffect, [&](const pc::Frame& f) {
    if (pixel(f, 10, 11) == 0) return;
    for (int y = 11; y <= 188; ++y) {
      for (int x = 10; x <= 149; ++x) {
        const uint8_t v = pixel(f, x, y);
        const bool same = v >= 50 && v < 80, other = v >= 120 && v < 150;
        ASSERT_TRUE(same || other) << x << "," << y << " = " << int(v);
        sawSame |= same;
        sawOther |= other;
      }
    }
  });
  EXPECT_TRUE(sawSame && sawOther);
}

TEST(GlowSpray, GlowStaysUnderTheCeilingInsideItsBoxThenWashesWhite) {
  std::vector<uint8_t> before;
  bool allWhite = false;
  runWatched(slotSpray, effects::runGlowSprayEffect, [&](const pc::Frame& f) {
    // The first displayed frame is the reference for the area right of the window, sampled at
    // every seventh column from 151 to 319.
    if (before.empty()) before = f.pixels;
    EXPECT_TRUE(windowAll(f, 10, 10, 149, 189, [](uint8_t v) { return v <= 126; }));
    for (int y = 0; y < 200; ++y)
      for (int x = 151; x < 320; x += 7) ASSERT_EQ(pixel(f, x, y), before[y * 320 + x]);
    bool white = true;
    for (int e = 1; e <= 126; ++e)
      for (int k = 0; k < 3; ++k) white &= f.palette[e][k] == 63;
    allWhite |= white;
  });
  EXPECT_TRUE(allWhite);
  EXPECT_FALSE(frame::abortRequested.load()) << "ended by time, no key";
}

TEST(GlowSpray, EscEndsTheSprayAndAborts) {
  runWatched(slotSpray, effects::runGlowSprayEffect, [](const pc::Frame&) {}, {27});
  EXPECT_TRUE(frame::abortRequested.load());
}

// The first frame samples with rotation 0 and scale phase 1: u = trunc(i * 4 sin 1) + 241,
// v = trunc(-j * 4 sin 1) + 211 into the tile; every sample here lands in the positive quadrant.
TEST(RotatingZoom, FirstFrameSamplesTheUnrotatedTile) {
  uint8_t picture[76 * 92];
  archive::openArchive();
  archive::seekArchive(archive::zoomTile.offset);
  archive::readArchive(picture, sizeof picture);
  archive::closeArchive();
  // Row and column count from 1, and the picture is stored column by column, 92 bytes each.
  // Positions outside it read as 0, which gives the 110 x 95 tile a black margin.
  auto tile = [&](int row, int column) -> uint8_t {
    return row >= 1 && row <= 92 && column >= 1 && column <= 76 ? picture[(column - 1) * 92 + row - 1] : 0;
  };
  const double cR = 4 * std::sin(1.0);
  bool checked = false;
  runWatched(slotZoom, effects::runRotatingZoomEffect, [&](const pc::Frame& f) {
    if (checked || windowAll(f, 10, 10, 149, 189, [](uint8_t v) { return v == 0; })) return;
    checked = true;
    for (int j = -35; j < 35; j += 3) {
      for (int i = -45; i < 45; i += 4) {
        // The cast truncates towards zero before the offset is added. For i = -45, -151.46 becomes
        // -151 and u = 90; adding first would give 89. With j = -35, v = 117 + 211 = 328, so the
        // sample is tile(91, 44), shown at x 10, y 10.
        const int u = static_cast<int>(i * cR) + 241, v = static_cast<int>(-j * cR) + 211;
        const uint8_t want = tile(u % 110 + 1, v % 95 + 1);
        ASSERT_EQ(pixel(f, 2 * j + 80, 2 * i + 100), want) << i << "," << j;
        ASSERT_EQ(pixel(f, 2 * j + 81, 2 * i + 101), want);
      }
    }
  });
  EXPECT_TRUE(checked);
}

TEST(TwinGradients, FarDistancesShowColour190) {
  bool saw190 = false;
  int frames = 0;
  runWatched(slotGradients, effects::runTwinGradientsEffect, [&](const pc::Frame& f) {
    ++frames;
    EXPECT_TRUE(windowAll(f, 10, 10, 149, 189, [](uint8_t v) { return v <= 190; }));
    if (!windowAll(f, 10, 10, 149, 189, [](uint8_t v) { return v != 190; })) saw190 = true;
  });
  EXPECT_TRUE(saw190);
  EXPECT_GT(frames, 2500) << "the long slot: 715 ticks at one frame a retrace";
}

}  // namespace
