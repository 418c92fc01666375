// The sound card's output stage: the host's default audio output through SDL2, always 16-bit
// stereo at the rate the player asks for (SDL converts when the device wants something else).
// The render callback is called from SDL's audio thread (the player applies its master volume
// there). The position of what has been played is kept here, because the real machine clock
// follows it while music plays.
#include <SDL.h>

#include <atomic>
#include <cmath>

#include "platform/sound.h"

namespace pc {
namespace {

constexpr uint16_t bufferFrames = 1024;   // about 23 ms at 44.1 kHz

struct Output {
  SDL_AudioDeviceID device = 0;
  uint32_t rate = 0;
  SoundRender render = nullptr;
  void* context = nullptr;
  std::atomic<uint64_t> framesPlayed{0};  // frames handed to the device
  std::atomic<uint64_t> lastCallbackMs{0};
  uint32_t deviceBufferFrames = bufferFrames;  // what SDL granted
};

Output output;

void audioCallback(void* userdata, Uint8* stream, int length) {
  Output& out = *static_cast<Output*>(userdata);
  auto* samples = reinterpret_cast<int16_t*>(stream);
  const uint32_t frames = static_cast<uint32_t>(length) / 4;
  out.render(samples, frames, out.context);
  out.framesPlayed.fetch_add(frames, std::memory_order_relaxed);
  out.lastCallbackMs.store(SDL_GetTicks64(), std::memory_order_relaxed);
}

}  // namespace

bool openSoundOutput(uint32_t rate, SoundRender render, void* context) {
  closeSoundOutput();
  if (rate == 0 || render == nullptr) return false;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  output.rate = rate;
  output.render = render;
  output.context = context;
  output.framesPlayed = 0;
  output.lastCallbackMs = SDL_GetTicks64();

  SDL_AudioSpec want{};
  want.freq = static_cast<int>(rate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = bufferFrames;
  want.callback = audioCallback;
  want.userdata = &output;
  SDL_AudioSpec have{};
  output.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (output.device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  output.deviceBufferFrames = have.samples != 0 ? have.samples : bufferFrames;
  SDL_PauseAudioDevice(output.device, 0);
  return true;
}

void closeSoundOutput() {
  if (output.device == 0) return;
  SDL_CloseAudioDevice(output.device);  // waits for a running callback to return
  output.device = 0;
  output.render = nullptr;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Frames handed to the device so far, less the buffer still waiting to be heard, plus the time
// that has passed since the last buffer was taken (at most one buffer): a position that moves
// smoothly between callbacks instead of in 23 ms steps.
double soundOutputSeconds() {
  if (output.device == 0 || output.rate == 0) return 0.0;
  const double rate = output.rate;
  const double played = static_cast<double>(output.framesPlayed.load(std::memory_order_relaxed));
  const double buffer = output.deviceBufferFrames / rate;
  const double since = static_cast<double>(SDL_GetTicks64() -
                                           output.lastCallbackMs.load(std::memory_order_relaxed)) /
                       1000.0;
  const double position = played / rate - buffer + std::fmin(since, buffer);
  return position > 0.0 ? position : 0.0;
}

}  // namespace pc
