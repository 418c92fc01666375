// The presenter in a web page: at each of the browser's display refreshes the page asks for the
// picture to show, which comes back as RGBA pixels at the mode's own size with the border colour:
// the newest latched frame as it is, or in smooth mode (VELMOR_PRESENT, the page's ?present) the
// frame or blend of two that the display's schedule chooses for that refresh
// (present_schedule.h), given the display's refresh period as the page measures it. The page lays
// the picture out as the window does (present_layout.h: the scaling of the settings, the border
// around the picture, nearest-neighbour up to the largest whole multiple and then the browser's
// smooth step). Keys from the page go into the BIOS buffer; the window's icon becomes the page's.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pc/clock/clock_real.h"
#include "pc/frame.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/board/machine_state.h"
#include "host/window/present_layout.h"
#include "host/window/present_schedule.h"
#include "host/window/presenter.h"
#include "host/start/settings.h"

// clang-format off
EM_JS(int, velmor_presenter_start, (int fullscreen), {
  return Module.velmorHost.startPresenter ? (Module.velmorHost.startPresenter(!!fullscreen) ? 1 : 0) : 0;
});
EM_JS(void, velmor_presenter_stop, (), { if (Module.velmorHost.stopPresenter) Module.velmorHost.stopPresenter(); });
EM_JS(void, velmor_presenter_wake, (), { if (Module.velmorHost.frameReady) Module.velmorHost.frameReady(); });
EM_JS(void, velmor_presenter_icon, (const uint8_t* rgba, int size), {
  if (Module.velmorHost.setIcon) Module.velmorHost.setIcon(HEAPU8.slice(rgba, rgba + size * size * 4), size);
});
// clang-format on

