// Painting through an SDL renderer (OpenGL with a graphics card, with vsync): the frame goes up as
// a texture at its own size, is repeated a whole number of times on each axis into a second
// texture (nearest neighbour), and that is stretched smoothly into the picture's place (the
// scaling's, present_layout.h), so pixels stay crisp and only their edges are blended. Scanlines
// are a quarter-black line over every other output row of the picture. In smooth presentation a
// second frame's texture is laid over the first at its weight before the stretch.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/window/paint/present_backend.h"
#include "host/start/settings.h"

namespace host::present {
namespace {

// OpenGL renderers that run on the processor.
constexpr const char* emulatedGl[] = {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"};
constexpr unsigned glRendererName = 0x1F01;  // GL_RENDERER of glGetString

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

class RendererBackend final : public PresentBackend {
 public:
  RendererBackend(SDL_Window* window, SDL_Renderer* renderer) : window_(window), renderer_(renderer) {
    findRefresh();
  }
  ~RendererBackend() override {
    if (sharp_) SDL_DestroyTexture(sharp_);
    for (Picture& p : pictures_)
      if (p.texture) SDL_DestroyTexture(p.texture);
    SDL_DestroyRenderer(renderer_);
  }
  RendererBackend(const RendererBackend&) = delete;
  RendererBackend& operator=(const RendererBackend&) = delete;

  void newFrame(const pc::Frame& frame) override { upload(pictures_[0], frame); }

  void paint(const pc::Frame* frame) override {
    draw(frame);
    SDL_RenderPresent(renderer_);  // waits for the host display's vertical sync
  }

  void paintBlend(const pc::Frame& a, const pc::Frame* b, uint16_t weight) override {
    upload(pictures_[0], a);
    if (b) upload(pictures_[1], *b);
    draw(&a, b, weight);
    SDL_RenderPresent(renderer_);
  }

  int64_t refreshNs() const override { return refreshNs_; }

  bool readWindow(const pc::Frame* frame, std::vector<uint32_t>& rgb, int& width, int& height) override {
    draw(frame);
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    const bool read = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, rgb.data(), width * 4) == 0;
    for (uint32_t& p : rgb) p &= 0xFFFFFFu;
    SDL_RenderPresent(renderer_);
    return read;
  }

  // The renderer draws the whole window every time; the window may have moved to another display.
  void invalidate() override { findRefresh(); }

 private:
  // A frame as a texture at its own size, and which frame it holds.
  struct Picture {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
    uint64_t retrace = UINT64_MAX;
    double seconds = -1;
  };

  void findRefresh() {
    SDL_RendererInfo info{};
    SDL_DisplayMode mode{};
    refreshNs_ = 0;
    if (SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC) &&
        SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0)
      refreshNs_ = 1000000000 / mode.refresh_rate;
  }

  void upload(Picture& p, const pc::Frame& frame) {
    if (p.texture && p.retrace == frame.retrace && p.seconds == frame.seconds && p.width == frame.width &&
        p.height == frame.height)
      return;  // holds this frame already
    if (frame.width != p.width || frame.height != p.height || !p.texture) {
      if (p.texture) SDL_DestroyTexture(p.texture);
      SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
      p.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, frame.width,
                                    frame.height);
      p.width = frame.width;
      p.height = frame.height;
      if (p.texture) SDL_SetTextureBlendMode(p.texture, SDL_BLENDMODE_BLEND);
    }
    p.retrace = frame.retrace;
    p.seconds = frame.seconds;
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i)
      colours[i] = 0xFF000000u | (uint32_t{pc::dacTo8(frame.palette[i][0])} << 16) |
                   (uint32_t{pc::dacTo8(frame.palette[i][1])} << 8) | pc::dacTo8(frame.palette[i][2]);
    rgba_.resize(frame.pixels.size());
    for (size_t k = 0; k < frame.pixels.size(); ++k) rgba_[k] = frame.blanked ? 0xFF000000u : colours[frame.pixels[k]];
    if (p.texture) SDL_UpdateTexture(p.texture, nullptr, rgba_.data(), frame.width * 4);
  }

  // Draws `frame` (its texture in pictures_[0]) and, when `blend` is given, that frame (in
  // pictures_[1]) over it at `weight` 256ths.
  void draw(const pc::Frame* frame, const pc::Frame* blend = nullptr, uint16_t weight = 0) {
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    const Picture& picture = pictures_[0];
    SDL_Texture* over = blend && pictures_[1].texture && pictures_[1].width == picture.width &&
                                pictures_[1].height == picture.height
                            ? pictures_[1].texture
                            : nullptr;
    if (picture.texture) SDL_SetTextureAlphaMod(picture.texture, 255);
    if (over) SDL_SetTextureAlphaMod(over, static_cast<Uint8>(std::min<int>(weight, 255)));
    if (frame && picture.texture) {
      const Layout layout = layoutPicture(settings().scaling, outW, outH, picture.width, picture.height);
      const SDL_Rect dest = rectOf(layout.picture);
      if (!frame->blanked) {
        const uint8_t* b = frame->palette[frame->border];
        SDL_SetRenderDrawColor(renderer_, pc::dacTo8(b[0]), pc::dacTo8(b[1]), pc::dacTo8(b[2]), 255);
        const SDL_Rect around = rectOf(layout.border);
        SDL_RenderFillRect(renderer_, &around);
      }
      // Nearest neighbour up to the largest whole multiple on each axis, then a smooth step.
      const int sx = sharpFactor(picture.width, dest.w), sy = sharpFactor(picture.height, dest.h);
      if (sx != sharpX_ || sy != sharpY_ || !sharp_) {
        if (sharp_) SDL_DestroyTexture(sharp_);
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, picture.width * sx,
                                   picture.height * sy);
        sharpX_ = sx;
        sharpY_ = sy;
      }
      if (sharp_ && SDL_SetRenderTarget(renderer_, sharp_) == 0) {
        SDL_RenderCopy(renderer_, picture.texture, nullptr, nullptr);
        if (over) SDL_RenderCopy(renderer_, over, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_RenderCopy(renderer_, sharp_, nullptr, &dest);
      } else {
        SDL_RenderCopy(renderer_, picture.texture, nullptr, &dest);
        if (over) SDL_RenderCopy(renderer_, over, nullptr, &dest);
      }
      if (settings().scanlines) {
        scanlineRows_.clear();
        for (int y = 1; y < dest.h; y += 2) scanlineRows_.push_back({dest.x, dest.y + y, dest.w, 1});
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 64);
        SDL_RenderFillRects(renderer_, scanlineRows_.data(), static_cast<int>(scanlineRows_.size()));
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
      }
    }
  }

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  Picture pictures_[2];             // the frame shown, and the one blended over it
  SDL_Texture* sharp_ = nullptr;    // the frame repeated a whole number of times, nearest neighbour
  int sharpX_ = 0, sharpY_ = 0;
  int64_t refreshNs_ = 0;
  std::vector<uint32_t> rgba_;
  std::vector<SDL_Rect> scanlineRows_;
};

}  // namespace

std::unique_ptr<PresentBackend> openRendererBackend(SDL_Window* window, bool rendererChosen) {
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer && !rendererChosen && emulatedRenderer(renderer)) {
    SDL_DestroyRenderer(renderer);
    renderer = nullptr;
  }
  if (!renderer && rendererChosen) renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer) return nullptr;
  return std::make_unique<RendererBackend>(window, renderer);
}

}  // namespace host::present
