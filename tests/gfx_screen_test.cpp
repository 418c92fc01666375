// The screen pages and the palette on the machine: what the DAC and the mode-13h screen show after
// the graphics unit's calls, the retrace wait on the virtual clock, and the overscan colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gfx/gfx.h"
#include "pc/frame.h"
#include "pc/machine.h"

namespace {

// Boots the machine and sets the mode once for the suite, then blackens the palette before each
// test. Results are read from a snapshot, not from the live machine.
class ScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pc::bootMachine(pc::Role::tool);
    gfx::setMode13h();
  }
  void SetUp() override {
    std::memset(gfx::paletteTable, 0, sizeof gfx::paletteTable);
    // Passes the zeroed table on to the DAC; clearing the table alone would leave the previous
    // test's colours there.
    gfx::setPaletteRange(0, 255);
  }
  // Shows the DAC as of the last snap(), so snap() must come after the calls under test.
  static const uint8_t* dac(uint8_t e) { return last.palette[e]; }
  static void snap() { last = pc::snapshotFrame(); }
  static inline pc::Frame last;
};

TEST_F(ScreenTest, PagesZeroToThreeAreTheScreen) {
  for (uint8_t n = 0; n < 4; ++n) {
    gfx::selectPage(n);
    gfx::clearPage();
    // Each round clears what the one before drew, since all four pages are the same screen. Only
    // page 3's pixel survives, with colour 10 + 3 = 13.
    gfx::putPixel(n, 0, static_cast<uint8_t>(10 + n));
  }
  snap();
  ASSERT_EQ(last.mode, 0x13);
  ASSERT_EQ(last.pixels.size(), 64000u);
  for (uint8_t n = 0; n < 3; ++n) EXPECT_EQ(last.pixels[n], 0) << "page " << int(n) << " cleared later";
  EXPECT_EQ(last.pixels[3], 13);
}

TEST_F(ScreenTest, WindowCopiedToTheScreenShows) {
  // This fixture prepares no off-screen pages, so the test provides its own source.
  if (gfx::pageMemory(4) == nullptr) gfx::allocPage(4);
  gfx::selectPage(4);
  gfx::clearPage();
  gfx::fillRect(3210, 140, 180, 77);
  gfx::selectPage(0);
  gfx::clearPage();
  gfx::copyRect(3210, 140, 180, 4);
  snap();
  EXPECT_EQ(last.pixels[10 * 320 + 10], 77);
  EXPECT_EQ(last.pixels[189 * 320 + 149], 77);
  EXPECT_EQ(last.pixels[189 * 320 + 150], 0);
  EXPECT_EQ(last.pixels[9 * 320 + 10], 0);
}

TEST_F(ScreenTest, SetAndFadeWriteTheTableThroughTheDac) {
  gfx::paletteTable[5] = {40, 63, 1};
  gfx::paletteTable[6] = {63, 0, 62};
  struct Case {
    uint8_t level;
    uint8_t expected5[3];
  };
  // Each part is value x level / 63, rounded down: 40 x 32 / 63 gives 20. Level 1 comes after
  // level 0 and still expects a 1, so a fade must start from the table and not from the blackened
  // DAC.
  const Case cases[] = {{63, {40, 63, 1}}, {32, {20, 32, 0}}, {0, {0, 0, 0}}, {1, {0, 1, 0}}};
  for (const Case& c : cases) {
    gfx::fadePaletteRange(5, 6, c.level);
    snap();
    EXPECT_EQ(dac(5)[0], c.expected5[0]) << int(c.level);
    EXPECT_EQ(dac(5)[1], c.expected5[1]) << int(c.level);
    EXPECT_EQ(dac(5)[2], c.expected5[2]) << int(c.level);
    EXPECT_EQ(dac(6)[0], 63 * c.level / 63);
    EXPECT_EQ(dac(4)[0], 0) << "outside the range";
  }
  // The fade to black left the table as it was; setting the range brings the colour back.
  EXPECT_EQ(gfx::paletteTable[5].red, 40);
  gfx::setPaletteRange(5, 5);
  snap();
  EXPECT_EQ(dac(5)[0], 40);
  EXPECT_EQ(dac(5)[1], 63);
  EXPECT_EQ(dac(6)[0], 1) << "entry 6 still faded to level 1";
}

TEST_F(ScreenTest, ArchivePaletteLandsFromEntryOneAndRangesAscendToEntry255) {
  uint8_t block[768];
  // Stays within 0..63, the range of a DAC colour part.
  for (int i = 0; i < 768; ++i) block[i] = static_cast<uint8_t>(i % 64);
  gfx::loadPaletteBlock(block);
  EXPECT_EQ(gfx::paletteTable[0].red, 0);
  EXPECT_EQ(gfx::paletteTable[1].red, 0);
  EXPECT_EQ(gfx::paletteTable[1].blue, 2);
  // Entry e starts at byte (e - 1) x 3, so entry 255 starts at 762, which gives 58. Entries 1 to
  // 255 take 765 of the 768 bytes.
  EXPECT_EQ(gfx::paletteTable[255].red, (254 * 3) % 64);
  gfx::setPaletteRange(250, 255);
  snap();
  EXPECT_EQ(dac(255)[2], (254 * 3 + 2) % 64);
  gfx::readPaletteRange(255, 255);
  EXPECT_EQ(gfx::paletteTable[255].blue, (254 * 3 + 2) % 64);
}

TEST_F(ScreenTest, ConsecutiveRetraceWaitsAreOneFrameApart) {
  // Brings the clock to a retrace first; measured from an arbitrary moment, the first interval
  // could be shorter than a frame.
  gfx::waitRetrace();
  double a = pc::machineSeconds();
  gfx::waitRetrace();  // called while the retrace is still on: waits for the next one
  double b = pc::machineSeconds();
  gfx::waitRetrace();
  double c = pc::machineSeconds();
  // One frame is about 14.27 ms, and half a millisecond either way is accepted.
  EXPECT_NEAR(b - a, 1 / 70.086, 0.0005);
  EXPECT_NEAR(c - b, 1 / 70.086, 0.0005);
}

TEST_F(ScreenTest, BorderColourReachesTheOverscanRegister) {
  gfx::setBorderColour(12);
  snap();
  EXPECT_EQ(last.border, 12);
  EXPECT_FALSE(last.blanked);
  // SetUp resets the palette but not the border, so the colour would carry over into later tests.
  gfx::setBorderColour(0);
}

}  // namespace
