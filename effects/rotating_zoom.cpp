// Rotating zoom of a tiled picture: a small picture repeated as a wallpaper turns and pulses in
// size while the whole pattern drifts diagonally, sampled at half resolution (2 x 2 blocks) on
// page 4 and copied into the window.
#include <cmath>
#include <cstdint>
#include <vector>

#include "archive/archive.h"
#include "effects/effects.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "pc/machine.h"

namespace effects {

namespace {

constexpr int pictureColumns = 76;
constexpr int pictureRows = 92;
constexpr int tileSide = 221;  // rows and columns -110..110
constexpr int tileCentre = 110;
constexpr int32_t startX0 = 240, startY0 = 210;
constexpr double rotationStep = 0.05, scaleStep = 0.1;

struct TileBuffer {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(tileSide * tileSide, 0);
  uint8_t& at(int row, int column) {
    return bytes[gfx::index((row + tileCentre) * tileSide + column + tileCentre)];
  }
};

void loadZoomPalette() {
  uint8_t rgb[190 * 3];
  archive::openArchive();
  archive::seekArchive(archive::zoomPalette.offset);
  archive::readArchive(rgb, sizeof rgb);
  archive::closeArchive();
  for (int e = 0; e < 190; ++e) gfx::paletteTable[e + 1] = {rgb[3 * e], rgb[3 * e + 1], rgb[3 * e + 2]};
  gfx::setPaletteRange(1, 190);
}

// The picture in rows 1..92, columns 1..76; then the three negative quadrants as copies of the
// cells 110 further on, so that negative remainders continue the wallpaper.
void buildTileBuffer(TileBuffer& tile) {
  uint8_t picture[pictureColumns * pictureRows];
  archive::openArchive();
  archive::seekArchive(archive::zoomTile.offset);
  archive::readArchive(picture, sizeof picture);
  archive::closeArchive();
  for (int k = 0; k < pictureColumns * pictureRows; ++k)
    tile.at(k % pictureRows + 1, k / pictureRows + 1) = picture[k];
  for (int r = -110; r <= 0; ++r)
    for (int c = -110; c <= 0; ++c) tile.at(r, c) = tile.at(r + 110, c + 110);
  for (int r = -110; r <= 0; ++r)
    for (int c = 0; c <= 110; ++c) tile.at(r, c) = tile.at(r + 110, c);
  for (int r = 0; r <= 110; ++r)
    for (int c = -110; c <= 0; ++c) tile.at(r, c) = tile.at(r, c + 110);
}

int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

void drawZoom(TileBuffer& tile, int32_t x0, int32_t y0, double cR, double sR) {
  const gfx::Page page = gfx::pageMemory(4);
  for (int j = -35; j <= 35; ++j) {
    for (int i = -45; i <= 45; ++i) {
      const int16_t u = low16(static_cast<int32_t>(j * sR + i * cR) + x0);
      const int16_t v = low16(static_cast<int32_t>(i * sR - j * cR) + y0);
      const uint8_t colour = tile.at(u % 110 + 1, v % 95 + 1);
      const int offset = (2 * i + 100) * 320 + 2 * j + 80;
      page[offset] = colour;
      page[offset + 1] = colour;
      page[offset + 320] = colour;
      page[offset + 321] = colour;
    }
  }
}

}  // namespace

void runRotatingZoomEffect() {
  TileBuffer tile;
  gfx::selectPage(0);
  frame::clearWindow(0);
  loadZoomPalette();
  buildTileBuffer(tile);
  gfx::selectPage(4);
  gfx::clearPage();

  int32_t x0 = startX0, y0 = startY0;
  double rotation = 0.0, scale = 1.0;
  frame::EffectFade fade = frame::startEffect(frame::slot::rotatingZoom, frame::fastFade);

  do {
    fade.beginFrame();

    ++x0;
    ++y0;
    const double cR = 4 * std::sin(scale) * std::cos(rotation);
    const double sR = 4 * std::cos(scale) * std::sin(rotation);
    rotation += rotationStep;
    scale += scaleStep;
    gfx::selectPage(4);
    drawZoom(tile, x0, y0, cR, sR);
    frame::showWindow(4);
    pc::endFrame();
  } while (fade.goesOn());

  gfx::selectPage(0);
  frame::clearWindow(0);
  gfx::fadePaletteRange(1, 190, 0);
}

}  // namespace effects
