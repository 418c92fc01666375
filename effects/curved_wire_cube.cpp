// The curved wire cube (slot 19): the twelve edges of a cube under a circling camera, drawn as
// thick speckled grey strokes. Every edge is a cubic curve whose two inner control points circle
// their resting places at their own speeds, so the frame twists and loops; strokes add light where
// they overlap. The window is cleared every frame; nothing is hidden or sorted.
#include <cmath>
#include <memory>

#include "effects/effects.h"
#include "effects/line_effects.h"
#include "engine/engine.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "pc/machine.h"
#include "pc/random.h"

namespace effects {

namespace {

constexpr uint8_t workPage = 4;
constexpr uint8_t lastStrokeColour = 10;  // entries 1..10: one step of light per brush press
constexpr double cameraDistance = 4.2;
constexpr double swing = 20.0;            // radius of the control points' circles, in pixels
constexpr int wobbleEntries = 24;         // entry e: first control point of edge e; e + 12: second
constexpr uint32_t slowestWobble = 100;   // steps a frame: 100..199
constexpr int curveSegments = 10;
constexpr int32_t thetaStep = 19, phiStep = 25;
// kz = r is already in the step camera's oD := r.
constexpr engine::Projection projection{engine::ProjectionForm::plain, 400.0, 0.0, 0, 80, 100,
                                        false, false, 0.0};

const uint8_t edgeVertices[13][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 6}, {6, 7},
                                     {7, 8}, {8, 5}, {1, 5}, {2, 6}, {3, 7}, {4, 8}};

// Everything the effect allocates at its start and releases at its end.
struct WireTables {
  engine::AngleTables angles;
  uint16_t phase[wobbleEntries + 1];
  uint16_t speed[wobbleEntries + 1];
  engine::ScreenPoint points[9];
};

// The brush counter lives for the whole program: it runs on from one call of the effect to the
// next. The mask is rebuilt at every start.
curvedWire::Brush brush = {};

void drawCube(WireTables& t, const engine::StepCamera& camera) {
  const engine::ViewBasis basis = engine::setupView(camera, t.angles, engine::RAxis::asComputed);
  for (int k = 1; k <= 8; ++k) engine::projectVertex(basis, projection, engine::cubeVertices[k], t.points[k]);
  for (int e = 1; e <= 12; ++e) {
    const engine::ScreenPoint& a = t.points[edgeVertices[e][0]];
    const engine::ScreenPoint& b = t.points[edgeVertices[e][1]];
    const double* cosT = t.angles.cosTable;
    const double* sinT = t.angles.sinTable;
    // The first inner control point rests two thirds along the edge, the second one third.
    const int16_t x[4] = {
        a.x,
        static_cast<int16_t>((a.x + 2 * b.x) / 3 + engine::truncToInt(swing * cosT[t.phase[e]])),
        static_cast<int16_t>((2 * a.x + b.x) / 3 + engine::truncToInt(swing * cosT[t.phase[e + 12]])),
        b.x};
    const int16_t y[4] = {
        a.y,
        static_cast<int16_t>((a.y + 2 * b.y) / 3 + engine::truncToInt(swing * sinT[t.phase[e]])),
        static_cast<int16_t>((2 * a.y + b.y) / 3 + engine::truncToInt(swing * sinT[t.phase[e + 12]])),
        b.y};
    curvedWire::curveStroke(brush, x, y);
  }
}

}  // namespace

namespace curvedWire {

void brushLine(Brush& b, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  const int32_t adx = std::abs(x2 - x1), ady = std::abs(y2 - y1);
  int32_t n;
  double stepX, stepY;
  if (adx > ady) {
    n = adx;
    stepX = engine::signOf(x2 - x1);
    stepY = static_cast<double>(y2 - y1) / n;
  } else {
    n = ady;
    stepX = n == 0 ? 0.0 : static_cast<double>(x2 - x1) / n;
    stepY = engine::signOf(y2 - y1);
  }
  uint8_t* page = gfx::pageMemory(gfx::currentPage);
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t x = engine::truncToInt(x1 + i * stepX);
    const int32_t y = engine::truncToInt(y1 + i * stepY);
    for (int32_t dx = -1; dx <= 1; ++dx) {
      for (int32_t dy = -1; dy <= 1; ++dy) {
        const int32_t offset = (y + dy) * 320 + x + dx;
        if (b.mask[b.counter] != 0 && page != nullptr && offset >= 0 && offset < gfx::pageBytes)
          ++page[offset];  // wraps from 255 to 0
        ++b.counter;       // wraps from 255 to 0
      }
    }
  }
}

void curveStroke(Brush& b, const int16_t x[4], const int16_t y[4]) {
  int16_t px = x[0], py = y[0];
  for (int i = 1; i <= curveSegments; ++i) {
    const double t = i / static_cast<double>(curveSegments);
    const double u = 1.0 - t;
    const double b0 = u * u * u, b1 = 3 * t * u * u, b2 = 3 * t * t * u, b3 = t * t * t;
    const auto cx = static_cast<int16_t>(engine::nearestInt(x[0] * b0 + x[1] * b1 + x[2] * b2 + x[3] * b3));
    const auto cy = static_cast<int16_t>(engine::nearestInt(y[0] * b0 + y[1] * b1 + y[2] * b2 + y[3] * b3));
    brushLine(b, px, py, cx, cy);
    px = cx;
    py = cy;
  }
}

}  // namespace curvedWire

void runCurvedWireCubeEffect() {
  // ---- Start ----
  auto t = std::make_unique<WireTables>();
  for (uint8_t c = 1; c <= lastStrokeColour; ++c) {
    const uint8_t v = static_cast<uint8_t>(7 * c);  // entry 10 holds 70; the fades clamp it to 63
    gfx::paletteTable[c] = {v, v, v};
  }
  gfx::setPaletteRange(1, lastStrokeColour);
  engine::StepCamera camera{cameraDistance, 0, 0};
  gfx::selectPage(0);
  engine::buildAngleTables(t->angles);
  for (int e = 1; e <= wobbleEntries; ++e) {
    t->phase[e] = static_cast<uint16_t>(pc::random(engine::stepsPerTurn));
    t->speed[e] = static_cast<uint16_t>(pc::random(100) + slowestWobble);
  }
  for (uint8_t& m : brush.mask) m = static_cast<uint8_t>(pc::random(10));

  frame::EffectFade fade = frame::startEffect(frame::slot::curvedWireCube, frame::slowFade, lastStrokeColour);
  // ---- Frames ----
  do {
    fade.beginFrame();
    for (int e = 1; e <= wobbleEntries; ++e)
      t->phase[e] = static_cast<uint16_t>((t->phase[e] + t->speed[e]) % engine::stepsPerTurn);

    gfx::selectPage(workPage);
    frame::clearWindow(0);
    drawCube(*t, camera);
    frame::showWindow(workPage);
    pc::endFrame();

    camera.theta = engine::stepAngle(camera.theta, thetaStep);
    camera.phi = engine::stepAngle(camera.phi, phiStep);
  } while (fade.goesOn());

  // ---- End ----
  frame::closeWindow();
}

}  // namespace effects
