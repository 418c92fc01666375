// The display: one SDL2 window that shows the machine's latest latched frame, in its 4:3 shape
// (800 x 600 as is), scaled sharply, centred and letterboxed, surrounded by the overscan colour.
// It also stands for the keyboard's wire: key presses become BIOS key codes in the machine's
// keyboard buffer, Alt+Enter toggles fullscreen, F12 saves the displayed frame, and closing the
// window asks the running programs to end.
//
// The presenter runs on a thread of its own in the process that owns the window, so the program
// on the machine (in this process or a child) never waits for the display. This file holds the
// window, its events and the thread; the painting is a backend's (present_backend.h): an SDL
// renderer with a graphics card, or the presenter's own composing where OpenGL would only be
// emulated on the processor.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/frame.h"
#include "platform/present_backend.h"
#include "platform/present_host.h"
#include "platform/presenter.h"

namespace pc {
namespace {

using present::PresentBackend;

constexpr int defaultWidth = 960, defaultHeight = 720;
// How long the window waits for events before it looks for a new frame (a frame comes every
// 14 ms at 70 Hz; a short wait keeps the delay small and an idle window cheap).
constexpr int eventWaitMs = 4;

std::thread presenterThread;
std::atomic<bool> presenterRunning{false};

struct Window {
  SDL_Window* window = nullptr;
  std::unique_ptr<PresentBackend> backend;
  Frame frame;
  bool haveFrame = false;
  bool bareServer = false;       // fullscreen is done by covering the screen ourselves
  bool coveringScreen = false;   // ... and is on
  SDL_Rect windowed{};           // the window's place before it covered the screen
  present::KeyTranslator keys;

  bool open(bool fullscreen) {
    // Only the window systems the host has: SDL would otherwise end up with its invisible
    // offscreen driver and the show would run in a window nobody can see.
    std::string drivers;
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) drivers = "wayland";
    if (const char* x = std::getenv("DISPLAY"); x && *x) drivers += drivers.empty() ? "x11" : ",x11";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    if (drivers.find("x11") != std::string::npos) present::tolerateWindowErrors();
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
    window = SDL_CreateWindow("Velmor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    bareServer = present::bareXServer(window);
    // A renderer named by SDL_RENDER_DRIVER is used as it is; otherwise one that runs on the
    // processor is given up for the presenter's own composing.
    const bool rendererChosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    backend = present::openRendererBackend(window, rendererChosen);
    if (!backend) backend = present::openSurfaceBackend(window);
    if (!backend) return false;
    SDL_ShowWindow(window);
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
  }

  void redraw() { backend->paint(haveFrame ? &frame : nullptr); }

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
    SDL_Event e;
    for (int got = SDL_WaitEventTimeout(&e, timeoutMs); got; got = SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
              e.window.event == SDL_WINDOWEVENT_RESIZED || e.window.event == SDL_WINDOWEVENT_RESTORED) {
            backend->invalidate();
            again = true;
          }
          break;
        case SDL_QUIT:
          requestQuit();
          return false;
        case SDL_KEYDOWN: {
          const SDL_Keycode key = e.key.keysym.sym;
          const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
          if (alt && (key == SDLK_RETURN || key == SDLK_KP_ENTER)) {
            if (!e.key.repeat) toggleFullscreen();
            again = true;
          } else if (key == SDLK_F12) {
            if (!e.key.repeat && haveFrame) present::saveScreenshot(frame);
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
  uint64_t sequence = 0;
  bool again = true;
  while (presenterRunning.load()) {
    if (!w.handleEvents(eventWaitMs, again)) break;
    if (latchedFrame(w.frame, sequence)) {
      w.newFrame();
      again = true;
    }
    if (again) {
      w.redraw();
      again = false;
    }
  }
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

void stopPresenter() {
  if (!presenterRunning.exchange(false)) return;
  if (presenterThread.joinable()) presenterThread.join();
}

}  // namespace pc
