// The shaded cube (slot 5): a cube turning close in front of the viewer, its faces lit per vertex
// from red through magenta to blue by a light that circles it, every pixel dithered a little.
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
constexpr double lightScale = 15.0;    // ms of the vertex light
constexpr double visibleBelow = -1.0;  // eye plane test threshold
constexpr uint16_t windowOffset = 3210;  // x 10, y 10
constexpr uint16_t windowWidth = 140;
constexpr uint16_t windowHeight = 180;
constexpr uint8_t drawPage = 4;
constexpr double pi = 3.14159265358979323846;

constexpr engine::Projection projection{engine::ProjectionForm::preScaled, 0.0, 30.0, 4,
                                        80,    100, false, true, -5.0};

const engine::Mesh& cube = engine::cubeMesh;

// Red to blue over entries 1..63, plain blue up to 190.
void writePalette() {
  for (int k = 1; k <= 190; ++k) {
    const uint8_t ramp = static_cast<uint8_t>(k < 63 ? k : 63);
    gfx::paletteTable[k] = {static_cast<uint8_t>(63 - ramp), 0, ramp};
  }
}

void drawCube(const engine::OrbitCamera& camera, const engine::OrbitLight& orbitLight,
              const engine::FacePlane* planes, engine::ScreenPoint* points,
              engine::NoiseState& noise) {
  const engine::ViewBasis basis = engine::setupView(camera, engine::RAxis::normalised);
  const engine::Light light = engine::setupLight(orbitLight, camera.r);
  for (int k = 1; k <= cube.vertexCount; ++k) {
    engine::projectVertex(basis, projection, cube.vertices[k], points[k]);
    points[k].shade = engine::vertexShade(cube.vertices[k], light, lightOffset, lightScale);
  }
  // A convex cube drawn alone needs no sort. Corners go in reverse winding order.
  for (int f = 1; f <= cube.faceCount; ++f) {
    if (!engine::faceVisibleEyePlane(planes[f], basis, visibleBelow)) continue;
    const engine::ScreenPoint& a = points[cube.faces[f].v[3]];
    const engine::ScreenPoint& b = points[cube.faces[f].v[2]];
    const engine::ScreenPoint& c = points[cube.faces[f].v[1]];
    const engine::ScreenPoint& d = points[cube.faces[f].v[0]];
    engine::fillQuadShaded(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y, static_cast<uint8_t>(a.shade),
                           static_cast<uint8_t>(b.shade), static_cast<uint8_t>(c.shade),
                           static_cast<uint8_t>(d.shade), 0, engine::ShadedSpan::noise, &noise);
  }
}

}  // namespace

void runShadedCubeEffect() {
  // Start. The noise, the planes and the screen points are the effect's own, released on return.
  std::vector<engine::NoiseState> noise(1);
  engine::buildNoiseTable(noise[0]);
  std::vector<engine::FacePlane> planes(cube.faceCount + 1);
  std::vector<engine::ScreenPoint> points(cube.vertexCount + 1);
  gfx::selectPage(0);
  writePalette();
  engine::computeFacePlanes(cube, planes.data(), engine::NormalForm::raw);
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
    drawCube(camera, light, planes.data(), points.data(), noise[0]);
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
