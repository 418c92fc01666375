// The texts and the two bitmap fonts of the archive, made from the files in sources/: the end
// screen (box drawing in UTF-8, stored in code page 437), the nine pages of scroll text, the end
// scroller's text, the small font strip and the end font sheet. Each is checked against what
// its reader does with it.
#include <algorithm>
#include <map>

#include "assets/archive/generator.h"

namespace gen {

namespace {

// UTF-8 to code points; the sources hold nothing beyond the Basic Multilingual Plane.
std::vector<uint32_t> decode(const std::string& s, const std::string& where) {
  // The lead byte gives the length and the top bits, and each following byte adds six more. E2 95
  // 94 starts as 2, becomes 0x95, then 0x2554, the double top-left corner. A four-byte lead
  // matches no branch and ends in fail.
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    uint8_t c = uint8_t(s[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) cp = c, n = 1;
    else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, n = 2;
    else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, n = 3;
    else fail(where + ": unsupported UTF-8 sequence");
    // Must stand before the loop, which reads up to s[i + n - 1]. A sequence that ends exactly at
    // the end of the line passes.
    check(i + n <= s.size(), where + ": broken UTF-8 sequence");
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

// Code page 437 for the characters the end screen may use.
uint8_t toCp437(uint32_t cp, const std::string& where) {
  // Printable ASCII has the same codes in both sets and skips the table. Control characters and
  // 127 are not in the table, so a tab in the source is reported.
  if (cp >= 32 && cp < 127) return uint8_t(cp);
  static const std::map<uint32_t, uint8_t> table = {
      {0x2591, 0xB0}, {0x2592, 0xB1}, {0x2593, 0xB2}, {0x2502, 0xB3}, {0x2524, 0xB4}, {0x2561, 0xB5},
      {0x2562, 0xB6}, {0x2556, 0xB7}, {0x2555, 0xB8}, {0x2563, 0xB9}, {0x2551, 0xBA}, {0x2557, 0xBB},
      {0x255D, 0xBC}, {0x255C, 0xBD}, {0x255B, 0xBE}, {0x2510, 0xBF}, {0x2514, 0xC0}, {0x2534, 0xC1},
      {0x252C, 0xC2}, {0x251C, 0xC3}, {0x2500, 0xC4}, {0x253C, 0xC5}, {0x255E, 0xC6}, {0x255F, 0xC7},
      {0x255A, 0xC8}, {0x2554, 0xC9}, {0x2569, 0xCA}, {0x2566, 0xCB}, {0x2560, 0xCC}, {0x2550, 0xCD},
      {0x256C, 0xCE}, {0x2567, 0xCF}, {0x2568, 0xD0}, {0x2564, 0xD1}, {0x2565, 0xD2}, {0x2559, 0xD3},
      {0x2558, 0xD4}, {0x2552, 0xD5}, {0x2553, 0xD6}, {0x256B, 0xD7}, {0x256A, 0xD8}, {0x2518, 0xD9},
      {0x250C, 0xDA}, {0x2588, 0xDB}, {0x2584, 0xDC}, {0x258C, 0xDD}, {0x2590, 0xDE}, {0x2580, 0xDF},
      {0x25A0, 0xFE}, {0x00B7, 0xFA}, {0x2219, 0xF9}, {0x00B0, 0xF8}, {0x2666, 0x04}, {0x263C, 0x0F},
  };
  auto it = table.find(cp);
  check(it != table.end(), where + ": character U+" + std::to_string(cp) + " has no code page 437 code");
  return it->second;
}

// Takes off spaces only. Callers run it before measuring, so blanks at the end of a source line
// neither count towards the limits nor reach the output.
void rtrim(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// ---- the small font -------------------------------------------------------------------------

const std::string fontCharset = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!?1234567890.,:()/-\"[]+";

// Columns a glyph takes up in the strip, not counting the blank one after it. cutSmallFont walks
// the strip with the same widths, so the two must change together.
int cutWidth(char c) { return (c == 'M' || c == 'W') ? 6 : 4; }

// Columns of a glyph that are drawn, which can be fewer than its cell has. These must match the
// widths set in cutSmallFont, or the line widths measured here differ from the drawn ones.
int shownWidth(char c) {
  switch (c) {
    case 'I': case '!': case '.': case ',': case ':': return 2;
    case '(': case ')': return 3;
    case 'M': case 'W': return 6;
    default: return 4;
  }
}

// The pixel advance of one character of a text page line.
int advance(char c) {
  // Mirrors the cursor steps of drawTextLine: a space is a glyph of width 4 plus the gap, an
  // accent mark leaves the cursor where it is, and a character without a glyph, such as the
  // apostrophe, has width 0 and moves one pixel.
  if (c == ' ') return 5;
  if (c == '[' || c == ']') return 0;
  if (fontCharset.find(c) == std::string::npos) return 1;
  return shownWidth(c) + 1;
}

}  // namespace

// Gives 18 records of 36 bytes, 34 characters and a line end, 648 bytes in all. previewTexts finds
// a cell at row * 36 + col, so no line may be shorter or longer.
Bytes makeEndScreen() {
  std::vector<std::string> lines = readSourceLines("end_screen.txt");
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  check(lines.size() == 18, "end screen: " + std::to_string(lines.size()) + " lines, not 18");
  Bytes out;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string where = "end screen line " + std::to_string(i + 1);
    std::vector<uint32_t> cps = decode(lines[i], where);
    // Counts code points, not bytes, since a box-drawing character takes three bytes in UTF-8 but
    // one in the output.
    check(cps.size() == 34, where + ": " + std::to_string(cps.size()) + " characters, not 34");
    for (uint32_t cp : cps) out.push_back(toCp437(cp, where));
    out.push_back(13);
    out.push_back(10);
  }
  return out;
}

Bytes makeScrollText() {
  std::vector<std::string> lines = readSourceLines("scroll_text.txt");
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Nine pages of 20 lines. Empty lines inside the text count, because readers tell pages apart by
  // line number alone.
  check(lines.size() == 180, "scroll text: " + std::to_string(lines.size()) + " lines, not 180");
  // Accented capitals become a mark followed by the letter: "[" the double dot, "]" the acute.
  static const std::map<uint32_t, std::string> accented = {
      {0xC1, "]A"}, {0xC9, "]E"}, {0xCD, "]I"}, {0xD3, "]O"}, {0xDA, "]U"},
      {0xC4, "[A"}, {0xCB, "[E"}, {0xCF, "[I"}, {0xD6, "[O"}, {0xDC, "[U"},
  };
  Bytes out;
  int apostrophes = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string where = "scroll text line " + std::to_string(i + 1);
    std::string text;
    for (uint32_t cp : decode(lines[i], where)) {
      auto it = accented.find(cp);
      if (it != accented.end()) {
        text += it->second;
      } else if (cp == '\'') {
        ++apostrophes;
        text += '\'';
      } else {
        // A bracket typed in the source is refused although the font has both glyphs: they are the
        // accent marks, and may enter the text only through the table above.
        check(cp < 128 && (cp == ' ' || fontCharset.find(char(cp)) != std::string::npos) && cp != '[' &&
                  cp != ']',
              where + ": character U+" + std::to_string(cp) + " is not in the small font");
        text += char(cp);
      }
    }
    rtrim(text);
    int width = 0;
    for (char c : text) width += advance(c);
    // The width includes the blank column after the last glyph. Drawn from x 163 as in
    // previewTexts, a line of 157 has its last ink at 163 + 157 - 1 = 319, the last column of a
    // 320-pixel screen.
    check(width <= 157, where + ": " + std::to_string(width) + " pixels wide, more than 157");
    // A mark does not advance, so it is drawn over the character that follows and needs one. This
    // and the next check hold as long as every table entry puts its mark before a capital.
    check(text.empty() || (text.back() != '[' && text.back() != ']'), where + ": ends in an accent");
    for (size_t k = 0; k + 1 < text.size(); ++k)
      check(!((text[k] == '[' || text[k] == ']') && (text[k + 1] < 'A' || text[k + 1] > 'Z')),
            where + ": an accent must stand before a letter");
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(13);
    out.push_back(10);
  }
  check(apostrophes <= 2, "scroll text: more than two apostrophes");
  // Checked before the resize, which would otherwise cut off the end of a long text. Line ends
  // take 360 bytes, leaving 5348 for characters and marks; the zero padding lies after the 180th
  // line, where the readers here have stopped.
  check(out.size() <= 5708, "scroll text: " + std::to_string(out.size()) + " bytes, more than 5708");
  out.resize(5708, 0);
  return out;
}

Bytes makeEndText() {
  std::vector<std::string> lines = readSourceLines("end_text.txt");
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  check(lines.size() == 64, "end text: " + std::to_string(lines.size()) + " lines up to the last with text, not 64");
  // The end font's signs stand at the codes after Z; accented letters take a mark after them.
  static const std::map<uint32_t, std::string> signs = {
      {'&', "["}, {'.', "\\"}, {'!', "]"}, {'-', "_"}, {'0', "`"}, {'1', "a"}, {'2', "b"},
      {'3', "c"}, {'4', "d"}, {'5', "e"}, {'6', "f"}, {'7', "g"}, {'9', "h"},
      {0xC9, "Ei"}, {0xC1, "Ai"}, {0xD3, "Oi"}, {0xC5, "Aj"},
  };
  Bytes out;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string where = "end text line " + std::to_string(i + 1);
    std::string text;
    for (uint32_t cp : decode(lines[i], where)) {
      // Here the mark follows its letter, the reverse of the scroll text, because the end
      // scroller's drawing steps back over the letter for codes from 105 ("i") up. É becomes "Ei"
      // and counts as two of the 30 characters.
      auto it = signs.find(cp);
      if (it != signs.end()) text += it->second;
      else {
        check(cp == ' ' || (cp >= 'A' && cp <= 'Z'), where + ": character U+" + std::to_string(cp) + " has no end-font glyph");
        text += char(cp);
      }
    }
    rtrim(text);
    check(text.size() <= 30, where + ": more than 30 characters");
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(13);
    out.push_back(10);
  }
  // Six empty lines bring the text to 70 lines. They take 12 bytes and the 64 line ends 128, so
  // the characters themselves must come to exactly 472; changing one line's length means making up
  // for it in another.
  for (int i = 0; i < 6; ++i) out.push_back(13), out.push_back(10);
  check(out.size() == 612, "end text: " + std::to_string(out.size()) + " bytes, not 612");
  return out;
}

// A glyph in the source is eight lines: the character itself, then seven rows. The strip's eighth
// row stays empty.
Bytes makeFontStrip() {
  std::vector<std::string> lines = readSourceLines("small_font.txt");
  Bytes strip(8 * 252, 0);
  size_t at = 0;
  int x = 0;
  for (char c : fontCharset) {
    std::string where = std::string("small font glyph ") + c;
    check(at + 8 <= lines.size() && lines[at] == std::string(1, c), where + ": missing or out of order");
    int w = cutWidth(c);
    for (int r = 0; r < 7; ++r) {
      const std::string& row = lines[at + 1 + size_t(r)];
      check(int(row.size()) == w, where + ": rows must be " + std::to_string(w) + " wide");
      for (int k = 0; k < w; ++k) {
        check(row[size_t(k)] == '#' || row[size_t(k)] == '.', where + ": use '#' and '.'");
        if (row[size_t(k)] != '#') continue;
        // "!" is moved two columns left when the font is cut; anything past the shown width
        // would never appear.
        int shown = (c == '!') ? k - 2 : k;
        // For "!" only columns 2 and 3 may hold ink, which become 0 and 1 after the cut. The pixel
        // is still stored at its unmoved place, x + k, as the cutting does the shift.
        check(shown >= 0 && shown < shownWidth(c), where + ": ink outside the glyph's width");
        // Marks are drawn three rows higher than letters, so rows 0 to 2 end just above the
        // letter; row 3 would fall on the letter's own top row.
        if ((c == '[' || c == ']') && r >= 3) fail(where + ": an accent belongs in the top rows");
        strip[size_t(r) * 252 + size_t(x + k)] = 15;
      }
    }
    // Must step as cutSmallFont does. The 49 glyphs take 47 * 5 + 2 * 7 = 249 of the 252 columns.
    x += w + 1;
    at += 8;
  }
  check(at == lines.size(), "small font: lines after the last glyph");
  return strip;
}

Bytes makeEndFontSheet() {
  // Same table as in previewTexts, indexed by code - 65; a change to one needs the same change in
  // the other.
  static const int widths[42] = {14, 14, 14, 14, 14, 14, 14, 14, 6, 14, 14, 14, 14, 14,
                                 14, 14, 14, 14, 14, 12, 14, 12, 14, 13, 12, 14,
                                 14, 4, 4, 8, 9, 12, 11, 12, 11, 13, 12, 11, 11, 11, 6, 4};
  std::vector<std::string> lines = readSourceLines("end_font.txt");
  // Sheet pixel (x, y), x = 1..160, y = 1..100.
  std::vector<uint8_t> sheet(160 * 100, 0);
  size_t at = 0;
  for (int k = 1; k <= 42; ++k) {
    char code = char(64 + k);
    std::string where = std::string("end font glyph ") + code;
    check(at + 15 <= lines.size() && !lines[at].empty() && lines[at][0] == code, where + ": missing or out of order");
    // Ten glyphs to a band, in cells 15 pixels apart both ways. "T" is k = 20, so band 1, cell 10,
    // and its ink lies at x 137 to 150 and y 17 to 30.
    int band = (k - 1) / 10, cell = (k - 1) % 10 + 1;
    for (int r = 1; r <= 14; ++r) {
      const std::string& row = lines[at + size_t(r)];
      check(row.size() == 14, where + ": rows must be 14 wide");
      for (int col = 1; col <= 14; ++col) {
        char p = row[size_t(col - 1)];
        check(p == '#' || p == '.', where + ": use '#' and '.'");
        if (p != '#') continue;
        check(col <= widths[k - 1], where + ": ink outside the glyph's width");
        check(k <= 40 || r <= 3, where + ": a mark belongs in the top three rows");
        // Glyph 30 has code 94, which previewTexts puts in place of a space, so ink here would
        // show in every gap between words.
        check(k != 30, where + ": the blank glyph must stay empty");
        int sx = 15 * (cell - 1) + 1 + col, sy = 15 * band + 1 + r;
        sheet[size_t(sy - 1) * 160 + size_t(sx - 1)] = 1;
      }
    }
    at += 15;
  }
  check(at == lines.size(), "end font: lines after the last glyph");
  Bytes out;
  // The bottom row is written first; previewTexts turns it back by reading row 100 - y.
  for (int y = 100; y >= 1; --y)
    for (int x = 1; x <= 160; ++x) out.push_back(sheet[size_t(y - 1) * 160 + size_t(x - 1)]);
  return out;
}

// ---- the text mode's fonts ------------------------------------------------------------------

Bytes makeTextFont(const std::string& file, int height) {
  std::vector<std::string> lines = readSourceLines(file);
  Bytes font(256 * size_t(height), 0);
  size_t at = 0;
  static const char hex[] = "0123456789ABCDEF";
  for (int code = 0; code < 256; ++code) {
    // The glyph's heading line starts with its code as two capital hex digits, "41" for code 65,
    // and may go on after a space with a note that is not read.
    const std::string name{hex[code >> 4], hex[code & 15]};
    const std::string where = file + ": glyph " + name;
    check(at + size_t(height) < lines.size() + 1 && lines[at].rfind(name, 0) == 0 &&
              (lines[at].size() == 2 || lines[at][2] == ' '),
          where + ": missing or out of order");
    for (int r = 0; r < height; ++r) {
      const std::string& row = lines[at + 1 + size_t(r)];
      check(row.size() == 8, where + ": rows must be 8 wide");
      uint8_t bits = 0;
      for (int x = 0; x < 8; ++x) {
        check(row[size_t(x)] == '#' || row[size_t(x)] == '.', where + ": use '#' and '.'");
        // The leftmost pixel is the highest bit, so "#......#" gives 0x81. previewTexts tests the
        // bits with the same 0x80 >> x.
        if (row[size_t(x)] == '#') bits = uint8_t(bits | (0x80 >> x));
      }
      font[size_t(code * height + r)] = bits;
    }
    at += 1 + size_t(height);
  }
  // A complete file has 256 * (height + 1) lines, 4352 for the 16-row font, with no empty line at
  // the end.
  check(at == lines.size(), file + ": lines after the last glyph");
  // the blank glyphs stay blank, and every character that prints is seen
  for (int code : {0x00, 0x20, 0xFF})
    for (int r = 0; r < height; ++r) check(font[size_t(code * height + r)] == 0, file + ": a blank glyph has ink");
  for (int code = 0x21; code < 0x7F; ++code) {
    // One row with ink is enough. Codes outside 0x21 to 0x7E, apart from the three blanks above,
    // may be drawn or left empty.
    bool ink = false;
    for (int r = 0; r < height; ++r) ink = ink || font[size_t(code * height + r)] != 0;
    check(ink, file + ": a printing character without ink");
  }
  return font;
}

}  // namespace gen
