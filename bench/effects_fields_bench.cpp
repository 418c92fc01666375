// One frame of each field effect: every effect is run whole on its stage, headless on the virtual
// clock with frame pacing off, and its wall time divided by the frames it showed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "effects/effects.h"
#include "part1/stage.h"
#include "platform/frame.h"

namespace {

void countFrame(const pc::Frame&, void* context) { ++*static_cast<long*>(context); }

void effectFrame(benchmark::State& state, int slot, void (*effect)()) {
  long frames = 0;
  double seconds = 0;
  for (auto _ : state) {
    part1::prepareStage(slot);
    pc::setFrameObserver(countFrame, &frames);
    const auto start = std::chrono::steady_clock::now();
    effect();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pc::setFrameObserver(nullptr, nullptr);
    part1::finishStage();
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["us_per_frame"] = frames > 0 ? seconds * 1e6 / static_cast<double>(frames) : 0;
}

BENCHMARK_CAPTURE(effectFrame, radial_flow, 7, runRadialFlowEffect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(effectFrame, landscape, 8, runLandscapeEffect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(effectFrame, plasma, 11, runPlasmaEffect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(effectFrame, rings, 12, runRingsEffect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(effectFrame, glow_spray, 14, runGlowSprayEffect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(effectFrame, rotating_zoom, 15, runRotatingZoomEffect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(effectFrame, twin_gradients, 18, runTwinGradientsEffect)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("VELMOR_VIDEO", "headless", 1);
  setenv("VELMOR_CLOCK", "virtual", 1);
  setenv("VELMOR_PACE", "none", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
