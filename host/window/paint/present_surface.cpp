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
#include <bit>
#include <climits>
#include <cstring>
#include <vector>

#include "host/window/paint/present_backend.h"
#include "host/window/paint/sharp_axis.h"
#include "host/start/settings.h"

namespace host::present {
namespace {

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

// The same with a weight for every byte.
void blendBytes(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* w, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) {
    const auto u = static_cast<uint16_t>(w[i]), v = static_cast<uint16_t>(256 - u);
    out[i] = static_cast<uint8_t>(static_cast<uint16_t>(a[i] * v + b[i] * u) >> 8);
  }
}

// Where two rows of n bytes that differ somewhere first and last differ, eight bytes at a step.
int firstDifference(const uint8_t* a, const uint8_t* b, int n) {
  int i = 0;
  for (uint64_t x, y; i + 8 <= n; i += 8) {
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) break;
  }
  while (a[i] == b[i]) ++i;
  return i;
}
int lastDifference(const uint8_t* a, const uint8_t* b, int n) {
  int i = n;
  for (uint64_t x, y; i >= 8; i -= 8) {
    std::memcpy(&x, a + i - 8, 8);
    std::memcpy(&y, b + i - 8, 8);
    if (x != y) break;
  }
  while (a[i - 1] == b[i - 1]) --i;
  return i - 1;
}

// What changed in a source row: its changed tiles (the row cut into at most 64 tiles of
// source pixels) and its first and last changed pixel. Only the output columns of changed tiles
// are composed again, the first and the last cut to the changed pixels: a shape moving beside a
// still one, or around a still box, leaves the picture between them alone.
struct RowChange {
  uint64_t tiles = 0;
  int from = INT_MAX, to = -1;

  RowChange& operator|=(const RowChange& other) {
    tiles |= other.tiles;
    from = std::min(from, other.from);
    to = std::max(to, other.to);
    return *this;
  }
};
constexpr int maxTiles = 64;

struct Composer {
  SDL_Surface* surface = nullptr;  // composed into: the window's own (replaced by SDL when the
                                   // window resizes) or, below 32 bits a pixel, the canvas
  SDL_Surface* canvas = nullptr;
  SDL_Rect picture{}, around{};
  int sourceWidth = 0, sourceHeight = 0;
  SharpAxis columns, rows;
  int tileWidth = 16;              // source pixels of a tile
  std::vector<RowChange> changes;  // for each source row, how it differs from `shown`
  uint32_t colours[256] = {};
  uint32_t shownColours[256] = {};  // the colours of the shown frame
  uint32_t borderColour = 0;
  std::vector<uint32_t> line[2];   // the scaled source rows r with r % 2 == slot
  std::vector<uint32_t> rowColours;  // the colours of a source row's pixels
  std::vector<uint32_t> shownColour, blendedColour;  // for each output column, by pixel
  int lineRow[2] = {-1, -1};
  pc::FramePicture shown;              // what the window shows now (none: everything is drawn again)
  bool scanlines = false;

  // Calls f(x0, x1) with the output columns of each run of changed tiles of `change`, left to
  // right.
  template <typename F>
  void forEachRun(const RowChange& change, F&& f) const {
    for (uint64_t tiles = change.tiles; tiles != 0;) {
      const int first = std::countr_zero(tiles);
      const int end = first + std::countr_one(tiles >> first);
      tiles = end == maxTiles ? 0 : tiles & (~uint64_t{0} << end);
      const int s0 = std::max(first * tileWidth, change.from);
      const int s1 = std::min(std::min(end * tileWidth, sourceWidth) - 1, change.to);
      const int x0 = columns.begins[static_cast<size_t>(s0)], x1 = columns.ends[static_cast<size_t>(s1)];
      if (x0 < x1) f(x0, x1);
    }
  }

