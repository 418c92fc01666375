// What the window tests need to watch a window as a person would: programs started as processes
// of their own (optionally on a terminal), a virtual X server whose screen is read back from the
// file it keeps with -fbdir, an X client that types keys into a window and closes it, and ways to
// find the picture on the screen.
//
// The X library is loaded at run time (the tests, like the show, do not link it); its headers are
// included here for its types, and with them its short macro names (None, Bool, Status).
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace testsupport {

// ---- a process with arguments, output on a pipe, optionally on a terminal of its own ----

struct Process {
  pid_t pid = -1;
  int out = -1;              // standard output (and error)
  int terminal = -1;         // master side of its terminal, when it has one
  termios terminalBefore{};  // the terminal's settings before the program started
  std::string output;

  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();  // a process still running is killed with its group

  // Reads what the program wrote, waiting up to `ms` for something.
  void read(int ms);
  // Reads until the output holds `text` (true), the output ends or `limit` has passed.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds limit);
  // The exit status (128 + signal when killed by one), or -1 when it has not ended within
  // `limit` (it is then killed).
  int wait(std::chrono::milliseconds limit);
};

// Starts `argv` in `directory` with extra settings (an empty value removes a variable), in a
// process group of its own (a session of its own with the terminal as controlling terminal when
// `withTerminal`). Fails the test when it cannot.
void start(Process& p, const std::vector<std::string>& argv, const Environment& env, const std::string& directory,
           bool withTerminal = false);

// The children of a process, from /proc.
std::vector<pid_t> childrenOf(pid_t pid);
bool processGone(pid_t pid);

// This test program's own path (to start it again as a helper program).
std::string selfPath();

// ---- the virtual X server ----

constexpr int screenWidth = 1280, screenHeight = 1024;

// What the X server shows.
struct ScreenImage {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

// An Xvfb of screenWidth x screenHeight at 24 bits on a display it chooses itself, ended with
// the object (or with the test program, however that ends).
class XServer {
 public:
  XServer() = default;
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer();
  // False when Xvfb is not installed or did not start.
  bool start();
  const std::string& display() const { return display_; }
  // The screen as it is now.
  ScreenImage read() const;
  // The file the server keeps its screen in (an XWD image, changing as the screen does), for
  // watching the screen many times a millisecond.
  std::string screenFile() const { return dir_.file("Xvfb_screen0"); }

 private:
  pid_t pid_ = -1;
  std::string display_;
  TempDir dir_;
};

// A display (":N", from 97 up) on which no X server runs: it has no socket, in /tmp or abstract,
// and no lock file.
std::string freeDisplay();

// ---- talking X to the window, through the X library SDL uses too ----

class XClient {
 public:
  XClient() = default;
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;
  ~XClient();
  bool open(const std::string& display);

  // The top-level window named `title`, waiting up to `limit` for it to be mapped; 0 when none.
  ::Window find(const char* title, std::chrono::milliseconds limit);

  struct Box { int x, y, w, h; };
  // The window's place on the screen and its size.
  Box geometry(::Window w);

  // A key press and release as the keyboard sends them, with the modifier keys held around it.
  void type(::Window w, KeySym key, const std::vector<KeySym>& modifiers = {});

  // From now on, windows mapped at the top level are counted by mapsSinceWatching().
  void watchMaps();
  int mapsSinceWatching();

  // What a window manager sends when the person clicks the window's close button.
  void close(::Window w);
  // The window destroyed from outside, not asked to close (as `xdotool windowclose` does).
  void destroy(::Window w);

  // The window's class hint (WM_CLASS) as "instance/class"; empty when it has none.
  std::string classOf(::Window w);
  // The icons the window offers the desktop (_NET_WM_ICON): each as its width, height and
  // 0xAARRGGBB pixels; empty when it offers none.
  struct IconImage {
    unsigned long width = 0, height = 0;
    std::vector<uint32_t> argb;
  };
  std::vector<IconImage> iconsOf(::Window w);

 private:
  template <typename F> void load(F& f, const char* name);
  static unsigned maskOf(KeySym m);
  void sendKey(::Window w, KeySym key, int type, unsigned state);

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
  int (*destroyWindow_)(Display*, ::Window) = nullptr;
  XErrorHandler (*setErrorHandler_)(XErrorHandler) = nullptr;
  int (*selectInput_)(Display*, ::Window, long) = nullptr;
  int (*pending_)(Display*) = nullptr;
  int (*nextEvent_)(Display*, XEvent*) = nullptr;
  Status (*classHint_)(Display*, ::Window, XClassHint*) = nullptr;
  int (*property_)(Display*, ::Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*, unsigned long*,
                   unsigned char**) = nullptr;
  int maps_ = 0;
  std::chrono::steady_clock::time_point lastKeyEvent_{};
};

// ---- finding the picture on the screen ----

struct Rect {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// The bounding box of the pixels of `colour` inside `area`.
Rect boxOf(const ScreenImage& s, const Rect& area, uint32_t colour);
// The picture inside the overscan border: the box whose edges are not the border's colour.
Rect pictureInside(const ScreenImage& s, const Rect& border, uint32_t borderColour);
// The bounding box of the pixels that are not black.
Rect litBox(const ScreenImage& s, const Rect& area);

inline uint32_t rgbOf(const std::array<uint8_t, 3>& c) {
  return (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
}

// Compares the picture on screen with a frame at every `step`-th source pixel whose neighbours
// have its colour (the middle of a patch shows the patch's own colour whatever the smoothing at
// its edges). Returns the number of samples that differ; `compared` counts them all.
int compareFlatPixels(const ScreenImage& s, const Rect& picture, const IndexedImage& frame, int step, int& compared);

// ---- a fixture: a virtual X server of its own and a client on it ----

class XDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // The settings under which the show opens its window on this test's server.
  Environment windowSettings() const;

  // The screen once `done` holds for it and it stays the same for a moment (the window has
  // finished painting), or the last screen after `limit`.
  template <typename Done> ScreenImage screenWhen(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    ScreenImage s = server.read();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      ScreenImage next = server.read();
      if ((done(next) && next.rgb == s.rgb) || std::chrono::steady_clock::now() > end) return next;
      s = std::move(next);
    }
  }

  // The window's area on the screen.
  Rect windowArea(::Window w);

  XServer server;
  XClient x;
  TempDir directory;
};

}  // namespace testsupport
