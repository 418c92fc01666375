// F12 in the window: the frame it shows, saved as a PNG beside the show (the same file a capture
// of that frame would be). A screenshot that cannot be saved (a folder without write permission,
// a full disk) leaves no file and is said on the terminal and, for a few seconds, in the title.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/present_host.h"

namespace pc::present {
namespace {

std::string screenshotName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "velmor-%Y%m%d-%H%M%S", &local);
  // two screenshots in one second get a number, so neither is lost
  std::string name = std::string(stamp) + ".png";
  // (a symlink of that name, even one to nothing, counts as taken)
  struct stat info {};
  for (int n = 2; lstat(name.c_str(), &info) == 0; ++n) name = std::string(stamp) + "-" + std::to_string(n) + ".png";
  return name;
}

constexpr const char* failedTitle = "Velmor - the screenshot could not be saved";
constexpr auto titleNoteTime = std::chrono::seconds(3);

bool titleNoted = false;
std::chrono::steady_clock::time_point titleNoteEnds;

}  // namespace

void saveScreenshot(SDL_Window* window, const Frame& frame) {
  const std::string name = screenshotName();
  if (writeFramePng(frame, name)) {
    std::printf("%s\n", name.c_str());
    std::fflush(stdout);
    return;
  }
  const int error = errno;
  std::fprintf(stderr, "velmor: the screenshot could not be saved: %s: %s\n", name.c_str(),
               error == ELOOP ? "a symlink is in its place" : std::strerror(error));
  std::fflush(stderr);
  SDL_SetWindowTitle(window, failedTitle);
  titleNoted = true;
  titleNoteEnds = std::chrono::steady_clock::now() + titleNoteTime;
}

void expireTitleNote(SDL_Window* window) {
  if (!titleNoted || std::chrono::steady_clock::now() < titleNoteEnds) return;
  SDL_SetWindowTitle(window, windowTitle);
  titleNoted = false;
}

}  // namespace pc::present
