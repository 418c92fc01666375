// F12 in the window: the frame it shows, saved as a PNG beside the show (the same file a capture
// of that frame would be).
#include <sys/stat.h>

#include <cstdio>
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
  struct stat info {};
  for (int n = 2; stat(name.c_str(), &info) == 0; ++n) name = std::string(stamp) + "-" + std::to_string(n) + ".png";
  return name;
}

}  // namespace

void saveScreenshot(const Frame& frame) {
  const std::string name = screenshotName();
  if (writeFramePng(frame, name)) {
    std::printf("%s\n", name.c_str());
    std::fflush(stdout);
  }
}

}  // namespace pc::present
