// One frame of an effect, timed: the effect runs whole on its stage and its host time is divided
// by the frames it showed. The frames are counted by watching them, so the figure includes
// taking each frame off the machine and is an upper bound.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>

#include "part1/stage.h"
#include "pc/frame.h"

namespace bench {

inline void countFrame(const pc::Frame&, void* context) { ++*static_cast<long*>(context); }

inline void wholeEffect(benchmark::State& state, int slot, void (*effect)()) {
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

}  // namespace bench