namespace host {
namespace {

// The picture handed to the page: a header of eight 32-bit words (width, height, border as RGBA,
// the retrace number's low and high halves, the mode, the blend's weight in 256ths of the later
// frame (0: one frame as it is) and the later frame's retrace less the first's) and then
// width * height RGBA pixels.
constexpr size_t headerWords = 8;
struct Picture {
  std::vector<uint32_t> words;
  pc::Frame frame;
  uint64_t sequence = 0;
  // The display's schedule in smooth mode: the last frames with their retraces and times, and
  // what was handed to the page last (so that a refresh showing the same is not copied again).
  RecentFrames recent;
  uint64_t shownRetrace = 0, shownWith = 0;
  uint16_t shownWeight = 0;
  bool shown = false;
  bool fresh = false;      // `frame` came since the page last took a picture
  bool blending = false;   // the last refresh called for blending
  int64_t refreshNs = 0;   // the display's refresh period as the page measured it
  bool resting = false;    // the page asks for no display refreshes until a new frame comes
};

Picture picture;

// A DAC entry as the canvas's RGBA, in the colours of the window, screenshots and captures.
uint32_t rgba(const uint8_t rgb[3]) {
  return uint32_t{pc::dacTo8(rgb[0])} | (uint32_t{pc::dacTo8(rgb[1])} << 8) | (uint32_t{pc::dacTo8(rgb[2])} << 16) | 0xFF000000u;
}

void coloursOf(const pc::Frame& f, uint32_t colours[256]) {
  for (int i = 0; i < 256; i++) colours[i] = f.blanked ? 0xFF000000u : rgba(f.palette[i]);
}

int64_t retraceNsOf(uint16_t mode) { return static_cast<int64_t>(1e9 / pc::modeRetraceHz(mode)); }

// Fills the picture's header and returns where its pixels go.
uint32_t* header(const pc::Frame& f, uint32_t border, uint16_t weight, uint64_t laterRetrace) {
  const size_t count = static_cast<size_t>(f.width) * f.height;
  picture.words.resize(headerWords + count);
  uint32_t* w = picture.words.data();
  w[0] = f.width;
  w[1] = f.height;
  w[2] = border;
  w[3] = static_cast<uint32_t>(f.retrace);
  w[4] = static_cast<uint32_t>(f.retrace >> 32);
  w[5] = f.mode;
  w[6] = weight;
  w[7] = weight ? static_cast<uint32_t>(laterRetrace - f.retrace) : 0;
  return w + headerWords;
}

// Frame `f` as it is, bit for bit.
const uint32_t* exactPicture(const pc::Frame& f) {
  uint32_t colours[256];
  coloursOf(f, colours);
  uint32_t* out = header(f, colours[f.border], 0, 0);
  const size_t count = static_cast<size_t>(f.width) * f.height;
  const size_t shown = count < f.pixels.size() ? count : f.pixels.size();
  for (size_t i = 0; i < shown; i++) out[i] = colours[f.pixels[i]];
  return picture.words.data();
}

// Frame `a` with `b` over it at `weight` 256ths, channel by channel: a * (256 - w) + b * w, in
// 256ths (the window's blend). The border is the first frame's.
const uint32_t* blendedPicture(const pc::Frame& a, const pc::Frame& b, uint16_t weight) {
  uint32_t ca[256], cb[256];
  coloursOf(a, ca);
  coloursOf(b, cb);
  uint32_t* out = header(a, ca[a.border], weight, b.retrace);
  const size_t count = static_cast<size_t>(a.width) * a.height;
  const size_t shown = std::min({count, a.pixels.size(), b.pixels.size()});
  const uint32_t u = weight, v = 256 - u;
  for (size_t i = 0; i < shown; i++) {
    const uint32_t x = ca[a.pixels[i]], y = cb[b.pixels[i]];
    const uint32_t even = (((x & 0x00FF00FFu) * v + (y & 0x00FF00FFu) * u) >> 8) & 0x00FF00FFu;
    const uint32_t odd = (((x >> 8) & 0x00FF00FFu) * v + ((y >> 8) & 0x00FF00FFu) * u) & 0xFF00FF00u;
    out[i] = even | odd;
  }
  return picture.words.data();
}

// The refresh at host time `refreshHost` on a display refreshing every `refreshNs`, when the
// mode blends: the choice of the schedule, or 0 when the page shows that already.
const uint32_t* smoothPicture(int64_t refreshNs, int64_t refreshHost) {
  Picture& p = picture;
  const PresentMode mode = settings().present;
  const int64_t retraceNs = retraceNsOf(p.recent.newest().mode);
  const PresentChoice c = p.recent.choose(mode, refreshNs, retraceNs, realClockNs(pc::machine().clockRecord, refreshHost));
  if (c.frame < 0) return nullptr;
  const pc::Frame& a = p.recent[c.frame];
  const pc::Frame* b = c.blendWith >= 0 ? &p.recent[c.blendWith] : nullptr;
  // two frames of different sizes (a change of mode) are not blended
  if (b && (b->width != a.width || b->height != a.height)) b = nullptr;
  const uint16_t weight = b ? c.weight : 0;
  const uint64_t with = b ? b->retrace : 0;
  const uint32_t* result = nullptr;
  if (!p.shown || p.shownRetrace != a.retrace || p.shownWith != with || p.shownWeight != weight) {
    result = b ? blendedPicture(a, *b, weight) : exactPicture(a);
    p.shown = true;
    p.shownRetrace = a.retrace;
    p.shownWith = with;
    p.shownWeight = weight;
  }
  p.recent.forgetBefore(c.frame);  // frames before the one shown are never chosen again
  return result;
}

// Takes the frame latched since the last look, if one came; while the display blends, it joins
// the schedule's frames.
void takeFrame() {
  Picture& p = picture;
  if (!latchedFrame(p.frame, p.sequence)) return;
  p.fresh = true;
  if (blendsFrames(settings().present, p.refreshNs, retraceNsOf(p.frame.mode))) p.recent.add(p.frame);
}

}  // namespace

bool startPresenter(bool fullscreen) {
  picture.sequence = 0;
  picture.recent.clear();
  picture.shown = picture.fresh = picture.blending = picture.resting = false;
  picture.refreshNs = 0;
  return velmor_presenter_start(fullscreen ? 1 : 0) != 0;
}

void stopPresenter() { velmor_presenter_stop(); }

// Called before each of the machine's waits (the page's event loop runs during them): a blending
// display keeps the schedule's frames; a resting page is woken for a frame latched since it
// last drew, so that the picture reaches the next display refresh.
void collectPresentedFrame() {
  if (picture.blending) takeFrame();
  if (picture.resting && pc::machineBooted() &&
      pc::machine().latched.sequence.load(std::memory_order_acquire) != picture.sequence) {
    picture.resting = false;
    velmor_presenter_wake();
  }
}

}  // namespace host

