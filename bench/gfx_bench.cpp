// The graphics unit's block operations and the vector engine's fillers on off-screen pages: the
// window copy every effect makes each frame, a page clear, and a shaded and a textured quad of
// the size the effects draw.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/engine.h"
#include "gfx/gfx.h"

namespace {

void preparePages() {
  for (uint8_t n = 4; n <= 5; ++n)
    if (gfx::pageMemory(n) == nullptr) gfx::allocPage(n);
  gfx::selectPage(5);
  gfx::clearPage();
  gfx::selectPage(4);
  gfx::clearPage();
}

void windowCopy(benchmark::State& state) {
  preparePages();
  for (auto _ : state) {
    gfx::copyRect(3210, 140, 180, 5);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(windowCopy);

void pageClear(benchmark::State& state) {
  preparePages();
  for (auto _ : state) {
    gfx::clearPage();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(pageClear);

// A quad about 100 x 100 pixels, turned so that no edge is axis-parallel.
void shadedQuad(benchmark::State& state) {
  preparePages();
  engine::NoiseState noise;
  engine::buildNoiseTable(noise);
  for (auto _ : state) {
    engine::fillQuadShaded(80, 30, 140, 90, 80, 150, 20, 90, 10, 60, 120, 60, 0,
                           engine::ShadedSpan::noise, &noise);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(shadedQuad);

void shadedQuadMinimum(benchmark::State& state) {
  preparePages();
  for (auto _ : state) {
    engine::fillQuadShaded(80, 30, 140, 90, 80, 150, 20, 90, 10, 60, 120, 60, 0,
                           engine::ShadedSpan::minimum, nullptr);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(shadedQuadMinimum);

void texturedQuad(benchmark::State& state) {
  preparePages();
  std::vector<uint8_t> texture(engine::textureBlockBytes);
  for (size_t i = 0; i < texture.size(); ++i) texture[i] = static_cast<uint8_t>(i * 7);
  for (auto _ : state) {
    engine::fillQuadTextured(texture.data(), 80, 30, 140, 90, 80, 150, 20, 90, 3);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(texturedQuad);

void flatQuad(benchmark::State& state) {
  preparePages();
  for (auto _ : state) {
    engine::fillQuadFlat(80, 30, 140, 90, 80, 150, 20, 90, 10);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(flatQuad);

void triangleFast(benchmark::State& state) {
  preparePages();
  for (auto _ : state) {
    gfx::fillTriangleFast(80, 30, 140, 90, 20, 150, 7);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(triangleFast);

}  // namespace

BENCHMARK_MAIN();
