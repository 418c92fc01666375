// The three intro effects (slots 1 to 3), judged by what they show. The effects run on the stage
// (virtual clock, headless) against a small archive of test pictures written into a directory
// of the test's own, so every position and colour below follows from those pictures; the frames
// are watched with the tick count at which each one was shown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/regions.h"
#include "effects/effects.h"
#include "effects/intro_parts.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "part1/stage.h"
#include "pc/frame.h"

namespace {

namespace fs = std::filesystem;

// ---- The test archive ----
constexpr uint32_t fileSize = archive::documentedEnd;  // the documented layout's launcher and archive
constexpr uint32_t texturePicture = archive::textureSheet.offset, titleStrips = archive::rippleTitle.offset;
constexpr uint32_t logoPicture = archive::logoPicture.offset, backdropPicture = archive::introBackdrop.offset;
constexpr uint32_t pieceMap = archive::pieceMap.offset;

// Pieces of the test logo: piece number and box (inclusive columns and rows).
struct TestPiece {
  uint8_t n;
  uint16_t x0, x1, y0, y1;
};
constexpr TestPiece testPieces[] = {
    {1, 100, 139, 107, 128},  // from the top, D = 107
    {3, 200, 239, 40, 69},    // from the right, D = 320 - 240 = 80
    {4, 50, 89, 150, 169},    // from the left, D = 50
};
constexpr uint8_t logoColour = 80;

// Backdrop: black sky above row 100, colour 20 below; texture: colour 30 + column mod 50.
uint8_t backdropPixel(uint32_t x, uint32_t y) { return y < 100 ? 0 : 20; }
// Title strips: eight green entries in a diagonal pattern, in stored rows 1..100 of x 0..160.
constexpr uint8_t greens[8] = {191, 192, 195, 197, 200, 202, 204, 207};
uint8_t titlePixel(uint32_t x, uint32_t y) {
  return (y >= 1 && y <= 100 && x <= 160) ? greens[(x + 3 * y) % 8] : 0;
}

void writeTestArchive(const fs::path& dir) {
  std::vector<uint8_t> file(fileSize, 0);
  // Palette block entry i (table entry i + 1): red i mod 64, green 5i mod 64, blue 63; the
  // logo's palette starts with the blue ramp its clouds are drawn in.
  auto picture = [&](uint32_t offset, auto pixel) {
    for (uint32_t y = 0; y < 200; ++y)
      for (uint32_t x = 0; x < 320; ++x) file[offset + y * 320 + x] = pixel(x, y);
    for (uint32_t i = 0; i < 256; ++i) {
      const bool ramp = offset == logoPicture && i < 64;
      file[offset + 64000 + i * 3 + 0] = ramp ? 0 : static_cast<uint8_t>(i % 64);
      file[offset + 64000 + i * 3 + 1] = ramp ? 0 : static_cast<uint8_t>((i * 5) % 64);
      file[offset + 64000 + i * 3 + 2] = ramp ? static_cast<uint8_t>(i) : 63;
    }
  };
  picture(texturePicture, [](uint32_t x, uint32_t) { return static_cast<uint8_t>(30 + x % 50); });
  picture(backdropPicture, backdropPixel);
  picture(titleStrips, titlePixel);
  picture(logoPicture, [](uint32_t, uint32_t) { return logoColour; });
  for (const TestPiece& p : testPieces)
    for (uint32_t y = p.y0; y <= p.y1; ++y)
      for (uint32_t x = p.x0; x <= p.x1; ++x) file[pieceMap + y * 320 + x] = p.n;
  std::FILE* out = std::fopen((dir / "velmor.exe").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(file.data(), 1, file.size(), out);
  std::fclose(out);
}

// ---- Watching frames ----
struct Shown {
  uint32_t tick;
  pc::Frame frame;
};
struct Watch {
  std::vector<Shown> frames;
  pc::Frame after;  // what the next retrace shows once the effect has returned
  uint32_t fromTick = 0, toTick = UINT32_MAX;  // which frames to keep
};
void keepFrame(const pc::Frame& frame, void* context) {
  auto* watch = static_cast<Watch*>(context);
  const uint32_t tick = frame::tickCount.load();
  if (tick >= watch->fromTick && tick <= watch->toTick) watch->frames.push_back({tick, frame});
}

class IntroTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("velmor-intro-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    writeTestArchive(dir);
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }

  void SetUp() override {
    home = fs::current_path();
    fs::current_path(dir);
  }
  void TearDown() override {
    pc::setFrameObserver(nullptr, nullptr);
    part1::finishStage();
    fs::current_path(home);
  }
  void run(int slot, void (*entry)(), Watch& watch) {
    part1::prepareStage(slot);
    pc::setFrameObserver(keepFrame, &watch);
    entry();
    pc::setFrameObserver(nullptr, nullptr);
    watch.after = pc::snapshotFrame();
  }

  static fs::path dir;
  fs::path home;
};
fs::path IntroTest::dir;

uint8_t at(const pc::Frame& f, int x, int y) { return f.pixels[y * 320 + x]; }

// ---- The block-letter meshes ----

struct MeshCase {
  const char* name;
  effects::intro::LetterMesh (*build)();
  uint16_t vertices, faces, walls;
  double xmin, xmax;
};
const MeshCase meshCases[] = {
    {"logo", effects::intro::buildLogoMesh, 89, 28, 13, -7, 9},
    {"PRESENTS", effects::intro::buildWordMesh, 195, 72, 40, -18, 13},
};

TEST(IntroMeshes, CountsFrameAndLayers) {
  for (const MeshCase& c : meshCases) {
    SCOPED_TRACE(c.name);
    const effects::intro::LetterMesh mesh = c.build();
    EXPECT_EQ(mesh.vertexCount(), c.vertices);
    EXPECT_EQ(mesh.faceCount(), c.faces);
    EXPECT_EQ(mesh.wallCount, c.walls);
    double lo = 1e9, hi = -1e9;
    std::set<uint16_t> used;
    for (uint16_t f = 1; f <= mesh.faceCount(); ++f) {
      int front = 0, back = 0;
      for (uint8_t v : mesh.faces[f].v) {
        ASSERT_GE(v, 1);
        ASSERT_LE(v, mesh.vertexCount());
        used.insert(v);
        const engine::Vertex& p = mesh.vertices[v];
        EXPECT_GE(p.y, -2.0);
        EXPECT_LE(p.y, 3.0);
        lo = std::min(lo, p.x);
        hi = std::max(hi, p.x);
        (p.z == -0.5 ? front : back) += 1;
        EXPECT_TRUE(p.z == -0.5 || p.z == 0.5);
      }
      // A wall joins two front corners to two back corners; a front face lies in z = -0.5.
      if (f <= mesh.wallCount) {
        EXPECT_EQ(front, 2) << "wall " << f;
      } else {
        EXPECT_EQ(front, 4) << "front face " << f;
      }
    }
    EXPECT_EQ(lo, c.xmin);
    EXPECT_EQ(hi, c.xmax);
    EXPECT_EQ(used.size(), c.vertices) << "every vertex belongs to a face";
  }
}

// ---- Face tests of the word drawing ----

// One square face in the plane x = 20, seen from an eye at the origin's side looking along +x
// (as in the logo flight with tickClock at 0): it projects to about x 40..67, y 47..153.
effects::intro::LetterMesh squareFace(double firstCornerX, double halfHeight) {
  effects::intro::LetterMesh mesh;
  mesh.vertices = {{0, 0, 0}, {firstCornerX, -halfHeight, -0.5}, {20, -halfHeight, 0.5},
                   {20, halfHeight, 0.5}, {20, halfHeight, -0.5}};
  mesh.faces = {{{0, 0, 0, 0}}, {{1, 2, 3, 4}}};
  mesh.wallCount = 0;
  return mesh;
}

engine::ViewBasis logoView() {
  engine::ViewBasis view{};
  view.E = {0, 0.25, -2};
  view.D = {1, 0, 0};
  view.R = {0, 1, 0};
  view.Q = {0, 0, -1};
  effects::intro::completeOffsets(view);
  return view;
}

int drawnPixels() {
  int count = 0;
  const uint8_t* p = gfx::pageMemory(4);
  for (uint32_t o = 0; o < 64000; ++o) count += p[o] != 0;
  return count;
}

TEST_F(IntroTest, FacesBehindTheEyeOffThePageOrTooDarkAreNotDrawn) {
  part1::prepareStage(1);
  gfx::selectPage(4);
  struct Case {
    const char* name;
    double firstCornerX, halfHeight;
    uint8_t add;
    bool drawn;
  };
  // The first corner moves while the others stay; the points keep the positions of the drawn
  // face, so a face that were not skipped would show at the same place.
  const Case cases[] = {
      {"all corners in front", 20, 2.5, 0, true},
      {"one corner behind the eye", -1, 2.5, 0, false},
      {"one corner in front with a depth below 1", 5.5, 2.5, 0, false},
      {"darkest drawn shade", 20, 2.5, 59 - 4, true},  // depth sum 60 div 15 = 4
      {"shade of 100", 20, 2.5, 100 - 4, false},
      {"covers the page, no corner on it", 20, 200, 0, false},
  };
  std::vector<effects::intro::WordPoint> points(5);
  const effects::intro::LetterMesh reference = squareFace(20, 2.5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::clearPage();
    effects::intro::drawLetterMesh(reference, logoView(), points.data(), 15, 0, 0);  // fills the points
    gfx::clearPage();
    effects::intro::drawLetterMesh(squareFace(c.firstCornerX, c.halfHeight), logoView(), points.data(), 15,
                          0, c.add);
    if (c.drawn) {
      EXPECT_GT(drawnPixels(), 500);
      // colour 63 - shade, shade = depth sum div 15 + add
      EXPECT_EQ(gfx::pageMemory(4)[100 * 320 + 50], 63 - (4 + c.add));
    } else {
      EXPECT_EQ(drawnPixels(), 0);
    }
  }
}

// ---- Composite and trails ----

TEST_F(IntroTest, CompositeShowsColoursUpToThreeAsBackdrop) {
  part1::prepareStage(1);
  uint8_t* objects = gfx::pageMemory(4);
  uint8_t* backdrop = gfx::pageMemory(5);
  uint8_t* screen = gfx::pageMemory(0);
  for (uint32_t o = 0; o < 64000; ++o) {
    objects[o] = static_cast<uint8_t>(o % 256);
    backdrop[o] = 200;
    screen[o] = 9;
  }
  effects::intro::compositeScreen(32000);
  for (uint32_t o : {0u, 31999u}) EXPECT_EQ(screen[o], 9) << "above the start, offset " << o;
  for (uint32_t o = 32000; o < 32256; ++o) {
    const uint8_t c = objects[o];
    EXPECT_EQ(screen[o], c <= 3 ? 200 : c) << "page-4 colour " << int(c);
  }
  EXPECT_EQ(screen[63999], objects[63999]);
}

TEST_F(IntroTest, DimHalfDarkensOneHalfByThree) {
  part1::prepareStage(1);
  uint8_t* objects = gfx::pageMemory(4);
  struct Case {
    uint16_t column;
    int inX, outX;
  };
  for (const Case c : {Case{0, 159, 160}, Case{160, 160, 159}}) {
    SCOPED_TRACE(c.column);
    for (uint32_t o = 0; o < 64000; ++o) objects[o] = static_cast<uint8_t>(o % 7);
    objects[100 * 320 + c.inX] = 40;
    effects::intro::dimHalf(c.column);
    EXPECT_EQ(objects[100 * 320 + c.inX], 37);
    for (int v = 0; v < 7; ++v) {  // 0..6 become 0,0,0,0,1,2,3 inside, stay outside
      const int y = 50 + v;
      objects[y * 320 + c.inX] = static_cast<uint8_t>(v);
    }
    effects::intro::dimHalf(c.column);
    for (int v = 0; v < 7; ++v) EXPECT_EQ(objects[(50 + v) * 320 + c.inX], v > 3 ? v - 3 : 0);
    EXPECT_EQ(objects[100 * 320 + c.outX], (100 * 320 + c.outX) % 7) << "other half unchanged";
    EXPECT_EQ(objects[7 * 320 + c.inX], (7 * 320 + c.inX) % 7) << "row 7 unchanged";
    EXPECT_EQ(objects[192 * 320 + c.inX], (192 * 320 + c.inX) % 7) << "row 192 unchanged";
  }
}

// ---- The intro's timeline ----

// Screen pixels that are not the backdrop (page 5, with the particles' dots) in a block.
int overlayPixels(const pc::Frame& f, const std::vector<uint8_t>& backdrop, int x0, int x1, int y0,
                  int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const uint8_t b = backdrop[y * 320 + x], shown = at(f, x, y);
      const bool particle = b == 0 && shown >= 138 && shown <= 147;
      n += shown != b && !particle && shown != 0;
    }
  return n;
}

