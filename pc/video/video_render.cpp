// The picture the monitor shows: the CRT controller's scan-out of the current mode turned into
// a frame of palette indices with the DAC beside it. Text mode is drawn from the character
// generator at 720 x 400 (9-dot cells, 16 or 8 scan lines a character, the preset row scan and
// the start address applied); mode 13h is 320 x 200; the planar mode is 640 x 400 from the
// display start; the SVGA mode is 800 x 600.
#include <bit>
#include <cstdint>
#include <cstring>

#include "pc/frame.h"
#include "pc/board/machine_state.h"
#include "pc/video.h"

namespace pc {
namespace {

constexpr uint32_t textCells = textMemoryBytes / 2;

uint16_t startAddress(const MachineState& m) {
  return static_cast<uint16_t>((m.crtc[0x0C] << 8) | m.crtc[0x0D]);
}

// For each row of a glyph's eight dots, the eight bytes of the pixels they light (0xFF where lit), in
// the order the dots are shown, leftmost (the top bit) first in memory.
struct GlyphDots {
  uint64_t masks[256];
  constexpr GlyphDots() : masks() {
    for (uint32_t bits = 0; bits < 256; bits++)
      for (uint32_t b = 0; b < 8; b++)
        if (bits & (0x80u >> b)) masks[bits] |= uint64_t{0xFF} << (8 * b);
  }
  uint64_t operator[](uint8_t bits) const { return masks[bits]; }
};
constexpr GlyphDots glyphDots;
static_assert(std::endian::native == std::endian::little, "the dots' bytes are laid out for a little-endian host");

// A row of characters as its scan lines draw it: each cell's glyph and colours, looked up once
// for all its scan lines.
struct CharacterRow {
  const uint8_t* glyph[80];
  uint64_t fgDots[80], bgDots[80];  // the colour in each of eight bytes
  uint8_t fg[80], bg[80];
  bool ninthRepeats[80];             // line graphics: the ninth column repeats the eighth
};

void lookUpRow(const MachineState& m, uint32_t start, uint32_t row, CharacterRow& cells) {
  const bool lineGraphics = (m.attribute[0x10] & 0x04) != 0;
  constexpr uint64_t eightTimes = 0x0101010101010101ull;
  for (uint32_t column = 0; column < 80; column++) {
    uint32_t cell = (start + row * 80 + column) % textCells;
    uint8_t code = m.text[cell * 2], attribute = m.text[cell * 2 + 1];
    cells.glyph[column] = m.font[code];
    cells.fg[column] = m.attribute[attribute & 0x0F] & 0x3F;
    cells.bg[column] = m.attribute[attribute >> 4] & 0x3F;
    cells.fgDots[column] = cells.fg[column] * eightTimes;
    cells.bgDots[column] = cells.bg[column] * eightTimes;
    cells.ninthRepeats[column] = lineGraphics && code >= 0xC0 && code <= 0xDF;
  }
}

void renderText(const MachineState& m, Frame& f) {
  f.width = 720;
  f.height = 400;
  f.pixels.resize(720u * 400u);  // every pixel is drawn below
  uint32_t height = characterHeight();
  uint32_t preset = m.crtc[0x08] & 0x1F;
  uint32_t start = startAddress(m);
  CharacterRow cells;
  uint32_t cellsRow = UINT32_MAX;
  for (uint32_t y = 0; y < 400; y++) {
    uint32_t line = y + preset;
    uint32_t row = line / height, scan = line % height;
    if (row != cellsRow) {
      lookUpRow(m, start, row, cells);
      cellsRow = row;
    }
    uint8_t* out = f.pixels.data() + y * 720;
    for (uint32_t column = 0; column < 80; column++) {
      uint8_t bits = cells.glyph[column][scan];
      // the eight dots at once: the foreground where the glyph's bit is set, the background elsewhere
      const uint64_t dots = glyphDots[bits];
      const uint64_t eight = (dots & cells.fgDots[column]) | (~dots & cells.bgDots[column]);
      std::memcpy(out + column * 9, &eight, 8);
      out[column * 9 + 8] = cells.ninthRepeats[column] && (bits & 1) ? cells.fg[column] : cells.bg[column];
    }
  }
  f.textRows.resize(400 / height);
  for (uint32_t row = 0; row < f.textRows.size(); row++) {
    std::string& text = f.textRows[row];
    text.clear();
    for (uint32_t column = 0; column < 80; column++)
      appendCp437AsUtf8(text, m.text[((start + row * 80 + column) % textCells) * 2]);
    while (!text.empty() && text.back() == ' ') text.pop_back();
  }
}

void renderPlanar(const MachineState& m, Frame& f) {
  f.width = 640;
  f.height = 400;
  f.pixels.resize(640u * 400u);
  uint32_t start = startAddress(m);
  for (uint32_t y = 0; y < 400; y++) {
    // pixel x of the row is byte x / 4 of plane x % 4, from the row's first byte on
    const uint32_t first = (start + y * 160) % planeBytes;
    uint8_t* out = f.pixels.data() + y * 640;
    if (first + 160 <= planeBytes) {
      const uint8_t *p0 = m.planes[0] + first, *p1 = m.planes[1] + first, *p2 = m.planes[2] + first,
                    *p3 = m.planes[3] + first;
      for (uint32_t i = 0; i < 160; i++) {
        out[4 * i] = p0[i];
        out[4 * i + 1] = p1[i];
        out[4 * i + 2] = p2[i];
        out[4 * i + 3] = p3[i];
      }
    } else {
      // the row runs past the planes' end and goes on from their start
      for (uint32_t x = 0; x < 640; x++) out[x] = m.planes[x & 3][(first + x / 4) % planeBytes];
    }
  }
}

}  // namespace

void snapshotFrame(Frame& f) {
  const MachineState& m = machine();
  f.retrace = m.retracesPassed;
  f.seconds = static_cast<double>(machineNs()) / 1e9;
  f.retraceNs = -1;
  f.mode = m.mode;
  switch (m.mode) {
    case mode13h:
      f.width = 320;
      f.height = 200;
      f.pixels.assign(m.frame13h, m.frame13h + mode13hBytes);
      f.textRows.clear();
      break;
    case modeVesa100h:
      renderPlanar(m, f);
      f.textRows.clear();
      break;
    case modeSvga800x600:
      f.width = 800;
      f.height = 600;
      f.pixels.assign(m.svga, m.svga + sizeof m.svga);
      f.textRows.clear();
      break;
    default:
      renderText(m, f);
      break;
  }
  std::memcpy(f.palette, m.dac, sizeof f.palette);
  f.border = m.attribute[0x11];
  f.blanked = (m.sequencer[1] & 0x20) != 0;
}

Frame snapshotFrame() {
  Frame f;
  snapshotFrame(f);
  return f;
}

}  // namespace pc
