// The small font and the text pages: how a line is laid out (advances, accents, the "]" shift,
// characters outside the font), where the glyphs' ink may lie, and a whole page beside an effect
// as the screen shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "part1/frame_show.h"
#include "part1/stage.h"
#include "pc/frame.h"

namespace {

using Ink = std::set<std::pair<int, int>>;

// The ink a line leaves on a cleared page 4.
Ink inkOf(const std::string& text, int16_t x, int16_t y) {
  gfx::selectPage(4);
  gfx::clearPage();
  part1::drawTextLine(x, y, text.c_str());
  Ink ink;
  const uint8_t* page = gfx::pageMemory(4);
  for (int py = 0; py < 200; ++py)
    for (int px = 0; px < 320; ++px)
      if (page[py * 320 + px] == 255) ink.insert({px, py});
      else if (page[py * 320 + px] != 0) ADD_FAILURE() << "colour " << int(page[py * 320 + px]) << " at " << px << ", " << py;
  return ink;
}

Ink shifted(const Ink& ink, int dx, int dy) {
  Ink out;
  for (auto [x, y] : ink) out.insert({x + dx, y + dy});
  return out;
}

class PartOneTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { part1::prepareStage(1); }
  static void TearDownTestSuite() { part1::finishStage(); }
};

TEST_F(PartOneTextTest, GlyphInkStaysInsideItsCell) {
  const std::string charset = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!?1234567890.,:()/-\"+";
  for (char ch : charset) {
    SCOPED_TRACE(testing::Message() << "'" << ch << "'");
    const int width = part1::glyphWidthOf(ch);
    const Ink ink = inkOf(std::string(1, ch), 100, 50);
    EXPECT_FALSE(ink.empty());  // also the "!" whose stroke was moved into its first columns
    for (auto [x, y] : ink) {
      EXPECT_GE(x, 101);
      EXPECT_LE(x, 100 + width);
      EXPECT_GE(y, 51);
      EXPECT_LE(y, 57);
    }
  }
  EXPECT_TRUE(inkOf(" ", 100, 50).empty());
}

TEST_F(PartOneTextTest, WidthsOfTheNarrowAndWideGlyphs) {
  struct Case { char ch; int width; };
  const Case cases[] = {{'A', 4}, {'I', 2}, {'!', 2}, {'.', 2}, {',', 2}, {':', 2}, {'(', 3}, {')', 3},
                        {'M', 6}, {'W', 6}, {' ', 4}, {'\'', 0}, {'a', 4}, {'m', 6}, {'i', 2}};
  for (const Case& c : cases) EXPECT_EQ(part1::glyphWidthOf(c.ch), c.width) << "'" << c.ch << "'";
}

// One line against its picture, pixel by pixel: M and I, a space, "[" over E, "]" shifted over A
// and unshifted over I, "!", an apostrophe (nothing, one pixel), W and ",". Rows y = 0 to 10,
// the line drawn at x = 0, y = 3, so the accents stand in rows 1 and 2.
TEST_F(PartOneTextTest, LineMatchesItsPicture) {
  const char* const picture[] = {
      "............................................",
      "........................#..#................",
      "................#..#...#..#.................",
      "............................................",
      ".#....#.#.......####..##..#..#...#....#.....",
      ".##..##.#.......#....#..#.#..#...#....#.....",
      ".#.##.#.#.......#....#..#.#..#...#....#.....",
      ".#....#.#.......###..####.#..#...#....#.....",
      ".#....#.#.......#....#..#.#..#...#.##.#.....",
      ".#....#.#.......#....#..#.#......##..##..#..",
      ".#....#.#.......####.#..#.#..#...#....#.#...",
  };
  Ink expected;
  for (int y = 0; y < 11; ++y)
    for (int x = 0; picture[y][x] != '\0'; ++x)
      if (picture[y][x] == '#') expected.insert({x, y});
  EXPECT_EQ(inkOf("MI [E]A]I!'W,", 0, 3), expected);
}

