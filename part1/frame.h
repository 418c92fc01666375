// Part one's frame as the effects see it: the counters the timer handler advances, the abort
// flag, and the key test of the effect contract.
#pragma once
#include <atomic>
#include <cstdint>

namespace part1 {

extern std::atomic<uint32_t> tickCount;    // +1 a tick; 29 when the music starts
extern std::atomic<uint32_t> effectTicks;  // +1 a tick; each effect of slots 4 to 20 sets it to 0
extern std::atomic<bool> abortRequested;   // ESC in an effect of slots 4 to 20
extern std::atomic<double> tickClock;      // +0.6001 a tick; the intro's clock

// The contract's non-blocking key test: when a key is waiting, read it, set effectTicks to
// forcedTick and, for ESC (27), set abortRequested. Returns true when a key was read.
bool pollEffectKey(uint32_t forcedTick);

// Busy-waits (through the machine's idle operation) until tickCount >= tick.
void waitForTick(uint32_t tick);

}  // namespace part1