  // Scales source row r over the output columns [x0, x1) into `out`. The colours of the source
  // pixels they show are looked up once; then a piece of the columns at a time, its run filled
  // four pixels at a store and then its blend pixel (the slot has room for what the last piece
  // writes beyond the picture), or where the pieces are single pixels, the two colours of every
  // output pixel side by side and then their blends all at once.
  void scale(const uint8_t* source, uint32_t* out, int x0, int x1) {
    const int s0 = columns.first[static_cast<size_t>(x0)], s1 = columns.second[static_cast<size_t>(x1 - 1)];
    for (int s = s0; s <= s1; ++s) rowColours[static_cast<size_t>(s)] = colours[source[s]];
    if (columns.byPixel) {
      for (int x = x0; x < x1; ++x) {
        const size_t i = static_cast<size_t>(x);
        shownColour[i] = rowColours[static_cast<size_t>(columns.first[i])];
        blendedColour[i] = rowColours[static_cast<size_t>(columns.second[i])];
      }
      const size_t at = static_cast<size_t>(x0), bytes = 4 * static_cast<size_t>(x1 - x0);
      blendBytes(reinterpret_cast<uint8_t*>(out + at), reinterpret_cast<const uint8_t*>(shownColour.data() + at),
                 reinterpret_cast<const uint8_t*>(blendedColour.data() + at), columns.byteWeights.data() + 4 * at, bytes);
      return;
    }
    const SharpAxis::Piece* piece = columns.pieces.data() + columns.pieceOf[static_cast<size_t>(x0)];
    const SharpAxis::Piece* last = columns.pieces.data() + columns.pieceOf[static_cast<size_t>(x1 - 1)];
    for (; piece <= last; ++piece) {
      const uint32_t c = rowColours[static_cast<size_t>(piece->source)];
      uint32_t* at = out + piece->x;
      int n = 0;
      do {
        at[n] = at[n + 1] = at[n + 2] = at[n + 3] = c;
        n += 4;
      } while (n < piece->length);
      at[piece->length] = blend(c, rowColours[static_cast<size_t>(piece->next)], piece->weight);
    }
  }

  // Source row r scaled into its line slot, over the changes of every output row that reads it:
  // those of rows r - 1, r and r + 1 (a run at a time from the left, so that what one writes
  // beyond its end the next writes again).
  const uint32_t* scaledRow(const pc::Frame& frame, int r) {
    const int slot = r & 1;
    uint32_t* out = line[slot].data();
    if (lineRow[slot] == r) return out;
    lineRow[slot] = r;
    const size_t at = static_cast<size_t>(r);
    RowChange near = changes[at];
    if (r > 0) near |= changes[at - 1];
    if (r + 1 < sourceHeight) near |= changes[at + 1];
    const uint8_t* source = frame.pixels.data() + at * frame.width;
    forEachRun(near, [&](int x0, int x1) { scale(source, out, x0, x1); });
    return out;
  }

  // Composes the output rows [y0, y1) of the picture, each over the output columns of what changed
  // in the source rows it shows (the rest already shows what it must).
  void composeRows(const pc::Frame& frame, int y0, int y1) {
    lineRow[0] = lineRow[1] = -1;
    auto* base = static_cast<uint8_t*>(surface->pixels);
    for (int y = y0; y < y1; ++y) {
      const size_t i = static_cast<size_t>(y);
      const int r = rows.first[i];
      const uint16_t w = rows.weight[i];
      RowChange change = changes[static_cast<size_t>(r)];
      if (w != 0) change |= changes[static_cast<size_t>(r) + 1];
      if (change.tiles == 0) continue;
      auto* out = reinterpret_cast<uint32_t*>(base + static_cast<size_t>(picture.y + y) * static_cast<size_t>(surface->pitch)) + picture.x;
      const uint32_t* a = scaledRow(frame, r);
      const uint32_t* b = w != 0 ? scaledRow(frame, r + 1) : nullptr;
      forEachRun(change, [&](int x0, int x1) {
        if (!b) {
          std::memcpy(out + x0, a + x0, static_cast<size_t>(x1 - x0) * 4);
        } else {
          blendRow(reinterpret_cast<uint8_t*>(out + x0), reinterpret_cast<const uint8_t*>(a + x0),
                   reinterpret_cast<const uint8_t*>(b + x0), static_cast<size_t>(x1 - x0) * 4, w);
        }
        if (scanlines && (y & 1))
          for (int x = x0; x < x1; ++x) out[x] = darkened(out[x]);
      });
    }
  }

