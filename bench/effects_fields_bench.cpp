// One frame of each field effect, run whole on its stage headless on the virtual clock with frame
// pacing off.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/effect_frames.h"
#include "effects/effects.h"

namespace {

using bench::wholeEffect;

// The number is the stage slot that wholeEffect prepares. One iteration is a complete run of the
// effect, so Iterations(1) keeps the library from repeating it to fill its minimum time. The
// reported milliseconds include preparing and finishing the stage; the us_per_frame counter covers
// the effect alone.
BENCHMARK_CAPTURE(wholeEffect, radial_flow, 7, effects::runRadialFlowEffect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeEffect, landscape, 8, effects::runLandscapeEffect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeEffect, plasma, 11, effects::runPlasmaEffect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeEffect, rings, 12, effects::runRingsEffect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeEffect, glow_spray, 14, effects::runGlowSprayEffect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeEffect, rotating_zoom, 15, effects::runRotatingZoomEffect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeEffect, twin_gradients, 18, effects::runTwinGradientsEffect)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The settings must be in place before RunSpecifiedBenchmarks, because the first prepareStage
  // call happens inside a run.
  setenv("VELMOR_VIDEO", "headless", 1);
  setenv("VELMOR_CLOCK", "virtual", 1);
  // The final 0 keeps a pacing value the caller has already exported, whereas the two settings
  // above overwrite theirs.
  setenv("VELMOR_PACE", "none", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
