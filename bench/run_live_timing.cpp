// Whole-program timing of the live window on a virtual X server, watched from outside as a
// viewer's eye would: the X server's screen is read through the file it keeps it in, thousands
// of times a second, and every change of the watched pixels is stamped with the host's clock.
//
// - key to picture, menu: a key typed into the launcher's sound menu until the menu's picture
//   changes on the screen (three answers a run: device, port, interrupt);
// - key to picture, frame loop: this program run again as a frame loop that draws a new frame
//   at every retrace and, like an effect, reads keys without waiting and shows its ending from
//   the next frame on; a key until the ending's colour is on the screen; and how long after the
//   loop woke at a retrace its picture is on the screen (the window's share of every figure);
// - key to picture, an effect: the show started at an effect beside the text (VELMOR_START),
//   the effect's colours on the screen learnt while it runs steady, then a key typed at any phase
//   of the retrace until the first colour of its fade-out (a colour the steady palette never
//   shows) is on the screen; RUNS runs over the effects of part one;
// - present intervals: the times between the pictures of that frame loop reaching the screen,
//   against the machine's retrace grid of 14.268 ms.
//
//   run_live_timing SHOW_DIR [RUNS]        (prints the figures; RUNS menu and effect runs, default 10)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "tests/support/x_harness.h"

namespace {

using namespace std::chrono_literals;
using testsupport::XClient;
using testsupport::XServer;

constexpr double retraceMs = 1000.0 / pc::vgaRetraceHz;

double nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void sleepMs(double ms) {
  const auto ns = static_cast<long>(ms * 1e6);
  timespec t{ns / 1000000000, ns % 1000000000};
  nanosleep(&t, nullptr);
}

// ---- the frame loop, run as a program of its own ----

// Colours of the default 256-colour palette: the frames alternate two, the ending shows a third.
constexpr uint8_t frameColours[2] = {1, 2}, endingColour = 4;

int runFrameLoop() {
  pc::bootMachine(pc::Role::tool);
  pc::biosSetMode(0x13);
  uint8_t* screen = pc::mode13hMemory();
  // "ready" with the host's time just after a retrace began
  while (pc::inPort(0x3DA) & 8) {}
  while (!(pc::inPort(0x3DA) & 8)) {}
  std::printf("ready %.4f\n", nowMs());
  std::fflush(stdout);
  int endingFrames = 0;
  for (uint32_t frame = 0;; ++frame) {
    // the retrace: bit 3 of the input status comes on
    while (pc::inPort(0x3DA) & 8) {}
    while (!(pc::inPort(0x3DA) & 8)) {}
    if (pc::keyPressed()) {
      pc::readKey();
      endingFrames = 20;
    }
    const uint8_t colour = endingFrames > 0 ? endingColour : frameColours[frame & 1];
    if (endingFrames > 0) --endingFrames;
    std::memset(screen, colour, pc::mode13hBytes);
  }
}

// ---- watching the screen ----

// The X server's screen file, mapped: an XWD header, then 32-bit pixels.
class ScreenWatch {
 public:
  bool open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct stat info {};
    fstat(fd, &info);
    size_ = static_cast<size_t>(info.st_size);
    void* at = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (at == MAP_FAILED) return false;
    bytes_ = static_cast<const unsigned char*>(at);
    auto word = [&](size_t offset) {
      const unsigned char* p = bytes_ + offset;
      return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    };
    start_ = word(0) + static_cast<size_t>(word(76)) * 12;
    line_ = word(48);
    return true;
  }
  ~ScreenWatch() {
    if (bytes_) munmap(const_cast<unsigned char*>(bytes_), size_);
  }
  uint32_t pixel(int x, int y) const {
    const unsigned char* q = bytes_ + start_ + static_cast<size_t>(y) * line_ + static_cast<size_t>(x) * 4;
    return (uint32_t{q[2]} << 16) | (uint32_t{q[1]} << 8) | q[0];
  }
  // A sum over a grid of pixels of the box: changes when the picture in it changes.
  uint64_t sample(const XClient::Box& box, int step) const {
    uint64_t sum = 0;
    for (int y = box.y + step / 2; y < box.y + box.h; y += step)
      for (int x = box.x + step / 2; x < box.x + box.w; x += step) sum = sum * 31 + pixel(x, y);
    return sum;
  }

 private:
  const unsigned char* bytes_ = nullptr;
  size_t size_ = 0, start_ = 0, line_ = 0;
};

// Waits until the box's picture differs from `before`; the host time then, or -1 after `limitMs`.
double waitForChange(const ScreenWatch& screen, const XClient::Box& box, uint64_t before, double limitMs) {
  const double end = nowMs() + limitMs;
  while (nowMs() < end) {
    if (screen.sample(box, 16) != before) return nowMs();
    sleepMs(0.1);
  }
  return -1;
}

