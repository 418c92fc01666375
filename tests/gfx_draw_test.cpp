// Lines, triangles and the integer square root, drawn on an off-screen page and compared with
// hand-traced pixel lists; out-of-page figures must leave the bytes past the page untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "gfx/gfx.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;  // (x, y)
// Every byte between pageBytes and pageBlockBytes holds this value. The tests draw with other
// values, such as 9, 5 and 0, so a stray write there changes a byte.
constexpr uint8_t guard = 0xAB;
// Must differ from 0, the value of a cleared page, because inked() tells drawn pixels from
// background by this colour alone.
constexpr uint8_t ink = 9;

// Gives each test a zeroed page 4, already selected, and checks its guard bytes afterwards. A test
// that only makes calls still fails if one of them writes past the page.
class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pages stay allocated from one test to the next, so only a missing one is requested. Page 5
    // is needed as the source of a copyRect call; its contents are not reset here.
    for (uint8_t n = 4; n <= 5; ++n)
      if (gfx::pageMemory(n) == nullptr) gfx::allocPage(n);
    std::memset(gfx::pageMemory(4), 0, gfx::pageBytes);
    // Refilled before each test, so damage done by one test is not reported again by the next.
    std::memset(gfx::pageMemory(4) + gfx::pageBytes, guard, gfx::pageBlockBytes - gfx::pageBytes);
    gfx::selectPage(4);
  }
  void TearDown() override {
    for (uint32_t i = gfx::pageBytes; i < gfx::pageBlockBytes; ++i)
      ASSERT_EQ(gfx::pageMemory(4)[i], guard) << "written past the page at " << i;
  }
  // Reads the selected page through getPixel. The set drops drawing order and repeated pixels, so
  // a comparison covers exactly which pixels are inked and nothing about how they were drawn.
  static Pixels inked() {
    Pixels out;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (gfx::getPixel(x, y) == ink) out.insert({x, y});
    return out;
  }
  // Every pixel of rows given as (y, first x, last x).
  static Pixels rows(std::initializer_list<std::tuple<int, int, int>> spans) {
    Pixels out;
    // Both ends are included: (1, 6, 9) gives x = 6, 7, 8 and 9 in row 1. A span whose last x is
    // below its first adds nothing.
    for (auto [y, a, b] : spans)
      for (int x = a; x <= b; ++x) out.insert({x, y});
    return out;
  }
};

struct LineCase {
  const char* name;
  uint16_t x1, y1, x2, y2;
  Pixels expected;
};

// y is x / 2 with halves rounded up: x = 3 gives 1.5 and so row 2. Both line routines are held to
// this list.
const Pixels shallow = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3},
                        {6, 3}, {7, 4}, {8, 4}, {9, 5}, {10, 5}};
// The same slope with the axes exchanged: x is y / 2 with halves rounded up, so y = 3 lands on x =
// 2.
const Pixels steep = {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}};

