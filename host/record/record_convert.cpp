/*
 * Turns an indexed frame into a planar picture of recordWidth x recordHeight: a full luma plane,
 * then the blue and red difference planes at a quarter of its size each. The palette is converted
 * to colours once, so each pixel costs only table lookups. Rows and columns are picked through
 * recordSourceOf without blending, and luma and chroma share one column table.
 */
#include "host/record/record_convert.h"

#include <cmath>
#include <cstring>

namespace host {
namespace {

uint8_t clampByte(double v) {
  long r = std::lround(v);
  return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

}  // namespace

// BT.709 weights with limited range output: white gives 235, 128, 128 and pure red 63, 102, 240.
RecordColour recordColourOf(double r, double g, double b) {
  const double e = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return {clampByte(16 + e * 219 / 255), clampByte(128 + (b - e) / 1.8556 * 224 / 255),
          clampByte(128 + (r - e) / 1.5748 * 224 / 255)};
}

// The caller's buffer must hold one and a half times lumaBytes.
void frameToRecordPicture(const pc::Frame& frame, uint8_t* picture) {
  constexpr size_t lumaBytes = static_cast<size_t>(recordWidth) * recordHeight;
  constexpr uint16_t chromaWidth = recordWidth / 2, chromaHeight = recordHeight / 2;
  uint8_t* luma = picture;
  uint8_t* blue = picture + lumaBytes;
  uint8_t* red = blue + lumaBytes / 4;
  const size_t w = frame.width, h = frame.height;
  // A frame with too few pixels becomes black too, so the loops below never read past its end.
  if (frame.blanked || w == 0 || h == 0 || frame.pixels.size() < w * h) {
    std::memset(luma, 16, lumaBytes);
    // Half of lumaBytes covers both chroma planes, which lie back to back.
    std::memset(blue, 128, lumaBytes / 2);
    return;
  }
  // per palette entry
  uint8_t y[256], u[256], v[256];
  for (int i = 0; i < 256; i++) {
    const RecordColour c = recordColourOf(pc::dacTo8(frame.palette[i][0]), pc::dacTo8(frame.palette[i][1]),
                                          pc::dacTo8(frame.palette[i][2]));
    y[i] = c.y;
    u[i] = c.u;
    v[i] = c.v;
  }
  uint16_t column[recordWidth];
  for (uint32_t x = 0; x < recordWidth; x++) column[x] = static_cast<uint16_t>(recordSourceOf(x, w, recordWidth));
  const uint8_t* pixels = frame.pixels.data();
  size_t previousRow = SIZE_MAX;
  for (uint32_t row = 0; row < recordHeight; row++) {
    uint8_t* out = luma + static_cast<size_t>(row) * recordWidth;
    const size_t source = recordSourceOf(row, h, recordHeight);
    // SIZE_MAX matches no source row, so the first row is converted and never copied from before
    // the plane.
    if (source == previousRow) {
      std::memcpy(out, out - recordWidth, recordWidth);
      continue;
    }
    previousRow = source;
    const uint8_t* in = pixels + source * w;
    for (uint32_t x = 0; x < recordWidth; x++) out[x] = y[in[column[x]]];
  }
  // colour: one sample per 2 x 2 block, from its top-left pixel
  previousRow = SIZE_MAX;
  for (uint32_t row = 0; row < chromaHeight; row++) {
    uint8_t* outU = blue + static_cast<size_t>(row) * chromaWidth;
    uint8_t* outV = red + static_cast<size_t>(row) * chromaWidth;
    const size_t source = recordSourceOf(2 * row, h, recordHeight);
    if (source == previousRow) {
      std::memcpy(outU, outU - chromaWidth, chromaWidth);
      std::memcpy(outV, outV - chromaWidth, chromaWidth);
      continue;
    }
    previousRow = source;
    const uint8_t* in = pixels + source * w;
    for (uint32_t x = 0; x < chromaWidth; x++) {
      uint8_t p = in[column[2 * x]];
      outU[x] = u[p];
      outV[x] = v[p];
    }
  }
}

}  // namespace host
