// A known source of picture and sound together, for calibrating a grab of both (see
// scripts/measure-sync.sh): a window titled as the show's that is black, and white for 100 ms
// every two seconds, at the moment a click is heard from the sound server. The click's moment is
// the server's own: right after each write the stream's latency is asked (the time until the
// last frame written is played, the sink's latency included, interpolated by the server's timing
// reports), and the window lights up that long after the write, less the length of what was
// written after the click. The stream asks the server for the show's own buffer (8192 frames at
// 44.1 kHz, the sink's latency adjusted to it), so that the sink runs as it does for the show.
//
// With `machine`, the whole live path of the show: a program on the machine (mode 13h, its
// window, the real clock) whose clicks go through the show's sound output, every `retraceClick`
// retraces from a retrace, and whose screen is drawn white for the retrace each click is due at
// (drawn as that retrace begins, as a show's frame loop draws after its retrace wait): sound
// and picture due together on machine time, as a part's music and picture are.
//
// With `part`, the same program as a part of the show started by its launcher (in place of part
// one, the launcher's window showing its frames).
//
// With `output`, the clicks go through the show's own sound output instead (host/sound: SDL's
// device, the pacer and what it is told of the sound server), as a music whose clicks are due
// every 2.004 s from the output's opening, and the flash is shown at each click's due time, as
// the show's picture shows machine time: the grab then sees the output's own error, the grab's
// bias (measured without `output`) aside.
//
//   run_sync_flash SECONDS [output | machine [svga] | part [svga]]
//     (prints one "flash LATENCY_MS" line per click, or "flash due" in the other modes; `svga`:
//     in part two's 800 x 600 mode at its 60.317 Hz instead of mode 13h at 70.086 Hz)
#include <SDL.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "host/sound/sound.h"
#include "pc/machine.h"
#include "pc/svga.h"
#include "pc/video.h"

