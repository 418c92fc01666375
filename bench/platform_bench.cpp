// Speed of the machine on the virtual clock: machine seconds run per wall-clock second by a
// headless program that animates mode 13h on the timer (3.3 machine seconds, one frame per
// retrace), without capture and with every frame captured to PNG; and a program that only
// waits ten machine minutes. Each run is a real process (the machine's test program).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string probePath() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(".");
  return path.substr(0, path.rfind('/')) + "/../tests/machine_probe";
}

// Runs the probe with extra settings; returns its exit status.
int runProbe(const std::vector<std::pair<std::string, std::string>>& env) {
  pid_t child = fork();
  if (child == 0) {
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    setenv("VELMOR_VIDEO", "headless", 1);
    setenv("VELMOR_CLOCK", "virtual", 1);
    unsetenv("VELMOR_MACHINE_FD");
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    std::string path = probePath();
    execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void removeDirectory(const std::string& dir) {
  std::string command = "rm -rf '" + dir + "'";
  if (std::system(command.c_str()) != 0) return;
}

void machineSecondsPerWallSecond(benchmark::State& state, const char* probe, double machineSeconds,
                                 bool capture, const char* extra = nullptr) {
  char pattern[] = "/tmp/velmor-bench-XXXXXX";
  std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
  std::vector<std::pair<std::string, std::string>> env = {{"VELMOR_PROBE", probe}};
  if (capture) env.push_back({"VELMOR_CAPTURE", dir});
  if (extra) env.push_back({"VELMOR_PROBE_MS", extra});
  double wall = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (runProbe(env) != 0) state.SkipWithError("the machine's test program failed");
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["machine_s_per_wall_s"] =
      benchmark::Counter(machineSeconds * static_cast<double>(state.iterations()) / wall);
  removeDirectory(dir);
}

// 60 ticks of animation: 60 * 65536 / 1193182 seconds
constexpr double animationSeconds = 60 * 65536.0 / 1193182.0;

void BM_AnimationHeadless(benchmark::State& state) {
  machineSecondsPerWallSecond(state, "animation", animationSeconds, false);
}
void BM_AnimationCaptured(benchmark::State& state) {
  machineSecondsPerWallSecond(state, "animation", animationSeconds, true);
}
void BM_TenMinutesOfWaiting(benchmark::State& state) {
  machineSecondsPerWallSecond(state, "timer", 601.0, false, "600000");
}

BENCHMARK(BM_AnimationHeadless)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_AnimationCaptured)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TenMinutesOfWaiting)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
