// The four-corner fillers and their span routines on an off-screen page: hand-worked spans and
// quads, the noise index running across spans, and clipping that keeps every write on the page.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "gfx/gfx.h"

namespace {

using namespace engine;

// Calls the engine's span and quad routines directly on a zeroed page 4 and reads the pixels back,
// with no stage or frames involved. Results are judged by exact bytes of a row, by the outer
// columns of a colour in a row, or by a count over the whole page. The bytes behind the page carry
// a guard value that is checked after each test, so a test without a single expectation still
// detects overruns. Spans share one noise state within a test, so the order of calls decides which
// noise entries they use.
constexpr uint8_t guard = 0xAB;

class FillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (gfx::pageMemory(4) == nullptr) gfx::allocPage(4);
    clearTo(0);
    std::memset(page() + gfx::pageBytes, guard, gfx::pageBlockBytes - gfx::pageBytes);
    // The fillers take no page argument; this selection is what sends their pixels to page 4.
    gfx::selectPage(4);
    // An all-zero table adds nothing to the shades, so tests can expect exact colours unless they
    // fill the table themselves.
    std::memset(&noise, 0, sizeof noise);
  }
  void TearDown() override {
    for (uint32_t i = gfx::pageBytes; i < gfx::pageBlockBytes; ++i)
      ASSERT_EQ(page()[i], guard) << "written past the page at " << i;
  }
  static uint8_t* page() { return gfx::pageMemory(4); }
  static void clearTo(uint8_t c) { std::memset(page(), c, gfx::pageBytes); }
  // Both ends are included, hence the + 1: row(3, 10, 14) returns five bytes.
  static std::vector<uint8_t> row(int y, int x0, int x1) {
    return std::vector<uint8_t>(page() + y * 320 + x0, page() + y * 320 + x1 + 1);
  }
  // For every row: the first and last column holding colour c, or (-1, -1).
  static std::pair<int, int> extent(int y, uint8_t c) {
    // Gaps between the two columns go unnoticed here, which is why tests pair this with count().
    int first = -1, last = -1;
    for (int x = 0; x < 320; ++x)
      if (page()[y * 320 + x] == c) {
        if (first < 0) first = x;
        last = x;
      }
    return {first, last};
  }
  static int count(uint8_t c) {
    int n = 0;
    for (uint32_t i = 0; i < gfx::pageBytes; ++i) n += page()[i] == c;
    return n;
  }
  NoiseState noise;
};

