// The sound card: a stereo output device on the host's audio (SDL2), fed by a render callback;
// and the position of what has been played, which the real clock follows.
#pragma once
#include <cstdint>

namespace pc {

// Renders `frames` stereo frames of interleaved 16-bit samples.
using SoundRender = void (*)(int16_t* samples, uint32_t frames, void* context);

// Opens the host's default audio output at `rate` Hz; false when there is no audio device.
bool openSoundOutput(uint32_t rate, SoundRender render, void* context);
void closeSoundOutput();
// Seconds of sound that have reached the output since it opened.
double soundOutputSeconds();

}  // namespace pc