TEST_F(DrawTest, DrawLineWithItsFixedPointSlope) {
  // The exchanged line runs from (0, 5) to (10, 0), and here halves go to the smaller y: x = 1
  // lies at 4.5 and is expected in row 4.
  const LineCase cases[] = {
      {"single point draws nothing", 5, 5, 5, 5, {}},
      {"shallow, one pixel per column", 0, 0, 10, 5, shallow},
      {"diagonal", 0, 0, 5, 5, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
      {"steep, one pixel per row", 0, 0, 2, 4, steep},
      {"end points exchanged, rising",
       10, 0, 0, 5, {{0, 5}, {1, 4}, {2, 4}, {3, 3}, {4, 3}, {5, 2}, {6, 2}, {7, 1}, {8, 1}, {9, 0}, {10, 0}}},
      {"horizontal", 3, 7, 6, 7, {{3, 7}, {4, 7}, {5, 7}, {6, 7}}},
      {"vertical upwards", 2, 3, 2, 0, {{2, 0}, {2, 1}, {2, 2}, {2, 3}}},
  };
  for (const LineCase& c : cases) {
    // inked() scans the whole page, so pixels left from the previous case would count against this
    // one.
    gfx::clearPage();
    gfx::drawLine(c.x1, c.y1, c.x2, c.y2, ink);
    EXPECT_EQ(inked(), c.expected) << c.name;
  }
}

TEST_F(DrawTest, DrawLineFastWithItsErrorTerm) {
  // Unlike drawLine, this routine is expected to ink the one pixel of a line whose end points
  // coincide.
  const LineCase cases[] = {
      {"single point draws its pixel", 5, 5, 5, 5, {{5, 5}}},
      {"shallow", 0, 0, 10, 5, shallow},
      {"steep", 0, 0, 2, 4, steep},
      {"horizontal run, end points exchanged", 7, 2, 3, 2, {{3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}}},
      {"vertical", 3, 0, 3, 4, {{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}}},
  };
  for (const LineCase& c : cases) {
    gfx::clearPage();
    gfx::drawLineFast(c.x1, c.y1, c.x2, c.y2, ink);
    EXPECT_EQ(inked(), c.expected) << c.name;
  }
}

TEST_F(DrawTest, LinesLeavingThePageDropTheirOutsidePixels) {
  gfx::drawLine(0, 190, 0, 250, ink);
  gfx::drawLineFast(5, 190, 5, 400, ink);
  gfx::drawLineFast(0, 199, 400, 199, ink);  // runs on past the last byte of the page
  Pixels p = inked();
  // Rows 190 to 199 are the part inside the page and must still be drawn. Row 200 starts at offset
  // 64000, the first guard byte, which TearDown checks.
  for (int y = 190; y < 200; ++y) {
    EXPECT_TRUE(p.count({0, y}));
    EXPECT_TRUE(p.count({5, y}));
  }
}

TEST_F(DrawTest, FillTriangleSplitsAtTheMiddleRow) {
  // Corner 1 at the apex: the half filler widens each row by one, the last row reaches xb + 1.
  gfx::fillTriangle(0, 0, 0, 10, 10, 10, ink);
  // Row 0 holds x = 0 and 1, row 10 holds 0 to 11. fillTriangleFast is expected to end the same
  // triangle's rows at x = y instead.
  Pixels expected;
  for (int y = 0; y <= 10; ++y)
    for (int x = 0; x <= y + 1; ++x) expected.insert({x, y});
  EXPECT_EQ(inked(), expected);
}

TEST_F(DrawTest, FillTriangleFastByApexPosition) {
  struct Case {
    const char* name;
    uint16_t x1, y1, x2, y2, x3, y3;
    Pixels expected;
  };
  // In the second case the left edge moves 10 columns in 4 rows, so row 0 already spans 8 to 10
  // instead of the apex alone. The third case is the first with its corners reversed and must give
  // the same rows.
  const Case cases[] = {
      {"apex above the left end", 0, 0, 0, 10, 10, 10,
       rows({{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 0, 4}, {5, 0, 5}, {6, 0, 6},
             {7, 0, 7}, {8, 0, 8}, {9, 0, 9}, {10, 0, 10}})},
      {"apex right of the base", 10, 0, 0, 4, 4, 4,
       rows({{0, 8, 10}, {1, 6, 9}, {2, 4, 7}, {3, 2, 6}, {4, 0, 4}})},
      {"corners given bottom first", 10, 10, 0, 10, 0, 0,
       rows({{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 0, 4}, {5, 0, 5}, {6, 0, 6},
             {7, 0, 7}, {8, 0, 8}, {9, 0, 9}, {10, 0, 10}})},
  };
  for (const Case& c : cases) {
    gfx::clearPage();
    gfx::fillTriangleFast(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, ink);
    EXPECT_EQ(inked(), c.expected) << c.name;
  }
}

TEST_F(DrawTest, TriangleOnOneRowDrawsNothingInBothFillers) {
  gfx::fillTriangle(3, 5, 40, 5, 20, 5, ink);
  gfx::fillTriangleFast(3, 5, 40, 5, 20, 5, ink);
  EXPECT_TRUE(inked().empty());
}

TEST_F(DrawTest, TrianglesReachingPastThePageStopAtItsEnd) {
  // Rows 190 to 199 are on the page and the left edge stays at x = 0, so (0, 199) has to be inked.
  gfx::fillTriangleFast(0, 190, 0, 230, 30, 230, ink);
  gfx::fillTriangle(-20, 190, 100, 250, 340, 230, ink);
  EXPECT_TRUE(inked().count({0, 199}));
}

// Arguments far outside the page, mixed with the page's edges: whatever is drawn, nothing lands
// past the page's 64000 bytes (the fixture's guard bytes), and no operation faults.
TEST_F(DrawTest, NoArgumentsReachPastThePage) {
  // Pairs sit on either side of a limit: 199 and 200, 319 and 320, 63999 and 64000. The casts
  // below fold the rest into range: -1 becomes 65535 unsigned, and 65535 becomes -1 signed.
  const int32_t values[] = {0, 1, 5, 150, 199, 200, 255, 256, 319, 320, 400, 1000, 32767, 32768,
                            63999, 64000, 65535, -1, -200, -32768};
  // The fixed seed repeats the same sequence of values on each run. C++ leaves the evaluation
  // order of call arguments open, so another compiler may hand the values to different parameters.
  uint32_t seed = 12345;
  auto pick = [&] {
    seed = seed * 1103515245u + 12345u;
    // Takes the upper half of the seed, since the low bits of such a generator repeat after short
    // periods.
    return values[(seed >> 16) % (sizeof values / sizeof values[0])];
  };
  auto u = [&] { return static_cast<uint16_t>(pick()); };
  auto s = [&] { return static_cast<int16_t>(pick()); };
  // Nothing is compared inside the loop. TearDown looks at the guard bytes after all 300 rounds,
  // so its message gives the damaged offset but not the call behind it.
  for (int round = 0; round < 300; ++round) {
    gfx::drawLine(u(), u(), u(), u(), ink);
    gfx::drawLineFast(u(), u(), u(), u(), ink);
    gfx::frameRect(u(), u(), u(), ink);
    gfx::fillTriangle(s(), s(), s(), s(), s(), s(), ink);
    gfx::fillTriangleFast(u(), u(), u(), u(), u(), u(), ink);
    gfx::fillRect(u(), u(), u(), ink);
    gfx::copyRect(u(), u(), u(), 5);
    gfx::scrollBlockLeft(u(), u(), u(), u());
    gfx::scrollBlockRight(u(), u(), u(), u());
    gfx::scrollBlockUp(u(), u(), u(), u());
    gfx::scrollBlockDown(u(), u(), u(), u());
    gfx::putPixel(u(), u(), ink);
  }
}

TEST(IntSqrt, RoundedRootsAndTheDocumentedValues) {
  // 0 gives 1 rather than its root. 12 is 3 x 4, a tie between 3 and 4, and the expected result is
  // the upper one.
  const std::pair<uint16_t, uint8_t> cases[] = {{0, 1},   {1, 1},     {2, 2},   {3, 2},
                                                {12, 4},  {100, 10},  {111, 11}, {4000, 63},
                                                {65535, 255}};
  for (auto [n, root] : cases) EXPECT_EQ(gfx::intSqrt(n), root) << n;
  // Every other n gives its rounded root (at n = b (b + 1) either neighbour may come out), up to
  // 255 x 256; above that the byte-sized root stays at 255.
  for (uint32_t n = 1; n <= 65535; ++n) {
    uint32_t b = gfx::intSqrt(static_cast<uint16_t>(n));
    if (n > 255 * 256) {
      ASSERT_EQ(b, 255u) << n;
      continue;
    }
    // The accepted n for a root b run from b x b - b to b x b + b: 90 to 110 for 10, and 110 to
    // 132 for 11, so 110 passes with either.
    ASSERT_TRUE(b * b - b <= n && n <= b * b + b) << n << " gave " << b;
  }
}

}  // namespace
