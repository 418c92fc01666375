// The intro, slot 1: the backdrop fades in from black while points of light twinkle in its dark
// parts; the makers' word flies at the viewer leaving trails on the left half, PRESENTS backs away
// with trails on the right half, a small textured craft swings past, and the palette fades to
// white. Everything waits on tickCount and tickClock, so it meets the music; no keys are read.
//
// The objects are drawn on page 4 and laid over the backdrop on page 5 by compositeScreen, which
// writes the screen directly: page-4 colours 0 to 3 let the backdrop through. During the word
// flights page 4 is never cleared; one half of it darkens by 3 a frame, so the words leave trails.
//
// This folder holds one file per effect of part one; each exports only its entry operation
// (effects.h). intro_parts.h names the intro's pieces that its tests drive directly.
#include <cmath>
#include <cstdint>
#include <vector>

#include "archive/archive.h"
#include "effects/effects.h"
#include "effects/intro_parts.h"
#include "engine/engine.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "pc/machine.h"
#include "pc/random.h"

namespace effects {

namespace {

// ---- Archive regions: 64000 bytes of pixels, then a 768-byte palette ----
constexpr uint16_t paletteBytes = 768;

// ---- The timeline on tickCount and tickClock ----
constexpr uint32_t fadeStartTick = 51;         // the backdrop starts to show after this tick
constexpr uint32_t fadeEndTick = 146;          // fade-in runs while tickCount <= this
constexpr uint32_t logoFlightTick = 150;       // the logo flight starts after this tick
constexpr uint32_t firstPauseEndTick = 295;
constexpr uint32_t secondPauseEndTick = 394;   // also the ship flight's time origin
constexpr uint32_t shipFlightEndTick = 527;
constexpr double logoClockStart = -50.0, logoClockEnd = 3.0;
constexpr double wordClockStart = -3.01, wordClockEnd = 54.0;
constexpr uint32_t pauseStepMs = 80;
constexpr int whiteSteps = 40;

// ---- Flights ----
constexpr double depthConstant = -5.0;
constexpr int16_t logoScale = 15, wordScale = 10;
constexpr uint8_t wallAdd = 20, logoFrontAdd = 5, wordFrontAdd = 0;
constexpr double halfPi = 1.5707963267948966;

// ---- Particles: they write 146 down to 138, back up to 147 (black), then move ----
constexpr uint8_t particleMax = 50;
constexpr uint8_t particleSpawnColour = 147;
constexpr uint8_t particleTurnColour = 139;

// ---- The craft: 16 vertices (y before the 4/9 squash), 12 quads, face i wears frame i ----
constexpr engine::Vertex shipVertices[17] = {
    {0, 0, 0},
    {1, 1, -1},     {-1, 1, -1},    {-1, -1, -1},   {1, -1, -1},    {1, 0.2, 3},    {-1, 0.2, 3},
    {1, 1, -4},     {-1, 1, -4},    {-1, -1, -4},   {1, -1, -4},    {1, -0.2, 3},   {-1, -0.2, 3},
    {-2.5, -1, -2.5}, {-2.5, -1, -4}, {2.5, -1, -2.5}, {2.5, -1, -4},
};
constexpr engine::Face shipFaces[13] = {
    {{0, 0, 0, 0}},
    {{8, 7, 10, 9}},  {{1, 2, 6, 5}},   {{3, 4, 11, 12}}, {{2, 3, 12, 6}},
    {{4, 1, 5, 11}},  {{2, 1, 7, 8}},   {{3, 2, 8, 9}},   {{4, 3, 9, 10}},
    {{1, 4, 10, 7}},  {{5, 6, 12, 11}}, {{3, 13, 14, 9}}, {{10, 16, 15, 4}},
};
constexpr double shipSquash = 4.0 / 9.0;
constexpr double shipScale = 30.0;
constexpr int32_t shipFocal = 5;

// Where frames 1..12 of the craft's texture are cut from the texture picture (frame 5 is the
// square at 104 folded onto itself, so that it is symmetric).
struct TextureSquare {
  uint16_t x, y;
  bool mirrored;
};
constexpr TextureSquare textureSquares[13] = {
    {0, 0, false},
    {0, 0, false},   {208, 0, false}, {52, 0, false},  {104, 0, false}, {104, 0, true},
    {156, 0, false}, {156, 0, false}, {156, 0, false}, {156, 0, false}, {260, 0, false},
    {0, 52, false},  {52, 52, false},
};

// ---- The block letters ----
// A letter stroke is a quad given in its letter's cell: u across from the cell's left edge, v up
// from the foot of the letter (v 0..5 is y -2..3). A wall runs along a stroke edge from the front
// layer z = -0.5 to the back layer z = 0.5; the walls follow the edges that face the eye of their
// flight (the makers' word is approached from -x, PRESENTS is seen from +x).
struct CellPoint {
  double u, v;
};
struct Stroke {
  uint8_t letter;
  CellPoint corner[4];
};
struct WallEdge {
  uint8_t letter;
  CellPoint a, b;
};
constexpr Stroke bar(uint8_t letter, double u0, double u1, double v0, double v1) {
  return {letter, {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}}};
}

// The makers' word "HEMO": H at x -7, E at -3, M (four wide) at 1, O at 6.
constexpr double logoLetterLeft[4] = {-7, -3, 1, 6};
constexpr Stroke logoStrokes[15] = {
    bar(0, 0, 1, 0, 5), bar(0, 2, 3, 0, 5), bar(0, 0, 3, 2, 3),                        // H
    bar(1, 0, 1, 0, 5), bar(1, 1, 3, 4, 5), bar(1, 1, 3, 2, 3), bar(1, 1, 3, 0, 1),    // E
    bar(2, 0, 1, 0, 5), bar(2, 3, 4, 0, 5), bar(2, 1, 3, 4, 5), bar(2, 1.5, 2.5, 2, 4),  // M
    bar(3, 0, 1, 0, 5), bar(3, 2, 3, 0, 5), bar(3, 1, 2, 4, 5), bar(3, 1, 2, 0, 1),    // O
};
constexpr WallEdge logoWalls[13] = {
    {0, {0, 0}, {0, 5}}, {0, {1, 3}, {1, 5}}, {0, {1, 0}, {1, 2}}, {0, {2, 3}, {2, 5}},
    {1, {0, 0}, {0, 5}}, {1, {1, 4}, {3, 4}}, {1, {1, 1}, {3, 1}},
    {2, {0, 0}, {0, 5}}, {2, {3, 0}, {3, 4}}, {2, {1.5, 2}, {1.5, 4}},
    {3, {0, 0}, {0, 5}}, {3, {2, 1}, {2, 4}}, {3, {1, 1}, {1, 4}},
};

// PRESENTS: letters three wide on a pitch of four, P at x -18 to S at 10.
constexpr double wordLetterLeft[8] = {-18, -14, -10, -6, -2, 2, 6, 10};
constexpr Stroke wordStrokes[32] = {
    bar(0, 0, 1, 0, 5), bar(0, 1, 3, 4, 5), bar(0, 2, 3, 2, 4), bar(0, 1, 2, 2, 3),  // P
    bar(1, 0, 1, 0, 5), bar(1, 1, 3, 4, 5), bar(1, 2, 3, 2, 4), bar(1, 1, 2, 2, 3),  // R
    {1, {{1, 2}, {2, 2}, {3, 0}, {2, 0}}},                                           // its leg
    bar(2, 0, 1, 0, 5), bar(2, 1, 3, 4, 5), bar(2, 1, 3, 2, 3), bar(2, 1, 3, 0, 1),  // E
    bar(3, 0, 3, 4, 5), bar(3, 0, 1, 3, 4), bar(3, 0, 3, 2, 3), bar(3, 2, 3, 1, 2),  // S
    bar(3, 0, 3, 0, 1),
    bar(4, 0, 1, 0, 5), bar(4, 1, 3, 4, 5), bar(4, 1, 3, 2, 3), bar(4, 1, 3, 0, 1),  // E
    bar(5, 0, 1, 0, 5), bar(5, 2, 3, 0, 5), {5, {{1, 5}, {1, 3}, {2, 0}, {2, 2}}},   // N
    bar(6, 0, 3, 4, 5), bar(6, 1, 2, 0, 4),                                          // T
    bar(7, 0, 3, 4, 5), bar(7, 0, 1, 3, 4), bar(7, 0, 3, 2, 3), bar(7, 2, 3, 1, 2),  // S
    bar(7, 0, 3, 0, 1),
};
constexpr WallEdge wordWalls[40] = {
    {0, {3, 4}, {3, 5}}, {0, {3, 2}, {3, 4}}, {0, {1, 0}, {1, 2}}, {0, {1, 4}, {2, 4}},
    {0, {1, 3}, {2, 3}},
    {1, {3, 4}, {3, 5}}, {1, {3, 2}, {3, 4}}, {1, {1, 0}, {1, 2}}, {1, {1, 4}, {2, 4}},
    {1, {3, 0}, {2, 2}},
    {2, {3, 4}, {3, 5}}, {2, {3, 2}, {3, 3}}, {2, {3, 0}, {3, 1}}, {2, {1, 1}, {3, 1}},
    {2, {1, 3}, {1, 4}},
    {3, {3, 4}, {3, 5}}, {3, {1, 3}, {1, 4}}, {3, {3, 2}, {3, 3}}, {3, {3, 1}, {3, 2}},
    {3, {3, 0}, {3, 1}},
    {4, {3, 4}, {3, 5}}, {4, {3, 2}, {3, 3}}, {4, {3, 0}, {3, 1}}, {4, {1, 1}, {3, 1}},
    {4, {1, 3}, {1, 4}},
    {5, {3, 0}, {3, 5}}, {5, {1, 0}, {1, 3}}, {5, {1, 5}, {2, 2}}, {5, {0, 0}, {1, 0}},
    {5, {2, 5}, {3, 5}},
    {6, {3, 4}, {3, 5}}, {6, {2, 0}, {2, 4}}, {6, {0, 4}, {1, 4}}, {6, {2, 4}, {3, 4}},
    {6, {1, 0}, {2, 0}},
    {7, {3, 4}, {3, 5}}, {7, {1, 3}, {1, 4}}, {7, {3, 2}, {3, 3}}, {7, {3, 1}, {3, 2}},
    {7, {3, 0}, {3, 1}},
};

constexpr double frontLayer = -0.5, backLayer = 0.5, letterFoot = -2.0;

// ---- Per-run state ----
struct Particle {
  uint16_t x;
  uint8_t y, colour, step;
};

Particle particles[particleMax + 1];  // 1..50, all zero at program start
uint8_t particleCount = 0;

uint8_t* page(uint8_t n) { return gfx::pageMemory(n); }

uint32_t ticks() { return frame::tickCount.load(); }
double tickClockNow() { return frame::tickClock.load(); }

void waitUntilTickAbove(uint32_t tick) {
  while (ticks() <= tick) pc::idle();
}

// ---- Start ----

void readPicture(uint32_t offset, uint8_t pageNumber) {
  uint8_t palette[paletteBytes];
  archive::openArchive();
  archive::seekArchive(offset);
  archive::readArchive(page(pageNumber), gfx::pageBytes);
  archive::readArchive(palette, paletteBytes);
  archive::closeArchive();
  gfx::loadPaletteBlock(palette);
}

// Frames 1..12 of the craft's texture from the picture on page 4 (the current page).
void cutFaceTextures(std::vector<uint8_t>& texture) {
  for (uint8_t k = 1; k < engine::textureFrames; ++k) {
    const TextureSquare& square = textureSquares[k];
    for (uint8_t c = 0; c < engine::textureSize; ++c) {
      for (uint8_t r = 0; r < engine::textureSize; ++r) {
        const uint8_t value = gfx::getPixel(static_cast<uint16_t>(square.x + c),
                                            static_cast<uint16_t>(square.y + r));
        texture[engine::texelOffset(r, c, k)] = value;
        if (square.mirrored)
          texture[engine::texelOffset(r, static_cast<uint8_t>(50 - c), k)] = value;
      }
    }
  }
}

// ---- Particles ----

void spawnParticle(uint8_t k) {
  Particle& p = particles[k];
  uint8_t* backdrop = page(5);
  backdrop[p.y * gfx::pageWidth + p.x] = 0;
  do {
    p.x = static_cast<uint16_t>(pc::random(320));
    p.y = static_cast<uint8_t>(pc::random(200));
  } while (backdrop[p.y * gfx::pageWidth + p.x] != 0);
  p.colour = particleSpawnColour;
  p.step = 2;
}

void stepParticle(uint8_t k) {
  Particle& p = particles[k];
  p.colour = static_cast<uint8_t>(p.colour - static_cast<uint8_t>(p.step - 1));
  page(5)[p.y * gfx::pageWidth + p.x] = p.colour;
  if (p.colour > particleSpawnColour - 1)
    spawnParticle(k);
  else if (p.colour < particleTurnColour)
    p.step = 0;
}

void stepAllParticles() {
  for (uint8_t k = 1; k <= particleCount; ++k) stepParticle(k);
}

// ---- The craft ----

bool onPage(int16_t x, int16_t y) { return x >= 0 && x <= 319 && y >= 0 && y <= 199; }

struct ShipPoint {
  int16_t x = 0, y = 0;
};

void drawShip(engine::ViewBasis& view, const engine::Vertex* vertices,
              const engine::FacePlane* planes, ShipPoint* points, const uint8_t* texture) {
  intro::completeOffsets(view);
  for (uint8_t i = 1; i <= 16; ++i) {
    const engine::Vertex& v = vertices[i];
    const double ahead = ((view.D.x * v.x + view.D.y * v.y) + view.D.z * v.z) + view.oD;
    if (ahead <= 0) continue;
    const engine::CameraPoint c = engine::cameraCoords(view, v, depthConstant);
    const int16_t X = static_cast<int16_t>(engine::truncToInt(shipScale * c.xc));
    const int16_t Y = static_cast<int16_t>(engine::truncToInt(shipScale * c.yc));
    points[i].x = static_cast<int16_t>(160 - engine::truncToInt(shipFocal * X / c.zc));
    points[i].y = static_cast<int16_t>(100 - engine::truncToInt(shipFocal * Y / c.zc));
  }
  for (uint8_t f = 1; f <= 12; ++f) {
    const uint8_t* q = shipFaces[f].v;
    if (!engine::faceVisibleEyePlane(planes[f], view, 0.0)) continue;
    bool anyOnPage = false;
    for (int j = 0; j < 4; ++j) anyOnPage = anyOnPage || onPage(points[q[j]].x, points[q[j]].y);
    if (!anyOnPage) continue;
    engine::fillQuadTextured(texture, points[q[0]].x, points[q[0]].y, points[q[1]].x,
                             points[q[1]].y, points[q[2]].x, points[q[2]].y, points[q[3]].x,
                             points[q[3]].y, f);
  }
}

// ---- Building the words ----

// Each stroke has its own four front corners; a wall takes the front corners of the edge it runs
// along where a stroke has one there (or adds one) and shares back corners with its neighbours.
intro::LetterMesh buildLetters(const double* letterLeft, const Stroke* strokes, uint8_t strokeCount,
                               const WallEdge* walls, uint8_t wallCount) {
  intro::LetterMesh mesh;
  mesh.vertices.push_back({0, 0, 0});
  mesh.faces.push_back({{0, 0, 0, 0}});
  auto at = [&](uint8_t letter, const CellPoint& p, double z) {
    return engine::Vertex{letterLeft[letter] + p.u, letterFoot + p.v, z};
  };
  auto find = [&](const engine::Vertex& w) -> uint8_t {
    for (size_t i = 1; i < mesh.vertices.size(); ++i) {
      const engine::Vertex& v = mesh.vertices[i];
      if (v.x == w.x && v.y == w.y && v.z == w.z) return static_cast<uint8_t>(i);
    }
    mesh.vertices.push_back(w);
    return static_cast<uint8_t>(mesh.vertices.size() - 1);
  };
  std::vector<engine::Face> fronts;
  for (uint8_t s = 0; s < strokeCount; ++s) {
    engine::Face face{};
    for (int j = 0; j < 4; ++j) {
      mesh.vertices.push_back(at(strokes[s].letter, strokes[s].corner[j], frontLayer));
      face.v[j] = static_cast<uint8_t>(mesh.vertices.size() - 1);
    }
    fronts.push_back(face);
  }
  for (uint8_t w = 0; w < wallCount; ++w) {
    const WallEdge& e = walls[w];
    engine::Face face{};
    face.v[0] = find(at(e.letter, e.a, frontLayer));
    face.v[1] = find(at(e.letter, e.b, frontLayer));
    face.v[2] = find(at(e.letter, e.b, backLayer));
    face.v[3] = find(at(e.letter, e.a, backLayer));
    mesh.faces.push_back(face);
  }
  mesh.wallCount = wallCount;
  for (const engine::Face& face : fronts) mesh.faces.push_back(face);
  return mesh;
}

}  // namespace

