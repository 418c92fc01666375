// The sprite and line effects of slots 9, 10, 17, 19 and 20 beyond the contract that all effects
// keep (effects_contract_test.cpp): the wireframe's trails on the stage, and their drawing
// routines on an off-screen page: ball transparency and clipping, the helix staying on
// the page, gradient lines, the brush crawling between strokes and the additive discs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "effects/balls.h"
#include "effects/effects.h"
#include "effects/line_effects.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "part1/frame_show.h"
#include "part1/stage.h"
#include "pc/frame.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/timer.h"
#include "tests/support/effect_run.h"

namespace {

using namespace effectrun;

constexpr uint8_t guard = 0xAB;

// ---- Drawing routines on page 4 ----

class SpriteDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (gfx::pageMemory(4) == nullptr) gfx::allocPage(4);
    fill(0);
    std::memset(page() + gfx::pageBytes, guard, gfx::pageBlockBytes - gfx::pageBytes);
    gfx::selectPage(4);
  }
  void TearDown() override {
    for (uint32_t i = gfx::pageBytes; i < gfx::pageBlockBytes; ++i)
      ASSERT_EQ(page()[i], guard) << "written past the page at " << i;
  }
  static uint8_t* page() { return gfx::pageMemory(4); }
  static void fill(uint8_t c) { std::memset(page(), c, gfx::pageBytes); }
  static uint8_t at(int x, int y) { return page()[y * 320 + x]; }
  static int countNot(uint8_t c) {
    int n = 0;
    for (uint32_t i = 0; i < gfx::pageBytes; ++i) n += page()[i] != c;
    return n;
  }
};

TEST_F(SpriteDrawTest, BallsSkipTransparentValuesAndPixelsOffThePage) {
  effects::balls::BallSprite sprite;
  for (auto& column : sprite.pixel)
    for (uint8_t& p : column) p = 5;
  sprite.pixel[1][1] = 63;  // transparent from 63 on
  sprite.pixel[2][1] = 200;
  sprite.pixel[3][1] = 62;
  struct Case {
    const char* name;
    int16_t x, y;
    int written;
  };
  const Case cases[] = {
      {"inside", 100, 100, 398},
      {"bottom-right corner: columns 311..319, rows 191..199, two transparent", 310, 190, 79},
      {"top-left corner: columns and rows 0..10", -10, -10, 121},
      {"left edge: columns 0..5, no wrap into the row above", -15, 100, 120},
      {"entirely off the page", 400, -40, 0},
  };
  for (const Case& c : cases) {
    fill(100);
    effects::balls::drawBall(sprite, c.x, c.y);
    EXPECT_EQ(countNot(100), c.written) << c.name;
  }
  fill(100);
  effects::balls::drawBall(sprite, 100, 100);  // pixel (i, j) lands at (100 + i, 100 + j)
  EXPECT_EQ(at(101, 101), 100);
  EXPECT_EQ(at(102, 101), 100);
  EXPECT_EQ(at(103, 101), 62);
  EXPECT_EQ(at(120, 120), 5);
  EXPECT_EQ(at(121, 120), 100);
  fill(100);
  effects::balls::drawBall(sprite, -15, 100);
  for (int y = 100; y <= 121; ++y) EXPECT_EQ(at(319, y), 100) << "row " << y;
}

TEST_F(SpriteDrawTest, BallSpriteFromTheArchiveIsALitBallOnATransparentGround) {
  effects::balls::BallSprite sprite;
  effects::balls::loadBallSprite(sprite);
  int opaque = 0;
  double upper = 0, lower = 0;
  for (int i = 1; i <= 20; ++i)
    for (int j = 1; j <= 20; ++j) {
      const uint8_t v = sprite.pixel[i][j];
      ASSERT_TRUE(v == 64 || (v >= 4 && v <= 42)) << i << "," << j << " = " << int(v);
      if (v == 64) continue;
      ++opaque;
      (j <= 10 ? upper : lower) += v;
    }
  EXPECT_EQ(sprite.pixel[1][1], 64);
  EXPECT_EQ(sprite.pixel[20][20], 64);
  EXPECT_NE(sprite.pixel[10][10], 64);
  EXPECT_GT(opaque, 250);
  // The light comes from above and low colours are bright: the archive's bottom-up rows were
  // turned the right way up.
  EXPECT_LT(upper, lower);
}

