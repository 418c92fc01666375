// The credit screens over the big picture. The 256 palette entries hold the same 128 colours twice:
// the picture is drawn in 0..127, portraits and name letters in 128..255, and the spotlight lifts
// the picture's pixels inside a disc into the upper half. Fading the halves separately shows,
// brightens, dims and hides each layer without redrawing, and every drawing happens while the
// colours it uses are dark or at the same level as what it replaces.
#include <algorithm>
#include <cmath>
#include <vector>

#include "archive/archive.h"
#include "archive/credit_layout.h"
#include "gfx/gfx.h"
#include "part2/part2.h"
#include "pc/svga.h"

namespace part2 {

namespace {

constexpr uint16_t stripRows = 60;
constexpr uint16_t stripBytes = 48000;
using archive::CreditLayout;
using archive::PortraitBlock;
using archive::creditLayouts;

void fadeUpperHalf(int from, int to) {
  int step = from <= to ? 1 : -1;
  for (int level = from;; level += step) {
    gfx::fadePaletteRange(128, 255, static_cast<uint8_t>(level));
    for (int i = 0; i < 4; i++) gfx::waitRetrace();
    if (level == to) break;
  }
}

// Picture rows 0..199 come from page 4, rows 200..359 from page 5.
void drawPortraitBlock(const PortraitBlock& b) {
  const int16_t splits[3] = {0, 200, 360};
  for (uint8_t part = 0; part < 2; part++) {
    gfx::selectPage(static_cast<uint8_t>(4 + part));
    int16_t top = std::max(b.firstRow, splits[part]);
    int16_t bottom = std::min<int16_t>(b.lastRow, static_cast<int16_t>(splits[part + 1] - 1));
    for (int16_t py = top; py <= bottom; py++) {
      for (int16_t px = b.firstColumn; px <= b.lastColumn; px++) {
        uint8_t v = gfx::getPixel(static_cast<uint16_t>(px), static_cast<uint16_t>(py - splits[part]));
        pc::graphPutPixel(static_cast<int16_t>(b.ox + px), static_cast<int16_t>(b.oy + py), v);
      }
    }
  }
}

void drawNameTile(uint8_t t, int16_t x) {
  const archive::CreditTile& tile = archive::creditTiles[t];
  for (int16_t j = 0; j < archive::creditTileHeight; j++) {
    for (int16_t i = 0; i < tile.w; i++) {
      uint8_t v = gfx::getPixel(static_cast<uint16_t>(tile.sx + i), static_cast<uint16_t>(tile.sy + j));
      pc::graphPutPixel(static_cast<int16_t>(x + i + tile.shift), static_cast<int16_t>(archive::creditTileRowY + j), v);
    }
  }
}

// The disc is walked from its outer rows in; `lift` moves a pixel between the palette halves
// when it is on the other side, so the second visit of an axis point changes nothing.
void walkSpotlight(int16_t cx, int16_t cy, int16_t r, bool lift) {
  for (int16_t dy = r; dy >= 0; dy--) {
    int16_t span = static_cast<int16_t>(r * r - dy * dy);
    auto w = static_cast<int16_t>(std::nearbyint(std::sqrt(static_cast<double>(span))));
    for (int16_t dx = 0; dx <= w; dx++) {
      const int16_t points[4][2] = {{static_cast<int16_t>(cx + dx), static_cast<int16_t>(cy + dy)},
                                    {static_cast<int16_t>(cx - dx), static_cast<int16_t>(cy + dy)},
                                    {static_cast<int16_t>(cx + dx), static_cast<int16_t>(cy - dy)},
                                    {static_cast<int16_t>(cx - dx), static_cast<int16_t>(cy - dy)}};
      for (const auto& p : points) {
        uint8_t v = pc::graphGetPixel(p[0], p[1]);
        if (lift && v < 128) pc::graphPutPixel(p[0], p[1], static_cast<uint8_t>(v + 128));
        if (!lift && v >= 128) pc::graphPutPixel(p[0], p[1], static_cast<uint8_t>(v - 128));
      }
    }
  }
}

}  // namespace

const CreditScreen creditScreens[3] = {{90, 120, 178}, {264, 130, 402}, {519, 150, 631}};

uint8_t mapPictureByte(uint8_t stored) {
  uint8_t v = stored >= 128 ? static_cast<uint8_t>(stored - 128) : stored;
  return v == 111 ? 1 : v;
}

void loadPortraitsAndTiles() {
  archive::openArchive();
  archive::seekArchive(archive::portraits.offset);
  archive::readArchive(gfx::pageMemory(4), 64000);
  archive::readArchive(gfx::pageMemory(5), 51200);
  archive::closeArchive();
  gfx::selectPage(6);
  archive::openArchive();
  archive::seekArchive(archive::nameTiles.offset);
  archive::readArchive(gfx::pageMemory(6), 54400);
  archive::closeArchive();
}

void loadCreditPalette() {
  gfx::fadePaletteRange(0, 255, 0);
  uint8_t block[384];
  archive::openArchive();
  archive::seekArchive(archive::creditPalette.offset);
  archive::readArchive(block, sizeof block);
  archive::closeArchive();
  for (int i = 0; i < 128; i++)
    gfx::paletteTable[i] = {block[3 * i], block[3 * i + 1], block[3 * i + 2]};
  gfx::fadePaletteRange(0, 255, 0);
  for (int i = 0; i < 128; i++) gfx::paletteTable[i + 128] = gfx::paletteTable[i];
}

// Stored bottom row first, in ten strips of 60 rows; column 0 then becomes a line of colour 1.
void drawBigPicture() {
  std::vector<uint8_t> strip(stripBytes);
  archive::openArchive();
  archive::seekArchive(archive::bigPicture.offset);
  for (int16_t s = 0; s < 10; s++) {
    archive::readArchive(strip.data(), stripBytes);
    for (uint8_t& b : strip) b = mapPictureByte(b);
    for (int16_t x = 0; x < pc::svgaWidth; x++)
      for (int16_t j = 0; j < stripRows; j++)
        pc::graphPutPixel(x, static_cast<int16_t>(599 - stripRows * s - j), strip[gfx::index(j * 800 + x)]);
  }
  archive::closeArchive();
  for (int16_t y = 0; y < pc::svgaHeight; y++) pc::graphPutPixel(0, y, 1);
}

void drawCreditScreen(uint8_t k) {
  const CreditLayout& layout = creditLayouts[k - 1];
  for (uint8_t i = 0; i < layout.blockCount; i++) drawPortraitBlock(layout.blocks[i]);
  gfx::selectPage(6);
  for (uint8_t i = 0; i < layout.tileCount; i++) drawNameTile(layout.tiles[i].tile, layout.tiles[i].x);
}

void spotlightOn(int16_t cx, int16_t cy, int16_t r) { walkSpotlight(cx, cy, r, true); }
void spotlightOff(int16_t cx, int16_t cy, int16_t r) { walkSpotlight(cx, cy, r, false); }

// One screen: clear the tile row and the portrait column, draw while the upper half is dark,
// fade it to the picture's level, lift the disc, brighten, hold until the music's tick, and back.
void showCreditScreen(uint8_t k) {
  const CreditScreen& screen = creditScreens[k - 1];
  pc::graphBar(0, 500, 620, 600);
  pc::graphBar(660, 0, 799, 460);
  drawCreditScreen(k);
  fadeUpperHalf(1, 30);
  spotlightOn(screen.spotX, screen.spotY, spotlightRadius);
  fadeUpperHalf(32, 63);
  waitForCreditTick(screen.endTick);
  fadeUpperHalf(63, 30);
  spotlightOff(screen.spotX, screen.spotY, spotlightRadius);
  fadeUpperHalf(28, 1);
}

}  // namespace part2
