// The window's composer on the processor, as it paints a live effect: the frames an effect's
// run hands the window (taken on the virtual clock, from the effect's tenth second on) painted
// one after another into a 1280 x 960 window, SDL's off-screen one, so that only the composing
// is timed (not an X server's copy). The time is that of one frame.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "effects/effects.h"
#include "part1/stage.h"
#include "platform/frame.h"
#include "platform/present_backend.h"

namespace {

constexpr size_t skippedFrames = 700, keptFrames = 300;

struct Taken {
  std::vector<pc::Frame> frames;
  size_t seen = 0;
};

void take(const pc::Frame& frame, void* context) {
  auto* taken = static_cast<Taken*>(context);
  if (taken->seen++ >= skippedFrames && taken->frames.size() < keptFrames) taken->frames.push_back(frame);
}

void compose(benchmark::State& state, int slot, void (*entry)()) {
  static const bool video = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }();
  Taken taken;
  part1::prepareStage(slot);
  pc::setFrameObserver(take, &taken);
  entry();
  pc::setFrameObserver(nullptr, nullptr);
  part1::finishStage();
  SDL_Window* window = video ? SDL_CreateWindow("bench", 0, 0, 1280, 960, 0) : nullptr;
  auto backend = window ? pc::present::openSurfaceBackend(window) : nullptr;
  if (!backend || taken.frames.empty()) {
    state.SkipWithError("no window or no frames");
    return;
  }
  size_t next = 0;
  backend->paint(&taken.frames[0]);
  for (auto _ : state) {
    next = (next + 1) % taken.frames.size();
    backend->paint(&taken.frames[next]);
  }
  backend.reset();
  SDL_DestroyWindow(window);
}

void torus(benchmark::State& state) { compose(state, 4, runTorusEffect); }
void ballCube(benchmark::State& state) { compose(state, 9, runBallCubeEffect); }
void plasma(benchmark::State& state) { compose(state, 11, runPlasmaEffect); }
void glowWireframe(benchmark::State& state) { compose(state, 17, runGlowWireframeEffect); }

}  // namespace

BENCHMARK(torus)->Unit(benchmark::kMicrosecond);
BENCHMARK(ballCube)->Unit(benchmark::kMicrosecond);
BENCHMARK(plasma)->Unit(benchmark::kMicrosecond);
BENCHMARK(glowWireframe)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