// The span never reaches its high shade. For 0 to 255 over two pixels, the first is 255 - 255 * 2
// div 2 = 0 and the second 255 - 255 div 2 = 128.
TEST_F(FillTest, ShadedSpansRunFromTheirLowEnd) {
  struct Case {
    const char* name;
    int16_t xl, xr;
    uint8_t cl, cr;
    std::vector<uint8_t> expected;  // x = 10..14
  };
  // n = 5, shades 60 and 70: k-th pixel from the low end 70 - 10 (6 - k) div 5.
  const Case cases[] = {
      {"rising", 10, 14, 60, 70, {60, 62, 64, 66, 68}},
      {"falling, written from the right", 10, 14, 70, 60, {68, 66, 64, 62, 60}},
      {"equal ends", 10, 14, 33, 33, {33, 33, 33, 33, 33}},
      {"one pixel gets the low shade", 12, 12, 90, 20, {0, 0, 20, 0, 0}},
      {"wide shade range over few pixels", 10, 11, 0, 255, {0, 128, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    clearTo(0);
    spanShadedNoise(noise, c.xl, c.xr, 3, c.cl, c.cr);
    EXPECT_EQ(row(3, 10, 14), c.expected) << c.name;
  }
}

TEST_F(FillTest, SpanLengthTestSkipsWideAndUntouchedRows) {
  // In turn: 320 pixels, one more than the longest span drawn; the 400 and -1 that a reset scan
  // row holds when no edge touched it; and reversed ends.
  const std::pair<int16_t, int16_t> skipped[] = {{0, 319}, {400, -1}, {30, 10}};
  for (auto [xl, xr] : skipped) {
    spanShadedNoise(noise, xl, xr, 7, 5, 5);
    spanShadedMin(xl, xr, 7, 5, 5);
  }
  EXPECT_EQ(count(5), 0);
  EXPECT_EQ(noise.noiseIndex, 0) << "nothing written, nothing consumed";
  spanShadedNoise(noise, 1, 319, 7, 5, 5);  // n = 319 is still drawn
  EXPECT_EQ(count(5), 319);
}

TEST_F(FillTest, NoiseIsAddedPerPixelAndItsIndexRunsOnAcrossSpans) {
  for (int i = 0; i < 256; ++i) noise.noiseTable[i] = static_cast<int8_t>(i % 7 - 3);
  // Starting three entries before the table's end makes the four-pixel span cross back to entry 0.
  noise.noiseIndex = 253;
  spanShadedNoise(noise, 0, 3, 0, 1, 1);  // entries 253, 254, 255, 0: -2, -1, 0, -3
  EXPECT_EQ(row(0, 0, 3), (std::vector<uint8_t>{255, 0, 1, 254})) << "colours wrap in 8 bits";
  EXPECT_EQ(noise.noiseIndex, 1);
  spanShadedNoise(noise, 0, 1, 1, 10, 10);  // entries 1, 2: -2, -1
  EXPECT_EQ(row(1, 0, 1), (std::vector<uint8_t>{8, 9}));
  EXPECT_EQ(noise.noiseIndex, 3);
}

TEST_F(FillTest, NoiseTableHoldsValuesFromMinus3To3) {
  buildNoiseTable(noise);
  int seen[7] = {};
  for (int8_t v : noise.noiseTable) {
    // The range must be asserted before the value is used: v + 3 indexes seven counters, and
    // anything outside -3 to 3 would write past them.
    ASSERT_GE(v, -3);
    ASSERT_LE(v, 3);
    ++seen[v + 3];
  }
  // An even spread gives about 36 draws per value, so 10 leaves wide room for chance.
  for (int s : seen) EXPECT_GT(s, 10) << "256 uniform draws reach every value";
  EXPECT_EQ(noise.noiseIndex, 0);
}

// A lower number counts as nearer. The shades 60, 62, 64, 66, 68 meet a background of 63, so only
// the first two replace it.
TEST_F(FillTest, MinimumSpanKeepsTheNearerColour) {
  clearTo(63);
  spanShadedMin(10, 14, 5, 60, 70);
  EXPECT_EQ(row(5, 10, 14), (std::vector<uint8_t>{60, 62, 63, 63, 63}));
  page()[6 * 320 + 12] = 2;
  spanShadedMin(10, 14, 6, 33, 33);
  EXPECT_EQ(row(6, 10, 14), (std::vector<uint8_t>{33, 33, 2, 33, 33}));
}

TEST_F(FillTest, ShadedQuadFillsEveryRowBetweenItsEndsInclusive) {
  // The minimum span only lowers pixels, so on a zeroed page this quad would leave no trace.
  clearTo(255);
  fillQuadShaded(10, 10, 20, 10, 20, 20, 10, 20, 5, 5, 5, 5, 0, ShadedSpan::minimum, nullptr);
  for (int y = 0; y < 200; ++y)
    EXPECT_EQ(extent(y, 5), (y >= 10 && y <= 20) ? std::make_pair(10, 20) : std::make_pair(-1, -1))
        << "row " << y;
  // 11 rows of 11 columns, both ends drawn; the count also rules out holes that extent() cannot
  // see.
  EXPECT_EQ(count(5), 121);
  // The base colour is added to every shade in 8 bits.
  clearTo(0);
  // 10 + 250 = 260 wraps to 4, and each of the 121 pixels consumes one noise entry.
  fillQuadShaded(10, 10, 20, 10, 20, 20, 10, 20, 10, 10, 10, 10, 250, ShadedSpan::noise, &noise);
  EXPECT_EQ(count(4), 121);
  EXPECT_EQ(noise.noiseIndex, 121);
}

TEST_F(FillTest, TriangleWithARepeatedCornerSkipsTheZeroLengthEdge) {
  // Corners (third, third, second, first) of P1 (10, 10), P2 (20, 20), P3 (10, 30).
  fillQuadShaded(10, 30, 10, 30, 20, 20, 10, 10, 7, 7, 7, 7, 0, ShadedSpan::noise, &noise);
  for (int y = 0; y < 200; ++y) {
    std::pair<int, int> want{-1, -1};
    // The right side runs out to the corner at (20, 20) and back: row 15 ends at column 15, row 20
    // at 20, and row 25 at 40 - 25 = 15.
    if (y >= 10 && y <= 20) want = {10, y};
    if (y > 20 && y <= 30) want = {10, 40 - y};
    EXPECT_EQ(extent(y, 7), want) << "row " << y;
  }
}

// All four edges are horizontal and contribute no columns, so the row stays empty even though the
// corners span columns 20 to 90.
TEST_F(FillTest, QuadOnOneRowDrawsNothing) {
  fillQuadShaded(10, 50, 90, 50, 40, 50, 20, 50, 9, 9, 9, 9, 0, ShadedSpan::noise, &noise);
  fillQuadFlat(10, 50, 90, 50, 40, 50, 20, 50, 0);
  EXPECT_EQ(count(9) + count(63), 0);
}

TEST_F(FillTest, FlatSpanLeavesItsRightEndAndSkipsPaleShades) {
  struct Case {
    const char* name;
    int16_t xl, xr;
    uint8_t shade;
    int first, last;  // written columns of colour 63 - shade, or -1
  };
  const Case cases[] = {
      {"right end not written", 10, 14, 3, 10, 13},
      {"xl = xr writes nothing", 12, 12, 3, -1, -1},
      {"shade 64 writes nothing", 10, 14, 64, -1, -1},
      {"shade 63 draws colour 0", 10, 14, 63, -1, -1},
      {"clipped at both sides; column 319 stays", -5, 400, 0, 0, 318},
      {"entirely left", -40, -1, 0, -1, -1},
      {"entirely right", 320, 330, 0, -1, -1},
  };
  for (const Case& c : cases) {
    // The background differs from colour 0, drawn by shade 63, and from 255, which 63 - 64 gives
    // in 8 bits, so a wrongly drawn pale span would show.
    clearTo(200);
    spanFlat(c.xl, c.xr, 9, c.shade);
    uint8_t colour = static_cast<uint8_t>(63 - c.shade);
    // Colour 0 is checked apart, with its own columns; the -1 fields of this case are not used.
    if (c.shade == 63) {
      EXPECT_EQ(extent(9, 0), std::make_pair(10, 13)) << c.name;
      continue;
    }
    EXPECT_EQ(extent(9, colour), std::make_pair(c.first, c.last)) << c.name;
    EXPECT_EQ(count(200), 64000 - (c.first < 0 ? 0 : c.last - c.first + 1)) << c.name;
  }
}

TEST_F(FillTest, FlatQuadIsClippedToThePage) {
  fillQuadFlat(10, 10, 20, 10, 20, 20, 10, 20, 0);
  // The right column is left out, unlike in the shaded quad: 10 columns by 11 rows. Clipped to the
  // page, the same rule gives 319 columns in each of the 200 rows.
  EXPECT_EQ(extent(10, 63), std::make_pair(10, 19));
  EXPECT_EQ(count(63), 11 * 10);
  clearTo(0);
  fillQuadFlat(-100, -50, 400, -50, 400, 250, -100, 250, 20);
  EXPECT_EQ(count(43), 200 * 319);
}

TEST_F(FillTest, TexturedQuadMapsTexelsAndClipsRelativeToTheUnclippedEnd) {
  std::vector<uint8_t> texture(textureBlockBytes);
  for (uint8_t t1 = 0; t1 < textureSize; ++t1)
    for (uint8_t t2 = 0; t2 < textureSize; ++t2)
      for (uint8_t k = 0; k < textureFrames; ++k)
        texture[texelOffset(t1, t2, k)] = static_cast<uint8_t>(t1 + 3 * t2 + 7 * k);
  // Corner 1 (0, 0) texel (0, 0), corner 2 (0, 50) texel (0, 50): pixel (x, y) = texel (x, y).
  fillQuadTextured(texture.data(), 0, 0, 0, 50, 50, 50, 50, 0, 12);
  for (int y = 0; y <= 50; ++y)
    for (int x = 0; x <= 50; ++x)
      ASSERT_EQ(page()[y * 320 + x], static_cast<uint8_t>(x + 3 * y + 84)) << x << "," << y;
  // Column 50 is the last one written; the textured span includes its right end.
  EXPECT_EQ(page()[51], 0);
  // 500 pixels wide from x = -100: t1 steps by 0.1 from the left end, so x = 0 shows t1 = 10.
  clearTo(0);
  fillQuadTextured(texture.data(), -100, 0, -100, 50, 400, 50, 400, 0, 0);
  EXPECT_EQ(page()[20 * 320 + 0], 10 + 3 * 20);
  // Column 319 lies 419 pixels from the unclipped left end, so t1 = 41.9, cut to 41. Stepping from
  // the clipped edge instead would start the texture again at column 0.
  EXPECT_EQ(page()[20 * 320 + 319], 41 + 3 * 20);
  // Rows below the page are collected but not drawn.
  clearTo(0);
  fillQuadTextured(texture.data(), 0, 150, 0, 450, 50, 450, 50, 150, 0);
  // Row 199 is 49 of 300 rows down, so t2 is about 8 and the pixel about 1 + 3 * 8, clearly not
  // the cleared 0.
  EXPECT_NE(page()[199 * 320 + 1], 0);
}

TEST_F(FillTest, ShadedCornersOffTheTableStayOnThePage) {
  // On a zeroed page the minimum rule keeps 0, so this call tests only the clipping; the 3
  // expected in the last pixel comes from the noise quad below.
  fillQuadShaded(-50, -20, 400, -20, 400, 260, -50, 260, 3, 3, 3, 3, 0, ShadedSpan::minimum,
                 nullptr);
  fillQuadShaded(300, 190, 330, 190, 330, 220, 300, 220, 3, 3, 3, 3, 0, ShadedSpan::noise, &noise);
  EXPECT_EQ(page()[199 * 320 + 319], 3);
}

// Corners and span ends far outside the tables and the page: nothing lands past the page.
TEST_F(FillTest, NoCornersReachPastThePage) {
  // Includes values on both sides of the last row and column (199 and 200, 319 and 320) and the
  // 16-bit extremes, where differences between corners no longer fit in 16 bits.
  const int16_t values[] = {0, 1, 150, 199, 200, 319, 320, 599, 600, -399, -400, 1000, 32767, -32768, -1};
  uint32_t seed = 777;
  auto v = [&] {
    // Unsigned arithmetic wraps by definition, and the fixed seed repeats the same sequence of
    // draws. The index is taken from the upper bits because the low bits of such a generator
    // repeat quickly.
    seed = seed * 1103515245u + 12345u;
    return values[(seed >> 16) % (sizeof values / sizeof values[0])];
  };
  std::vector<uint8_t> texture(textureBlockBytes, 1);
  // No pixel is compared; TearDown's guard check is the verdict. c % 70 passes flat shades on both
  // sides of the 63 limit, and c % 13 keeps the frame within 0 to 12.
  for (int round = 0; round < 300; ++round) {
    const uint8_t c = static_cast<uint8_t>(round);
    fillQuadShaded(v(), v(), v(), v(), v(), v(), v(), v(), c, 7, 200, 3, c, ShadedSpan::noise, &noise);
    fillQuadShaded(v(), v(), v(), v(), v(), v(), v(), v(), c, 7, 200, 3, 0, ShadedSpan::minimum, nullptr);
    fillQuadTextured(texture.data(), v(), v(), v(), v(), v(), v(), v(), v(), c % 13);
    fillQuadFlat(v(), v(), v(), v(), v(), v(), v(), v(), c % 70);
    spanShadedNoise(noise, v(), v(), v(), c, 9);
    spanShadedMin(v(), v(), v(), c, 9);
    spanTextured(texture.data(), v(), v(), v(), 0, 0, 50, 50, 12);
    spanFlat(v(), v(), v(), c % 70);
  }
}

TEST_F(FillTest, PlainTableCollectsFlatEdges) {
  ScanTablePlain table;
  // A reset row holds 400 and -1, so the first edge to touch it replaces both ends. Row 5 then
  // gets 10 from the first edge and 3 from the second, which runs upwards, giving 3 to 10.
  resetScanTable(table, 0, 199);
  scanEdgeFlat(table, 10, 5, 20, 15);  // x = trunc(10 + i)
  scanEdgeFlat(table, 3, 15, 3, 5);
  scanEdgeFlat(table, 50, 8, 70, 8);   // horizontal: nothing
  EXPECT_EQ(table.rows[5].xLeft, 3);
  // On row 8 the first edge stands at 10 + 3 = 13; had the horizontal edge counted, the right end
  // would be 70.
  EXPECT_EQ(table.rows[5].xRight, 10);
  EXPECT_EQ(table.rows[8].xRight, 13);
  EXPECT_EQ(table.rows[15].xRight, 20);
  EXPECT_EQ(table.rows[16].xRight, -1);
  EXPECT_EQ(table.rows[16].xLeft, 400);
}

}  // namespace
