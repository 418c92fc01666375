// The shaded double pyramid (slot 6): a hexagon with an apex above and one below, turning in front
// of the viewer, lit per vertex by a circling light; alternate triangles use two colour ramps and
// every pixel is dithered a little.
#include <cstdint>
#include <vector>

#include "effects/effects.h"
#include "engine/engine.h"
#include "gfx/gfx.h"
#include "part1/frame.h"
#include "platform/machine.h"

namespace {

constexpr double cameraDistance = 4.2;
constexpr double lightOffset = 6.0;    // ks of the vertex light
constexpr double lightScale = 13.0;    // ms of the vertex light
constexpr double visibleBelow = 1.5;   // eye plane test threshold: keeps faces seen edge-on
constexpr uint8_t oddFaceBase = 63;    // odd faces use the second ramp
constexpr uint16_t windowOffset = 3210;  // x 10, y 10
constexpr uint16_t windowWidth = 140;
constexpr uint16_t windowHeight = 180;
constexpr uint8_t drawPage = 4;
constexpr double pi = 3.14159265358979323846;

constexpr engine::Projection projection{engine::ProjectionForm::plain, 1000.0, 0.0, 0,
                                        80,    100, false, false, 15.0};

// 0.866 is the stored decimal, not the square root of 3 over 2.
const engine::Vertex pyramidVertices[9] = {
    {0, 0, 0},          {1, 0, 0},   {0.5, 0.866, 0}, {-0.5, 0.866, 0}, {-1, 0, 0},
    {-0.5, -0.866, 0}, {0.5, -0.866, 0}, {0, 0, 2},   {0, 0, -2}};
const engine::Face pyramidFaces[13] = {
    {{0, 0, 0, 0}},
    {{1, 2, 7, 0}}, {{2, 3, 7, 0}}, {{3, 4, 7, 0}}, {{4, 5, 7, 0}}, {{5, 6, 7, 0}}, {{6, 1, 7, 0}},
    {{8, 1, 6, 0}}, {{8, 2, 1, 0}}, {{8, 3, 2, 0}}, {{8, 4, 3, 0}}, {{8, 5, 4, 0}}, {{8, 6, 5, 0}}};
constexpr engine::Mesh pyramid{pyramidVertices, 8, pyramidFaces, 12};

// Two ramps from green to red, the second with blue 33; entries 127..190 keep what they hold.
void writePalette() {
  for (uint8_t k = 1; k <= 63; ++k) {
    gfx::paletteTable[k] = {k, static_cast<uint8_t>(63 - k), 0};
    gfx::paletteTable[63 + k] = {k, static_cast<uint8_t>(63 - k), 33};
  }
}

void drawPyramid(const engine::OrbitCamera& camera, const engine::OrbitLight& orbitLight,
                 const engine::FacePlane* planes, engine::ScreenPoint* points,
                 engine::NoiseState& noise) {
  const engine::ViewBasis basis = engine::setupView(camera, engine::RAxis::normalised);
  const engine::Light light = engine::setupLight(orbitLight, camera.r);
  for (int k = 1; k <= pyramid.vertexCount; ++k) {
    engine::projectVertex(basis, projection, pyramid.vertices[k], points[k]);
    points[k].shade = engine::vertexShade(pyramid.vertices[k], light, lightOffset, lightScale);
  }
  // Convex and drawn alone: no sort. Each triangle goes to the quad filler as (third, third,
  // second, first), so its first edge is a single point and adds nothing.
  for (int f = 1; f <= pyramid.faceCount; ++f) {
    if (!engine::faceVisibleEyePlane(planes[f], basis, visibleBelow)) continue;
    const engine::ScreenPoint& a = points[pyramid.faces[f].v[2]];
    const engine::ScreenPoint& b = points[pyramid.faces[f].v[1]];
    const engine::ScreenPoint& c = points[pyramid.faces[f].v[0]];
    const uint8_t base = (f % 2 == 1) ? oddFaceBase : 0;
    engine::fillQuadShaded(a.x, a.y, a.x, a.y, b.x, b.y, c.x, c.y, static_cast<uint8_t>(a.shade),
                           static_cast<uint8_t>(a.shade), static_cast<uint8_t>(b.shade),
                           static_cast<uint8_t>(c.shade), base, engine::ShadedSpan::noise, &noise);
  }
}

}  // namespace

void runDoublePyramidEffect() {
  // Start. The noise, the planes and the screen points are the effect's own, released on return.
  std::vector<engine::NoiseState> noise(1);
  engine::buildNoiseTable(noise[0]);
  std::vector<engine::FacePlane> planes(pyramid.faceCount + 1);
  std::vector<engine::ScreenPoint> points(pyramid.vertexCount + 1);
  gfx::selectPage(0);
  writePalette();
  engine::computeFacePlanes(pyramid, planes.data(), engine::NormalForm::raw);
  gfx::setPaletteRange(1, 190);
  engine::OrbitCamera camera{cameraDistance, pi, 0.0};
  engine::OrbitLight light{0.0, 0.0};
  part1::effectTicks = 0;
  part1::abortRequested = false;

  part1::EffectFade fade{.levelStep = 2, .steadyFrame = 30, .endTick = 357};
  // Frames: no retrace wait, the frame boundary goes through the machine's frame pacing.
  do {
    fade.beginFrame();

    gfx::selectPage(drawPage);
    gfx::fillRect(windowOffset, windowWidth, windowHeight, 0);
    drawPyramid(camera, light, planes.data(), points.data(), noise[0]);
    gfx::selectPage(0);
    gfx::copyRect(windowOffset, windowWidth, windowHeight, drawPage);
    pc::endFrame();

    camera.theta += 0.03;
    camera.phi -= 0.02;
    light.a -= 0.12;
    light.b = light.a - 0.33;
  } while (fade.goesOn());

  // End.
  gfx::selectPage(0);
  gfx::fillRect(windowOffset, windowWidth, windowHeight, 0);
  gfx::fadePaletteRange(1, 190, 0);
}
