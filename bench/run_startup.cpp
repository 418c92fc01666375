// Start-up time of the launcher on the real clock: from starting velmor.exe to its first frame,
// the menu's text screen latched at the first retrace (the menu lines then scroll in one by one
// over about two seconds, as the menu is made to). The frame is seen through the capture: the
// launcher runs with VELMOR_CAPTURE into a fresh folder, and inotify tells when the first
// frame-NNNNNNN.txt is closed. Every run is ended with SIGTERM once the frame is there.
//
//   run_startup SHOW_DIR RUNS     prints "startup_ms RUN MS" per run, then median, min and max
//
// The environment passes through, so VELMOR_VIDEO=window under a display measures the window's
// start-up too.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int giveUpMs = 10000;

double hostMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One start: milliseconds to the first frame, -1 when it did not come.
double measureOnce(const std::string& showDir) {
  double result = -1;
  char pattern[] = "/tmp/velmor-startup-XXXXXX";
  if (!mkdtemp(pattern)) return result;
  const std::string frames = pattern;
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  inotify_add_watch(watch, frames.c_str(), IN_CLOSE_WRITE);
  const double start = hostMs();
  pid_t child = fork();
  if (child == 0) {
    if (chdir(showDir.c_str()) != 0) _exit(127);
    setenv("VELMOR_CAPTURE", frames.c_str(), 1);
    if (!std::getenv("VELMOR_CLOCK")) setenv("VELMOR_CLOCK", "real", 1);
    int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 1);
    execl("./velmor.exe", "./velmor.exe", static_cast<char*>(nullptr));
    _exit(127);
  }
  while (result < 0 && hostMs() - start < giveUpMs) {
    pollfd fd{watch, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    alignas(inotify_event) char buffer[4096];
    ssize_t got = read(watch, buffer, sizeof buffer);
    const double now = hostMs();
    for (ssize_t at = 0; at < got;) {
      auto* event = reinterpret_cast<inotify_event*>(buffer + at);
      std::string name = event->len ? event->name : "";
      if (result < 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
        result = now - start;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  close(watch);
  std::filesystem::remove_all(frames);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: run_startup SHOW_DIR RUNS\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[2]));
  std::vector<double> times;
  for (int run = 1; run <= runs; run++) {
    const double ms = measureOnce(argv[1]);
    if (ms < 0) {
      std::fprintf(stderr, "run_startup: no menu frame within %d ms\n", giveUpMs);
      return 1;
    }
    std::printf("startup_ms %d %.1f\n", run, ms);
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  std::printf("startup_ms median %.1f min %.1f max %.1f runs %d\n", times[times.size() / 2], times.front(),
              times.back(), runs);
  return 0;
}
