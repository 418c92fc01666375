// The vector effects of slots 4, 5, 6, 13 and 16 beyond the contract that all effects keep
// (effects_contract_test.cpp), each run alone on the stage and judged by the frames it shows:
// drawing past the copied block kept hidden, the torus filling face by face, the wobbling cube's
// flat faces, and the intersecting cubes showing the nearer surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "part1/frame_show.h"
#include "part1/stage.h"
#include "pc/frame.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/timer.h"
#include "tests/support/effect_run.h"

namespace {

using namespace effectrun;


class VectorEffectTest : public EffectRunTest {
 protected:
  static void SetUpTestSuite() { part1::prepareStage(4); }
};

// The torus (its edge columns and smoke rows), the pyramid (its corners) and the wobbling cube
// (its edges) draw past the block they copy to the screen on page 4: the drawing is there and
// stays hidden, the screen outside the block as the stage left it.
TEST_P(VectorEffectTest, DrawingPastTheCopiedBlockStaysHidden) {
  const SlotCase& effect = GetParam();
  size_t changedOutside = 0, framesWithHiddenDrawing = 0;
  recorder.onFrame = [&](size_t, const pc::Frame& frame) {
    const uint8_t* work = gfx::pageMemory(4);
    bool hidden = false;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const int o = y * 320 + x;
        if (effect.changes.holds(x, y)) continue;
        changedOutside += frame.pixels[o] != before.pixels[o];
        // Drawing of the effect on page 4 next to the block, within the left half.
        const bool besideWindow = x < 160 && y >= 10 && y < 190;
        hidden |= besideWindow && work[o] != 0 && work[o] != before.pixels[o];
      }
    }
    framesWithHiddenDrawing += hidden;
  };
  run(90, 'x');
  EXPECT_EQ(changedOutside, 0u);
  EXPECT_GT(framesWithHiddenDrawing, 0u);
}

std::string effectName(const testing::TestParamInfo<SlotCase>& param) { return param.param.name; }
INSTANTIATE_TEST_SUITE_P(Slots, VectorEffectTest,
                         ::testing::Values(slotCase(frame::slot::torus), slotCase(frame::slot::doublePyramid),
                                           slotCase(frame::slot::wobblingCube)),
                         effectName);

// ---- The torus's reveal ----

// A filled face shows as a solid patch (after the rising blur, an interior pixel keeps its
// colour less 5), edges and smoke only as thin lines and soft gradients. The count of window
// pixels that sit in a 3 x 3 block of one lit colour measures how much of the torus is filled.
size_t solidPixels(const pc::Frame& frame) {
  size_t solid = 0;
  for (int y = 12; y < 188; ++y) {
    for (int x = 12; x < 148; ++x) {
      const uint8_t c = frame.pixels[y * 320 + x];
      if (c == 0) continue;
      bool same = true;
      for (int dy = -1; dy <= 1 && same; ++dy)
        for (int dx = -1; dx <= 1 && same; ++dx) same = frame.pixels[(y + dy) * 320 + x + dx] == c;
      solid += same;
    }
  }
  return solid;
}

class VectorTorusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { part1::prepareStage(4); }
  static void TearDownTestSuite() {
    pc::setFrameObserver(nullptr, nullptr);
    part1::finishStage();
  }
};

// The camera comes back to (almost) the same place after 314 frames (100 pi: three turns of A,
// two of B), so frame n + 314 shows the torus as frame n did, with more faces filled.
constexpr size_t sameView = 314;

