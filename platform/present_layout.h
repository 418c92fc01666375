// The picture's place on a display, the same for every presenter (the window's backends and the
// web page): the 4:3 picture, the overscan border around it, and the sharp scaling's whole factor.
// Plain arithmetic, without a window library, so that every presenter can share it.
#pragma once
#include <algorithm>

namespace pc::present {

struct Box {
  int x, y, w, h;
};

// The overscan border around the picture, in output pixels at scale 1 (about 1/40 of the width).
constexpr int borderFraction = 40;

// The picture's shape on screen: 4:3 for every mode but 800 x 600, which is 4:3 already.
inline Box pictureBox(int outputWidth, int outputHeight) {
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

// The overscan area: the picture and the border around it.
inline Box borderBox(const Box& picture) {
  const int bw = picture.w / (borderFraction - 2), bh = bw * 3 / 4;
  return {picture.x - bw, picture.y - bh, picture.w + 2 * bw, picture.h + 2 * bh};
}

// The largest whole number of times a source pixel is repeated on one axis before the smooth step.
inline int sharpFactor(int source, int output) { return std::max(1, output / std::max(1, source)); }

}  // namespace pc::present
