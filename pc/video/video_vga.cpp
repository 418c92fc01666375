// The VGA adapter and its BIOS: the video modes, the CPU's view of video memory at segment
// A000h (linear in mode 13h, four planes behind a 64 KB window in the 640 x 400 mode), the I/O
// ports of the DAC, sequencer, graphics and attribute controllers and the CRT controller, the
// default palettes a mode set loads, the character generator, and the VESA services.
#include "pc/video.h"

#include <cstring>

#include "pc/board/machine_state.h"
#include "pc/svga.h"

namespace pc {
namespace {

constexpr uint16_t vesaGranularityKb = 64;   // window positions are in units of 64 KB

// The attribute controller's palette registers in text mode: colours 0..15 to DAC entries.
constexpr uint8_t textAttributePalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                              0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
// Mode 13h: the 16 colours of the default palette's first block.
constexpr uint8_t cgaColours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
constexpr uint8_t greyRamp[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
// The hue ramps of entries 32..247: three intensities, each in three saturations; a ramp's five
// levels run from its low to its high value.
constexpr uint8_t rampLevels[9][5] = {
    {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};

MachineState& m() { return machine(); }

// One of the 24 hues of a ramp: blue to magenta to red to yellow to green to cyan and back.
void hueColour(const uint8_t level[5], int hue, uint8_t rgb[3]) {
  int side = hue / 4, step = hue % 4;  // six sides of four steps
  uint8_t low = level[0], high = level[4], up = level[step], down = level[4 - step];
  switch (side) {
    case 0: rgb[0] = up; rgb[1] = low; rgb[2] = high; break;      // red rises
    case 1: rgb[0] = high; rgb[1] = low; rgb[2] = down; break;    // blue falls
    case 2: rgb[0] = high; rgb[1] = up; rgb[2] = low; break;      // green rises
    case 3: rgb[0] = down; rgb[1] = high; rgb[2] = low; break;    // red falls
    case 4: rgb[0] = low; rgb[1] = high; rgb[2] = up; break;      // blue rises
    default: rgb[0] = low; rgb[1] = down; rgb[2] = high; break;   // green falls
  }
}

void loadDefault256Palette() {
  for (int i = 0; i < 16; i++) std::memcpy(m().dac[i], cgaColours[i], 3);
  for (int i = 0; i < 16; i++) std::memset(m().dac[16 + i], greyRamp[i], 3);
  for (int ramp = 0; ramp < 9; ramp++)
    for (int hue = 0; hue < 24; hue++) hueColour(rampLevels[ramp], hue, m().dac[32 + ramp * 24 + hue]);
  for (int i = 248; i < 256; i++) std::memset(m().dac[i], 0, 3);
}

// The 64 colours of the EGA palette (bits: 0 blue, 1 green, 2 red at 2/3; 3..5 the same at 1/3)
// in entries 0..63, which the text attributes reach; the rest as in the 256-colour default.
void loadTextPalette() {
  loadDefault256Palette();
  for (int i = 0; i < 64; i++) {
    m().dac[i][0] = static_cast<uint8_t>((i & 4 ? 42 : 0) + (i & 32 ? 21 : 0));
    m().dac[i][1] = static_cast<uint8_t>((i & 2 ? 42 : 0) + (i & 16 ? 21 : 0));
    m().dac[i][2] = static_cast<uint8_t>((i & 1 ? 42 : 0) + (i & 8 ? 21 : 0));
  }
}

void resetRegisters(uint16_t mode) {
  MachineState& s = m();
  std::memset(s.crtc, 0, sizeof s.crtc);
  std::memset(s.sequencer, 0, sizeof s.sequencer);
  std::memset(s.graphics, 0, sizeof s.graphics);
  std::memset(s.attribute, 0, sizeof s.attribute);
  s.crtcIndex = s.sequencerIndex = s.graphicsIndex = s.attributeIndex = s.attributeFlipFlop = 0;
  s.sequencer[1] = 0x01;       // 8-dot clock, display on
  s.sequencer[2] = 0x0F;       // all planes writable
  s.crtc[0x17] = 0xA3;
  if (mode == modeText80x25) {
    s.sequencer[1] = 0x00;     // 9-dot characters
    s.sequencer[4] = 0x02;
    s.crtc[0x09] = 0x4F;       // 16 scan lines a character
    s.crtc[0x14] = 0x1F;
    std::memcpy(s.attribute, textAttributePalette, 16);
    s.attribute[0x10] = 0x0C;  // line graphics on: the ninth column repeats for C0h..DFh
  } else {
    s.sequencer[4] = 0x0E;     // chain 4
    s.crtc[0x09] = 0x41;
    s.crtc[0x14] = 0x40;
    for (uint8_t i = 0; i < 16; i++) s.attribute[i] = i;
    s.attribute[0x10] = 0x41;
  }
  s.vesaWindow = 0;
}

void setTextMode() {
  MachineState& s = m();
  s.mode = modeText80x25;
  resetRegisters(modeText80x25);
  for (uint32_t i = 0; i < textMemoryBytes; i += 2) {
    s.text[i] = ' ';
    s.text[i + 1] = 0x07;
  }
  const uint8_t* rom = romFont8x16();
  std::memset(s.font, 0, sizeof s.font);
  for (int c = 0; c < 256; c++) std::memcpy(s.font[c], rom + c * 16, 16);
  loadTextPalette();
  s.cursorRow = s.cursorColumn = 0;
  consoleScreenCleared();
  retraceRateChanged();
}

void setGraphicsMode(uint16_t mode, bool keepMemory) {
  MachineState& s = m();
  s.mode = mode;
  resetRegisters(mode);
  if (!keepMemory) {
    if (mode == mode13h) std::memset(s.frame13h, 0, sizeof s.frame13h);
    if (mode == modeVesa100h) std::memset(s.planes, 0, sizeof s.planes);
    if (mode == modeSvga800x600) std::memset(s.svga, 0, sizeof s.svga);
  }
  loadDefault256Palette();
  consoleScreenCleared();
  retraceRateChanged();
}

bool chained() { return (m().sequencer[4] & 0x08) != 0; }

}  // namespace

uint8_t characterHeight() { return static_cast<uint8_t>((m().crtc[0x09] & 0x1F) + 1); }

void initVideo() {
  loadFonts();
  setTextMode();
  m().consoleAttribute = 0x07;
}

uint16_t videoMode() { return m().mode; }
uint8_t* textMemory() { return m().text; }
uint8_t* mode13hMemory() { return m().frame13h; }

void vgaWrite(uint16_t offset, uint8_t value) {
  MachineState& s = m();
  uint32_t address = static_cast<uint32_t>(s.vesaWindow) * vesaGranularityKb * 1024 + offset;
  switch (s.mode) {
    case mode13h:
      if (offset < mode13hBytes) s.frame13h[offset] = value;
      break;
    case modeVesa100h:
      if (chained()) {
        if ((address >> 2) < planeBytes) s.planes[address & 3][address >> 2] = value;
      } else if (address < planeBytes) {
        for (int plane = 0; plane < 4; plane++)
          if (s.sequencer[2] & (1 << plane)) s.planes[plane][address] = value;
      }
      break;
    case modeSvga800x600:
      if (address < sizeof s.svga) s.svga[address] = value;
      break;
    default:
      break;  // text mode: the character generator's memory is not mapped here
  }
}

uint8_t vgaRead(uint16_t offset) {
  MachineState& s = m();
  uint32_t address = static_cast<uint32_t>(s.vesaWindow) * vesaGranularityKb * 1024 + offset;
  switch (s.mode) {
    case mode13h:
      return offset < mode13hBytes ? s.frame13h[offset] : 0;
    case modeVesa100h:
      if (chained()) return (address >> 2) < planeBytes ? s.planes[address & 3][address >> 2] : 0;
      return address < planeBytes ? s.planes[s.graphics[4] & 3][address] : 0;
    case modeSvga800x600:
      return address < sizeof s.svga ? s.svga[address] : 0;
    default:
      return 0;
  }
}

void outPort(uint16_t port, uint8_t value) {
  MachineState& s = m();
  switch (port) {
    case 0x3C8:
      s.dacWriteIndex = value;
      s.dacWriteComponent = 0;
      break;
    case 0x3C7:
      s.dacReadIndex = value;
      s.dacReadComponent = 0;
      break;
    case 0x3C9:
      s.dac[s.dacWriteIndex][s.dacWriteComponent] = value & 0x3F;
      if (++s.dacWriteComponent == 3) {
        s.dacWriteComponent = 0;
        s.dacWriteIndex++;
      }
      break;
    case 0x3C0:
      if (s.attributeFlipFlop == 0) s.attributeIndex = value & 0x1F;
      else s.attribute[s.attributeIndex] = value;
      s.attributeFlipFlop ^= 1;
      break;
    case 0x3C4: s.sequencerIndex = value & 0x07; break;
    case 0x3C5: s.sequencer[s.sequencerIndex] = value; break;
    case 0x3CE: s.graphicsIndex = value & 0x0F; break;
    case 0x3CF: s.graphics[s.graphicsIndex] = value; break;
    case 0x3D4: s.crtcIndex = value & 0x1F; break;
    case 0x3D5: s.crtc[s.crtcIndex] = value; break;
    default: break;  // 20h end of interrupt and anything else: accepted, no effect
  }
}

void outPortWord(uint16_t port, uint16_t value) {
  outPort(port, static_cast<uint8_t>(value & 0xFF));
  outPort(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t inPort(uint16_t port) {
  MachineState& s = m();
  switch (port) {
    case 0x3DA: {
      // The bit as it is at this read; then the clock moves on to its next change. A read counts
      // as made at the change the clock moved on to, unless a whole frame has passed since: on
      // the real clock the wait may wake a little late, past the short retrace pulse, and a
      // polling loop still never misses a retrace.
      //
      // On the virtual clock a read that finds the retrace waits its pulse out, and the frame is
      // drawn after that. On the real clock it returns at once, so that the program draws during
      // the pulse, as on a monitor (its next wait latches that frame for this retrace), and the
      // read after it counts as made at the pulse's end even when it comes sooner: a loop on the
      // set bit makes two reads and goes on to wait for the next retrace, and a frame loop sleeps
      // once a frame, never twice (to the retrace, then to the end of its pulse).
      static int64_t awaitedChangeNs = 0;
      s.attributeFlipFlop = 0;
      const int64_t now = machineNs();
      const int64_t framePeriodNs = static_cast<int64_t>(1000000000000ull / s.retraceMilliHz);
      const int64_t at = retraceReadAtNs(now, awaitedChangeNs, framePeriodNs);
      const bool retrace = retraceBitAt(at);
      awaitedChangeNs = nextRetraceChangeAfter(at);
      // (a wait for a time passed sleeps not at all, but brings the machine up to now)
      waitUntilNs(retrace && s.clock == ClockMode::realClock ? now : awaitedChangeNs, !retrace);
      return retrace ? 0x09 : 0x00;
    }
    case 0x3C9: {
      uint8_t v = s.dac[s.dacReadIndex][s.dacReadComponent];
      if (++s.dacReadComponent == 3) {
        s.dacReadComponent = 0;
        s.dacReadIndex++;
      }
      return v;
    }
    case 0x3C8: return s.dacWriteIndex;
    case 0x3C0: return s.attributeIndex;
    case 0x3C1: return s.attribute[s.attributeIndex];
    case 0x3C4: return s.sequencerIndex;
    case 0x3C5: return s.sequencer[s.sequencerIndex];
    case 0x3CE: return s.graphicsIndex;
    case 0x3CF: return s.graphics[s.graphicsIndex];
    case 0x3D4: return s.crtcIndex;
    case 0x3D5: return s.crtc[s.crtcIndex];
    default: return 0xFF;  // nothing answers on the bus
  }
}

void biosSetMode(uint8_t mode) {
  bool keep = (mode & 0x80) != 0;
  switch (mode & 0x7F) {
    case modeText80x25: setTextMode(); break;
    case mode13h: setGraphicsMode(mode13h, keep); break;
    default: break;
  }
}

void biosSetCursor(uint8_t row, uint8_t column) {
  endEchoLine();
  m().cursorRow = row;
  m().cursorColumn = column;
}

void biosScrollUp(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t lines,
                  uint8_t attribute) {
  constexpr uint8_t lastRow = textMemoryBytes / 160 - 1;  // 203: the whole 32 KB buffer
  if (bottom > lastRow) bottom = lastRow;
  if (right > 79) right = 79;
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines == 0 || lines >= height) lines = static_cast<uint8_t>(height);
  uint8_t* text = m().text;
  for (int row = top; row <= bottom; row++) {
    int from = row + lines;
    for (int column = left; column <= right; column++) {
      uint8_t* cell = text + (row * 80 + column) * 2;
      if (from <= bottom) {
        const uint8_t* source = text + (from * 80 + column) * 2;
        cell[0] = source[0];
        cell[1] = source[1];
      } else {
        cell[0] = ' ';
        cell[1] = attribute;
      }
    }
  }
}

void biosReadDacBlock(uint8_t first, uint16_t count, uint8_t* rgb) {
  for (uint16_t i = 0; i < count; i++) std::memcpy(rgb + i * 3, m().dac[(first + i) & 0xFF], 3);
}

void biosLoadRom8x8Font() {
  const uint8_t* rom = romFont8x8();
  for (int c = 0; c < 256; c++) std::memcpy(m().font[c], rom + c * 8, 8);
}

void biosLoadUserFont(const uint8_t* patterns, uint8_t bytesPerChar, uint16_t count,
                      uint8_t firstChar) {
  if (bytesPerChar == 0 || bytesPerChar > 32) return;
  for (uint16_t i = 0; i < count && firstChar + i < 256; i++)
    std::memcpy(m().font[firstChar + i], patterns + i * bytesPerChar, bytesPerChar);
  // the character height follows the loaded characters: 8 lines give 50 rows of 80
  m().crtc[0x09] = static_cast<uint8_t>((m().crtc[0x09] & 0xE0) | (bytesPerChar - 1));
  m().crtc[0x14] = static_cast<uint8_t>(bytesPerChar - 1);
}

bool vesaGetModeInfo(uint16_t mode, uint8_t* block256) {
  mode &= 0x7FFF;
  uint16_t width, height;
  if (mode == modeVesa100h) { width = 640; height = 400; }
  else if (mode == modeSvga800x600) { width = 800; height = 600; }
  else return false;
  std::memset(block256, 0, 256);
  auto put16 = [block256](int at, uint16_t v) {
    block256[at] = static_cast<uint8_t>(v & 0xFF);
    block256[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(0, 0x009B);                   // supported, extended information, colour, graphics
  block256[2] = 0x07;                 // window A: exists, readable, writable
  put16(4, vesaGranularityKb);
  put16(6, 64);                       // window size in KB
  put16(8, 0xA000);
  put16(16, width);                   // bytes a scan line
  put16(18, width);
  put16(20, height);
  block256[22] = 8;
  block256[23] = 16;
  block256[24] = 1;                   // planes
  block256[25] = 8;                   // bits a pixel
  block256[26] = 1;                   // banks
  block256[27] = 4;                   // packed pixels
  block256[29] = 1;                   // image pages beyond the first
  block256[30] = 1;
  return true;
}

bool vesaSetMode(uint16_t mode) {
  bool keep = (mode & 0x8000) != 0;
  uint16_t number = mode & 0x7FFF;
  if (number == modeText80x25 || number == mode13h) {
    biosSetMode(static_cast<uint8_t>(number | (keep ? 0x80 : 0)));
    return true;
  }
  if (number == modeVesa100h) {
    setGraphicsMode(modeVesa100h, keep);
    return true;
  }
  return false;
}

void vesaSetWindow(uint16_t position) { m().vesaWindow = position; }

}  // namespace pc
