// The machine clock as the rest of the machine and its host see it: which clock drives the machine, and the
// viewer's pause.
#pragma once

namespace pc {

// True when the machine runs on the virtual clock (time moves only while a program waits, so
// the music must be rendered in step with machineSeconds()).
bool virtualClock();

// The viewer's pause (the Pause key, or PAUSE in the key script): machine time stands still, and
// with it the timer interrupt, the retraces (the picture), the key script and the music, until
// the pause is ended; then everything goes on from where it stood. Safe from any thread of any
// program of the show. On the virtual clock a pause changes no frame and no sample: headless, it
// lasts until the key script's next key; in a window, until the viewer ends it.
void setMachinePaused(bool paused);
bool machinePaused();

}  // namespace pc
