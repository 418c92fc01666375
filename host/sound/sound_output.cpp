// The sound card's output stage: the host's default audio output through SDL2, always 16-bit
// stereo at the rate the player asks for (SDL converts when the device wants something else).
// The render callback is called from SDL's audio thread (the player applies its master volume
// there), through the pacer that keeps the music in step with machine time whatever the device's
// rate and however late it runs.
#include <SDL.h>

#include <atomic>
#include <cmath>
#include <memory>

#include "pc/clock.h"
#include "host/sound/clock_sound.h"
#include "pc/board/machine_state.h"
#include "host/sound/sound.h"

namespace pc {
namespace {

constexpr uint16_t bufferFrames = 8192;   // about 186 ms at 44.1 kHz: see BENCHMARKS.md

struct Output {
  SDL_AudioDeviceID device = 0;
  uint32_t rate = 0;
  std::unique_ptr<SoundPacer> pacer;       // audio thread only while the device is open
  int64_t openedHostNs = 0;                // the clock of a program without a machine
  std::atomic<double> musicTaken{0};       // music frames handed to the device
  std::atomic<uint64_t> lastCallbackMs{0};
  uint32_t deviceBufferFrames = bufferFrames;  // what SDL granted
  bool withoutHost = false;                    // opening succeeds without a device
};

Output output;
bool hostStarted = false;  // SDL was started here, and SDL_Quit has not run since

// Machine time (without a machine, as in tools and tests: host time since the output opened).
int64_t outputClockNs(const Output& out) {
  return machineBooted() ? machineNs() : hostMonotonicNs() - out.openedHostNs;
}

void audioCallback(void* userdata, Uint8* stream, int length) {
  Output& out = *static_cast<Output*>(userdata);
  auto* samples = reinterpret_cast<int16_t*>(stream);
  const uint32_t frames = static_cast<uint32_t>(length) / 4;
  // a buffer taken now is heard once the one being played has gone
  const auto latency = static_cast<int64_t>(out.deviceBufferFrames * 1e9 / out.rate);
  out.pacer->fill(samples, frames, outputClockNs(out), latency, machinePaused());
  out.musicTaken.store(out.pacer->position(), std::memory_order_relaxed);
  out.lastCallbackMs.store(SDL_GetTicks64(), std::memory_order_relaxed);
}

}  // namespace

bool openSoundOutput(uint32_t rate, SoundRender render, void* context) {
  closeSoundOutput();
  if (rate == 0 || render == nullptr) return false;
  if (output.withoutHost) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  hostStarted = true;
  output.rate = rate;
  // the music's first frame is due now
  output.openedHostNs = hostMonotonicNs();
  output.pacer = std::make_unique<SoundPacer>(rate, render, context);
  output.pacer->start(outputClockNs(output));
  output.musicTaken = 0;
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
    output.pacer.reset();
    return false;
  }
  output.deviceBufferFrames = have.samples != 0 ? have.samples : bufferFrames;
  SDL_PauseAudioDevice(output.device, 0);
  return true;
}

void soundOutputWithoutHost() { output.withoutHost = true; }

void closeSoundOutput() {
  if (output.device == 0) return;
  SDL_CloseAudioDevice(output.device);  // waits for a running callback to return
  output.device = 0;
  output.pacer.reset();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void releaseSoundHost() {
  closeSoundOutput();
  if (!hostStarted) return;
  hostStarted = false;
  // Quitting the audio subsystem leaves what only SDL_Quit releases: the private connections to
  // the session and system bus that every SDL_InitSubSystem opens, SDL's hints and its
  // thread-local storage.
  SDL_Quit();
}

// Music handed to the device so far, less the buffer still waiting to be heard, plus the time
// that has passed since the last buffer was taken (at most one buffer): a position that moves
// smoothly between callbacks instead of in steps of a buffer.
double soundOutputSeconds() {
  if (output.device == 0 || output.rate == 0) return 0.0;
  const double rate = output.rate;
  const double played = output.musicTaken.load(std::memory_order_relaxed);
  const double buffer = output.deviceBufferFrames / rate;
  const double since = static_cast<double>(SDL_GetTicks64() -
                                           output.lastCallbackMs.load(std::memory_order_relaxed)) /
                       1000.0;
  const double position = played / rate - buffer + std::fmin(since, buffer);
  return position > 0.0 ? position : 0.0;
}

}  // namespace pc
