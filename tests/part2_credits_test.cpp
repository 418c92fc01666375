// The credits as they appear on the 800 x 600 screen: the big picture's rows and colours, the
// portrait and name-tile rectangles of the three screens, the spotlight discs and their undo.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "archive/credit_layout.h"
#include "gfx/gfx.h"
#include "part2/part2.h"
#include "part2_fixture.h"
#include "pc/svga.h"
#include "pc/timer.h"

using namespace part2test;

namespace {

// Stored picture row k (k = 0 is the bottom screen row): values 2..101 that identify row and column
// and pass the colour mapping unchanged.
uint8_t storedPictureByte(int k, int x) { return static_cast<uint8_t>((k * 7 + x) % 100 + 2); }
// Portraits and tiles in upper-half colours that identify the source pixel.
uint8_t portraitByte(int px, int py) { return static_cast<uint8_t>(128 + (px * 3 + py * 5) % 127); }
uint8_t tileByte(int sx, int sy) { return static_cast<uint8_t>(128 + (sx * 11 + sy * 2) % 127); }

struct SpecialByte {
  int x, k;
  uint8_t stored, shown;
};
// Stored values whose colour changes on the way to the screen.
const SpecialByte specialBytes[] = {
    {10, 300, 239, 1}, {11, 300, 111, 1}, {12, 300, 128, 0},  {13, 300, 255, 127},
    {14, 300, 127, 127}, {15, 300, 0, 0}, {16, 300, 240, 112}, {0, 20, 50, 1},  // column 0 is colour 1
};

class CreditsTest : public ::testing::Test {
 protected:
  FakeArchive archiveFile;

