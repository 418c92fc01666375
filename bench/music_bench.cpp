// The module player's cost: rendering the two modules (what the audio thread, or a recording
// on the virtual clock, does every second of the show), and loading a module at music start.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "pc/sound_module.h"
#include "pc/sound_player.h"

namespace {

constexpr uint32_t chunkFrames = 1024;  // one output buffer

void renderModule(benchmark::State& state, const char* file) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  player::setDefaults();
  if (player::applyOption("s4") != player::Error::none || player::init() != player::Error::none ||
      player::playModule(file) != player::Error::none) {
    state.SkipWithError("cannot play the module (run in the show directory)");
    return;
  }
  std::vector<int16_t> buffer(2 * chunkFrames);
  for (auto _ : state) {
    player::renderNext(buffer.data(), chunkFrames);
    benchmark::DoNotOptimize(buffer.data());
  }
  // Seconds of music per second of processor time: how far ahead of real time it renders.
  state.counters["music_seconds"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * chunkFrames / player::outputRate(),
      benchmark::Counter::kIsRate);
  player::close();
}

void BM_RenderVelmor1(benchmark::State& state) { renderModule(state, "velmor1.s3m"); }
void BM_RenderVelmor2(benchmark::State& state) { renderModule(state, "velmor2.s3m"); }

void BM_LoadVelmor1(benchmark::State& state) {
  for (auto _ : state) {
    const player::ModuleInfo info = player::inspectModule("velmor1.s3m");
    if (info.error != player::Error::none) {
      state.SkipWithError("cannot load velmor1.s3m (run in the show directory)");
      return;
    }
    benchmark::DoNotOptimize(info.seconds);
  }
}

BENCHMARK(BM_RenderVelmor1);
BENCHMARK(BM_RenderVelmor2);
BENCHMARK(BM_LoadVelmor1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
