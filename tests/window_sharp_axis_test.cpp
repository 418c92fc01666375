// The composer's column and row maps (host/window/paint/sharp_axis.h) on their own: which source
// pixel every output pixel shows and how much of the next one it blends in, for the sizes a
// window meets: whole multiples, the sharp place's odd sizes, the text screen's rows stretched to
// 4:3, a window smaller than the frame. Small sizes are worked out by hand; for the rest every
// output pixel is checked against the scaling's definition in floating point.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "host/window/paint/sharp_axis.h"
#include "host/window/present_layout.h"

namespace {

using host::present::SharpAxis;

struct HandCase {
  const char* name;
  int source, output;
  std::vector<int> first;
  std::vector<uint16_t> weight;
};

std::ostream& operator<<(std::ostream& out, const HandCase& c) { return out << c.name; }

class SharpAxisByHand : public ::testing::TestWithParam<HandCase> {};

TEST_P(SharpAxisByHand, ShowsThePixelsWorkedOut) {
  const HandCase& c = GetParam();
  SharpAxis axis;
  axis.build(c.source, c.output);
  EXPECT_EQ(axis.first, c.first);
  EXPECT_EQ(axis.weight, c.weight);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharpAxisByHand,
    ::testing::Values(
        // the same size: each pixel as it is
        HandCase{"Same", 3, 3, {0, 1, 2}, {0, 0, 0}},
        // twice: each pixel twice, nothing blended
        HandCase{"Twice", 3, 6, {0, 0, 1, 1, 2, 2}, {0, 0, 0, 0, 0, 0}},
        // 2 over 5: repeated twice (4 pixels) and stretched by 5/4; the middle pixel's centre lies
        // on the edge, half of each
        HandCase{"TwoOverFive", 2, 5, {0, 0, 0, 1, 1}, {0, 0, 128, 0, 0}},
        // 3 over 7: repeated twice (6) and stretched by 7/6; pixel 2's centre is 9/14 of a pixel
        // past the first edge's left pixel (165/256), pixel 4's 5/14 past the second (91/256)
        HandCase{"ThreeOverSeven", 3, 7, {0, 0, 0, 1, 1, 2, 2}, {0, 0, 165, 0, 91, 0, 0}},
        // smaller than the source: no repeat, every output pixel a blend or a skip
        HandCase{"ThreeOverTwo", 3, 2, {0, 1}, {64, 192}}),
    [](const auto& test) { return std::string(test.param.name); });

struct SizeCase {
  const char* name;
  int source, output;
  bool byPixel;  // more than every other output pixel begins a piece: blended pixel by pixel
};

std::ostream& operator<<(std::ostream& out, const SizeCase& c) { return out << c.name; }

class SharpAxisSizes : public ::testing::TestWithParam<SizeCase> {};

// Output pixel x's centre, in the picture of source pixels each repeated sharpFactor times and
// stretched to `output`, as the source position it shows: the source pixel plus how far into
// the blend with the next one (0 inside a repeated pixel), in floating point.
double shownPosition(int source, int output, int x) {
  const int factor = host::present::sharpFactor(source, output);
  const double repeated = double(source) * factor;
  double at = (x + 0.5) * repeated / output - 0.5;
  if (at < 0) at = 0;
  double p = std::floor(at), fraction = at - p;
  if (p >= repeated - 1) {
    p = repeated - 1;
    fraction = 0;
  }
  const int from = int(p) / factor, to = int(p + 1) / factor;
  return from + (to == from ? 0.0 : fraction);
}

TEST_P(SharpAxisSizes, EveryOutputPixelShowsItsPlace) {
  const SizeCase& c = GetParam();
  SharpAxis axis;
  axis.build(c.source, c.output);
  ASSERT_EQ(axis.first.size(), size_t(c.output));
  ASSERT_EQ(axis.weight.size(), size_t(c.output));
  for (int x = 0; x < c.output; ++x) {
    const double shown = axis.first[size_t(x)] + axis.weight[size_t(x)] / 256.0;
    // the weight is rounded to 1/256, and a weight that rounds to a whole pixel shows the next one
    EXPECT_NEAR(shown, shownPosition(c.source, c.output, x), 0.5 / 256 + 1e-9) << "x " << x;
    EXPECT_LT(axis.weight[size_t(x)], 256) << "x " << x;
    EXPECT_GE(axis.first[size_t(x)], 0);
    EXPECT_LT(axis.first[size_t(x)], c.source);
    if (x > 0) {
      EXPECT_GE(axis.first[size_t(x)], axis.first[size_t(x) - 1]) << "x " << x;
    }
  }
  // the first output pixel shows the first source pixel, the last the last, in full or blended in
  EXPECT_EQ(axis.first.front(), 0);
  EXPECT_EQ(axis.first.back() + (axis.weight.back() ? 1 : 0), c.source - 1);
}

TEST_P(SharpAxisSizes, WholeMultiplesBlendNothing) {
  const SizeCase& c = GetParam();
  if (c.output % c.source != 0) GTEST_SKIP() << "not a whole multiple";
  SharpAxis axis;
  axis.build(c.source, c.output);
  const int k = c.output / c.source;
  for (int x = 0; x < c.output; ++x) {
    EXPECT_EQ(axis.first[size_t(x)], x / k) << "x " << x;
    EXPECT_EQ(axis.weight[size_t(x)], 0) << "x " << x;
  }
}

TEST_P(SharpAxisSizes, PiecesDrawEveryColumnOnce) {
  const SizeCase& c = GetParam();
  SharpAxis axis;
  axis.build(c.source, c.output);
  axis.buildPieces(c.source, c.output);
  EXPECT_EQ(axis.byPixel, c.byPixel);
  int x = 0;
  for (size_t i = 0; i < axis.pieces.size(); ++i) {
    const SharpAxis::Piece& piece = axis.pieces[i];
    ASSERT_EQ(piece.x, x) << "piece " << i;
    EXPECT_EQ(piece.next, std::min(piece.source + 1, c.source - 1));
    for (int n = 0; n < piece.length; ++n, ++x) {
      EXPECT_EQ(axis.first[size_t(x)], piece.source) << "x " << x;
      EXPECT_EQ(axis.weight[size_t(x)], 0) << "x " << x;
      EXPECT_EQ(axis.pieceOf[size_t(x)], int(i)) << "x " << x;
    }
    if (piece.weight != 0) {  // its blend pixel
      EXPECT_EQ(axis.first[size_t(x)], piece.source) << "x " << x;
      EXPECT_EQ(axis.weight[size_t(x)], piece.weight) << "x " << x;
      EXPECT_EQ(axis.pieceOf[size_t(x)], int(i)) << "x " << x;
      ++x;
    }
  }
  EXPECT_EQ(x, c.output);
  for (int p = 0; p < c.output; ++p) {
    EXPECT_EQ(axis.second[size_t(p)], std::min(axis.first[size_t(p)] + 1, c.source - 1));
    for (int b = 0; b < 4; ++b) EXPECT_EQ(axis.byteWeights[4 * size_t(p) + size_t(b)], axis.weight[size_t(p)]);
  }
}

TEST_P(SharpAxisSizes, SpansHoldThePixelsThatShowASourcePixel) {
  const SizeCase& c = GetParam();
  SharpAxis axis;
  axis.build(c.source, c.output);
  ASSERT_EQ(axis.begins.size(), size_t(c.source));
  ASSERT_EQ(axis.ends.size(), size_t(c.source));
  for (int s = 0; s < c.source; ++s) {
    // the output pixels that show s or a later source pixel, in full or blended in, begin at
    // begins[s]; those that show s or an earlier one end before ends[s]
    int begin = 0;
    while (begin < c.output && axis.first[size_t(begin)] + (axis.weight[size_t(begin)] ? 1 : 0) < s) ++begin;
    int end = c.output;
    while (end > 0 && axis.first[size_t(end) - 1] > s) --end;
    EXPECT_EQ(axis.begins[size_t(s)], begin) << "source " << s;
    EXPECT_EQ(axis.ends[size_t(s)], end) << "source " << s;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharpAxisSizes,
    ::testing::Values(
        // whole multiples: 320 twice, three times (the integer scaling), 200 rows three times
        SizeCase{"Columns320x2", 320, 640, false}, SizeCase{"Columns320x3", 320, 960, false},
        SizeCase{"Rows200x3", 200, 600, false}, SizeCase{"Same320", 320, 320, true},
        // the sharp place in the default 960 x 720 window: 320 over 912 (twice, then stretched by
        // 1.43: 463 pieces, so by pixel), 200 rows over 684 (4:3)
        SizeCase{"Columns320Sharp960", 320, 912, true}, SizeCase{"Rows200Sharp960", 200, 684, false},
        // a full-screen 1920 x 1080: 320 over 1404, 200 over 1053
        SizeCase{"Columns320FullHd", 320, 1404, false}, SizeCase{"Rows200FullHd", 200, 1053, false},
        // the text screen's 400 rows stretched to 4:3 in 720 and its 720 columns in 912: less than
        // twice, most pixels blends
        SizeCase{"TextRows400Over684", 400, 684, true}, SizeCase{"TextColumns720Over912", 720, 912, true},
        // SVGA's 800 x 600 in a 1280 x 960 window's sharp place (1216 x 912)
        SizeCase{"Svga800Over1216", 800, 1216, true},
        // a window smaller than the frame
        SizeCase{"Columns320Over254", 320, 254, true}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
