// The display: one SDL2 window that shows the machine's latest latched frame, in its 4:3 shape
// (800 x 600 as is), scaled as VELMOR_SCALE says (sharply by default), centred and letterboxed,
// surrounded by the overscan colour.
// It also stands for the keyboard's wire: key presses become BIOS key codes in the machine's
// keyboard buffer, Alt+Enter toggles fullscreen, F12 saves the displayed frame (Shift+F12 what the
// window shows), Pause pauses the machine (and the title says so) until pressed again, and
// closing the window asks the running programs to end. The window carries the show's icon and
// the class name "velmor", so a desktop ties it to the show's menu entry.
//
// The presenter runs on a thread of its own in the process that owns the window, so the program
// on the machine (in this process or a child) never waits for the display. This file holds the
// window, its events and the thread; the painting is a backend's (present_backend.h): an SDL
// renderer with a graphics card, or the presenter's own composing where OpenGL would only be
// emulated on the processor.
//
// The window sleeps until something happens: a window event, or a frame latched by the machine
// at its retrace (through the frame signal: on X the window waits for it and its X connection
// together, elsewhere a small thread turns it into an SDL event). On X it also wakes by itself at
// the retrace it expects the next frame at, and the program then writes no signal for that
// frame. Without vertical sync every frame is painted as it comes; with it the display's refresh
// paces the painting, and the choice of frame at each refresh follows VELMOR_PRESENT
// (present_schedule.h).
#include <SDL.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pc/clock.h"
#include "pc/clock/clock_real.h"
#include "pc/frame.h"
#include "pc/machine.h"
#include "pc/board/machine_state.h"
#include "host/window/paint/present_backend.h"
#include "host/window/present_host.h"
#include "host/window/present_schedule.h"
#include "host/window/presenter.h"
#include "host/start/settings.h"

