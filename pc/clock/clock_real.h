// The machine clock's arithmetic apart from the host, so that it can be driven by any clock:
// machine time is the host's monotonic time less an epoch, and stands still while the viewer has
// paused the show. The record lives in the shared machine (every program of the show sees one
// clock, and the window pauses it from the launcher's process); all its fields are atomics, read
// from the window's and the audio thread too.
#pragma once
#include <atomic>
#include <cstdint>

namespace pc {

struct ClockRecord {
  std::atomic<int64_t> epochNs;        // host time at machine time 0 (on the virtual clock: the
                                       // pace setter of a window)
  std::atomic<uint8_t> paused;
  std::atomic<uint8_t> pauseCountsHost;  // the pause lasts in host time (not a headless script)
  std::atomic<int64_t> pausedAtNs;     // machine time at which the clock stands while paused
  std::atomic<int64_t> pausedHostNs;   // host time at which the pause began
  std::atomic<int64_t> pausedTotalNs;  // time spent paused by pauses that have ended
  std::atomic_flag lock;               // one pause or resume at a time
};

// Machine time at host time `host` on the real clock.
inline int64_t realClockNs(const ClockRecord& c, int64_t host) {
  if (c.paused.load()) return c.pausedAtNs.load();
  return host - c.epochNs.load();
}

// Time spent paused up to host time `host`, the pause going on included when it lasts in host
// time: the show's own time (what the key script counts) is machine time plus this.
inline int64_t pausedNs(const ClockRecord& c, int64_t host) {
  int64_t total = c.pausedTotalNs.load();
  if (c.paused.load() && c.pauseCountsHost.load()) total += host - c.pausedHostNs.load();
  return total;
}

// Stops machine time at `machineNow` (the clock's time at host time `host`). The stores are
// ordered so that a reader that still sees the clock running reads the epoch it ran on.
inline void pauseClock(ClockRecord& c, int64_t host, int64_t machineNow, bool countsHost) {
  while (c.lock.test_and_set(std::memory_order_acquire)) {}
  if (!c.paused.load()) {
    c.pausedAtNs.store(machineNow);
    c.pausedHostNs.store(host);
    c.pauseCountsHost.store(countsHost ? 1 : 0);
    c.paused.store(1);
  }
  c.lock.clear(std::memory_order_release);
}

// Lets machine time go on from where it stood: the epoch moves by the host time the pause took,
// before the clock is seen running again.
inline void resumeClock(ClockRecord& c, int64_t host) {
  while (c.lock.test_and_set(std::memory_order_acquire)) {}
  if (c.paused.load()) {
    const int64_t length = host - c.pausedHostNs.load();
    c.epochNs.fetch_add(length);
    if (c.pauseCountsHost.load()) c.pausedTotalNs.fetch_add(length);
    c.paused.store(0);
  }
  c.lock.clear(std::memory_order_release);
}

}  // namespace pc