namespace {

constexpr uint32_t rate = 44100, chunkFrames = 331;  // 7.5 ms a write
// chunks: every 2.004 s, so that the clicks fall at every phase of a grab of 100 frames a second
constexpr uint32_t clickEvery = 267;
constexpr uint32_t deviceFrames = 8192;              // the show's device buffer

int64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::atomic<int64_t> flashAt{0};  // host time of the next click's hearing (0: none)
std::atomic<bool> running{true};

void playClicks(pa_simple* stream) {
  std::vector<int16_t> chunk(2 * chunkFrames);
  for (uint32_t n = 0; running.load(); ++n) {
    const bool click = n % clickEvery == clickEvery / 2;
    for (uint32_t f = 0; f < chunkFrames; ++f) {
      // a 5-ms burst of a 1 kHz square wave at the chunk's start
      const int16_t v = click && f < rate / 200 ? ((f * 2000 / rate) % 2 ? 12000 : -12000) : 0;
      chunk[2 * f] = chunk[2 * f + 1] = v;
    }
    int error = 0;
    if (pa_simple_write(stream, chunk.data(), chunk.size() * sizeof(int16_t), &error) < 0) {
      std::fprintf(stderr, "run_sync_flash: %s\n", pa_strerror(error));
      running = false;
      return;
    }
    if (!click) continue;
    const pa_usec_t latency = pa_simple_get_latency(stream, &error);
    const int64_t heard = nowNs() + static_cast<int64_t>(latency) * 1000 -
                          static_cast<int64_t>(chunkFrames) * 1000000000 / rate;
    flashAt = heard;
    std::printf("flash %.2f\n", static_cast<double>(latency) / 1000.0);
    std::fflush(stdout);
  }
}

// The show's output: a music of clicks at every `clickEvery` chunks (the same 2.004 s), the
// first half a period after the opening, rendered on demand as the pacer asks for it.
constexpr uint64_t clickPeriodFrames = static_cast<uint64_t>(clickEvery) * chunkFrames;
constexpr uint64_t firstClickFrame = clickPeriodFrames / 2;
uint64_t renderedFrames = 0;

void renderClicks(int16_t* out, uint32_t frames, void*) {
  for (uint32_t f = 0; f < frames; ++f, ++renderedFrames) {
    int16_t v = 0;
    if (renderedFrames >= firstClickFrame) {
      const uint64_t into = (renderedFrames - firstClickFrame) % clickPeriodFrames;
      if (into < rate / 200) v = (into * 2000 / rate) % 2 ? 12000 : -12000;
    }
    out[2 * f] = out[2 * f + 1] = v;
  }
}

// The machine's clicks: one at every `retraceClick` retraces of mode 13h, the first
// `retraceClick` / 2 retraces after the output's opening (its first frame is due then).
constexpr uint32_t retraceClick = 140;  // 1.9975 s: the clicks fall at every phase of the grab
// (in part two's 800 x 600 mode 120 retraces, 1.9895 s)
uint32_t clickRetraces = retraceClick;
uint32_t retraceMilliHz = pc::vgaRetraceMilliHz;
double retraceFrames = rate * 1000.0 / pc::vgaRetraceMilliHz;  // music frames a retrace

uint64_t machineClickFrame(uint64_t click) {
  return static_cast<uint64_t>(std::llround((clickRetraces / 2 + click * clickRetraces) * retraceFrames));
}

void renderRetraceClicks(int16_t* out, uint32_t frames, void*) {
  static uint64_t next = 0;  // the next click
  for (uint32_t f = 0; f < frames; ++f, ++renderedFrames) {
    while (renderedFrames >= machineClickFrame(next) + rate / 200) ++next;
    const uint64_t at = machineClickFrame(next);
    int16_t v = 0;
    if (renderedFrames >= at) v = ((renderedFrames - at) * 2000 / rate) % 2 ? 12000 : -12000;
    out[2 * f] = out[2 * f + 1] = v;
  }
}

[[noreturn]] void flashOnTheMachine(double seconds, pc::Role role, bool svga) {
  pc::bootMachine(role);
  uint8_t* screen = nullptr;
  if (svga) {
    pc::graphInit(pc::installUserDriver("svga256"), 3, "");
    if (pc::graphResult() != pc::graphOk) pc::exitProgram(1);
    clickRetraces = 120;
    retraceMilliHz = pc::svgaRetraceMilliHz;
    retraceFrames = rate * 1000.0 / retraceMilliHz;
  } else {
    pc::biosSetMode(0x13);
    screen = pc::mode13hMemory();
  }
  auto paint = [&](uint8_t colour) {
    if (screen) {
      std::memset(screen, colour, pc::mode13hBytes);
    } else {
      pc::graphSetFillStyle(pc::solidFill, colour);
      pc::graphBar(0, 0, pc::svgaWidth - 1, pc::svgaHeight - 1);
    }
  };
  auto waitRetrace = [] {
    while (pc::inPort(0x3DA) & 8) {}
    while (!(pc::inPort(0x3DA) & 8)) {}
  };
  paint(0);
  waitRetrace();
  // the music's first frame is due at this retrace (the output takes machine time now)
  const double start = pc::machineSeconds();
  const double retraceNs = 1e12 / retraceMilliHz;
  if (!host::startSoundOutput(rate, renderRetraceClicks, nullptr)) pc::exitProgram(1);
  const auto retraces = static_cast<uint64_t>(seconds * 1e9 / retraceNs);
  int whiteLeft = 0;
  for (;;) {
    waitRetrace();
    const auto k = static_cast<uint64_t>(std::llround((pc::machineSeconds() - start) * 1e9 / retraceNs));
    if (k >= retraces) break;
    // what is drawn now, after retrace k began, is retrace k's picture: on the real clock the
    // frame a program draws after a retrace is latched for it, as a monitor shows what is drawn
    // in its vertical blank (the virtual clock shows it a retrace later)
    if (k >= clickRetraces / 2 && (k - clickRetraces / 2) % clickRetraces == 0) {
      whiteLeft = 7;  // 100 ms
      std::printf("flash due\n");
      std::fflush(stdout);
    }
    // (paints only when the colour changes: an 800 x 600 bar is dear on every frame)
    if (whiteLeft == 7 || whiteLeft == 1) paint(whiteLeft == 7 ? 15 : 0);
    if (whiteLeft > 0) --whiteLeft;
  }
  host::closeSoundOutput();
  pc::exitProgram(0);
}

// The window: black, white for 100 ms from each moment `flashAt` gives, for `seconds`.
template <typename Next>
int showFlashes(double seconds, Next nextFlash) {
  SDL_Window* window = SDL_CreateWindow("Velmor", 0, 0, 320, 240, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (!renderer) return 1;
  auto paint = [&](uint8_t level) {
    SDL_SetRenderDrawColor(renderer, level, level, level, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
  };
  paint(0);
  const int64_t end = nowNs() + static_cast<int64_t>(seconds * 1e9);
  int64_t darkAt = 0;
  while (running.load() && nowNs() < end) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {}
    const int64_t at = nextFlash(), now = nowNs();
    if (at != 0 && now >= at) {
      paint(255);
      darkAt = now + 100000000;
    } else if (darkAt != 0 && now >= darkAt) {
      paint(0);
      darkAt = 0;
    }
    const timespec nap{0, 200000};
    nanosleep(&nap, nullptr);
  }
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  return 0;
}

int flashThroughOutput(double seconds) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  // the output's clock starts at its opening: the music's first frame is due then
  const int64_t opened = nowNs();
  if (!host::startSoundOutput(rate, renderClicks, nullptr)) return 1;
  uint64_t click = 0;
  const int result = showFlashes(seconds, [&]() -> int64_t {
    const int64_t due = opened + static_cast<int64_t>((firstClickFrame + click * clickPeriodFrames) *
                                                      1000000000 / rate);
    if (nowNs() < due) return due;
    ++click;
    std::printf("flash due\n");
    std::fflush(stdout);
    return due;
  });
  host::releaseSoundHost();
  SDL_Quit();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 12;
  const bool throughOutput = argc > 2 && std::strcmp(argv[2], "output") == 0;
  if (throughOutput) return flashThroughOutput(seconds);
  const bool svga = argc > 3 && std::strcmp(argv[3], "svga") == 0;
  if (argc > 2 && std::strcmp(argv[2], "machine") == 0) flashOnTheMachine(seconds, pc::Role::tool, svga);
  if (argc > 2 && std::strcmp(argv[2], "part") == 0) flashOnTheMachine(seconds, pc::Role::part, svga);
  pa_sample_spec spec{PA_SAMPLE_S16LE, rate, 2};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = deviceFrames * 4;
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  int error = 0;
  pa_simple* stream = pa_simple_new(nullptr, "run_sync_flash", PA_STREAM_PLAYBACK, nullptr, "clicks", &spec,
                                    nullptr, &attr, &error);
  if (!stream) {
    std::fprintf(stderr, "run_sync_flash: no sound server: %s\n", pa_strerror(error));
    return 1;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  std::thread sound(playClicks, stream);
  const int result = showFlashes(seconds, [] {
    const int64_t at = flashAt.load();
    if (at != 0 && nowNs() >= at) flashAt = 0;
    return at;
  });
  running = false;
  sound.join();
  pa_simple_free(stream);
  SDL_Quit();
  return result;
}
