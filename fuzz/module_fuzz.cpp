// The module loading path: an arbitrary file as the part's module. The player refuses it with
// one of its errors ("Unknown module format", ...) or plays it cleanly; a played module is pulled
// for a few tenths of a second of sound and stopped.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_show.h"
#include "pc/sound_module.h"
#include "pc/sound_player.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enterScratchFolder("module");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen("fuzz.s3m", "wb");
  if (!file) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  const player::ModuleInfo info = player::inspectModule("fuzz.s3m");
  if (player::errorText(info.error) == nullptr) std::abort();

  player::setDefaults();
  if (player::applyOption("s5") != player::Error::none || player::init() != player::Error::none) std::abort();
  const player::Error played = player::playModule("fuzz.s3m");
  if (played == player::Error::none) {
    int16_t samples[2 * 512];
    for (int i = 0; i < 8; i++) player::renderNext(samples, 512);
    if (player::stopModule() != player::Error::none) std::abort();
  } else if (player::errorText(played) == nullptr) {
    std::abort();
  }
  player::close();
  return 0;
}
