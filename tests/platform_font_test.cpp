// The text mode's two fonts in the video BIOS's character ROM as a person reads them: a few
// characters against their drawn rows (letters, a box corner, a block, an accented letter), and
// every glyph of both ROM fonts as its source in assets/archive/sources draws it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "pc/board/machine_state.h"

namespace {

using Rows = std::vector<std::string>;

// One ROM glyph as rows of '#' and '.'.
Rows romGlyph(const uint8_t* font, int height, uint8_t code) {
  Rows rows;
  for (int r = 0; r < height; ++r) {
    std::string row;
    for (int x = 0; x < 8; ++x) row += (font[code * height + r] & (0x80 >> x)) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(TextFont, AFewCharactersShowAsDrawn) {
  struct Case {
    uint8_t code;
    int height;
    Rows rows;
  };
  const std::vector<Case> cases = {
      {'A', 8, {"..##....", ".####...", "##..##..", "##..##..", "######..", "##..##..", "##..##..", "........"}},
      {'g', 8, {"........", "........", ".###.##.", "##..##..", "##..##..", ".#####..", "....##..", "#####..."}},
      {0xC9, 8, {"........", "........", "..######", "..#.....", "..#.....", "..#...##", "..#..#..", "..#..#.."}},  // ╔
      {0xDC, 8, {"........", "........", "........", "........", "########", "########", "########", "########"}},  // ▄
      {'A', 16, {"........", "........", "..##....", ".####...", ".#..#...", "##..##..", "##..##..", "##..##..",
                 "######..", "##..##..", "##..##..", "##..##..", "........", "........", "........", "........"}},
      {'g', 16, {"........", "........", "........", "........", "........", ".###.##.", "##..##..", "##..##..",
                 "##..##..", ".#####..", "....##..", "....##..", "....##..", "....##..", "#####...", "........"}},
      {0xC4, 16, {"........", "........", "........", "........", "........", "........", "........", "########",
                  "........", "........", "........", "........", "........", "........", "........", "........"}},  // ─
      {0x82, 16, {"........", "........", "...##...", "..##....", "..##....", ".####...", "##..##..", "##..##..",
                  "######..", "##......", ".#......", ".####...", "........", "........", "........", "........"}},  // é
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << int(c.code) << ", 8 x " << c.height);
    const uint8_t* font = c.height == 16 ? pc::romFont8x16() : pc::romFont8x8();
    EXPECT_EQ(romGlyph(font, c.height, c.code), c.rows);
  }
}

// Every glyph of the ROM fonts is the one its source draws, under its code's heading, and the
// printing characters of the two sizes are not blank.
TEST(TextFont, EveryGlyphIsTheOneItsSourceDraws) {
  for (int height : {16, 8}) {
    SCOPED_TRACE(height);
    std::ifstream in(std::string(VELMOR_SOURCE_DIR) + "/assets/archive/sources/text_font_8x" + std::to_string(height) + ".txt");
    ASSERT_TRUE(in);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("# ", 0) != 0) lines.push_back(line);
    ASSERT_EQ(lines.size(), size_t(256 * (height + 1)));
    const uint8_t* font = height == 16 ? pc::romFont8x16() : pc::romFont8x8();
    static const char hex[] = "0123456789ABCDEF";
    for (int code = 0; code < 256; ++code) {
      const size_t at = size_t(code * (height + 1));
      EXPECT_EQ(lines[at].substr(0, 2), std::string({hex[code >> 4], hex[code & 15]}));
      const Rows drawn(lines.begin() + long(at + 1), lines.begin() + long(at + 1 + size_t(height)));
      EXPECT_EQ(romGlyph(font, height, uint8_t(code)), drawn) << "code " << code;
    }
    for (int code = '!'; code <= '~'; ++code) {
      int ink = 0;
      for (int r = 0; r < height; ++r) ink += font[code * height + r] != 0;
      EXPECT_GT(ink, 0) << "code " << code;
    }
  }
}

}  // namespace
