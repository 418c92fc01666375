// The text pages beside the effects: the small bitmap font cut from its strip in the archive,
// one line of text drawn in it, and one page of 20 lines read from the scroll text.
#include "part1/frame_show.h"

#include <algorithm>
#include <cstring>

#include "archive/archive.h"
#include "gfx/gfx.h"

namespace part1 {

uint16_t textPos = 0;

namespace {

constexpr int16_t stripWidth = 252;
constexpr int16_t stripRows = 8;

constexpr const char* fontCharset = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!?1234567890.,:()/-\"[]+ ";
constexpr int glyphCount = 50;     // the last one, space, has no ink
constexpr int cutGlyphCount = 49;
constexpr int glyphColumns = 6;
constexpr int glyphRows = 7;
constexpr uint8_t glyphM = 13, glyphW = 23, glyphI = 9;
constexpr uint8_t accentOpen = 47, accentClose = 48;  // "[" and "]"
constexpr int16_t accentRise = 3;
constexpr int16_t closeAccentShift = 2;
constexpr uint8_t inkColour = 255;

constexpr int textLinesPerPage = 20;
constexpr int16_t textLeft = 163;
constexpr int16_t textTop = 2;
constexpr int16_t textLineStep = 10;
constexpr size_t maxLineLength = 255;

// Display widths that differ from the default 4 (glyph number, width).
struct GlyphWidth { uint8_t glyph, width; };
constexpr GlyphWidth narrowAndWideGlyphs[] = {
    {9, 2},   // I
    {13, 6},  // M
    {23, 6},  // W
    {27, 2},  // !
    {39, 2},  // .
    {40, 2},  // ,
    {41, 2},  // :
    {42, 3},  // (
    {43, 3},  // )
};

uint8_t glyphBitmap[glyphCount + 1][glyphColumns][glyphRows] = {};
uint8_t glyphWidth[glyphCount + 1] = {};
uint8_t charMap[256] = {};

uint8_t upperCase(uint8_t ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<uint8_t>(ch - 32) : ch; }

// The font's lines are kept inside the page: a pixel that would fall outside is skipped.
void putInkPixel(int32_t x, int32_t y) {
  if (x < 0 || x >= 320 || y < 0 || y >= 200) return;
  gfx::putPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), inkColour);
}

}  // namespace

void loadFont() {
  // The strip is drawn on the screen page while every colour is black, then cut into glyphs.
  uint8_t strip[stripRows * stripWidth];
  archive::openArchive();
  archive::seekArchive(archive::fontStrip.offset);
  archive::readArchive(strip, sizeof strip);
  archive::closeArchive();

  gfx::selectPage(0);
  for (int16_t y = 0; y < stripRows; ++y)
    for (int16_t x = 0; x < stripWidth; ++x)
      gfx::putPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), strip[y * stripWidth + x]);
  // The "!" stroke stands in the third and fourth column of its cell; move it to the first two.
  gfx::scrollBlockLeft(134, 4, 8, 2);

  uint16_t x = 0;
  for (int g = 1; g <= cutGlyphCount; ++g) {
    const int cutWidth = (g == glyphM || g == glyphW) ? 6 : 4;
    for (int c = 0; c < cutWidth; ++c)
      for (int r = 0; r < glyphRows; ++r)
        glyphBitmap[g][c][r] = gfx::getPixel(static_cast<uint16_t>(x + c), static_cast<uint16_t>(r));
    x = static_cast<uint16_t>(x + cutWidth + 1);
  }

  for (int g = 1; g <= glyphCount; ++g) glyphWidth[g] = 4;
  for (const GlyphWidth& w : narrowAndWideGlyphs) glyphWidth[w.glyph] = w.width;

  for (int i = 0; i < glyphCount; ++i) charMap[static_cast<uint8_t>(fontCharset[i])] = static_cast<uint8_t>(i + 1);

  gfx::clearPage();
}

uint8_t glyphWidthOf(char ch) { return glyphWidth[charMap[upperCase(static_cast<uint8_t>(ch))]]; }

void drawTextLine(int16_t x, int16_t y, const char* text) {
  gfx::selectPage(4);
  int32_t cursor = x;
  const size_t length = std::min(std::strlen(text), maxLineLength);
  for (size_t k = 0; k < length; ++k) {
    const uint8_t g = charMap[upperCase(static_cast<uint8_t>(text[k]))];
    const uint8_t w = glyphWidth[g];
    const bool accent = (g == accentOpen || g == accentClose);
    const int16_t dy = accent ? accentRise : 0;
    // A "]" at the end of a line has no letter under it; it keeps the shift it has over any
    // letter but I.
    const uint8_t next = (k + 1 < length) ? upperCase(static_cast<uint8_t>(text[k + 1])) : 0;
    const int16_t dx = (g == accentClose && charMap[next] != glyphI) ? closeAccentShift : 0;
    for (int c = 1; c <= w; ++c)
      for (int r = 1; r <= glyphRows; ++r)
        if (glyphBitmap[g][c - 1][r - 1] != 0) putInkPixel(cursor + c + dx, int32_t{y} + r - dy);
    if (!accent) cursor += w + 1;
  }
}

void skipTextLines(int count) {
  archive::openArchive();
  for (int i = 0; i < count; ++i) {
    archive::seekArchive(archive::scrollText.offset + textPos);
    uint8_t byte = 0;
    archive::readArchive(&byte, 1);
    while (byte != 13) {
      ++textPos;
      archive::readArchive(&byte, 1);
    }
    archive::readArchive(&byte, 1);
    textPos = static_cast<uint16_t>(textPos + 2);
  }
  archive::closeArchive();
}

void drawTextPage() {
  archive::openArchive();
  for (int i = 0; i < textLinesPerPage; ++i) {
    char line[maxLineLength + 1] = {};
    size_t length = 0;
    archive::seekArchive(archive::scrollText.offset + textPos);
    uint8_t byte = 0;
    archive::readArchive(&byte, 1);
    while (byte != 13) {
      if (length < maxLineLength) line[length++] = static_cast<char>(byte);
      ++textPos;
      archive::readArchive(&byte, 1);
    }
    archive::readArchive(&byte, 1);  // the line feed, whatever it holds
    textPos = static_cast<uint16_t>(textPos + 2);
    drawTextLine(textLeft, static_cast<int16_t>(textTop + textLineStep * i), line);
  }
  archive::closeArchive();
}

}  // namespace part1
