// The picture's place in the window for each scaling (see present_layout.h).
#include "host/window/present_layout.h"

#include <algorithm>
#include <cmath>

namespace host::present {
namespace {

// The picture's shape on screen: 4:3 for every mode (800 x 600 is 4:3 already), inside the border.
Box fourByThree(int outputWidth, int outputHeight) {
  int w = outputWidth, h = outputWidth * 3 / 4;
  if (h > outputHeight) {
    h = outputHeight;
    w = outputHeight * 4 / 3;
  }
  const int border = w / borderFraction;
  w -= 2 * border;
  h -= 2 * border * 3 / 4;
  return {(outputWidth - w) / 2, (outputHeight - h) / 2, w, h};
}

// The overscan area: the picture and a border around it.
Box around(const Box& picture) {
  const int bw = picture.w / (borderFraction - 2), bh = bw * 3 / 4;
  return {picture.x - bw, picture.y - bh, picture.w + 2 * bw, picture.h + 2 * bh};
}

}  // namespace

Layout layoutPicture(Scaling scaling, int outputWidth, int outputHeight, int frameWidth, int frameHeight) {
  Layout layout;
  if (scaling == Scaling::stretch) {
    layout.picture = layout.border = {0, 0, outputWidth, outputHeight};
    return layout;
  }
  Box place = fourByThree(outputWidth, outputHeight);
  if (scaling == Scaling::integer && frameWidth > 0 && frameHeight > 0) {
    // down: the most that fit the sharp picture's height; across: of the multiples that fit the
    // window's width, the one whose shape is nearest 4:3 as a ratio (the smaller of two as near)
    const int down = std::max(1, place.h / frameHeight);
    const int acrossMost = std::max(1, outputWidth / frameWidth);
    const double tall = static_cast<double>(down) * frameHeight;
    int across = 1;
    double nearest = INFINITY;
    for (int a = 1; a <= acrossMost; a++) {
      const double off = std::fabs(std::log(a * frameWidth / tall * 3.0 / 4.0));
      if (off < nearest - 1e-12) {
        nearest = off;
        across = a;
      }
    }
    const int w = across * frameWidth, h = down * frameHeight;
    // a window smaller than the frame itself keeps the sharp picture
    if (w <= outputWidth && h <= outputHeight) place = {(outputWidth - w) / 2, (outputHeight - h) / 2, w, h};
  }
  layout.picture = place;
  layout.border = around(place);
  return layout;
}

}  // namespace host::present
