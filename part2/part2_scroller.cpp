// The end font and the end scroller. At start-up, while mode 13h is black, the font's one-bit
// glyph shapes are filled with a smoothed random texture in the grey entries 217..254. At the end
// the text scrolls up a 640 x 400 planar screen through the hardware start address: each step
// draws one pixel row at the bottom of the visible window and the same row 401 lines higher, so
// the start line can wrap from 400 back to 0 without a jump.
#include "archive/archive.h"
#include "gfx/gfx.h"
#include "part2/part2.h"
#include "pc/keyboard.h"
#include "pc/random.h"
#include "pc/video.h"

namespace part2 {

namespace {

constexpr uint16_t sheetWidth = 160;
constexpr uint16_t sheetHeight = 100;
constexpr uint8_t glyphSize = 14;
constexpr uint8_t textColourBase = 217;

constexpr uint8_t blankGlyph = 94;     // the empty glyph that stands for a space
constexpr uint8_t firstMark = 105;     // codes from here on are accent marks over the letter before
constexpr uint16_t planarMode = 0x100;
constexpr int16_t virtualLines = 800;
constexpr int16_t startPeriod = 401;   // display start lines 0..400
constexpr uint8_t lastTextLine = 64;
constexpr uint8_t lastFastLine = 63;   // from this line on the text moves a line every retrace
constexpr uint8_t scrollEndLine = 71;
constexpr uint32_t windowBytes = 65536;

const std::string blankRow(44, ' ');   // clears x 124..519 of a row

uint8_t glyphFor(char ch) {
  auto c = static_cast<uint8_t>(ch);
  if (c == ' ') return blankGlyph;
  // Codes without a glyph are drawn as the blank glyph rather than from outside the font.
  if (c < 65 || c > 64 + endGlyphCount) return blankGlyph;
  return c;
}

uint8_t glyphWidth(uint8_t c) { return endGlyphWidth[c - 64]; }

void setSequencer(uint8_t index, uint8_t value) {
  pc::outPort(0x3C4, index);
  pc::outPort(0x3C5, value);
}

void setCrtc(uint8_t index, uint8_t value) {
  pc::outPort(0x3D4, index);
  pc::outPort(0x3D5, value);
}

}  // namespace

uint8_t endFont[endFontBytes];
std::string endLines[endLineCount + 1];
uint8_t bankStep = 1;
uint8_t currentBank = 10;

// Widths of the glyphs of codes 64 + k (glyphs are left-aligned in their 14 columns).
const uint8_t endGlyphWidth[endGlyphCount + 1] = {
    0,
    14, 14, 14, 14, 14, 14, 14, 14, 6,  14, 14, 14, 14,   // A..M
    14, 14, 14, 14, 14, 14, 12, 14, 12, 14, 13, 12, 14,   // N..Z
    14, 4,  4,  8,  9,  12,                               // [ \ ] ^ _ `
    11, 12, 11, 13, 12, 11, 11, 11,                       // a..h
    6,  4,                                                // i j: the two marks
};

// ---- End font ----

void buildEndFont() {
  // Noise, then a 2 x 2 box filter walked forwards, so every sum still sees unfiltered values.
  for (uint16_t y = 0; y <= sheetHeight; y++)
    for (uint16_t x = 0; x <= sheetWidth; x++) gfx::putPixel(x, y, static_cast<uint8_t>(pc::random(38)));
  for (uint16_t y = 1; y <= sheetHeight; y++) {
    for (uint16_t x = 0; x <= sheetWidth; x++) {
      int v = gfx::getPixel(x, y + 1) + gfx::getPixel(x + 1, y + 1) + gfx::getPixel(x + 1, y) +
              gfx::getPixel(x, y);
      gfx::putPixel(x, y, static_cast<uint8_t>(v / 4));
    }
  }
  // The sheet's glyph pixels take the texture, lifted into the grey ramp; the rest becomes 0.
  uint8_t record[sheetWidth];
  archive::openArchive();
  archive::seekArchive(archive::endFontSheet.offset);
  for (uint16_t y = sheetHeight; y >= 1; y--) {
    archive::readArchive(record, sheetWidth);
    for (uint16_t x = 1; x <= sheetWidth; x++) {
      uint8_t pixel = record[x - 1] != 0 ? static_cast<uint8_t>(gfx::getPixel(x, y) + textColourBase) : 0;
      gfx::putPixel(x, y, pixel);
    }
  }
  archive::closeArchive();
  for (uint8_t k = 1; k <= endGlyphCount; k++) {
    const int band = (k - 1) / 10;
    const int cell = (k - 1) % 10 + 1;
    for (uint8_t row = 1; row <= glyphSize; row++)
      for (uint8_t col = 1; col <= glyphSize; col++)
        endFont[(k - 1) * endGlyphBytes + (col - 1) * glyphSize + (row - 1)] =
            gfx::getPixel(static_cast<uint16_t>(15 * (cell - 1) + 1 + col), static_cast<uint16_t>(15 * band + 1 + row));
  }
}

// ---- End text ----

void loadEndText() {
  uint8_t text[endTextBytes];
  archive::openArchive();
  archive::seekArchive(archive::endScrollText.offset);
  archive::readArchive(text, endTextBytes);
  archive::closeArchive();
  parseEndText(text, endTextBytes);
}

// Lines end at CR LF; a line is cut to 30 characters; parsing stops at the end of the buffer and
// the lines not reached stay empty.
void parseEndText(const uint8_t* text, uint16_t count) {
  for (auto& line : endLines) line.clear();
  uint16_t p = 0;
  for (uint8_t line = 1; line <= endLineCount && p < count; line++) {
    while (p < count && text[p] != 13 && !(p + 1 < count && text[p + 1] == 10)) {
      if (endLines[line].size() < endLineLength) endLines[line].push_back(static_cast<char>(text[p]));
      p++;
    }
    p = static_cast<uint16_t>(p + 2);
  }
}

// ---- Planar screen ----

void setPlanarMode() {
  screenOff();
  pc::vesaSetMode(planarMode);
  setSequencer(0x04, 0x06);   // chain 4 off: four planes, 160 bytes a row
  setCrtc(0x17, 0xE3);
  setCrtc(0x14, 0x00);
  setSequencer(0x02, 0x0F);
  screenOn();
}

// The mode information goes to a buffer of our own rather than into video memory, where it would
// show as specks on the first two lines.
void readBankStep() {
  uint8_t block[256] = {};
  pc::vesaGetModeInfo(planarMode, block);
  auto granularity = static_cast<uint8_t>(block[4]);
  // A card that reports no granularity is taken to move its window in 64 KB steps.
  bankStep = granularity == 0 ? uint8_t{1} : static_cast<uint8_t>(64 / granularity);
}

void setDisplayStart(uint16_t address) {
  setCrtc(0x0C, static_cast<uint8_t>(address >> 8));
  setCrtc(0x0D, static_cast<uint8_t>(address & 0xFF));
}

// Plane x mod 4, byte y * 160 + x div 4; offsets from 65536 on are reached through the second
// window position, which is only set when the write crosses between the halves. Pixels outside
// the 640 x 800 virtual screen are dropped.
void putPlanarPixel(int16_t x, int16_t y, uint8_t colour) {
  if (x < 0 || x >= 640 || y < 0 || y >= virtualLines) return;
  uint32_t offset = static_cast<uint32_t>(y) * 160 + static_cast<uint32_t>(x) / 4;
  if (offset >= windowBytes) {
    if (currentBank != bankStep) {
      pc::vesaSetWindow(bankStep);
      currentBank = bankStep;
    }
    offset -= windowBytes;
  } else if (currentBank != 0) {
    pc::vesaSetWindow(0);
    currentBank = 0;
  }
  setSequencer(0x02, static_cast<uint8_t>(1 << (x % 4)));
  pc::vgaWrite(static_cast<uint16_t>(offset), colour);
}

// Pixel row r of the text centred on x = 320, with a one-pixel gap after each glyph. Rows -5..0
// carry only the marks, right-aligned on the gap after the letter they belong to.
void drawTextRow(int16_t y, int16_t r, const std::string& text) {
  if (text.empty()) return;
  int16_t total = glyphWidth(glyphFor(text[0]));
  for (size_t i = 1; i < text.size(); i++) {
    uint8_t c = glyphFor(text[i]);
    if (c < firstMark) total = static_cast<int16_t>(total + glyphWidth(c) + 1);
  }
  auto x0 = static_cast<int16_t>(320 - total / 2);
  for (char ch : text) {
    uint8_t c = glyphFor(ch);
    uint8_t w = glyphWidth(c);
    int16_t q = r;
    if (c >= firstMark) {
      if (r >= 1) continue;
      x0 = static_cast<int16_t>(x0 - w);
      q = static_cast<int16_t>(r + 6);
    }
    const uint8_t* glyph = endFont + (c - 65) * endGlyphBytes;
    for (int16_t j = 1; j <= w + 1; j++) {
      uint8_t colour = (j <= w && q >= 1 && q <= glyphSize) ? glyph[(j - 1) * glyphSize + (q - 1)] : 0;
      putPlanarPixel(static_cast<int16_t>(x0 + j), y, colour);
    }
    x0 = static_cast<int16_t>(x0 + w + 1);
  }
}

void runEndScroller() {
  setPlanarMode();
  readBankStep();
  for (int i = 0; i < 192; i++) gfx::paletteTable[i] = {0, 0, 0};
  for (uint8_t i = 0; i < 64; i++) gfx::paletteTable[192 + i] = {i, i, i};
  gfx::setPaletteRange(0, 255);

  currentBank = 10;   // unknown window: the first write always sets it
  int16_t s = 0;
  uint8_t line = 1;
  int16_t r = 1;
  while (line < scrollEndLine) {
    if (pc::keyPressed()) break;   // the key is left for the caller to discard
    gfx::waitRetrace();
    if (line < lastFastLine) gfx::waitRetrace();
    setDisplayStart(static_cast<uint16_t>(s * 160));
    auto y1 = static_cast<int16_t>((s + 399) % virtualLines);
    auto y2 = static_cast<int16_t>((s + 798) % virtualLines);
    drawTextRow(y1, r, blankRow);
    drawTextRow(y2, r, blankRow);
    if (r < 15 && line <= lastTextLine) {
      drawTextRow(y1, r, endLines[line]);
      drawTextRow(y2, r, endLines[line]);
    }
    r++;
    if (r == 25) {
      r = -5;
      line++;
    }
    s++;
    if (s == startPeriod) s = 0;
  }
}

}  // namespace part2
