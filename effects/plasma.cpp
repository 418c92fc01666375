// Sine plasma over a swaying picture: every pixel is the byte sum of two sine-table entries with
// drifting phases, a static smeared-noise texture and a two-colour picture (with a checkerboard
// added) that sways from side to side; the sum wraps at 80. Grey and green ramps turn it into a
// shimmering pattern in which the picture shows through as shifted bands.
#include <cmath>
#include <cstdint>

#include "archive/archive.h"
#include "effects/effects.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "pc/random.h"

namespace effects {

namespace {

constexpr uint16_t runCount = 1777;
constexpr double swayStep = 0.05;

using SineBytes = uint8_t[256];

uint16_t littleEndian(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// The run-length picture onto page 4: runs one after another from offset 0, the colour
// alternating between c and 40 - c. Runs past the page's end are cut there.
void loadRunLengthPicture() {
  uint8_t code[2 + runCount * 2];
  archive::openArchive();
  archive::seekArchive(archive::runLengthPicture.offset);
  archive::readArchive(code, sizeof code);
  archive::closeArchive();
  const gfx::Page page = gfx::pageMemory(4);
  auto colour = static_cast<uint8_t>(code[0]);
  uint32_t offset = 0;
  for (uint16_t run = 0; run < runCount; ++run) {
    const uint16_t length = littleEndian(code + 2 + run * 2);
    for (uint16_t k = 0; k < length && offset < gfx::pageBytes; ++k) page[offset++] = colour;
    colour = static_cast<uint8_t>(40 - colour);
  }
}

// 10 added to the cells of a 20 x 20 grid of 16 x 10 pixels whose row and column sum is even.
void addCheckerboard() {
  const gfx::Page page = gfx::pageMemory(4);
  for (int a = 0; a < 20; ++a)
    for (int b = 0; b < 20; ++b)
      if ((a + b) % 2 == 0)
        for (int y = 10 * a; y < 10 * a + 10; ++y)
          for (int x = 16 * b; x < 16 * b + 16; ++x)
            page[y * 320 + x] = static_cast<uint8_t>(page[y * 320 + x] + 10);
}

void setPlasmaPalette() {
  gfx::paletteTable[0] = {0, 0, 0};
  for (int k = 0; k <= 46; ++k) {
    const auto g = static_cast<uint8_t>(k * 63 / 46);
    const auto dark = static_cast<uint8_t>(63 - g);
    if (k >= 1) gfx::paletteTable[k] = {g, g, g};
    gfx::paletteTable[47 + k] = {dark, dark, dark};
    gfx::paletteTable[94 + k] = {0, g, 0};
    gfx::paletteTable[140 + k] = {0, dark, 0};
  }
  gfx::setPaletteRange(0, 190);
}

// Noise on page 5 (x 167..313, y 7..190), smeared three times: each pixel takes the average of
// the three pixels above it.
void buildNoiseTexture() {
  gfx::selectPage(5);
  gfx::clearPage();
  for (uint16_t x = 167; x <= 313; ++x)
    for (uint16_t y = 7; y <= 190; ++y) gfx::putPixel(x, y, static_cast<uint8_t>(20 + pc::random(10)));
  for (int pass = 0; pass < 3; ++pass)
    for (uint16_t y = 190; y >= 7; --y)
      for (uint16_t x = 167; x <= 313; ++x)
        gfx::putPixel(x, y,
                      static_cast<uint8_t>((gfx::getPixel(x + 1, y - 1) + gfx::getPixel(x, y - 1) +
                                            gfx::getPixel(x - 1, y - 1)) /
                                           3));
}

void buildSineBytes(SineBytes& sine) {
  for (int i = 0; i < 256; ++i)
    sine[i] = static_cast<uint8_t>((128 + static_cast<int>(std::nearbyint(128 * std::sin(2 * M_PI * i / 255)))) % 256);
}

// One frame into page 5's window; `pictureShift` is the sway offset into page 4.
void renderPlasma(const SineBytes& sine, uint8_t p1, uint8_t p2, int32_t pictureShift) {
  const gfx::Page out = gfx::pageMemory(5);
  const gfx::Page picture = gfx::pageMemory(4);
  const uint8_t w = sine[p2];
  for (int r = 180; r >= 1; --r) {
    const int y = 190 - r;
    auto u = sine[static_cast<uint8_t>(p1 + r)];
    const uint8_t s = sine[static_cast<uint8_t>(w + r)];
    for (int x = 10; x <= 149; ++x) {
      const int32_t at = 320 * y + x + pictureShift;
      const uint8_t pictureByte = at >= 0 && at < gfx::pageBytes ? picture[at] : 0;
      auto v = static_cast<uint8_t>(out[y * 320 + x + 160] + sine[u] + s + pictureByte);
      if (v > 80) v = static_cast<uint8_t>(v - 80);
      out[y * 320 + x] = v;
      u = static_cast<uint8_t>(u + 1);
    }
  }
}

}  // namespace

void runPlasmaEffect() {
  gfx::paletteTable[0] = {0, 0, 0};
  gfx::selectPage(5);
  gfx::clearPage();
  gfx::selectPage(4);
  gfx::clearPage();
  loadRunLengthPicture();
  addCheckerboard();
  setPlasmaPalette();
  buildNoiseTexture();
  gfx::selectPage(0);
  SineBytes sine;
  buildSineBytes(sine);

  frame::EffectFade fade = frame::startEffect(frame::slot::plasma, frame::slowFade);
  uint8_t p1 = 0, p2 = 0;
  double t = 0.0;

  do {
    fade.beginFrame();

    t += swayStep;
    const auto dx = static_cast<int32_t>(85 * std::cos(t));
    const auto dy = static_cast<int32_t>(11 * std::sin(t));
    gfx::selectPage(5);
    p1 = static_cast<uint8_t>(p1 + 2);
    p2 = static_cast<uint8_t>(p2 - 1);
    renderPlasma(sine, p1, p2, 320 * dy + dx + 75);
    frame::showWindow(5);
    gfx::waitRetrace();
  } while (fade.goesOn());

  gfx::selectPage(0);
  frame::clearWindow(0);
  gfx::fadePaletteRange(1, 190, 0);
}

}  // namespace effects
