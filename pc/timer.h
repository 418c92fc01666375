// The PC timer (channel 0 of the 8253, IRQ 0, interrupt vector 8) at 1193182 / 65536 Hz, and the
// DOS get/set-interrupt-vector services for it.
#pragma once
#include <cstdint>

namespace pc {

using InterruptHandler = void (*)();

constexpr double timerHz = 1193182.0 / 65536.0;

// DOS services 35h and 25h for vector 8 (the only vector the show hooks). The machine starts with
// the BIOS handler installed, which advances the BIOS tick count. A handler set here is called at
// the timer rate until another one is set, by the program's waits: on the virtual clock whenever
// machine time passes a tick, on the real clock as a wait wakes, for each tick it passed (what a
// handler changes is seen by the program after its wait; it should touch only atomics, which the
// window's and the sound's threads may read).
InterruptHandler dosGetTimerVector();
void dosSetTimerVector(InterruptHandler handler);

// The BIOS tick count (advanced by the BIOS handler only).
uint32_t biosTickCount();

// Timer ticks since the machine started (all ticks, whoever handled them).
uint64_t machineTicks();

}  // namespace pc
