// The display: one SDL2 window that shows the machine's latest latched frame, in its 4:3 shape
// (800 x 600 as is), scaled sharply, centred and letterboxed, surrounded by the overscan colour.
// It also stands for the keyboard's wire: key presses become BIOS key codes in the machine's
// keyboard buffer, Alt+Enter toggles fullscreen, F12 saves the displayed frame, and closing the
// window asks the running programs to end.
//
// The presenter runs on a thread of its own in the process that owns the window, so the program
// on the machine (in this process or a child) never waits for the display.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <future>
#include <thread>
#include <vector>

#include "platform/frame.h"
#include "platform/keyboard.h"
#include "platform/presenter.h"

namespace pc {
namespace {

constexpr int defaultWidth = 960, defaultHeight = 720;
// The overscan border around the picture, in output pixels at scale 1 (about 1/40 of the width).
constexpr int borderFraction = 40;

std::thread presenterThread;
std::atomic<bool> presenterRunning{false};

// BIOS scan codes (set 1) of the SDL scancodes that carry an ASCII code.
uint8_t scanCodeOf(SDL_Scancode s) {
  static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                      0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                      0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return letters[s - SDL_SCANCODE_A];
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return static_cast<uint8_t>(0x02 + (s - SDL_SCANCODE_1));
  switch (s) {
    case SDL_SCANCODE_0: return 0x0B;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_SPACE: return 0x39;
    default: return 0;
  }
}

// Keys without a printable character: delivered on the key press itself.
bool pushControlKey(SDL_Keycode key) {
  struct Control { SDL_Keycode key; uint8_t ascii, scan; };
  static const Control controls[] = {
      {SDLK_ESCAPE, 27, 0x01},   {SDLK_RETURN, 13, 0x1C}, {SDLK_KP_ENTER, 13, 0x1C},
      {SDLK_BACKSPACE, 8, 0x0E}, {SDLK_TAB, 9, 0x0F},     {SDLK_UP, 0, 0x48},
      {SDLK_DOWN, 0, 0x50},      {SDLK_LEFT, 0, 0x4B},    {SDLK_RIGHT, 0, 0x4D},
      {SDLK_HOME, 0, 0x47},      {SDLK_END, 0, 0x4F},     {SDLK_PAGEUP, 0, 0x49},
      {SDLK_PAGEDOWN, 0, 0x51},  {SDLK_INSERT, 0, 0x52},  {SDLK_DELETE, 0, 0x53},
      {SDLK_F1, 0, 0x3B},        {SDLK_F2, 0, 0x3C},      {SDLK_F3, 0, 0x3D},
      {SDLK_F4, 0, 0x3E},        {SDLK_F5, 0, 0x3F},      {SDLK_F6, 0, 0x40},
      {SDLK_F7, 0, 0x41},        {SDLK_F8, 0, 0x42},      {SDLK_F9, 0, 0x43},
      {SDLK_F10, 0, 0x44},
  };
  for (const Control& c : controls) {
    if (c.key == key) {
      pushKey(c.ascii, c.scan);
      return true;
    }
  }
  return false;
}

// The picture's shape on screen: 4:3 for every mode but 800 x 600, which is 4:3 already.
SDL_Rect pictureRect(int outputWidth, int outputHeight) {
  int w = outputWidth, h = outputWidth * 3 / 4;
  if (h > outputHeight) {
    h = outputHeight;
    w = outputHeight * 4 / 3;
  }
  const int border = w / borderFraction;
  w -= 2 * border;
  h -= 2 * border * 3 / 4;
  return {(outputWidth - w) / 2, (outputHeight - h) / 2, w, h};
}

std::string screenshotName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[64];
  std::strftime(name, sizeof name, "velmor-%Y%m%d-%H%M%S.png", &local);
  return name;
}

struct Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* picture = nullptr;   // the frame at its own size
  SDL_Texture* sharp = nullptr;     // the frame at an integer multiple, nearest neighbour
  int pictureWidth = 0, pictureHeight = 0, sharpScale = 0;
  std::vector<uint32_t> rgba;
  Frame frame;
  bool haveFrame = false;

  bool open(bool fullscreen) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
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
    const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                         (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window = SDL_CreateWindow("Velmor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                              height, flags);
    if (!window) return false;
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) return false;
    SDL_StartTextInput();
    return true;
  }

