// The credit screens' layout, which the generator cuts the name-tile sheet by and part two draws
// by: the ten tiles of the sheet (region nameTiles of regions.h) and, for each of the three
// screens, the blocks of the portrait picture it shows and the tiles that spell its name along the
// tile row. Like regions.h it stands alone, so that the generator can use it.
#pragma once
#include <cstdint>

namespace archive {

// A tile of the sheet: its letter, its rectangle (x, y, width; every tile is tileHeight rows) and
// the extra shift of the tile on screen.
struct CreditTile {
  char letter;
  int16_t sx, sy, w, shift;
};
constexpr int16_t creditTileHeight = 85;
// The screen row where the tiles' top edge lies.
constexpr int16_t creditTileRowY = 505;
// Tiles count from 1 (entry 0 is unused).
constexpr int creditTileCount = 10;
constexpr CreditTile creditTiles[creditTileCount + 1] = {
    {0, 0, 0, 0, 0},
    {'D', 0, 0, 59, 0},    {'A', 59, 0, 60, 0},  {'I', 119, 0, 20, 0}, {'R', 139, 0, 59, 0},
    {'V', 198, 0, 60, 0},  {'E', 258, 0, 59, 0}, {'L', 208, 85, 60, 0}, {'M', 123, 85, 85, 1},
    {'Z', 0, 85, 60, 0},   {'O', 60, 85, 62, 0},
};

// Picture columns and rows of the portrait picture and where its pixel (0, 0) lands.
struct PortraitBlock {
  int16_t firstColumn, lastColumn, firstRow, lastRow, ox, oy;
};
// A tile of the sheet at screen x on the tile row.
struct TilePlacement {
  uint8_t tile;
  int16_t x;
};
struct CreditLayout {
  PortraitBlock blocks[2];
  uint8_t blockCount;
  TilePlacement tiles[7];
  uint8_t tileCount;
};
// The three screens, each spelling one name: DAIRVEL, AMIRDER, ZORAEL.
constexpr CreditLayout creditLayouts[3] = {
    {{{0, 85, 0, 359, 695, 70}, {}}, 1,
     {{1, 70}, {2, 145}, {3, 225}, {4, 265}, {5, 340}, {6, 418}, {7, 496}}, 7},
    {{{85, 170, 0, 359, 609, 70}, {}}, 1,
     {{2, 57}, {8, 137}, {3, 237}, {4, 277}, {1, 357}, {6, 437}, {4, 517}}, 7},
    {{{171, 310, 0, 359, 495, 12}, {85, 170, 0, 76, 614, 382}}, 2,
     {{9, 80}, {10, 150}, {4, 235}, {2, 315}, {6, 395}, {7, 475}, {}}, 6},
};

}  // namespace archive
