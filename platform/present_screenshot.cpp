// Screenshots from the window. F12 saves the frame the machine shows, at its own size and in its
// palette (the same file a capture of that frame would be); Shift+F12 saves what the window
// shows, at the window's size, scaled, bordered and with scanlines as the viewer sees it. Both go
// into the screenshot folder (VELMOR_SCREENSHOTS, the start command's caller's folder) or the
// working directory, and the file's name is printed.
#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "platform/present_host.h"
#include "platform/settings.h"

namespace pc::present {
namespace {

// A name that no file has yet: velmor-YYYYMMDD-HHMMSS and the suffix, in the screenshot folder.
std::string screenshotName(const char* suffix) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "velmor-%Y%m%d-%H%M%S", &local);
  const std::string& folder = settings().screenshotDir;
  const std::string base = (folder.empty() ? std::string() : folder + "/") + stamp;
  // two screenshots in one second get a number, so neither is lost
  std::string name = base + suffix + ".png";
  struct stat info {};
  for (int n = 2; stat(name.c_str(), &info) == 0; ++n) name = base + "-" + std::to_string(n) + suffix + ".png";
  return name;
}

void report(bool saved, const std::string& name) {
  if (saved) std::printf("%s\n", name.c_str());
  else std::fprintf(stderr, "velmor: cannot save the screenshot %s\n", name.c_str());
  std::fflush(saved ? stdout : stderr);
}

}  // namespace

void saveScreenshot(const Frame& frame) {
  const std::string name = screenshotName("");
  report(writeFramePng(frame, name), name);
}

void saveWindowScreenshot(const std::vector<uint32_t>& rgb, int width, int height) {
  const std::string name = screenshotName("-window");
  std::vector<uint8_t> bytes;
  bytes.reserve(rgb.size() * 3);
  for (uint32_t p : rgb) {
    bytes.push_back(static_cast<uint8_t>(p >> 16));
    bytes.push_back(static_cast<uint8_t>(p >> 8));
    bytes.push_back(static_cast<uint8_t>(p));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  const bool saved = !rgb.empty() && png_image_write_to_file(&image, name.c_str(), 0, bytes.data(), width * 3, nullptr) != 0;
  report(saved, name);
}

}  // namespace pc::present
