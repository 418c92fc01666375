// The sound card: a stereo output device on the host's audio (SDL2), fed by a render callback.
// The music is kept in step with machine time: what is heard at any moment is what the renderer
// gave for that machine time since the output opened, whatever the device's rate and however late
// it starts or stalls, and nothing moves while the machine is paused.
#pragma once
#include <cstdint>

#include "pc/hooks.h"

namespace pc {


// Opens the host's default audio output at `rate` Hz; false when there is no audio device. The
// renderer's first frame is due at the machine time of the call.
bool openSoundOutput(uint32_t rate, SoundRender render, void* context);
void closeSoundOutput();
// Closes the output and releases what the host's audio library keeps after that: at the exit of
// a native program.
void releaseSoundHost();
// Seconds of the music that have reached the output since it opened.
double soundOutputSeconds();

// From now on the output opens without a host device and plays nothing: a recording mixes the
// card's sound into its file itself, so it needs no sound hardware and prints nothing about it.
void soundOutputWithoutHost();

}  // namespace pc
