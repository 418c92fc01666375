// The vector effects of slots 4, 5, 6, 13 and 16, timed per frame. Each iteration runs one effect
// from its start to its end tick on the stage, with frame pacing off, so the frames follow as fast
// as the host draws them; on the virtual clock an unpaced frame costs one millisecond of machine
// time, which gives the number of frames drawn. Run it from the show directory (the stage reads
// the title picture from velmor.exe).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "effects/effects.h"
#include "part1/frame_show.h"
#include "part1/stage.h"
#include "pc/machine.h"

namespace {

constexpr double unpacedFrameSeconds = 0.001;

void runEffect(benchmark::State& state, int slot, void (*entry)()) {
  double frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    part1::setUpStage(slot);
    state.ResumeTiming();
    const double start = pc::machineSeconds();
    entry();
    frames += std::round((pc::machineSeconds() - start) / unpacedFrameSeconds);
  }
  state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
  state.counters["per_frame"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void torus(benchmark::State& state) { runEffect(state, 4, effects::runTorusEffect); }
void shadedCube(benchmark::State& state) { runEffect(state, 5, effects::runShadedCubeEffect); }
void doublePyramid(benchmark::State& state) { runEffect(state, 6, effects::runDoublePyramidEffect); }
void wobblingCube(benchmark::State& state) { runEffect(state, 13, effects::runWobblingCubeEffect); }
void twinCubes(benchmark::State& state) { runEffect(state, 16, effects::runTwinCubesEffect); }

BENCHMARK(torus)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(shadedCube)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(doublePyramid)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(wobblingCube)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(twinCubes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Headless on the virtual clock, frames unpaced, unless the caller asks otherwise.
  setenv("VELMOR_VIDEO", "headless", 0);
  setenv("VELMOR_CLOCK", "virtual", 0);
  setenv("VELMOR_PACE", "none", 0);
  benchmark::Initialize(&argc, argv);
  part1::prepareStage(4);
  benchmark::RunSpecifiedBenchmarks();
  part1::finishStage();
  benchmark::Shutdown();
  return 0;
}
