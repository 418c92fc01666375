// The intro's costs: the cloud texture (computed once, before the logo's first piece is due), the
// per-frame work of the word flights (trail darkening, the letters, the composite) and whole runs
// of the three effects on the virtual clock with frame pacing off, per frame shown. Run it from
// the show directory (the stage reads the archive).
#include <benchmark/benchmark.h>

#include "bench/effect_frames.h"
#include "effects/effects.h"
#include "effects/intro_parts.h"
#include "gfx/gfx.h"
#include "part1/stage.h"

namespace {

using bench::wholeEffect;

void cloudTexture(benchmark::State& state) {
  part1::prepareStage(3);
  for (auto _ : state) {
    effects::intro::buildCloudTexture(80);
    benchmark::DoNotOptimize(gfx::pageMemory(5)[32000]);
  }
  part1::finishStage();
}

void composite(benchmark::State& state) {
  part1::prepareStage(1);
  for (auto _ : state) {
    effects::intro::compositeScreen(0);
    benchmark::DoNotOptimize(gfx::pageMemory(0)[32000]);
  }
  part1::finishStage();
}

// One frame of the logo flight with the eye 20 units before the word.
void logoFrame(benchmark::State& state) {
  part1::prepareStage(1);
  gfx::selectPage(4);
  const effects::intro::LetterMesh logo = effects::intro::buildLogoMesh();
  effects::intro::WordPoint points[90];
  engine::ViewBasis view{};
  view.E = {-20, 0.25, -2};
  view.D = {1, 0, 0};
  view.R = {0, 1, 0};
  view.Q = {0, 0, -1};
  effects::intro::completeOffsets(view);
  for (auto _ : state) {
    effects::intro::dimHalf(0);
    effects::intro::drawLetterMesh(logo, view, points, 15, 20, 5);
    effects::intro::compositeScreen(0);
    benchmark::DoNotOptimize(gfx::pageMemory(0)[32000]);
  }
  part1::finishStage();
}

BENCHMARK(cloudTexture)->Unit(benchmark::kMicrosecond);
BENCHMARK(composite)->Unit(benchmark::kMicrosecond);
BENCHMARK(logoFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(wholeEffect, intro, 1, effects::runIntro)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeEffect, ripple_title, 2, effects::runRippleTitleEffect)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeEffect, cloud_logo, 3, effects::runCloudLogoEffect)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
