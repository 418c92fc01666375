// The display: one SDL2 window that shows the machine's latest latched frame, in its 4:3 shape
// (800 x 600 as is), scaled sharply, centred and letterboxed, surrounded by the overscan colour.
// It also stands for the keyboard's wire: key presses become BIOS key codes in the machine's
// keyboard buffer, Alt+Enter toggles fullscreen, F12 saves the displayed frame, and closing the
// window asks the running programs to end.
//
// The presenter runs on a thread of its own in the process that owns the window, so the program
// on the machine (in this process or a child) never waits for the display.
//
// Sharp scaling: every source pixel is first repeated a whole number of times on each axis (the
// largest that fits), and that picture is then stretched smoothly to the window, so pixels stay
// crisp and only their edges are blended. With a graphics card this runs on the card through an
// SDL renderer (with vsync). When OpenGL is only emulated on the processor (a desktop without
// graphics drivers, a virtual X server) the presenter composes the same picture itself into the
// window's surface, and redraws only the part of the picture that changed since the last frame:
// emulated OpenGL costs a whole core at 70 frames a second, this a few percent of one.
#include <SDL.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/frame.h"
#include "platform/keyboard.h"
#include "platform/presenter.h"

// last: the X library's headers define short macro names (None, Bool, Status)
#include <SDL_syswm.h>
#include <X11/Xatom.h>

namespace pc {
namespace {

constexpr int defaultWidth = 960, defaultHeight = 720;
// The overscan border around the picture, in output pixels at scale 1 (about 1/40 of the width).
constexpr int borderFraction = 40;
// How long the window waits for events before it looks for a new frame (a frame comes every
// 14 ms at 70 Hz; a short wait keeps the delay small and an idle window cheap).
constexpr int eventWaitMs = 4;
// OpenGL renderers that run on the processor.
constexpr const char* emulatedGl[] = {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"};
constexpr unsigned glRendererName = 0x1F01;  // GL_RENDERER of glGetString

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

// ---- layout ----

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

// The overscan area: the picture and the border around it.
SDL_Rect borderRect(const SDL_Rect& picture) {
  const int bw = picture.w / (borderFraction - 2), bh = bw * 3 / 4;
  return {picture.x - bw, picture.y - bh, picture.w + 2 * bw, picture.h + 2 * bh};
}

// The largest whole number of times a source pixel is repeated on one axis before the smooth step.
int sharpFactor(int source, int output) { return std::max(1, output / std::max(1, source)); }

uint32_t dacTo8(uint8_t v) { return static_cast<uint32_t>((v & 63) * 255 / 63); }

std::string screenshotName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "velmor-%Y%m%d-%H%M%S", &local);
  // two screenshots in one second get a number, so neither is lost
  std::string name = std::string(stamp) + ".png";
  struct stat info {};
  for (int n = 2; stat(name.c_str(), &info) == 0; ++n) name = std::string(stamp) + "-" + std::to_string(n) + ".png";
  return name;
}

// ---- the picture composed on the processor ----

// One axis of the sharp scaling: for every output pixel the source pixel it shows and, on the
// edge between two source pixels, how much of the next one is blended in (0..255 of 256).
struct Axis {
  std::vector<int> first;
  std::vector<uint16_t> weight;

  void build(int source, int output) {
    first.assign(static_cast<size_t>(output), 0);
    weight.assign(static_cast<size_t>(output), 0);
    const int64_t factor = sharpFactor(source, output);
    const int64_t repeated = source * factor;  // pixels of the repeated picture
    for (int x = 0; x < output; ++x) {
      // the output pixel's centre in the repeated picture, less half a pixel, in 1 / (2 output)
      const int64_t at = (2 * int64_t{x} + 1) * repeated - output;
      int64_t p = 0, fraction = 0;
      if (at > 0) {
        p = at / (2 * output);
        fraction = at % (2 * output);
      }
      if (p >= repeated - 1) {
        p = repeated - 1;
        fraction = 0;
      }
      const int from = static_cast<int>(p / factor), to = static_cast<int>((p + 1) / factor);
      int64_t w = to == from ? 0 : (fraction * 256 + output) / (2 * output);
      int shown = from;
      if (w >= 256) {
        shown = to;
        w = 0;
      }
      first[static_cast<size_t>(x)] = shown;
      weight[static_cast<size_t>(x)] = static_cast<uint16_t>(w);
    }
  }

