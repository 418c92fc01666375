// Lines, rectangle outlines, filled triangles and the integer square root, drawn into the current
// page. Coordinates outside the page never write outside its 64000 bytes: pixels and span runs
// whose bytes would fall outside the page are dropped (see pages.h).
#pragma once
#include <cstdint>

namespace gfx {

// Fixed-point slope with a 16-bit accumulator; (x1, y1) = (x2, y2) draws nothing.
void drawLine(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t c);
// Integer error term; a zero-length line draws its one pixel.
void drawLineFast(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t c);
// One-pixel outline of the block (w, h >= 1).
void frameRect(uint16_t offset, uint16_t w, uint16_t h, uint8_t c);

// Splits the triangle at the middle corner's row with real arithmetic; signed coordinates.
void fillTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                  uint8_t c);
// Fills the h + 1 rows from the apex (ax, ay) towards the base row h rows away in the direction
// of rowStep (+320 down, -320 up), whose span ends are xa and xb. The row count is 8-bit.
void fillTriangleHalf(int16_t ax, int16_t ay, int16_t xa, int16_t xb, uint8_t h, int16_t rowStep,
                      uint8_t c);

// Integer arithmetic only; unsigned coordinates.
void fillTriangleFast(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t x3, uint16_t y3,
                      uint8_t c);
void fillTriangleHalfFast(uint16_t ax, uint16_t ay, uint16_t xa, uint16_t xb, uint8_t h,
                          int16_t rowStep, uint8_t c);

// The rounded square root by binary search on 1 to 255 (intSqrt(0) = 1).
uint8_t intSqrt(uint16_t n);

}  // namespace gfx
