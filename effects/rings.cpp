// Ring interference: two systems of concentric rings, each centred on a point that loops along
// its own path, overlap in the window; where their parities agree the pixel is a dark red tone,
// where they differ a green tone, both grained by a fixed noise texture.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "effects/effects.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "pc/machine.h"
#include "pc/random.h"

namespace effects {

namespace {

constexpr int parityRows = 142;     // a = 0..141
constexpr int parityColumns = 179;  // b = 0..178
constexpr int noiseColumns = 185;
constexpr uint8_t ringWidth = 20;
constexpr int pathLength = 1851;
constexpr double angle1Step = 0.0698131700797732;  // 4 degrees
constexpr double angle2Step = 0.1847995678582231;  // 2 pi / 34
constexpr double pathRadius1 = 30.0;
constexpr double pathRadius2 = 30.0;
constexpr uint8_t sameTone = 50;
constexpr uint8_t otherTone = 120;

struct PathPoint {
  int8_t x, y;
};

struct RingTables {
  std::vector<uint16_t> parity = std::vector<uint16_t>(parityRows * 180);
  // Column 180 is never filled; it stays 0 and is read when column 179 is smoothed.
  std::vector<uint8_t> noise = std::vector<uint8_t>(parityRows * noiseColumns);
  std::vector<PathPoint> first = std::vector<PathPoint>(pathLength);
  std::vector<PathPoint> second = std::vector<PathPoint>(pathLength);

  uint16_t& ring(int a, int b) { return parity[gfx::index(a * 180 + b + 1)]; }
  uint8_t& grain(int a, int b) { return noise[gfx::index(a * noiseColumns + b)]; }
};

void setRingPalette() {
  for (int k = 1; k <= 63; ++k) {
    gfx::paletteTable[37 + k] = {static_cast<uint8_t>(k), 0, 0};
    gfx::paletteTable[100 + k] = {0, static_cast<uint8_t>(k), 0};
  }
  gfx::setPaletteRange(1, 190);
}

void buildTables(RingTables& t) {
  for (int a = 0; a < parityRows; ++a) {
    for (int b = 0; b < parityColumns; ++b) {
      t.grain(a, b + 1) = static_cast<uint8_t>(pc::random(60));
      const auto squares = static_cast<uint16_t>(b * b + a * a);
      t.ring(a, b) = gfx::intSqrt(squares) % ringWidth >= ringWidth / 2 ? 1 : 0;
    }
  }
  for (int a = 0; a < parityRows; ++a) t.grain(a, 0) = static_cast<uint8_t>(pc::random(60));
  // Right to left, so the right neighbour is already smoothed; dividing three by six also halves
  // the level.
  for (int b = parityColumns - 1; b >= 0; --b)
    for (int a = 0; a < parityRows; ++a)
      t.grain(a, b + 1) =
          static_cast<uint8_t>((t.grain(a, b) + t.grain(a, b + 2) + t.grain(a, b + 1)) / 6);
}

PathPoint pathPoint(double a1, double a2, double radius) {
  const double tilt = std::sin(M_PI / 4) * std::cos(a1) * std::cos(a2);
  return {static_cast<int8_t>(std::nearbyint(-radius * (tilt + std::sin(a1) * std::cos(a2)))),
          static_cast<int8_t>(std::nearbyint(-radius * (tilt + std::sin(a2))))};
}

void buildPaths(RingTables& t) {
  double a1 = 10.0, a2 = 10.0, b1 = 50.0, b2 = 30.0;
  for (int n = 0; n < pathLength; ++n) {
    a1 += angle1Step;
    a2 += angle2Step;
    t.first[gfx::index(n)] = pathPoint(a1, a2, pathRadius1);
    b1 += angle1Step;
    b2 += angle2Step;
    t.second[gfx::index(n)] = pathPoint(b1, b2, pathRadius2);
  }
}

// Straight onto the screen, x 10..149, y 11..188.
void drawRings(RingTables& t, int n) {
  const int c1x = t.first[gfx::index(n)].x + 75, c1y = t.first[gfx::index(n)].y + 85;
  const int c2x = t.second[gfx::index(n)].x + 75, c2y = t.second[gfx::index(n)].y + 85;
  const gfx::Page screen = gfx::pageMemory(0);
  for (int a = 0; a < 140; ++a) {
    for (int b = 0; b < 178; ++b) {
      const uint16_t p1 = t.ring(std::abs(a - c1x), std::abs(b - c1y));
      const uint16_t p2 = t.ring(std::abs(a - c2x), std::abs(b - c2y));
      screen[(11 + b) * 320 + 10 + a] =
          static_cast<uint8_t>(t.grain(a, b + 1) + (p1 != p2 ? otherTone : sameTone));
    }
  }
}

}  // namespace

void runRingsEffect() {
  pc::randomize();
  setRingPalette();
  RingTables tables;
  buildTables(tables);
  buildPaths(tables);

  int n = 0;
  frame::EffectFade fade = frame::startEffect(frame::slot::rings, frame::slowFade);

  do {
    fade.beginFrame();

    if (++n > pathLength - 1) n = 0;
    drawRings(tables, n);
    pc::endFrame();
  } while (fade.goesOn());

  gfx::selectPage(0);
  frame::clearWindow(0);
  gfx::fadePaletteRange(1, 190, 0);
}

}  // namespace effects
