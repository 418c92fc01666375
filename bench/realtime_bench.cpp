// The machine on the real clock, measured against the host's monotonic clock. Not a Google
// Benchmark: each measurement takes real minutes, so scripts/measure-realtime.sh runs it once per
// figure and reads the "name value" lines it prints.
//
//   realtime_bench rates SECONDS   timer interrupts and retraces counted over SECONDS of host time
//   realtime_bench wait SECONDS    a program that only waits on the tick counter: its processor time
//   realtime_bench drift SECONDS   a module playing through the host output (run from the show
//                                  directory): machine time against the sound position
//
// The machine runs headless on the real clock unless VELMOR_VIDEO / VELMOR_CLOCK say otherwise.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/frame.h"
#include "pc/machine.h"
#include "host/sound/sound.h"
#include "pc/sound_player.h"
#include "pc/timer.h"
#include "pc/video.h"

namespace {

double hostSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void boot() {
  setenv("VELMOR_VIDEO", "headless", 0);
  setenv("VELMOR_CLOCK", "real", 0);
  pc::bootMachine(pc::Role::tool);
}

// ---- rates: the host time of the first and the last tick and retrace seen ----

std::atomic<uint64_t> ticksSeen{0};
std::atomic<double> firstTickAt{0}, lastTickAt{0};

void countTick() {
  const double now = hostSeconds();
  if (ticksSeen.fetch_add(1) == 0) firstTickAt.store(now);
  lastTickAt.store(now);
}

uint64_t firstRetrace = 0, lastRetrace = 0;
double firstRetraceAt = 0, lastRetraceAt = 0;

// Latched frames arrive while the program waits, at most one idle sleep after their retrace; a
// batch of retraces passed by one wait carries the numbers of all of them.
void countRetrace(const pc::Frame& frame, void*) {
  const double now = hostSeconds();
  if (firstRetrace == 0) {
    firstRetrace = frame.retrace;
    firstRetraceAt = now;
  }
  lastRetrace = frame.retrace;
  lastRetraceAt = now;
}

void measureRates(double seconds) {
  boot();
  pc::setFrameObserver(countRetrace, nullptr);
  const pc::InterruptHandler previous = pc::dosGetTimerVector();
  pc::dosSetTimerVector(countTick);
  const double end = hostSeconds() + seconds;
  while (hostSeconds() < end) pc::idle();
  pc::dosSetTimerVector(previous);
  pc::setFrameObserver(nullptr, nullptr);

  const double timerRate = static_cast<double>(ticksSeen.load() - 1) / (lastTickAt.load() - firstTickAt.load());
  const double retraceRate = static_cast<double>(lastRetrace - firstRetrace) / (lastRetraceAt - firstRetraceAt);
  const double retraceNominal = pc::vgaRetraceHz;
  std::printf("seconds %.3f\n", seconds);
  std::printf("timer-ticks %llu\n", static_cast<unsigned long long>(ticksSeen.load()));
  std::printf("timer-hz %.5f\n", timerRate);
  std::printf("timer-error-percent %.4f\n", (timerRate / pc::timerHz - 1) * 100);
  std::printf("retraces %llu\n", static_cast<unsigned long long>(lastRetrace - firstRetrace + 1));
  std::printf("retrace-hz %.5f\n", retraceRate);
  std::printf("retrace-error-percent %.4f\n", (retraceRate / retraceNominal - 1) * 100);
}

// ---- wait: a busy loop on the tick counter, as the parts wait for the music ----

std::atomic<uint32_t> waitTicks{0};
void advanceWaitTicks() { waitTicks.fetch_add(1); }

void measureWaiting(double seconds) {
  boot();
  const pc::InterruptHandler previous = pc::dosGetTimerVector();
  pc::dosSetTimerVector(advanceWaitTicks);
  const uint32_t endTick = static_cast<uint32_t>(seconds * pc::timerHz);
  // The first second settles the process; the figure is taken over the rest.
  while (waitTicks.load() < 18) pc::idle();
  const double cpuStart = processorSeconds(), hostStart = hostSeconds();
  while (waitTicks.load() < endTick) pc::idle();
  const double cpu = processorSeconds() - cpuStart, host = hostSeconds() - hostStart;
  pc::dosSetTimerVector(previous);
  std::printf("seconds %.3f\n", host);
  std::printf("cpu-seconds %.4f\n", cpu);
  std::printf("cpu-percent %.3f\n", cpu / host * 100);
}

// ---- drift: machine time against the position of the sound that reached the output ----

void measureDrift(double seconds) {
  boot();
  player::setDefaults();
  player::Error e = player::applyOption("s1");
  if (e == player::Error::none) e = player::init();
  if (e == player::Error::none) e = player::playModule("velmor1.s3m");
  if (e != player::Error::none) {
    std::printf("error %s\n", player::errorText(e));
    pc::exitProgram(1);
  }
  // Let the output start, then take the distance between the two clocks as the reference.
  pc::delayMs(2000);
  const double machineStart = pc::machineSeconds(), soundStart = host::soundOutputSeconds();
  const double hostStart = hostSeconds();
  const double reference = machineStart - soundStart;
  double worst = 0, last = 0;
  int sample = 0;
  while (hostSeconds() - hostStart < seconds) {
    pc::delayMs(1000);
    const double distance = pc::machineSeconds() - host::soundOutputSeconds() - reference;
    worst = std::max(worst, std::fabs(distance));
    last = distance;
    if (++sample % 60 == 0)
      std::printf("minute %d drift-ms %.3f\n", sample / 60, distance * 1000);
    std::fflush(stdout);
  }
  const double host = hostSeconds() - hostStart;
  const double sound = host::soundOutputSeconds() - soundStart;
  const double tick = 1.0 / pc::timerHz;
  std::printf("seconds %.3f\n", host);
  std::printf("sound-rate-vs-host %.6f\n", sound / host);
  std::printf("drift-ms %.3f\n", last * 1000);
  std::printf("worst-drift-ms %.3f\n", worst * 1000);
  std::printf("worst-drift-ticks %.4f\n", worst / tick);
  player::stopModule();
  player::close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: realtime_bench rates|wait|drift SECONDS\n");
    return 2;
  }
  const double seconds = std::atof(argv[2]);
  if (!(seconds > 0)) {
    std::fprintf(stderr, "realtime_bench: SECONDS must be positive\n");
    return 2;
  }
  if (!std::strcmp(argv[1], "rates")) measureRates(seconds);
  else if (!std::strcmp(argv[1], "wait")) measureWaiting(seconds);
  else if (!std::strcmp(argv[1], "drift")) measureDrift(seconds);
  else {
    std::fprintf(stderr, "realtime_bench: unknown measurement \"%s\"\n", argv[1]);
    return 2;
  }
  pc::exitProgram(0);
}
