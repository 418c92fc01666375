// The window, watched as a person would: each test starts its own virtual X server (Xvfb, whose
// screen is read back from the file it keeps with -fbdir), runs a program in a window on it,
// types keys and closes the window through the X protocol, and looks at the screen, the
// screenshots, the program's output and what is left behind.
//
// The programs are the show itself and a pattern program: this test binary started again with
// its disabled WindowDisplayProgram test, which shows a known picture and reports the keys it reads.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "tests/support/program_run.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int screenWidth = 1280, screenHeight = 1024;

// ---- a process with arguments, output on a pipe, optionally on a terminal of its own ----

struct Process {
  pid_t pid = -1;
  int out = -1;        // standard output (and error)
  int terminal = -1;   // master side of its terminal, when it has one
  termios terminalBefore{};  // the terminal's settings before the program started
  std::string output;

  // Reads what the program wrote, waiting up to `ms` for something.
  void read(int ms) {
    if (out < 0) return;
    pollfd p{out, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buffer[4096];
    ssize_t n = ::read(out, buffer, sizeof buffer);
    if (n > 0) output.append(buffer, static_cast<size_t>(n));
    else if (n == 0) { close(out); out = -1; }
  }
  bool waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (output.find(text) == std::string::npos) {
      if (Clock::now() > end || out < 0) return false;
      read(50);
    }
    return true;
  }
  // The exit status, or -1 when it has not ended within `limit` (it is then killed).
  int wait(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    int status = 0;
    for (;;) {
      read(10);
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (Clock::now() > end) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
        return -1;
      }
    }
    pid = -1;
    while (out >= 0) read(100);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ~Process() {
    if (pid > 0) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
    if (terminal >= 0) close(terminal);
  }
};

// Starts `argv` in `directory` with extra settings, in a process group of its own (a session of
// its own with the terminal as controlling terminal when `withTerminal`).
void start(Process& p, const std::vector<std::string>& argv, const testsupport::Environment& env,
           const std::string& directory, bool withTerminal = false) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  std::string slaveName;
  if (withTerminal) {
    p.terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(p.terminal, 0);
    ASSERT_EQ(grantpt(p.terminal), 0);
    ASSERT_EQ(unlockpt(p.terminal), 0);
    slaveName = ptsname(p.terminal);
    ASSERT_EQ(tcgetattr(p.terminal, &p.terminalBefore), 0);
  }
  p.pid = fork();
  ASSERT_GE(p.pid, 0);
  if (p.pid == 0) {
    for (const auto& [name, value] : env) {
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    if (withTerminal) {
      setsid();
      int slave = open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
      dup2(slave, 0);
    } else {
      setpgid(0, 0);
      int input = open("/dev/null", O_RDONLY);
      dup2(input, 0);
    }
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    if (chdir(directory.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipeFds[1]);
  p.out = pipeFds[0];
}

std::vector<pid_t> childrenOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t c; file >> c;) children.push_back(c);
  return children;
}

bool processGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// ---- the virtual X server ----

