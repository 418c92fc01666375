// The glowing point cloud (slot 20): 200 random points filling a cube, seen by a camera that
// orbits the cloud's centre from inside it. Every point is a green disc that grows and brightens
// as it comes nearer; overlapping discs add their colours, so dense regions glow. One frame a
// retrace.
#include <cmath>
#include <memory>

#include "effects/effects.h"
#include "effects/line_effects.h"
#include "engine/view.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "pc/random.h"

namespace effects {

namespace {

constexpr uint8_t workPage = 4;
constexpr int pointCount = 200;
constexpr double cameraDistance = 2.0;
constexpr double depthOffset = 5.0;  // keeps every point in front of the eye
constexpr double startA = -1.2, stepA = 0.03, stepB = 0.021;
constexpr double focalX = 70.0, focalY = 90.0, sizeFactor = 60.0;
constexpr int16_t centreX = 80, centreY = 100;

struct ScreenDisc {
  int16_t x, y, size;
};

void drawCloud(const engine::Vertex* points, ScreenDisc* screen, double A, double B) {
  const double D = cameraDistance;
  const engine::Vec3 C{D * std::cos(A), D * std::sin(A) * std::sin(B), D * std::sin(A) * std::cos(B)};
  const engine::Vec3 H{1.0, 0.0, std::cos(B)};
  const engine::ViewBasis basis = engine::completeView(C, D, H, engine::RAxis::normalised);
  for (int k = 1; k <= pointCount; ++k) {
    const engine::CameraPoint c = engine::cameraCoords(basis, points[k], depthOffset);
    screen[k] = {static_cast<int16_t>(engine::truncToInt(focalX * c.xc / c.zc) + centreX),
                 static_cast<int16_t>(centreY - engine::truncToInt(focalY * c.yc / c.zc)),
                 static_cast<int16_t>(engine::truncToInt(sizeFactor / c.zc))};
  }
  for (int k = 1; k <= pointCount; ++k)
    pointCloud::disc(screen[k].x, screen[k].y, static_cast<int16_t>(screen[k].size / 3),
                     static_cast<uint8_t>(screen[k].size + 10));
}

void addAt(int32_t x, int32_t y, uint8_t c) {
  if (x < 0 || x >= gfx::pageWidth || y < 0 || y >= gfx::pageHeight) return;
  const auto px = static_cast<uint16_t>(x), py = static_cast<uint16_t>(y);
  gfx::putPixel(px, py, static_cast<uint8_t>(gfx::getPixel(px, py) + c));
}

}  // namespace

namespace pointCloud {

void disc(int16_t cx, int16_t cy, int16_t r, uint8_t c) {
  for (int32_t n = r; n >= 1; --n) {
    const auto inside = static_cast<int16_t>(r * r - n * n);  // a 16-bit integer
    // Negative only when r * r wraps (radii above 181, which no point of the cloud comes near).
    const int32_t w = inside <= 0 ? 0 : engine::nearestInt(std::sqrt(static_cast<double>(inside)));
    for (int32_t x = cx - w; x <= cx + w; ++x) {
      addAt(x, cy + n, c);
      addAt(x, cy - n, c);
    }
  }
  for (int32_t x = cx - r; x <= cx + r; ++x) addAt(x, cy, c);
}

}  // namespace pointCloud

void runPointCloudEffect() {
  // ---- Start ----
  auto points = std::make_unique<engine::Vertex[]>(pointCount + 1);
  auto screen = std::make_unique<ScreenDisc[]>(pointCount + 1);
  for (int k = 1; k <= pointCount; ++k) {
    const double x = pc::random(81) / 10.0 - 4;
    const double y = pc::random(81) / 10.0 - 4;
    const double z = pc::random(81) / 10.0 - 4;
    points[gfx::index(k)] = {x, y, z};
  }
  double A = startA, B = 0.0;
  for (uint8_t k = 0; k <= 63; ++k) gfx::paletteTable[k] = {0, k, 0};
  for (int k = 64; k <= 190; ++k) gfx::paletteTable[k] = {0, 63, 0};
  gfx::setPaletteRange(0, 190);

  frame::EffectFade fade = frame::startEffect(frame::slot::pointCloud, frame::slowFade);
  // ---- Frames ----
  do {
    fade.beginFrame();

    gfx::selectPage(workPage);
    gfx::clearPage();
    drawCloud(points.get(), screen.get(), A, B);
    gfx::waitRetrace();
    frame::showWindow(workPage);

    A += stepA;
    B += stepB;
  } while (fade.goesOn());

  // ---- End ----
  frame::closeWindow();
}

}  // namespace effects
