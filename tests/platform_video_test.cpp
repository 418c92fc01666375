// What the machine's display shows, checked on the frames a real program captured: text mode
// with a smooth-scroll offset, mode 13h, the planar 640 x 400 mode across its window switch,
// the clipped 800 x 600 surface and 80 x 50 text with loaded characters; pixel by pixel and
// colour by colour, and the text files beside the text frames.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/support/program_run.h"

using testsupport::IndexedImage;
using testsupport::outputValue;
using Colour = std::array<uint8_t, 3>;

namespace {

const std::string probeDir = VELMOR_BINARY_DIR "/tests";

// The standard colours as 8-bit values: DAC levels 0, 21, 42, 63 are 0, 85, 170, 255.
const Colour black{0, 0, 0}, blue{0, 0, 170}, red{170, 0, 0}, grey{170, 170, 170},
    white{255, 255, 255}, yellow{255, 255, 85};

class PatternFrames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp = new testsupport::TempDir();
    run = new testsupport::RunResult(testsupport::runProgram(
        probeDir + "/machine_probe",
        {{"VELMOR_PROBE", "patterns"}, {"VELMOR_CAPTURE", temp->path()}, {"VELMOR_MACHINE_FD", ""}},
        probeDir));
  }
  static void TearDownTestSuite() {
    delete run;
    delete temp;
  }
  // The frame the probe reported for one of its patterns.
  IndexedImage frame(const char* pattern, uint32_t width, uint32_t height) {
    EXPECT_EQ(run->status, 0) << run->err;
    std::string retrace = outputValue(run->out, pattern);
    IndexedImage image;
    EXPECT_FALSE(retrace.empty()) << pattern;
    if (retrace.empty()) return image;
    EXPECT_TRUE(testsupport::readIndexedPng(temp->file(testsupport::frameName(std::stoull(retrace))), image));
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    return image;
  }
  std::string text(const char* pattern) {
    return testsupport::readFile(temp->file(testsupport::frameName(std::stoull(outputValue(run->out, pattern)), "txt")));
  }
  static testsupport::TempDir* temp;
  static testsupport::RunResult* run;
};
testsupport::TempDir* PatternFrames::temp = nullptr;
testsupport::RunResult* PatternFrames::run = nullptr;

TEST_F(PatternFrames, TextModeShowsCellsShiftedUpByThePresetRowScan) {
  IndexedImage f = frame("text", 720, 400);
  if (f.pixels.empty()) return;
  // row 1 holds a full block in white on red: scan lines 16..31, moved up by 5
  for (uint32_t x = 0; x < 9; x++) {
    EXPECT_EQ(f.colourAt(x, 10), blue) << x;    // still row 0's background (yellow on blue)
    EXPECT_EQ(f.colourAt(x, 11), white) << x;   // the block's first scan line
    EXPECT_EQ(f.colourAt(x, 26), white) << x;   // its last
    EXPECT_EQ(f.colourAt(x, 27), black) << x;   // row 2: blank in grey on black
  }
  EXPECT_EQ(f.colourAt(9, 15), black);          // the cell beside the block
  // the horizontal line C4h of row 0 runs through the ninth column into the next cell
  bool lineThroughNinth = false;
  for (uint32_t y = 0; y < 11; y++)
    if (f.colourAt(3 * 9 + 8, y) == yellow && f.colourAt(3 * 9 + 7, y) == yellow) lineThroughNinth = true;
  EXPECT_TRUE(lineThroughNinth);
  // the letters' ninth column is always background
  for (uint32_t y = 0; y < 11; y++) EXPECT_EQ(f.colourAt(8, y), blue) << y;
  EXPECT_EQ(f.palette[7], grey);
  EXPECT_EQ(f.palette[0x3E], yellow);
}

TEST_F(PatternFrames, TextFileHoldsTheVisibleRowsInUtf8) {
  std::string t = text("text");
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.substr(0, t.find('\n')), "AB\xC3\xA9\xE2\x94\x80");  // A B é ─
  size_t lines = 0;
  for (char c : t) lines += c == '\n';
  EXPECT_EQ(lines, 25u);
  EXPECT_EQ(t.substr(t.find('\n') + 1, 4), "\xE2\x96\x88\n");  // █ alone on row 1
}

