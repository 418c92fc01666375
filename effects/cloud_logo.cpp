// The cloud texture and the sliding logo, slot 3: a blue cloud texture grown from seeded noise
// fades in over the whole screen, then a red logo is assembled on it from twelve pieces that
// slide in from the four edges on fixed ticks of the music. Before its last tick the effect
// leaves the title picture on page 5 and the band map on page 4 for the opening of the text
// area, then flashes the screen to white on tick 1301 and fades to black.
//
// The clouds: 161 x 101 noise values, blurred, then magnified ten times over by doubling the
// top-left quarter with averaged in-between samples, shifted, darkened towards the edges by a
// vignette and given black borders. The seed is fixed, so the clouds are the same on every run.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "archive/archive.h"
#include "effects/effects.h"
#include "effects/intro_parts.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "pc/machine.h"
#include "pc/random.h"

namespace effects {

namespace {

// ---- Archive regions ----
constexpr uint16_t paletteBytes = 768;

// ---- Clouds ----
constexpr uint32_t cloudSeed = 80;
constexpr int zoomPasses = 10;
constexpr int vignetteRings = 25;

// ---- Logo ----
constexpr uint16_t logoDrop = 28;  // the logo picture is shown this many rows lower
constexpr uint8_t pieceOrder[13] = {0, 7, 3, 12, 5, 1, 6, 10, 2, 9, 11, 4, 8};
constexpr uint32_t pieceTicks[13] = {0,    1082, 1090, 1098, 1105, 1113, 1121,
                                     1129, 1137, 1145, 1153, 1160, 1168};
enum SlideFrom : uint8_t { fromTop, fromBottom, fromRight, fromLeft };  // (piece - 1) mod 4
constexpr uint8_t slideSteps = 5;                      // composited frames per slide
constexpr uint16_t pieceBufferSide = 101;              // buffer (bx, by) at bx * 101 + by

// ---- Hand-over and flash ----
constexpr uint8_t titleColourFrom[4] = {0, 250, 7, 15};
constexpr uint8_t titleColourTo[4] = {191, 192, 193, 194};
constexpr uint16_t bandFirstColumn = 161;
constexpr uint32_t flashTick = 1301;
constexpr int flashSteps = 30;

uint8_t* page(uint8_t n) { return gfx::pageMemory(n); }

// A page byte by offset; offsets past the page (a box edge on the last row) read as 0.
uint8_t pageByte(const uint8_t* p, uint32_t offset) {
  return offset < gfx::pageBytes ? p[offset] : 0;
}

void readRegion(uint32_t offset, uint8_t* target, uint16_t count) {
  archive::openArchive();
  archive::seekArchive(offset);
  archive::readArchive(target, count);
  archive::closeArchive();
}

// ---- The clouds ----

// Each pass spreads the top-left quarter of page 4 over page 5 at twice the size, the
// in-between samples the averages of their neighbours.
void zoomQuadrant() {
  uint8_t* target = page(5);
  uint8_t* source = page(4);
  for (uint32_t i = 0; i < 160; ++i)
    for (uint32_t j = 0; j < 100; ++j) target[2 * j * 320 + 2 * i] = source[j * 320 + i];
  gfx::selectPage(4);
  gfx::copyPage(5);
  // Position x = 320 is the first pixel of the next row; rows below 199 count as 0.
  auto P = [source](uint32_t x, uint32_t y) -> uint32_t {
    return y > 199 ? 0 : pageByte(source, y * 320 + x);
  };
  for (uint32_t i = 0; i < 160; ++i) {
    for (uint32_t j = 0; j < 100; ++j) {
      const uint32_t x = 2 * i, y = 2 * j;
      const uint32_t here = P(x, y), right = P(x + 2, y), below = P(x, y + 2),
                     diagonal = P(x + 2, y + 2);
      target[y * 320 + x + 1] = static_cast<uint8_t>((here + right) / 2);
      target[(y + 1) * 320 + x] = static_cast<uint8_t>((here + below) / 2);
      target[(y + 1) * 320 + x + 1] = static_cast<uint8_t>((here + right + below + diagonal) / 4);
    }
  }
  gfx::selectPage(5);
  gfx::frameRect(321, 319, 199, 0);
  gfx::drawLine(0, 0, 0, 199, 0);
  gfx::scrollBlockLeft(0, 320, 200, 1);
  gfx::scrollBlockUp(0, 320, 200, 1);
}

// Ring i of the border (25 rings) darkens by 24 - i, down to 0.
void vignette() {
  uint8_t* clouds = page(5);
  auto darken = [clouds](uint32_t x, uint32_t y, uint8_t d) {
    uint8_t& c = clouds[y * 320 + x];
    c = c > d ? static_cast<uint8_t>(c - d) : 0;
  };
  for (uint32_t i = 0; i < vignetteRings; ++i) {
    const uint8_t d = static_cast<uint8_t>(vignetteRings - 1 - i);
    for (uint32_t y = i + 1; y <= 199 - i; ++y) darken(i, y, d);
    for (uint32_t y = i; y <= 198 - i; ++y) darken(319 - i, y, d);
    for (uint32_t x = i; x <= 318 - i; ++x) darken(x, i, d);
    for (uint32_t x = i + 1; x <= 319 - i; ++x) darken(x, 199 - i, d);
  }
}

// ---- The logo's pieces ----

struct PieceBox {
  uint16_t xmin, xmax, ymin, ymax;  // xmax and ymax one past the piece's last column and row
};

// The box of the page-6 pixels of piece n; false when the piece map has none.
bool findPieceBox(uint8_t n, PieceBox& box) {
  const uint8_t* map = page(6);
  bool found = false;
  box = {319, 0, 199, 0};
  for (uint16_t y = 0; y < 200; ++y) {
    for (uint16_t x = 0; x < 320; ++x) {
      if (map[y * 320 + x] != n) continue;
      found = true;
      if (x < box.xmin) box.xmin = x;
      if (x > box.xmax) box.xmax = x;
      if (y < box.ymin) box.ymin = y;
      if (y > box.ymax) box.ymax = y;
    }
  }
  ++box.xmax;
  ++box.ymax;
  // A box wider or taller than the buffer (a damaged piece map) is cut to the buffer's size.
  if (box.xmax - box.xmin >= pieceBufferSide)
    box.xmax = static_cast<uint16_t>(box.xmin + pieceBufferSide - 1);
  if (box.ymax - box.ymin >= pieceBufferSide)
    box.ymax = static_cast<uint16_t>(box.ymin + pieceBufferSide - 1);
  return found;
}

void cutPiece(uint8_t n, const PieceBox& box, std::vector<uint8_t>& buffer) {
  std::fill(buffer.begin(), buffer.end(), 0);
  const uint8_t* map = page(6);
  const uint8_t* logo = page(7);
  for (uint16_t bx = 0; bx <= box.xmax - box.xmin; ++bx) {
    for (uint16_t by = 0; by <= box.ymax - box.ymin; ++by) {
      const uint32_t offset = (box.ymin + by) * 320u + box.xmin + bx;
      buffer[gfx::index(bx * pieceBufferSide + by)] = pageByte(map, offset) == n ? pageByte(logo, offset) : 0;
    }
  }
}

// The buffer onto page 4 with its top-left at (left, top); pixels outside the page are skipped.
void putPiece(const PieceBox& box, const std::vector<uint8_t>& buffer, int32_t left, int32_t top) {
  uint8_t* target = page(4);
  for (int32_t bx = 0; bx <= box.xmax - box.xmin; ++bx) {
    for (int32_t by = 0; by <= box.ymax - box.ymin; ++by) {
      const int32_t x = left + bx, y = top + by;
      if (x < 0 || x > 319 || y < 0 || y > 199) continue;
      target[y * 320 + x] = buffer[gfx::index(bx * pieceBufferSide + by)];
    }
  }
}

// The screen := page 4 where it is not 0, else page 5 (the clouds and the pieces so far).
void compositePieces() {
  uint8_t* screen = page(0);
  const uint8_t* piece = page(4);
  const uint8_t* below = page(5);
  for (uint32_t o = 0; o < gfx::pageBytes; ++o) screen[o] = piece[o] != 0 ? piece[o] : below[o];
}

// The piece starts against its edge and travels its distance in five composited frames; the
// frames have no wait of their own and are paced so that each one is seen.
void slidePiece(uint8_t n, const PieceBox& box, const std::vector<uint8_t>& buffer) {
  const SlideFrom from = static_cast<SlideFrom>((n - 1) % 4);
  int32_t distance = 0;
  switch (from) {
    case fromTop:
      putPiece(box, buffer, box.xmin, 0);
      distance = box.ymin;
      break;
    case fromBottom:
      putPiece(box, buffer, box.xmin, 200 - box.ymax + box.ymin);
      distance = 200 - box.ymax;
      break;
    case fromRight:
      putPiece(box, buffer, 320 - box.xmax + box.xmin, box.ymin);
      distance = 320 - box.xmax;
      break;
    case fromLeft:
      putPiece(box, buffer, 0, box.ymin);
      distance = box.xmin;
      break;
  }
  const uint16_t width = static_cast<uint16_t>(box.xmax - box.xmin);
  const uint16_t height = static_cast<uint16_t>(box.ymax - box.ymin);
  const uint16_t boxOffset = static_cast<uint16_t>(box.ymin * 320 + box.xmin);
  int32_t progress = 0, moved = 0;
  for (uint8_t frame = 0; frame < slideSteps; ++frame) {
    progress += 100 / slideSteps;
    const int32_t step =
        static_cast<int32_t>(progress * static_cast<double>(distance) / 100.0 - moved);
    const uint16_t n16 = static_cast<uint16_t>(step);
    switch (from) {
      case fromTop: gfx::scrollBlockDown(box.xmin, width, box.ymax, n16); break;
      case fromBottom:
        gfx::scrollBlockUp(boxOffset, width, static_cast<uint16_t>(200 - box.ymin), n16);
        break;
      case fromRight:
        gfx::scrollBlockLeft(boxOffset, static_cast<uint16_t>(320 - box.xmin), height, n16);
        break;
      case fromLeft:
        gfx::scrollBlockRight(static_cast<uint16_t>(box.ymin * 320), box.xmax, height, n16);
        break;
    }
    moved += step;
    compositePieces();
    pc::endFrame();
  }
}

// ---- Hand-over ----

// The title picture on page 5, its background values mapped to entries 191 to 194.
void loadTitlePicture() {
  gfx::selectPage(5);
  gfx::clearPage();
  archive::openArchive();
  archive::seekArchive(archive::frameBackground.offset);
  for (int y = 199; y >= 0; --y) {
    for (uint16_t x = 0; x < 320; ++x) {
      uint8_t c = 0;
      archive::readArchive(&c, 1);
      for (int i = 0; i < 4; ++i) {
        if (c == titleColourFrom[i]) {
          c = titleColourTo[i];
          break;
        }
      }
      gfx::putPixel(x, static_cast<uint16_t>(y), c);
    }
  }
  archive::closeArchive();
}

// The band map's right half on page 4.
void loadBandMap() {
  uint8_t row[320];
  gfx::selectPage(4);
  gfx::clearPage();
  archive::openArchive();
  archive::seekArchive(archive::bandMap.offset);
  for (int y = 199; y >= 0; --y) {
    archive::readArchive(row, sizeof row);
    for (uint16_t x = bandFirstColumn; x < 320; ++x)
      gfx::putPixel(x, static_cast<uint16_t>(y), row[x]);
  }
  archive::closeArchive();
}

// A quick flash towards white (paced, without retrace waits), then white fading to black.
void flashToWhite(std::vector<double>& fadeSteps) {
  gfx::PaletteEntry saved[256];
  for (int i = 0; i < 256; ++i) {
    saved[i] = gfx::paletteTable[i];
    fadeSteps[gfx::index(i * 3 + 0)] = (63 - saved[i].red) / static_cast<double>(flashSteps);
    fadeSteps[gfx::index(i * 3 + 1)] = (63 - saved[i].green) / static_cast<double>(flashSteps);
    fadeSteps[gfx::index(i * 3 + 2)] = (63 - saved[i].blue) / static_cast<double>(flashSteps);
  }
  for (int k = 0; k <= flashSteps; ++k) {
    for (int i = 0; i < 256; ++i) {
      gfx::paletteTable[i].red =
          static_cast<uint8_t>(saved[i].red + static_cast<int>(k * fadeSteps[gfx::index(i * 3 + 0)]));
      gfx::paletteTable[i].green =
          static_cast<uint8_t>(saved[i].green + static_cast<int>(k * fadeSteps[gfx::index(i * 3 + 1)]));
      gfx::paletteTable[i].blue =
          static_cast<uint8_t>(saved[i].blue + static_cast<int>(k * fadeSteps[gfx::index(i * 3 + 2)]));
    }
    gfx::setPaletteRange(0, 255);
    pc::endFrame();
  }
  for (gfx::PaletteEntry& e : gfx::paletteTable) e = {63, 63, 63};
  gfx::setPaletteRange(0, 255);
  for (int level = 63; level >= 0; --level) {
    gfx::fadePaletteRange(0, 255, static_cast<uint8_t>(level));
    gfx::waitRetrace();
  }
}

}  // namespace

namespace intro {

void buildCloudTexture(uint32_t seed) {
  gfx::selectPage(5);
  gfx::clearPage();
  gfx::selectPage(4);
  gfx::clearPage();
  pc::setRandomSeed(seed);
  uint8_t* noise = page(5);
  for (uint32_t x = 0; x <= 160; ++x)
    for (uint32_t y = 0; y <= 100; ++y) noise[y * 320 + x] = static_cast<uint8_t>(pc::random(64));
  uint8_t* blurred = page(4);
  for (uint32_t x = 1; x <= 159; ++x) {
    for (uint32_t y = 1; y <= 99; ++y) {
      uint32_t sum = 0;
      for (uint32_t v = y - 1; v <= y + 1; ++v)
        for (uint32_t u = x - 1; u <= x + 1; ++u) sum += noise[v * 320 + u];
      blurred[y * 320 + x] = static_cast<uint8_t>(sum / 9);
    }
  }
  for (int pass = 0; pass < zoomPasses; ++pass) zoomQuadrant();
  gfx::selectPage(5);
  gfx::scrollBlockDown(0, 320, 200, 6);
  gfx::scrollBlockUp(0, 320, 200, 3);
  vignette();
  gfx::frameRect(0, 320, 200, 0);
  gfx::frameRect(321, 319, 2, 0);
  gfx::frameRect(320, 319, 200, 0);  // its bottom row would be row 200 and is not drawn
  gfx::frameRect(63360, 319, 2, 0);
  gfx::frameRect(960, 320, 195, 0);
}

}  // namespace intro

void runCloudLogoEffect() {
  std::vector<uint8_t> pieceBuffer(pieceBufferSide * pieceBufferSide);
  std::vector<double> fadeSteps(256 * 3);
  intro::buildCloudTexture(cloudSeed);

  // The logo picture (moved down) on page 7, the piece map on page 6, the clouds fading in.
  gfx::selectPage(4);
  gfx::clearPage();
  readRegion(archive::pieceMap.offset, page(6), gfx::pageBytes);
  uint8_t palette[paletteBytes];
  archive::openArchive();
  archive::seekArchive(archive::logoPicture.offset);
  archive::readArchive(page(7), gfx::pageBytes);
  archive::readArchive(palette, paletteBytes);
  archive::closeArchive();
  gfx::loadPaletteBlock(palette);
  gfx::selectPage(7);
  gfx::scrollBlockDown(0, 320, 200, logoDrop);

  gfx::fadePaletteRange(0, 255, 0);
  gfx::selectPage(0);
  gfx::copyPage(5);
  gfx::paletteTable[63] = {0, 0, 63};
  gfx::setPaletteRange(63, 63);
  for (uint8_t level = 1; level <= 63; ++level) {
    gfx::fadePaletteRange(0, 255, level);
    gfx::waitRetrace();
  }

  // The twelve pieces, each on its tick; page 5 collects the clouds with the pieces so far.
  for (uint8_t k = 1; k <= 12; ++k) {
    const uint8_t n = pieceOrder[k];
    PieceBox box{};
    const bool present = findPieceBox(n, box);
    if (present) cutPiece(n, box, pieceBuffer);
    gfx::selectPage(4);
    while (frame::tickCount.load() <= pieceTicks[k]) pc::idle();
    if (!present) continue;
    slidePiece(n, box, pieceBuffer);
    gfx::clearPage();
    putPiece(box, pieceBuffer, box.xmin, box.ymin);
    compositePieces();
    gfx::clearPage();
    gfx::selectPage(5);
    gfx::copyPage(0);
  }
  gfx::freePage(7);

  loadTitlePicture();
  loadBandMap();
  frame::waitForTick(flashTick);
  flashToWhite(fadeSteps);
}

}  // namespace effects