TEST_F(VectorTorusTest, FillsOneFaceAFrameFromFrame141UntilAllAreFilled) {
  part1::setUpStage(4);
  const size_t lastFrame = 365 + sameView + 40;
  std::vector<size_t> solid;
  Recorder recorder;
  recorder.watch(slotCase(frame::slot::torus));
  recorder.onFrame = [&](size_t n, const pc::Frame& frame) {
    solid.push_back(solidPixels(frame));
    if (n == lastFrame) pc::pushKey('x', 0x2D);
  };
  pc::setFrameObserver(recordFrame, &recorder);
  effects::runTorusEffect();
  pc::setFrameObserver(nullptr, nullptr);
  ASSERT_EQ(solid.size(), lastFrame + 1 + 30);

  // Solid area of frames from..to (counted from 1) over that of the same views 314 frames later.
  auto filledShare = [&](size_t from, size_t to) {
    double now = 0, later = 0;
    for (size_t n = from; n <= to; ++n) {
      now += static_cast<double>(solid[n - 1]);
      later += static_cast<double>(solid[n + sameView - 1]);
    }
    return now / later;
  };
  // Up to frame 140 only edges: no solid area where the same view later shows a filled torus.
  EXPECT_LT(filledShare(1, 140), 0.01);
  // From frame 141 one more face a frame: about a sixth, a half and five sixths of the faces
  // filled in the three thirds of frames 141 to 365.
  const double first = filledShare(141, 215), second = filledShare(216, 290), third = filledShare(291, 365);
  EXPECT_LT(first, 0.35);
  EXPECT_GT(second, 0.3);
  EXPECT_LT(second, 0.7);
  EXPECT_GT(third, 0.6);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  // Every face filled from frame 365 on: the same views 314 frames apart look alike.
  EXPECT_NEAR(filledShare(366, 405), 1.0, 0.1);
}

// ---- The wobbling cube ----

class VectorWobblingCubeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { part1::prepareStage(13); }
  static void TearDownTestSuite() {
    pc::setFrameObserver(nullptr, nullptr);
    part1::finishStage();
  }
};

// Each face is one flat colour, its brightness 1..63; only faces turned towards the camera are
// drawn, never more than three at once.
TEST_F(VectorWobblingCubeTest, ShowsAtMostThreeFlatFacesTurnedToTheCamera) {
  part1::setUpStage(13);
  size_t framesOverThree = 0, framesWithFaces = 0, framesWithThree = 0;
  Recorder recorder;
  recorder.watch(slotCase(frame::slot::wobblingCube));
  recorder.onFrame = [&](size_t n, const pc::Frame& frame) {
    if (n == 600) pc::pushKey('x', 0x2D);
    bool seen[256] = {};
    size_t colours = 0;
    for (int y = 10; y < 190; ++y)
      for (int x = 10; x < 150; ++x) {
        const uint8_t c = frame.pixels[y * 320 + x];
        if (c != 0 && !seen[c]) {
          seen[c] = true;
          ++colours;
        }
      }
    framesOverThree += colours > 3;
    framesWithFaces += colours > 0;
    framesWithThree += colours == 3;
  };
  pc::setFrameObserver(recordFrame, &recorder);
  effects::runWobblingCubeEffect();
  pc::setFrameObserver(nullptr, nullptr);
  EXPECT_EQ(framesOverThree, 0u);
  EXPECT_EQ(framesWithFaces, recorder.probe.size());
  EXPECT_GT(framesWithThree, 0u);
}

// ---- The intersecting cubes ----