  void close() {
    if (sharp) SDL_DestroyTexture(sharp);
    if (picture) SDL_DestroyTexture(picture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void upload() {
    if (frame.width != pictureWidth || frame.height != pictureHeight || !picture) {
      if (picture) SDL_DestroyTexture(picture);
      SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
      picture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  frame.width, frame.height);
      pictureWidth = frame.width;
      pictureHeight = frame.height;
      sharpScale = 0;
    }
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
      const auto c = [&](int k) { return static_cast<uint32_t>((frame.palette[i][k] & 63) * 255 / 63); };
      colours[i] = 0xFF000000u | (c(0) << 16) | (c(1) << 8) | c(2);
    }
    rgba.resize(frame.pixels.size());
    for (size_t k = 0; k < frame.pixels.size(); ++k)
      rgba[k] = frame.blanked ? 0xFF000000u : colours[frame.pixels[k]];
    SDL_UpdateTexture(picture, nullptr, rgba.data(), frame.width * 4);
  }

  void draw() {
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer, &outW, &outH);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (haveFrame && picture) {
      const SDL_Rect dest = pictureRect(outW, outH);
      if (!frame.blanked) {
        const uint8_t* b = frame.palette[frame.border];
        SDL_SetRenderDrawColor(renderer, static_cast<Uint8>((b[0] & 63) * 255 / 63),
                               static_cast<Uint8>((b[1] & 63) * 255 / 63),
                               static_cast<Uint8>((b[2] & 63) * 255 / 63), 255);
        const int bw = dest.w / (borderFraction - 2), bh = bw * 3 / 4;
        const SDL_Rect around{dest.x - bw, dest.y - bh, dest.w + 2 * bw, dest.h + 2 * bh};
        SDL_RenderFillRect(renderer, &around);
      }
      // Sharp scaling: nearest neighbour up to the largest integer multiple that the picture
      // reaches, then a smooth step for the rest.
      const int scale = std::max(1, std::min(dest.w / pictureWidth, dest.h / pictureHeight));
      if (scale != sharpScale || !sharp) {
        if (sharp) SDL_DestroyTexture(sharp);
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        sharp = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                  pictureWidth * scale, pictureHeight * scale);
        sharpScale = scale;
      }
      if (sharp && SDL_SetRenderTarget(renderer, sharp) == 0) {
        SDL_RenderCopy(renderer, picture, nullptr, nullptr);
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_RenderCopy(renderer, sharp, nullptr, &dest);
      } else {
        SDL_RenderCopy(renderer, picture, nullptr, &dest);
      }
    }
    SDL_RenderPresent(renderer);
  }

  void toggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }

  void saveScreenshot() {
    if (!haveFrame) return;
    const std::string name = screenshotName();
    if (writeFramePng(frame, name)) {
      std::printf("%s\n", name.c_str());
      std::fflush(stdout);
    }
  }

  // Waits up to `timeoutMs` for the first event, then takes all waiting ones. Returns false once
  // the window was closed; sets `redraw` when the window needs painting again.
  bool handleEvents(int timeoutMs, bool& redraw) {
    SDL_Event e;
    for (int got = SDL_WaitEventTimeout(&e, timeoutMs); got; got = SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_WINDOWEVENT:
          redraw = true;
          break;
        case SDL_QUIT:
          requestQuit();
          return false;
        case SDL_KEYDOWN: {
          const SDL_Keycode key = e.key.keysym.sym;
          const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
          if (alt && (key == SDLK_RETURN || key == SDLK_KP_ENTER)) {
            if (!e.key.repeat) toggleFullscreen();
          } else if (key == SDLK_F12) {
            if (!e.key.repeat) saveScreenshot();
          } else if ((e.key.keysym.mod & KMOD_CTRL) && key >= SDLK_a && key <= SDLK_z) {
            pushKey(static_cast<uint8_t>(key - SDLK_a + 1), scanCodeOf(e.key.keysym.scancode));
          } else {
            pushControlKey(key);
          }
          lastScan = scanCodeOf(e.key.keysym.scancode);
          break;
        }
        case SDL_TEXTINPUT: {
          const auto ch = static_cast<unsigned char>(e.text.text[0]);
          if (ch >= 32 && ch < 127 && e.text.text[1] == 0) pushKey(ch, lastScan);
          break;
        }
        default:
          break;
      }
    }
    return true;
  }

  uint8_t lastScan = 0;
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
  bool redraw = true;
  while (presenterRunning.load()) {
    // A short wait for events keeps an idle window cheap; a new frame is shown at the next pass.
    if (!w.handleEvents(4, redraw)) break;
    if (latchedFrame(w.frame, sequence)) {
      w.haveFrame = true;
      w.upload();
      redraw = true;
    }
    if (redraw) {
      w.draw();  // waits for the host display's vertical sync
      redraw = false;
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