struct Screen {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

uint32_t bigEndian(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

class XServer {
 public:
  bool start() {
    if (system("command -v Xvfb > /dev/null 2>&1") != 0) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // the server goes with the test, however that ends
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      const std::string size = std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24";
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-fbdir", dir_.path().c_str(),
             "-nolisten", "tcp", "-noreset", "-br", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
  }
  ~XServer() {
    if (pid_ <= 0) return;
    // A server can miss a SIGTERM that comes just before it waits for its clients; it is then
    // asked again, and after three seconds killed.
    kill(pid_, SIGTERM);
    for (int waited = 0; waitpid(pid_, nullptr, WNOHANG) == 0; ++waited) {
      if (waited == 300) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        return;
      }
      if (waited % 50 == 49) kill(pid_, SIGTERM);
      std::this_thread::sleep_for(10ms);
    }
  }
  const std::string& display() const { return display_; }

  // The screen as it is now, from the XWD file the server keeps its frame buffer in.
  Screen read() const {
    Screen s;
    std::ifstream file(dir_.file("Xvfb_screen0"), std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 100) return s;
    const uint32_t headerSize = bigEndian(&bytes[0]), width = bigEndian(&bytes[16]), height = bigEndian(&bytes[20]);
    const uint32_t bitsPerPixel = bigEndian(&bytes[44]), bytesPerLine = bigEndian(&bytes[48]);
    const uint32_t colours = bigEndian(&bytes[76]);
    const size_t start = headerSize + static_cast<size_t>(colours) * 12;
    if (bitsPerPixel != 32 || bytes.size() < start + static_cast<size_t>(bytesPerLine) * height) return s;
    s.width = static_cast<int>(width);
    s.height = static_cast<int>(height);
    s.rgb.resize(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const unsigned char* q = &bytes[start + static_cast<size_t>(y) * bytesPerLine + x * 4];
        s.rgb[static_cast<size_t>(y) * width + x] = (uint32_t{q[2]} << 16) | (uint32_t{q[1]} << 8) | q[0];
      }
    return s;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
  testsupport::TempDir dir_;
};

// ---- talking X to the window, through the X library SDL uses too ----

class XClient {
 public:
  bool open(const std::string& display) {
    library_ = dlopen("libX11.so.6", RTLD_NOW);
    if (!library_) return false;
    load(openDisplay_, "XOpenDisplay");
    load(closeDisplay_, "XCloseDisplay");
    load(queryTree_, "XQueryTree");
    load(fetchName_, "XFetchName");
    load(free_, "XFree");
    load(attributes_, "XGetWindowAttributes");
    load(translate_, "XTranslateCoordinates");
    load(internAtom_, "XInternAtom");
    load(sendEvent_, "XSendEvent");
    load(keycode_, "XKeysymToKeycode");
    load(focus_, "XSetInputFocus");
    load(sync_, "XSync");
    load(setErrorHandler_, "XSetErrorHandler");
    load(selectInput_, "XSelectInput");
    load(pending_, "XPending");
    load(nextEvent_, "XNextEvent");
    if (!sync_ || !setErrorHandler_ || !selectInput_ || !pending_ || !nextEvent_) return false;
    // Windows come and go while the show runs; a request about one that has just gone must not
    // end the test (the X library's default handler exits the process).
    setErrorHandler_([](Display*, XErrorEvent*) { return 0; });
    display_ = openDisplay_(display.c_str());
    return display_ != nullptr;
  }
  ~XClient() {
    if (display_) closeDisplay_(display_);
    if (library_) dlclose(library_);
  }

  // The top-level window named `title`, waiting up to `limit` for it to be mapped.
  ::Window find(const char* title, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    do {
      ::Window rootReturn, parent, *children = nullptr;
      unsigned count = 0;
      ::Window found = 0;
      if (queryTree_(display_, DefaultRootWindow(display_), &rootReturn, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
          char* name = nullptr;
          if (fetchName_(display_, children[i], &name) && name) {
            XWindowAttributes a{};
            if (std::strcmp(name, title) == 0 && attributes_(display_, children[i], &a) && a.map_state == IsViewable)
              found = children[i];
            free_(name);
          }
        }
        if (children) free_(children);
      }
      if (found) return found;
      std::this_thread::sleep_for(20ms);
    } while (Clock::now() < end);
    return 0;
  }

  struct Box { int x, y, w, h; };
  Box geometry(::Window w) {
    XWindowAttributes a{};
    attributes_(display_, w, &a);
    int x = 0, y = 0;
    ::Window child;
    translate_(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }

  // A key press and release as the keyboard sends them, with the modifier keys held around it.
  void type(::Window w, KeySym key, const std::vector<KeySym>& modifiers = {}) {
    focus_(display_, w, RevertToParent, CurrentTime);
    unsigned state = 0;
    for (KeySym m : modifiers) {
      sendKey(w, m, KeyPress, state);
      state |= maskOf(m);
    }
    sendKey(w, key, KeyPress, state);
    sendKey(w, key, KeyRelease, state);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) {
      state &= ~maskOf(*m);
      sendKey(w, *m, KeyRelease, state);
    }
    sync_(display_, False);
  }

  // From now on, windows mapped at the top level are counted by mapsSinceWatching().
  void watchMaps() {
    selectInput_(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    sync_(display_, False);
  }
  int mapsSinceWatching() {
    sync_(display_, False);
    while (pending_(display_)) {
      XEvent e;
      nextEvent_(display_, &e);
      maps_ += e.type == MapNotify;
    }
    return maps_;
  }

  // What a window manager sends when the person clicks the window's close button.
  void close(::Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = internAtom_(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(internAtom_(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    sendEvent_(display_, w, False, NoEventMask, &e);
    sync_(display_, False);
  }

 private:
  template <typename F> void load(F& f, const char* name) { f = reinterpret_cast<F>(dlsym(library_, name)); }
  static unsigned maskOf(KeySym m) {
    if (m == XK_Shift_L) return ShiftMask;
    if (m == XK_Control_L) return ControlMask;
    if (m == XK_Alt_L) return Mod1Mask;
    return 0;
  }
  void sendKey(::Window w, KeySym key, int type, unsigned state) {
    XEvent e{};
    e.xkey.type = type;
    e.xkey.display = display_;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(display_);
    e.xkey.time = CurrentTime;
    e.xkey.same_screen = True;
    e.xkey.state = state;
    e.xkey.keycode = keycode_(display_, key);
    sendEvent_(display_, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
  }

  void* library_ = nullptr;
  Display* display_ = nullptr;
  Display* (*openDisplay_)(const char*) = nullptr;
  int (*closeDisplay_)(Display*) = nullptr;
  Status (*queryTree_)(Display*, ::Window, ::Window*, ::Window*, ::Window**, unsigned*) = nullptr;
  Status (*fetchName_)(Display*, ::Window, char**) = nullptr;
  int (*free_)(void*) = nullptr;
  Status (*attributes_)(Display*, ::Window, XWindowAttributes*) = nullptr;
  Bool (*translate_)(Display*, ::Window, ::Window, int, int, int*, int*, ::Window*) = nullptr;
  Atom (*internAtom_)(Display*, const char*, Bool) = nullptr;
  Status (*sendEvent_)(Display*, ::Window, Bool, long, XEvent*) = nullptr;
  KeyCode (*keycode_)(Display*, KeySym) = nullptr;
  int (*focus_)(Display*, ::Window, int, Time) = nullptr;
  int (*sync_)(Display*, Bool) = nullptr;
  XErrorHandler (*setErrorHandler_)(XErrorHandler) = nullptr;
  int (*selectInput_)(Display*, ::Window, long) = nullptr;
  int (*pending_)(Display*) = nullptr;
  int (*nextEvent_)(Display*, XEvent*) = nullptr;
  int maps_ = 0;
};

// ---- finding the picture on the screen ----

struct Rect {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// The bounding box of the pixels of `colour` inside `area`.
Rect boxOf(const Screen& s, const Rect& area, uint32_t colour) {
  Rect r{area.right + 1, area.bottom + 1, area.left - 1, area.top - 1};
  for (int y = area.top; y <= area.bottom; ++y)
    for (int x = area.left; x <= area.right; ++x)
      if (s.at(x, y) == colour) {
        r.left = std::min(r.left, x);
        r.right = std::max(r.right, x);
        r.top = std::min(r.top, y);
        r.bottom = std::max(r.bottom, y);
      }
  return r;
}

// The picture inside the overscan border: the box whose edges are not the border's colour.
Rect pictureInside(const Screen& s, const Rect& border, uint32_t borderColour) {
  Rect p = border;
  const int midY = (border.top + border.bottom) / 2, midX = (border.left + border.right) / 2;
  while (p.left < p.right && s.at(p.left, midY) == borderColour) ++p.left;
  while (p.right > p.left && s.at(p.right, midY) == borderColour) --p.right;
  while (p.top < p.bottom && s.at(midX, p.top) == borderColour) ++p.top;
  while (p.bottom > p.top && s.at(midX, p.bottom) == borderColour) --p.bottom;
  return p;
}

// The bounding box of the pixels that are not black.
Rect litBox(const Screen& s, const Rect& area) {
  Rect r{area.right + 1, area.bottom + 1, area.left - 1, area.top - 1};
  for (int y = area.top; y <= area.bottom; ++y)
    for (int x = area.left; x <= area.right; ++x)
      if (s.at(x, y) != 0) {
        r.left = std::min(r.left, x);
        r.right = std::max(r.right, x);
        r.top = std::min(r.top, y);
        r.bottom = std::max(r.bottom, y);
      }
  return r;
}

uint32_t rgbOf(const std::array<uint8_t, 3>& c) { return (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2]; }

// Compares the picture on screen with a frame at every `step`-th source pixel whose neighbours
// have its colour (the middle of a patch shows the patch's own colour whatever the smoothing at
// its edges). Returns the number of samples that differ; `compared` counts them all.
int compareFlatPixels(const Screen& s, const Rect& picture, const testsupport::IndexedImage& frame, int step,
                      int& compared) {
  int differ = 0;
  compared = 0;
  for (uint32_t cy = 1; cy + 1 < frame.height; cy += step)
    for (uint32_t cx = 1; cx + 1 < frame.width; cx += step) {
      const uint8_t index = frame.at(cx, cy);
      bool flat = true;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) flat = flat && frame.at(cx + dx, cy + dy) == index;
      if (!flat) continue;
      const int x = picture.left + static_cast<int>((cx + 0.5) * picture.width() / frame.width);
      const int y = picture.top + static_cast<int>((cy + 0.5) * picture.height() / frame.height);
      ++compared;
      if (s.at(x, y) != rgbOf(frame.colourAt(cx, cy))) ++differ;
    }
  return differ;
}

// ---- the pattern program ----

// Colours of the pattern: a border, and blocks in a checker of two colours, in both modes.
constexpr uint8_t patternBorder = 9, checkerA = 20, checkerB = 21, overscanIndex = 5;
constexpr uint8_t dacOf[][3] = {{0, 0, 0}, {63, 10, 10}, {10, 63, 10}, {10, 10, 63}};
constexpr int block13h = 20;  // pixels of a checker block in mode 13h (16 x 10 blocks)

void setDac(uint8_t index, const uint8_t rgb[3]) {
  pc::outPort(0x3C8, index);
  for (int k = 0; k < 3; ++k) pc::outPort(0x3C9, rgb[k]);
}

void setOverscan(uint8_t index) {
  pc::inPort(0x3DA);  // resets the attribute controller's flip-flop
  pc::outPort(0x3C0, 0x11 | 0x20);
  pc::outPort(0x3C0, index);
}

// Draws the pattern, then reports each key it reads ("key N") until ESC.
void runPattern(const std::string& mode) {
  pc::bootMachine(pc::Role::tool);
  if (mode == "13h") {
    pc::biosSetMode(0x13);
    setDac(checkerA, dacOf[1]);
    setDac(checkerB, dacOf[2]);
    setDac(patternBorder, dacOf[3]);
    setDac(overscanIndex, dacOf[1]);
    uint8_t* pixels = pc::mode13hMemory();
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const bool edge = x == 0 || y == 0 || x == 319 || y == 199;
        pixels[y * 320 + x] = edge ? patternBorder : ((x / block13h + y / block13h) % 2 ? checkerB : checkerA);
      }
    setOverscan(overscanIndex);
  } else {
    // text: every cell a full block, in a checker of cells of attribute colours 1 and 2 on
    // colour 4's border
    pc::biosSetMode(0x03);
    uint8_t* cells = pc::textMemory();
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) {
        cells[(r * 80 + c) * 2] = 0xDB;
        cells[(r * 80 + c) * 2 + 1] = static_cast<uint8_t>((r + c) % 2 ? 0x01 : 0x02);
      }
    setOverscan(4);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    const uint8_t key = pc::readKey();
    if (key == 'b' && mode == "13h") {
      // two bands far apart swap their checker colours; the rows between stay as they are
      uint8_t* pixels = pc::mode13hMemory();
      for (int y : {30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169})
        for (int x = 1; x < 319; ++x) {
          uint8_t& p = pixels[y * 320 + x];
          p = p == checkerA ? checkerB : checkerA;
        }
    }
    std::printf("key %d\n", key);
    std::fflush(stdout);
    if (key == 27) break;
  }
  pc::exitProgram(0);
}

std::string selfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// ---- the fixture ----

class WindowDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.start()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(x.open(server.display())) << "cannot talk to the X server " << server.display();
  }

  testsupport::Environment windowSettings() const {
    return {{"DISPLAY", server.display()}, {"WAYLAND_DISPLAY", ""}, {"VELMOR_VIDEO", "window"},
            {"VELMOR_CLOCK", ""}, {"VELMOR_MACHINE_FD", ""}, {"SDL_AUDIODRIVER", "dummy"}};
  }

  void startPattern(Process& p, const std::string& mode, const std::string& renderer = "") {
    testsupport::Environment env = windowSettings();
    env.push_back({"VELMOR_TEST_PATTERN", mode});
    env.push_back({"SDL_RENDER_DRIVER", renderer});
    start(p, {selfPath(), "--gtest_filter=WindowDisplayProgram.DISABLED_Pattern", "--gtest_also_run_disabled_tests"}, env,
          directory.path());
    ASSERT_TRUE(p.waitForOutput("ready", 20s)) << p.output;
  }

  // The screen once `done` holds for it and it stays the same for a moment (the window has
  // finished painting), or the last screen after `limit`.
  template <typename Done> Screen screenWhen(Done done, std::chrono::milliseconds limit = 10s) {
    const auto end = Clock::now() + limit;
    Screen s = server.read();
    for (;;) {
      std::this_thread::sleep_for(60ms);
      Screen next = server.read();
      if ((done(next) && next.rgb == s.rgb) || Clock::now() > end) return next;
      s = std::move(next);
    }
  }

  Rect windowArea(::Window w) {
    const XClient::Box b = x.geometry(w);
    return {b.x, b.y, b.x + b.w - 1, b.y + b.h - 1};
  }

  XServer server;
  XClient x;
  testsupport::TempDir directory;
};

TEST(WindowDisplayProgram, DISABLED_Pattern) {
  const char* mode = std::getenv("VELMOR_TEST_PATTERN");
  if (mode) runPattern(mode);
}

// The screenshot that F12 wrote, named on the program's output.
std::string screenshotOf(Process& p, const testsupport::TempDir& directory) {
  const size_t before = p.output.find("velmor-");
  if (before == std::string::npos && !p.waitForOutput("velmor-", 5s)) return "";
  p.waitForOutput(".png\n", 5s);
  const size_t at = p.output.find("velmor-");
  const size_t end = p.output.find(".png", at);
  return end == std::string::npos ? "" : directory.file(p.output.substr(at, end + 4 - at));
}

struct ModeCase {
  const char* name;
  const char* mode;
  const char* renderer;    // SDL_RENDER_DRIVER: empty, the presenter's own composing
  uint32_t width, height;  // the frame's own size
  int block;               // source pixels between samples (not a divisor of the pattern's cells)
  uint32_t overscan;       // the border's colour on screen
};

std::ostream& operator<<(std::ostream& out, const ModeCase& c) { return out << c.name; }

class WindowDisplayModes : public WindowDisplay, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(WindowDisplayModes, ShowsTheFrameIn43WithItsColoursAndF12SavesIt) {
  const ModeCase& c = GetParam();
  Process p;
  ASSERT_NO_FATAL_FAILURE(startPattern(p, c.mode, c.renderer));
  const ::Window w = x.find("Velmor", 10s);
  ASSERT_NE(w, 0u);
  const Rect area = windowArea(w);
  const Screen s = screenWhen([&](const Screen& sc) { return boxOf(sc, area, c.overscan).width() > 100; });
  const Rect border = boxOf(s, area, c.overscan);
  ASSERT_GT(border.width(), 100) << "no overscan border on screen";
  const Rect picture = pictureInside(s, border, c.overscan);

  // 4:3, centred in the window, inside a border on every side
  EXPECT_NEAR(static_cast<double>(picture.width()) / picture.height(), 4.0 / 3.0, 0.01);
  EXPECT_NEAR(picture.left - area.left, area.right - picture.right, 2);
  EXPECT_NEAR(picture.top - area.top, area.bottom - picture.bottom, 2);
  EXPECT_GT(picture.left, border.left);
  EXPECT_GT(picture.top, border.top);
  EXPECT_LT(picture.right, border.right);
  EXPECT_LT(picture.bottom, border.bottom);

  x.type(w, XK_F12);
  const std::string shot = screenshotOf(p, directory);
  ASSERT_FALSE(shot.empty()) << p.output;
  testsupport::IndexedImage frame;
  ASSERT_TRUE(testsupport::readIndexedPng(shot, frame)) << shot;
  EXPECT_EQ(frame.width, c.width);
  EXPECT_EQ(frame.height, c.height);
  // the file holds what the window shows, block for block
  int compared = 0;
  EXPECT_EQ(compareFlatPixels(s, picture, frame, c.block, compared), 0);
  EXPECT_GT(compared, 100);
  // and the two checker colours are both there (a uniform picture would match trivially)
  std::set<uint32_t> colours;
  for (uint32_t y = 0; y < frame.height; y += 7)
    for (uint32_t xx = 0; xx < frame.width; xx += 7) colours.insert(rgbOf(frame.colourAt(xx, y)));
  EXPECT_GE(colours.size(), 2u);

  x.type(w, XK_Escape);
  EXPECT_EQ(p.wait(10s), 0) << p.output;
}

// Overscan colour on screen: DAC entry 5 in mode 13h (set to 63,10,10), text colour 4 (the
// default text palette's red, 42,0,0). Each mode composed by the presenter (as wherever OpenGL
// runs on the processor) and drawn by an OpenGL renderer (as with a graphics card).
INSTANTIATE_TEST_SUITE_P(Modes, WindowDisplayModes,
                         ::testing::Values(ModeCase{"Mode13h", "13h", "", 320, 200, 7, 0xFF2828},
                                           ModeCase{"Text", "text", "", 720, 400, 5, 0xAA0000},
                                           ModeCase{"Mode13hOpenGl", "13h", "opengl", 320, 200, 7, 0xFF2828},
                                           ModeCase{"TextOpenGl", "text", "opengl", 720, 400, 5, 0xAA0000}),
                         [](const ::testing::TestParamInfo<ModeCase>& m) { return std::string(m.param.name); });

// Choosing how to paint (an OpenGL renderer tried and given up under a virtual X server) happens
// before the window shows: one window appears and stays, none flashes and goes.
TEST_F(WindowDisplay, OneWindowAppearsAndStays) {
  x.watchMaps();
  Process p;
  ASSERT_NO_FATAL_FAILURE(startPattern(p, "13h"));
  const ::Window w = x.find("Velmor", 10s);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(x.mapsSinceWatching(), 1);
  x.type(w, XK_Escape);
  EXPECT_EQ(p.wait(10s), 0) << p.output;
}

// Where only some rows of the picture change, the window redraws those and keeps the rows
// between them: what it shows afterwards is the new frame, block for block.
TEST_F(WindowDisplay, RowsThatChangeAreRedrawnAndTheRowsBetweenKept) {
  Process p;
  ASSERT_NO_FATAL_FAILURE(startPattern(p, "13h"));
  const ::Window w = x.find("Velmor", 10s);
  ASSERT_NE(w, 0u);
  const Rect area = windowArea(w);
  const uint32_t overscan = 0xFF2828;
  const Screen before = screenWhen([&](const Screen& sc) { return boxOf(sc, area, overscan).width() > 100; });
  const Rect picture = pictureInside(before, boxOf(before, area, overscan), overscan);
  const auto sample = [&](const Screen& sc, int sx, int sy) {
    return sc.at(picture.left + static_cast<int>((sx + 0.5) * picture.width() / 320),
                 picture.top + static_cast<int>((sy + 0.5) * picture.height() / 200));
  };
  x.type(w, XK_b);
  const Screen after = screenWhen([&](const Screen& sc) { return sample(sc, 10, 35) != sample(before, 10, 35); });
  ASSERT_NE(sample(after, 10, 35), sample(before, 10, 35)) << "the upper band did not change";
  EXPECT_NE(sample(after, 10, 165), sample(before, 10, 165)) << "the lower band did not change";
  EXPECT_EQ(sample(after, 10, 100), sample(before, 10, 100));
  x.type(w, XK_F12);
  const std::string shot = screenshotOf(p, directory);
  ASSERT_FALSE(shot.empty()) << p.output;
  testsupport::IndexedImage frame;
  ASSERT_TRUE(testsupport::readIndexedPng(shot, frame)) << shot;
  int compared = 0;
  EXPECT_EQ(compareFlatPixels(after, picture, frame, 3, compared), 0);
  EXPECT_GT(compared, 1000);
  x.type(w, XK_Escape);
  EXPECT_EQ(p.wait(10s), 0) << p.output;
}

TEST_F(WindowDisplay, AltEnterTogglesFullscreenAndBack) {
  Process p;
  ASSERT_NO_FATAL_FAILURE(startPattern(p, "13h"));
  const ::Window w = x.find("Velmor", 10s);
  ASSERT_NE(w, 0u);
  const XClient::Box windowed = x.geometry(w);
  const uint32_t overscan = 0xFF2828;
  const Rect whole{0, 0, screenWidth - 1, screenHeight - 1};
  const Screen before = screenWhen([&](const Screen& s) { return boxOf(s, whole, overscan).width() > 100; });
  const Rect smallBorder = boxOf(before, whole, overscan);

  x.type(w, XK_Return, {XK_Alt_L});
  const auto fullscreen = [&](const Screen& s) { return boxOf(s, whole, overscan).width() > windowed.w; };
  const Screen full = screenWhen(fullscreen);
  const XClient::Box covering = x.geometry(w);
  EXPECT_EQ(covering.x, 0);
  EXPECT_EQ(covering.y, 0);
  EXPECT_EQ(covering.w, screenWidth);
  EXPECT_EQ(covering.h, screenHeight);
  const Rect bigBorder = boxOf(full, whole, overscan);
  const Rect bigPicture = pictureInside(full, bigBorder, overscan);
  EXPECT_GT(bigBorder.width(), smallBorder.width());
  EXPECT_NEAR(static_cast<double>(bigPicture.width()) / bigPicture.height(), 4.0 / 3.0, 0.01);
  EXPECT_NEAR(bigPicture.left, screenWidth - 1 - bigPicture.right, 2);

  x.type(w, XK_Return, {XK_Alt_L});
  const Screen back = screenWhen([&](const Screen& s) { return !fullscreen(s); });
  const XClient::Box restored = x.geometry(w);
  EXPECT_EQ(restored.x, windowed.x);
  EXPECT_EQ(restored.y, windowed.y);
  EXPECT_EQ(restored.w, windowed.w);
  EXPECT_EQ(restored.h, windowed.h);
  const Rect againBorder = boxOf(back, whole, overscan);
  EXPECT_EQ(againBorder.width(), smallBorder.width());
  EXPECT_EQ(againBorder.left, smallBorder.left);

  x.type(w, XK_Escape);
  EXPECT_EQ(p.wait(10s), 0) << p.output;
  // the window's own keys never reached the program
  EXPECT_EQ(p.output.find("key 13\n"), std::string::npos) << p.output;
}

TEST_F(WindowDisplay, KeysReachTheProgramAsTheBiosDeliversThem) {
  struct KeyCase {
    KeySym key;
    std::vector<KeySym> modifiers;
    std::vector<int> read;  // what readKey returns for it, nothing for the window's own keys
  };
  const std::vector<KeyCase> cases = {
      {XK_a, {}, {'a'}},
      {XK_z, {XK_Shift_L}, {'Z'}},
      {XK_5, {}, {'5'}},
      {XK_space, {}, {' '}},
      {XK_Return, {}, {13}},
      {XK_c, {XK_Control_L}, {3}},
      {XK_Up, {}, {0, 0x48}},
      {XK_F1, {}, {0, 0x3B}},
      {XK_F12, {}, {}},                    // a screenshot
      {XK_Return, {XK_Alt_L}, {}},         // fullscreen
      {XK_Return, {XK_Alt_L}, {}},         // and back
      {XK_Escape, {}, {27}},
  };
  Process p;
  ASSERT_NO_FATAL_FAILURE(startPattern(p, "13h"));
  const ::Window w = x.find("Velmor", 10s);
  ASSERT_NE(w, 0u);
  std::string expected;
  for (const KeyCase& k : cases) {
    x.type(w, k.key, k.modifiers);
    std::this_thread::sleep_for(50ms);  // one key at a time, as typed
    for (int code : k.read) expected += "key " + std::to_string(code) + "\n";
  }
  EXPECT_EQ(p.wait(10s), 0) << p.output;
  std::string keys;
  for (size_t at = p.output.find("key "); at != std::string::npos; at = p.output.find("key ", at + 1))
    keys += p.output.substr(at, p.output.find('\n', at) + 1 - at);
  EXPECT_EQ(keys, expected) << p.output;
}

// ---- the show itself ----

class WindowDisplayShow : public WindowDisplay {
 protected:
  // Starts the show, waits for its menu, chooses silence and waits until part one shows a
  // picture in mode 13h.
  void startShowToPartOne(Process& p, bool withTerminal = false) {
    shmBefore = shmEntries();
    start(p, {std::string(VELMOR_SHOW_DIR) + "/velmor.exe"}, windowSettings(), VELMOR_SHOW_DIR, withTerminal);
    window = x.find("Velmor", 10s);
    ASSERT_NE(window, 0u);
    // the window's place is asked again while waiting: it may still be moving when first seen
    Rect area;
    const Screen menu = screenWhen([&](const Screen& s) {
      area = windowArea(window);
      return litBox(s, area).width() > 100;
    }, 20s);
    const Rect whole{0, 0, menu.width - 1, menu.height - 1};
    const Rect lit = litBox(menu, whole);
    ASSERT_GT(litBox(menu, area).width(), 100)
        << "no menu in the window at " << area.left << "," << area.top << " to " << area.right << "," << area.bottom
        << "; lit on screen " << lit.left << "," << lit.top << " to " << lit.right << "," << lit.bottom << "\n"
        << p.output;
    x.type(window, XK_5);
    const auto end = Clock::now() + 20s;
    while (childrenOf(p.pid).empty() && Clock::now() < end) std::this_thread::sleep_for(20ms);
    const std::vector<pid_t> c = childrenOf(p.pid);
    ASSERT_EQ(c.size(), 1u) << "part one did not start\n" << p.output;
    part = c[0];
  }

  static std::set<std::string> shmEntries() {
    const std::vector<std::string> files = testsupport::listFiles("/dev/shm");
    return {files.begin(), files.end()};
  }

  // Everything the show started is gone and it left no shared memory behind.
  void expectNothingLeft(pid_t launcher) {
    EXPECT_TRUE(processGone(launcher));
    EXPECT_TRUE(processGone(part)) << "part one outlived the launcher";
    EXPECT_EQ(shmEntries(), shmBefore);
  }

  ::Window window = 0;
  pid_t part = -1;
  std::set<std::string> shmBefore;
};

TEST_F(WindowDisplayShow, PartOneShowsMode13hIn43AndF12SavesThePictureShown) {
  Process p;
  ASSERT_NO_FATAL_FAILURE(startShowToPartOne(p));
  const Rect area = windowArea(window);
  // the intro's picture: most of the window's middle is lit
  const auto lit = [&](const Screen& sc) {
    int n = 0;
    for (int y = area.top + area.height() / 4; y < area.bottom - area.height() / 4; y += 8)
      for (int xx = area.left + area.width() / 4; xx < area.right - area.width() / 4; xx += 8) n += sc.at(xx, y) != 0;
    return n > 500;
  };
  screenWhen(lit, 30s);
  x.type(window, XK_F12);
  ASSERT_TRUE(p.waitForOutput(".png\n", 5s)) << p.output;
  const Screen s = server.read();
  const size_t at = p.output.find("velmor-");
  ASSERT_NE(at, std::string::npos) << p.output;
  const std::string file = std::string(VELMOR_SHOW_DIR) + "/" + p.output.substr(at, p.output.find(".png", at) + 4 - at);
  testsupport::IndexedImage frame;
  ASSERT_TRUE(testsupport::readIndexedPng(file, frame)) << file;
  std::remove(file.c_str());
  ASSERT_EQ(frame.width, 320u);
  ASSERT_EQ(frame.height, 200u);

  // Where the frame's lit pixels are and where they are on screen gives the picture's place
  // and scale on each axis; its shape is 4:3.
  Rect inFrame{320, 200, -1, -1};
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t xx = 0; xx < 320; ++xx)
      if (rgbOf(frame.colourAt(xx, y)) != 0) {
        inFrame.left = std::min(inFrame.left, static_cast<int>(xx));
        inFrame.right = std::max(inFrame.right, static_cast<int>(xx));
        inFrame.top = std::min(inFrame.top, static_cast<int>(y));
        inFrame.bottom = std::max(inFrame.bottom, static_cast<int>(y));
      }
  const Rect onScreen = litBox(s, area);
  ASSERT_GT(inFrame.width(), 160);
  ASSERT_GT(inFrame.height(), 100);
  const double sx = static_cast<double>(onScreen.width()) / inFrame.width();
  const double sy = static_cast<double>(onScreen.height()) / inFrame.height();
  EXPECT_NEAR(320 * sx / (200 * sy), 4.0 / 3.0, 0.03);
  Rect picture;
  picture.left = static_cast<int>(onScreen.left - inFrame.left * sx + 0.5);
  picture.top = static_cast<int>(onScreen.top - inFrame.top * sy + 0.5);
  picture.right = picture.left + static_cast<int>(320 * sx + 0.5) - 1;
  picture.bottom = picture.top + static_cast<int>(200 * sy + 0.5) - 1;
  EXPECT_NEAR(picture.left - area.left, area.right - picture.right, 3);

  // the screenshot is the picture on screen: sampled at the middle of source pixels, nearly all
  // agree (the intro keeps moving between the key press and the look at the screen)
  int same = 0, samples = 0;
  for (uint32_t y = 2; y < 200; y += 6)
    for (uint32_t xx = 2; xx < 320; xx += 6) {
      const uint32_t want = rgbOf(frame.colourAt(xx, y));
      const uint32_t got = s.at(picture.left + static_cast<int>((xx + 0.5) * sx), picture.top + static_cast<int>((y + 0.5) * sy));
      int worst = 0;
      for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((want >> shift) & 255) - static_cast<int>((got >> shift) & 255)));
      same += worst <= 24;
      ++samples;
    }
  EXPECT_GT(same, samples * 9 / 10) << same << " of " << samples;
  x.close(window);
  EXPECT_EQ(p.wait(10s), 0) << p.output;
}