TEST_F(IntroTest, PhasesFallOnTheirTicks) {
  Watch watch;
  run(1, effects::runIntro, watch);
  ASSERT_FALSE(watch.frames.empty());
  std::vector<uint8_t> backdrop(64000);
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 320; ++x) backdrop[y * 320 + x] = backdropPixel(x, y);

  // Table entry e holds block entry e - 1: red (e - 1) mod 64; the DAC shows red * level div 63.
  auto dacRed = [](const pc::Frame& f) { return f.palette[40][0]; };  // stored red 39
  // Where objects show over the backdrop: 1 somewhere in the span, 0 nowhere, -1 either.
  struct Span {
    const char* name;
    uint32_t from, to;
    int left, right, lower;
  };
  const Span spans[] = {
      {"black, then the backdrop fading in", 29, 150, 0, 0, 0},
      {"the logo flight on the left", 160, 230, 1, -1, -1},
      {"the pause", 250, 295, 0, 0, 0},
      {"PRESENTS on the right", 305, 380, -1, 1, -1},
      {"the craft in the lower half", 420, 520, -1, -1, 1},
  };
  for (const Span& s : spans) {
    SCOPED_TRACE(s.name);
    int left = 0, right = 0, lower = 0;
    for (const Shown& shown : watch.frames) {
      if (shown.tick < s.from || shown.tick > s.to) continue;
      const pc::Frame& f = shown.frame;
      left |= overlayPixels(f, backdrop, 1, 159, 8, 191) > 0;
      right |= overlayPixels(f, backdrop, 160, 318, 8, 191) > 0;
      lower |= overlayPixels(f, backdrop, 1, 318, 100, 198) > 0;
    }
    if (s.left >= 0) {
      EXPECT_EQ(left, s.left);
    }
    if (s.right >= 0) {
      EXPECT_EQ(right, s.right);
    }
    if (s.lower >= 0) {
      EXPECT_EQ(lower, s.lower);
    }
  }

  // The fade-in level follows the ticks: black up to 51, trunc(2 (t - 51) / 3) after, full at 147.
  for (const Shown& shown : watch.frames) {
    const uint32_t t = shown.tick;
    if (t > 150) break;
    const int level = t <= 51 ? 0 : (t > 146 ? 63 : 2 * (static_cast<int>(t) - 51) / 3);
    // the DAC may still show the previous tick's level when the tick came after the last write
    const int previous = t - 1 <= 51 ? 0 : 2 * (static_cast<int>(t) - 52) / 3;
    const int shownRed = dacRed(shown.frame);
    EXPECT_TRUE(shownRed == 39 * level / 63 || shownRed == 39 * previous / 63)
        << "tick " << t << " red " << shownRed;
  }

  // The logo flight starts after tick 150, the word flight after 295, the craft after 394.
  auto firstOverlay = [&](int x0, int x1, int y0, int y1, uint32_t after) {
    for (const Shown& shown : watch.frames)
      if (shown.tick >= after && overlayPixels(shown.frame, backdrop, x0, x1, y0, y1) > 0)
        return shown.tick;
    return 0u;
  };
  const uint32_t logoStart = firstOverlay(1, 318, 8, 191, 29);
  EXPECT_GE(logoStart, 151u);
  EXPECT_LE(logoStart, 152u);
  const uint32_t wordStart = firstOverlay(160, 318, 8, 191, 250);
  EXPECT_GE(wordStart, 296u);
  EXPECT_LE(wordStart, 300u);

  // Between the word flight and tick 394 the word's last image stands still (no particle can
  // land on the lower half of the test backdrop, so any change there is page 4's).
  const pc::Frame* standing = nullptr;
  for (const Shown& shown : watch.frames) {
    if (shown.tick < 393 || shown.tick > 394) continue;
    if (standing) {
      EXPECT_TRUE(std::equal(shown.frame.pixels.begin() + 32000, shown.frame.pixels.end(),
                             standing->pixels.begin() + 32000))
          << "tick " << shown.tick;
    }
    standing = &shown.frame;
  }
  ASSERT_NE(standing, nullptr);

  // The white-out comes after tick 527 and ends exactly white.
  for (int e = 0; e < 256; ++e)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(watch.after.palette[e][c], 63) << "entry " << e;
  for (const Shown& shown : watch.frames) {
    if (shown.tick >= 527) break;
    ASSERT_NE(shown.frame.palette[1][1], 63) << "white before tick 527, at " << shown.tick;
  }
  EXPECT_GE(frame::tickCount.load(), 527u);
}

