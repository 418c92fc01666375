// Lines, outlines, filled triangles and the integer square root. The running pixel offset is kept
// wider than 16 bits, so a line or span that leaves the page drops its outside bytes instead of
// wrapping round into the page or past it.
#include "gfx/draw.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "gfx/pages.h"

namespace gfx {

namespace {

// The bound is the page, not the row: on row 0, x 320 is offset 320 and shows as the first pixel
// of row 1.
void plot(Page page, int32_t p, uint8_t c) {
  if (p >= 0 && p < pageBytes) page[p] = c;
}

// Fills `length` bytes from offset `start`; the part outside the page is dropped.
void fillSpan(Page page, int32_t start, int32_t length, uint8_t c) {
  // The end is taken before the start is clamped, so a span of 10 from -4 writes only offsets 0 to
  // 5.
  int32_t end = start + length;
  if (start < 0) start = 0;
  if (end > pageBytes) end = pageBytes;
  for (int32_t p = start; p < end; ++p) page[p] = c;
}

Page target() { return pageMemory(currentPage); }

// Real to integer, to the nearest with ties to even; far-off values saturate.
int32_t nearestInt32(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(std::nearbyint(v));
}

}  // namespace

void drawLine(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t c) {
  Page page = target();
  if (page == nullptr) return;
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  int32_t p = y1 * 320 + x1;
  int32_t dx = x2 - x1;
  int32_t dy = y2 - y1;
  if (dx == 0 && dy == 0) return;
  int32_t rowStep = 320;
  if (dy < 0) {
    dy = -dy;
    rowStep = -320;
  }
  if (dx != dy) {
    bool alongX = dx > dy;
    int32_t major = alongX ? dx : dy;
    int32_t minor = alongX ? dy : dx;
    // The slope is the minor step per major step in 65536ths. For dx 4 and dy 1 it is 16384: from
    // 32768 the sum reaches 65536 on the second pixel, so two pixels lie on the first row and
    // three on the next.
    uint32_t slope = static_cast<uint32_t>(nearestInt32(static_cast<double>(minor) / major * 65536.0));
    int32_t majorStep = alongX ? 1 : rowStep;
    int32_t minorStep = alongX ? rowStep : 1;
    uint16_t acc = 32768;
    for (int32_t i = 0; i <= major; ++i) {
      plot(page, p, c);
      p += majorStep;
      uint32_t sum = static_cast<uint32_t>(acc) + slope;
      acc = static_cast<uint16_t>(sum);  // the accumulator keeps its low 16 bits
      if (sum > 0xFFFFu) p += minorStep;
    }
  } else {
    for (int32_t i = 0; i <= dy; ++i) {
      plot(page, p, c);
      p += 1 + rowStep;
    }
  }
}

void drawLineFast(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t c) {
  Page page = target();
  if (page == nullptr) return;
  if (x1 >= x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  if (y1 == y2) {
    fillSpan(page, y1 * 320 + x1, x2 - x1 + 1, c);
    return;
  }
  int32_t ady = std::abs(static_cast<int32_t>(y2) - y1);
  int32_t rowStep = y2 > y1 ? 320 : -320;
  int32_t adx = x2 - x1;
  int32_t p = y1 * 320 + x1;
  if (ady >= adx) {
    // The error starts at half the longer side: with ady 4 and adx 1 it goes 2, 3, 4, then steps
    // one column and drops to 0.
    int32_t err = ady / 2;
    for (int32_t i = 0; i <= ady; ++i) {
      plot(page, p, c);
      p += rowStep;
      err += adx;
      if (err >= ady) {
        p += 1;
        err -= ady;
      }
    }
  } else {
    int32_t err = adx / 2;
    for (int32_t i = 0; i <= adx; ++i) {
      plot(page, p, c);
      p += 1;
      err += ady;
      if (err >= adx) {
        p += rowStep;
        err -= adx;
      }
    }
  }
}

void frameRect(uint16_t offset, uint16_t w, uint16_t h, uint8_t c) {
  Page page = target();
  if (page == nullptr || w == 0 || h == 0) return;
  int32_t p = offset;
  fillSpan(page, p, w, c);
  // Stops one row short, leaving p on the last row for the closing span; a height of 1 is just the
  // top span.
  for (int32_t row = 0; row + 1 < h; ++row, p += 320) {
    plot(page, p, c);
    plot(page, p + w - 1, c);
  }
  if (h > 1) fillSpan(page, p, w, c);
}

namespace {

// Orders the corners so that y1 <= y2 <= y3: the lowest row first (the second corner wins a tie
// with the first, the third a tie with both), then the last two. The comparisons are signed or
// unsigned as the coordinates' type is.
template <typename T>
void sortCornersByRow(T& x1, T& y1, T& x2, T& y2, T& x3, T& y3) {
  if (y2 <= y1 && y2 <= y3) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  } else if (y3 <= y1 && y3 <= y2) {
    std::swap(x1, x3);
    std::swap(y1, y3);
  }
  if (y3 < y2) {
    std::swap(x2, x3);
    std::swap(y2, y3);
  }
}

}  // namespace

// Cuts the triangle at the middle corner's row, where xm is the long edge's column, and fills each
// half from its apex to that shared row. Corners all on one row draw nothing, which also avoids
// dividing by zero.
void fillTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                  uint8_t c) {
  sortCornersByRow(x1, y1, x2, y2, x3, y3);
  if (y1 == y3) return;
  double t = static_cast<double>(y2 - y1) / (y3 - y1);
  int16_t xm = static_cast<int16_t>(nearestInt32(t * (x3 - x1) + x1));
  fillTriangleHalf(x1, y1, x2, xm, static_cast<uint8_t>(y2 - y1), 320, c);
  fillTriangleHalf(x3, y3, x2, xm, static_cast<uint8_t>(y3 - y2), -320, c);
}

