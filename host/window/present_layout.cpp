// The picture's place in the window for each scaling (see present_layout.h).
#include "host/window/present_layout.h"

#include <algorithm>
#include <cmath>

namespace pc::present {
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
    // a frame pixel on a 4:3 screen is this many times as tall as it is wide
    const double pixelShape = 3.0 * frameWidth / (4.0 * frameHeight);
    const int down = std::max(1, place.h / frameHeight);
    const int acrossMost = std::max(1, place.w / frameWidth);
    const int across = std::clamp(static_cast<int>(std::lround(down / pixelShape)), 1, acrossMost);
    const int w = across * frameWidth, h = down * frameHeight;
    // a window smaller than the frame itself keeps the sharp picture
    if (w <= outputWidth && h <= outputHeight) place = {(outputWidth - w) / 2, (outputHeight - h) / 2, w, h};
  }
  layout.picture = place;
  layout.border = around(place);
  return layout;
}

}  // namespace pc::present
