// Glow spray: an invisible emitter wanders along a slow Lissajous curve over a blue window and
// sprays dots around itself; every dot raises the pixel it lands on by one, so its paths build up
// into trails glowing from blue through red to white. It ends with the palette washing to white
// from the top entries down, then fading to black. It draws straight onto the screen.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/effects.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "pc/keyboard.h"
#include "pc/random.h"

namespace effects {

namespace {

constexpr int tableSteps = 5000;
constexpr int spraysPerFrame = 25;
constexpr uint32_t sprayRadius = 15;
constexpr uint8_t glowCeiling = 126;
constexpr double stepA = 0.01, stepB = 0.02, stepC = 0.001, stepD = 0.015;

// Paces the retrace waits across runs of the effect: it is never reset.
uint32_t sprayFrames = 0;

struct SprayTables {
  std::vector<double> sinT = std::vector<double>(tableSteps);
  std::vector<double> cosT = std::vector<double>(tableSteps);
};

void setSprayPalette() {
  for (int k = 1; k <= 63; ++k)
    gfx::paletteTable[k] = {static_cast<uint8_t>(k), 0, static_cast<uint8_t>(63 - k)};
  for (int k = 64; k <= 126; ++k)
    gfx::paletteTable[k] = {63, static_cast<uint8_t>(k - 63), static_cast<uint8_t>(k - 63)};
}

// One dot and its three mirror images around (cx, cy); each raises its pixel by one up to the
// ceiling, inside x 10..150, y 10..190.
void spray(const SprayTables& t, int cx, int cy) {
  const auto d = static_cast<double>(pc::random(sprayRadius));
  const uint32_t e = pc::random(tableSteps);
  const int dx = static_cast<int>(d * t.cosT[e]);
  const int dy = static_cast<int>(d * t.sinT[e]);
  const int points[4][2] = {{cx + dx, cy + dy}, {cx - dx, cy + dy}, {cx + dx, cy - dy}, {cx - dx, cy - dy}};
  const gfx::Page screen = gfx::pageMemory(0);
  for (const auto& p : points) {
    if (p[0] < 10 || p[0] > 150 || p[1] < 10 || p[1] > 190) continue;
    uint8_t& pixel = screen[p[1] * 320 + p[0]];
    if (pixel < glowCeiling) ++pixel;
  }
}

// Entries 126 down to the wave's front brighten by one step each retrace until all are white.
void washToWhite() {
  for (int step = 1; step <= 191; ++step) {
    const int lo = std::max(1, 126 - step);
    for (int entry = 126; entry >= lo; --entry) {
      gfx::PaletteEntry& c = gfx::paletteTable[entry];
      if (c.red < 63) ++c.red;
      if (c.green < 63) ++c.green;
      if (c.blue < 63) ++c.blue;
    }
    gfx::waitRetrace();
    gfx::setPaletteRange(static_cast<uint8_t>(lo), 126);
  }
}

}  // namespace

void runGlowSprayEffect() {
  SprayTables tables;
  gfx::selectPage(0);
  setSprayPalette();
  for (int i = 0; i < tableSteps; ++i) {
    tables.sinT[gfx::index(i)] = std::sin(2 * M_PI * i / tableSteps);
    tables.cosT[gfx::index(i)] = std::cos(2 * M_PI * i / tableSteps);
  }
  gfx::fadePaletteRange(0, 126, 0);
  frame::clearWindow(1);
  for (int level = 0; level <= 63; ++level) {
    gfx::fadePaletteRange(0, 126, static_cast<uint8_t>(level));
    gfx::waitRetrace();
  }

  double a = 0.0, b = 0.0, c = 1.0, d = 0.0;
  // The spray keeps its own fades; of the shared start it takes the counters and the end tick.
  const uint32_t endTick = frame::startEffect(frame::slot::glowSpray, frame::slowFade).endTick;
  while (!pc::keyPressed() && frame::effectTicks <= endTick) {
    a += stepA;
    b += stepB;
    c += stepC;
    d += stepD;
    const double x = 65 * std::sin(b) * std::cos(c);
    const double y = 85 * std::cos(a) * std::sin(d);
    if (++sprayFrames % 5 == 0) gfx::waitRetrace();
    for (int k = 0; k < spraysPerFrame; ++k)
      spray(tables, static_cast<int>(x) + 80, static_cast<int>(y) + 100);
  }

  uint8_t lastKey = 0;
  bool keyRead = false;
  while (pc::keyPressed()) {
    lastKey = pc::readKey();
    keyRead = true;
  }
  if (keyRead && lastKey == 27) frame::abortRequested = true;

  washToWhite();
  for (int level = 63; level >= 0; --level) {
    gfx::waitRetrace();
    gfx::fadePaletteRange(0, 126, static_cast<uint8_t>(level));
  }
  gfx::selectPage(0);
  frame::clearWindow(0);
  gfx::fadePaletteRange(1, 190, 0);
}

}  // namespace effects