void fillTriangleHalf(int16_t ax, int16_t ay, int16_t xa, int16_t xb, uint8_t h, int16_t rowStep,
                      uint8_t c) {
  Page page = target();
  if (page == nullptr || h == 0) return;
  if (static_cast<uint16_t>(xa) > static_cast<uint16_t>(xb)) std::swap(xa, xb);
  int32_t n = h + 1;
  int32_t W = xb - xa + 1;
  int32_t D = std::abs(ax - xa);
  int32_t s = ax < xa ? 1 : (ax > xa ? -1 : 0);
  int32_t rowStart = ay * 320;
  // Row k starts k/n of the way from the apex to xa and is 1 + k * W / n pixels long. Apex 10,
  // base 6 to 14 and h 3 give starts 9, 8, 7, 6 and lengths 3, 5, 7, 10.
  for (int32_t k = 1; k <= n; ++k, rowStart += rowStep) {
    int32_t start = ax + s * (k * D / n);
    int32_t length = 1 + k * W / n;
    if (length > 0) fillSpan(page, rowStart + start, length, c);
  }
}

void fillTriangleFast(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t x3, uint16_t y3,
                      uint8_t c) {
  sortCornersByRow(x1, y1, x2, y2, x3, y3);
  if (y1 == y3) return;
  uint16_t H = static_cast<uint16_t>(y3 - y1);
  uint16_t t = static_cast<uint16_t>(y2 - y1);
  uint16_t xm;
  // Unsigned columns need a branch for each direction; H / 2 rounds to nearest. From column 10 to
  // 20 with H 4 and t 1, 12 / 4 puts xm at 13. The numerator has 16 bits: within 320 by 200 it
  // peaks at 319 * 199 + 99 = 63580.
  if (x3 >= x1) {
    uint16_t num = static_cast<uint16_t>((x3 - x1) * t + H / 2);
    xm = static_cast<uint16_t>(x1 + num / H);
  } else {
    uint16_t num = static_cast<uint16_t>((x1 - x3) * t + H / 2);
    xm = static_cast<uint16_t>(x1 - num / H);
  }
  fillTriangleHalfFast(x1, y1, x2, xm, static_cast<uint8_t>(t), 320, c);
  fillTriangleHalfFast(x3, y3, x2, xm, static_cast<uint8_t>(y3 - y2), -320, c);
}

void fillTriangleHalfFast(uint16_t ax, uint16_t ay, uint16_t xa, uint16_t xb, uint8_t h,
                          int16_t rowStep, uint8_t c) {
  Page page = target();
  if (page == nullptr || h == 0) return;
  if (xa > xb) std::swap(xa, xb);
  int32_t rowStart = ay * 320;
  for (int32_t k = 0; k <= h; ++k, rowStart += rowStep) {
    int32_t from, to;
    // An outer edge moves by (k + 1) / (h + 1), so the apex row is already widened; when the apex
    // lies outside the base, the inner edge moves by k / h from the apex itself. Apex 10, base 14
    // to 20 and h 4 start with 10 to 12 and end with 14 to 20.
    if (ax < xa) {
      from = ax + k * (xa - ax) / h;
      to = ax + (k + 1) * (xb - ax) / (h + 1);
    } else if (ax <= xb) {
      from = ax - (k + 1) * (ax - xa) / (h + 1);
      to = ax + (k + 1) * (xb - ax) / (h + 1);
    } else {
      from = ax - (k + 1) * (ax - xa) / (h + 1);
      to = ax - k * (ax - xb) / h;
    }
    if (to >= from) fillSpan(page, rowStart + from, to - from + 1, c);
  }
}

// Halving search for a b with b * b - b <= n <= b * b + b, which rounds the root. For 10 it tries
// 128, 64, 32, 16, 8, 4, 2 and ends on 3. The result stays within 1 to 255, so 0 gives 1.
uint8_t intSqrt(uint16_t n) {
  uint32_t b = 128;
  uint32_t step = 64;
  for (;;) {
    if (n < b * b - b) {
      b -= step;
    } else if (n <= b * b + b) {
      return static_cast<uint8_t>(b);
    } else {
      b += step;
    }
    step /= 2;
    if (step == 0) return static_cast<uint8_t>(b);
  }
}

}  // namespace gfx
