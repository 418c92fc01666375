// The shaded double pyramid (slot 6): a hexagon with an apex above and one below, turning in front
// of the viewer, lit per vertex by a circling light; alternate triangles use two colour ramps and
// every pixel is dithered a little.
#include <cstdint>

#include "effects/effects.h"
#include "effects/lit_solid.h"
#include "engine/engine.h"
#include "frame/frame.h"
#include "gfx/gfx.h"

namespace effects {

namespace {

constexpr uint8_t oddFaceBase = 63;  // odd faces use the second ramp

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

// Each triangle goes to the quad filler as (third, third, second, first), so its first edge is a
// single point and adds nothing.
void fillFace(int f, const engine::ScreenPoint* points, engine::NoiseState& noise) {
  const engine::ScreenPoint& a = points[pyramid.faces[f].v[2]];
  const engine::ScreenPoint& b = points[pyramid.faces[f].v[1]];
  const engine::ScreenPoint& c = points[pyramid.faces[f].v[0]];
  const uint8_t base = (f % 2 == 1) ? oddFaceBase : 0;
  engine::fillQuadShaded(a.x, a.y, a.x, a.y, b.x, b.y, c.x, c.y, static_cast<uint8_t>(a.shade),
                         static_cast<uint8_t>(a.shade), static_cast<uint8_t>(b.shade),
                         static_cast<uint8_t>(c.shade), base, engine::ShadedSpan::noise, &noise);
}

}  // namespace

void runDoublePyramidEffect() {
  // visibleBelow 1.5 keeps the faces seen edge-on
  litSolid::run(frame::slot::doublePyramid, {.mesh = pyramid,
                 .projection = {engine::ProjectionForm::plain, 1000.0, 0.0, 0, 80, 100, false, false, 15.0},
                 .lightScale = 13.0,
                 .visibleBelow = 1.5,
                 .writePalette = writePalette,
                 .fillFace = fillFace});
}

}  // namespace effects