TEST_F(PatternFrames, Mode13hShowsTheFrameBufferWithTheDefaultPalette) {
  IndexedImage f = frame("mode13h", 320, 200);
  if (f.pixels.empty()) return;
  struct Pixel { uint32_t x, y; uint8_t index; } pixels[] = {
      {0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {255, 0, 255}, {256, 0, 0}, {100, 150, 250}, {319, 199, 200}};
  for (const Pixel& p : pixels) EXPECT_EQ(f.at(p.x, p.y), p.index) << p.x << "," << p.y;
  struct Entry { int index; Colour colour; } entries[] = {
      {0, black}, {1, blue}, {6, {170, 85, 0}}, {7, grey}, {15, white}, {16, black}, {31, white},
      {32, {0, 0, 255}}, {40, {255, 0, 0}}, {44, {255, 255, 0}}, {48, {0, 255, 0}},
      {104, {0, 0, 113}}, {248, black}, {255, black},
      {200, {255, 0, 130}}};  // entry 200 as written through the DAC ports: (63, 0, 32)
  for (const Entry& e : entries) EXPECT_EQ(f.palette[e.index], e.colour) << e.index;
}

TEST_F(PatternFrames, PlanarModeMapsTheSecondWindowAtPlaneOffset65536) {
  IndexedImage f = frame("planar", 640, 400);
  if (f.pixels.empty()) return;
  // the display starts at line 300: line 409 is row 109, line 699 row 399
  EXPECT_EQ(f.at(383, 109), 78);   // offset 65535, first window
  EXPECT_EQ(f.at(384, 109), 77);   // offset 65536, second window at its offset 0
  EXPECT_EQ(f.at(385, 109), 0);
  EXPECT_EQ(f.at(639, 399), 99);
  for (uint32_t x = 0; x < 8; x++) EXPECT_EQ(f.at(x, 0), x + 1) << x;  // one plane each
  EXPECT_EQ(f.at(8, 0), 0);
}

TEST_F(PatternFrames, SvgaSurfaceClipsBarsAndPixelsToTheScreen) {
  IndexedImage f = frame("svga", 800, 600);
  if (f.pixels.empty()) return;
  EXPECT_EQ(outputValue(run->out, "graph-result"), "0");
  EXPECT_EQ(outputValue(run->out, "get-inside"), "123");
  EXPECT_EQ(outputValue(run->out, "get-outside"), "0");
  EXPECT_EQ(f.at(400, 300), 123);
  struct Pixel { uint32_t x, y; uint8_t index; } pixels[] = {
      {790, 590, 9}, {799, 599, 9}, {789, 599, 0}, {799, 589, 0},   // bar over the corner
      {0, 0, 9}, {2, 2, 9}, {3, 2, 0}, {2, 3, 0},                   // bar given right to left
      {0, 10, 0}, {799, 0, 0}, {0, 1, 9}};                          // off-screen pixels ignored
  for (const Pixel& p : pixels) EXPECT_EQ(f.at(p.x, p.y), p.index) << p.x << "," << p.y;
}

TEST_F(PatternFrames, LoadedEightLineCharactersGiveFiftyRows) {
  IndexedImage f = frame("text50", 720, 400);
  if (f.pixels.empty()) return;
  const uint32_t top = 40 * 8;
  for (uint32_t y = top; y < top + 8; y++) {
    for (uint32_t x = 18; x < 26; x++) EXPECT_EQ(f.colourAt(x, y), white) << x << "," << y;
    EXPECT_EQ(f.colourAt(26, y), black) << y;  // ninth column of 'A': background
    // C1h: stripes on even lines; its ninth column repeats the eighth
    Colour stripe = (y - top) % 2 == 0 || y == top + 7 ? white : black;
    EXPECT_EQ(f.colourAt(27 + 8, y), stripe) << y;
  }
  EXPECT_EQ(f.colourAt(18, top - 1), black);
  EXPECT_EQ(f.colourAt(18, top + 8), black);
  std::string t = text("text50");
  size_t lines = 0;
  for (char c : t) lines += c == '\n';
  EXPECT_EQ(lines, 50u);
  EXPECT_EQ(t.substr(t.rfind('\n', t.size() - 2) + 1), "Z\n");
}

}  // namespace

namespace {

TEST(SvgaSetting, MachineWithoutTheSvgaModeFailsGraphInit) {
  struct Case { const char* setting; const char* result; } cases[] = {{"off", "-2"}, {"on", "0"}};
  for (const Case& c : cases) {
    auto run = testsupport::runProgram(
        probeDir + "/machine_probe",
        {{"VELMOR_PROBE", "patterns"}, {"VELMOR_SVGA", c.setting}, {"VELMOR_MACHINE_FD", ""}}, probeDir);
    EXPECT_EQ(outputValue(run.out, "graph-result"), c.result) << c.setting;
  }
}

}  // namespace
