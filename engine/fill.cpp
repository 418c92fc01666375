// The vector engine's four-corner fillers: edge walks into per-row tables, then one span per row.
// Span routines write only rows 0..199 and columns 0..319, so no corner can reach memory outside
// the page; edge points on rows outside a table's range are ignored.
#include "engine/fill.h"

#include <cmath>

#include "engine/mesh.h"
#include "gfx/pages.h"
#include "pc/random.h"

namespace engine {

namespace {

// An untouched row has the width -1 - 400 + 1 = -399, which is 65137 as an unsigned 16-bit number,
// so the width test of the span walk rejects it. Both values lie outside columns 0..319, so an end
// that never moves off its reset value belongs to a span that is not visible.
constexpr int16_t shadedResetRight = -1, shadedResetLeft = 400;
// These lie far beyond the page so that an end at, say, -100 is stored as it is. The textured span
// interpolates from the true left end and would shift its texture if that end were cut short.
constexpr int16_t extendedResetRight = -30000, extendedResetLeft = 30000;

bool onPageRow(int32_t y) { return y >= 0 && y < gfx::pageHeight; }

int16_t smallest(int16_t a, int16_t b, int16_t c, int16_t d) {
  int16_t m = a < b ? a : b;
  m = m < c ? m : c;
  return m < d ? m : d;
}
int16_t largest(int16_t a, int16_t b, int16_t c, int16_t d) {
  int16_t m = a > b ? a : b;
  m = m > c ? m : c;
  return m > d ? m : d;
}

// Folds one edge point into a row: either end moves out to x, taking the point's attribute.
template <typename Row, typename SetRight, typename SetLeft>
void foldPoint(Row& row, int16_t x, SetRight setRight, SetLeft setLeft) {
  // The two tests are independent, not alternatives: the first point of a reset row has to set
  // both ends. After x = 100 both ends are 100, and a following 120 moves only the right one. On
  // an equal x the attribute stored first stays.
  if (row.xRight < x) {
    row.xRight = x;
    setRight();
  }
  if (row.xLeft > x) {
    row.xLeft = x;
    setLeft();
  }
}

// The pixels of a shaded span, from its low end: k-th pixel c_hi - (delta (n - k + 1)) div n.
// `put` receives the page offset (or -1 outside the page) and the colour before noise.
template <typename Put>
void walkShadedSpan(int16_t xl, int16_t xr, int16_t y, uint8_t cl, uint8_t cr, Put put) {
  uint16_t n = static_cast<uint16_t>(xr - xl + 1);
  if (n > 319) return;  // also an untouched row, whose xRight is left of its xLeft
  // Starting at the end with the smaller shade keeps delta from going negative, which the unsigned
  // arithmetic below relies on. Equal shades walk from the left.
  bool fromLeft = cl <= cr;
  uint8_t cLo = fromLeft ? cl : cr;
  uint8_t cHi = fromLeft ? cr : cl;
  uint32_t delta = static_cast<uint32_t>(cHi - cLo);
  int32_t x = fromLeft ? xl : xr;
  int32_t step = fromLeft ? 1 : -1;
  bool rowOnPage = onPageRow(y);
  for (uint32_t k = 1; k <= n; ++k, x += step) {
    // For shades 10 and 20 over n = 5 pixels this gives 10, 12, 14, 16, 18: the first pixel has
    // exactly the low shade, while the high one is reached only when delta is smaller than n.
    uint8_t colour = static_cast<uint8_t>(cHi - delta * (n - k + 1) / n);
    bool inside = rowOnPage && x >= 0 && x < gfx::pageWidth;
    // Pixels outside the page are still reported, with -1, so that the noise index advances by the
    // full span width however much of the span is hidden.
    put(inside ? y * 320 + x : -1, colour);
  }
}

}  // namespace

// ---- Tables ----

void resetScanTable(ScanTableShaded& table) {
  for (ShadedRow& row : table.rows) {
    row.xRight = shadedResetRight;
    row.xLeft = shadedResetLeft;
    row.cRight = row.cLeft = 0;
  }
}

void resetScanTable(ScanTableExtended& table, int16_t ymin, int16_t ymax) {
  // Only the rows asked for are reset; others keep what an earlier polygon left there. The range
  // must therefore cover every row that the edge walks will touch and the filler will read.
  if (ymin < ScanTableExtended::firstRow) ymin = ScanTableExtended::firstRow;
  if (ymax > ScanTableExtended::lastRow) ymax = ScanTableExtended::lastRow;
  for (int32_t y = ymin; y <= ymax; ++y) {
    ExtendedRow& row = table.row(static_cast<int16_t>(y));
    row.xRight = extendedResetRight;
    row.xLeft = extendedResetLeft;
    row.t1R = row.t2R = row.t1L = row.t2L = 0;
  }
}

void resetScanTable(ScanTablePlain& table, int16_t ymin, int16_t ymax) {
  // Clamping lets a caller pass a generous range: -1 and 400 reset all 200 rows.
  if (ymin < 0) ymin = 0;
  if (ymax > 199) ymax = 199;
  for (int32_t y = ymin; y <= ymax; ++y) {
    table.rows[y].xRight = shadedResetRight;
    table.rows[y].xLeft = shadedResetLeft;
  }
}

// ---- Edge walks ----

void scanEdgeShaded(ScanTableShaded& table, int16_t xa, int16_t ya, int16_t xb, int16_t yb,
                    uint8_t ca, uint8_t cb) {
  int32_t dy = yb - ya;
  // A horizontal edge would divide by zero below. Its corners still reach the table through the
  // neighbouring edges, unless those are horizontal too.
  if (dy == 0) return;
  int32_t s = signOf(dy);
  int32_t n = dy < 0 ? -dy : dy;
  // Steps are per row and n is positive, so i counts rows away from corner a whether the edge runs
  // down or up.
  double xstep = static_cast<double>(xb - xa) / n;
  double cstep = static_cast<double>(cb - ca) / n;
  for (int32_t i = 0; i <= n; ++i) {
    int32_t y = ya + s * i;
    if (!onPageRow(y)) continue;
    int16_t x = static_cast<int16_t>(truncToInt(xa + i * xstep));
    // From shade 10 to 20 over four rows the values are 10, 12, 15, 18, 20, since the ties 12.5
    // and 17.5 go to the even neighbour.
    uint8_t c = static_cast<uint8_t>(nearestInt(ca + cstep * i));
    ShadedRow& row = table.rows[y];
    foldPoint(row, x, [&] { row.cRight = c; }, [&] { row.cLeft = c; });
  }
}

void scanEdgeTextured(ScanTableExtended& table, int16_t xa, int16_t ya, int16_t xb, int16_t yb,
                      int8_t t1a, int8_t t2a, int8_t t1b, int8_t t2b) {
  int32_t dy = yb - ya;
  if (dy == 0) return;
  int32_t s = signOf(dy);
  int32_t n = dy < 0 ? -dy : dy;
  double xstep = static_cast<double>(xb - xa) / n;
  double t1step = static_cast<double>(t1b - t1a) / n;
  double t2step = static_cast<double>(t2b - t2a) / n;
  for (int32_t i = 0; i <= n; ++i) {
    int32_t y = ya + s * i;
    if (y < ScanTableExtended::firstRow || y > ScanTableExtended::lastRow) continue;
    int16_t x = static_cast<int16_t>(nearestInt(xa + i * xstep));
    // The offset is truncated before it is added, so rising and falling edges round differently:
    // over four rows 0 to 50 gives 0, 12, 25, 37, 50, but 50 to 0 gives 50, 38, 25, 13, 0.
    int8_t t1 = static_cast<int8_t>(t1a + truncToInt(i * t1step));
    int8_t t2 = static_cast<int8_t>(t2a + truncToInt(i * t2step));
    ExtendedRow& row = table.row(static_cast<int16_t>(y));
    foldPoint(
        row, x, [&] { row.t1R = t1, row.t2R = t2; }, [&] { row.t1L = t1, row.t2L = t2; });
  }
}

namespace {

// The walk shared by both flat tables. rowAt holds the table's own range check and returns null
// for a row the table lacks; that point is skipped and the walk goes on, as later rows may be
// inside.
template <typename RowAt>
void walkFlat(int16_t xa, int16_t ya, int16_t xb, int16_t yb, RowAt rowAt) {
  int32_t dy = yb - ya;
  if (dy == 0) return;
  int32_t s = signOf(dy);
  int32_t n = dy < 0 ? -dy : dy;
  double xstep = static_cast<double>(xb - xa) / n;
  for (int32_t i = 0; i <= n; ++i) {
    auto* row = rowAt(ya + s * i);
    if (row == nullptr) continue;
    int16_t x = static_cast<int16_t>(truncToInt(xa + i * xstep));
    foldPoint(*row, x, [] {}, [] {});
  }
}

}  // namespace

void scanEdgeFlat(ScanTableExtended& table, int16_t xa, int16_t ya, int16_t xb, int16_t yb) {
  walkFlat(xa, ya, xb, yb, [&](int32_t y) -> ExtendedRow* {
    if (y < ScanTableExtended::firstRow || y > ScanTableExtended::lastRow) return nullptr;
    return &table.row(static_cast<int16_t>(y));
  });
}

void scanEdgeFlat(ScanTablePlain& table, int16_t xa, int16_t ya, int16_t xb, int16_t yb) {
  walkFlat(xa, ya, xb, yb,
           [&](int32_t y) -> PlainRow* { return onPageRow(y) ? &table.rows[y] : nullptr; });
}

// ---- Noise ----

void buildNoiseTable(NoiseState& noise) {
  // The 256 entries match the range of the 8-bit index, which is why the span can let it wrap
  // without a bounds check.
  for (int8_t& v : noise.noiseTable) v = static_cast<int8_t>(static_cast<int32_t>(pc::random(7)) - 3);
  noise.noiseIndex = 0;
}

// ---- Shaded quads ----

void fillQuadShaded(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                    int16_t x4, int16_t y4, uint8_t c1, uint8_t c2, uint8_t c3, uint8_t c4,
                    uint8_t base, ShadedSpan span, NoiseState* noise) {
  ScanTableShaded table;
  // The table is a local without initial values, so it needs this reset before the first edge is
  // folded in.
  resetScanTable(table);
  int16_t ymin = smallest(y1, y2, y3, y4);
  int16_t ymax = largest(y1, y2, y3, y4);
  if (ymin < 0) ymin = 0;  // rows off the table were not collected
  if (ymax > 199) ymax = 199;
  scanEdgeShaded(table, x1, y1, x2, y2, c1, c2);
  scanEdgeShaded(table, x2, y2, x3, y3, c2, c3);
  scanEdgeShaded(table, x3, y3, x4, y4, c3, c4);
  scanEdgeShaded(table, x4, y4, x1, y1, c4, c1);
  for (int16_t y = ymin; y <= ymax; ++y) {
    const ShadedRow& row = table.rows[y];
    // Each end wraps on its own. With base 200, shades 50 and 60 become 250 and 4, and the ramp
    // runs the other way, so base plus shade should stay within 255.
    uint8_t cl = static_cast<uint8_t>(base + row.cLeft);
    uint8_t cr = static_cast<uint8_t>(base + row.cRight);
    if (span == ShadedSpan::noise && noise != nullptr)
      spanShadedNoise(*noise, row.xLeft, row.xRight, y, cl, cr);
    else if (span == ShadedSpan::minimum)
      spanShadedMin(row.xLeft, row.xRight, y, cl, cr);
  }
}

void spanShadedNoise(NoiseState& noise, int16_t xl, int16_t xr, int16_t y, uint8_t cl,
                     uint8_t cr) {
  gfx::Page page = gfx::pageMemory(gfx::currentPage);
  // Leaving here also leaves the noise index where it was.
  if (page == nullptr) return;
  walkShadedSpan(xl, xr, y, cl, cr, [&](int32_t offset, uint8_t colour) {
    // The sum wraps as a byte: colour 1 with noise -3 becomes 254. Colours from 3 to 252 cannot
    // wrap.
    uint8_t c = static_cast<uint8_t>(colour + noise.noiseTable[noise.noiseIndex]);
    ++noise.noiseIndex;  // wraps from 255 to 0
    if (offset >= 0) page[offset] = c;
  });
}

void spanShadedMin(int16_t xl, int16_t xr, int16_t y, uint8_t cl, uint8_t cr) {
  gfx::Page page = gfx::pageMemory(gfx::currentPage);
  if (page == nullptr) return;
  walkShadedSpan(xl, xr, y, cl, cr, [&](int32_t offset, uint8_t colour) {
    // Keeping the minimum makes the result independent of the order in which overlapping quads are
    // drawn. A page pixel that is already 0 never changes, so the page needs a higher background
    // first.
    if (offset >= 0 && colour < page[offset]) page[offset] = colour;
  });
}

// ---- Textured quads ----

void fillQuadTextured(const uint8_t* texture, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                      int16_t x3, int16_t y3, int16_t x4, int16_t y4, uint8_t frame) {
  // Being static, the table is shared by all calls and keeps its old rows, so the reset below must
  // come before the edge walks, and two calls must not overlap.
  static ScanTableExtended table;  // 8 KB, too large for every call's stack frame
  int16_t ymin = smallest(y1, y2, y3, y4);
  int16_t ymax = largest(y1, y2, y3, y4);
  resetScanTable(table, ymin, ymax);
  scanEdgeTextured(table, x1, y1, x2, y2, 0, 0, 0, 50);
  scanEdgeTextured(table, x2, y2, x3, y3, 0, 50, 50, 50);
  scanEdgeTextured(table, x3, y3, x4, y4, 50, 50, 50, 0);
  scanEdgeTextured(table, x4, y4, x1, y1, 50, 0, 0, 0);
  // The rows are cut to the page only now, because the reset had to cover the off-page rows that
  // the edge walks also fold into.
  if (ymin < 0) ymin = 0;
  if (ymax > 199) ymax = 199;
  for (int16_t y = ymin; y <= ymax; ++y) {
    const ExtendedRow& row = table.row(y);
    spanTextured(texture, row.xLeft, row.xRight, y, row.t1L, row.t2L, row.t1R, row.t2R, frame);
  }
}

void spanTextured(const uint8_t* texture, int16_t xl, int16_t xr, int16_t y, int8_t t1l,
                  int8_t t2l, int8_t t1r, int8_t t2r, uint8_t frame) {
  if (!onPageRow(y)) return;
  double s1 = 0, s2 = 0;
  // A span one pixel wide keeps zero steps, which avoids a division by zero, and takes the left
  // end's coordinates.
  if (xr != xl) {
    s1 = static_cast<double>(t1r - t1l) / (xr - xl);
    s2 = static_cast<double>(t2r - t2l) / (xr - xl);
  }
  // An untouched row (30000, -30000) clamps to xs = 319 and xe = 0, so the loop does not run.
  int32_t xs = xl < 0 ? 0 : (xl > 319 ? 319 : xl);
  int32_t xe = xr < 0 ? 0 : (xr > 319 ? 319 : xr);
  for (int32_t x = xs; x <= xe; ++x) {
    // Measuring from the unclipped xl keeps the texture in place at the page border: for a span
    // from -50 to 50 with t1 from 0 to 50, column 0 gets 25.
    int32_t t1 = truncToInt(t1l + s1 * (x - xl));
    int32_t t2 = truncToInt(t2l + s2 * (x - xl));
    // One step of t1 skips 51 * 13 = 663 bytes. The last texel of the last frame is 50 * 663 + 50
    // * 13 + 12 = 33812, the final byte of the block.
    int32_t at = t1 * 663 + t2 * 13 + frame;
    uint8_t colour = (at >= 0 && at < textureBlockBytes) ? texture[at] : 0;
    gfx::putPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), colour);
  }
}

