// The sound card: a stereo output device on the host's audio (SDL2), fed by a render callback.
// The music is kept in step with machine time: what is heard at any moment is what the renderer
// gave for that machine time since the output opened, whatever the device's rate and however late
// it starts or stalls, and nothing moves while the machine is paused.
#pragma once
#include <cstdint>

#include "pc/hooks.h"

namespace host {


// Opens the host's default audio output at `rate` Hz; false when there is no audio device. The
// renderer's first frame is due at the machine time of the call.
bool openSoundOutput(uint32_t rate, pc::SoundRender render, void* context);
// The same, beside the caller: returns at once, and a thread of the output's own opens the
// host's device, and opens it again whenever it is lost (a sound server that went away and comes
// back), trying every second meanwhile. The renderer's first frame is due at the machine time of
// the call; whenever the device runs, the music joins at its due position. When the first try
// finds no device, sayPlayingWithoutSound() says so.
bool startSoundOutput(uint32_t rate, pc::SoundRender render, void* context);  // false: no rate or renderer
// True while a host device takes the output's sound.
bool soundOutputRunning();
// Whether the host has an audio output: its default device opens (and is closed again).
bool soundOutputAvailable();
// One line on the terminal, once a show (every program of it counts): the sound card plays
// into nothing with its timing unchanged, since the host has no audio output.
void sayPlayingWithoutSound();
// For a sound card whose sound goes only into files (the virtual clock): says so when the host
// has no audio output.
void checkSoundOutput();
// Closes the output. During a replay (its output stands in silence) the device is only paused
// and left open for the end of the process to let go of.
void closeSoundOutput();
// True when a device was left open so: the process then ends without the library's teardown.
bool soundDeviceLeftOpen();
// As startSoundOutput, with the renderer's first frame due at machine time `firstFrameNs`, which
// may lie in the past: the output then skips to the frame due now (a show that goes on after a
// replay).
bool startSoundOutputAt(uint32_t rate, pc::SoundRender render, void* context, int64_t firstFrameNs);
// Closes the output and releases what the host's audio library keeps after that: at the exit of
// a native program.
void releaseSoundHost();
// Seconds of the music that have reached the output since it opened.
double soundOutputSeconds();

// From now on the output opens without a host device and plays nothing: a recording mixes the
// card's sound into its file itself, so it needs no sound hardware and prints nothing about it.
void soundOutputWithoutHost();

}  // namespace host