// ---- The rippling title ----

TEST_F(IntroTest, RippleGrowsOutOfTheStillStrip) {
  Watch watch;
  watch.fromTick = 590;
  watch.toTick = 800;
  run(2, effects::runRippleTitleEffect, watch);

  // The still strip shows stored rows 1..51 of x 0..160 at x 79.., y 69...
  const pc::Frame* still = nullptr;
  for (const Shown& s : watch.frames)
    if (s.tick == 654) still = &s.frame;
  ASSERT_NE(still, nullptr);
  for (int y = 0; y < 51; ++y)
    for (int x = 0; x < 161; ++x)
      ASSERT_EQ(at(*still, 79 + x, 69 + y), titlePixel(x, y + 1)) << x << "," << y;

  // While the divisor is above 128 (the first 13 frames, about 4.7 ticks) the rippled block
  // shows exactly the still pixels; later it ripples.
  auto blockEqualsStill = [&](const pc::Frame& f) {
    for (int y = 70; y <= 110; ++y)
      for (int x = 70; x <= 235; ++x)
        if (at(f, x, y) != at(*still, x, y)) return false;
    return true;
  };
  int stillFrames = 0, rippledFrames = 0;
  for (const Shown& s : watch.frames) {
    if (s.tick >= 655 && s.tick <= 658) {
      EXPECT_TRUE(blockEqualsStill(s.frame)) << "tick " << s.tick;
      ++stillFrames;
    }
    if (s.tick >= 700 && s.tick <= 740) rippledFrames += !blockEqualsStill(s.frame);
  }
  EXPECT_GT(stillFrames, 10);
  EXPECT_GT(rippledFrames, 100);

  // The strip fades in on the ticks: level tick - 590, full colour from 653 on (level 64).
  for (const Shown& s : watch.frames) {
    if (s.tick > 660) break;
    const int level = std::min<int>(static_cast<int>(s.tick) - 590, 63);
    // entry 192 holds block entry 191: green (191 * 5) mod 64 = 59
    const int green = s.frame.palette[192][1];
    EXPECT_TRUE(green == 59 * level / 63 || green == 59 * std::max(level - 1, 0) / 63)
        << "tick " << s.tick << " green " << green;
  }
}

