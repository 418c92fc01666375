// The glowing wireframe (slot 17): a red wire object of 36 vertices and 48 edges under a circling
// camera. Edges are colour gradients, brighter where a vertex is nearer; the work page is never
// cleared, only darkened by 5 every frame, so each edge leaves a fading trail. One frame a retrace.
#include <cmath>
#include <memory>

#include "effects/effects.h"
#include "effects/line_effects.h"
#include "engine/view.h"
#include "frame/frame.h"
#include "gfx/gfx.h"

namespace effects {

namespace {

constexpr uint8_t workPage = 4;
constexpr uint8_t decayStep = 5;
constexpr double rho = -6.0;          // camera distance
constexpr double depthOffset = 30.0;  // keeps every vertex far in front of the eye
constexpr double thetaStart = -1.2, thetaStep = 0.06, phiStep = 0.04;
constexpr double shiftA = 1.75;       // added to every vertex's a at each start
constexpr int fadeInFrames = 33;      // the level climbs while the frame count is below this
constexpr engine::Projection projection{engine::ProjectionForm::plain, 120.0, 0.0, 0, 80, 100,
                                        false, true, depthOffset};

constexpr int vertexCount = 36;
constexpr int edgeCount = 48;

// (a, b, c) of vertices 1..36, before the start's shift of a.
const double vertexTable[vertexCount + 1][3] = {
    {0, 0, 0},
    {2.5, -2, -2.5},    {2.5, 2, -2.5},     {-2.5, 2, -2.5},  {-2.5, -2, -2.5}, {3, -2.5, -2},
    {3, 2.5, -2},       {-3, 2.5, -2},      {-3, -2.5, -2},   {1.5, -1.5, 0},   {1.5, 1.5, 0},
    {-1.5, 1.5, 0},     {-1.5, -1.5, 0},    {1.5, -1.5, 2},   {1.5, 1.5, 2},    {-1.5, 1.5, 2},
    {-1.5, -1.5, 2},    {3, -2.5, -2.5},    {3, 2.5, -2.5},   {-3, 2.5, -2.5},  {-3, -2.5, -2.5},
    {-4, -2.5, -2.5},   {-6.5, -2.5, -2.5}, {-6.5, 2.5, -2.5}, {-4, 2.5, -2.5}, {-4, -2.5, 2.5},
    {-6.5, -2.5, 2.5},  {-6.5, 2.5, 2.5},   {-4, 2.5, 2.5},   {-3.5, 2.5, -3},  {3.5, 2.5, -3},
    {3.5, 3, -3},       {-3.5, 3, -3},      {-3.5, 2.5, -5},  {3.5, 2.5, -5},   {3.5, 2.7, -5},
    {-3.5, 2.7, -5},
};

const uint8_t edges[edgeCount][2] = {
    {1, 2},   {2, 3},   {3, 4},   {4, 1},   {5, 17},  {6, 18},  {7, 19},  {8, 20},
    {17, 18}, {18, 19}, {19, 20}, {20, 17}, {5, 9},   {6, 10},  {7, 11},  {8, 12},
    {9, 13},  {10, 14}, {11, 15}, {12, 16}, {13, 14}, {14, 15}, {15, 16}, {16, 13},
    {21, 22}, {22, 23}, {23, 24}, {24, 21}, {25, 26}, {26, 27}, {27, 28}, {28, 25},
    {21, 25}, {22, 26}, {23, 27}, {24, 28}, {29, 30}, {30, 31}, {31, 32}, {32, 29},
    {33, 34}, {34, 35}, {35, 36}, {36, 33}, {29, 33}, {30, 34}, {31, 35}, {32, 36},
};

// Per vertex: screen x, screen y and brightness 0..63 (the effect's 216-byte block).
struct ProjectedVertex {
  int16_t x, y, brightness;
};

// Nearer is brighter; a vertex too near or behind the eye plane goes dark.
int16_t brightnessAt(double z) {
  int32_t b = 100 - engine::truncToInt(z * 4);
  if (b > 100 || b < 0) return 0;
  return static_cast<int16_t>(b > 63 ? 63 : b);
}

void drawObject(const engine::Vertex* vertices, ProjectedVertex* projected, double theta, double phi) {
  const engine::Vec3 E{rho * std::cos(theta), rho * std::sin(phi) * std::sin(theta),
                       rho * std::sin(theta) * std::cos(phi)};
  const engine::Vec3 U{1.0, 0.0, std::cos(phi)};
  const engine::ViewBasis basis = engine::completeView(E, rho, U, engine::RAxis::asComputed);
  for (int k = 1; k <= vertexCount; ++k) {
    engine::ScreenPoint s{};
    const double z = engine::projectVertex(basis, projection, vertices[k], s);
    projected[k] = {s.x, s.y, brightnessAt(z)};
  }
  for (const auto& e : edges) {
    const ProjectedVertex& a = projected[e[0]];
    const ProjectedVertex& b = projected[e[1]];
    glowWireframe::gradientLine(a.x, a.y, b.x, b.y, a.brightness, b.brightness);
  }
}

}  // namespace

namespace glowWireframe {

void maxPlot(int16_t x, int16_t y, uint8_t c) {
  if (x < 0 || x >= gfx::pageWidth || y < 0 || y >= gfx::pageHeight) return;
  const uint8_t old = gfx::getPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
  if (old == 0 || old < c) gfx::putPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), c);
}

void gradientLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t c1, int16_t c2) {
  const bool xMajor = std::abs(x1 - x2) > std::abs(y1 - y2);
  // Start at the smaller coordinate of the major axis, with that end's colour.
  const bool swap = xMajor ? x1 > x2 : y1 > y2;
  const int32_t xs = swap ? x2 : x1, ys = swap ? y2 : y1, cs = swap ? c2 : c1;
  const int32_t xe = swap ? x1 : x2, ye = swap ? y1 : y2, ce = swap ? c1 : c2;
  const int32_t n = xMajor ? xe - xs : ye - ys;
  for (int32_t i = 0; i < n; ++i) {
    int32_t x, y;
    if (xMajor) {
      x = xs + i;
      y = engine::truncToInt(ys + i * static_cast<double>(ye - ys) / (xe - xs));
    } else {
      y = ys + i;
      x = engine::truncToInt(xs + i * static_cast<double>(xe - xs) / (ye - ys));
    }
    const int32_t colour = engine::truncToInt(cs + i * static_cast<double>(ce - cs) / n);
    if (x < 0 || x >= gfx::pageWidth || y < 0 || y >= gfx::pageHeight) continue;
    maxPlot(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint8_t>(colour));
  }
}

void decayPage() {
  uint8_t* page = gfx::pageMemory(gfx::currentPage);
  if (page == nullptr) return;
  for (uint32_t i = 0; i < gfx::pageBytes; ++i)
    page[i] = page[i] < decayStep ? 0 : static_cast<uint8_t>(page[i] - decayStep);
}

}  // namespace glowWireframe

void runGlowWireframeEffect() {
  // ---- Start ----
  auto projected = std::make_unique<ProjectedVertex[]>(vertexCount + 1);
  for (uint8_t i = 0; i <= 63; ++i) gfx::paletteTable[i] = {i, 0, 0};
  gfx::setPaletteRange(0, 255);
  // The shift goes into a fresh copy of the table, so that every run shows the same object.
  auto vertices = std::make_unique<engine::Vertex[]>(vertexCount + 1);
  for (int k = 1; k <= vertexCount; ++k)
    vertices[gfx::index(k)] = {vertexTable[k][0] + shiftA, vertexTable[k][1], vertexTable[k][2]};
  double theta = thetaStart, phi = 0.0;
  gfx::selectPage(workPage);
  gfx::clearPage();
  gfx::fadePaletteRange(1, 190, 0);
  uint8_t level = 1;
  int8_t step = 2;
  int32_t frames = 0;
  // The glow keeps its own fade; of the shared start it takes the counters and the end tick.
  const uint32_t endTick = frame::startEffect(frame::slot::glowWireframe, frame::slowFade).endTick;

  // ---- Frames: the level climbs to 65 and stays (no palette writes) until the end ----
  do {
    ++frames;
    if (frames < fadeInFrames || step < 1) level = static_cast<uint8_t>(level + step);
    if (level < 64) gfx::fadePaletteRange(1, 190, level);
    frame::pollEffectKey(endTick + 1);
    if (frame::abortRequested.load() || frame::effectTicks.load() > endTick) step = -2;

    gfx::selectPage(workPage);
    glowWireframe::decayPage();
    drawObject(vertices.get(), projected.get(), theta, phi);
    frame::showWindow(workPage);

    theta += thetaStep;
    phi += phiStep;
    gfx::waitRetrace();
  } while (level >= 2);

  // ---- End ----
  frame::closeWindow();
}

}  // namespace effects