  // Notes in `changes` how each source row looks different from the shown frame, and gives the
  // first and last row that does and all that changed; false when nothing does. When the colours
  // changed (a fade, a palette cycle, blanking) a pixel differs when its colour does, whether
  // its index changed or its index's colour did; otherwise when its index differs.
  bool findChanges(const pc::Frame& frame, bool coloursChanged, int& top, int& bottom, RowChange& all) {
    const int width = frame.width;
    changes.assign(static_cast<size_t>(frame.height), RowChange{});
    all = RowChange{};
    top = -1;
    for (int y = 0; y < frame.height; ++y) {
      const uint8_t* a = frame.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
      const uint8_t* b = shown.last().pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
      const auto differs = [&](int x) { return colours[a[x]] != shownColours[b[x]]; };
      RowChange& c = changes[static_cast<size_t>(y)];
      if (coloursChanged) {
        int l = 0, r = width - 1;
        while (l < width && !differs(l)) ++l;
        if (l == width) continue;
        while (!differs(r)) --r;
        c.from = l;
        c.to = r;
      } else {
        if (std::memcmp(a, b, static_cast<size_t>(width)) == 0) continue;
        c.from = firstDifference(a, b, width);
        c.to = lastDifference(a, b, width);
      }
      // the tiles of the first and last change, and those between them that differ
      const int firstTile = c.from / tileWidth, lastTile = c.to / tileWidth;
      c.tiles = uint64_t{1} << firstTile | uint64_t{1} << lastTile;
      for (int t = firstTile + 1; t < lastTile; ++t) {
        const int x0 = t * tileWidth, x1 = x0 + tileWidth;
        bool changed = false;
        if (coloursChanged) {
          for (int x = x0; x < x1 && !changed; ++x) changed = differs(x);
        } else {
          changed = std::memcmp(a + x0, b + x0, static_cast<size_t>(tileWidth)) != 0;
        }
        if (changed) c.tiles |= uint64_t{1} << t;
      }
      all |= c;
      if (top < 0) top = y;
      bottom = y;
    }
    return top >= 0;
  }

  // What the window shows now.
  void remember(const pc::Frame& frame) {
    shown.remember(frame);
    std::memcpy(shownColours, colours, sizeof shownColours);
  }

  // The surface to compose into: the window's own at 32 bits a pixel, or for a display of fewer
  // colours a 32-bit canvas that SDL converts; nullptr when there is none.
  SDL_Surface* composingSurface(SDL_Surface* target) {
    if (target->format->BytesPerPixel == 4) return target;
    if (!canvas || canvas->w != target->w || canvas->h != target->h) {
      if (canvas) SDL_FreeSurface(canvas);
      canvas = SDL_CreateRGBSurfaceWithFormat(0, target->w, target->h, 32, SDL_PIXELFORMAT_RGB888);
      if (!canvas) return nullptr;
      surface = nullptr;
    }
    return canvas;
  }

  // A new surface or frame size: the picture's place, its column and row maps, the tiles and the
  // row buffers anew (the whole window is drawn again).
  void layOut(SDL_Surface* now, const pc::Frame& frame) {
    shown.forget();
    surface = now;
    const Layout layout = layoutPicture(settings().scaling, surface->w, surface->h, frame.width, frame.height);
    picture = rectOf(layout.picture);
    around = rectOf(layout.border);
    scanlines = settings().scanlines;
    sourceWidth = frame.width;
    sourceHeight = frame.height;
    columns.build(sourceWidth, picture.w);
    columns.buildPieces(sourceWidth, picture.w);
    rows.build(sourceHeight, picture.h);
    tileWidth = std::max(16, (sourceWidth + maxTiles - 1) / maxTiles);
    // the last piece's four-pixel stores may reach three pixels beyond the picture
    line[0].assign(static_cast<size_t>(picture.w) + 3, 0);
    line[1].assign(static_cast<size_t>(picture.w) + 3, 0);
    rowColours.assign(static_cast<size_t>(sourceWidth), 0);
    shownColour.assign(static_cast<size_t>(picture.w), 0);
    blendedColour.assign(static_cast<size_t>(picture.w), 0);
  }

