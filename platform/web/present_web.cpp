// The presenter in a web page: at each of the browser's display refreshes the page asks for the
// newest latched frame, which comes back as RGBA pixels at the mode's own size with the border
// colour. The page lays the picture out as the window does (present_layout.h: the scaling of the
// settings, the border around the picture, nearest-neighbour up to the largest whole multiple and
// then the browser's smooth step). Keys from the page go into the BIOS buffer; the window's icon
// becomes the page's.
#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/frame.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/present_layout.h"
#include "platform/presenter.h"
#include "platform/settings.h"

// clang-format off
EM_JS(int, velmor_presenter_start, (int fullscreen), {
  return Module.velmorHost.startPresenter ? (Module.velmorHost.startPresenter(!!fullscreen) ? 1 : 0) : 0;
});
EM_JS(void, velmor_presenter_stop, (), { if (Module.velmorHost.stopPresenter) Module.velmorHost.stopPresenter(); });
EM_JS(void, velmor_presenter_icon, (const uint8_t* rgba, int size), {
  if (Module.velmorHost.setIcon) Module.velmorHost.setIcon(HEAPU8.slice(rgba, rgba + size * size * 4), size);
});
// clang-format on

namespace pc {
namespace {

// The picture handed to the page: a header of six 32-bit words (width, height, border as RGBA,
// the retrace number's low and high halves, the mode) and then width * height RGBA pixels.
struct Picture {
  std::vector<uint32_t> words;
  Frame frame;
  uint64_t sequence = 0;
};

Picture picture;

// A DAC entry as the canvas's RGBA, in the colours of the window, screenshots and captures.
uint32_t rgba(const uint8_t rgb[3]) {
  return uint32_t{dacTo8(rgb[0])} | (uint32_t{dacTo8(rgb[1])} << 8) | (uint32_t{dacTo8(rgb[2])} << 16) | 0xFF000000u;
}

}  // namespace

// The window's icon is the page's icon.
void setWindowIcon(const uint8_t* rgba, int size) {
  if (rgba && size > 0) velmor_presenter_icon(rgba, size);
}

bool startPresenter(bool fullscreen) {
  picture.sequence = 0;
  return velmor_presenter_start(fullscreen ? 1 : 0) != 0;
}

void stopPresenter() { velmor_presenter_stop(); }

}  // namespace pc

// The newest frame since the last call as a picture (see Picture), or 0 when none came.
extern "C" EMSCRIPTEN_KEEPALIVE const uint32_t* velmor_present_frame() {
  using pc::picture;
  pc::Frame& f = picture.frame;
  if (!pc::latchedFrame(f, picture.sequence)) return nullptr;
  const size_t count = static_cast<size_t>(f.width) * f.height;
  picture.words.resize(6 + count);
  uint32_t* w = picture.words.data();
  uint32_t colours[256];
  for (int i = 0; i < 256; i++) colours[i] = f.blanked ? 0xFF000000u : pc::rgba(f.palette[i]);
  w[0] = f.width;
  w[1] = f.height;
  w[2] = colours[f.border];
  w[3] = static_cast<uint32_t>(f.retrace);
  w[4] = static_cast<uint32_t>(f.retrace >> 32);
  w[5] = f.mode;
  const size_t shown = count < f.pixels.size() ? count : f.pixels.size();
  for (size_t i = 0; i < shown; i++) w[6 + i] = colours[f.pixels[i]];
  return w;
}

// A key from the page: its ASCII code (0 for keys without one) and its scan code (-1: the one the
// keyboard sends with that character).
extern "C" EMSCRIPTEN_KEEPALIVE void velmor_key(int ascii, int scan) {
  const uint8_t code = static_cast<uint8_t>(ascii);
  pc::pushKey(code, scan < 0 ? pc::scanCodeOf(code) : static_cast<uint8_t>(scan));
}

// The layout for a display area of outputWidth x outputHeight device pixels and a picture of
// sourceWidth x sourceHeight in the scaling of the settings (VELMOR_SCALE, the page's ?scale):
// the picture's box, the border's box (x, y, w, h each) and the whole factors of the sharp step
// on both axes, as ten integers.
extern "C" EMSCRIPTEN_KEEPALIVE const int* velmor_layout(int outputWidth, int outputHeight, int sourceWidth,
                                                         int sourceHeight) {
  static int layout[10];
  const pc::present::Layout place =
      pc::present::layoutPicture(pc::settings().scaling, outputWidth, outputHeight, sourceWidth, sourceHeight);
  const pc::present::Box& picture = place.picture;
  const pc::present::Box& border = place.border;
  const int values[10] = {picture.x, picture.y, picture.w, picture.h, border.x, border.y, border.w, border.h,
                          pc::present::sharpFactor(sourceWidth, picture.w),
                          pc::present::sharpFactor(sourceHeight, picture.h)};
  std::memcpy(layout, values, sizeof layout);
  return layout;
}
