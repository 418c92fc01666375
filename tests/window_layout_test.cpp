// Where the window puts the picture for each scaling, worked out by hand for the window sizes a
// viewer meets (the default 960 x 720, 1280 x 960, a small window) and every frame size the
// machine shows (320 x 200, the 720 x 400 text screen, 800 x 600).
#include <gtest/gtest.h>

#include <ostream>

#include "host/window/present_layout.h"

namespace host::present {
// Boxes in failure messages.
void PrintTo(const Box& b, std::ostream* out) { *out << b.w << " x " << b.h << " at " << b.x << "," << b.y; }
}  // namespace host::present

namespace {

using host::Scaling;
using host::present::Box;

struct LayoutCase {
  const char* name;
  host::Scaling scaling;
  int outputWidth, outputHeight, frameWidth, frameHeight;
  Box picture, border;
};

std::ostream& operator<<(std::ostream& out, const LayoutCase& c) { return out << c.name; }

class WindowLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(WindowLayout, PictureAndBorderTakeTheirPlace) {
  const LayoutCase& c = GetParam();
  const host::present::Layout layout = host::present::layoutPicture(c.scaling, c.outputWidth, c.outputHeight, c.frameWidth, c.frameHeight);
  EXPECT_EQ(layout.picture, c.picture);
  EXPECT_EQ(layout.border, c.border);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowLayout,
    ::testing::Values(
        // 4:3 inside a border of 1/40 of the width (24 px, 18 px high)
        LayoutCase{"Sharp960", host::Scaling::sharp, 960, 720, 320, 200, {24, 18, 912, 684}, {0, 0, 960, 720}},
        // a wide window: 4:3 by the height, centred
        LayoutCase{"SharpWide", Scaling::sharp, 1600, 720, 320, 200, {344, 18, 912, 684}, {320, 0, 960, 720}},
        // whole multiples: 3 down fits 684; across, 960 x 600 (1.6, 4:3 times 1.2) is nearer 4:3 as
        // a ratio than 640 x 600 (1.07, 4:3 divided by 1.25) and fits the window's width
        LayoutCase{"Integer960", Scaling::integer, 960, 720, 320, 200, {0, 60, 960, 600}, {-25, 42, 1010, 636}},
        // a page of 1024 x 740: 3 down fits 704; 960 fits the width, though not the sharp place's 938
        LayoutCase{"Integer1024Page", Scaling::integer, 1024, 740, 320, 200, {32, 70, 960, 600}, {7, 52, 1010, 636}},
        // the text screen twice as tall: once across is 0.9 (4:3 divided by 1.48), twice 1.8 (4:3
        // times 1.35): twice is nearer as a ratio, though once is nearer by the difference
        LayoutCase{"IntegerTextNearestByRatio", Scaling::integer, 1500, 1125, 720, 400, {30, 162, 1440, 800}, {-7, 135, 1514, 854}},
        // 4 down in 912; across 4 / 1.2 = 3.3: 3 (960 x 800, 4:3.33)
        LayoutCase{"Integer1280", Scaling::integer, 1280, 960, 320, 200, {160, 80, 960, 800}, {135, 62, 1010, 836}},
        // square pixels: once in each direction, 800 x 600 in 1216 x 912
        LayoutCase{"IntegerSvga", Scaling::integer, 1280, 960, 800, 600, {240, 180, 800, 600}, {219, 165, 842, 630}},
        // the text screen's tall pixels: once each way
        LayoutCase{"IntegerText", Scaling::integer, 960, 720, 720, 400, {120, 160, 720, 400}, {102, 147, 756, 426}},
        // a window smaller than the frame keeps the sharp picture
        LayoutCase{"IntegerTooSmall", Scaling::integer, 300, 200, 320, 200, {23, 4, 254, 191}, {17, 0, 266, 199}},
        // stretch: the whole window, the border no larger than the picture
        LayoutCase{"Stretch", Scaling::stretch, 1000, 700, 320, 200, {0, 0, 1000, 700}, {0, 0, 1000, 700}}),
    [](const ::testing::TestParamInfo<LayoutCase>& m) { return std::string(m.param.name); });

}  // namespace
