// Painting on the processor: where OpenGL is only emulated (a desktop without graphics drivers, a
// virtual X server) the presenter composes the sharply scaled picture itself into the window's
// surface, and redraws only the part of the picture that changed since the last frame: emulated
// OpenGL costs a whole core at 70 frames a second, this a few percent of one.
//
// Sharp scaling: every source pixel is first repeated a whole number of times on each axis (the
// largest that fits), and that picture is then stretched smoothly to its place, so pixels stay
// crisp and only their edges are blended. The place is the scaling's (present_layout.h): with
// whole multiples (integer) no edge is blended at all. Scanlines darken every other output row
// of the picture to three quarters as it is composed.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/present_backend.h"
#include "platform/settings.h"

namespace pc::present {
namespace {

// One axis of the sharp scaling: for every output pixel the source pixel it shows and, on the
// edge between two source pixels, how much of the next one is blended in (0..255 of 256).
struct Axis {
  std::vector<int> first;
  std::vector<uint16_t> weight;
  // For an output pixel that shows its source pixel whole: the first output pixel after the run
  // of such pixels showing the same one (the rest of the run shows it too).
  std::vector<int> runEnd;

  void build(int source, int output) {
    first.assign(static_cast<size_t>(output), 0);
    weight.assign(static_cast<size_t>(output), 0);
    runEnd.assign(static_cast<size_t>(output), 0);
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
    for (int x = output - 1; x >= 0; --x) {
      const size_t i = static_cast<size_t>(x);
      const bool runGoesOn = x + 1 < output && weight[i + 1] == 0 && first[i + 1] == first[i];
      runEnd[i] = runGoesOn ? runEnd[i + 1] : x + 1;
    }
    buildSpans(source);
  }

  // The output pixels [begin, end) that show any of the source pixels [from, to].
  void span(int from, int to, int& begin, int& end) const {
    begin = spanBegin[static_cast<size_t>(from)];
    end = std::max(begin, spanEnd[static_cast<size_t>(to)]);
  }

  // spanBegin[s]: the first output pixel that shows source pixel s or a later one (whole or
  // blended in); spanEnd[s]: the first that shows only later ones.
  std::vector<int> spanBegin, spanEnd;

