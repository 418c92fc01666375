// Previews of the texts as the show sets them: the scroll text pages in the small font (cut
// and drawn as part one does), the end scroller's text in the textured end font, and the end
// screen as a text listing.

#include <fstream>

#include "assets/archive/generator.h"

namespace gen {

using namespace paint;

namespace {

const std::string charset = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!?1234567890.,:()/-\"[]+ ";

struct SmallFont {
  uint8_t bitmap[51][7][8] = {};  // glyph, column 1..6, row 1..7
  int width[51] = {};
  int charMap[256] = {};
};

SmallFont cutSmallFont(const Bytes& strip) {
  SmallFont f;
  std::vector<uint8_t> page(252 * 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 252; ++x) page[size_t(y * 252 + x)] = strip[size_t(y * 252 + x)];
  // The "!" cell moves two columns left when the font is cut.
  for (int y = 0; y < 8; ++y) {
    for (int x = 134; x < 136; ++x) page[size_t(y * 252 + x)] = page[size_t(y * 252 + x + 2)];
    for (int x = 136; x < 138; ++x) page[size_t(y * 252 + x)] = 0;
  }
  int x = 0;
  for (int g = 1; g <= 49; ++g) {
    int w = (g == 13 || g == 23) ? 6 : 4;
    for (int c = 1; c <= w; ++c)
      for (int r = 1; r <= 7; ++r) f.bitmap[g][c][r] = page[size_t((r - 1) * 252 + x + c - 1)];
    x += w + 1;
  }
  for (int g = 1; g <= 50; ++g) f.width[g] = 4;
  f.width[9] = 2, f.width[13] = 6, f.width[23] = 6, f.width[27] = 2, f.width[39] = 2, f.width[40] = 2,
  f.width[41] = 2, f.width[42] = 3, f.width[43] = 3;
  for (int i = 0; i < 50; ++i) f.charMap[uint8_t(charset[size_t(i)])] = i + 1;
  return f;
}

void drawTextLine(Indexed& page, const SmallFont& f, int x, int y, const std::string& text, uint8_t colour) {
  int cursor = x;
  for (size_t k = 0; k < text.size(); ++k) {
    int g = f.charMap[uint8_t(text[k])];
    int w = f.width[g];
    int dy = (g == 47 || g == 48) ? 3 : 0;
    int dx = (g == 48 && k + 1 < text.size() && text[k + 1] != 'I') ? 2 : 0;
    for (int c = 1; c <= w; ++c)
      for (int r = 1; r <= 7; ++r) {
        int px = cursor + c + dx, py = y + r - dy;
        if (g && f.bitmap[g][c][r] && px >= 0 && px < page.width && py >= 0 && py < page.height) page.at(px, py) = colour;
      }
    if (g != 47 && g != 48) cursor += w + 1;
  }
}

}  // namespace

// An accent sits in the two rows just under the line above; where it would touch that line's
// letters it reads as part of them, so such lines must be rearranged.
void checkScrollAccents(const Bytes& scrollText, const Bytes& fontStrip) {
  SmallFont f = cutSmallFont(fontStrip);
  size_t at = 0;
  std::vector<std::string> lines;
  for (int i = 0; i < 180; ++i) {
    std::string text;
    while (scrollText[at] != 13) text += char(scrollText[at++]);
    at += 2;
    lines.push_back(text);
  }
  for (int i = 1; i < 180; ++i) {
    if (i % 20 == 0 || lines[size_t(i)].find_first_of("[]") == std::string::npos) continue;
    Indexed page(320, 30, 0), marks(320, 30, 0);
    drawTextLine(page, f, 163, 2, lines[size_t(i - 1)], 1);
    std::string onlyMarks = lines[size_t(i)];
    // Draw the line and keep the pixels above its letters' top row: the accents.
    drawTextLine(marks, f, 163, 12, onlyMarks, 1);
    for (int y = 10; y <= 12; ++y)
      for (int x = 1; x < 319; ++x)
        if (marks.at(x, y))
          for (int dx = -1; dx <= 1; ++dx)
            check(!page.at(x + dx, y - 1) && !page.at(x + dx, y),
                  "scroll text line " + std::to_string(i + 1) + ": an accent touches the line above");
  }
}

void previewTexts(const Bytes& scrollText, const Bytes& fontStrip, const Bytes& endText, const Bytes& endFontSheet,
                  const Bytes& endScreen) {
  // Scroll text: the nine pages side by side in three rows, each as the right half shows it.
  SmallFont f = cutSmallFont(fontStrip);
  Indexed pages(3 * 160, 3 * 200, 0);
  size_t at = 0;
  for (int page = 0; page < 9; ++page) {
    for (int line = 0; line < 20; ++line) {
      std::string text;
      while (scrollText[at] != 13) text += char(scrollText[at++]);
      at += 2;
      Indexed half(320, 200, 0);
      drawTextLine(half, f, 163, 10 * line + 2, text, 255);
      for (int y = 0; y < 200; ++y)
        for (int x = 160; x < 320; ++x)
          if (half.at(x, y)) pages.at((page % 3) * 160 + x - 160, (page / 3) * 200 + y) = 255;
    }
  }
  for (int y = 0; y < pages.height; ++y)
    for (int x = 0; x < pages.width; ++x)
      if (x % 160 == 0 || y % 200 == 0) pages.at(x, y) = pages.at(x, y) ? pages.at(x, y) : 1;
  Palette p{};
  p[1] = {10, 10, 14};
  p[255] = {63, 63, 63};
  addPreview("scroll_text_pages", pages, p);

  // The small font strip itself, four times enlarged.
  Indexed strip(252 * 4, 8 * 4, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 252 * 4; ++x) strip.at(x, y) = fontStrip[size_t((y / 4) * 252 + x / 4)] ? 255 : 0;
  addPreview("small_font_strip", strip, p);

  // End text: the end font cut from its sheet and filled with the show's smoothed noise
  // (seed 2000), each line centred at x 320 with 30 rows a line.
  std::vector<uint8_t> sheet(162 * 102, 0);
  uint32_t seed = 2000;
  auto random = [&](uint32_t n) {
    seed = seed * 134775813u + 1u;
    return uint32_t((uint64_t(seed) * n) >> 32);
  };
  auto px = [&](int x, int y) -> uint8_t& { return sheet[size_t(y) * 162 + size_t(x)]; };
  for (int y = 0; y <= 100; ++y)
    for (int x = 0; x <= 160; ++x) px(x, y) = uint8_t(random(38));
  for (int y = 1; y <= 100; ++y)
    for (int x = 0; x <= 160; ++x) px(x, y) = uint8_t((px(x, y + 1) + px(x + 1, y + 1) + px(x + 1, y) + px(x, y)) / 4);
  for (int y = 100; y >= 1; --y)
    for (int x = 1; x <= 160; ++x) {
      uint8_t b = endFontSheet[size_t(100 - y) * 160 + size_t(x - 1)];
      px(x, y) = b ? uint8_t(px(x, y) + 217) : 0;
    }
  static const int widths[42] = {14, 14, 14, 14, 14, 14, 14, 14, 6, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 12, 14,
                                 12, 14, 13, 12, 14, 14, 4, 4, 8, 9, 12, 11, 12, 11, 13, 12, 11, 11, 11, 6, 4};
  auto glyph = [&](int code, int col, int row) -> uint8_t {
    int k = code - 64, b = (k - 1) / 10, c = (k - 1) % 10 + 1;
    return px(15 * (c - 1) + 1 + col, 15 * b + 1 + row);
  };
  std::vector<std::string> lines;
  {
    size_t i = 0;
    while (i + 1 < 608 && lines.size() < 70) {
      std::string l;
      while (i + 1 < 608 && !(endText[i] == 13 && endText[i + 1] == 10)) l += char(endText[i++]);
      i += 2;
      lines.push_back(l.substr(0, 30));
    }
  }
  Indexed scroll(640, int(lines.size()) * 30 + 20, 0);
  for (size_t L = 0; L < lines.size(); ++L) {
    std::string text = lines[L];
    for (char& c : text)
      if (c == ' ') c = 94;
    if (text.empty()) continue;
    for (int r = -5; r <= 14; ++r) {
      int W = widths[uint8_t(text[0]) - 65];
      for (size_t k = 1; k < text.size(); ++k)
        if (uint8_t(text[k]) < 105) W += widths[uint8_t(text[k]) - 65] + 1;
      int x0 = 320 - W / 2;
      for (char ch : text) {
        int c = uint8_t(ch), w = widths[c - 65], q = r;
        if (c >= 105) {
          if (r >= 1) continue;
          x0 -= w;
          q = r + 6;
        }
        for (int j = 1; j <= w + 1; ++j) {
          uint8_t colour = (j <= w && q >= 1 && q <= 14) ? glyph(c, j, q) : 0;
          int y = 10 + int(L) * 30 + r + 5;
          if (colour && x0 + j < 640 && y >= 0) scroll.at(x0 + j, y) = colour;
        }
        x0 += w + 1;
      }
    }
  }
  Palette grey{};
  for (int i = 0; i < 64; ++i) grey[size_t(192 + i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
  addPreview("end_text", scroll, grey);

  // The end screen as the final text screen shows it, set in the text mode's 8 x 16 font
  // (glyph n is character n), grey on black.
  const Bytes glyphs = makeTextFont("text_font_8x16.txt", 16);
  Indexed screen(8 * 36, 16 * 20, 0);
  for (int row = 0; row < 18; ++row)
    for (int col = 0; col < 34; ++col) {
      uint8_t ch = endScreen[size_t(row * 36 + col)];
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
          bool on = glyphs[size_t(ch) * 16 + size_t(y)] & (0x80 >> x);
          screen.at(8 + col * 8 + x, 16 + row * 16 + y) = on ? 7 : 0;
        }
    }
  Palette text{};
  text[7] = {42, 42, 42};
  addPreview("end_screen", screen, text);

  // Both text fonts, all 256 glyphs in 16 rows of 16, white on dark blue.
  for (int height : {16, 8}) {
    const Bytes font = makeTextFont("text_font_8x" + std::to_string(height) + ".txt", height);
    Indexed fontSheet(16 * 10, 16 * (height + 2), 1);
    for (int c = 0; c < 256; ++c)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < 8; ++x)
          if (font[size_t(c * height + y)] & (0x80 >> x)) fontSheet.at(c % 16 * 10 + 1 + x, c / 16 * (height + 2) + 1 + y) = 15;
    Palette colours{};
    colours[1] = {0, 0, 24};
    colours[15] = {63, 63, 63};
    addPreview("text_font_8x" + std::to_string(height), fontSheet, colours);
  }
}

}  // namespace gen
