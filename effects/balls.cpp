// The ball renderer and the frame loop of the two ball effects (slots 9 and 10). Balls are a
// 20 x 20 sprite drawn at projected points, sorted by depth so nearer balls cover farther ones;
// the window is cleared and redrawn every frame, with no wait for the retrace.
#include "effects/balls.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "archive/archive.h"
#include "engine/view.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "pc/machine.h"

namespace effects {

namespace balls {

namespace {

constexpr uint8_t workPage = 4;

// kz = -2; the offsets 70 and 90 centre a ball on (80, 100) for a point on the view axis.
constexpr engine::Projection projection{engine::ProjectionForm::centreInside, 360.0, 0.0, 0, 70,
                                        90, false, false, -2.0};

// The archive reader ends the program on a failed read; the sprite's read is allowed to fail, so
// it is tried only when the file is there and long enough to hold the archive.
bool archiveReadable() {
  std::FILE* file = pc::dosOpenStream("velmor.exe");
  if (file == nullptr) return false;
  // compared in 64 bits: where long has 32, the unsigned length would turn ftell's -1 into a size
  bool longEnough = std::fseek(file, 0, SEEK_END) == 0 &&
                    int64_t{std::ftell(file)} >= int64_t{archive::archiveLength};
  std::fclose(file);
  return longEnough;
}

}  // namespace

void loadBallSprite(BallSprite& sprite) {
  for (auto& column : sprite.pixel)
    for (uint8_t& p : column) p = 64;
  if (!archiveReadable()) return;
  uint8_t bytes[spriteSize * spriteSize];
  archive::openArchive();
  archive::seekArchive(archive::ballSprite.offset);
  archive::readArchive(bytes, sizeof bytes);
  archive::closeArchive();
  // The first row read is the bottom row of the ball; background 0 becomes 64 (transparent).
  for (int row = 0; row < spriteSize; ++row)
    for (int i = 1; i <= spriteSize; ++i)
      sprite.pixel[i][spriteSize - row] = static_cast<uint8_t>((256 - bytes[row * spriteSize + i - 1]) / 4);
}

void projectBalls(const engine::Vertex* points, int count, double r, double A, double B, double C,
                  BallFrame& frame) {
  if (count > BallFrame::maxPoints) count = BallFrame::maxPoints;
  // The eye circles on A and B; the guide vector rolls the view with C.
  const engine::Vec3 E{r * std::cos(A), r * std::sin(A) * std::sin(B), r * std::sin(A) * std::cos(B)};
  const engine::Vec3 U{1.0, std::cos(C), std::sin(C)};
  const engine::ViewBasis basis = engine::completeView(E, r, U, engine::RAxis::asComputed);
  for (int k = 1; k <= count; ++k) {
    const engine::Vertex& p = points[k];
    const double front = ((basis.D.x * p.x + basis.D.y * p.y) + basis.D.z * p.z) + basis.oD;
    if (front > 0) {
      engine::ScreenPoint s{};
      frame.key[k] = engine::projectVertex(basis, projection, p, s);
      frame.screen[k] = {s.x, s.y};
    }
    frame.order[k] = {frame.key[k], static_cast<uint8_t>(k)};
  }
  engine::sortFaces(frame.order, 1, static_cast<int16_t>(count));
}

void drawBall(const BallSprite& sprite, int16_t x, int16_t y) {
  for (int i = 1; i <= spriteSize; ++i) {
    const int32_t px = x + i;
    if (px < 0 || px >= gfx::pageWidth) continue;
    for (int j = 1; j <= spriteSize; ++j) {
      const int32_t py = y + j;
      const uint8_t v = sprite.pixel[i][j];
      if (v < firstTransparent && py >= 0 && py < gfx::pageHeight)
        gfx::putPixel(static_cast<uint16_t>(px), static_cast<uint16_t>(py), v);
    }
  }
}

void renderBalls(const BallSprite& sprite, const engine::Vertex* points, int count, double r, double A,
                 double B, double C, BallFrame& frame) {
  projectBalls(points, count, r, A, B, C, frame);
  if (count > BallFrame::maxPoints) count = BallFrame::maxPoints;
  for (int k = count; k >= 1; --k) {  // farthest first
    const BallScreen& s = frame.screen[frame.order[k].face];
    drawBall(sprite, s.x, s.y);
  }
}

void runBallEffect(int slot, const BallScene& scene) {
  // ---- Start ----
  auto frame = std::make_unique<BallFrame>();
  *frame = BallFrame{};
  auto sprite = std::make_unique<BallSprite>();
  loadBallSprite(*sprite);
  gfx::selectPage(0);
  // An inverted ramp: low colours are bright.
  for (int c = 1; c <= 63; ++c) {
    const uint8_t v = static_cast<uint8_t>(64 - c);
    gfx::paletteTable[c] = {v, static_cast<uint8_t>(v * scene.green), v};
  }
  gfx::setPaletteRange(1, 190);
  double A = M_PI, B = 0.0, C = 0.0;

  frame::EffectFade fade = frame::startEffect(slot, frame::slowFade);
  // ---- Frames ----
  do {
    fade.beginFrame();

    gfx::selectPage(workPage);
    gfx::clearPage();
    renderBalls(*sprite, scene.points, scene.count, scene.r, A, B, C, *frame);
    frame::showWindow(workPage);
    pc::endFrame();

    A += scene.stepA;
    B += scene.stepB;
    C += scene.stepC;
  } while (fade.goesOn());

  // ---- End ----
  gfx::selectPage(0);
  frame::clearWindow(0);
  gfx::fadePaletteRange(0, 190, 0);
}

}  // namespace balls

}  // namespace effects
