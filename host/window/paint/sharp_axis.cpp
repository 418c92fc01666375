/*
 * Maps each output pixel of one axis to a source pixel and a blend weight in integer arithmetic,
 * then derives lookup tables from that map. build must run first: it fills first and weight, and
 * from them the spans that tell which output pixels a changed source pixel touches. buildPieces
 * reads the same two arrays, so it needs the same sizes.
 */
#include "host/window/paint/sharp_axis.h"

#include <algorithm>
#include <cstring>

#include "host/window/present_layout.h"

namespace host::present {

void SharpAxis::build(int source, int output) {
  first.assign(static_cast<size_t>(output), 0);
  weight.assign(static_cast<size_t>(output), 0);
  const int64_t factor = sharpFactor(source, output);
  const int64_t repeated = source * factor;  // pixels of the repeated picture
  for (int x = 0; x < output; ++x) {
    // the output pixel's centre in the repeated picture, less half a pixel, in 1 / (2 output)
    const int64_t at = (2 * int64_t{x} + 1) * repeated - output;
    int64_t p = 0, fraction = 0;
    if (at > 0) {
      p = at / (2 * output);
      fraction = at % (2 * output);
    }
    // Clamping here keeps first inside the source, and a nonzero weight always has a next source
    // pixel to read.
    if (p >= repeated - 1) {
      p = repeated - 1;
      fraction = 0;
    }
    const int from = static_cast<int>(p / factor), to = static_cast<int>((p + 1) / factor);
    // With source 2, output 5 and factor 2, x = 2 gives at = 15, p = 1, fraction = 5, so source 0
    // gets weight 128.
    int64_t w = to == from ? 0 : (fraction * 256 + output) / (2 * output);
    int shown = from;
    // A weight rounded up to 256 would not fit the byte weights, so the next pixel is shown whole.
    if (w >= 256) {
      shown = to;
      w = 0;
    }
    first[static_cast<size_t>(x)] = shown;
    weight[static_cast<size_t>(x)] = static_cast<uint16_t>(w);
  }
  buildSpans(source);
}

void SharpAxis::buildPieces(int source, int output) {
  pieces.clear();
  pieceOf.assign(static_cast<size_t>(output), 0);
  for (int x = 0; x < output;) {
    const int s = first[static_cast<size_t>(x)];
    int n = 0;
    while (x + n < output && weight[static_cast<size_t>(x + n)] == 0 && first[static_cast<size_t>(x + n)] == s) ++n;
    // A blend pixel with no whole pixels before it becomes a piece of length 0.
    const bool blends = x + n < output && weight[static_cast<size_t>(x + n)] != 0 && first[static_cast<size_t>(x + n)] == s;
    const uint16_t w = blends ? weight[static_cast<size_t>(x + n)] : 0;
    const int end = blends ? x + n + 1 : x + n;
    for (int i = x; i < end; ++i) pieceOf[static_cast<size_t>(i)] = static_cast<int>(pieces.size());
    pieces.push_back({x, s, std::min(s + 1, source - 1), n, w});
    x = end;
  }
  byPixel = 2 * pieces.size() > static_cast<size_t>(output);
  second.resize(static_cast<size_t>(output));
  byteWeights.resize(4 * static_cast<size_t>(output));
  for (size_t x = 0; x < static_cast<size_t>(output); ++x) {
    second[x] = std::min(first[x] + 1, source - 1);
    std::memset(&byteWeights[4 * x], weight[x], 4);
  }
}

void SharpAxis::buildSpans(int source) {
  const int n = static_cast<int>(first.size());
  begins.resize(static_cast<size_t>(source));
  ends.resize(static_cast<size_t>(source));
  int begin = 0, end = 0;
  // Neither cursor moves back, since the map never decreases; a blend pixel falls in the spans of
  // both its sources.
  for (int s = 0; s < source; ++s) {
    while (begin < n && first[static_cast<size_t>(begin)] + (weight[static_cast<size_t>(begin)] ? 1 : 0) < s) ++begin;
    while (end < n && first[static_cast<size_t>(end)] <= s) ++end;
    begins[static_cast<size_t>(s)] = begin;
    ends[static_cast<size_t>(s)] = end;
  }
}

}  // namespace host::present
