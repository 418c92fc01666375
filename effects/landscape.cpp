// Landscape: a 20 x 25 grid of a height field seen from the front and above, each cell two
// flat-shaded triangles coloured by height (water, greens, grey summits), gliding over a larger
// procedural height texture along a closed Lissajous-like path.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "effects/effects.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "pc/machine.h"

namespace effects {

namespace {

constexpr int pathLength = 2100;
constexpr double pathStepA = 0.031415926535897934;  // pi / 100
constexpr double pathStepB = 0.008975979010256553;  // pi / 350
constexpr double pathStepC = 0.020943951023931956;  // pi / 150
constexpr int gridColumns = 20;
constexpr int gridRows = 25;
constexpr int waterHeight = 64;
constexpr uint8_t skyColour = 2;

struct PathStep {
  int8_t dx, dy;
};

void setLandscapePalette() {
  gfx::paletteTable[1] = {0, 0, 50};
  gfx::paletteTable[2] = {0, 0, 30};
  for (int k = 3; k <= 127; ++k) gfx::paletteTable[k] = {0, static_cast<uint8_t>(k / 3), 0};
  for (int k = 1; k <= 63; ++k) {
    const auto grey = static_cast<uint8_t>(k + 17);
    gfx::paletteTable[127 + k] = {grey, grey, grey};
  }
  gfx::setPaletteRange(1, 190);
}

void buildHeightTexture() {
  gfx::selectPage(4);
  gfx::clearPage();
  for (uint16_t x = 29; x <= 196; ++x) {
    for (uint16_t y = 28; y <= 197; ++y) {
      const int v = static_cast<int>(60 * std::cos(M_PI * y / 100) * std::sin(M_PI * x / 100) *
                                         (std::cos(M_PI * x / 15) + std::cos(M_PI * y / 15)) +
                                     120);
      gfx::putPixel(x, y, static_cast<uint8_t>(v == 0 ? 1 : v));
    }
  }
}

void buildFlightPath(std::vector<PathStep>& path) {
  double a = 0, b = 0, c = 0;
  for (int n = 0; n < pathLength; ++n) {
    a += pathStepA;
    b += pathStepB;
    c += pathStepC;
    path[gfx::index(n)] = {static_cast<int8_t>(80 * std::cos(a) * std::sin(c) * std::sin(b)),
               static_cast<int8_t>(80 * std::sin(a) * std::sin(c))};
  }
}

// The height of grid vertex (c, r) at texture offset (ox, oy); reads beyond the texture see 0,
// so everything below the water level is flat water.
int gridHeight(const uint8_t* texture, int ox, int oy, int c, int r) {
  const int offset = (oy + r) * 320 + ox + c;
  const int v = offset < gfx::pageBytes ? texture[offset] : 0;
  return std::max(waterHeight, v);
}

int16_t projectX(int c, int r) { return static_cast<int16_t>(((r + 30) * c) / 4 + 40 - r); }
int16_t projectY(int r, int h) { return static_cast<int16_t>(4 * r + 120 - h / 3); }

// Far rows first, so nearer triangles cover farther ones.
void drawLandscape(const uint8_t* texture, int ox, int oy) {
  for (int c = 1; c <= gridColumns; ++c) {
    for (int r = 1; r <= gridRows; ++r) {
      const int h1 = gridHeight(texture, ox, oy, c - 1, r - 1);
      const int h2 = gridHeight(texture, ox, oy, c - 1, r);
      const int h3 = gridHeight(texture, ox, oy, c, r - 1);
      const int h4 = gridHeight(texture, ox, oy, c, r);
      gfx::fillTriangle(projectX(c - 1, r - 1), projectY(r - 1, h1), projectX(c - 1, r),
                        projectY(r, h2), projectX(c, r - 1), projectY(r - 1, h3),
                        static_cast<uint8_t>((h1 + h2 + h3) / 3 - 63));
      gfx::fillTriangle(projectX(c - 1, r), projectY(r, h2), projectX(c, r - 1),
                        projectY(r - 1, h3), projectX(c, r), projectY(r, h4),
                        static_cast<uint8_t>((h2 + h3 + h4) / 3 - 63));
    }
  }
}

// The 140 x 140 block of page 5 at (40, 20) onto the screen at (10, 50).
void showLandscape() {
  const gfx::Page from = gfx::pageMemory(5);
  const gfx::Page to = gfx::pageMemory(0);
  for (int row = 0; row < 140; ++row)
    std::memcpy(to + (50 + row) * 320 + 10, from + (20 + row) * 320 + 40, 140);
}

}  // namespace

void runLandscapeEffect() {
  setLandscapePalette();
  std::vector<PathStep> path(pathLength);
  buildHeightTexture();
  buildFlightPath(path);

  int n = 0, ox = 0, oy = 0;
  frame::EffectFade fade = frame::startEffect(frame::slot::landscape, frame::slowFade);
  gfx::selectPage(0);
  gfx::fillRect(frame::windowOffset, frame::windowWidth, frame::windowHeight / 2, skyColour);

  const uint8_t* texture = gfx::pageMemory(4);
  do {
    fade.beginFrame();

    gfx::selectPage(5);
    gfx::fillRect(3240, 140, 90, skyColour);
    gfx::fillRect(32040, 140, 90, 0);
    drawLandscape(texture, ox, oy);
    n = (n + 1) % pathLength;
    ox = path[gfx::index(n)].dx + 100;
    oy = path[gfx::index(n)].dy + 100;
    gfx::selectPage(0);
    showLandscape();
    pc::endFrame();
  } while (fade.goesOn());

  gfx::selectPage(0);
  frame::clearWindow(0);
  gfx::fadePaletteRange(1, 190, 0);
}

}  // namespace effects