TEST_F(SpriteDrawTest, HelixBallsStayWithinThePageRows) {
  engine::Vertex points[31] = {};
  for (int k = 1; k <= 30; ++k)
    points[k] = {std::cos(k * 6 * M_PI / 30), std::sin(k * 6 * M_PI / 30), 4.0 * k / 30 - 2.0};
  auto frame = std::make_unique<effects::balls::BallFrame>();
  int16_t minX = 999, maxX = -999, minY = 999, maxY = -999;
  // Longer than any run of the effect: 1,500 frames of its camera.
  for (int n = 0; n < 1500; ++n) {
    effects::balls::projectBalls(points, 30, 7.2, M_PI + n * 0.06, n * 0.022, n * 0.018, *frame);
    for (int k = 1; k <= 30; ++k) {
      minX = std::min(minX, frame->screen[k].x);
      maxX = std::max(maxX, frame->screen[k].x);
      minY = std::min(minY, frame->screen[k].y);
      maxY = std::max(maxY, frame->screen[k].y);
    }
    for (int k = 2; k <= 30; ++k) ASSERT_LE(frame->order[k - 1].key, frame->order[k].key);
  }
  EXPECT_GE(minY, 0);
  EXPECT_LE(maxY + 20, 199);
  EXPECT_GE(minX, -25);
  EXPECT_LE(maxX + 20, 170);
}

TEST_F(SpriteDrawTest, DecayPageLowersEveryByteBy5DownTo0) {
  const uint8_t before[] = {0, 1, 4, 5, 6, 200, 255};
  const uint8_t after[] = {0, 0, 0, 0, 1, 195, 250};
  for (size_t i = 0; i < sizeof before; ++i) page()[i * 9000] = before[i];
  effects::glowWireframe::decayPage();
  for (size_t i = 0; i < sizeof before; ++i) EXPECT_EQ(page()[i * 9000], after[i]) << int(before[i]);
}

TEST_F(SpriteDrawTest, GradientLinesRunAlongTheLongerAxisWithoutTheirEnd) {
  struct Case {
    const char* name;
    int16_t x1, y1, x2, y2, c1, c2;
    std::vector<std::tuple<int, int, int>> pixels;  // (x, y, colour)
  };
  const Case cases[] = {
      {"x-major", 0, 0, 4, 0, 10, 18, {{0, 0, 10}, {1, 0, 12}, {2, 0, 14}, {3, 0, 16}, {4, 0, 0}}},
      {"x-major, drawn from the left end", 4, 1, 0, 1, 18, 10, {{0, 1, 10}, {1, 1, 12}, {3, 1, 16}, {4, 1, 0}}},
      {"equal lengths are y-major", 0, 0, 3, 3, 10, 40, {{0, 0, 10}, {1, 1, 20}, {2, 2, 30}, {3, 3, 0}}},
      {"y-major with a shallow x", 5, 10, 6, 14, 40, 0, {{5, 10, 40}, {5, 11, 30}, {5, 12, 20}, {5, 13, 10}, {6, 13, 0}, {6, 14, 0}}},
      {"length 0", 7, 7, 7, 7, 50, 50, {{7, 7, 0}}},
  };
  for (const Case& c : cases) {
    fill(0);
    effects::glowWireframe::gradientLine(c.x1, c.y1, c.x2, c.y2, c.c1, c.c2);
    for (auto [x, y, colour] : c.pixels) EXPECT_EQ(at(x, y), colour) << c.name << " at " << x << "," << y;
  }
  // Brighter pixels win.
  fill(0);
  page()[1 * 320 + 1] = 25;
  page()[2 * 320 + 2] = 5;
  effects::glowWireframe::gradientLine(0, 0, 3, 3, 10, 40);
  EXPECT_EQ(at(1, 1), 25);
  EXPECT_EQ(at(2, 2), 30);
  // Off the page, pixel by pixel.
  fill(0);
  effects::glowWireframe::gradientLine(-5, 10, 5, 10, 0, 60);
  EXPECT_EQ(at(0, 10), 30);
  EXPECT_EQ(at(319, 9), 0);
  effects::glowWireframe::gradientLine(310, 195, 330, 205, 60, 60);
  EXPECT_EQ(at(319, 199), 60);
}

