// Screenshots from the window. F12 saves the frame the machine shows, at its own size and in its
// palette (the same file a capture of that frame would be); Shift+F12 saves what the window
// shows, at the window's size, scaled, bordered and with scanlines as the viewer sees it. Both go
// into the screenshot folder (VELMOR_SCREENSHOTS, the start command's caller's folder) or the
// working directory, named by the chapter and the show's time it shows and the date and time it
// was taken, and the file's name is printed. A screenshot that cannot be saved (a folder
// without write permission, a full disk) leaves no file, and is said on the terminal and, for a
// few seconds, in the window's title.
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "host/capture/capture.h"
#include "host/window/present_host.h"
#include "host/start/settings.h"
#include "pc/chapters.h"
#include "pc/board/machine_state.h"

namespace host::present {
namespace {

constexpr auto failureNoteTime = std::chrono::seconds(3);
bool failureNoted = false;
std::chrono::steady_clock::time_point failureNoteEnds;

// A name that no file has yet: the stem and the suffix, in the screenshot folder.
std::string screenshotName(const pc::Frame* frame, const char* suffix) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const auto showNs = frame ? static_cast<int64_t>(std::llround(frame->seconds * 1e9)) : pc::machineNs();
  const std::string stamp = screenshotStem(pc::currentChapter(), showNs, local);
  const std::string& folder = settings().screenshotDir;
  // one slash between the folder and the name, whether or not the folder ends in one ("/" is the
  // root folder, not "//")
  const bool slashed = folder.empty() || folder.back() == '/';
  const std::string base = folder + (slashed ? "" : "/") + stamp;
  // two screenshots in one second get a number, so neither is lost (a symlink of that name, even
  // one to nothing, counts as taken)
  std::string name = base + suffix + ".png";
  struct stat info {};
  for (int n = 2; lstat(name.c_str(), &info) == 0; ++n) name = base + "-" + std::to_string(n) + suffix + ".png";
  return name;
}

void report(bool saved, const std::string& name) {
  if (saved) {
    std::printf("%s\n", name.c_str());
    std::fflush(stdout);
    return;
  }
  const int error = errno;
  std::fprintf(stderr, "velmor: the screenshot could not be saved: %s: %s\n", name.c_str(),
               error == ELOOP ? "a symlink is in its place" : std::strerror(error));
  std::fflush(stderr);
  failureNoted = true;
  failureNoteEnds = std::chrono::steady_clock::now() + failureNoteTime;
}

}  // namespace

std::string screenshotStem(const char* chapter, int64_t showNs, const std::tm& taken) {
  std::string stem = "velmor-";
  // the chapter's name as a file's name takes it: letters and digits, anything else a dash
  for (const char* c = chapter ? chapter : ""; *c; ++c) {
    const auto u = static_cast<unsigned char>(*c);
    stem += std::isalnum(u) && u < 128 ? static_cast<char>(std::tolower(u)) : '-';
  }
  if (stem.size() > 7) stem += '-';
  const long seconds = static_cast<long>(std::max<int64_t>(showNs, 0) / 1000000000);
  char time[32];
  std::snprintf(time, sizeof time, "%ldm%02lds-", seconds / 60, seconds % 60);
  stem += time;
  char date[32];
  std::strftime(date, sizeof date, "%Y%m%d-%H%M%S", &taken);
  return stem + date;
}

void saveScreenshot(const pc::Frame& frame) {
  const std::string name = screenshotName(&frame, "");
  report(writeFramePng(frame, name), name);
}

void saveWindowScreenshot(const std::vector<uint32_t>& rgb, int width, int height) {
  const std::string name = screenshotName(nullptr, "-window");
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
  // encoded in memory, then written as every frame file is: whole or not at all
  png_alloc_size_t size = 0;
  std::vector<uint8_t> png;
  bool saved = !rgb.empty() && png_image_write_get_memory_size(image, size, 0, bytes.data(), width * 3, nullptr) != 0;
  if (saved) {
    png.resize(size);
    saved = png_image_write_to_memory(&image, png.data(), &size, 0, bytes.data(), width * 3, nullptr) != 0;
  }
  if (!saved) errno = EINVAL;
  report(saved && writeWholeFile(name, png.data(), size), name);
}

bool screenshotFailureShown() {
  if (failureNoted && std::chrono::steady_clock::now() >= failureNoteEnds) failureNoted = false;
  return failureNoted;
}

}  // namespace host::present
