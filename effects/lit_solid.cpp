#include "effects/lit_solid.h"

#include <vector>

#include "frame/frame.h"
#include "gfx/gfx.h"
#include "pc/machine.h"

namespace effects {

namespace litSolid {
namespace {

constexpr double cameraDistance = 4.2;
constexpr double lightOffset = 6.0;  // ks of the vertex light
constexpr uint8_t drawPage = 4;
constexpr double pi = 3.14159265358979323846;

void draw(const Solid& solid, const engine::OrbitCamera& camera, const engine::OrbitLight& orbitLight,
          const engine::FacePlane* planes, engine::ScreenPoint* points, engine::NoiseState& noise) {
  const engine::Mesh& mesh = solid.mesh;
  const engine::ViewBasis basis = engine::setupView(camera, engine::RAxis::normalised);
  const engine::Light light = engine::setupLight(orbitLight, camera.r);
  for (int k = 1; k <= mesh.vertexCount; ++k) {
    engine::projectVertex(basis, solid.projection, mesh.vertices[k], points[k]);
    points[k].shade = engine::vertexShade(mesh.vertices[k], light, lightOffset, solid.lightScale);
  }
  // Convex and drawn alone: no sort.
  for (int f = 1; f <= mesh.faceCount; ++f)
    if (engine::faceVisibleEyePlane(planes[f], basis, solid.visibleBelow)) solid.fillFace(f, points, noise);
}

}  // namespace

void run(int slot, const Solid& solid) {
  // Start. The noise, the planes and the screen points are the effect's own, released on return.
  std::vector<engine::NoiseState> noise(1);
  engine::buildNoiseTable(noise[0]);
  std::vector<engine::FacePlane> planes(solid.mesh.faceCount + 1);
  std::vector<engine::ScreenPoint> points(solid.mesh.vertexCount + 1);
  gfx::selectPage(0);
  solid.writePalette();
  engine::computeFacePlanes(solid.mesh, planes.data(), engine::NormalForm::raw);
  gfx::setPaletteRange(1, 190);
  engine::OrbitCamera camera{cameraDistance, pi, 0.0};
  engine::OrbitLight light{0.0, 0.0};

  frame::EffectFade fade = frame::startEffect(slot, frame::slowFade);
  // Frames: no retrace wait, the frame boundary goes through the machine's frame pacing.
  do {
    fade.beginFrame();

    gfx::selectPage(drawPage);
    frame::clearWindow(0);
    draw(solid, camera, light, planes.data(), points.data(), noise[0]);
    frame::showWindow(drawPage);
    pc::endFrame();

    camera.theta += 0.03;
    camera.phi -= 0.02;
    light.a -= 0.12;
    light.b = light.a - 0.33;
  } while (fade.goesOn());

  // End.
  frame::closeWindow();
}

}  // namespace litSolid

}  // namespace effects
