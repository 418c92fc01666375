// The run time's random-number generator (one per program).
#include "pc/random.h"

#include "pc/machine.h"

namespace pc {
namespace {
// Steps one 32-bit state by a linear congruence modulo 2^32, so equal seeds repeat equal
// sequences.
uint32_t seedState = 0;
}

void setRandomSeed(uint32_t seed) { seedState = seed; }

uint32_t random(uint32_t n) {
  seedState = seedState * 134775813u + 1u;
  // The product's high half stays below n: a stepped state of 0x80000000 with n = 10 gives 5, and
  // n = 0 gives 0.
  return static_cast<uint32_t>((static_cast<uint64_t>(seedState) * n) >> 32);
}

void randomize() {
  const TimeOfDay t = dosGetTime();
  seedState = (static_cast<uint32_t>(t.hour) << 24) | (static_cast<uint32_t>(t.minute) << 16) |
              (static_cast<uint32_t>(t.second) << 8) | t.hundredths;
}

}  // namespace pc