// Waits until the box's picture has stood still for `stillMs`.
uint64_t waitForStill(const ScreenWatch& screen, const XClient::Box& box, double stillMs, double limitMs) {
  const double end = nowMs() + limitMs;
  uint64_t last = screen.sample(box, 16);
  double since = nowMs();
  while (nowMs() < end && nowMs() - since < stillMs) {
    sleepMs(1);
    const uint64_t now = screen.sample(box, 16);
    if (now != last) {
      last = now;
      since = nowMs();
    }
  }
  return last;
}

std::string figures(std::vector<double> v) {
  if (v.empty()) return "no samples";
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))]; };
  char line[160];
  std::snprintf(line, sizeof line, "median %.2f ms, p90 %.2f, p99 %.2f, min %.2f, max %.2f (n=%zu)", at(0.5), at(0.9),
                at(0.99), v.front(), v.back(), v.size());
  return line;
}

struct Session {
  XServer server;
  XClient x;
  testsupport::Process program;
  ScreenWatch screen;
  ::Window window = 0;
  XClient::Box box{};

  bool open(const std::vector<std::string>& argv, const std::string& directory, const char* ready,
            const testsupport::Environment& extra = {}) {
    if (!server.start() || !x.open(server.display())) return false;
    testsupport::Environment env{{"DISPLAY", server.display()}, {"VELMOR_VIDEO", "window"}, {"VELMOR_CLOCK", "real"},
                                 {"SDL_AUDIODRIVER", "dummy"}, {"VELMOR_KEYS", ""}, {"VELMOR_MACHINE_FD", ""}};
    env.insert(env.end(), extra.begin(), extra.end());
    testsupport::start(program, argv, env, directory);
    if (ready && !program.waitForOutput(ready, 20s)) return false;
    window = x.find("Velmor", 20s);
    if (!window || !screen.open(server.screenFile())) return false;
    box = x.geometry(window);
    return true;
  }
};

void measureMenu(const std::string& show, int runs, std::vector<double>& latencies) {
  std::mt19937 random(7);
  for (int run = 0; run < runs; ++run) {
    Session s;
    if (!s.open({show + "/velmor.exe"}, show, nullptr)) {
      std::printf("menu run %d: no window\n", run);
      continue;
    }
    // the menu's first picture, standing still
    uint64_t before = waitForStill(s.screen, s.box, 500, 10000);
    for (KeySym key : {XK_4, XK_2, XK_3}) {
      sleepMs(std::uniform_real_distribution<double>(0, retraceMs)(random));  // any phase of the retrace
      const double typed = nowMs();
      s.x.type(s.window, key);
      const double shown = waitForChange(s.screen, s.box, before, 2000);
      if (shown > 0) latencies.push_back(shown - typed);
      before = waitForStill(s.screen, s.box, 300, 5000);
    }
  }
}

// The centres of the effect window's pixels (x 10 to 149, y 10 to 189 of the 320 x 200 screen,
// every other one) in the window's picture, which fills the window in its 4:3 shape: a pixel's
// centre shows its own colour, where its edges may blend with a neighbour's in a scaling that
// is not a whole number.
std::vector<std::pair<int, int>> effectPixelsIn(const XClient::Box& window) {
  const double scale = std::min(window.w / 320.0, window.h / 240.0);
  const double w = 320 * scale, h = 240 * scale;
  const double left = (window.w - w) / 2, top = (window.h - h) / 2;
  std::vector<std::pair<int, int>> pixels;
  for (int y = 11; y < 189; y += 2)
    for (int x = 11; x < 149; x += 2)
      pixels.emplace_back(window.x + static_cast<int>(left + (x + 0.5) * w / 320),
                          window.y + static_cast<int>(top + (y + 0.5) * h / 200));
  return pixels;
}