namespace intro {

LetterMesh buildLogoMesh() { return buildLetters(logoLetterLeft, logoStrokes, 15, logoWalls, 13); }
LetterMesh buildWordMesh() { return buildLetters(wordLetterLeft, wordStrokes, 32, wordWalls, 40); }

void completeOffsets(engine::ViewBasis& view) {
  const engine::Vec3& E = view.E;
  view.oR = ((-view.R.x) * E.x - view.R.y * E.y) - view.R.z * E.z;
  view.oD = ((-view.D.x) * E.x - view.D.y * E.y) - view.D.z * E.z;
  view.oQ = ((-view.Q.x) * E.x - view.Q.y * E.y) - view.Q.z * E.z;
}

void drawLetterMesh(const LetterMesh& mesh, const engine::ViewBasis& view, WordPoint* points,
                    int16_t scale, uint8_t wallAddValue, uint8_t frontAdd) {
  const uint16_t vertexCount = mesh.vertexCount();
  for (uint16_t i = 1; i <= vertexCount; ++i) {
    const engine::Vertex& v = mesh.vertices[i];
    const double ahead = ((view.D.x * v.x + view.D.y * v.y) + view.D.z * v.z) + view.oD;
    if (ahead <= 0) {
      points[i].depth = 0;
      continue;
    }
    const engine::CameraPoint c = engine::cameraCoords(view, v, depthConstant);
    const int16_t X = static_cast<int16_t>(engine::truncToInt(100.0 * c.xc));
    const int16_t Y = static_cast<int16_t>(engine::truncToInt(80.0 * c.yc));
    points[i].x = static_cast<int16_t>(engine::truncToInt(4 * X / c.zc) + 160);
    points[i].y = static_cast<int16_t>(100 - engine::truncToInt(4 * Y / c.zc));
    points[i].depth = static_cast<int16_t>(engine::truncToInt(c.zc));
  }
  const uint16_t faceCount = mesh.faceCount();
  for (uint16_t f = 1; f <= faceCount; ++f) {
    const uint8_t* q = mesh.faces[f].v;
    const WordPoint* p[4] = {&points[q[0]], &points[q[1]], &points[q[2]], &points[q[3]]};
    bool anyOnPage = false, anyBehind = false;
    for (const WordPoint* corner : p) {
      anyOnPage = anyOnPage || onPage(corner->x, corner->y);
      anyBehind = anyBehind || corner->depth == 0;
    }
    if (!anyOnPage || anyBehind) continue;
    const int16_t depthSum =
        static_cast<int16_t>(p[0]->depth + p[1]->depth + p[2]->depth + p[3]->depth);
    const uint8_t add = f <= mesh.wallCount ? wallAddValue : frontAdd;
    const uint8_t shade = static_cast<uint8_t>(depthSum / scale + add);
    if (shade >= 100) continue;
    engine::fillQuadFlat(p[0]->x, p[0]->y, p[1]->x, p[1]->y, p[2]->x, p[2]->y, p[3]->x, p[3]->y,
                         shade);
  }
}

void compositeScreen(uint16_t start) {
  uint8_t* screen = page(0);
  const uint8_t* objects = page(4);
  const uint8_t* backdrop = page(5);
  for (uint32_t o = start; o < gfx::pageBytes; ++o)
    screen[o] = objects[o] > 3 ? objects[o] : backdrop[o];
}

void dimHalf(uint16_t column) {
  uint8_t* objects = page(4);
  for (uint32_t y = 8; y <= 191; ++y) {
    uint8_t* row = objects + y * gfx::pageWidth + column;
    for (uint32_t x = 0; x < 160; ++x) row[x] = row[x] > 3 ? static_cast<uint8_t>(row[x] - 3) : 0;
  }
}

}  // namespace intro

