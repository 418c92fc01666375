// The ball helix (slot 10): 30 purple balls on three turns of a helix, turning and rolling under
// the camera of the ball renderer.
#include <cmath>
#include <memory>

#include "effects/balls.h"
#include "effects/effects.h"
#include "frame/frame.h"
#include "gfx/index.h"

namespace effects {

namespace {

constexpr double speed = 2.0;
constexpr int helixPoints = 30;

}  // namespace

void runBallHelixEffect() {
  // Radius 1, three full turns, rising from z = -1.867 to 2.
  auto points = std::make_unique<engine::Vertex[]>(helixPoints + 1);
  points[0] = {0, 0, 0};
  for (int k = 1; k <= helixPoints; ++k) {
    const double angle = k * (6 * M_PI) / helixPoints;
    points[gfx::index(k)] = {std::cos(angle), std::sin(angle), 4.0 * k / helixPoints - 2.0};
  }
  const balls::BallScene scene{points.get(), helixPoints, 0, 7.2, speed * 0.03, speed * 0.011,
                               speed * 0.009};
  balls::runBallEffect(frame::slot::ballHelix, scene);
}

}  // namespace effects
