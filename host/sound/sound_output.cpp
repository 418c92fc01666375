// The sound card's output stage: the host's default audio output through SDL2, always 16-bit
// stereo at the rate the player asks for (SDL converts when the device wants something else).
// The render callback is called from SDL's audio thread (the player applies its master volume
// there), through the pacer that keeps the music in step with machine time whatever the device's
// rate and however late it runs.
//
// Opening a device can take a while (a sound server's connection, a device's set-up: hundreds of
// milliseconds), so a program opens its output beside itself: a keeper thread opens the device,
// watches it, and opens it again when it is lost. The pacer joins the music at its due position
// whenever a device starts taking buffers, so the music is where machine time is, however late
// the device came.
#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "pc/chapters.h"
#include "pc/clock.h"
#include "host/sound/clock_sound.h"
#include "pc/board/machine_state.h"
#include "host/sound/sound.h"
#include "host/sound/sound_server.h"

namespace host {
namespace {

constexpr uint16_t bufferFrames = 8192;   // about 186 ms at 44.1 kHz: see BENCHMARKS.md
constexpr std::chrono::milliseconds retryEvery{1000};  // no device: try again
// a device: is it still there? (and what does its server say of it)
constexpr std::chrono::milliseconds watchEvery{HeardLatency::askEveryMs};
constexpr int64_t serverWaitNs = 100000000;  // the sound server's report: its longest wait

struct Output {
  std::atomic<SDL_AudioDeviceID> device{0};
  uint32_t rate = 0;
  std::unique_ptr<SoundPacer> pacer;       // audio thread only while a device is open
  int64_t openedHostNs = 0;                // the clock of a program without a machine
  std::atomic<double> musicTaken{0};       // music frames handed to the device
  std::atomic<uint64_t> lastCallbackMs{0};
  std::atomic<uint32_t> deviceBufferFrames{bufferFrames};  // what SDL granted
  // What the sound server reports of the device's latency: the queue a buffer taken now waits
  // behind (-1: no report, a buffer is heard after the one being played), and its sink's latency.
  std::atomic<int64_t> queueNs{-1}, sinkNs{0};
  bool withoutHost = false;                    // opening succeeds without a device
  bool open = false;                           // an output is open (its pacer exists)
  // the keeper thread and what it is told
  std::thread keeper;
  std::mutex lock;
  std::condition_variable changed;
  bool stopping = false;
};

Output output;
std::atomic<bool> hostStarted{false};  // SDL was started here, and SDL_Quit has not run since
bool deviceLeftOpen = false;           // a replay's device, paused, is let go of by the process's end
bool saidWithoutSound = false;         // a program without a machine says it once itself

// Machine time (without a machine, as in tools and tests: host time since the output opened).
int64_t outputClockNs(const Output& out) {
  return pc::machineBooted() ? pc::machineNs() : pc::hostMonotonicNs() - out.openedHostNs;
}

void audioCallback(void* userdata, Uint8* stream, int length) {
  Output& out = *static_cast<Output*>(userdata);
  auto* samples = reinterpret_cast<int16_t*>(stream);
  const uint32_t frames = static_cast<uint32_t>(length) / 4;
  // a buffer taken now is heard once the one being played has gone
  const int64_t queue = out.queueNs.load(std::memory_order_relaxed);
  const auto latency = queue >= 0 ? queue : static_cast<int64_t>(out.deviceBufferFrames.load() * 1e9 / out.rate);
  out.pacer->setOutputLatency(out.sinkNs.load(std::memory_order_relaxed));
  // a replay's machine time is not the music's: it stands until the replay has reached its moment,
  // and then jumps to the music due there
  const bool standing = pc::machinePaused() || (pc::machineBooted() && pc::replaying());
  out.pacer->fill(samples, frames, outputClockNs(out), latency, standing);
  out.musicTaken.store(out.pacer->position(), std::memory_order_relaxed);
  out.lastCallbackMs.store(SDL_GetTicks64(), std::memory_order_relaxed);
}

// The ALSA library, which SDL tries when no sound server answers, reports every device it cannot
// find on standard error (sixteen lines for a machine without a sound card). Its reports go
// through a handler that can be replaced: loading the library first and setting a handler that
// says nothing keeps them off the terminal, since SDL then uses the same loaded library.
void quietAlsaReport(const char*, int, const char*, int, const char*, ...) {}

void quietAudioLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_GLOBAL);
    if (alsa == nullptr) return;  // no ALSA: SDL cannot use it either
    using Report = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetReport = int (*)(Report);
    auto set = reinterpret_cast<SetReport>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set != nullptr) set(quietAlsaReport);
    // the library stays loaded for the program's life, with its handler
  });
}

