// The wobbling cube (slot 13): a cube with flat blue-grey faces under a circling camera, whose
// twelve edges are drawn as curves with a middle that swings sideways by up to 20 pixels, every
// edge at its own speed and phase, so the cube wobbles like jelly. A face is brighter the more
// directly it faces the camera; faces turned away are not drawn.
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

constexpr double cameraDistance = 4.2;
constexpr double swing = 20.0;          // largest sideways push of an edge's middle, in pixels
constexpr int wobbleEntries = 24;       // edges 1..12 are used by the faces
constexpr uint32_t slowestWobble = 50;  // steps a frame: 50..99
constexpr int curveSegments = 10;
constexpr int32_t thetaStep = 19, phiStep = 15;
constexpr uint8_t drawPage = 4;

// kz = r is already in the step camera's oD := r.
constexpr engine::Projection projection{engine::ProjectionForm::plain, 400.0, 0.0, 0,
                                        80,    100, false, false, 0.0};

const engine::Mesh& cube = engine::cubeMesh;

// The twelve edges by their two vertices, and each face's edge in slots 1..4 (slot 1 joins its
// first and second corner, ..., slot 4 its fourth and first). A shared edge bends the same way
// in both of its faces.
const uint8_t edgeVertices[13][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 6}, {6, 7},
                                     {7, 8}, {8, 5}, {1, 5}, {2, 6}, {3, 7}, {4, 8}};
const uint8_t faceEdges[7][4] = {{0, 0, 0, 0},  {1, 2, 3, 4},  {5, 10, 1, 9}, {6, 11, 2, 10},
                                 {7, 12, 3, 11}, {8, 9, 4, 12}, {7, 6, 5, 8}};

// Everything the effect allocates at its start and releases at its end.
struct WobbleTables {
  engine::AngleTables angles;
  engine::FacePlane planes[7];
  double depth[9];
  engine::ScreenPoint points[9];
  engine::DepthRecord records[7];
  uint16_t phase[wobbleEntries + 1];
  uint16_t speed[wobbleEntries + 1];
  engine::ScanTablePlain scan;
};

// Blue-grey from black to full over 0..63; entries 64..190 get full blue over whatever red and
// green they hold.
void writePalette() {
  for (uint8_t c = 0; c <= 63; ++c) {
    const uint8_t grey = static_cast<uint8_t>(2 * c / 3);
    gfx::paletteTable[c] = {grey, grey, c};
  }
  for (int c = 64; c <= 190; ++c) gfx::paletteTable[c].blue = 63;
}

// ---- The curved-face filler ----

// The control point of a face's edge slot: the middle of the edge's two screen points, pushed
// sideways by the edge's swing.
void edgeControlPoint(const WobbleTables& t, int face, int slot, int16_t& x, int16_t& y) {
  const uint8_t e = faceEdges[face][slot - 1];
  const engine::ScreenPoint& a = t.points[edgeVertices[e][0]];
  const engine::ScreenPoint& b = t.points[edgeVertices[e][1]];
  x = static_cast<int16_t>(engine::truncToInt(swing * t.angles.cosTable[t.phase[e]]) + (b.x + a.x) / 2);
  y = static_cast<int16_t>((b.y + a.y) / 2);
}

// A cubic curve whose two inner control points are both (cx, cy), evaluated at t = 0, 0.1, ...,
// 1.0; each of the ten segments is walked into the face's row table. At t = 1 the point is the end
// corner itself, so the curves of a face meet.
void curveEdge(engine::ScanTablePlain& scan, int16_t x0, int16_t y0, int16_t cx, int16_t cy, int16_t x3,
               int16_t y3) {
  int16_t px = x0, py = y0;
  for (int i = 1; i <= curveSegments; ++i) {
    const double s = i / static_cast<double>(curveSegments);
    const double u = 1.0 - s;
    const double b0 = u * u * u, b1 = 3 * s * u * u, b2 = 3 * s * s * u, b3 = s * s * s;
    const auto x = static_cast<int16_t>(engine::nearestInt(x0 * b0 + cx * (b1 + b2) + x3 * b3));
    const auto y = static_cast<int16_t>(engine::nearestInt(y0 * b0 + cy * (b1 + b2) + y3 * b3));
    engine::scanEdgeFlat(scan, px, py, x, y);
    px = x;
    py = y;
  }
}

