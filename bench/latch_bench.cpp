// The machine's side of each frame the window shows, in the running program's process: at a
// retrace the display's inputs are compared with those of the last picture handed over and, when
// they differ, the frame is rendered and put into the shared machine for the window (nobody
// reads it here). The time is that of one retrace, for pictures that change as the show's do:
// every pixel of mode 13h (a plasma), a band of its rows (a scroller), nothing (a still), every
// character of the text mode (part two's end screen), one row of text. Each runs with the caches
// warm (cold:0, the work alone) and cold (cold:1: 64 MB written between two retraces, untimed, as
// the program's drawing and the window's composing pass the caches over in the live show).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pc/machine.h"
#include "pc/board/machine_state.h"
#include "pc/video.h"

namespace {

// A headless machine on the virtual clock whose frames go to a window, as in the live show.
void bootWithWindow(uint8_t mode) {
  static bool booted = false;
  if (!booted) {
    setenv("VELMOR_VIDEO", "headless", 1);
    setenv("VELMOR_CLOCK", "virtual", 1);
    for (const char* name : {"VELMOR_MACHINE_FD", "VELMOR_CAPTURE", "VELMOR_RECORD", "VELMOR_KEYS"}) unsetenv(name);
    pc::bootMachine(pc::Role::tool);
    booted = true;
  }
  pc::biosSetMode(mode);
  pc::machine().presenterActive.store(1);
}

// Latches one retrace after `draw` has changed the picture.
template <typename Draw>
void latchRetraces(benchmark::State& state, uint8_t mode, Draw draw) {
  bootWithWindow(mode);
  static std::vector<uint8_t> elsewhere(64 << 20);
  uint64_t retrace = 0;
  for (auto _ : state) {
    if (state.range(0)) {
      state.PauseTiming();
      std::memset(elsewhere.data(), static_cast<int>(retrace), elsewhere.size());
      benchmark::ClobberMemory();
      state.ResumeTiming();
    }
    draw(retrace);
    pc::beginFrameBatch();
    pc::latchRetraceFrame(retrace++);
    benchmark::DoNotOptimize(pc::machine().latched.pixels[0]);
  }
  pc::machine().presenterActive.store(0);
}

void BM_Mode13hEveryPixel(benchmark::State& state) {
  latchRetraces(state, 0x13, [](uint64_t n) { std::memset(pc::mode13hMemory(), static_cast<int>(n), pc::mode13hBytes); });
}

void BM_Mode13hBandOfRows(benchmark::State& state) {
  latchRetraces(state, 0x13, [](uint64_t n) {
    const size_t row = n % 180;
    std::memset(pc::mode13hMemory() + row * 320, static_cast<int>(n), 20 * 320);
  });
}

void BM_Mode13hStill(benchmark::State& state) {
  latchRetraces(state, 0x13, [](uint64_t) {});
}

void BM_TextEveryCharacter(benchmark::State& state) {
  latchRetraces(state, 0x03, [](uint64_t n) {
    uint8_t* text = pc::textMemory();
    for (size_t cell = 0; cell < 80 * 25; cell++) text[cell * 2] = static_cast<uint8_t>(0x20 + (cell + n) % 0x60);
  });
}

void BM_TextOneRow(benchmark::State& state) {
  latchRetraces(state, 0x03, [](uint64_t n) {
    uint8_t* row = pc::textMemory() + (n % 25) * 160;
    for (size_t column = 0; column < 80; column++) row[column * 2] = static_cast<uint8_t>(0x41 + n % 26);
  });
}

// warm, then cold (a cold retrace takes milliseconds of untimed cache clearing: fewer of them)
#define RETRACE_BENCHMARK(name)                                            \
  BENCHMARK(name)->ArgName("cold")->Arg(0)->Unit(benchmark::kMicrosecond); \
  BENCHMARK(name)->ArgName("cold")->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(400)
RETRACE_BENCHMARK(BM_Mode13hEveryPixel);
RETRACE_BENCHMARK(BM_Mode13hBandOfRows);
RETRACE_BENCHMARK(BM_Mode13hStill);
RETRACE_BENCHMARK(BM_TextEveryCharacter);
RETRACE_BENCHMARK(BM_TextOneRow);

}  // namespace

BENCHMARK_MAIN();