// Opens a host device for `out` (or for a check, without callback); 0 when there is none.
SDL_AudioDeviceID openHostDevice(uint32_t rate, Output* out, uint32_t& granted) {
  quietAudioLibrary();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  hostStarted = true;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(rate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = bufferFrames;
  want.callback = out != nullptr ? audioCallback : nullptr;
  want.userdata = out;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
  }
  granted = have.samples != 0 ? have.samples : bufferFrames;
  return device;
}

void closeHostDevice(SDL_AudioDeviceID device) {
  SDL_CloseAudioDevice(device);  // waits for a running callback to return
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// What the keeper knows of the sound server behind the device.
struct ServerView {
  std::unique_ptr<SoundServerWatch> watch;
  std::unique_ptr<HeardLatency> heard;

  // Asks the server; the latency the callback tells the pacer follows.
  bool ask(Output& out) {
    ServerLatencyReport r;
    if (!watch || !watch->report(r, serverWaitNs)) return false;
    heard->add(r);
    out.queueNs = heard->queueNs();
    out.sinkNs = heard->sinkNs();
    return true;
  }
};

// Opens the output's device and starts it. SDL's device opens paused, playing silence; where the
// sound server reports the device's latency the device starts once it has, with its queue full
// of that silence, so the music's first buffer waits behind the queue as every later one does.
bool startDevice(Output& out, ServerView& server) {
  uint32_t granted = bufferFrames;
  const SDL_AudioDeviceID device = openHostDevice(out.rate, &out, granted);
  if (device == 0) return false;
  out.deviceBufferFrames = granted;
  out.queueNs = -1;
  out.sinkNs = 0;
  server.watch = watchSoundServer(serverWaitNs);
  server.heard = std::make_unique<HeardLatency>(static_cast<int64_t>(granted * 1e9 / out.rate));
  if (server.watch) {
    // the stream appears on the server once SDL has connected it
    const int64_t until = pc::hostMonotonicNs() + 2 * serverWaitNs;
    while (!server.ask(out) && pc::hostMonotonicNs() < until) SDL_Delay(5);
  }
  if (out.queueNs.load() >= 0) out.pacer->setQueuedFromStart(true);
  out.lastCallbackMs = SDL_GetTicks64();
  out.device = device;
  SDL_PauseAudioDevice(device, 0);
  return true;
}

void stopDevice(Output& out, ServerView& server) {
  server.watch.reset();
  const SDL_AudioDeviceID device = out.device.exchange(0);
  if (device != 0) closeHostDevice(device);
}

// The server of a device opened in place (openSoundOutput): asked once, as the device starts.
ServerView directServer;

// The keeper: a device for the output for as long as it is open. A device that SDL reports
// stopped has been lost (its sound server went away): it is closed, and the audio library
// started afresh, since a lost server's connection is not made again by the library itself.
void keepDevice(Output& out) {
  bool first = true;
  ServerView server;
  std::unique_lock<std::mutex> hold(out.lock);
  while (!out.stopping) {
    const SDL_AudioDeviceID device = out.device.load();
    if (device == 0) {
      hold.unlock();
      const bool started = startDevice(out, server);
      hold.lock();
      if (!started && first) sayPlayingWithoutSound();
      first = false;
    } else if (SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED) {
      hold.unlock();
      stopDevice(out, server);
      hold.lock();
      continue;
    } else {
      hold.unlock();
      server.ask(out);
      hold.lock();
    }
    out.changed.wait_for(hold, out.device.load() != 0 ? watchEvery : retryEvery, [&] { return out.stopping; });
  }
  hold.unlock();
  stopDevice(out, server);
  // SDL keeps per-thread state (its error text) for every thread that calls it, released only by
  // that thread
  SDL_TLSCleanup();
}

// The pacer and the clock of a new output; the music's first frame is due now.
bool prepareOutput(uint32_t rate, pc::SoundRender render, void* context) {
  closeSoundOutput();
  if (rate == 0 || render == nullptr) return false;
  output.rate = rate;
  output.openedHostNs = pc::hostMonotonicNs();
  output.pacer = std::make_unique<SoundPacer>(rate, render, context);
  output.pacer->start(outputClockNs(output));
  output.musicTaken = 0;
  output.lastCallbackMs = 0;
  output.open = true;
  return true;
}

}  // namespace

