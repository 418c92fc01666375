// Radial flow: a 69 x 89 field, shown magnified two times, streams outwards from a black centre.
// Every cell takes the average of three cells closer to the centre, with a little jitter, so the
// colour that a line through the centre feeds in flows to the edges like smoke.
#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/effects.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "pc/machine.h"
#include "pc/random.h"

namespace effects {

namespace {

constexpr int16_t gridColumns = 69;
constexpr int16_t gridRows = 89;
constexpr int16_t centreColumn = 34;
constexpr int16_t centreRow = 44;
constexpr double angle1Step = 0.0698131700797732;  // 4 degrees
constexpr double angle2Step = 0.1847995678582231;  // 2 pi / 34
constexpr double orbitRadius = 17.0;
constexpr uint8_t firstLineColour = 120;
constexpr uint8_t lastLineColour = 190;

struct Source {
  uint8_t column, row;
};
// Three sources a cell, cell (i, j) at i * 89 + j.
using FlowSources = std::vector<Source>;

bool inCentre(int16_t i, int16_t j) {
  return std::abs(i - centreColumn) <= 1 && std::abs(j - centreRow) <= 1;
}

double distanceToCentre(int16_t i, int16_t j) {
  const double dy = centreRow - j, dx = centreColumn - i;
  return std::sqrt(dy * dy + dx * dx);
}

// The neighbours strictly closer to the centre, in the order the 3 x 3 search meets them; a cell
// with fewer than three finds its first ones again. The four cells at distance exactly 2 from
// the centre lie outside the black 3 x 3 centre, so they look for sources too (their closer
// neighbours are centre cells, which keeps them at the darkest colour 1).
void buildFlowSources(FlowSources& sources) {
  for (int16_t i = 0; i < gridColumns; ++i) {
    for (int16_t j = 0; j < gridRows; ++j) {
      Source* cell = &sources[static_cast<size_t>(i * gridRows + j) * 3];
      if (inCentre(i, j)) continue;
      const double d = distanceToCentre(i, j);
      int stored = 0;
      while (stored < 3) {
        for (int16_t di = -1; di <= 1; ++di) {
          for (int16_t dj = -1; dj <= 1; ++dj) {
            const int16_t si = static_cast<int16_t>(i + di), sj = static_cast<int16_t>(j + dj);
            if (stored < 3 && d > distanceToCentre(si, sj) && si >= 0 && si < gridColumns &&
                sj >= 0 && sj < gridRows) {
              cell[stored++] = {static_cast<uint8_t>(si), static_cast<uint8_t>(sj)};
            }
          }
        }
      }
    }
  }
}

void setFlowPalette() {
  for (int k = 1; k <= 64; ++k)
    gfx::paletteTable[k] = {63, static_cast<uint8_t>(64 - k), 0};
  for (int k = 1; k <= 64; ++k)
    gfx::paletteTable[63 + k] = {static_cast<uint8_t>(64 - k), 0, static_cast<uint8_t>(k - 1)};
  for (int k = 1; k <= 63; ++k)
    gfx::paletteTable[127 + k] = {0, static_cast<uint8_t>(k - 1), 63};
  gfx::setPaletteRange(0, 190);
}

// The line through the centre whose end points circle on a tilted orbit.
void drawFeedLine(double a1, double a2, uint8_t colour) {
  const double tilt = std::sin(M_PI / 4) * std::cos(a1) * std::cos(a2);
  const auto p = static_cast<int16_t>(
      std::nearbyint(centreColumn - orbitRadius * (tilt + std::sin(a1) * std::cos(a2))));
  const auto q =
      static_cast<int16_t>(std::nearbyint(centreRow - orbitRadius * (tilt + std::sin(a2))));
  gfx::drawLine(static_cast<uint16_t>(p), static_cast<uint16_t>(q),
                static_cast<uint16_t>(68 - p), static_cast<uint16_t>(88 - q), colour);
}

// One step of the flow: page 4 holds the previous field with the line drawn in; the new field
// goes to page 5 and, doubled, to the screen.
void flowStep(const FlowSources& sources) {
  const gfx::Page work = gfx::pageMemory(4);
  const gfx::Page field = gfx::pageMemory(5);
  const gfx::Page screen = gfx::pageMemory(0);
  for (int16_t i = 0; i < gridColumns; ++i) {
    for (int16_t j = 0; j < gridRows; ++j) {
      uint8_t v = 0;
      if (!inCentre(i, j)) {
        const Source* s = &sources[static_cast<size_t>(i * gridRows + j) * 3];
        const int sum = work[s[2].row * 320 + s[2].column] + work[s[1].row * 320 + s[1].column] +
                        work[s[0].row * 320 + s[0].column];
        int value = sum / 3;
        if (value > 5 && value < 250) value += static_cast<int>(pc::random(5)) - 2;
        v = static_cast<uint8_t>(value == 0 ? 1 : value);
      }
      field[j * 320 + i] = v;
      const int offset = (11 + 2 * j) * 320 + 11 + 2 * i;
      screen[offset] = v;
      screen[offset + 1] = v;
      screen[offset + 320] = v;
      screen[offset + 321] = v;
    }
  }
}

}  // namespace

void runRadialFlowEffect() {
  gfx::selectPage(0);
  frame::clearWindow(0);
  FlowSources sources(static_cast<size_t>(gridColumns * gridRows) * 3, Source{0, 0});
  setFlowPalette();
  buildFlowSources(sources);

  gfx::selectPage(4);
  gfx::clearPage();
  gfx::selectPage(5);
  for (uint16_t i = 0; i < gridColumns; ++i)
    for (uint16_t j = 0; j < gridRows; ++j)
      gfx::putPixel(i, j, static_cast<uint8_t>(130 + pc::random(55)));

  double a1 = 10.0, a2 = 10.0;
  uint8_t lineColour = firstLineColour;
  frame::EffectFade fade = frame::startEffect(frame::slot::radialFlow, frame::fastFade);

  do {
    fade.beginFrame();

    lineColour = lineColour == lastLineColour ? firstLineColour : lineColour + 1;
    gfx::selectPage(4);
    gfx::copyRect(0, gridColumns, gridRows, 5);
    a1 += angle1Step;
    a2 += angle2Step;
    drawFeedLine(a1, a2, lineColour);
    flowStep(sources);
    pc::endFrame();
  } while (fade.goesOn());

  gfx::fadePaletteRange(1, 190, 0);
  gfx::selectPage(0);
  frame::clearWindow(0);
}

}  // namespace effects
