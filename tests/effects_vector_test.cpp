// The vector effects of slots 4, 5, 6, 13 and 16, each run alone on the stage (virtual clock,
// headless) and judged by the frames it shows: the fade levels frame by frame, the end on its tick
// or on a key, ESC and the abort flag, the window the frames are copied into, the torus filling
// face by face, and the intersecting cubes showing the nearer surface.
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
#include "platform/frame.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/timer.h"
#include "tests/support/effect_run.h"

namespace {

using namespace effectrun;


struct EffectCase {
  const char* name;
  int slot;
  void (*entry)();
  uint32_t endTick;
  // A palette entry whose component is 63 in the effect's palette: the DAC then shows the fade
  // level itself (levels above 63 clamped).
  uint8_t probeEntry, probeComponent;
  // The block of the window that the frames are copied into.
  uint16_t copyX, copyY, copyW, copyH;
  // The colours the effect's picture may take in the window: black and up to two ramps.
  bool blackAllowed;
  uint8_t rampLow, rampHigh, secondLow, secondHigh;
};

const EffectCase effectCases[] = {
    {"Torus", 4, runTorusEffect, 714, 63, 0, 11, 11, 138, 178, true, 1, 46, 1, 46},
    {"ShadedCube", 5, runShadedCubeEffect, 357, 100, 2, 10, 10, 140, 180, true, 7, 64, 7, 64},
    {"DoublePyramid", 6, runDoublePyramidEffect, 357, 63, 0, 10, 10, 140, 180, true, 2, 60, 65, 123},
    {"WobblingCube", 13, runWobblingCubeEffect, 357, 63, 2, 10, 10, 140, 180, true, 1, 63, 1, 63},
    {"TwinCubes", 16, runTwinCubesEffect, 357, 64, 0, 10, 10, 140, 180, false, 5, 63, 5, 63},
};

// Test names and failure messages show the effect by its name.
void PrintTo(const EffectCase& effect, std::ostream* out) { *out << effect.name; }

// The DAC levels of the fade: in 4, 6, ..., 62 over 30 frames, `steadyFrames` frames at 62, then
// out from 64 (clamped to 63) down to 6.
std::vector<uint8_t> fullFade(size_t steadyFrames) {
  std::vector<uint8_t> levels;
  for (int level = 4; level <= 62; level += 2) levels.push_back(static_cast<uint8_t>(level));
  levels.insert(levels.end(), steadyFrames, 62);
  levels.push_back(63);
  for (int level = 62; level >= 6; level -= 2) levels.push_back(static_cast<uint8_t>(level));
  return levels;
}

class VectorEffectTest : public EffectRunTest<EffectCase> {
 protected:
  static void SetUpTestSuite() { part1::prepareStage(4); }
};

// Without a key the effect runs until effectTicks passes its end tick, on the timer's clock, and
// fades in, holds and fades out exactly by the levels of its state machine.
TEST_P(VectorEffectTest, FadesInHoldsAndFadesOutOnItsEndTick) {
  const EffectCase& effect = GetParam();
  run(-1, 0);
  const std::vector<uint8_t>& seen = recorder.probe;
  ASSERT_GT(seen.size(), 60u);
  const size_t steady = seen.size() - 60;
  EXPECT_EQ(seen, fullFade(steady));

  // The last frame at 62 is the one that saw effectTicks pass the end tick.
  const double endSeen = recorder.seconds[30 + steady - 1] - startSeconds;
  EXPECT_GT(endSeen, effect.endTick / pc::timerHz);
  EXPECT_LE(endSeen, (effect.endTick + 1) / pc::timerHz + 1.5 / retraceHz);

  EXPECT_FALSE(part1::abortRequested.load());
  EXPECT_TRUE(windowBlack(after));
  EXPECT_TRUE(effectPaletteBlack(after));
}

// A key ends the effect through its fade-out from wherever the fade stands; only ESC sets
// abortRequested. The levels are those a viewer sees on the DAC, frame by frame.
TEST_P(VectorEffectTest, AKeyFadesOutFromTheCurrentLevel) {
  struct KeyCase {
    int afterFrame;
    uint8_t key;
    std::vector<uint8_t> levels;  // empty: the full fade with the steady frames the key leaves
  };
  const KeyCase keyCases[] = {
      {0, 'q', {4, 6}},  // a key waiting in the first frame still gives two frames of fade
      {0, esc, {4, 6}},
      {4, ' ', {4, 6, 8, 10, 12, 14, 12, 10, 8, 6}},  // read in frame 5, during the fade-in
      {40, esc, {}},                                  // read in frame 41, while steady
      {40, 13, {}},
  };
  for (const KeyCase& c : keyCases) {
    SCOPED_TRACE(testing::Message() << "key " << int(c.key) << " after frame " << c.afterFrame);
    recorder = Recorder{};
    run(c.afterFrame, c.key);
    // Steady from frame 31 up to and including the frame that reads the key.
    const std::vector<uint8_t> expected = c.levels.empty() ? fullFade(c.afterFrame + 1 - 30) : c.levels;
    EXPECT_EQ(recorder.probe, expected);
    EXPECT_EQ(part1::abortRequested.load(), c.key == esc);
    EXPECT_TRUE(windowBlack(after));
    EXPECT_TRUE(effectPaletteBlack(after));
    EXPECT_FALSE(pc::keyPressed()) << "the key was read by the effect";
  }
}

// Every frame changes only the block the effect copies to the screen: the frame bars, the text
// page and the rest of the screen stay as the stage left them, whatever the effect draws on
// page 4 outside the block.
TEST_P(VectorEffectTest, FramesStayInsideTheWindowCopy) {
  const EffectCase& effect = GetParam();
  size_t changedOutside = 0, framesWithPicture = 0, framesWithHiddenDrawing = 0;
  recorder.onFrame = [&](size_t, const pc::Frame& frame) {
    const uint8_t* work = gfx::pageMemory(4);
    bool picture = false, hidden = false;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const int o = y * 320 + x;
        const bool inside = x >= effect.copyX && x < effect.copyX + effect.copyW && y >= effect.copyY &&
                            y < effect.copyY + effect.copyH;
        if (inside) {
          picture |= frame.pixels[o] != 0;
        } else {
          changedOutside += frame.pixels[o] != before.pixels[o];
          // Drawing of the effect on page 4 next to the block, within the left half.
          const bool besideWindow = x < 160 && y >= 10 && y < 190;
          hidden |= besideWindow && work[o] != 0 && work[o] != before.pixels[o];
        }
      }
    }
    framesWithPicture += picture;
    framesWithHiddenDrawing += hidden;
  };
  run(90, 'x');
  EXPECT_EQ(changedOutside, 0u);
  EXPECT_GT(framesWithPicture, 60u);
  if (effect.slot == 4 || effect.slot == 6 || effect.slot == 13) {
    // These draw past the copied block on page 4 (the torus's edge columns and smoke rows, the
    // pyramid's corners, the wobbling edges): the test sees that it stays hidden.
    EXPECT_GT(framesWithHiddenDrawing, 0u);
  }
}