// The picture for the display refresh that began `sinceRefreshNs` ago (the page's animation
// frame's time, which follows the display's refresh) on a display refreshing every `refreshNs`
// (0: not known yet), or 0 when the page shows it already. In exact mode (and whenever the
// display's rate does not call for blending) that is the newest frame since the last call as it
// is; in smooth mode the frame or blend the schedule chooses for that refresh
// (present_schedule.h): the moment it shows lies a retrace before the refresh, so the two frames
// of a blend have both come by the time the page draws.
extern "C" EMSCRIPTEN_KEEPALIVE const uint32_t* velmor_present_frame(double refreshNs, double sinceRefreshNs) {
  using host::picture;
  picture.refreshNs = static_cast<int64_t>(refreshNs);
  host::takeFrame();
  if (picture.sequence == 0) return nullptr;  // no frame yet
  const pc::Frame& f = picture.frame;
  if (!host::blendsFrames(host::settings().present, picture.refreshNs, host::retraceNsOf(f.mode))) {
    picture.recent.clear();
    picture.shown = picture.blending = false;
    if (!picture.fresh) return nullptr;
    picture.fresh = false;
    return host::exactPicture(f);
  }
  picture.fresh = false;
  picture.blending = true;
  if (picture.recent.empty()) {
    // blending begins (the refresh has just been measured): from the newest frame
    picture.recent.add(f);
  }
  return host::smoothPicture(picture.refreshNs, pc::hostMonotonicNs() - static_cast<int64_t>(sinceRefreshNs));
}

// Whether the page may stop asking for display refreshes: in exact mode, with no frame latched
// since the last one handed to it (the machine latches a frame only when the picture changes), a
// refresh would show the same picture again. The machine then wakes the page when a new frame is
// latched. In smooth mode the page follows every refresh (the schedule needs the display's
// period and blends between frames).
extern "C" EMSCRIPTEN_KEEPALIVE int velmor_present_rest() {
  using host::picture;
  if (host::settings().present == host::PresentMode::smooth || !pc::machineBooted()) return 0;
  if (pc::machine().latched.sequence.load(std::memory_order_acquire) != picture.sequence) return 0;
  picture.resting = true;
  return 1;
}

// A key from the page: its ASCII code (0 for keys without one) and its scan code (-1: the one the
// keyboard sends with that character).
extern "C" EMSCRIPTEN_KEEPALIVE void velmor_key(int ascii, int scan) {
  const uint8_t code = static_cast<uint8_t>(ascii);
  pc::pushKey(code, scan < 0 ? host::scanCodeOf(code) : static_cast<uint8_t>(scan));
}

// The layout for a display area of outputWidth x outputHeight device pixels and a picture of
// sourceWidth x sourceHeight in the scaling of the settings (VELMOR_SCALE, the page's ?scale):
// the picture's box, the border's box (x, y, w, h each) and the whole factors of the sharp step
// on both axes, as ten integers.
extern "C" EMSCRIPTEN_KEEPALIVE const int* velmor_layout(int outputWidth, int outputHeight, int sourceWidth,
                                                         int sourceHeight) {
  static int layout[10];
  const host::present::Layout place =
      host::present::layoutPicture(host::settings().scaling, outputWidth, outputHeight, sourceWidth, sourceHeight);
  const host::present::Box& picture = place.picture;
  const host::present::Box& border = place.border;
  const int values[10] = {picture.x, picture.y, picture.w, picture.h, border.x, border.y, border.w, border.h,
                          host::present::sharpFactor(sourceWidth, picture.w),
                          host::present::sharpFactor(sourceHeight, picture.h)};
  std::memcpy(layout, values, sizeof layout);
  return layout;
}

// The window's icon is the page's icon (declared with the host's start-up in pc/machine.h).
void pc::setWindowIcon(const uint8_t* rgba, int size) {
  if (rgba && size > 0) velmor_presenter_icon(rgba, size);
}