namespace host {
namespace {

using present::PresentBackend;

constexpr int defaultWidth = 960, defaultHeight = 720;
// How long the window sleeps at most when neither an event nor a frame comes (it then looks
// again); without a frame signal, how long it waits for events before it looks for a frame.
constexpr int idleWaitMs = 250, pollWaitMs = 4;
// How long after the program latched the last frame, counted from its retrace, the window looks
// for the next one after the next retrace: the program latches a frame when it next waits after
// the retrace began, once it has drawn, and a frame loop takes about as long each frame. (A frame
// latched later comes by the signal; the shorter the delay, the less the frames that come so and
// those the window looks for stand apart on the screen.)
constexpr int64_t lookDelayNs = 500000;

// The window's class name (WM_CLASS on X, the application id on Wayland): the desktop entry's.
constexpr const char* windowClass = "velmor";

std::thread presenterThread;
std::atomic<bool> presenterRunning{false};
const uint8_t* iconPixels = nullptr;
int iconSize = 0;

void setIcon(SDL_Window* window) {
  if (!iconPixels || iconSize <= 0) return;
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(iconPixels), iconSize, iconSize, 32,
                                                         iconSize * 4, SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

// Machine time at the host's monotonic time `host` (on the virtual clock too: with a window,
// machine time keeps pace with the host's).
int64_t machineNsAt(int64_t host) { return pc::realClockNs(pc::machine().clockRecord, host); }

int64_t retraceNsOf(uint16_t mode) { return static_cast<int64_t>(1e9 / pc::modeRetraceHz(mode)); }

// Makes the frame signal readable, to wake whoever waits for it.
void raiseSignal(int signal) {
  const uint64_t one = 1;
  ssize_t ignored = write(signal, &one, sizeof one);
  (void)ignored;
}

// Off X: turns the machine's frame signal into an SDL event, so that the window sleeps in SDL's
// wait for events and wakes at once for either.
class FrameWaker {
 public:
  bool start() {
    signal_ = latchedFrameSignal();
    event_ = SDL_RegisterEvents(1);
    if (signal_ < 0 || event_ == static_cast<uint32_t>(-1)) return false;
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
  }
  void stop() {
    if (!running_.exchange(false)) return;
    raiseSignal(signal_);  // wakes the thread now
    thread_.join();
  }
  // The window took the event: the next frame posts another.
  bool taken(uint32_t type) {
    if (type != event_) return false;
    posted_.store(false);
    return true;
  }

 private:
  void run() {
    while (running_.load()) {
      pollfd p{signal_, POLLIN, 0};
      if (poll(&p, 1, idleWaitMs) <= 0) continue;
      clearLatchedFrameSignal();
      if (posted_.exchange(true)) continue;  // one event waits already
      SDL_Event e{};
      e.type = event_;
      SDL_PushEvent(&e);
    }
  }
  int signal_ = -1;
  uint32_t event_ = 0;
  std::atomic<bool> running_{false}, posted_{false};
  std::thread thread_;
};

struct Window {
  SDL_Window* window = nullptr;
  std::unique_ptr<PresentBackend> backend;
  pc::Frame frame;
  bool haveFrame = false;
  bool bareServer = false;       // fullscreen is done by covering the screen ourselves
  bool coveringScreen = false;   // ... and is on
  SDL_Rect windowed{};           // the window's place before it covered the screen
  present::KeyTranslator keys;
  bool titlePaused = false;      // the title says the machine is paused
  bool titleFailed = false;      // ... and that a screenshot could not be saved
  std::string titleSeek;         // ... and the chapter a seek went to

  // The title follows the pause, whoever paused the machine (the Pause key, the key script).
  // The title says when the show is paused, and for a few seconds when a screenshot failed.
  void showPause() {
    const bool paused = pc::machinePaused(), failed = present::screenshotFailureShown();
    const std::string seek = present::seekTitle();
    if (paused == titlePaused && failed == titleFailed && seek == titleSeek) return;
    std::string title = present::windowTitle;
    if (!seek.empty()) title += " - " + seek;
    if (paused) title += " (paused)";
    if (failed) title += " - the screenshot could not be saved";
    SDL_SetWindowTitle(window, title.c_str());
    titlePaused = paused;
    titleFailed = failed;
    titleSeek = seek;
  }
  FrameWaker waker;
  int xFd = -1;          // on X: the window waits for its X connection and the frame signal itself
  // The display's schedule: the last frames with their retraces and times.
  PresentMode mode = PresentMode::exact;
  RecentFrames recent;
  // On X without blending the window looks for the next retrace's frame by itself, at the retrace
  // it expects it, so that the program need not signal it: a wake-up less for each frame.
  uint64_t previousRetrace = 0;  // the retrace of the frame before the last
  uint64_t awaitedRetrace = 0;
  int64_t lookAtNs = 0;          // host time to look for the awaited frame (0: none is awaited)

  bool open(bool fullscreen) {
    mode = settings().present;
    // Only the window systems the host has: SDL would otherwise end up with its invisible
    // offscreen driver and the show would run in a window nobody can see.
    std::string drivers;
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) drivers = "wayland";
    if (const char* x = std::getenv("DISPLAY"); x && *x) drivers += drivers.empty() ? "x11" : ",x11";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    if (drivers.find("x11") != std::string::npos) present::tolerateWindowErrors();
    // SDL takes the class from the environment (not from its hints); a class set there wins.
    // The program's thread waits for the window meanwhile, so nothing else reads the environment.
    setenv("SDL_VIDEO_X11_WMCLASS", windowClass, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", windowClass, 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || !std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) return false;
    int width = defaultWidth, height = defaultHeight;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
      // As large as fits the desktop at an integer scale of 320 x 240, at least the default.
      const int scale = std::max(1, std::min((usable.w - 40) / 320, (usable.h - 60) / 240));
      if (320 * scale > width) {
        width = 320 * scale;
        height = 240 * scale;
      }
      if (width > usable.w || height > usable.h) {
        width = std::min(width, usable.w);
        height = width * 3 / 4;
      }
    }
    // Hidden until its way of painting is chosen: an OpenGL renderer may make SDL replace the
    // window by one of another visual, which would otherwise flash on screen and go.
    window = SDL_CreateWindow(present::windowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    setIcon(window);
    bareServer = present::bareXServer(window);
    // A renderer named by SDL_RENDER_DRIVER is used as it is; otherwise one that runs on the
    // processor is given up for the presenter's own composing.
    const bool rendererChosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    backend = present::openRendererBackend(window, rendererChosen);
    if (!backend) backend = present::openSurfaceBackend(window);
    if (!backend) return false;
    SDL_ShowWindow(window);
    if (latchedFrameSignal() >= 0) xFd = present::xConnection(window);
    // the window system's own messages: on X, a window destroyed from outside says so only there
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    if (fullscreen) toggleFullscreen();
    SDL_StartTextInput();
    return true;
  }

  void close() {
    backend.reset();
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void newFrame() {
    haveFrame = true;
    backend->newFrame(frame);
    if (blending()) recent.add(frame);
  }

  // After a frame latched at a retrace: the next is awaited as many retraces on as this one came
  // after the one before it (a loop drawing every other retrace, every other), at most three.
  void awaitNextFrame() {
    const uint64_t gap = frame.retrace > previousRetrace && frame.retrace - previousRetrace <= 3 ? frame.retrace - previousRetrace : 1;
    previousRetrace = frame.retrace;
    lookAtNs = 0;
    if (xFd < 0 || blending() || frame.retraceNs < 0) return;
    const int64_t period = retraceNsOf(frame.mode);
    const int64_t latchedAfter = static_cast<int64_t>(frame.seconds * 1e9) - frame.retraceNs;
    const int64_t due = frame.retraceNs + static_cast<int64_t>(gap) * period + std::clamp<int64_t>(latchedAfter, 0, period / 2) + lookDelayNs;
    const int64_t now = pc::hostMonotonicNs();
    lookAtNs = now + (due - machineNsAt(now));
    awaitedRetrace = frame.retrace + gap;
    awaitRetraceFrame(awaitedRetrace);
  }

  // True when each refresh shows a blend of two retrace frames (smooth mode, vertical sync, a
  // display rate that is not the machine's): the window then paints at every refresh.
  bool blending() const { return haveFrame && blendsFrames(mode, backend->refreshNs(), retraceNsOf(frame.mode)); }

  void redraw() {
    if (!blending()) {
      recent.clear();
      backend->paint(haveFrame ? &frame : nullptr);
      return;
    }
    const int64_t refresh = backend->refreshNs();
    const int64_t now = pc::hostMonotonicNs();
    // Chosen from the frames finished now, at the refresh that has just passed; the paint then
    // waits for the next refresh, so every refresh shows the choice of the one before it. (Asked
    // about the coming refresh, the later frame of a blend would mostly not be here yet.)
    const PresentChoice c = recent.choose(mode, refresh, retraceNsOf(frame.mode), machineNsAt(now));
    if (c.frame < 0) return;
    backend->paintBlend(recent[c.frame], c.blendWith >= 0 ? &recent[c.blendWith] : nullptr, c.weight);
    const int64_t painted = pc::hostMonotonicNs();
    // a driver that does not wait for the refresh after all must not make this loop spin
    if (painted - now < refresh / 4) {
      const int64_t rest = refresh - (painted - now);
      timespec t{0, static_cast<long>(rest)};
      nanosleep(&t, nullptr);
    }
    recent.forgetBefore(c.frame);
  }

  // Shift+F12: what the window shows, as the viewer sees it.
  void saveWindow() {
    std::vector<uint32_t> rgb;
    int width = 0, height = 0;
    if (backend->readWindow(haveFrame ? &frame : nullptr, rgb, width, height))
      present::saveWindowScreenshot(rgb, width, height);
  }

  void toggleFullscreen() {
    if (bareServer) {
      // Without a window manager the window covers its display itself, without a frame.
      if (coveringScreen) {
        SDL_SetWindowBordered(window, SDL_TRUE);
        SDL_SetWindowSize(window, windowed.w, windowed.h);
        SDL_SetWindowPosition(window, windowed.x, windowed.y);
      } else {
        SDL_GetWindowPosition(window, &windowed.x, &windowed.y);
        SDL_GetWindowSize(window, &windowed.w, &windowed.h);
        SDL_Rect screen{};
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &screen) != 0) return;
        SDL_SetWindowBordered(window, SDL_FALSE);
        SDL_SetWindowPosition(window, screen.x, screen.y);
        SDL_SetWindowSize(window, screen.w, screen.h);
      }
      coveringScreen = !coveringScreen;
      backend->invalidate();
      return;
    }
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    backend->invalidate();
  }

  // Waits up to `timeoutMs` for the first event, then takes all waiting ones. Returns false once
  // the window was closed; sets `again` when the window needs painting again.
  bool handleEvents(int timeoutMs, bool& again) {
    if (xFd >= 0 && timeoutMs > 0) {
      // What SDL has read already comes first; then the X connection and the frame signal at once.
      SDL_PumpEvents();
      if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 0) {
        pollfd ready[2] = {{xFd, POLLIN, 0}, {latchedFrameSignal(), POLLIN, 0}};
        int64_t waitNs = int64_t{timeoutMs} * 1000000;
        if (lookAtNs != 0) waitNs = std::clamp<int64_t>(lookAtNs - pc::hostMonotonicNs(), 0, waitNs);
        const timespec wait{static_cast<time_t>(waitNs / 1000000000), static_cast<long>(waitNs % 1000000000)};
        ppoll(ready, 2, &wait, nullptr);
        if (ready[1].revents & POLLIN) clearLatchedFrameSignal();
      }
      timeoutMs = 0;
    }
    SDL_Event e;
    for (int got = timeoutMs > 0 ? SDL_WaitEventTimeout(&e, timeoutMs) : SDL_PollEvent(&e); got;
         got = SDL_PollEvent(&e)) {
      if (waker.taken(e.type)) continue;  // a frame: looked for after the events
      switch (e.type) {
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
              e.window.event == SDL_WINDOWEVENT_RESIZED || e.window.event == SDL_WINDOWEVENT_RESTORED) {
            backend->invalidate();
            again = true;
          }
          break;
        case SDL_QUIT:
          pc::requestQuit();
          return false;
        case SDL_SYSWMEVENT:
          // a window destroyed from outside (not asked to close) ends the show as a close does
          if (present::windowDestroyed(e.syswm.msg, window)) {
            pc::requestQuit();
            return false;
          }
          break;
        case SDL_KEYDOWN: {
          const SDL_Keycode key = e.key.keysym.sym;
          const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
          if (alt && (key == SDLK_RETURN || key == SDLK_KP_ENTER)) {
            if (!e.key.repeat) toggleFullscreen();
            again = true;
          } else if (key == SDLK_F12) {
            if (!e.key.repeat && (e.key.keysym.mod & KMOD_SHIFT)) saveWindow();
            else if (!e.key.repeat && haveFrame) present::saveScreenshot(frame);
          } else if (key == SDLK_PAUSE) {
            if (!e.key.repeat) pc::setMachinePaused(!pc::machinePaused());
            showPause();
          } else if (present::seekKey(key)) {
            showPause();
          } else {
            keys.deliver(e.key.keysym);
          }
          keys.pressed(e.key.keysym.scancode);
          break;
        }
        case SDL_TEXTINPUT:
          keys.typed(e.text.text);
          break;
        default:
          break;
      }
    }
    return true;
  }
};

