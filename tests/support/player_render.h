// Pulling the module player's sound in the tests: the next `seconds` of it at the player's rate,
// through renderNext a block at a time as a recording pulls it.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "pc/sound_player.h"

namespace testsupport {

// Resizes `samples` to the frames of `seconds` * 2 and fills them; false (and silence) when no
// module plays.
inline bool renderSeconds(double seconds, std::vector<int16_t>& samples) {
  constexpr uint32_t blockFrames = 1024;
  const auto frames = static_cast<uint32_t>(std::lround(std::fmax(0.0, seconds) * player::outputRate()));
  samples.assign(static_cast<size_t>(frames) * 2, 0);
  for (uint32_t done = 0; done < frames;) {
    const uint32_t n = std::min(blockFrames, frames - done);
    if (!player::renderNext(samples.data() + 2 * static_cast<size_t>(done), n)) {
      std::fill(samples.begin(), samples.end(), int16_t{0});
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace testsupport
