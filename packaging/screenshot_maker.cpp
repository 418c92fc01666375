// velmor_screenshot_maker CAPTURE_DIR OUTDIR: the software centre's screenshots, made from the
// frames of a whole-show capture (frame-NNNNNNN.png, a .txt beside those of a text mode): the
// sound menu once its lines are all in, an effect beside its text page, and the credits over
// their picture. Each is shown at 4:3, as the window shows it, 960 x 720: every pixel repeated
// a whole number of times, then stretched smoothly to the size. Also velmor-show.png, the three
// side by side at 320 x 240 each, for the README's first screen.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "velmor_screenshot_maker: %s\n", message.c_str());
  std::exit(1);
}

Image readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) fail("cannot read " + path);
  image.format = PNG_FORMAT_RGB;
  Image out;
  out.width = image.width;
  out.height = image.height;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) fail("cannot decode " + path);
  return out;
}

void writePng(const std::string& path, const Image& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr)) fail("cannot write " + path);
}

// `from` at width x height: each pixel repeated the largest whole number of times that fits,
// then stretched linearly the rest of the way.
Image shown(const Image& from, uint32_t width, uint32_t height) {
  if (from.width > width) {
    // smaller than the frame: each pixel the average of the frame's pixels it covers
    Image out;
    out.width = width;
    out.height = height;
    out.rgb.resize(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t x0 = x * from.width / width, x1 = std::max(x0 + 1, (x + 1) * from.width / width);
        const uint32_t y0 = y * from.height / height, y1 = std::max(y0 + 1, (y + 1) * from.height / height);
        for (int c = 0; c < 3; ++c) {
          uint32_t sum = 0;
          for (uint32_t sy = y0; sy < y1; ++sy)
            for (uint32_t sx = x0; sx < x1; ++sx) sum += from.rgb[(size_t(sy) * from.width + sx) * 3 + size_t(c)];
          out.rgb[(size_t(y) * width + x) * 3 + size_t(c)] = uint8_t(sum / ((x1 - x0) * (y1 - y0)));
        }
      }
    return out;
  }
  const uint32_t across = std::max(1u, width / from.width), down = std::max(1u, height / from.height);
  Image out;
  out.width = width;
  out.height = height;
  out.rgb.resize(size_t(width) * height * 3);
  const double sx = double(from.width * across) / width, sy = double(from.height * down) / height;
  auto at = [&](double x, double y, int c) {
    const uint32_t px = std::min(from.width - 1, uint32_t(x) / across), py = std::min(from.height - 1, uint32_t(y) / down);
    return double(from.rgb[(size_t(py) * from.width + px) * 3 + size_t(c)]);
  };
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const double fx = std::max(0.0, (x + 0.5) * sx - 0.5), fy = std::max(0.0, (y + 0.5) * sy - 0.5);
      const double wx = fx - std::floor(fx), wy = fy - std::floor(fy);
      for (int c = 0; c < 3; ++c) {
        const double top = at(fx, fy, c) * (1 - wx) + at(fx + 1, fy, c) * wx;
        const double bottom = at(fx, fy + 1, c) * (1 - wx) + at(fx + 1, fy + 1, c) * wx;
        out.rgb[(size_t(y) * width + x) * 3 + size_t(c)] = uint8_t(std::lround(top * (1 - wy) + bottom * wy));
      }
    }
  return out;
}

struct Frame {
  uint64_t retrace;
  std::string path;
  bool text;
  uint32_t width, height;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: velmor_screenshot_maker CAPTURE_DIR OUTDIR");
  std::vector<Frame> frames;
  for (const auto& entry : fs::directory_iterator(argv[1])) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("frame-", 0) != 0 || entry.path().extension() != ".png") continue;
    Frame f{std::strtoull(name.c_str() + 6, nullptr, 10), entry.path().string(),
            fs::exists(fs::path(entry.path()).replace_extension(".txt")), 0, 0};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, f.path.c_str())) fail("cannot read " + f.path);
    f.width = image.width;
    f.height = image.height;
    png_image_free(&image);
    frames.push_back(f);
  }
  std::sort(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) { return a.retrace < b.retrace; });
  if (frames.empty()) fail(std::string("no frames in ") + argv[1]);

  constexpr double retraces = 70.086;  // a second of the 70 Hz modes
  const Frame* menu = nullptr;    // the last text frame before the answer (at 3.5 s)
  const Frame* effect = nullptr;  // the first 320 x 200 frame from 150 s (an effect beside a page)
  const Frame* credits = nullptr;  // 800 x 600, six seconds into the credits
  const Frame* creditsStart = nullptr;
  for (const Frame& f : frames) {
    const double seconds = double(f.retrace) / retraces;
    if (f.text && seconds < 3.4) menu = &f;
    if (!effect && !f.text && f.width == 320 && f.height == 200 && seconds >= 150) effect = &f;
    if (f.width == 800 && f.height == 600) {
      if (!creditsStart) creditsStart = &f;
      if (!credits && f.retrace >= creditsStart->retrace + uint64_t(6 * 60.3)) credits = &f;
    }
  }
  if (!menu || !effect || !credits) fail("the capture lacks the menu, an effect or the credits");

  const std::string out = argv[2];
  Image strip;
  strip.width = 3 * 320;
  strip.height = 240;
  strip.rgb.assign(size_t(strip.width) * strip.height * 3, 0);
  int column = 0;
  for (const auto& [name, frame] : {std::pair<const char*, const Frame*>{"menu", menu}, {"effect", effect}, {"credits", credits}}) {
    const Image picture = readPng(frame->path);
    writePng(out + "/" + name + ".png", shown(picture, 960, 720));
    const Image small = shown(picture, 320, 240);
    for (uint32_t y = 0; y < 240; ++y)
      std::copy_n(&small.rgb[size_t(y) * 320 * 3], 320 * 3, &strip.rgb[(size_t(y) * strip.width + size_t(column) * 320) * 3]);
    ++column;
  }
  writePng(out + "/velmor-show.png", strip);
  return 0;
}
