// Where the window puts the picture, for each of the scalings a viewer can choose
// (VELMOR_SCALE): the picture's rectangle in the window's output pixels and the overscan border
// around it. Plain arithmetic, the same for every way of painting.
#pragma once
#include <algorithm>

#include "host/start/settings.h"

namespace host::present {

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Box&) const = default;
};

struct Layout {
  Box picture;  // where the frame's pixels go
  Box border;   // the overscan colour's area around it (the picture itself when there is none)
};

// The overscan border around the picture, in output pixels at scale 1 (about 1/40 of the width).
constexpr int borderFraction = 40;

// sharp: the 4:3 picture as large as fits inside a border of about 1/40 of its width.
// integer: whole multiples of the frame's pixels on each axis: the largest on the vertical axis
//   that fits inside the sharp picture's place, and of those on the horizontal that fit the
//   window the one that gives the shape nearest to 4:3 as a ratio (800 x 600 square pixels
//   alike), centred, with the border around it.
// stretch: the whole window, no border.
Layout layoutPicture(Scaling scaling, int outputWidth, int outputHeight, int frameWidth, int frameHeight);

// The largest whole number of times a source pixel is repeated on one axis before the smooth step.
inline int sharpFactor(int source, int output) { return std::max(1, output / std::max(1, source)); }

}  // namespace host::present
