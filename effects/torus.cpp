// The torus (slot 4): a grey torus of 15 x 15 quadrilaterals under a tumbling camera, first as
// edges only, then filled face by face in a random order. Nothing is erased between frames: the
// whole drawing climbs one row a frame, blurs sideways and darkens, so the torus trails smoke.
// It runs twice as long as the other vector effects and has its own quad filler.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/effects.h"
#include "engine/engine.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "pc/machine.h"
#include "pc/random.h"

namespace effects {

namespace {

constexpr int gridSize = 15;                      // vertices around the ring and the tube
constexpr int meshSize = gridSize * gridSize;     // vertices and faces alike
constexpr double speed = 2.0;                     // multiplier of the angle steps
constexpr double cameraDistance = 4.8;
constexpr double depthScale = 7.0;                // vertex depth kept for the sort
constexpr double shadeScale = 1.25;               // face key to brightness
constexpr int revealStart = 140;                  // frames of edges only
constexpr uint16_t windowCopyOffset = 3531;       // x 11, y 11
constexpr uint16_t windowCopyWidth = 138;
constexpr uint16_t windowCopyHeight = 178;
constexpr uint8_t drawPage = 4;
constexpr double pi = 3.14159265358979323846;

constexpr engine::Projection projection{engine::ProjectionForm::plain, 84.0, 0.0, 0,
                                        80,    100, false, true, -5.0};

// Everything the effect allocates at its start and releases at its end; arrays indexed by vertex
// or face number have an unused element 0.
struct TorusTables {
  std::vector<engine::Vertex> vertices = std::vector<engine::Vertex>(meshSize + 1);
  std::vector<engine::Face> faces = std::vector<engine::Face>(meshSize + 1);
  std::vector<engine::FacePlane> planes = std::vector<engine::FacePlane>(meshSize + 1);
  std::vector<double> depth = std::vector<double>(meshSize + 1);
  std::vector<engine::DepthRecord> records = std::vector<engine::DepthRecord>(meshSize + 1);
  std::vector<engine::ScreenPoint> points = std::vector<engine::ScreenPoint>(meshSize + 1);
  std::vector<uint8_t> revealOrder = std::vector<uint8_t>(meshSize + 1);
  std::vector<uint8_t> shown = std::vector<uint8_t>(meshSize + 1);
};

// ---- Start: mesh, faces and the order in which faces fill ----

void buildMesh(TorusTables& t) {
  const double half = gridSize / 2.0;
  for (int i = 1; i <= gridSize; ++i) {
    for (int j = 1; j <= gridSize; ++j) {
      const double a = j * pi / half;
      const double b = i * pi / half;
      const double ring = std::cos(a) / 1.5 + 2.0;
      t.vertices[gfx::index((j - 1) * gridSize + i)] = {ring * std::cos(b), std::sin(a) / 1.5, ring * std::sin(b)};
    }
  }
}

// Vertex number row * 15 + column; i0-i1-i3-i2 runs round each quad. The last row of faces is
// joined back to the first row of vertices so that the tube closes.
void buildFaces(TorusTables& t) {
  auto quad = [](int row0, int row1, int i) {
    const int next = i % gridSize + 1;
    return engine::Face{{static_cast<uint8_t>(row1 + i), static_cast<uint8_t>(row1 + next),
                         static_cast<uint8_t>(row0 + i), static_cast<uint8_t>(row0 + next)}};
  };
  for (int i = 1; i <= gridSize; ++i) {
    for (int j = 0; j < gridSize - 1; ++j) t.faces[gfx::index(j * gridSize + i)] = quad(j * gridSize, (j + 1) * gridSize, i);
    t.faces[gfx::index((gridSize - 1) * gridSize + i)] = quad((gridSize - 1) * gridSize, 0, i);
  }
}

void shuffleRevealOrder(TorusTables& t) {
  for (int f = 1; f <= meshSize; ++f) {
    t.revealOrder[gfx::index(f)] = static_cast<uint8_t>(f);
    t.shown[gfx::index(f)] = 0;
  }
  for (int swap = 0; swap < 2 * meshSize; ++swap) {
    const uint32_t p = pc::random(meshSize) + 1;
    const uint32_t q = pc::random(meshSize) + 1;
    const uint8_t held = t.revealOrder[p];
    t.revealOrder[p] = t.revealOrder[q];
    t.revealOrder[q] = held;
  }
}

// ---- The torus's own filler ----

// Colour on pixels x1 .. x2 - 1 of row y of page 4, whatever page is selected: the right end is
// not written. Spans are kept inside the row, so nothing lands outside the page.
void fillSpan(int16_t x1, int16_t x2, int16_t y, uint8_t colour) {
  uint8_t* page = gfx::pageMemory(drawPage);
  if (page == nullptr || y < 0 || y >= gfx::pageHeight) return;
  if (x1 < 0) x1 = 0;
  if (x2 > gfx::pageWidth) x2 = gfx::pageWidth;
  uint8_t* row = page + y * gfx::pageWidth;
  for (int16_t x = x1; x < x2; ++x) row[x] = colour;
}

// A convex quadrilateral given in boundary order, row by row: each row takes the smallest and the
// largest x where the edges cross it (integer division toward zero), clipped to the page.
void fillQuad(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t x4,
              int16_t y4, uint8_t colour) {
  int16_t ymin = std::min(std::min(y1, y2), std::min(y3, y4));
  int16_t ymax = std::max(std::max(y1, y2), std::max(y3, y4));
  if (ymin > 199 || ymax < 0) return;
  if (ymin < 0) ymin = 0;
  if (ymax > 199) ymax = 199;
  const int16_t edges[4][4] = {{x4, y4, x1, y1}, {x1, y1, x2, y2}, {x2, y2, x3, y3}, {x3, y3, x4, y4}};
  for (int16_t y = ymin; y <= ymax; ++y) {
    int32_t left = 320, right = -1;
    for (const auto& e : edges) {
      const int32_t xa = e[0], ya = e[1], xb = e[2], yb = e[3];
      if (ya == yb) continue;
      if (y < std::min(ya, yb) || y > std::max(ya, yb)) continue;
      const int32_t x = xa + (y - ya) * (xb - xa) / (yb - ya);
      left = std::min(left, x);
      right = std::max(right, x);
    }
    if (left < 0) left = 0;
    if (right > 319) right = 319;
    if (left <= right) fillSpan(static_cast<int16_t>(left), static_cast<int16_t>(right), y, colour);
  }
}

// The rising blur on the current page: rows 10..190, columns 0..159, each pixel from the three
// pixels below it, divided by 3 and darkened by 5. Reading row y + 1 before it is rewritten makes
// this a simultaneous update; the left neighbour of column 0 is the last byte of the row above it.
void trailFilter() {
  uint8_t* page = gfx::pageMemory(gfx::currentPage);
  if (page == nullptr) return;
  for (int y = 10; y <= 190; ++y) {
    for (int x = 0; x <= 159; ++x) {
      const int offset = y * gfx::pageWidth + x;
      const uint8_t s = static_cast<uint8_t>(page[offset + 319] + page[offset + 320] + page[offset + 321]);
      const int value = s / 3 - 5;
      page[offset] = static_cast<uint8_t>(value < 0 ? 0 : value);
    }
  }
}

// ---- Frame: camera, projection, sort and drawing ----

void drawTorus(TorusTables& t, double angleA, double angleB) {
  const double r = cameraDistance;
  const engine::Vec3 eye{r * std::cos(angleA), r * std::sin(angleA) * std::sin(angleB),
                         r * std::sin(angleA) * std::cos(angleB)};
  const engine::Vec3 guide{1.0, 0.0, std::cos(angleB)};
  const engine::ViewBasis basis = engine::completeView(eye, r, guide, engine::RAxis::asComputed);

  for (int k = 1; k <= meshSize; ++k)
    t.depth[gfx::index(k)] =
        engine::projectVertex(basis, projection, t.vertices[gfx::index(k)], t.points[gfx::index(k)]) * depthScale;

  for (int f = 1; f <= meshSize; ++f) {
    const engine::Face& face = t.faces[gfx::index(f)];
    t.records[gfx::index(f)] = {t.depth[face.v[0]] + t.depth[face.v[1]] + t.depth[face.v[2]] + t.depth[face.v[3]],
                    static_cast<uint8_t>(f)};
  }
  engine::sortFaces(t.records.data(), 1, meshSize);

  for (int k = 1; k <= meshSize; ++k) {
    const engine::DepthRecord& record = t.records[gfx::index(meshSize + 1 - k)];
    const uint8_t colour = static_cast<uint8_t>((255 - engine::truncToInt(record.key * shadeScale)) / 4);
    const engine::Face& face = t.faces[record.face];
    const engine::ScreenPoint& p0 = t.points[face.v[0]];
    const engine::ScreenPoint& p1 = t.points[face.v[1]];
    const engine::ScreenPoint& p2 = t.points[face.v[2]];
    const engine::ScreenPoint& p3 = t.points[face.v[3]];
    auto u = [](int16_t v) { return static_cast<uint16_t>(v); };
    if (t.shown[record.face] == 1 && engine::faceVisibleEyePlane(t.planes[record.face], basis, 0.0)) {
      gfx::fillTriangleFast(u(p0.x), u(p0.y), u(p1.x), u(p1.y), u(p2.x), u(p2.y), colour);
      gfx::fillTriangleFast(u(p1.x), u(p1.y), u(p2.x), u(p2.y), u(p3.x), u(p3.y), colour);
      fillQuad(p1.x, p1.y, p0.x, p0.y, p2.x, p2.y, p3.x, p3.y, colour);
    }
    gfx::drawLineFast(u(p0.x), u(p0.y), u(p1.x), u(p1.y), colour);
    gfx::drawLineFast(u(p3.x), u(p3.y), u(p1.x), u(p1.y), colour);
    gfx::drawLineFast(u(p2.x), u(p2.y), u(p3.x), u(p3.y), colour);
    gfx::drawLineFast(u(p0.x), u(p0.y), u(p2.x), u(p2.y), colour);
  }
}

}  // namespace

void runTorusEffect() {
  // Start: a grey ramp in entries 1..64 (64 is clamped by the fade), shown black for now.
  pc::randomize();
  gfx::selectPage(0);
  for (uint8_t c = 1; c <= 64; ++c) gfx::paletteTable[c] = {c, c, c};
  gfx::fadePaletteRange(1, 190, 0);
  gfx::selectPage(drawPage);
  gfx::clearPage();

  const auto tables = std::make_unique<TorusTables>();
  TorusTables& t = *tables;
  buildMesh(t);
  buildFaces(t);
  engine::computeFacePlanes({t.vertices.data(), meshSize, t.faces.data(), meshSize}, t.planes.data(),
                            engine::NormalForm::raw);
  shuffleRevealOrder(t);

  double angleA = pi / 2, angleB = 0.0;
  int revealed = 0;

  frame::EffectFade fade = frame::startEffect(frame::slot::torus, frame::slowFade);
  // Frames: no retrace wait, the frame boundary goes through the machine's frame pacing. The fade
  // and the reveal count frames, the end counts ticks.
  do {
    fade.beginFrame();
    if (fade.frame > revealStart && revealed < meshSize) {
      ++revealed;
      t.shown[t.revealOrder[gfx::index(revealed)]] = 1;
    }

    gfx::selectPage(drawPage);
    drawTorus(t, angleA, angleB);
    trailFilter();
    gfx::selectPage(0);
    gfx::copyRect(windowCopyOffset, windowCopyWidth, windowCopyHeight, drawPage);
    pc::endFrame();

    angleA += speed * 0.03;
    angleB += speed * 0.02;
  } while (fade.goesOn());

  // End: the whole window black, the palette black, the tables released.
  frame::closeWindow();
}

}  // namespace effects