// A late start: the strip appears at once at the level of its tick, not from black.
TEST_F(IntroTest, LateRippleStartFadesInFromTheLevelOfItsTick) {
  part1::prepareStage(2);
  frame::tickCount.store(600);  // the white flash takes about 40 ticks more
  Watch watch;
  pc::setFrameObserver(keepFrame, &watch);
  effects::runRippleTitleEffect();
  pc::setFrameObserver(nullptr, nullptr);
  const Shown* first = nullptr;
  for (const Shown& s : watch.frames)
    if (!first && at(s.frame, 79 + 40, 69 + 20) != 0) first = &s;
  ASSERT_NE(first, nullptr);
  EXPECT_GT(first->tick, 600u);
  const int level = std::min<int>(static_cast<int>(first->tick) - 590, 63);
  EXPECT_GE(first->frame.palette[192][1], 59 * (level - 1) / 63) << "tick " << first->tick;
  EXPECT_GT(first->frame.palette[192][1], 0);
}

// ---- The cloud texture and the pieces ----

TEST_F(IntroTest, CloudsAreTheSameEveryRunAndFollowTheSeed) {
  part1::prepareStage(3);
  auto clouds = [](uint32_t seed) {
    effects::intro::buildCloudTexture(seed);
    const uint8_t* p = gfx::pageMemory(5);
    return std::vector<uint8_t>(p, p + 64000);
  };
  const std::vector<uint8_t> first = clouds(80), again = clouds(80), other = clouds(81);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);

  // Blue ramp values only, black borders, and real structure (many levels, not a flat fill).
  std::set<uint8_t> levels(first.begin(), first.end());
  EXPECT_GT(levels.size(), 20u);
  EXPECT_LE(*levels.rbegin(), 63);
  for (int x = 0; x < 320; ++x)
    for (int y : {0, 1, 2, 3, 197, 198, 199}) ASSERT_EQ(first[y * 320 + x], 0) << x << "," << y;
  for (int y = 0; y < 200; ++y)
    for (int x : {0, 318, 319}) ASSERT_EQ(first[y * 320 + x], 0) << x << "," << y;
  // The vignette: the rim is darker than the middle.
  auto mean = [&](int x0, int x1, int y0, int y1) {
    double sum = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) sum += first[y * 320 + x];
    return sum / ((x1 - x0 + 1) * (y1 - y0 + 1));
  };
  EXPECT_LT(mean(1, 10, 4, 196), mean(100, 220, 60, 140));
}