namespace {

// What the intro's phases share: the meshes, their projected points, the craft's textures and
// planes, the eye, and the palette the white-out starts from.
struct IntroRun {
  std::vector<engine::FacePlane> shipPlanes = std::vector<engine::FacePlane>(13);
  std::vector<double> whiteStep = std::vector<double>(256 * 3);
  std::vector<intro::WordPoint> wordPoints = std::vector<intro::WordPoint>(196);
  std::vector<ShipPoint> shipPoints = std::vector<ShipPoint>(17);
  std::vector<uint8_t> faceTextures = std::vector<uint8_t>(engine::textureBlockBytes, 0);
  engine::Vertex ship[17];
  intro::LetterMesh logo, word;
  engine::ViewBasis view{};
  gfx::PaletteEntry savedPalette[256];
};

// Start: the texture squares from the texture picture, the backdrop on page 5 and the screen.
void startIntro(IntroRun& r) {
  particleCount = 0;
  for (int i = 0; i <= 16; ++i)
    r.ship[i] = {shipVertices[i].x, shipVertices[i].y * shipSquash, shipVertices[i].z};
  r.logo = intro::buildLogoMesh();
  r.word = intro::buildWordMesh();

  gfx::selectPage(4);
  readPicture(archive::textureSheet.offset, 4);
  cutFaceTextures(r.faceTextures);
  gfx::selectPage(5);
  readPicture(archive::introBackdrop.offset, 5);
  gfx::fadePaletteRange(0, 255, 0);
  gfx::selectPage(0);
  gfx::copyPage(5);
  gfx::selectPage(4);
  gfx::clearPage();

  r.view.E = {0, 0.25, -2};
  r.view.D = {1, 0, 0};
  r.view.R = {0, 1, 0};
  r.view.Q = {0, 0, -1};
}

// A: the backdrop fades in on the ticks.
void fadeInBackdrop(IntroRun&) {
  for (uint32_t t = ticks(); t <= fadeEndTick; t = ticks()) {
    if (t > fadeStartTick)
      gfx::fadePaletteRange(0, 255, static_cast<uint8_t>(2 * (t - fadeStartTick) / 3));
    pc::idle();
  }
  gfx::fadePaletteRange(0, 255, 63);
  waitUntilTickAbove(logoFlightTick);
}

// B: the logo flight; the first particles appear on the even ticks.
void flyLogo(IntroRun& r) {
  frame::tickClock.store(logoClockStart);
  while (tickClockNow() < logoClockEnd) {
    if (ticks() % 2 == 0 && particleCount < particleMax) {
      ++particleCount;
      spawnParticle(particleCount);
    }
    if (ticks() % 2 == 0) stepAllParticles();
    r.view.E.x = tickClockNow();
    intro::dimHalf(0);
    intro::completeOffsets(r.view);
    intro::drawLetterMesh(r.logo, r.view, r.wordPoints.data(), logoScale, wallAdd, logoFrontAdd);
    gfx::drawLine(0, 0, 0, 199, 0);
    gfx::waitRetrace();
    intro::compositeScreen(0);
  }
}

// C: a pause with the backdrop alone.
void pauseOnBackdrop(IntroRun&) {
  gfx::clearPage();
  do {
    pc::delayMs(pauseStepMs);
    stepAllParticles();
    intro::compositeScreen(0);
  } while (ticks() <= firstPauseEndTick);
}

// D: PRESENTS backs away; the eye now looks along -x.
void backWordAway(IntroRun& r) {
  r.view.D = {-1, 0, 0};
  r.view.Q = {0, 0, 1};
  frame::tickClock.store(wordClockStart);
  while (tickClockNow() < wordClockEnd) {
    if (ticks() % 2 == 0) stepAllParticles();
    r.view.E.x = tickClockNow();
    intro::dimHalf(160);
    intro::completeOffsets(r.view);
    intro::drawLetterMesh(r.word, r.view, r.wordPoints.data(), wordScale, wallAdd, wordFrontAdd);
    gfx::drawLine(319, 0, 319, 199, 0);
    gfx::waitRetrace();
    intro::compositeScreen(0);
  }
}

// E: a pause over the word's last image; the craft and the white-out are prepared.
void prepareCraft(IntroRun& r) {
  engine::computeFacePlanes(engine::Mesh{r.ship, 16, shipFaces, 12}, r.shipPlanes.data(),
                            engine::NormalForm::raw);
  for (int i = 0; i < 256; ++i) {
    r.savedPalette[i] = gfx::paletteTable[i];
    r.whiteStep[gfx::index(i * 3 + 0)] = (63 - r.savedPalette[i].red) / 40.0;
    r.whiteStep[gfx::index(i * 3 + 1)] = (63 - r.savedPalette[i].green) / 40.0;
    r.whiteStep[gfx::index(i * 3 + 2)] = (63 - r.savedPalette[i].blue) / 40.0;
  }
  do {
    pc::delayMs(pauseStepMs);
    stepAllParticles();
    intro::compositeScreen(0);
  } while (ticks() <= secondPauseEndTick);
}

// F: the craft swings past; the eye's path is a function of the tick.
void swingCraftPast(IntroRun& r) {
  engine::ViewBasis& view = r.view;
  view.R = {0, -1, 0};
  view.D.y = 0;
  view.Q.y = 0;
  for (uint32_t now = ticks(); now < shipFlightEndTick; now = ticks()) {
    if (now % 4 == 0) stepAllParticles();
    const double t = 2.0 * (static_cast<double>(now) - secondPauseEndTick);
    const double rho = 259.0 - t;
    const double s = -25.0 * std::sin(t / 40.0);
    const double alpha = std::sin((t - 40.0) / 50.0);
    view.E = {rho * std::sin(alpha) + s, -1.5, rho * std::cos(alpha)};
    view.D = {-std::sin(alpha), 0, -std::cos(alpha)};
    view.Q = {-std::sin(alpha + halfPi), 0, -std::cos(alpha + halfPi)};
    gfx::fillRect(32000, 320, 100, 0);
    drawShip(view, r.ship, r.shipPlanes.data(), r.shipPoints.data(), r.faceTextures.data());
    gfx::frameRect(0, 320, 200, 0);
    intro::compositeScreen(0);
    gfx::waitRetrace();
  }
}

// G: the white-out over 41 retraces, then exactly white.
void whiteOut(IntroRun& r) {
  gfx::fillRect(32000, 320, 100, 0);
  intro::compositeScreen(32000);
  for (int k = 0; k <= whiteSteps; ++k) {
    for (int i = 0; i < 256; ++i) {
      gfx::paletteTable[i].red = static_cast<uint8_t>(
          r.savedPalette[i].red + engine::truncToInt(k * r.whiteStep[gfx::index(i * 3 + 0)]));
      gfx::paletteTable[i].green = static_cast<uint8_t>(
          r.savedPalette[i].green + engine::truncToInt(k * r.whiteStep[gfx::index(i * 3 + 1)]));
      gfx::paletteTable[i].blue = static_cast<uint8_t>(
          r.savedPalette[i].blue + engine::truncToInt(k * r.whiteStep[gfx::index(i * 3 + 2)]));
    }
    gfx::waitRetrace();
    gfx::setPaletteRange(0, 255);
  }
  for (gfx::PaletteEntry& e : gfx::paletteTable) e = {63, 63, 63};
  gfx::setPaletteRange(0, 255);
}

// The intro's phases in the order they run.
constexpr void (*introPhases[])(IntroRun&) = {startIntro,   fadeInBackdrop, flyLogo,        pauseOnBackdrop,
                                              backWordAway, prepareCraft,   swingCraftPast, whiteOut};

}  // namespace

void runIntro() {
  IntroRun run;
  for (auto phase : introPhases) phase(run);
}

}  // namespace effects
