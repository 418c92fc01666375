// The intersecting cubes (slot 16): one cube seen from two independent cameras, so that two cubes
// of the same size and centre turn through each other. Both are shaded by depth alone (magenta
// near, black far). The window is cleared to the farthest shade and the spans keep the smaller of
// their colour and the page's, so every pixel shows the nearer surface and the lines where the
// cubes cut each other come out right.
#include <cstdint>
#include <vector>

#include "effects/effects.h"
#include "engine/engine.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "pc/machine.h"

namespace effects {

namespace {

constexpr double cameraDistance = 2.5;  // shared by both cameras
constexpr double depthOffset = 3.0;     // ks of the depth shade
constexpr double depthScale = 20.0;     // ms of the depth shade
constexpr int32_t visibleAbove = 10;    // view normal test: faces within about 80 degrees
constexpr uint8_t farthestShade = 63;   // black, the cleared window
constexpr uint8_t drawPage = 4;

// Angle steps per frame (of 5000 a turn) and the second camera's start.
constexpr int32_t theta1Step = 19, phi1Step = 25, theta2Step = 39, phi2Step = 25;
constexpr uint16_t theta2Start = 1625, phi2Start = 625;

// kz = r is already in the step camera's oD := r.
constexpr engine::Projection projection{engine::ProjectionForm::plain, 170.0, 0.0, 0,
                                        80,    100, false, false, 0.0};

const engine::Mesh& cube = engine::cubeMesh;

// Magenta at 1 falling to black at 63; 64 is white but no pixel takes it (the minimum with the
// cleared window keeps 63). The hardware gets these with the first fade step.
void writePalette() {
  for (uint8_t k = 1; k <= 63; ++k) {
    const uint8_t v = static_cast<uint8_t>(63 - k);
    gfx::paletteTable[k] = {v, 0, v};
  }
  gfx::paletteTable[64] = {63, 63, 63};
}

void drawCube(const engine::StepCamera& camera, const engine::AngleTables& tables,
              const engine::FacePlane* planes, engine::ScreenPoint* points) {
  const engine::ViewBasis basis = engine::setupView(camera, tables, engine::RAxis::normalised);
  for (int k = 1; k <= cube.vertexCount; ++k) {
    const double zc = engine::projectVertex(basis, projection, cube.vertices[k], points[k]);
    points[k].shade = engine::vertexShade(zc, depthOffset, depthScale);
  }
  // No sort: the minimum blend settles what is in front, within one cube and between the two.
  for (int f = 1; f <= cube.faceCount; ++f) {
    if (!engine::faceVisibleViewNormal(planes[f], basis, visibleAbove)) continue;
    const engine::ScreenPoint& a = points[cube.faces[f].v[3]];
    const engine::ScreenPoint& b = points[cube.faces[f].v[2]];
    const engine::ScreenPoint& c = points[cube.faces[f].v[1]];
    const engine::ScreenPoint& d = points[cube.faces[f].v[0]];
    engine::fillQuadShaded(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y, static_cast<uint8_t>(a.shade),
                           static_cast<uint8_t>(b.shade), static_cast<uint8_t>(c.shade),
                           static_cast<uint8_t>(d.shade), 0, engine::ShadedSpan::minimum, nullptr);
  }
}

}  // namespace

void runTwinCubesEffect() {
  // Start. The angle tables, planes and screen points are the effect's own, released on return.
  std::vector<engine::AngleTables> tables(1);
  std::vector<engine::ScreenPoint> points(cube.vertexCount + 1);
  std::vector<engine::FacePlane> planes(cube.faceCount + 1);
  writePalette();
  engine::computeFacePlanes(cube, planes.data(), engine::NormalForm::unit);
  engine::StepCamera camera1{cameraDistance, 0, 0};
  engine::StepCamera camera2{cameraDistance, theta2Start, phi2Start};
  engine::buildAngleTables(tables[0]);

  frame::EffectFade fade = frame::startEffect(frame::slot::twinCubes, frame::slowFade);
  // Frames: no retrace wait, the frame boundary goes through the machine's frame pacing.
  do {
    fade.beginFrame();

    gfx::selectPage(drawPage);
    frame::clearWindow(farthestShade);
    drawCube(camera1, tables[0], planes.data(), points.data());
    drawCube(camera2, tables[0], planes.data(), points.data());
    frame::showWindow(drawPage);
    pc::endFrame();

    camera1.theta = engine::stepAngle(camera1.theta, theta1Step);
    camera1.phi = engine::stepAngle(camera1.phi, phi1Step);
    camera2.theta = engine::stepAngle(camera2.theta, theta2Step);
    camera2.phi = engine::stepAngle(camera2.phi, phi2Step);
  } while (fade.goesOn());

  // End.
  frame::closeWindow();
}

}  // namespace effects
