// The end font and the end scroller as they appear on the planar 640 x 400 screen: glyph shapes
// and texture, centring, marks, the line of spaces, the window switch and the wrap of the start.
#include <set>

#include "gfx/gfx.h"
#include "part2/part2.h"
#include "part2_fixture.h"
#include "pc/keyboard.h"
#include "pc/random.h"
#include "pc/video.h"

using namespace part2test;

namespace {

constexpr int glyphA = 1, glyphB = 2, glyphI = 9, glyphL = 12, markI = 41;

class EndFontTest : public ::testing::Test {
 protected:
  FakeArchive archiveFile;
  void SetUp() override {
    archiveFile.inkGlyph(glyphA);
    archiveFile.inkGlyph(glyphB);
    archiveFile.inkGlyph(glyphI);
    archiveFile.inkGlyph(markI, 3);
    archiveFile.setSheetPixel(15 * 1 + 1 + 3, 15 * 1 + 1 + 5);   // glyph L: column 3, row 5 only
    archiveFile.install();
    bootOnce();
    gfx::setMode13h();
    gfx::selectPage(0);
    build(2000);
  }
  static void build(uint32_t seed) {
    pc::setRandomSeed(seed);
    part2::buildEndFont();
  }
  static uint8_t glyphByte(int k, int col, int row) {
    return part2::endFont[(k - 1) * 196 + (col - 1) * 14 + (row - 1)];
  }
};

TEST_F(EndFontTest, GlyphsTakeTheSheetsShapesFilledWithGreyTexture) {
  std::set<uint8_t> shades;
  for (int col = 1; col <= 14; col++) {
    for (int row = 1; row <= 14; row++) {
      const uint8_t a = glyphByte(glyphA, col, row);
      EXPECT_GE(a, 217);
      EXPECT_LE(a, 254);
      shades.insert(a);
      EXPECT_EQ(glyphByte(3, col, row), 0);                              // C: empty on the sheet
      EXPECT_EQ(glyphByte(markI, col, row) != 0, row <= 3) << col << "," << row;
      EXPECT_EQ(glyphByte(glyphL, col, row) != 0, col == 3 && row == 5) << col << "," << row;
    }
  }
  EXPECT_GT(shades.size(), 5u);   // a texture, not a flat colour
}

TEST_F(EndFontTest, TheFixedSeedGivesTheSameTextureOnEveryRun) {
  std::vector<uint8_t> first(part2::endFont, part2::endFont + part2::endFontBytes);
  build(2000);
  EXPECT_EQ(std::vector<uint8_t>(part2::endFont, part2::endFont + part2::endFontBytes), first);
  build(2001);
  EXPECT_NE(std::vector<uint8_t>(part2::endFont, part2::endFont + part2::endFontBytes), first);
}

TEST(EndText, LinesAreSplitAtCrLfAndCutTo30Characters) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;   // lines 1.. ; the rest must be empty
  };
  const std::string long35(35, 'Q');
  const Case cases[] = {
      {"AB\r\nCD\r\n", {"AB", "CD"}},
      {"\r\n\r\nX\r\n", {"", "", "X"}},
      {long35 + "\r\nZ\r\n", {std::string(30, 'Q'), "Z"}},
      {"AB\r\nCDE", {"AB", "CDE"}},   // the buffer ends inside a line
  };
  for (const auto& c : cases) {
    part2::parseEndText(reinterpret_cast<const uint8_t*>(c.text.data()), static_cast<uint16_t>(c.text.size()));
    for (int line = 1; line <= part2::endLineCount; line++) {
      const std::string want = line <= static_cast<int>(c.lines.size()) ? c.lines[line - 1] : "";
      EXPECT_EQ(part2::endLines[line], want) << "line " << line << " of " << c.text;
    }
  }
}

class PlanarTest : public EndFontTest {
 protected:
  void SetUp() override {
    EndFontTest::SetUp();
    part2::setPlanarMode();
    part2::readBankStep();
    part2::currentBank = 10;
  }
  // The x positions of non-zero pixels on visible row y with the display start at line `start`.
  static std::set<int> inkOnRow(int y, int start = 0) {
    part2::setDisplayStart(static_cast<uint16_t>(start * 160));
    pc::Frame frame = pc::snapshotFrame();
    std::set<int> xs;
    for (int x = 0; x < frame.width; x++)
      if (pixel(frame, x, y) != 0) xs.insert(x);
    return xs;
  }
  static std::set<int> range(int from, int to) {
    std::set<int> xs;
    for (int x = from; x <= to; x++) xs.insert(x);
    return xs;
  }
};

