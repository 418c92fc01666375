// The palette table and the DAC: the table in memory is the only source of what the DAC shows;
// ranges of it are pushed to the DAC as stored or scaled by a brightness level. The retrace wait
// is the frame clock of every animation loop.
#pragma once
#include <cstdint>

namespace gfx {

// One entry: red, green, blue, 6-bit DAC values 0 to 63.
struct PaletteEntry {
  uint8_t red, green, blue;
};

// 256 entries, all zero at program start.
extern PaletteEntry paletteTable[256];

// Loads a 768-byte palette block of the archive from entry 1 on: block entry i lands in table
// entry i + 1 for i = 0 to 254; the block's last colour is dropped.
void loadPaletteBlock(const uint8_t* block768);

// Entries first to last ascending (nothing when first > last): index to 3C8h, then red, green,
// blue to 3C9h.
void setPaletteRange(uint8_t first, uint8_t last);
// As setPaletteRange, each component written as min(63, v * level div 63); level 0 to 63.
void fadePaletteRange(uint8_t first, uint8_t last, uint8_t level);
// Reads DAC entries first to last into the table through the video BIOS.
void readPaletteRange(uint8_t first, uint8_t last);
// Waits while the retrace bit of 3DAh is 1, then while it is 0: returns at the start of the next
// vertical retrace.
void waitRetrace();
// The overscan colour through the attribute controller.
void setBorderColour(uint8_t c);

}  // namespace gfx
