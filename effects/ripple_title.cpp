// The rippling title, slot 2: the screen flashes white and fades to black, then two strips of the
// green title picture fade in one after the other on fixed ticks of the music, start to ripple
// like a reflection in water and fade out on a later tick.
//
// The ripple is a displacement map: a plasma field, rebuilt every frame on rows 0 to 41 of
// page 5, tells each pixel of the block how far left and up to fetch its colour from the picture
// on page 4. The field is divided by rippleDivisor, which starts at 155 (every displacement is
// then (-9, -9) and the block shows the still strip exactly) and falls to 23, so the ripple grows
// out of the still image.
#include <cmath>
#include <cstdint>
#include <numbers>

#include "archive/archive.h"
#include "effects/effects.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "pc/machine.h"

namespace effects {

namespace {

constexpr uint16_t paletteBytes = 768;

constexpr uint32_t rippleTicks[3] = {590, 810, 1030};  // pass p runs from entry p to entry p + 1
constexpr uint32_t fadeTicks = 64;                     // fade-in and fade-out length
constexpr uint32_t fadeStepMs = 20;  // white flash: one grey step a retrace + 20 ms
constexpr uint32_t frameWaitMs = 20;                   // the ripple frame's only wait

// Static strip: 161 x 51 at x 79..239, y 69..119. Rippled block: 166 x 41 at x 70..235, y 70..110.
constexpr uint16_t stripX = 79, stripY = 69, stripWidth = 161, stripHeight = 51;
constexpr uint16_t blockX = 70, blockY = 70, blockWidth = 166, blockHeight = 41;
constexpr int16_t blockSourceRow = 10;   // the block reads the picture 10 rows below its own row
constexpr int16_t displacementBase = 9;  // a field value of 0 fetches from 9 left and 9 up
constexpr uint16_t fieldXOffset = 7;     // the vertical displacement reads the field 7 to the right

constexpr uint8_t divisorStart = 155, divisorEnd = 23, divisorStep = 2;

// The second strip: rows 49..99 of the picture's left half move up to rows 0..50.
constexpr uint16_t nextStripWidth = 160, nextStripRows = 100, nextStripShift = 49;

uint8_t rippleSine[256];
uint8_t ripplePhaseA = 0, ripplePhaseB = 0;  // kept across both passes
uint8_t rippleDivisor = divisorStart;

uint32_t ticks() { return frame::tickCount.load(); }

// ---- Start ----

void whiteFlash() {
  gfx::selectPage(0);
  gfx::paletteTable[0] = {63, 63, 63};
  gfx::setPaletteRange(0, 0);
  gfx::fillRect(0, 320, 200, 0);
  for (int v = 63; v >= 0; --v) {
    const uint8_t grey = static_cast<uint8_t>(v);
    gfx::paletteTable[0] = {grey, grey, grey};
    gfx::waitRetrace();
    gfx::setPaletteRange(0, 0);
    pc::delayMs(fadeStepMs);
  }
}

void loadTitlePicture() {
  uint8_t palette[paletteBytes];
  gfx::selectPage(4);
  archive::openArchive();
  archive::seekArchive(archive::rippleTitle.offset);
  archive::readArchive(gfx::pageMemory(4), gfx::pageBytes);
  archive::readArchive(palette, paletteBytes);
  archive::closeArchive();
  gfx::loadPaletteBlock(palette);
  gfx::scrollBlockUp(0, 320, 200, 1);
}

// Entry i = (nearest(sin(i pi / 128) * 128) + 128) mod 256.
void buildRippleSine() {
  for (int i = 0; i < 256; ++i) {
    const double s = std::nearbyint(std::sin(i * std::numbers::pi / 128.0) * 128.0);
    rippleSine[i] = static_cast<uint8_t>(static_cast<int>(s) + 128);
  }
}

// ---- A frame ----

void showStaticStrip() {
  uint8_t* screen = gfx::pageMemory(0);
  const uint8_t* picture = gfx::pageMemory(4);
  for (uint16_t x = 0; x < stripWidth; ++x)
    for (uint16_t y = 0; y < stripHeight; ++y)
      screen[(stripY + y) * gfx::pageWidth + stripX + x] = picture[y * gfx::pageWidth + x];
}

// Rows 0 to 41 of page 5: 2 x 2 cells of field values 0 to 128.
void buildRippleField() {
  uint8_t* field = gfx::pageMemory(5);
  for (uint8_t k = 0; k <= 20; ++k) {
    const uint8_t r = static_cast<uint8_t>(21 - k);
    const uint8_t a = rippleSine[static_cast<uint8_t>(ripplePhaseA + r)];
    const uint8_t b = rippleSine[static_cast<uint8_t>(rippleSine[ripplePhaseB] + r)];
    uint8_t* row0 = field + (2 * k) * gfx::pageWidth;
    uint8_t* row1 = row0 + gfx::pageWidth;
    for (uint16_t n = 0; n < 160; ++n) {
      uint8_t v = static_cast<uint8_t>(rippleSine[static_cast<uint8_t>(a + 2 * n)] + b);
      if (v > 128) v = static_cast<uint8_t>(255 - v);
      row0[2 * n] = row0[2 * n + 1] = row1[2 * n] = row1[2 * n + 1] = v;
    }
  }
}

// The block on the screen (the current page): every pixel fetches the picture from up to 9 left
// and 9 up; near the left edge that reaches the ends of the previous picture row.
void drawRippledBlock() {
  const uint8_t* field = gfx::pageMemory(5);
  const uint8_t* picture = gfx::pageMemory(4);
  for (uint16_t x = 0; x < blockWidth; ++x) {
    for (uint16_t y = 0; y < blockHeight; ++y) {
      const int16_t dx =
          static_cast<int16_t>(field[y * gfx::pageWidth + x] / rippleDivisor - displacementBase);
      const int16_t dy = static_cast<int16_t>(
          field[y * gfx::pageWidth + x + fieldXOffset] / rippleDivisor - displacementBase);
      const int32_t source = (y + dy + blockSourceRow) * gfx::pageWidth + (x + dx);
      gfx::putPixel(static_cast<uint16_t>(x + blockX), static_cast<uint16_t>(y + blockY),
                    picture[source]);
    }
  }
}

void runPass(int p) {
  const uint32_t start = rippleTicks[p], end = rippleTicks[p + 1];
  gfx::fadePaletteRange(1, 255, 0);
  showStaticStrip();

  // The level follows the ticks, 0 to 64 (64 shows full colour). A start long after the strip's
  // tick shows it at full colour rather than at a level that has wrapped round.
  do {
    const uint32_t late = ticks() - start;
    gfx::fadePaletteRange(0, 255, static_cast<uint8_t>(late < fadeTicks ? late : fadeTicks));
    gfx::waitRetrace();
  } while (ticks() <= start + fadeTicks);

  gfx::selectPage(0);
  buildRippleSine();
  rippleDivisor = divisorStart;
  do {
    if (rippleDivisor > divisorEnd)
      rippleDivisor = static_cast<uint8_t>(rippleDivisor - divisorStep);
    const uint32_t now = ticks();
    if (now > end - fadeTicks)
      gfx::fadePaletteRange(0, 255, static_cast<uint8_t>(now < end ? end - now : 0));
    ++ripplePhaseA;
    --ripplePhaseB;
    buildRippleField();
    pc::delayMs(frameWaitMs);
    drawRippledBlock();
  } while (ticks() < end);

  gfx::fadePaletteRange(0, 255, 0);
  gfx::selectPage(4);
  gfx::scrollBlockUp(0, nextStripWidth, nextStripRows, nextStripShift);
}

}  // namespace

void runRippleTitleEffect() {
  whiteFlash();
  loadTitlePicture();
  frame::waitForTick(rippleTicks[0]);
  runPass(0);
  runPass(1);
  gfx::selectPage(0);
  gfx::clearPage();
  gfx::setPaletteRange(0, 255);
}

}  // namespace effects