TEST_F(SpriteDrawTest, BrushCounterRunsOnFromOneStrokeToTheNext) {
  effects::curvedWire::Brush brush{};
  for (int i = 0; i < 256; ++i) brush.mask[i] = static_cast<uint8_t>(i % 2);  // every other cell
  // Points (11, 10), (12, 10), (13, 10); 9 cells each, column by column.
  effects::curvedWire::brushLine(brush, 10, 10, 13, 10);
  EXPECT_EQ(brush.counter, 27);
  const int first[5][3] = {// x = 10..14, y = 9..11
                           {0, 1, 0}, {2, 0, 2}, {0, 3, 0}, {2, 0, 2}, {0, 1, 0}};
  for (int x = 0; x < 5; ++x)
    for (int y = 0; y < 3; ++y) EXPECT_EQ(at(10 + x, 9 + y), first[x][y]) << 10 + x << "," << 9 + y;
  // The same segment again starts on an odd count: exactly the cells skipped before are pressed.
  effects::curvedWire::brushLine(brush, 10, 10, 13, 10);
  EXPECT_EQ(brush.counter, 54);
  const int visits[5] = {1, 2, 3, 2, 1};
  for (int x = 0; x < 5; ++x)
    for (int y = 0; y < 3; ++y) EXPECT_EQ(at(10 + x, 9 + y), visits[x]) << 10 + x << "," << 9 + y;
  // A segment of length 0 presses nothing and leaves the counter.
  effects::curvedWire::brushLine(brush, 50, 50, 50, 50);
  EXPECT_EQ(brush.counter, 54);
  // A full mask on a bright pixel wraps it round to 0.
  for (uint8_t& m : brush.mask) m = 1;
  fill(255);
  effects::curvedWire::brushLine(brush, 100, 100, 100, 101);
  EXPECT_EQ(at(100, 101), 0);
  EXPECT_EQ(countNot(255), 9);
}

TEST_F(SpriteDrawTest, CurveStrokeEndsOnItsLastControlPoint) {
  effects::curvedWire::Brush brush{};
  for (uint8_t& m : brush.mask) m = 1;
  const int16_t x[4] = {20, 60, 60, 100}, y[4] = {50, 50, 50, 50};  // a straight stroke
  effects::curvedWire::curveStroke(brush, x, y);
  // Every point after the first, x 21..100, pressed a 3 x 3 brush: rows 49..51 from x 20 to 101.
  EXPECT_EQ(at(19, 50), 0);
  EXPECT_EQ(at(20, 50), 1);
  EXPECT_EQ(at(21, 50), 2);
  EXPECT_EQ(at(60, 49), 3);
  EXPECT_EQ(at(101, 51), 1);
  EXPECT_EQ(at(102, 50), 0);
  EXPECT_EQ(brush.counter, static_cast<uint8_t>(80 * 9));
}

