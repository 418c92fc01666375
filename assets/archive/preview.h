// PNG output of the preview target: an indexed picture with the 6-bit palette it is shown in.
#pragma once
#include <string>

#include "assets/archive/paint.h"

namespace preview {
void writePng(const std::string& path, const paint::Indexed& image, const paint::Palette& palette);
}
