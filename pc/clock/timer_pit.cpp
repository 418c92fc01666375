// The programmable interval timer: channel 0 raises IRQ 0 at 1193182 / 65536 Hz and the CPU
// runs whatever interrupt vector 8 points to. The machine starts with the BIOS handler there,
// which counts the BIOS tick; DOS services 35h and 25h read and replace the vector. The vector
// belongs to the running program, so it is kept in this process and not in the shared machine.
#include "pc/timer.h"

#include <atomic>

#include "pc/board/machine_state.h"

namespace pc {
namespace {

void biosTimerHandler() { machine().biosTicks.fetch_add(1); }

std::atomic<InterruptHandler> vector8{biosTimerHandler};

}  // namespace

InterruptHandler dosGetTimerVector() { return vector8.load(); }

void dosSetTimerVector(InterruptHandler handler) {
  vector8.store(handler ? handler : biosTimerHandler);
}

uint32_t biosTickCount() { return machine().biosTicks.load(); }

uint64_t machineTicks() { return machine().ticksPassed.load(); }

void runTimerTick() {
  InterruptHandler handler = vector8.load();
  handler();
}

}  // namespace pc
