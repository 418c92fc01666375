// The palette table and its way to the DAC through the VGA ports, the retrace wait on the input
// status register and the overscan colour through the attribute controller.
#include "gfx/palette.h"

#include "pc/video.h"

namespace gfx {

PaletteEntry paletteTable[256] = {};

namespace {

constexpr uint16_t dacWriteIndex = 0x3C8;
constexpr uint16_t dacData = 0x3C9;
constexpr uint16_t inputStatus = 0x3DA;
constexpr uint16_t attributeController = 0x3C0;
constexpr uint8_t retraceBit = 0x08;
constexpr uint8_t overscanWithDisplayOn = 0x31;  // register 11h, palette-address-source bit set

uint8_t scaled(uint8_t v, uint8_t level) {
  uint32_t s = static_cast<uint32_t>(v) * level / 63;
  return static_cast<uint8_t>(s < 63 ? s : 63);
}

}  // namespace

void loadPaletteBlock(const uint8_t* block768) {
  for (int i = 0; i < 255; ++i) {
    paletteTable[i + 1] = {block768[i * 3], block768[i * 3 + 1], block768[i * 3 + 2]};
  }
}

void setPaletteRange(uint8_t first, uint8_t last) {
  for (int e = first; e <= last; ++e) {
    pc::outPort(dacWriteIndex, static_cast<uint8_t>(e));
    pc::outPort(dacData, paletteTable[e].red);
    pc::outPort(dacData, paletteTable[e].green);
    pc::outPort(dacData, paletteTable[e].blue);
  }
}

void fadePaletteRange(uint8_t first, uint8_t last, uint8_t level) {
  for (int e = first; e <= last; ++e) {
    pc::outPort(dacWriteIndex, static_cast<uint8_t>(e));
    pc::outPort(dacData, scaled(paletteTable[e].red, level));
    pc::outPort(dacData, scaled(paletteTable[e].green, level));
    pc::outPort(dacData, scaled(paletteTable[e].blue, level));
  }
}

void readPaletteRange(uint8_t first, uint8_t last) {
  if (first > last) return;
  uint8_t rgb[256 * 3];
  uint16_t count = static_cast<uint16_t>(last - first + 1);
  pc::biosReadDacBlock(first, count, rgb);
  for (uint16_t i = 0; i < count; ++i)
    paletteTable[first + i] = {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
}

void waitRetrace() {
  while (pc::inPort(inputStatus) & retraceBit) {
  }
  while (!(pc::inPort(inputStatus) & retraceBit)) {
  }
}

void setBorderColour(uint8_t c) {
  pc::inPort(inputStatus);  // resets the attribute controller's index/data flip-flop
  pc::outPort(attributeController, overscanWithDisplayOn);
  pc::outPort(attributeController, c);
}

}  // namespace gfx