void presenterLoop(bool fullscreen, std::promise<bool> opened) {
  Window w;
  if (!w.open(fullscreen)) {
    w.close();
    opened.set_value(false);
    return;
  }
  opened.set_value(true);
  const bool signalled = w.xFd >= 0 || w.waker.start();
  uint64_t sequence = 0;
  bool again = true;
  while (presenterRunning.load()) {
    // blending paints at every refresh, and the paint waits for it
    const int wait = w.blending() ? 0 : signalled ? idleWaitMs : pollWaitMs;
    if (!w.handleEvents(wait, again)) break;
    w.showPause();
    // an awaited frame is looked for now; until it is awaited again the program signals it
    if (w.lookAtNs != 0) stopAwaitingFrame();
    const bool fresh = latchedFrame(w.frame, sequence);
    if (fresh) {
      w.newFrame();
      again = true;
    }
    if (again || w.blending()) {
      w.redraw();
      again = false;
    }
    if (fresh) w.awaitNextFrame();
    else if (w.lookAtNs != 0 && pc::hostMonotonicNs() < w.lookAtNs) awaitRetraceFrame(w.awaitedRetrace);  // woken early
    else w.lookAtNs = 0;
  }
  w.waker.stop();
  w.close();
}

}  // namespace

bool startPresenter(bool fullscreen) {
  if (presenterRunning.load()) return true;
  presenterRunning = true;
  std::promise<bool> opened;
  std::future<bool> result = opened.get_future();
  presenterThread = std::thread(presenterLoop, fullscreen, std::move(opened));
  if (result.get()) return true;
  presenterThread.join();
  presenterRunning = false;
  return false;
}

void startPresenterBeside(bool fullscreen) {
  if (presenterRunning.load()) return;
  presenterRunning = true;
  latchedFrameSignal();  // before any program starts: the programs inherit it
  std::promise<bool> opened;
  std::thread([result = opened.get_future()]() mutable {
    if (result.get()) return;
    std::fprintf(stderr, "velmor: no window could be opened; going on without a picture\n");
    pc::MachineState& m = pc::machine();
    m.replay.presenterAfter = 0;
    m.presenterActive.store(0);
  }).detach();
  presenterThread = std::thread(presenterLoop, fullscreen, std::move(opened));
}

void stopPresenter() {
  if (!presenterRunning.exchange(false)) return;
  // ends the window's wait now: SDL's wait for events, or its own for the frame signal
  SDL_Event wake{};
  wake.type = SDL_USEREVENT;
  SDL_PushEvent(&wake);
  if (const int signal = latchedFrameSignal(); signal >= 0) raiseSignal(signal);
  if (presenterThread.joinable()) presenterThread.join();
}

}  // namespace host

// Declared with the host's start-up in pc/machine.h.
void pc::setWindowIcon(const uint8_t* rgba, int size) {
  host::iconPixels = rgba;
  host::iconSize = size;
}
