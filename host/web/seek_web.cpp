// The page's side of seeking: what the page's timeline and seek keys read (the chapter the show
// is in, where it began, whether a replay runs) and the moment they ask for. The page only asks;
// the machine goes there at its next wait (pc/board/replay.cpp): running on from where the show
// stands when the moment lies ahead and no key has changed the show's course, and otherwise by
// the show started again from power-on (a new module of the page, host/start/chapters.cpp).
#include <emscripten.h>

#include <cmath>
#include <cstdint>

#include "pc/board/machine_state.h"
#include "pc/chapters.h"
#include "pc/machine.h"

// The chapter the show is in ("" before the first) and the machine seconds at which it began.
extern "C" EMSCRIPTEN_KEEPALIVE const char* velmor_chapter() { return pc::currentChapter(); }
extern "C" EMSCRIPTEN_KEEPALIVE double velmor_chapter_seconds() {
  return static_cast<double>(pc::currentChapterNs()) / 1e9;
}

// 1 while the machine replays towards a moment (the page shows the last picture meanwhile).
extern "C" EMSCRIPTEN_KEEPALIVE int velmor_replaying() { return pc::replaying() ? 1 : 0; }

// The machine seconds the show stands at or is on its way to (a seek asked for, a replay's
// target): the page's keys count from there, so that two keys pressed quickly add up.
extern "C" EMSCRIPTEN_KEEPALIVE double velmor_seek_position() {
  if (!pc::machineBooted()) return 0;
  pc::MachineState& m = pc::machine();
  if (m.replay.seekNs.load() != 0) return static_cast<double>(m.replay.seekNs.load() - 1) / 1e9;
  if (m.replay.active.load() && m.replay.hasTargetNs) return static_cast<double>(m.replay.targetNs) / 1e9;
  return pc::machineSeconds();
}

// Asks for the show at machine second `seconds` (at least 0).
extern "C" EMSCRIPTEN_KEEPALIVE void velmor_seek(double seconds) {
  if (!pc::machineBooted() || !(seconds >= 0)) return;
  pc::machine().replay.seekNs.store(std::llround(seconds * 1e9) + 1);
}
