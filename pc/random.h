// The run time's random numbers: one linear congruential generator for the whole program,
// seed := seed * 134775813 + 1 (mod 2^32), random(n) = (new seed * n) >> 32.
#pragma once
#include <cstdint>

namespace pc {

void setRandomSeed(uint32_t seed);
// One step of the generator; an integer in 0 .. n - 1 (0 when n is 0).
uint32_t random(uint32_t n);
// Seeds from the DOS time of day (hour, minute in the high half; second, hundredths in the low),
// which is machine time, so seeded runs stay deterministic on the virtual clock.
void randomize();

}  // namespace pc