TEST_F(IntroTest, CloudLogoShowsTheCloudsThenSlidesEachPieceIn) {
  Watch watch;
  watch.fromTick = 1000;
  run(3, effects::runCloudLogoEffect, watch);

  // The clouds on screen are those of seed 80.
  effects::intro::buildCloudTexture(80);
  const uint8_t* clouds = gfx::pageMemory(5);
  ASSERT_FALSE(watch.frames.empty());
  const pc::Frame& before = watch.frames.front().frame;
  EXPECT_TRUE(std::equal(before.pixels.begin(), before.pixels.end(), clouds));

  // The leading edge of each piece, frame by frame while it slides in.
  struct Slide {
    uint8_t piece;
    uint32_t tick;         // its arrival tick
    bool vertical;         // measured as the top row, else as the left column
    std::vector<int> edges;
  };
  const Slide slides[] = {
      {1, 1113, true, {21, 42, 64, 85, 107}},      // steps 21, 21, 22, 21, 22
      {3, 1090, false, {264, 248, 232, 216, 200}},  // from the right, 16 a frame
      {4, 1160, false, {10, 20, 30, 40, 50}},       // from the left, 10 a frame
  };
  for (const Slide& s : slides) {
    SCOPED_TRACE(int(s.piece));
    const TestPiece* piece = nullptr;
    for (const TestPiece& p : testPieces)
      if (p.n == s.piece) piece = &p;
    std::vector<int> edges;
    for (const Shown& shown : watch.frames) {
      if (shown.tick <= s.tick || shown.tick > s.tick + 7) continue;
      int edge = -1;
      if (s.vertical) {
        for (int y = 0; y < 200 && edge < 0; ++y)
          if (at(shown.frame, piece->x0 + 5, y) == logoColour) edge = y;
      } else {
        for (int x = 0; x < 320 && edge < 0; ++x)
          if (at(shown.frame, x, piece->y0 + 5) == logoColour) edge = x;
      }
      if (edge >= 0 && (edges.empty() || edges.back() != edge)) edges.push_back(edge);
    }
    EXPECT_EQ(edges, s.edges);
  }

  // At the end: the flash has faded to black and every piece stands at its place.
  for (int e = 0; e < 256; ++e) ASSERT_EQ(watch.after.palette[e][2], 0);
  const pc::Frame* assembled = nullptr;
  for (const Shown& shown : watch.frames)
    if (shown.tick == 1250) assembled = &shown.frame;
  ASSERT_NE(assembled, nullptr);
  for (const TestPiece& p : testPieces) {
    EXPECT_EQ(at(*assembled, p.x0, p.y0), logoColour);
    EXPECT_EQ(at(*assembled, p.x1, p.y1), logoColour);
  }
}

}  // namespace
