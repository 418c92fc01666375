// The SVGA 256-colour driver and the small graphics library in front of it: an 800 x 600 x 256
// surface with put and get pixel, a solid fill style and a filled bar, clipped to the screen.
#pragma once
#include <cstdint>

namespace pc {

constexpr int16_t svgaWidth = 800;
constexpr int16_t svgaHeight = 600;
constexpr int graphOk = 0;
constexpr int graphNotDetected = -2;
constexpr int solidFill = 1;

// Installs the driver under its name (no auto-detection) and returns its driver number.
int installUserDriver(const char* name);
// Initialises the driver in `mode` (3 = 800 x 600 x 256). Fails when the machine has no such mode
// (VELMOR_SVGA=off), leaving graphResult() non-zero.
void graphInit(int driver, int mode, const char* driverPath);
int graphResult();
void graphPutPixel(int16_t x, int16_t y, uint8_t colour);
uint8_t graphGetPixel(int16_t x, int16_t y);
void graphSetFillStyle(int pattern, uint8_t colour);
void graphBar(int16_t x1, int16_t y1, int16_t x2, int16_t y2);  // corners included, clipped

}  // namespace pc
