// The music player's options: arbitrary text as the "MIDAS" environment variable and as a launch
// option. Every text ends in one of the player's own errors or none, never in a crash. The
// variable lives in a fixed buffer handed to putenv once, since setenv keeps every old value.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/sound_player.h"

namespace {
constexpr size_t valueBytes = 16384;
char entry[6 + valueBytes] = "MIDAS=";
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  putenv(entry);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, std::min(text.find('\0'), valueBytes - 1));
  player::setDefaults();
  std::memcpy(entry + 6, text.c_str(), text.size() + 1);
  const player::Error fromEnvironment = player::readEnvironment();
  if (player::errorText(fromEnvironment) == nullptr) std::abort();
  // The same text as one launch option, cut to the mailbox's four characters and uncut.
  player::setDefaults();
  const player::Error fromOption = player::applyOption(text.c_str());
  if (player::errorText(fromOption) == nullptr) std::abort();
  const std::string cut = text.substr(0, 4);
  if (player::errorText(player::applyOption(cut.c_str())) == nullptr) std::abort();
  const player::Settings& s = player::settings();
  if (s.device > 5) std::abort();
  return 0;
}