  // The output pixels [begin, end) that show any of the source pixels [from, to].
  void span(int from, int to, int& begin, int& end) const {
    const int n = static_cast<int>(first.size());
    begin = 0;
    while (begin < n && first[static_cast<size_t>(begin)] + (weight[static_cast<size_t>(begin)] ? 1 : 0) < from) ++begin;
    end = begin;
    while (end < n && first[static_cast<size_t>(end)] <= to) ++end;
  }
};

// a * (256 - w) + b * w, per 8-bit channel of two 32-bit pixels
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t v = 256 - w;
  const uint32_t evenBytes = (((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  const uint32_t oddBytes = (((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
  return evenBytes | oddBytes;
}

struct Composer {
  SDL_Surface* surface = nullptr;  // composed into: the window's own (replaced by SDL when the
                                   // window resizes) or, below 32 bits a pixel, the canvas
  SDL_Surface* canvas = nullptr;
  SDL_Rect picture{}, around{};
  int sourceWidth = 0, sourceHeight = 0;
  Axis columns, rows;
  uint32_t colours[256] = {};
  uint32_t borderColour = 0;
  std::vector<uint32_t> line[2];   // the scaled source rows r with r % 2 == slot
  int lineRow[2] = {-1, -1};
  Frame shown;                     // what the window shows now
  std::vector<uint8_t> changedRows;  // the source rows that differ from it
  bool valid = false;

  // Scales source row r into its line slot for the output columns [x0, x1).
  const uint32_t* scaledRow(const Frame& frame, int r, int x0, int x1) {
    const int slot = r & 1;
    std::vector<uint32_t>& out = line[slot];
    if (lineRow[slot] != r) {
      const uint8_t* source = frame.pixels.data() + static_cast<size_t>(r) * frame.width;
      for (int x = x0; x < x1; ++x) {
        const size_t i = static_cast<size_t>(x);
        const uint32_t c = colours[source[columns.first[i]]];
        const uint16_t w = columns.weight[i];
        out[i] = w == 0 ? c : blend(c, colours[source[columns.first[i] + 1]], w);
      }
      lineRow[slot] = r;
    }
    return out.data();
  }

  // Composes the output rectangle [x0, x1) x [y0, y1) of the picture; with `onlyChangedRows`,
  // only the output rows that show a source row marked in changedRows (the others already show
  // what they must).
  void composeArea(const Frame& frame, int x0, int x1, int y0, int y1, bool onlyChangedRows = false) {
    lineRow[0] = lineRow[1] = -1;
    auto* base = static_cast<uint8_t*>(surface->pixels);
    for (int y = y0; y < y1; ++y) {
      const size_t i = static_cast<size_t>(y);
      const int r = rows.first[i];
      const uint16_t w = rows.weight[i];
      if (onlyChangedRows && !changedRows[static_cast<size_t>(r)] && !(w != 0 && changedRows[static_cast<size_t>(r) + 1]))
        continue;
      auto* out = reinterpret_cast<uint32_t*>(base + static_cast<size_t>(picture.y + y) * static_cast<size_t>(surface->pitch)) + picture.x;
      const uint32_t* a = scaledRow(frame, r, x0, x1);
      if (w == 0) {
        std::memcpy(out + x0, a + x0, static_cast<size_t>(x1 - x0) * 4);
      } else {
        const uint32_t* b = scaledRow(frame, r + 1, x0, x1);
        for (int x = x0; x < x1; ++x) out[x] = blend(a[x], b[x], w);
      }
    }
  }

  // The smallest source rectangle that holds every pixel that differs from the shown frame, with
  // the rows that differ marked in changedRows; false when none does.
  bool changedArea(const Frame& frame, int& left, int& right, int& top, int& bottom) {
    const int width = frame.width;
    changedRows.assign(static_cast<size_t>(frame.height), 0);
    top = -1;
    for (int y = 0; y < frame.height; ++y) {
      const uint8_t* a = frame.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
      const uint8_t* b = shown.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
      if (std::memcmp(a, b, static_cast<size_t>(width)) == 0) continue;
      changedRows[static_cast<size_t>(y)] = 1;
      int l = 0, r = width - 1;
      while (a[l] == b[l]) ++l;
      while (a[r] == b[r]) --r;
      if (top < 0) {
        top = y;
        left = l;
        right = r;
      }
      left = std::min(left, l);
      right = std::max(right, r);
      bottom = y;
    }
    return top >= 0;
  }

  // Shows `frame`: the window's whole surface when the layout or the border's colour changed,
  // the whole picture when the palette or the blanking did, otherwise only the part of the
  // picture that changed.
  void show(SDL_Window* window, const Frame& frame) {
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (!target || frame.pixels.empty()) return;
    SDL_Surface* now = target;
    if (target->format->BytesPerPixel != 4) {
      // a display of fewer colours: composed at 32 bits, then converted by SDL
      if (!canvas || canvas->w != target->w || canvas->h != target->h) {
        if (canvas) SDL_FreeSurface(canvas);
        canvas = SDL_CreateRGBSurfaceWithFormat(0, target->w, target->h, 32, SDL_PIXELFORMAT_RGB888);
        if (!canvas) return;
        surface = nullptr;
      }
      now = canvas;
    }
    const bool relayout = now != surface || now->w != surface->w || now->h != surface->h ||
                          frame.width != sourceWidth || frame.height != sourceHeight;
    if (relayout) {
      valid = false;
      surface = now;
      picture = pictureRect(surface->w, surface->h);
      around = borderRect(picture);
      sourceWidth = frame.width;
      sourceHeight = frame.height;
      columns.build(sourceWidth, picture.w);
      rows.build(sourceHeight, picture.h);
      line[0].assign(static_cast<size_t>(picture.w), 0);
      line[1].assign(static_cast<size_t>(picture.w), 0);
    }
    const bool paletteChanged = !valid || frame.blanked != shown.blanked ||
                                std::memcmp(frame.palette, shown.palette, sizeof frame.palette) != 0;
    if (paletteChanged) {
      for (int i = 0; i < 256; ++i)
        colours[i] = frame.blanked ? SDL_MapRGB(surface->format, 0, 0, 0)
                                   : SDL_MapRGB(surface->format, static_cast<Uint8>(dacTo8(frame.palette[i][0])),
                                                static_cast<Uint8>(dacTo8(frame.palette[i][1])),
                                                static_cast<Uint8>(dacTo8(frame.palette[i][2])));
    }
    // the black around the border and the border itself only when they change
    const bool surroundChanged = relayout || !valid || colours[frame.border] != borderColour;
    borderColour = colours[frame.border];
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    SDL_Rect update = picture;
    if (surroundChanged) {
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
      SDL_FillRect(surface, &around, borderColour);
      composeArea(frame, 0, picture.w, 0, picture.h);
      update = {0, 0, surface->w, surface->h};
    } else if (paletteChanged) {
      composeArea(frame, 0, picture.w, 0, picture.h);
    } else {
      int left = 0, right = 0, top = 0, bottom = 0;
      if (!changedArea(frame, left, right, top, bottom)) {
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        return;
      }
      int x0, x1, y0, y1;
      columns.span(left, right, x0, x1);
      rows.span(top, bottom, y0, y1);
      composeArea(frame, x0, x1, y0, y1, true);
      update = {picture.x + x0, picture.y + y0, x1 - x0, y1 - y0};
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (surface == canvas) {
      SDL_Rect into = update;
      SDL_BlitSurface(canvas, &update, target, &into);
    }
    SDL_UpdateWindowSurfaceRects(window, &update, 1);
    shown.width = frame.width;
    shown.height = frame.height;
    shown.pixels = frame.pixels;
    std::memcpy(shown.palette, frame.palette, sizeof shown.palette);
    shown.border = frame.border;
    shown.blanked = frame.blanked;
    valid = true;
  }

  // After an expose or a resize: everything again.
  void invalidate() { valid = false; surface = nullptr; }
  void release() {
    if (canvas) SDL_FreeSurface(canvas);
    canvas = nullptr;
  }
};

// ---- the host's window system ----

// True when the renderer's OpenGL runs on the processor.
bool emulatedRenderer(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  if (info.flags & SDL_RENDERER_SOFTWARE) return true;
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const char* name = getString ? reinterpret_cast<const char*>(getString(glRendererName)) : nullptr;
  if (!name) return false;
  for (const char* emulated : emulatedGl)
    if (std::strstr(name, emulated)) return true;
  return false;
}

// On X, a request about a window that has just gone (the window manager or a test closing it
// while the show answers, or SDL's wake-up message to a window being destroyed) is an error that
// the X library's default handler answers by ending the program from the presenter's thread. The
// presenter lets such errors pass: each concerns a window on its way out. The handler goes in
// before SDL opens its video: SDL keeps the handler it found and puts it back when its video
// closes, and its second connection reads the last errors only after that.
void tolerateWindowErrors() {
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY);  // stays loaded: SDL uses the same library
  if (!x11) return;
  using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
  auto setErrorHandler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler"));
  if (setErrorHandler) setErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

// True when an X server runs without a window manager (a bare virtual X server): nobody then
// honours a request for fullscreen, and the window covers the screen by itself. Looks at the
// root window's _NET_SUPPORTING_WM_CHECK through the X library that SDL has loaded.
bool bareXServer(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!x11) return false;
  using InternAtom = Atom (*)(Display*, const char*, Bool);
  using GetProperty = int (*)(Display*, ::Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                              unsigned long*, unsigned char**);
  using Free = int (*)(void*);
  auto internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
  auto getProperty = reinterpret_cast<GetProperty>(dlsym(x11, "XGetWindowProperty"));
  auto release = reinterpret_cast<Free>(dlsym(x11, "XFree"));
  bool bare = false;
  if (internAtom && getProperty && release) {
    Display* display = info.info.x11.display;
    const Atom check = internAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = getProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                   &format, &items, &after, &data);
    bare = status != Success || items == 0;
    if (data) release(data);
  }
  dlclose(x11);
  return bare;
}

struct Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;  // null: the picture is composed on the processor
  SDL_Texture* picture = nullptr;    // the frame at its own size
  SDL_Texture* sharp = nullptr;      // the frame repeated a whole number of times, nearest neighbour
  int pictureWidth = 0, pictureHeight = 0, sharpX = 0, sharpY = 0;
  std::vector<uint32_t> rgba;
  Composer composer;
  Frame frame;
  bool haveFrame = false;
  bool bareServer = false;       // fullscreen is done by covering the screen ourselves
  bool coveringScreen = false;   // ... and is on
  SDL_Rect windowed{};           // the window's place before it covered the screen
  uint8_t lastScan = 0;

  bool open(bool fullscreen) {
    // Only the window systems the host has: SDL would otherwise end up with its invisible
    // offscreen driver and the show would run in a window nobody can see.
    std::string drivers;
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) drivers = "wayland";
    if (const char* x = std::getenv("DISPLAY"); x && *x) drivers += drivers.empty() ? "x11" : ",x11";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    if (drivers.find("x11") != std::string::npos) tolerateWindowErrors();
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
    bareServer = bareXServer(window);
    // A renderer named by SDL_RENDER_DRIVER is used as it is; otherwise one that runs on the
    // processor is given up for the presenter's own composing.
    const bool rendererChosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer && !rendererChosen && emulatedRenderer(renderer)) {
      SDL_DestroyRenderer(renderer);
      renderer = nullptr;
    }
    if (!renderer && rendererChosen) renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) {
      // the window's surface in the X server's shared memory, not another renderer's texture
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      if (!SDL_GetWindowSurface(window)) return false;
    }
    SDL_ShowWindow(window);
    if (fullscreen) toggleFullscreen();
    SDL_StartTextInput();
    return true;
  }

  void close() {
    composer.release();
    if (sharp) SDL_DestroyTexture(sharp);
    if (picture) SDL_DestroyTexture(picture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // ---- the renderer's path ----

  void upload() {
    if (frame.width != pictureWidth || frame.height != pictureHeight || !picture) {
      if (picture) SDL_DestroyTexture(picture);
      SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
      picture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  frame.width, frame.height);
      pictureWidth = frame.width;
      pictureHeight = frame.height;
      sharpX = sharpY = 0;
    }
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i)
      colours[i] = 0xFF000000u | (dacTo8(frame.palette[i][0]) << 16) | (dacTo8(frame.palette[i][1]) << 8) |
                   dacTo8(frame.palette[i][2]);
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
        SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(dacTo8(b[0])), static_cast<Uint8>(dacTo8(b[1])),
                               static_cast<Uint8>(dacTo8(b[2])), 255);
        const SDL_Rect around = borderRect(dest);
        SDL_RenderFillRect(renderer, &around);
      }
      // Nearest neighbour up to the largest whole multiple on each axis, then a smooth step.
      const int sx = sharpFactor(pictureWidth, dest.w), sy = sharpFactor(pictureHeight, dest.h);
      if (sx != sharpX || sy != sharpY || !sharp) {
        if (sharp) SDL_DestroyTexture(sharp);
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        sharp = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                  pictureWidth * sx, pictureHeight * sy);
        sharpX = sx;
        sharpY = sy;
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

  // ---- both paths ----

  void newFrame() {
    haveFrame = true;
    if (renderer) upload();
  }

  void redraw() {
    if (renderer) draw();
    else if (haveFrame) composer.show(window, frame);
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
      composer.invalidate();
      return;
    }
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    composer.invalidate();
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
  // the window was closed; sets `again` when the window needs painting again.
  bool handleEvents(int timeoutMs, bool& again) {
    SDL_Event e;
    for (int got = SDL_WaitEventTimeout(&e, timeoutMs); got; got = SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
              e.window.event == SDL_WINDOWEVENT_RESIZED || e.window.event == SDL_WINDOWEVENT_RESTORED) {
            composer.invalidate();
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
          // Alt+Enter and Ctrl+letter brought no text; a printable character with its key's scan code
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
      w.redraw();  // the renderer waits for the host display's vertical sync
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