TEST_F(SpriteDrawTest, DiscsAddTheirColourAndStayOnThePage) {
  struct Case {
    const char* name;
    int16_t cx, cy, r;
    int pixels;
  };
  const Case cases[] = {
      {"radius 1: the centre row of three and one above and below", 50, 50, 1, 5},
      {"radius 0: the centre", 50, 50, 0, 1},
      {"radius 2", 50, 50, 2, 17},
      {"radius 9", 50, 50, 9, 269},
      {"cut at the bottom-right corner, no wrap", 319, 199, 2, 7},
      {"cut at the top-left corner", 0, 0, 1, 3},
  };
  for (const Case& c : cases) {
    fill(0);
    effects::pointCloud::disc(c.cx, c.cy, c.r, 13);
    EXPECT_EQ(countNot(0), c.pixels) << c.name;
  }
  fill(0);
  effects::pointCloud::disc(50, 50, 1, 13);
  for (auto [x, y] : {std::pair{49, 50}, {50, 50}, {51, 50}, {50, 49}, {50, 51}}) EXPECT_EQ(at(x, y), 13);
  page()[50 * 320 + 50] = 250;
  effects::pointCloud::disc(50, 50, 1, 13);
  EXPECT_EQ(at(50, 50), 7) << "sums wrap at 256";
  EXPECT_EQ(at(50, 51), 26);
}

// ---- The wireframe's trails ----

class WireframeTrailTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { part1::prepareStage(17); }
  static void TearDownTestSuite() {
    pc::setFrameObserver(nullptr, nullptr);
    part1::finishStage();
  }
};

// From one frame to the next no window pixel darkens by more than 5, and most lit pixels that
// no edge crosses again darken by exactly 5: the trails.
TEST_F(WireframeTrailTest, TrailsDarkenBy5AFrame) {
  part1::setUpStage(17);
  std::vector<uint8_t> previous;
  size_t tooDark = 0, decayedBy5 = 0, lit = 0;
  Recorder recorder;
  recorder.watch(slotCase(frame::slot::glowWireframe));
  recorder.onFrame = [&](size_t n, const pc::Frame& frame) {
    if (n == 200) pc::pushKey('x', 0x2D);
    std::vector<uint8_t> window;
    for (int y = 10; y < 190; ++y)
      for (int x = 10; x < 150; ++x) window.push_back(frame.pixels[y * 320 + x]);
    if (n > 40 && n < 200 && !previous.empty()) {
      for (size_t i = 0; i < window.size(); ++i) {
        if (previous[i] < 5) continue;
        ++lit;
        tooDark += window[i] + 5 < previous[i];
        decayedBy5 += window[i] + 5 == previous[i];
      }
    }
    previous = window;
  };
  pc::setFrameObserver(recordFrame, &recorder);
  effects::runGlowWireframeEffect();
  pc::setFrameObserver(nullptr, nullptr);
  ASSERT_GT(lit, 10000u);
  EXPECT_EQ(tooDark, 0u);
  EXPECT_GT(decayedBy5, lit * 7 / 10);
}

// The object does not move between runs: a second run in the same program shows the same
// frames as the first.
TEST_F(WireframeTrailTest, ASecondRunShowsTheSameObject) {
  std::vector<std::vector<uint8_t>> runs[2];
  for (auto& frames : runs) {
    part1::setUpStage(17);
    Recorder recorder;
    recorder.watch(slotCase(frame::slot::glowWireframe));
    recorder.onFrame = [&](size_t n, const pc::Frame& frame) {
      if (n == 60) pc::pushKey('x', 0x2D);
      if (n > 60) return;
      std::vector<uint8_t> window;
      for (int y = 10; y < 190; ++y)
        for (int x = 10; x < 150; ++x) window.push_back(frame.pixels[y * 320 + x]);
      frames.push_back(window);
    };
    pc::setFrameObserver(recordFrame, &recorder);
    effects::runGlowWireframeEffect();
    pc::setFrameObserver(nullptr, nullptr);
  }
  ASSERT_EQ(runs[0].size(), 60u);
  EXPECT_TRUE(runs[0] == runs[1]);
  size_t lit = 0;
  for (uint8_t p : runs[0][59]) lit += p != 0;
  EXPECT_GT(lit, 500u);
}

}  // namespace
