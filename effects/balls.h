// The ball renderer shared by the ball cube (slot 9) and the ball helix (slot 10): the 20 x 20
// ball sprite from the archive, the orbiting and rolling camera, the centre-inside projection,
// the depth sort and the farthest-first sprite drawing; and the frame loop both effects run.
#pragma once
#include <cstdint>

#include "engine/mesh.h"

namespace effects {

namespace balls {

constexpr int spriteSize = 20;
constexpr uint8_t firstTransparent = 63;  // sprite values from 63 on let the page show through

// Column i = 1..20, row j = 1..20 (row 1 at the top), as pixel[i][j]; index 0 is unused.
struct BallSprite {
  uint8_t pixel[spriteSize + 1][spriteSize + 1];
};

// Fills the sprite from the archive. When the launcher's file cannot be read the sprite stays
// wholly transparent and the effect runs on without balls.
void loadBallSprite(BallSprite& sprite);

// Where each point's ball was last drawn and its depth, per point (1..count); a point behind the
// eye keeps the values of the frame before.
struct BallScreen {
  int16_t x, y;  // the sprite's top-left corner
};
struct BallFrame {
  static constexpr int maxPoints = 44;
  BallScreen screen[maxPoints + 1];
  engine::DepthRecord order[maxPoints + 1];
  double key[maxPoints + 1];
};

// Projects the points (1..count, at most maxPoints) for the camera at distance r with the angles
// A, B, C and sorts them by depth; frame.order then lists the points nearest first.
void projectBalls(const engine::Vertex* points, int count, double r, double A, double B, double C,
                  BallFrame& frame);
// Draws one sprite with its top-left corner at (x, y) on the current page; transparent values and
// pixels outside the 320 x 200 page are skipped.
void drawBall(const BallSprite& sprite, int16_t x, int16_t y);
// Projection, sort and the sprites drawn farthest first.
void renderBalls(const BallSprite& sprite, const engine::Vertex* points, int count, double r, double A,
                 double B, double C, BallFrame& frame);

// One ball effect: its points, the grey levels of its palette ramp and its camera.
struct BallScene {
  const engine::Vertex* points;  // 1..count
  int count;
  uint8_t green;                 // 1: grey ramp, 0: purple ramp
  double r;
  double stepA, stepB, stepC;    // radians a frame, the speed factor applied
};
// Start, frame loop with its fades and keys, and the end, as both ball effects run them, for the
// length of `slot`.
void runBallEffect(int slot, const BallScene& scene);

}  // namespace balls

}  // namespace effects
