// The ball cube (slot 9): the edges of a cube traced by 44 grey balls, seen by a camera that
// circles the cube and rolls. Drawn by the ball renderer shared with the ball helix.
#include "effects/balls.h"
#include "effects/effects.h"
#include "frame/frame.h"

namespace effects {

namespace {

constexpr double speed = 2.0;

// The 8 corners, the 12 edge midpoints and two more balls along every edge (index 0 unused).
const engine::Vertex cubePoints[45] = {
    {0, 0, 0},
    {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1},
    {-1, 0, 1}, {-1, 0, -1}, {-1, 1, 0}, {-1, -1, 0}, {1, 0, 1}, {1, 0, -1}, {1, 1, 0}, {1, -1, 0},
    {0, 1, 1}, {0, 1, -1}, {0, -1, 1}, {0, -1, -1},
    {1, 1, -0.5}, {1, 1, 0.5}, {1, -1, -0.5}, {1, -1, 0.5},
    {-1, 1, -0.5}, {-1, 1, 0.5}, {-1, -1, -0.5}, {-1, -1, 0.5},
    {-0.5, -1, -1}, {0.5, -1, -1}, {-0.5, -1, 1}, {0.5, -1, 1},
    {-0.5, 1, -1}, {0.5, 1, -1}, {-0.5, 1, 1}, {0.5, 1, 1},
    {1, -0.5, -1}, {1, 0.5, -1}, {1, -0.5, 1}, {1, 0.5, 1},
    {-1, -0.5, -1}, {-1, 0.5, -1}, {-1, -0.5, 1}, {-1, 0.5, 1},
};

}  // namespace

void runBallCubeEffect() {
  const balls::BallScene scene{cubePoints, 44, 1, 5.2, speed * 0.03, speed * 0.021, speed * 0.009};
  balls::runBallEffect(frame::slot::ballCube, scene);
}

}  // namespace effects