bool openSoundOutput(uint32_t rate, pc::SoundRender render, void* context) {
  if (!prepareOutput(rate, render, context)) return false;
  if (output.withoutHost) return true;
  if (startDevice(output, directServer)) return true;
  closeSoundOutput();
  return false;
}

bool startSoundOutputAt(uint32_t rate, pc::SoundRender render, void* context, int64_t firstFrameNs) {
  if (!prepareOutput(rate, render, context)) return false;
  output.pacer->start(firstFrameNs);
  if (output.withoutHost) return true;
  output.stopping = false;
  output.keeper = std::thread(keepDevice, std::ref(output));
  return true;
}

bool startSoundOutput(uint32_t rate, pc::SoundRender render, void* context) {
  if (!prepareOutput(rate, render, context)) return false;
  if (output.withoutHost) return true;
  output.stopping = false;
  output.keeper = std::thread(keepDevice, std::ref(output));
  return true;
}

void checkSoundOutput() {
  if (!soundOutputAvailable()) sayPlayingWithoutSound();
}

bool soundOutputRunning() { return output.device.load() != 0; }

bool soundDeviceLeftOpen() { return deviceLeftOpen; }

bool soundOutputAvailable() {
  if (output.withoutHost) return true;
  uint32_t granted = 0;
  const SDL_AudioDeviceID device = openHostDevice(44100, nullptr, granted);
  if (device == 0) return false;
  closeHostDevice(device);
  return true;
}

void sayPlayingWithoutSound() {
  if (pc::machineBooted()) {
    if (pc::machine().soundlessSaid.exchange(1) != 0) return;
  } else {
    if (saidWithoutSound) return;
    saidWithoutSound = true;
  }
  std::fprintf(stderr, "velmor: no audio output on this machine: playing without sound\n");
}

void soundOutputWithoutHost() { output.withoutHost = true; }

void closeSoundOutput() {
  {
    std::lock_guard<std::mutex> hold(output.lock);
    output.stopping = true;  // the keeper opens no device from here on
    if (pc::machineBooted() && pc::replaying()) {
      // A replay's output stands in silence: its device is paused at once and left to the end
      // of the process, since closing it waits for its thread (half a second with some drivers)
      // and the replay, about to reach its moment, would wait with it.
      if (const SDL_AudioDeviceID device = output.device.exchange(0); device != 0) {
        SDL_PauseAudioDevice(device, 1);  // no callback runs past this point
        deviceLeftOpen = true;
      }
    }
  }
  if (output.keeper.joinable()) {
    output.changed.notify_all();
    output.keeper.join();
  }
  stopDevice(output, directServer);
  output.pacer.reset();
  output.open = false;
}

void releaseSoundHost() {
  closeSoundOutput();
  if (deviceLeftOpen) return;  // SDL_Quit would close it, and wait
  if (!hostStarted.exchange(false)) return;
  // Quitting the audio subsystem leaves what only SDL_Quit releases: the private connections to
  // the session and system bus that every SDL_InitSubSystem opens, SDL's hints and its
  // thread-local storage.
  SDL_Quit();
}

// Music handed to the device so far, less the buffer still waiting to be heard, plus the time
// that has passed since the last buffer was taken (at most one buffer): a position that moves
// smoothly between callbacks instead of in steps of a buffer.
double soundOutputSeconds() {
  if (output.device.load() == 0 || output.rate == 0) return 0.0;
  const double rate = output.rate;
  const double played = output.musicTaken.load(std::memory_order_relaxed);
  const double buffer = output.deviceBufferFrames.load() / rate;
  const double since = static_cast<double>(SDL_GetTicks64() -
                                           output.lastCallbackMs.load(std::memory_order_relaxed)) /
                       1000.0;
  const double position = played / rate - buffer + std::fmin(since, buffer);
  return position > 0.0 ? position : 0.0;
}

}  // namespace host