// The effects whose first step of the fade-out is seen from outside: their steady picture shows
// one palette whole within two seconds, and that step moves most of its lit colours. (In the
// others trails or sprites bring colours of their own, or the first step leaves most colours as
// they were; they poll the keyboard in the same way.) Each is started where it begins; a key
// ends it as it does in the show.
void measureEffects(const std::string& show, int runs, std::vector<double>& latencies) {
  const char* effects[] = {"cube", "pyramid", "radialflow", "rotozoom", "twingradients"};
  std::mt19937 random(13);
  for (int run = 0; run < runs; ++run) {
    const char* effect = effects[run % std::size(effects)];
    Session s;
    if (!s.open({show + "/velmor.exe"}, show, nullptr, {{"VELMOR_KEYS", "0:5"}, {"VELMOR_START", effect}})) {
      std::printf("effect run %d (%s): no window\n", run, effect);
      continue;
    }
    const auto pixels = effectPixelsIn(s.box);
    // past the fade-in (30 frames), then the colours of the steady picture for two seconds
    sleepMs(1500);
    std::unordered_set<uint32_t> steady;
    const double learnEnd = nowMs() + 2000;
    while (nowMs() < learnEnd) {
      for (auto [x, y] : pixels) steady.insert(s.screen.pixel(x, y));
      sleepMs(1);
    }
    // the fade-out's first step moves every lit entry off its steady colour: most lit pixels show a
    // colour the steady picture never showed (a rare colour of the dither, or a pixel read while
    // the window paints, is a few)
    auto fadeShown = [&] {
      int unseen = 0, lit = 0;
      for (auto [x, y] : pixels) {
        const uint32_t colour = s.screen.pixel(x, y);
        if (colour == 0) continue;
        ++lit;
        unseen += steady.count(colour) == 0;
      }
      return unseen >= 16 && unseen * 2 >= lit;
    };
    // the steady picture must show no unseen colour for half a second before the key
    bool oneSteadyPalette = true;
    const double checkEnd = nowMs() + 500;
    while (oneSteadyPalette && nowMs() < checkEnd) {
      oneSteadyPalette = !fadeShown();
      sleepMs(0.5);
    }
    if (!oneSteadyPalette) {
      std::printf("effect run %d (%s): the steady picture is not one palette\n", run, effect);
      continue;
    }
    sleepMs(std::uniform_real_distribution<double>(0, retraceMs)(random));
    const double typed = nowMs();
    s.x.type(s.window, XK_space);
    double shown = -1;
    while (nowMs() - typed < 1000) {
      if (fadeShown()) {
        shown = nowMs();
        break;
      }
      sleepMs(0.05);
    }
    if (shown > 0) {
      latencies.push_back(shown - typed);
      std::printf("effect run %d (%s): %.2f ms\n", run, effect, shown - typed);
    } else {
      std::printf("effect run %d (%s): no fade within a second\n", run, effect);
    }
  }
}

void measureFrameLoop(const std::string& self, double seconds, std::vector<double>& latencies,
                      std::vector<double>& deviations) {
  Session s;
  char directory[] = "/tmp/velmor-timing-XXXXXX";
  if (!mkdtemp(directory) || !s.open({self, "--frame-loop"}, directory, "ready")) {
    std::printf("frame loop: no window\n");
    return;
  }
  const int cx = s.box.x + s.box.w / 2, cy = s.box.y + s.box.h / 2;
  // the host's time at which the loop woke at a retrace: the pictures' phase against the retraces
  const size_t readyAt = s.program.output.find("ready ");
  const double wokeAtRetrace = readyAt == std::string::npos ? -1 : std::atof(s.program.output.c_str() + readyAt + 6);
  std::vector<double> phases;
  std::mt19937 random(11);
  const double end = nowMs() + seconds * 1000;
  double nextKey = nowMs() + 1000, typed = -1, lastChange = -1;
  uint32_t last = s.screen.pixel(cx, cy);
  const uint32_t ending = 0xAA0000;  // the default palette's colour 4
  while (nowMs() < end) {
    const uint32_t now = s.screen.pixel(cx, cy);
    const double t = nowMs();
    if (now != last) {
      // an ending interrupts the alternation; only intervals between frames of the loop count
      if (lastChange > 0 && typed < 0 && last != ending && now != ending) {
        const double interval = t - lastChange;
        deviations.push_back(interval - std::round(interval / retraceMs) * retraceMs);
      }
      if (typed > 0 && now == ending) {
        latencies.push_back(t - typed);
        typed = -1;
        nextKey = t + 400 + std::uniform_real_distribution<double>(0, retraceMs)(random);
      }
      last = now;
      lastChange = t;
      if (wokeAtRetrace > 0) phases.push_back(std::fmod(t - wokeAtRetrace, retraceMs));
    }
    if (typed < 0 && t >= nextKey && now != ending) {
      typed = nowMs();
      s.x.type(s.window, XK_space);
    }
    sleepMs(0.05);
  }
  rmdir(directory);
  std::printf("a picture on the screen after the loop woke at its retrace: %s\n", figures(phases).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--frame-loop") == 0) return runFrameLoop();
  if (argc < 2) {
    std::fprintf(stderr, "usage: run_live_timing SHOW_DIR [RUNS]\n");
    return 2;
  }
  const std::string show = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  std::vector<double> menu, effect, loop, deviations;
  measureMenu(show, runs, menu);
  measureEffects(show, runs, effect);
  measureFrameLoop(testsupport::selfPath(), 30, loop, deviations);
  for (double& d : deviations) d = std::fabs(d);
  std::printf("key to picture, sound menu: %s\n", figures(menu).c_str());
  std::printf("key to picture, an effect's fade-out: %s\n", figures(effect).c_str());
  std::printf("key to picture, frame loop ending on a key: %s\n", figures(loop).c_str());
  std::printf("present intervals off the retrace grid (absolute): %s\n", figures(deviations).c_str());
  return 0;
}