  // The surface's colour of each palette entry (black while the display is blanked).
  void mapColours(const pc::Frame& frame) {
    for (int i = 0; i < 256; ++i)
      colours[i] = frame.blanked ? SDL_MapRGB(surface->format, 0, 0, 0)
                                 : SDL_MapRGB(surface->format, pc::dacTo8(frame.palette[i][0]), pc::dacTo8(frame.palette[i][1]),
                                              pc::dacTo8(frame.palette[i][2]));
  }

  // The whole surface: the black around the border, the border and every row of the picture.
  SDL_Rect composeWhole(const pc::Frame& frame) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_FillRect(surface, &around, borderColour);
    RowChange whole;
    whole.tiles = ~uint64_t{0};
    whole.from = 0;
    whole.to = sourceWidth - 1;
    changes.assign(static_cast<size_t>(sourceHeight), whole);
    composeRows(frame, 0, picture.h);
    return {0, 0, surface->w, surface->h};
  }

  // Only the part of the picture that looks different from what is shown; false when nothing does.
  bool composeChanges(const pc::Frame& frame, bool paletteChanged, SDL_Rect& update) {
    int top = 0, bottom = 0;
    RowChange all;
    if (!findChanges(frame, paletteChanged, top, bottom, all)) return false;
    const int x0 = columns.begins[static_cast<size_t>(all.from)], x1 = columns.ends[static_cast<size_t>(all.to)];
    const int y0 = rows.begins[static_cast<size_t>(top)], y1 = rows.ends[static_cast<size_t>(bottom)];
    composeRows(frame, y0, y1);
    update = {picture.x + x0, picture.y + y0, x1 - x0, y1 - y0};
    return true;
  }

  // Shows `frame`: the window's whole surface when the layout or the border's colour changed,
  // otherwise only the part of the picture that looks different.
  void show(SDL_Window* window, const pc::Frame& frame) {
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (!target || frame.pixels.empty()) return;
    SDL_Surface* now = composingSurface(target);
    if (!now) return;
    const bool relayout = now != surface || now->w != surface->w || now->h != surface->h ||
                          frame.width != sourceWidth || frame.height != sourceHeight;
    if (relayout) layOut(now, frame);
    const bool paletteChanged = !shown.sameColours(frame);
    if (paletteChanged) mapColours(frame);
    // the black around the border and the border itself only when they change
    const bool surroundChanged = relayout || !shown.remembered() || colours[frame.border] != borderColour;
    borderColour = colours[frame.border];
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    SDL_Rect update = picture;
    const bool composed = surroundChanged ? (update = composeWhole(frame), true)
                                          : composeChanges(frame, paletteChanged, update);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (composed) {
      if (surface == canvas) {
        SDL_Rect into = update;
        SDL_BlitSurface(canvas, &update, target, &into);
      }
      SDL_UpdateWindowSurfaceRects(window, &update, 1);
    }
    remember(frame);
  }

  // After an expose or a resize: everything again.
  void invalidate() {
    shown.forget();
    surface = nullptr;
  }

  // The composed window as it stands.
  bool read(std::vector<uint32_t>& rgb, int& width, int& height) const {
    if (!surface || !shown.remembered()) return false;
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
  void newFrame(const pc::Frame&) override {}
  void paint(const pc::Frame* frame) override {
    if (frame) composer_.show(window_, *frame);
  }
  void invalidate() override { composer_.invalidate(); }
  bool readWindow(const pc::Frame* frame, std::vector<uint32_t>& rgb, int& width, int& height) override {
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

}  // namespace host::present
