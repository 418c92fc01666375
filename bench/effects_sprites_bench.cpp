// One frame of each sprite and line effect (slots 9, 10, 17, 19 and 20): every iteration runs the
// whole effect on the stage, headless on the virtual clock, from fade-in to fade-out; the time
// per frame is the host time over the frames it showed (one a retrace of machine time).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "effects/effects.h"
#include "part1/frame_show.h"
#include "part1/stage.h"
#include "pc/machine.h"
#include "pc/video.h"

namespace {

constexpr double retraceHz = pc::vgaRetraceHz;

void prepare() {
  static bool prepared = false;
  if (prepared) return;
  setenv("VELMOR_VIDEO", "headless", 1);
  setenv("VELMOR_CLOCK", "virtual", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  part1::prepareStage(9);
  prepared = true;
}

void effectFrame(benchmark::State& state, int slot, void (*entry)()) {
  prepare();
  double frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    part1::setUpStage(slot);
    const double start = pc::machineSeconds();
    state.ResumeTiming();
    entry();
    frames += (pc::machineSeconds() - start) * retraceHz;
  }
  state.counters["per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["frames"] = frames / static_cast<double>(state.iterations());
}

BENCHMARK_CAPTURE(effectFrame, ballCube, 9, effects::runBallCubeEffect)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(effectFrame, ballHelix, 10, effects::runBallHelixEffect)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(effectFrame, glowWireframe, 17, effects::runGlowWireframeEffect)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(effectFrame, curvedWireCube, 19, effects::runCurvedWireCubeEffect)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(effectFrame, pointCloud, 20, effects::runPointCloudEffect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
