// The SVGA 256-colour driver and the small graphics library in front of it: the driver is
// installed by name, initialised in its 800 x 600 x 256 mode (mode 3 of its table), and drawn
// on with put and get pixel and a solid filled bar, all clipped to the screen. The surface's
// colours are DAC entries, as in every 256-colour mode. With VELMOR_SVGA=off the machine has no
// such card and initialisation fails, as it would on a plain VGA.
#include "pc/svga.h"

#include <cstring>

#include "pc/board/machine_state.h"
#include "pc/video.h"

namespace pc {
namespace {

constexpr int driverNumber = 10;       // the first number handed out to an installed driver
constexpr int graphInvalidDriver = -4;
constexpr int graphInvalidMode = -10;
constexpr int svga800x600Mode = 3;

bool cardPresent = true;  // VELMOR_SVGA=off: a plain VGA without the card

bool onScreen(int16_t x, int16_t y) { return x >= 0 && x < svgaWidth && y >= 0 && y < svgaHeight; }

}  // namespace

void setSvgaPresent(bool present) { cardPresent = present; }

int installUserDriver(const char* name) {
  machine().graphDriverInstalled = name && *name ? 1 : 0;
  return machine().graphDriverInstalled ? driverNumber : graphInvalidDriver;
}

void graphInit(int driver, int mode, const char*) {
  MachineState& m = machine();
  if (driver != driverNumber || !m.graphDriverInstalled) { m.graphResult = graphInvalidDriver; return; }
  if (!cardPresent) { m.graphResult = graphNotDetected; return; }
  if (mode != svga800x600Mode) { m.graphResult = graphInvalidMode; return; }
  // the driver's mode set: surface cleared, default palette, the 60 Hz timing of 800 x 600
  vesaSetMode(0x8000 | modeVesa100h);  // resets the adapter's registers the way a mode set does
  m.mode = modeSvga800x600;
  std::memset(m.svga, 0, sizeof m.svga);
  retraceRateChanged();
  m.graphFillColour = 15;
  m.graphResult = graphOk;
}

int graphResult() {
  // reading the result clears it, as the graphics library does
  int result = machine().graphResult;
  machine().graphResult = graphOk;
  return result;
}

void graphPutPixel(int16_t x, int16_t y, uint8_t colour) {
  if (onScreen(x, y)) machine().svga[y * svgaWidth + x] = colour;
}

uint8_t graphGetPixel(int16_t x, int16_t y) {
  return onScreen(x, y) ? machine().svga[y * svgaWidth + x] : 0;
}

void graphSetFillStyle(int, uint8_t colour) { machine().graphFillColour = colour; }

void graphBar(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  int left = x1 < x2 ? x1 : x2, right = x1 < x2 ? x2 : x1;
  int top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right >= svgaWidth) right = svgaWidth - 1;
  if (bottom >= svgaHeight) bottom = svgaHeight - 1;
  if (left > right || top > bottom) return;
  uint8_t colour = machine().graphFillColour;
  for (int y = top; y <= bottom; y++)
    std::memset(machine().svga + y * svgaWidth + left, colour, static_cast<size_t>(right - left + 1));
}

}  // namespace pc