  void SetUp() override {
    for (int k = 0; k < 600; k++)
      for (int x = 0; x < 800; x++) archiveFile.at(bigPictureAt + k * 800 + x) = storedPictureByte(k, x);
    for (const auto& s : specialBytes) archiveFile.at(bigPictureAt + s.k * 800 + s.x) = s.stored;
    for (int py = 0; py < 360; py++)
      for (int px = 0; px < 320; px++) archiveFile.at(portraitsAt + py * 320 + px) = portraitByte(px, py);
    for (int sy = 0; sy < 170; sy++)
      for (int sx = 0; sx < 320; sx++) archiveFile.at(nameTilesAt + sy * 320 + sx) = tileByte(sx, sy);
    for (int i = 0; i < 384; i++) archiveFile.at(creditPaletteAt + i) = static_cast<uint8_t>((i * 5) % 64);
    archiveFile.install();
    bootOnce();
    gfx::setMode13h();
    for (uint8_t n = 4; n <= 6; n++) gfx::allocPage(n);
    part2::loadPortraitsAndTiles();
    pc::graphInit(pc::installUserDriver("svga256"), 3, "");
    ASSERT_EQ(pc::graphResult(), pc::graphOk);
    part2::loadCreditPalette();
    part2::drawBigPicture();
  }
};

TEST(CreditPicture, StoredBytesMapToTheLowerHalf) {
  struct Case {
    uint8_t stored, shown;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {110, 110}, {111, 1}, {112, 112}, {127, 127},
                        {128, 0}, {129, 1}, {239, 1}, {240, 112}, {255, 127}};
  for (const auto& c : cases) EXPECT_EQ(part2::mapPictureByte(c.stored), c.shown) << int(c.stored);
}

TEST_F(CreditsTest, BigPictureIsDrawnBottomUpWithItsColoursWhileTheDacIsBlack) {
  pc::Frame frame = pc::snapshotFrame();
  ASSERT_EQ(frame.width, 800);
  ASSERT_EQ(frame.height, 600);
  for (const auto& entry : frame.palette) EXPECT_EQ(entry[0] + entry[1] + entry[2], 0);

  int wrong = 0;
  for (int y = 0; y < 600; y++) {
    for (int x = 1; x < 800; x++) {
      const bool special = std::any_of(std::begin(specialBytes), std::end(specialBytes),
                                       [&](const SpecialByte& s) { return s.x == x && s.k == 599 - y; });
      if (!special && pixel(frame, x, y) != storedPictureByte(599 - y, x)) wrong++;
    }
    if (pixel(frame, 0, y) != 1) wrong++;
  }
  EXPECT_EQ(wrong, 0);
  for (const auto& s : specialBytes) EXPECT_EQ(pixel(frame, s.x, 599 - s.k), s.shown) << s.stored;

  // Both palette halves hold the credit colours, ready for the fades.
  for (int i = 0; i < 128; i++) {
    EXPECT_EQ(gfx::paletteTable[i].red, (i * 15) % 64);
    EXPECT_EQ(gfx::paletteTable[i + 128].blue, gfx::paletteTable[i].blue);
  }
}

// Where each screen puts its portraits and tiles: the layout the generator cut the sheet by
// (archive/credit_layout.h). The tiles must spell the three names.
TEST(CreditLayout, TheTilesSpellTheThreeNames) {
  const char* names[3] = {"DAIRVEL", "AMIRDER", "ZORAEL"};
  for (int k = 0; k < 3; k++) {
    const archive::CreditLayout& layout = archive::creditLayouts[k];
    std::string spelled;
    int16_t lastRight = 0;
    for (int t = 0; t < layout.tileCount; t++) {
      const archive::TilePlacement& placed = layout.tiles[t];
      const archive::CreditTile& tile = archive::creditTiles[placed.tile];
      spelled += tile.letter;
      EXPECT_GE(placed.x, lastRight) << "screen " << k + 1 << " tile " << t << " overlaps the one before";
      lastRight = static_cast<int16_t>(placed.x + tile.shift + tile.w);
    }
    EXPECT_EQ(spelled, names[k]);
    EXPECT_LE(lastRight, 620) << "screen " << k + 1 << ": the tile row is cleared up to x = 620";
  }
}

TEST_F(CreditsTest, EachScreenCopiesItsPortraitBlocksAndTilesAndNothingElse) {
  for (uint8_t k = 1; k <= 3; k++) {
    pc::graphSetFillStyle(pc::solidFill, 1);
    pc::graphBar(0, 0, 799, 599);
    std::vector<uint8_t> expected(800 * 600, 1);
    const archive::CreditLayout& layout = archive::creditLayouts[k - 1];
    for (int n = 0; n < layout.blockCount; n++) {
      const archive::PortraitBlock& b = layout.blocks[n];
      for (int py = b.firstRow; py <= b.lastRow; py++)
        for (int px = b.firstColumn; px <= b.lastColumn; px++)
          if (b.ox + px < 800) expected[(b.oy + py) * 800 + b.ox + px] = portraitByte(px, py);
    }
    for (int n = 0; n < layout.tileCount; n++) {
      const int x = layout.tiles[n].x;
      const archive::CreditTile& tile = archive::creditTiles[layout.tiles[n].tile];
      for (int j = 0; j < archive::creditTileHeight; j++)
        for (int i = 0; i < tile.w; i++)
          expected[(archive::creditTileRowY + j) * 800 + x + i + tile.shift] = tileByte(tile.sx + i, tile.sy + j);
    }
    part2::drawCreditScreen(k);
    pc::Frame frame = pc::snapshotFrame();
    int wrong = 0;
    for (size_t i = 0; i < expected.size(); i++) wrong += frame.pixels[i] != expected[i];
    EXPECT_EQ(wrong, 0) << "screen " << int(k);
  }
  // Screen 3's wide block ends at x = 799 with portrait column 304; 305..310 are clipped, and
  // nothing wraps round to the left edge of the next row.
  pc::Frame frame = pc::snapshotFrame();
  EXPECT_EQ(pixel(frame, 799, 100), portraitByte(304, 88));
  for (int y = 13; y <= 372; y++) EXPECT_EQ(pixel(frame, 0, y), 1) << y;
}

TEST_F(CreditsTest, SpotlightLiftsExactlyItsDiscAndIsUndoneExactly) {
  const pc::Frame before = pc::snapshotFrame();
  for (const auto& screen : part2::creditScreens) {
    part2::spotlightOn(screen.spotX, screen.spotY, part2::spotlightRadius);
    const pc::Frame lit = pc::snapshotFrame();
    int wrong = 0, inside = 0;
    for (int y = 0; y < 600; y++) {
      for (int x = 0; x < 800; x++) {
        const int dy = std::abs(y - screen.spotY), dx = std::abs(x - screen.spotX);
        const bool inDisc = dy <= 100 && dx <= std::lround(std::sqrt(10000.0 - dy * dy));
        const uint8_t was = pixel(before, x, y);
        inside += inDisc;
        wrong += pixel(lit, x, y) != (inDisc ? was + 128 : was);
      }
    }
    EXPECT_EQ(wrong, 0) << screen.spotX;
    EXPECT_GT(inside, 25000);
    // The tip of each disc is a single pixel, its widest row 201 pixels (clipped on the left for
    // the first screen).
    EXPECT_EQ(pixel(lit, screen.spotX, screen.spotY - 100), pixel(before, screen.spotX, screen.spotY - 100) + 128);
    EXPECT_EQ(pixel(lit, screen.spotX + 1, screen.spotY - 100), pixel(before, screen.spotX + 1, screen.spotY - 100));
    EXPECT_EQ(pixel(lit, screen.spotX + 100, screen.spotY), pixel(before, screen.spotX + 100, screen.spotY) + 128);
    EXPECT_EQ(pixel(lit, screen.spotX + 101, screen.spotY), pixel(before, screen.spotX + 101, screen.spotY));

    part2::spotlightOff(screen.spotX, screen.spotY, part2::spotlightRadius);
    EXPECT_EQ(pc::snapshotFrame().pixels, before.pixels) << screen.spotX;
  }
}

// A whole credit screen on the music's ticks: while it is held, the portrait, the letters and the
// disc are at full colour and the rest of the picture at half; afterwards the picture is as before.
TEST_F(CreditsTest, ScreenHoldsTheSpotlightUntilItsTickThenFadesAway) {
  for (uint8_t level = 1; level <= 30; level++) gfx::fadePaletteRange(0, 127, level);
  const pc::Frame before = pc::snapshotFrame();
  part2::creditTicks = 0;
  const pc::InterruptHandler biosHandler = pc::dosGetTimerVector();
  pc::dosSetTimerVector(part2::partTwoTick);

  struct Seen {
    int held = 0;            // frames with the upper half at full colour
    int32_t firstHeldTick = -1, lastHeldTick = -1;
    pc::Frame heldFrame;
  } seen;
  const uint8_t probe = 64;  // an entry whose colour is bright enough to tell the levels apart
  FrameWatch watch([&](const pc::Frame& frame) {
    const auto& e = gfx::paletteTable[probe];
    if (frame.palette[probe + 128][0] == e.red && frame.palette[probe + 128][1] == e.green &&
        frame.palette[probe + 128][2] == e.blue) {
      if (seen.held++ == 0) seen.firstHeldTick = part2::creditTicks;
      seen.lastHeldTick = part2::creditTicks;
      seen.heldFrame = frame;
    }
  });
  pc::graphSetFillStyle(pc::solidFill, 1);
  part2::showCreditScreen(1);
  pc::dosSetTimerVector(biosHandler);

  ASSERT_GT(seen.held, 0);
  EXPECT_GE(seen.lastHeldTick, 178);
  EXPECT_LT(seen.firstHeldTick, 178);
  const pc::Frame& held = seen.heldFrame;
  EXPECT_EQ(held.palette[probe][0], gfx::paletteTable[probe].red * 30 / 63);
  EXPECT_GE(pixel(held, 90, 120), 128);        // disc centre
  EXPECT_LT(pixel(held, 300, 300), 128);       // picture outside the disc
  EXPECT_EQ(pixel(held, 700, 100), portraitByte(5, 30));
  EXPECT_EQ(pixel(held, 70, 505), tileByte(0, 0));
  EXPECT_EQ(pixel(held, 650, 300), pixel(before, 650, 300));

  // Afterwards the disc is back in the lower half and the upper half is at level 1.
  const pc::Frame after = pc::snapshotFrame();
  for (int y = 0; y < 500; y++)
    for (int x = 0; x < 660; x++) ASSERT_EQ(pixel(after, x, y), pixel(before, x, y)) << x << "," << y;
  EXPECT_EQ(after.palette[probe + 128][0], gfx::paletteTable[probe].red * 1 / 63);
}

}  // namespace
