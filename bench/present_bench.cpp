// The window's composer on the processor, as it paints a live effect: the frames an effect's
// run hands the window (taken on the virtual clock, from the effect's tenth second on) painted
// one after another into a 1280 x 960 window, SDL's off-screen one, so that only the composing
// is timed (not an X server's copy). The time is that of one frame. Part one's effects are
// 320 x 200 frames; part two's end screen of spinning cubes is a 720 x 400 text mode that
// changes almost everywhere at every retrace.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "effects/effects.h"
#include "gfx/gfx.h"
#include "part1/stage.h"
#include "part2/part2.h"
#include "pc/frame.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "host/window/paint/present_backend.h"

namespace {

constexpr size_t keptFrames = 300;

struct Taken {
  size_t skipped = 700;  // an effect's first ten seconds; the end screen's first frames
  std::vector<pc::Frame> frames;
  size_t seen = 0;
};

void take(const pc::Frame& frame, void* context) {
  auto* taken = static_cast<Taken*>(context);
  if (taken->seen++ < taken->skipped || taken->frames.size() == keptFrames) return;
  taken->frames.push_back(frame);
  // the end screen runs until a key comes
  if (taken->frames.size() == keptFrames) pc::pushKey(' ', 0x39);
}

void compose(benchmark::State& state, const Taken& taken) {
  static const bool video = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }();
  SDL_Window* window = video ? SDL_CreateWindow("bench", 0, 0, 1280, 960, 0) : nullptr;
  auto backend = window ? host::present::openSurfaceBackend(window) : nullptr;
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

// Part one's effect in `slot`.
void effect(benchmark::State& state, int slot, void (*entry)()) {
  Taken taken;
  part1::prepareStage(slot);
  pc::setFrameObserver(take, &taken);
  entry();
  pc::setFrameObserver(nullptr, nullptr);
  part1::finishStage();
  compose(state, taken);
}

void torus(benchmark::State& state) { effect(state, 4, effects::runTorusEffect); }
void ballCube(benchmark::State& state) { effect(state, 9, effects::runBallCubeEffect); }
void plasma(benchmark::State& state) { effect(state, 11, effects::runPlasmaEffect); }
void glowWireframe(benchmark::State& state) { effect(state, 17, effects::runGlowWireframeEffect); }

void endScreen(benchmark::State& state) {
  Taken taken;
  taken.skipped = 70;  // unattended, the cubes spin for ten seconds only
  pc::bootMachine(pc::Role::tool);
  gfx::setMode13h();
  for (uint8_t n = 4; n <= 6; n++)
    if (gfx::pageMemory(n) == nullptr) gfx::allocPage(n);
  part2::flushKeyboard();
  pc::setFrameObserver(take, &taken);
  part2::animateEndBlocks();
  pc::setFrameObserver(nullptr, nullptr);
  compose(state, taken);
}

}  // namespace

BENCHMARK(torus)->Unit(benchmark::kMicrosecond);
BENCHMARK(ballCube)->Unit(benchmark::kMicrosecond);
BENCHMARK(plasma)->Unit(benchmark::kMicrosecond);
BENCHMARK(glowWireframe)->Unit(benchmark::kMicrosecond);
BENCHMARK(endScreen)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
