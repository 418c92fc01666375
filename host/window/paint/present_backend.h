// Inside the presenter: the ways of painting the window. The generic window (present_window.cpp)
// owns the SDL window, its events and the presenter's thread; a backend turns the latest frame
// into pixels in that window. Each backend lives in a file of its own (present_<name>.cpp):
//   renderer  an SDL renderer (OpenGL with a graphics card), sharp scaling on the card
//   surface   the picture composed on the processor into the window's surface, only what changed
// A further backend implements PresentBackend, gets an open function here and a place in the
// window's choice of backends.
#pragma once
#include <SDL.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "pc/frame.h"
#include "host/window/present_layout.h"

namespace host::present {

class PresentBackend {
 public:
  virtual ~PresentBackend() = default;
  // A new latched frame came (the window keeps it until the next one).
  virtual void newFrame(const pc::Frame& frame) = 0;
  // Paints the window: `frame` is the latest frame, null before the first one came.
  virtual void paint(const pc::Frame* frame) = 0;
  // The window's contents were lost or its size or mode changed: the next paint draws it all.
  virtual void invalidate() = 0;
  // What the window shows once `frame` (null before the first) is painted: its output pixels
  // as 0xRRGGBB, row by row. False when they cannot be read.
  virtual bool readWindow(const pc::Frame* frame, std::vector<uint32_t>& rgb, int& width, int& height) = 0;
  // The display's refresh period when a paint waits for its vertical sync; 0 when paints do not
  // wait or the display reports no fixed rate (each frame is then painted as it comes).
  virtual int64_t refreshNs() const { return 0; }
  // Paints `a`, and `b` over it at `weight` 256ths when given: a blend of two retrace frames
  // (asked only of a backend with a refreshNs).
  virtual void paintBlend(const pc::Frame& a, const pc::Frame* b, uint16_t weight) {
    (void)b;
    (void)weight;
    paint(&a);
  }
};

// An SDL renderer for `window`, or null when none fits: one that runs on the processor is given
// up unless `rendererChosen` (SDL_RENDER_DRIVER names one, which is then used as it is).
std::unique_ptr<PresentBackend> openRendererBackend(SDL_Window* window, bool rendererChosen);
// The picture composed on the processor into the window's surface, or null without a surface.
std::unique_ptr<PresentBackend> openSurfaceBackend(SDL_Window* window);

// ---- the picture's place, the same for every backend: present_layout.h ----

// An SDL rectangle of a layout's box.
inline SDL_Rect rectOf(const Box& b) { return {b.x, b.y, b.w, b.h}; }

}  // namespace host::present