  void buildSpans(int source) {
    const int n = static_cast<int>(first.size());
    spanBegin.assign(static_cast<size_t>(source), n);
    spanEnd.assign(static_cast<size_t>(source), n);
    int begin = 0, end = 0;
    for (int s = 0; s < source; ++s) {
      while (begin < n && first[static_cast<size_t>(begin)] + (weight[static_cast<size_t>(begin)] ? 1 : 0) < s) ++begin;
      while (end < n && first[static_cast<size_t>(end)] <= s) ++end;
      spanBegin[static_cast<size_t>(s)] = begin;
      spanEnd[static_cast<size_t>(s)] = end;
    }
  }
};

// Three quarters of each 8-bit channel of a 32-bit pixel.
inline uint32_t darkened(uint32_t c) { return c - ((c >> 2) & 0x3F3F3F3Fu); }

// a * (256 - w) + b * w, per 8-bit channel of two 32-bit pixels
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t v = 256 - w;
  const uint32_t evenBytes = (((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  const uint32_t oddBytes = (((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
  return evenBytes | oddBytes;
}

// blend() over a row, byte by byte: the same result (no channel's sum exceeds 16 bits), in a form
// the compiler turns into vector instructions, as a row of a thousand pixels deserves.
void blendRow(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t bytes, uint32_t w) {
  const auto v = static_cast<uint16_t>(256 - w), u = static_cast<uint16_t>(w);
  for (size_t i = 0; i < bytes; ++i)
    out[i] = static_cast<uint8_t>(static_cast<uint16_t>(a[i] * v + b[i] * u) >> 8);
}

struct Composer {
  SDL_Surface* surface = nullptr;  // composed into: the window's own (replaced by SDL when the
                                   // window resizes) or, below 32 bits a pixel, the canvas
  SDL_Surface* canvas = nullptr;
  SDL_Rect picture{}, around{};
  int sourceWidth = 0, sourceHeight = 0;
  Axis columns, rows;
  uint32_t colours[256] = {};
  uint32_t shownColours[256] = {};  // the colours of the shown frame
  uint32_t borderColour = 0;
  std::vector<uint32_t> line[2];   // the scaled source rows r with r % 2 == slot
  int lineRow[2] = {-1, -1};
  Frame shown;                     // what the window shows now
  // What differs from it: for each source row r, the output columns to redraw are the spans
  // changedSpans[rowSpans[r]] to changedSpans[rowSpans[r + 1] - 1] (none: the row is as shown).
  struct Span {
    int begin, end;
  };
  std::vector<Span> changedSpans;
  std::vector<uint32_t> rowSpans;
  bool valid = false;
  bool scanlines = false;

  // Scales the output columns [x0, x1) of source row r into `out`: a run of output pixels that
  // shows one source pixel whole takes its colour at once, an edge pixel a blend.
  void scaleColumns(const Frame& frame, int r, int x0, int x1, uint32_t* out) const {
    const uint8_t* source = frame.pixels.data() + static_cast<size_t>(r) * frame.width;
    for (int x = x0; x < x1;) {
      const size_t i = static_cast<size_t>(x);
      const uint32_t c = colours[source[columns.first[i]]];
      if (const uint16_t w = columns.weight[i]) {
        out[i] = blend(c, colours[source[columns.first[i] + 1]], w);
        ++x;
        continue;
      }
      const int end = std::min(columns.runEnd[i], x1);
      std::fill(out + x, out + end, c);
      x = end;
    }
  }

  bool rowChanged(int r) const { return rowSpans[static_cast<size_t>(r) + 1] > rowSpans[static_cast<size_t>(r)]; }

  // Source row r scaled into its line slot: the output columns [x0, x1), or with `changedOnly`
  // those of the changed spans of rows r - 1 to r + 1 (an output row blends r with a neighbour
  // and redraws that neighbour's spans too).
  const uint32_t* scaledRow(const Frame& frame, int r, int x0, int x1, bool changedOnly) {
    const int slot = r & 1;
    uint32_t* out = line[slot].data();
    if (lineRow[slot] == r) return out;
    lineRow[slot] = r;
    if (!changedOnly) {
      scaleColumns(frame, r, x0, x1, out);
      return out;
    }
    for (int n = std::max(0, r - 1); n <= std::min(frame.height - 1, r + 1); ++n)
      for (uint32_t k = rowSpans[static_cast<size_t>(n)]; k < rowSpans[static_cast<size_t>(n) + 1]; ++k)
        scaleColumns(frame, r, changedSpans[k].begin, changedSpans[k].end, out);
    return out;
  }

  // Composes the output rectangle [x0, x1) x [y0, y1) of the picture; with `changedOnly`, only
  // the changed spans of the source rows each output row shows (the rest already shows what it
  // must).
  void composeArea(const Frame& frame, int x0, int x1, int y0, int y1, bool changedOnly = false) {
    lineRow[0] = lineRow[1] = -1;
    auto* base = static_cast<uint8_t*>(surface->pixels);
    for (int y = y0; y < y1; ++y) {
      const size_t i = static_cast<size_t>(y);
      const int r = rows.first[i];
      const uint16_t w = rows.weight[i];
      if (changedOnly && !rowChanged(r) && !(w != 0 && rowChanged(r + 1))) continue;
      auto* out = reinterpret_cast<uint32_t*>(base + static_cast<size_t>(picture.y + y) * static_cast<size_t>(surface->pitch)) + picture.x;
      const uint32_t* a = scaledRow(frame, r, x0, x1, changedOnly);
      const uint32_t* b = w != 0 ? scaledRow(frame, r + 1, x0, x1, changedOnly) : nullptr;
      auto put = [&](int from, int to) {
        if (!b) {
          std::memcpy(out + from, a + from, static_cast<size_t>(to - from) * 4);
        } else {
          blendRow(reinterpret_cast<uint8_t*>(out + from), reinterpret_cast<const uint8_t*>(a + from),
                   reinterpret_cast<const uint8_t*>(b + from), static_cast<size_t>(to - from) * 4, w);
        }
        if (scanlines && (y & 1))
          for (int x = from; x < to; ++x) out[x] = darkened(out[x]);
      };
      if (!changedOnly) {
        put(x0, x1);
        continue;
      }
      for (int n = r; n <= (b ? r + 1 : r); ++n)
        for (uint32_t k = rowSpans[static_cast<size_t>(n)]; k < rowSpans[static_cast<size_t>(n) + 1]; ++k)
          put(changedSpans[k].begin, changedSpans[k].end);
    }
  }

  // The smallest source rectangle that holds every pixel that looks different from the shown
  // frame, with each row's runs of such pixels as output spans in changedSpans; false when none
  // does. When the colours changed (a fade, a palette cycle, blanking) a pixel differs when its
  // colour does, whether its index changed or its index's colour did; otherwise when its index
  // differs. Runs less than a few pixels apart are one span: fewer, longer copies.
  bool changedArea(const Frame& frame, bool coloursChanged, int& left, int& right, int& top, int& bottom) {
    constexpr int joinedGap = 8;
    const int width = frame.width;
    changedSpans.clear();
    rowSpans.assign(static_cast<size_t>(frame.height) + 1, 0);
    top = -1;
    for (int y = 0; y < frame.height; ++y) {
      rowSpans[static_cast<size_t>(y)] = static_cast<uint32_t>(changedSpans.size());
      const uint8_t* a = frame.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
      const uint8_t* b = shown.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
      auto differs = [&](int x) { return coloursChanged ? colours[a[x]] != shownColours[b[x]] : a[x] != b[x]; };
      if (!coloursChanged && std::memcmp(a, b, static_cast<size_t>(width)) == 0) continue;
      int l = 0, r = width - 1;
      while (l < width && !differs(l)) ++l;
      if (l == width) continue;
      while (!differs(r)) --r;
      for (int x = l; x <= r;) {
        // a run from x, ended by joinedGap pixels that look the same (or by r)
        int end = x, same = 0;
        for (int k = x + 1; k <= r && same < joinedGap; ++k) {
          if (differs(k)) {
            end = k;
            same = 0;
          } else {
            ++same;
          }
        }
        Span span{};
        columns.span(x, end, span.begin, span.end);
        changedSpans.push_back(span);
        x = end + 1;
        while (x <= r && !differs(x)) ++x;
      }
      if (top < 0) {
        top = y;
        left = l;
        right = r;
      }
      left = std::min(left, l);
      right = std::max(right, r);
      bottom = y;
    }
    rowSpans[static_cast<size_t>(frame.height)] = static_cast<uint32_t>(changedSpans.size());
    return top >= 0;
  }

  // What the window shows now.
  void remember(const Frame& frame) {
    shown.width = frame.width;
    shown.height = frame.height;
    shown.pixels = frame.pixels;
    std::memcpy(shown.palette, frame.palette, sizeof shown.palette);
    std::memcpy(shownColours, colours, sizeof shownColours);
    shown.border = frame.border;
    shown.blanked = frame.blanked;
    valid = true;
  }

  // Shows `frame`: the window's whole surface when the layout or the border's colour changed,
  // otherwise only the part of the picture that looks different.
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
      const Layout layout = layoutPicture(settings().scaling, surface->w, surface->h, frame.width, frame.height);
      picture = rectOf(layout.picture);
      around = rectOf(layout.border);
      scanlines = settings().scanlines;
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
                                   : SDL_MapRGB(surface->format, dacTo8(frame.palette[i][0]), dacTo8(frame.palette[i][1]),
                                                dacTo8(frame.palette[i][2]));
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
    } else {
      int left = 0, right = 0, top = 0, bottom = 0;
      if (!changedArea(frame, paletteChanged, left, right, top, bottom)) {
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        remember(frame);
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
    remember(frame);
  }

  // After an expose or a resize: everything again.
  void invalidate() { valid = false; surface = nullptr; }

  // The composed window as it stands.
  bool read(std::vector<uint32_t>& rgb, int& width, int& height) const {
    if (!surface || !valid) return false;
    width = surface->w;
    height = surface->h;
    rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    const auto* base = static_cast<const uint8_t*>(surface->pixels);
    const size_t across = static_cast<size_t>(width), pitch = static_cast<size_t>(surface->pitch);
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(base + y * pitch);
      for (size_t x = 0; x < across; ++x) {
        uint8_t r, g, b;
        SDL_GetRGB(row[x], surface->format, &r, &g, &b);
        rgb[y * across + x] = (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
      }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return true;
  }
  void release() {
    if (canvas) SDL_FreeSurface(canvas);
    canvas = nullptr;
  }
};

class SurfaceBackend final : public PresentBackend {
 public:
  explicit SurfaceBackend(SDL_Window* window) : window_(window) {}
  ~SurfaceBackend() override { composer_.release(); }
  SurfaceBackend(const SurfaceBackend&) = delete;
  SurfaceBackend& operator=(const SurfaceBackend&) = delete;

  // The composer reads the frame when it paints.
  void newFrame(const Frame&) override {}
  void paint(const Frame* frame) override {
    if (frame) composer_.show(window_, *frame);
  }
  void invalidate() override { composer_.invalidate(); }
  bool readWindow(const Frame* frame, std::vector<uint32_t>& rgb, int& width, int& height) override {
    paint(frame);
    return composer_.read(rgb, width, height);
  }

 private:
  SDL_Window* window_;
  Composer composer_;
};

}  // namespace

std::unique_ptr<PresentBackend> openSurfaceBackend(SDL_Window* window) {
  // the window's surface in the X server's shared memory, not another renderer's texture
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!SDL_GetWindowSurface(window)) return nullptr;
  return std::make_unique<SurfaceBackend>(window);
}

}  // namespace pc::present