// Colour on the x2 - x1 pixels from (x1, y) onwards on the current page; nothing when x2 - x1, as
// an unsigned 16-bit number, exceeds 319 (an untouched row). A span that would reach outside the
// page's 64000 bytes is left out.
void drawSpan(int16_t x1, int16_t x2, int16_t y, uint8_t colour) {
  const auto count = static_cast<uint16_t>(x2 - x1);
  if (count > 319) return;
  const int32_t start = y * 320 + x1;
  if (start < 0 || start + count > gfx::pageBytes) return;
  uint8_t* page = gfx::pageMemory(gfx::currentPage);
  if (page == nullptr) return;
  for (uint16_t i = 0; i < count; ++i) page[start + i] = colour;
}

// One face bounded by four curves; the corners come in reverse winding order, so the curve from
// corner k to k + 1 bends with the control point of slot 4 - k (slot 4 closes the face).
void fillCurvedFace(WobbleTables& t, const engine::ScreenPoint* corner[4], int face, uint8_t colour) {
  int16_t ymin = corner[0]->y, ymax = corner[0]->y;
  for (int k = 1; k < 4; ++k) {
    ymin = std::min(ymin, corner[k]->y);
    ymax = std::max(ymax, corner[k]->y);
  }
  engine::resetScanTable(t.scan, -1, 400);
  const int slots[4] = {3, 2, 1, 4};
  for (int k = 0; k < 4; ++k) {
    const engine::ScreenPoint& from = *corner[k];
    const engine::ScreenPoint& to = *corner[(k + 1) % 4];
    int16_t cx, cy;
    edgeControlPoint(t, face, slots[k], cx, cy);
    curveEdge(t.scan, from.x, from.y, cx, cy, to.x, to.y);
  }
  for (int16_t y = std::max<int16_t>(ymin, 0); y <= std::min<int16_t>(ymax, 199); ++y)
    drawSpan(t.scan.rows[y].xLeft, static_cast<int16_t>(t.scan.rows[y].xRight + 1), y, colour);
}

// ---- Frame: camera, projection, sort and drawing ----

void drawCube(WobbleTables& t, const engine::StepCamera& camera) {
  const engine::ViewBasis basis = engine::setupView(camera, t.angles, engine::RAxis::asComputed);
  for (int k = 1; k <= cube.vertexCount; ++k)
    t.depth[k] = engine::projectVertex(basis, projection, cube.vertices[k], t.points[k]);
  for (int f = 1; f <= cube.faceCount; ++f) {
    const engine::Face& face = cube.faces[f];
    t.records[f] = {t.depth[face.v[0]] + t.depth[face.v[1]] + t.depth[face.v[2]] + t.depth[face.v[3]],
                    static_cast<uint8_t>(f)};
  }
  engine::sortFaces(t.records, 1, static_cast<int16_t>(cube.faceCount));
  for (int k = 1; k <= cube.faceCount; ++k) {
    const int f = t.records[cube.faceCount + 1 - k].face;
    const auto shade = static_cast<int8_t>(engine::faceShade(t.planes[f], basis));
    if (shade <= 0) continue;
    const engine::Face& face = cube.faces[f];
    const engine::ScreenPoint* corner[4] = {&t.points[face.v[3]], &t.points[face.v[2]],
                                            &t.points[face.v[1]], &t.points[face.v[0]]};
    fillCurvedFace(t, corner, f, static_cast<uint8_t>(shade));
  }
}

}  // namespace

void runWobblingCubeEffect() {
  // Start: the palette goes to the hardware at full strength; the window is still black.
  const auto tables = std::make_unique<WobbleTables>();  // released when the effect returns
  WobbleTables& t = *tables;
  writePalette();
  gfx::setPaletteRange(0, 190);
  engine::computeFacePlanes(cube, t.planes, engine::NormalForm::unit);
  engine::buildAngleTables(t.angles);
  for (int e = 1; e <= wobbleEntries; ++e) {
    t.phase[e] = static_cast<uint16_t>(pc::random(engine::stepsPerTurn));
    t.speed[e] = static_cast<uint16_t>(pc::random(slowestWobble) + slowestWobble);
  }
  engine::StepCamera camera{cameraDistance, 0, 0};

  frame::EffectFade fade = frame::startEffect(frame::slot::wobblingCube, frame::slowFade);
  // Frames: no retrace wait, the frame boundary goes through the machine's frame pacing.
  do {
    fade.beginFrame();
    for (int e = 1; e <= wobbleEntries; ++e)
      t.phase[e] = static_cast<uint16_t>((t.phase[e] + t.speed[e]) % engine::stepsPerTurn);

    gfx::selectPage(drawPage);
    frame::clearWindow(0);
    drawCube(t, camera);
    frame::showWindow(drawPage);
    pc::endFrame();

    camera.theta = engine::stepAngle(camera.theta, thetaStep);
    camera.phi = engine::stepAngle(camera.phi, phiStep);
  } while (fade.goesOn());

  // End.
  frame::closeWindow();
}

}  // namespace effects
