// Twin radial gradients: two sets of coloured concentric circles, each centred on a point that
// loops along its own path, woven together on a one-pixel checkerboard: one colour of the board
// shows the distance to the first centre, the other the distance to the second.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "effects/effects.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "pc/machine.h"

namespace effects {

namespace {

constexpr int tableRows = 140;     // a = 0..139
constexpr int tableColumns = 180;  // b = 0..179
// Uncapped, the far corner of the table would hold about 226, the root of 139 * 139 + 179 * 179;
// the cap keeps every entry within the colours the palette routine sets.
constexpr uint8_t farthestColour = 190;
constexpr double angle1Step = 0.0698131700797732;  // 4 degrees
constexpr double angle2Step = 0.1847995678582231;  // 2 pi / 34
constexpr double radius1 = 40.0, radius2 = 45.0;

struct Centre {
  uint8_t x, y;
};

void setGradientPalette() {
  // The three ramps run yellow to red (1..64), red to blue (64..127) and blue to cyan (128..190).
  // Entry 64 is written by the first two with the same red, so they join without a step.
  for (int k = 1; k <= 64; ++k) gfx::paletteTable[k] = {63, static_cast<uint8_t>(64 - k), 0};
  for (int k = 1; k <= 64; ++k)
    gfx::paletteTable[63 + k] = {static_cast<uint8_t>(64 - k), 0, static_cast<uint8_t>(k - 1)};
  for (int k = 1; k <= 63; ++k) gfx::paletteTable[127 + k] = {0, static_cast<uint8_t>(k - 1), 63};
  gfx::setPaletteRange(0, 190);
}

Centre centreOf(double x, double y, double radius, double p, double q) {
  // Each sum in brackets below stays within about +-1.22, the root of 1.5. With radius 45 around
  // 60 a coordinate runs from 5 to 115, so it fits a byte and keeps the lookups in drawGradients
  // inside the table.
  const double tilt = std::sin(M_PI / 4) * std::cos(p) * std::cos(q);
  return {static_cast<uint8_t>(std::nearbyint(x - radius * (tilt + std::sin(p) * std::cos(q)))),
          static_cast<uint8_t>(std::nearbyint(y - radius * (tilt + std::sin(q))))};
}

void drawGradients(const std::vector<uint8_t>& distance, Centre c1, Centre c2) {
  for (int a = 0; a < tableRows; ++a) {
    for (int b = 0; b < tableColumns; ++b) {
      const Centre c = (a + b) % 2 == 0 ? c1 : c2;
      // With the centre at (70, 60), the cell a = 73, b = 64 reads entry 3 * 180 + 4, which holds
      // 5.
      const uint8_t v = distance[gfx::index(std::abs(a - c.x) * tableColumns + std::abs(b - c.y))];
      gfx::putPixel(static_cast<uint16_t>(a + 10), static_cast<uint16_t>(b + 10), v);
    }
  }
}

}  // namespace

void runTwinGradientsEffect() {
  gfx::selectPage(0);
  frame::clearWindow(0);
  std::vector<uint8_t> distance(tableRows * tableColumns);
  // The largest sum, 51362, still fits the 16-bit argument; a larger table could overflow it.
  for (int a = 0; a < tableRows; ++a)
    for (int b = 0; b < tableColumns; ++b)
      distance[gfx::index(a * tableColumns + b)] =
          std::min(farthestColour, gfx::intSqrt(static_cast<uint16_t>(b * b + a * a)));
  setGradientPalette();

  double a1 = 10.0, a2 = 10.0, b1 = 50.0, b2 = 30.0;
  frame::EffectFade fade = frame::startEffect(frame::slot::twinGradients, frame::fastFade);

  do {
    fade.beginFrame();

    // The first angle turns once in 90 frames and the second in 34, so both paths repeat after
    // 1530 frames.
    a1 += angle1Step;
    a2 += angle2Step;
    const Centre c1 = centreOf(70, 60, radius1, a1, a2);
    b1 += angle1Step;
    b2 += angle2Step;
    const Centre c2 = centreOf(60, 60, radius2, b1, b2);
    gfx::selectPage(4);
    frame::clearWindow(0);
    drawGradients(distance, c1, c2);
    frame::showWindow(4);
    pc::endFrame();
  } while (fade.goesOn());

  gfx::fadePaletteRange(1, 190, 0);
  gfx::selectPage(0);
  frame::clearWindow(0);
}

}  // namespace effects
