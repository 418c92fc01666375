// velmor_icon_maker ARCHIVE OUTDIR: the show's icon, cut from its own logo picture in the data
// archive: the logo's first letter (red metal with its dark outline and drop shadow) centred on a
// transparent square. Writes OUTDIR/velmor-N.png for each desktop icon size N and
// OUTDIR/window_icon.cpp, the 64 x 64 icon as RGBA bytes for the window.
//
// Sizes above the letter's own are whole-pixel enlargements before the final step, so the
// letter keeps its hard pixels; every size is then an area average of that picture, so the
// small ones keep their shape without jagged edges.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/regions.h"

namespace {

constexpr int width = 320, height = 200;
constexpr uint8_t firstMetalColour = 70;  // below it: the outline and shadow colour
constexpr int shadowReach = 3;            // the drop shadow lies this far right of the metal
constexpr int iconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr int windowIconSize = 64;

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;  // premultiplied by a, 0..1
};

struct Picture {
  int size = 0;
  std::vector<Rgba> pixels;
  Rgba& at(int x, int y) { return pixels[static_cast<size_t>(y * size + x)]; }
  const Rgba& at(int x, int y) const { return pixels[static_cast<size_t>(y * size + x)]; }
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "velmor_icon_maker: %s\n", message.c_str());
  std::exit(1);
}

// The first letter of the logo on a square with a margin: column span from the first ink to the
// end of its shadow (never into the next letter's metal), rows of all its ink.
Picture cutFirstLetter(const std::vector<uint8_t>& region) {
  const uint8_t* pixels = region.data();
  const uint8_t* palette = region.data() + archive::pictureBytes;  // loaded from entry 1 on
  auto metalIn = [&](int x) {
    for (int y = 0; y < height; ++y)
      if (pixels[y * width + x] >= firstMetalColour) return true;
    return false;
  };
  auto inkIn = [&](int x) {
    for (int y = 0; y < height; ++y)
      if (pixels[y * width + x] != 0) return true;
    return false;
  };
  int left = 0;
  while (left < width && !inkIn(left)) ++left;
  int metal = left;
  while (metal < width && !metalIn(metal)) ++metal;
  int metalEnd = metal;
  while (metalEnd < width && metalIn(metalEnd)) ++metalEnd;
  int nextMetal = metalEnd;
  while (nextMetal < width && !metalIn(nextMetal)) ++nextMetal;
  const int right = std::min(metalEnd + shadowReach, nextMetal) - 1;
  if (left >= width || metalEnd >= width || right - left < 8) fail("the logo picture holds no letter");
  int top = height, bottom = -1;
  for (int y = 0; y < height; ++y)
    for (int x = left; x <= right; ++x)
      if (pixels[y * width + x] != 0) top = std::min(top, y), bottom = std::max(bottom, y);

  const int w = right - left + 1, h = bottom - top + 1;
  Picture out;
  out.size = std::max(w, h) + std::max(w, h) / 8;
  out.pixels.assign(static_cast<size_t>(out.size * out.size), Rgba{});
  const int offsetX = (out.size - w) / 2, offsetY = (out.size - h) / 2;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      const uint8_t v = pixels[y * width + x];
      if (v == 0) continue;
      const uint8_t* rgb = palette + (v - 1) * 3;  // entry v holds stored triple v - 1
      out.at(x - left + offsetX, y - top + offsetY) = {rgb[0] / 63.0, rgb[1] / 63.0, rgb[2] / 63.0, 1.0};
    }
  return out;
}

// Whole-pixel enlargement to at least `size`, then the area average down to exactly `size`.
Picture scaled(const Picture& source, int size) {
  const int factor = std::max(1, (size + source.size - 1) / source.size);
  const int big = source.size * factor;
  Picture out;
  out.size = size;
  out.pixels.assign(static_cast<size_t>(size * size), Rgba{});
  const double step = static_cast<double>(big) / size;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      Rgba sum;
      double area = 0;
      for (int by = static_cast<int>(y * step); by < static_cast<int>((y + 1) * step + 0.999999) && by < big; ++by) {
        const double coverY = std::min<double>(by + 1, (y + 1) * step) - std::max<double>(by, y * step);
        for (int bx = static_cast<int>(x * step); bx < static_cast<int>((x + 1) * step + 0.999999) && bx < big; ++bx) {
          const double cover = coverY * (std::min<double>(bx + 1, (x + 1) * step) - std::max<double>(bx, x * step));
          if (cover <= 0) continue;
          const Rgba& p = source.at(bx / factor, by / factor);
          sum.r += p.r * cover;
          sum.g += p.g * cover;
          sum.b += p.b * cover;
          sum.a += p.a * cover;
          area += cover;
        }
      }
      if (area > 0) out.at(x, y) = {sum.r / area, sum.g / area, sum.b / area, sum.a / area};
    }
  return out;
}

std::vector<uint8_t> rgbaBytes(const Picture& picture) {
  std::vector<uint8_t> bytes;
  bytes.reserve(picture.pixels.size() * 4);
  auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(v * 255.0 + 0.5, 0.0, 255.0)); };
  for (const Rgba& p : picture.pixels) {
    const double a = p.a > 0 ? p.a : 1;  // back from premultiplied
    bytes.push_back(byte(p.r / a));
    bytes.push_back(byte(p.g / a));
    bytes.push_back(byte(p.b / a));
    bytes.push_back(byte(p.a));
  }
  return bytes;
}

void writePng(const std::string& path, const Picture& picture) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) fail("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) fail("cannot encode " + path);
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.size), static_cast<png_uint_32>(picture.size), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::vector<uint8_t> bytes = rgbaBytes(picture);
  for (int y = 0; y < picture.size; ++y)
    png_write_row(png, bytes.data() + static_cast<size_t>(y * picture.size * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(file) != 0) fail("cannot write " + path);
}

void writeWindowIcon(const std::string& path, const Picture& picture) {
  std::ofstream out(path);
  out << "// Written by velmor_icon_maker from the logo in the data archive: the window's icon.\n"
      << "#include <cstdint>\n\nnamespace launcher {\n\n"
      << "extern const int windowIconSize = " << picture.size << ";\n"
      << "extern const uint8_t windowIconRgba[] = {\n";
  const std::vector<uint8_t> bytes = rgbaBytes(picture);
  for (size_t i = 0; i < bytes.size(); ++i) out << static_cast<int>(bytes[i]) << ((i % 24 == 23) ? ",\n" : ",");
  out << "};\n\n}  // namespace launcher\n";
  if (!out) fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: velmor_icon_maker ARCHIVE OUTDIR");
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = archive::logoPicture.offset - archive::documentedStart;
  if (archive.size() < at + archive::logoPicture.size) fail(std::string("no logo picture in ") + argv[1]);
  const std::vector<uint8_t> region(archive.begin() + static_cast<std::ptrdiff_t>(at),
                                    archive.begin() + static_cast<std::ptrdiff_t>(at + archive::logoPicture.size));
  const Picture letter = cutFirstLetter(region);
  const std::string dir = argv[2];
  for (int size : iconSizes) writePng(dir + "/velmor-" + std::to_string(size) + ".png", scaled(letter, size));
  writeWindowIcon(dir + "/window_icon.cpp", scaled(letter, windowIconSize));
  return 0;
}