struct Vec {
  double x, y, z;
};
Vec operator*(double s, Vec v) { return {s * v.x, s * v.y, s * v.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Where a camera of the cubes (distance 2.5, step angles) sees the cube [-1, 1]^3 through a page
// pixel: found by casting a ray, independently of the effect's fillers.
struct CubeHit {
  bool hit = false;
  double depth = 0;     // zc of the nearest surface
  int face = -1;        // axis * 2 + (positive side ? 1 : 0)
  double facing = 0;    // cosine between the face's inward normal and the view direction
};

struct CubeCamera {
  Vec D, R, Q;
  CubeHit look(int px, int py) const {
    const double r = 2.5, focal = 170.0;
    auto axis = [&](int p, int centre) { return (p - centre + (p >= centre ? 0.5 : -0.5)) / focal; };
    const Vec origin = -2 * r * D;
    const Vec dir = axis(px, 80) * Q + axis(py, 100) * R + D;
    const double o[3] = {origin.x, origin.y, origin.z}, w[3] = {dir.x, dir.y, dir.z};
    double enter = -1e9, leave = 1e9;
    CubeHit h;
    for (int a = 0; a < 3; ++a) {
      if (std::abs(w[a]) < 1e-12) {
        if (std::abs(o[a]) > 1) return h;
        continue;
      }
      double t1 = (-1 - o[a]) / w[a], t2 = (1 - o[a]) / w[a];
      const bool fromNegative = t1 < t2;
      if (!fromNegative) std::swap(t1, t2);
      if (t1 > enter) {
        enter = t1;
        h.face = a * 2 + (fromNegative ? 0 : 1);
        const double inward = fromNegative ? 1.0 : -1.0;  // the face's normal into the cube
        const double d[3] = {D.x, D.y, D.z};
        h.facing = inward * d[a];
      }
      leave = std::min(leave, t2);
    }
    h.hit = enter <= leave && enter > 0;
    h.depth = enter;
    return h;
  }
};

CubeCamera cubeCamera(uint16_t theta, uint16_t phi) {
  auto s = [](int i) { return std::sin(i * 6.283185307179586 / 5000); };
  auto c = [](int i) { return std::cos(i * 6.283185307179586 / 5000); };
  const int h = (theta + 2500) % 5000;
  const Vec D{-c(theta) * s(phi), -s(theta) * s(phi), -c(phi)};
  const Vec U{c(h) * c(phi), s(h) * c(phi), s(phi)};
  Vec R = cross(U, D);
  R = (1.0 / std::sqrt(dot(R, R))) * R;
  return {D, R, cross(R, D)};
}

class VectorTwinCubesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { part1::prepareStage(16); }
  static void TearDownTestSuite() {
    pc::setFrameObserver(nullptr, nullptr);
    part1::finishStage();
  }
};

// Where both cubes cover a pixel, the pixel takes the depth shade of the nearer surface, whichever
// cube it belongs to and whichever is drawn second.
TEST_F(VectorTwinCubesTest, EveryPixelShowsTheNearerSurface) {
  part1::setUpStage(16);
  size_t checked = 0, nearer = 0, firstNearer = 0, secondNearer = 0;
  Recorder recorder;
  recorder.watch(slotCase(frame::slot::twinCubes));
  recorder.onFrame = [&](size_t n, const pc::Frame& frame) {
    if (n == 400) pc::pushKey('x', 0x2D);
    if (n < 40 || n % 40 != 0) return;
    const uint16_t step = static_cast<uint16_t>(n - 1);
    const CubeCamera one = cubeCamera(static_cast<uint16_t>(19 * step % 5000), static_cast<uint16_t>(25 * step % 5000));
    const CubeCamera two = cubeCamera(static_cast<uint16_t>((1625 + 39 * step) % 5000),
                                      static_cast<uint16_t>((625 + 25 * step) % 5000));
    for (int y = 12; y < 188; ++y) {
      for (int x = 12; x < 148; ++x) {
        // Only pixels well inside a drawn face of each cube (its neighbours see the same face).
        bool clear = true;
        CubeHit a = one.look(x, y), b = two.look(x, y);
        for (int d = 0; d < 4 && clear; ++d) {
          const int nx = x + (d == 0) - (d == 1), ny = y + (d == 2) - (d == 3);
          const CubeHit na = one.look(nx, ny), nb = two.look(nx, ny);
          clear = na.hit && nb.hit && na.face == a.face && nb.face == b.face;
        }
        if (!clear || !a.hit || !b.hit || a.facing < 0.22 || b.facing < 0.22) continue;
        const double shadeA = (a.depth - 3) * 20, shadeB = (b.depth - 3) * 20;
        if (std::abs(shadeA - shadeB) < 16) continue;
        const double expected = std::min(63.0, std::min(shadeA, shadeB));
        ++checked;
        nearer += std::abs(frame.pixels[y * 320 + x] - expected) <= 5;
        (shadeA < shadeB ? firstNearer : secondNearer)++;
      }
    }
  };
  pc::setFrameObserver(recordFrame, &recorder);
  effects::runTwinCubesEffect();
  pc::setFrameObserver(nullptr, nullptr);

  ASSERT_GT(checked, 1000u);
  EXPECT_GE(static_cast<double>(nearer), 0.97 * static_cast<double>(checked)) << nearer << " of " << checked;
  EXPECT_GT(firstNearer, 100u);
  EXPECT_GT(secondNearer, 100u);
}

}  // namespace
