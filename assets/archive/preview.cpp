// Writes preview pictures as 8-bit indexed PNG files; each 6-bit DAC value v shows as
// v * 255 / 63, as the show's own captures do.
#include "assets/archive/preview.h"

#include <png.h>

#include <cmath>
#include <cstdio>

#include "assets/archive/generator.h"

namespace preview {

// Streams an indexed picture through libpng in the order the format needs: header, palette, rows
// from the top, end. A libpng error jumps back to the setjmp point, which is therefore set before
// any output call, and ends in gen::fail.
void writePng(const std::string& path, const paint::Indexed& image, const paint::Palette& palette) {
  FILE* file = std::fopen(path.c_str(), "wb");
  gen::check(file != nullptr, "cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) gen::fail("PNG error writing " + path);
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  // All 256 entries are written, so any pixel byte has a colour in the file.
  for (int i = 0; i < 256; ++i) {
    // Rounds to nearest: 32 gives 129.52 and becomes 130. Inputs must not exceed 63, which already
    // maps to 255.
    auto scale = [](uint8_t v) { return png_byte(std::lround(v * 255.0 / 63.0)); };
    colours[i] = {scale(palette[size_t(i)][0]), scale(palette[size_t(i)][1]), scale(palette[size_t(i)][2])};
  }
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(&image.pixels[size_t(y) * size_t(image.width)]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

}  // namespace preview
