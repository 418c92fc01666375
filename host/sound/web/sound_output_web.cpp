// The sound card's output stage in a web page: an audio context at the player's rate, whose audio
// worklet asks the page for each chunk of music, which the page renders through the render
// callback on its own thread (the player applies its master volume there). While the machine is
// paused no music is rendered (the page plays silence) and the music stands where it was, as the
// picture and the timer do. The played position comes from the context's clock: each chunk knows
// when it is heard. While the machine replays towards a moment the music stands too (silence), and
// where the replay ends it joins at the frame due at that machine time, as if it had played all
// along: the frames between are rendered and dropped, so the music is the same from there on.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/sound/sound.h"
#include "pc/chapters.h"
#include "pc/clock.h"
#include "pc/board/machine_state.h"

// clang-format off
EM_JS(int, velmor_audio_open, (uint32_t rate, int frames), {
  return Module.velmorHost.openAudio ? (Module.velmorHost.openAudio(rate, frames) ? 1 : 0) : 0;
});
EM_JS(void, velmor_audio_close, (), { if (Module.velmorHost.closeAudio) Module.velmorHost.closeAudio(); });
EM_JS(double, velmor_audio_position, (), {
  return Module.velmorHost.audioPosition ? Module.velmorHost.audioPosition() : 0;
});
// clang-format on

namespace host {
namespace {

constexpr int bufferFrames = 2048;  // the longest chunk the page asks for: about 46 ms at 44.1 kHz
// The step in which the module is mixed, whatever length the page asks for (a multiple of it):
// the mixer rounds a little differently for calls of other lengths, so the same steps from the
// module's start give the same samples in every run, joined after a replay or not.
constexpr uint32_t chunkFrames = 1024;

struct Output {
  bool open = false;
  pc::SoundRender render = nullptr;
  void* context = nullptr;
  std::vector<int16_t> samples;
  uint32_t rate = 0;
  int64_t firstFrameNs = 0;  // machine time at which the renderer's first frame is due
  uint64_t given = 0;        // frames rendered since the output opened
  bool join = false;         // before the next chunk: skip to the frame due now
};

Output output;

// Renders and drops the frames between the music's position and the one due at this machine time,
// in the mixing steps from the module's start that every chunk is mixed in, so the samples after
// it are an uninterrupted run's. (The music joins up to a step, 23 ms, before its due frame.)
void joinDueFrame() {
  output.join = false;
  if (!pc::machineBooted() || output.rate == 0) return;
  const int64_t since = pc::machineNs() - output.firstFrameNs;
  if (since <= 0) return;
  const auto due = static_cast<uint64_t>(static_cast<unsigned __int128>(since) * output.rate / 1000000000u);
  while (output.given + chunkFrames <= due) {
    output.render(output.samples.data(), chunkFrames, output.context);
    output.given += chunkFrames;
  }
}

void replayEnded() {
  if (output.open) output.join = true;
}

}  // namespace

bool openSoundOutput(uint32_t rate, pc::SoundRender render, void* context) {
  closeSoundOutput();
  if (rate == 0 || render == nullptr) return false;
  output.render = render;
  output.context = context;
  output.samples.assign(static_cast<size_t>(bufferFrames) * 2, 0);
  output.rate = rate;
  output.firstFrameNs = pc::machineBooted() ? pc::machineNs() : 0;
  output.given = 0;
  output.join = false;
  pc::atReplayEnd(replayEnded);
  output.open = velmor_audio_open(rate, bufferFrames) != 0;
  if (!output.open) output.render = nullptr;
  return output.open;
}

void closeSoundOutput() {
  if (!output.open) return;
  velmor_audio_close();
  output.open = false;
  output.render = nullptr;
}

bool soundDeviceLeftOpen() { return false; }  // the page's output closes at once

double soundOutputSeconds() { return output.open ? velmor_audio_position() : 0.0; }

// The page's audio context opens at once (it runs on the page's own thread): no keeper is
// needed; a page that refuses it plays without sound.
bool startSoundOutput(uint32_t rate, pc::SoundRender render, void* context) {
  if (rate == 0 || render == nullptr) return false;
  if (!openSoundOutput(rate, render, context)) sayPlayingWithoutSound();
  return true;
}

bool startSoundOutputAt(uint32_t rate, pc::SoundRender render, void* context, int64_t firstFrameNs) {
  if (rate == 0 || render == nullptr) return false;
  if (!openSoundOutput(rate, render, context)) {
    sayPlayingWithoutSound();
    return true;
  }
  output.firstFrameNs = firstFrameNs;
  output.join = true;
  return true;
}

void checkSoundOutput() {}

bool soundOutputRunning() { return output.open; }

bool soundOutputAvailable() { return true; }  // the page decides when the music plays

void sayPlayingWithoutSound() {
  static bool said = false;
  if (said) return;
  said = true;
  std::fprintf(stderr, "velmor: no audio output on this machine: playing without sound\n");
}

}  // namespace host

// The audio output's request: `frames` stereo frames rendered into a buffer that the page reads
// as interleaved 16-bit samples (returns its address; 0 when nothing plays: no output, or the
// machine paused or replaying).
extern "C" EMSCRIPTEN_KEEPALIVE int16_t* velmor_audio_render(int frames) {
  using host::output;
  if (!output.open || frames <= 0 || static_cast<size_t>(frames) * 2 > output.samples.size()) return nullptr;
  if (pc::machinePaused() || pc::replaying()) return nullptr;
  if (output.join) host::joinDueFrame();
  for (uint32_t at = 0; at < static_cast<uint32_t>(frames); at += host::chunkFrames)
    output.render(output.samples.data() + 2 * at, std::min(host::chunkFrames, static_cast<uint32_t>(frames) - at),
                  output.context);
  output.given += static_cast<uint64_t>(frames);
  return output.samples.data();
}

// The music frame (counted from the output's opening) that the next chunk begins with: for the
// page's tests, which compare the music heard with the module's own.
extern "C" EMSCRIPTEN_KEEPALIVE double velmor_audio_frame() { return static_cast<double>(host::output.given); }