std::string effectName(const testing::TestParamInfo<EffectCase>& param) { return param.param.name; }
// The shades, dither and base colours keep every pixel of the picture inside the effect's ramps:
// the cube's red-to-blue, the pyramid's two ramps (odd faces 63 higher), the wobbling cube's face
// brightness, the intersecting cubes' depth shades over the farthest shade 63, the torus's greys.
TEST_P(VectorEffectTest, PicturesUseOnlyTheEffectsRamps) {
  const EffectCase& effect = GetParam();
  size_t outside = 0, first = 0, second = 0;
  recorder.onFrame = [&](size_t, const pc::Frame& frame) {
    for (int y = effect.copyY; y < effect.copyY + effect.copyH; ++y) {
      for (int x = effect.copyX; x < effect.copyX + effect.copyW; ++x) {
        const uint8_t c = frame.pixels[y * 320 + x];
        const bool inFirst = c >= effect.rampLow && c <= effect.rampHigh;
        const bool inSecond = c >= effect.secondLow && c <= effect.secondHigh;
        first += inFirst;
        second += inSecond && !inFirst;
        outside += !(inFirst || inSecond || (c == 0 && effect.blackAllowed));
      }
    }
  };
  run(300, 'x');
  EXPECT_EQ(outside, 0u);
  EXPECT_GT(first, 0u);
  if (effect.secondLow != effect.rampLow) {
    EXPECT_GT(second, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Slots, VectorEffectTest, ::testing::ValuesIn(effectCases), effectName);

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
  recorder.watch(effectCases[0]);
  recorder.onFrame = [&](size_t n, const pc::Frame& frame) {
    solid.push_back(solidPixels(frame));
    if (n == lastFrame) pc::pushKey('x', 0x2D);
  };
  pc::setFrameObserver(recordFrame, &recorder);
  runTorusEffect();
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
  recorder.watch(effectCases[3]);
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
  runWobblingCubeEffect();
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
  recorder.watch(effectCases[4]);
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
  runTwinCubesEffect();
  pc::setFrameObserver(nullptr, nullptr);

  ASSERT_GT(checked, 1000u);
  EXPECT_GE(static_cast<double>(nearer), 0.97 * static_cast<double>(checked)) << nearer << " of " << checked;
  EXPECT_GT(firstNearer, 100u);
  EXPECT_GT(secondNearer, 100u);
}

}  // namespace