// ---- Flat quads ----

void fillQuadFlat(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                  int16_t x4, int16_t y4, uint8_t shade) {
  static ScanTableExtended table;
  int16_t ymin = smallest(y1, y2, y3, y4);
  int16_t ymax = largest(y1, y2, y3, y4);
  resetScanTable(table, ymin, ymax);
  scanEdgeFlat(table, x1, y1, x2, y2);
  scanEdgeFlat(table, x2, y2, x3, y3);
  scanEdgeFlat(table, x3, y3, x4, y4);
  scanEdgeFlat(table, x4, y4, x1, y1);
  if (ymin < 0) ymin = 0;
  if (ymax > 199) ymax = 199;
  for (int16_t y = ymin; y <= ymax; ++y) spanFlat(table.row(y).xLeft, table.row(y).xRight, y, shade);
}

void spanFlat(int16_t xl, int16_t xr, int16_t y, uint8_t shade) {
  // This has to precede the clipping: it drops untouched rows, whose right end is -30000, and
  // spans wholly left of the page.
  if (xr < 0) return;
  if (xl < 0) xl = 0;
  if (xr > 319) xr = 319;
  if (xl > 319) return;
  // Shade 64 would turn 63 - shade into -1, stored as 255.
  if (shade >= 64) return;
  if (!onPageRow(y)) return;
  gfx::Page page = gfx::pageMemory(gfx::currentPage);
  if (page == nullptr) return;
  uint8_t colour = static_cast<uint8_t>(63 - shade);
  for (int32_t x = xl; x < xr; ++x) page[y * 320 + x] = colour;  // the right end stays
}

}  // namespace engine
