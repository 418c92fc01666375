// The four-corner polygon fillers and their span routines. A filler walks the edges 1->2, 2->3,
// 3->4, 4->1 into a per-row table of left and right ends with their attributes, then draws every
// covered row with a span routine into the current page. A triangle passes one corner twice.
//
// Out-of-range rows: the 200-row tables ignore edge points on rows outside 0..199 and the
// 1000-row table ignores rows outside -399..599 (the effects never produce them); spans are drawn
// only on rows 0..199 and never write outside the page.
#pragma once
#include <cstdint>

namespace engine {

// ---- Per-row tables ----
struct ShadedRow {
  int16_t xRight, xLeft;  // reset to -1 and 400
  uint8_t cRight, cLeft;  // shades at the two ends
};
struct ScanTableShaded {
  ShadedRow rows[200];  // index = page row
};

struct ExtendedRow {
  int16_t xRight, xLeft;  // reset to -30000 and 30000
  int8_t t1R, t2R;        // texture coordinates at xRight
  int8_t t1L, t2L;        // and at xLeft
};
struct ScanTableExtended {
  static constexpr int16_t firstRow = -399;
  static constexpr int16_t lastRow = 599;
  ExtendedRow rows[1000];  // index = page row + 399
  ExtendedRow& row(int16_t y) { return rows[y - firstRow]; }
};

struct PlainRow {
  int16_t xRight, xLeft;  // reset to -1 and 400
};
struct ScanTablePlain {
  PlainRow rows[200];
};

void resetScanTable(ScanTableShaded& table);                              // all 200 rows
void resetScanTable(ScanTableExtended& table, int16_t ymin, int16_t ymax);  // rows ymin..ymax
void resetScanTable(ScanTablePlain& table, int16_t ymin, int16_t ymax);      // rows ymin..ymax

// ---- Edge walks from corner a to corner b; horizontal edges add nothing ----
// x = trunc(xa + i xstep), shade = low byte of nearest(ca + cstep i).
void scanEdgeShaded(ScanTableShaded& table, int16_t xa, int16_t ya, int16_t xb, int16_t yb,
                    uint8_t ca, uint8_t cb);
// x = nearest(xa + i xstep), t = ta + trunc(i tstep).
void scanEdgeTextured(ScanTableExtended& table, int16_t xa, int16_t ya, int16_t xb, int16_t yb,
                      int8_t t1a, int8_t t2a, int8_t t1b, int8_t t2b);
// x = trunc(xa + i xstep).
void scanEdgeFlat(ScanTableExtended& table, int16_t xa, int16_t ya, int16_t xb, int16_t yb);
void scanEdgeFlat(ScanTablePlain& table, int16_t xa, int16_t ya, int16_t xb, int16_t yb);

// ---- Noise of the shaded spans: each effect that dithers owns one ----
struct NoiseState {
  int8_t noiseTable[256];  // uniform in -3..3
  uint8_t noiseIndex;      // advances by one for every pixel spanShadedNoise writes
};
// 256 draws of the program's random generator, random(7) - 3; noiseIndex := 0.
void buildNoiseTable(NoiseState& noise);

// ---- Shaded quads ----
enum class ShadedSpan : uint8_t {
  noise,    // spanShadedNoise with the effect's NoiseState
  minimum,  // spanShadedMin
};

// Corners on rows 0..199. Every row from the smallest to the largest corner row is drawn with
// ((base + cLeft) mod 256, (base + cRight) mod 256). `noise` is used only by ShadedSpan::noise
// (without one that span draws nothing).
void fillQuadShaded(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                    int16_t x4, int16_t y4, uint8_t c1, uint8_t c2, uint8_t c3, uint8_t c4,
                    uint8_t base, ShadedSpan span, NoiseState* noise);

// Pixels xl..xr of row y, from the end with the smaller shade towards the other; a row with
// xr - xl + 1 above 319 (unsigned 16-bit) is not drawn.
void spanShadedNoise(NoiseState& noise, int16_t xl, int16_t xr, int16_t y, uint8_t cl, uint8_t cr);
// As spanShadedNoise without noise, each pixel keeping the smaller of its colour and the page's.
void spanShadedMin(int16_t xl, int16_t xr, int16_t y, uint8_t cl, uint8_t cr);

// ---- Textured quads ----
// 13 frames of 51 x 51 texels, interleaved: texel (t1, t2) of frame k at t1 * 663 + t2 * 13 + k.
constexpr uint8_t textureSize = 51;
constexpr uint8_t textureFrames = 13;
constexpr uint16_t textureBlockBytes = 33813;
constexpr uint16_t texelOffset(uint8_t t1, uint8_t t2, uint8_t frame) {
  return static_cast<uint16_t>(t1 * 663 + t2 * 13 + frame);
}

// Corners 1..4 get texture coordinates (0, 0), (0, 50), (50, 50), (50, 0); rows -399..599 are
// collected, rows 0..199 drawn.
void fillQuadTextured(const uint8_t* texture, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                      int16_t x3, int16_t y3, int16_t x4, int16_t y4, uint8_t frame);
// Affine interpolation from the unclipped left end; columns clipped to 0..319; pixels through
// putPixel. A texel outside the block reads as 0.
void spanTextured(const uint8_t* texture, int16_t xl, int16_t xr, int16_t y, int8_t t1l,
                  int8_t t2l, int8_t t1r, int8_t t2r, uint8_t frame);

// ---- Flat quads ----
void fillQuadFlat(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                  int16_t x4, int16_t y4, uint8_t shade);
// Colour 63 - shade on x = xl .. xr - 1 (the right end is not written); nothing for shade >= 64.
void spanFlat(int16_t xl, int16_t xr, int16_t y, uint8_t shade);

}  // namespace engine
