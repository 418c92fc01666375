// The machine clock as the sound output sees it: which clock drives the machine, and how the
// real clock keeps step with the music.
#pragma once

namespace pc {

// True when the machine runs on the virtual clock (time moves only while a program waits, so
// the music must be rendered in step with machineSeconds()).
bool virtualClock();

// Real clock only: while a module plays, machine time follows the sound output. `soundSeconds`
// returns the seconds of sound that have reached the output (it is called from the machine's
// timer thread, about 18 times a second, so it must be safe to call from another thread). The
// clock is steered gently towards soundSeconds + the difference at the moment of the call and
// never runs backwards. On the virtual clock both calls do nothing.
void followSoundClock(double (*soundSeconds)(void*), void* context);
void stopFollowingSoundClock();

}  // namespace pc