// A line equals its pieces drawn alone at the offsets the layout gives them.
TEST_F(PartOneTextTest, LineLayoutFromItsPieces) {
  struct Piece { std::string text; int dx; };
  struct Case { const char* what; std::string line; std::vector<Piece> pieces; };
  const Case cases[] = {
      {"a space advances 5", "A B", {{"A", 0}, {"B", 10}}},
      {"I advances 3", "AIB", {{"A", 0}, {"I", 5}, {"B", 8}}},
      {"M and W advance 7", "MWA", {{"M", 0}, {"W", 7}, {"A", 14}}},
      {"narrow punctuation advances 3", "A.,:B", {{"A", 0}, {".", 5}, {",", 8}, {":", 11}, {"B", 14}}},
      {"brackets advance 4", "(A)", {{"(", 0}, {"A", 4}, {")", 9}}},
      {"an apostrophe draws nothing and advances 1", "A'B", {{"A", 0}, {"B", 6}}},
      {"lower case draws upper case", "velmor", {{"VELMOR", 0}}},
      {"[ stands over the next letter", "[CA", {{"[", 0}, {"C", 0}, {"A", 5}}},
      {"] stands over the next letter", "A]E", {{"A", 0}, {"]", 5}, {"E", 5}}},
      {"] over I is not shifted", "]I", {{"]", -2}, {"I", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ink expected;
    for (const Piece& p : c.pieces) {
      const Ink piece = inkOf(p.text, static_cast<int16_t>(60 + p.dx), 40);
      expected.insert(piece.begin(), piece.end());
    }
    EXPECT_EQ(inkOf(c.line, 60, 40), expected);
  }
  // The accents rise 3 rows above the letters' rows; "]" sits 2 pixels further right.
  const Ink open = inkOf("[", 60, 40), close = inkOf("]", 60, 40), closeOverI = inkOf("]I", 60, 40);
  ASSERT_FALSE(open.empty());
  ASSERT_FALSE(close.empty());
  for (auto [x, y] : open) EXPECT_LE(y, 44);
  const Ink unshifted = shifted(close, -2, 0);
  EXPECT_TRUE(std::includes(closeOverI.begin(), closeOverI.end(), unshifted.begin(), unshifted.end()));
}

// Every one of the 180 lines of the nine pages fits the 157 pixels from x = 163 to the screen's
// edge (drawn here from x = 0, where nothing would cut it off).
TEST_F(PartOneTextTest, EveryLineOfTheNinePagesFitsTheTextArea) {
  archive::openArchive();
  uint32_t offset = archive::scrollText.offset;
  std::vector<std::string> lines;
  for (int i = 0; i < 180; ++i) {
    std::string line;
    uint8_t byte = 0;
    archive::seekArchive(offset);
    for (archive::readArchive(&byte, 1); byte != 13; archive::readArchive(&byte, 1)) line += static_cast<char>(byte);
    offset += static_cast<uint32_t>(line.size()) + 2;
    lines.push_back(line);
  }
  archive::closeArchive();
  for (size_t i = 0; i < lines.size(); ++i) {
    const Ink ink = inkOf(lines[i], 0, 20);
    for (auto [x, y] : ink) ASSERT_LE(x, 156) << "line " << i << ": " << lines[i];
  }
}

// A page beside the torus effect: twenty lines at y = 2, 12, ..., 192 in the text's shades,
// white on the screen after the fade-in, and nothing else changed on the right half.
TEST_F(PartOneTextTest, FirstPageOnScreen) {
  part1::setUpStage(4);
  const pc::Frame shown = pc::snapshotFrame();
  for (int e = 195; e <= 198; ++e)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(shown.palette[e][k], 63) << "entry " << e;

  // The same twenty lines, read here from the archive and drawn one by one.
  archive::openArchive();
  uint32_t offset = archive::scrollText.offset;
  Ink expected;
  for (int i = 0; i < 20; ++i) {
    std::string line;
    uint8_t byte = 0;
    archive::seekArchive(offset);
    for (archive::readArchive(&byte, 1); byte != 13; archive::readArchive(&byte, 1)) line += static_cast<char>(byte);
    offset += static_cast<uint32_t>(line.size()) + 2;
    const Ink ink = inkOf(line, 163, static_cast<int16_t>(2 + 10 * i));
    for (auto [x, y] : ink) {
      EXPECT_LT(x, 320);
      EXPECT_GE(y, 2 + 10 * i - 2);
      EXPECT_LE(y, 2 + 10 * i + 7);
    }
    expected.insert(ink.begin(), ink.end());
  }
  archive::closeArchive();
  EXPECT_EQ(part1::textPos, offset - archive::scrollText.offset);
  ASSERT_FALSE(expected.empty());

  const uint8_t* background = gfx::pageMemory(6);
  Ink onScreen;
  int wrongShade = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 160; x < 320; ++x) {
      const uint8_t c = shown.pixels[y * 320 + x];
      if (c >= 195 && c <= 198) {
        onScreen.insert({x, y});
        wrongShade += c != background[y * 320 + x] + 4;
      } else {
        wrongShade += c != background[y * 320 + x];
      }
    }
  EXPECT_EQ(onScreen, expected);
  EXPECT_EQ(wrongShade, 0);
}

}  // namespace