TEST_F(PlanarTest, WindowSwitchesAtPlaneOffset65536) {
  ASSERT_EQ(pc::videoMode(), pc::modeVesa100h);
  part2::putPlanarPixel(383, 409, 200);   // offset 65535, first window
  part2::putPlanarPixel(384, 409, 201);   // offset 65536: offset 0 of the second window
  part2::putPlanarPixel(1, 0, 202);       // back to the first window
  part2::setDisplayStart(10 * 160);
  pc::Frame frame = pc::snapshotFrame();
  ASSERT_EQ(frame.width, 640);
  ASSERT_EQ(frame.height, 400);
  EXPECT_EQ(pixel(frame, 383, 399), 200);
  EXPECT_EQ(pixel(frame, 384, 399), 201);
  int lit = 0;
  for (uint8_t p : frame.pixels) lit += p != 0;
  EXPECT_EQ(lit, 2);
  EXPECT_EQ(inkOnRow(0), std::set<int>{1});
}

TEST_F(PlanarTest, ALineOfSpacesClearsX124To519Only) {
  for (int r : {-5, 1, 14, 24}) {
    for (int16_t x = 0; x < 640; x++) part2::putPlanarPixel(x, 50, 7);
    part2::drawTextRow(50, static_cast<int16_t>(r), std::string(44, ' '));
    std::set<int> want = range(0, 123);
    for (int x = 520; x < 640; x++) want.insert(x);
    EXPECT_EQ(inkOnRow(50), want) << "row " << r;
  }
}

TEST_F(PlanarTest, TextIsCentredOnX320WithOnePixelGaps) {
  struct Case {
    std::string text;
    std::set<int> ink;
  };
  std::set<int> ab = range(307, 320), aSpaceB = range(302, 315);
  for (int x : range(322, 335)) ab.insert(x);
  for (int x : range(326, 339)) aSpaceB.insert(x);
  const Case cases[] = {
      {"A", range(314, 327)}, {"I", range(318, 323)}, {"AB", ab}, {"A B", aSpaceB}, {"", {}},
  };
  int16_t y = 100;
  for (const auto& c : cases) {
    part2::drawTextRow(y, 1, c.text);
    EXPECT_EQ(inkOnRow(y), c.ink) << c.text;
    y++;
  }
}

TEST_F(PlanarTest, AMarkIsDrawnAboveItsLetterEndingOnTheGap) {
  for (int16_t r = -5; r <= 24; r++) part2::drawTextRow(static_cast<int16_t>(200 + r), r, "Ai");
  for (int r = -5; r <= 24; r++) {
    std::set<int> want;
    if (r >= -5 && r <= -3) want = range(323, 328);   // the mark's three inked rows
    if (r >= 1 && r <= 14) want = range(314, 327);    // the letter, not widened by the mark
    EXPECT_EQ(inkOnRow(200 + r), want) << "row " << r;
  }
}

// The scroller moves the text up one line per step, two retraces a step, also when the start
// line wraps from 400 back to 0; a key ends it and is left waiting.
TEST_F(PlanarTest, ScrollerMovesOneLinePerStepThroughTheWrap) {
  std::string text;
  for (int i = 0; i < 70; i++) text += (i % 2 ? "AB I\r\n" : "BIA\r\n");
  part2::parseEndText(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()));

  struct Watch {
    pc::Frame previous;
    bool havePrevious = false;
    int steps = 0, badShifts = 0, badPacing = 0, inkAtWrap = 0;
  } w;
  FrameWatch watch([&](const pc::Frame& frame) {
    if (frame.width != 640) return;
    if (w.havePrevious && frame.pixels == w.previous.pixels) return;
    if (w.havePrevious) {
      w.steps++;
      for (int y = 0; y < 399; y++)
        if (!std::equal(frame.pixels.begin() + y * 640, frame.pixels.begin() + (y + 1) * 640,
                        w.previous.pixels.begin() + (y + 1) * 640)) {
          w.badShifts++;
          break;
        }
      if (frame.retrace - w.previous.retrace != 2) w.badPacing++;
      if (w.steps == 401)
        for (uint8_t p : frame.pixels) w.inkAtWrap += p != 0;
      if (w.steps == 450) pc::pushKey(' ', 0x39);
    }
    w.previous = frame;
    w.havePrevious = true;
  });
  part2::runEndScroller();
  EXPECT_GE(w.steps, 450);
  EXPECT_LE(w.steps, 452);
  EXPECT_EQ(w.badShifts, 0);
  EXPECT_EQ(w.badPacing, 0);
  EXPECT_GT(w.inkAtWrap, 1000);
  EXPECT_TRUE(pc::keyPressed());
}

}  // namespace
