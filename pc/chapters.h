// The show's chapters and the machine's replay. A program says where each of its moments begins
// (markChapter: the menu, an effect, the credits); the host lists them, shows the current one and
// starts or seeks the show at one. Reaching a moment is a replay: the machine runs the show from
// where it stands (or from power-on) on the virtual clock, headless and silent, up to the moment,
// and then goes on with the clock, the window and the sound it had; since the show is
// deterministic, every frame from there on is the one an uninterrupted run shows.
#pragma once
#include <cstdint>

namespace pc {

// A chapter begins now: `name` is a short word ("menu", "torus"), `what` a few words saying what
// it is. A replay that runs to this chapter by name ends here.
void markChapter(const char* name, const char* what);

// The chapter the show is in (empty before the first), and the machine time at which it began.
const char* currentChapter();
int64_t currentChapterNs();

// True while the machine replays towards a moment (headless, silent, as fast as it computes).
bool replaying();

// An operation of this process to run when a replay ends and the machine goes on as chosen (the
// module player goes back to the host's sound output), and one to run when a replay begins while
// the show plays (it lets go of the output).
void atReplayEnd(void (*hook)());
void atReplayBegin(void (*hook)());

}  // namespace pc
