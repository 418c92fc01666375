// The frame shared by the two lit solids of slots 5 and 6: a convex solid turning in the 140 x 180
// window on the left, lit per vertex by a light that circles it, each visible face dithered a
// little. Each effect gives its mesh, projection, light scale, visibility threshold, palette and
// how a face goes to the filler.
#pragma once
#include <cstdint>

#include "engine/engine.h"

namespace effects {

namespace litSolid {

struct Solid {
  const engine::Mesh& mesh;
  engine::Projection projection;
  double lightScale;    // ms of the vertex light (its ks is 6)
  double visibleBelow;  // the eye plane test's threshold
  void (*writePalette)();
  // Fills face f, whose corners are projected and shaded in `points`.
  void (*fillFace)(int f, const engine::ScreenPoint* points, engine::NoiseState& noise);
};

// Runs the effect of `slot` to its end: the fade, the slot's ticks (or a key), and the window
// cleared and faded.
void run(int slot, const Solid& solid);

}  // namespace litSolid

}  // namespace effects
