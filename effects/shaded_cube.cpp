// The shaded cube (slot 5): a cube turning close in front of the viewer, its faces lit per vertex
// from red through magenta to blue by a light that circles it, every pixel dithered a little.
#include <cstdint>

#include "effects/effects.h"
#include "effects/lit_solid.h"
#include "engine/engine.h"
#include "frame/frame.h"
#include "gfx/gfx.h"

namespace effects {

namespace {

const engine::Mesh& cube = engine::cubeMesh;

// Red to blue over entries 1..63, plain blue up to 190.
void writePalette() {
  for (int k = 1; k <= 190; ++k) {
    const uint8_t ramp = static_cast<uint8_t>(k < 63 ? k : 63);
    gfx::paletteTable[k] = {static_cast<uint8_t>(63 - ramp), 0, ramp};
  }
}

// Corners go in reverse winding order.
void fillFace(int f, const engine::ScreenPoint* points, engine::NoiseState& noise) {
  const engine::ScreenPoint& a = points[cube.faces[f].v[3]];
  const engine::ScreenPoint& b = points[cube.faces[f].v[2]];
  const engine::ScreenPoint& c = points[cube.faces[f].v[1]];
  const engine::ScreenPoint& d = points[cube.faces[f].v[0]];
  engine::fillQuadShaded(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y, static_cast<uint8_t>(a.shade),
                         static_cast<uint8_t>(b.shade), static_cast<uint8_t>(c.shade),
                         static_cast<uint8_t>(d.shade), 0, engine::ShadedSpan::noise, &noise);
}

}  // namespace

void runShadedCubeEffect() {
  litSolid::run(frame::slot::shadedCube, {.mesh = cube,
                 .projection = {engine::ProjectionForm::preScaled, 0.0, 30.0, 4, 80, 100, false, true, -5.0},
                 .lightScale = 15.0,
                 .visibleBelow = -1.0,
                 .writePalette = writePalette,
                 .fillFace = fillFace});
}

}  // namespace effects