TEST_F(WindowDisplayShow, ClosingTheWindowEndsTheWholeShowWithNothingLeft) {
  Process p;
  ASSERT_NO_FATAL_FAILURE(startShowToPartOne(p));
  const pid_t launcher = p.pid;
  x.close(window);
  EXPECT_EQ(p.wait(10s), 0) << p.output;
  expectNothingLeft(launcher);
}

struct SignalCase {
  const char* name;
  bool terminalCtrlC;  // typed on the terminal (the whole group gets SIGINT), else SIGTERM to the launcher
  bool headless;
};

std::ostream& operator<<(std::ostream& out, const SignalCase& c) { return out << c.name; }

class WindowDisplaySignals : public WindowDisplayShow, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(WindowDisplaySignals, EndTheWholeShowCleanlyAndLeaveTheTerminalAsItWas) {
  const SignalCase& c = GetParam();
  Process p;
  if (c.headless) {
    shmBefore = shmEntries();
    testsupport::Environment env = windowSettings();
    env.push_back({"VELMOR_VIDEO", "headless"});
    env.push_back({"VELMOR_CLOCK", "real"});
    env.push_back({"VELMOR_KEYS", "0.2:5"});
    start(p, {std::string(VELMOR_SHOW_DIR) + "/velmor.exe"}, env, VELMOR_SHOW_DIR, true);
    const auto end = Clock::now() + 20s;
    while (childrenOf(p.pid).empty() && Clock::now() < end) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(childrenOf(p.pid).size(), 1u) << p.output;
    part = childrenOf(p.pid)[0];
  } else {
    ASSERT_NO_FATAL_FAILURE(startShowToPartOne(p, true));
  }
  std::this_thread::sleep_for(500ms);
  const pid_t launcher = p.pid;
  if (c.terminalCtrlC) {
    const termios& before = p.terminalBefore;
    const char interrupt = static_cast<char>(before.c_cc[VINTR]);
    ASSERT_EQ(write(p.terminal, &interrupt, 1), 1);
  } else {
    kill(launcher, SIGTERM);
  }
  EXPECT_EQ(p.wait(10s), 0) << p.output;
  expectNothingLeft(launcher);
  const termios& before = p.terminalBefore;
  termios after{};
  ASSERT_EQ(tcgetattr(p.terminal, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

INSTANTIATE_TEST_SUITE_P(Signals, WindowDisplaySignals,
                         ::testing::Values(SignalCase{"CtrlCInWindow", true, false},
                                           SignalCase{"TermInWindow", false, false},
                                           SignalCase{"CtrlCHeadless", true, true}),
                         [](const ::testing::TestParamInfo<SignalCase>& m) { return std::string(m.param.name); });

}  // namespace

namespace {

// Without a display to open a window on, the show runs headless and says so once.
struct NoDisplayCase {
  const char* name;
  const char* display;  // empty: no DISPLAY at all
};

std::ostream& operator<<(std::ostream& out, const NoDisplayCase& c) { return out << c.name; }

class WindowDisplayHeadless : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(WindowDisplayHeadless, TheShowRunsHeadlessWithAOneLineNotice) {
  Process p;
  const testsupport::Environment env = {{"DISPLAY", GetParam().display}, {"WAYLAND_DISPLAY", ""}, {"VELMOR_VIDEO", ""},
                                        {"VELMOR_CLOCK", ""},               {"VELMOR_MACHINE_FD", ""},
                                        {"VELMOR_KEYS", "0.5:6"},           {"SDL_AUDIODRIVER", "dummy"}};
  ASSERT_NO_FATAL_FAILURE(start(p, {std::string(VELMOR_SHOW_DIR) + "/velmor.exe"}, env, VELMOR_SHOW_DIR));
  EXPECT_EQ(p.wait(30s), 0) << p.output;
  int notices = 0;
  for (size_t at = p.output.find("running headless"); at != std::string::npos; at = p.output.find("running headless", at + 1))
    ++notices;
  EXPECT_EQ(notices, 1) << p.output;
  // the menu ran: its text reached the terminal's side
  EXPECT_NE(p.output.find("Quit"), std::string::npos) << p.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowDisplayHeadless,
                         ::testing::Values(NoDisplayCase{"NoDisplayVariable", ""},
                                           NoDisplayCase{"NoServerAtTheDisplay", ":97"}),
                         [](const ::testing::TestParamInfo<NoDisplayCase>& m) { return std::string(m.param.name); });

}  // namespace
