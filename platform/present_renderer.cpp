// Painting through an SDL renderer (OpenGL with a graphics card, with vsync): the frame goes up as
// a texture at its own size, is repeated a whole number of times on each axis into a second
// texture (nearest neighbour), and that is stretched smoothly into the picture's place, so pixels
// stay crisp and only their edges are blended.
#include <cstring>
#include <vector>

#include "platform/present_backend.h"

namespace pc::present {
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
  explicit RendererBackend(SDL_Renderer* renderer) : renderer_(renderer) {}
  ~RendererBackend() override {
    if (sharp_) SDL_DestroyTexture(sharp_);
    if (picture_) SDL_DestroyTexture(picture_);
    SDL_DestroyRenderer(renderer_);
  }
  RendererBackend(const RendererBackend&) = delete;
  RendererBackend& operator=(const RendererBackend&) = delete;

  void newFrame(const Frame& frame) override {
    if (frame.width != pictureWidth_ || frame.height != pictureHeight_ || !picture_) {
      if (picture_) SDL_DestroyTexture(picture_);
      SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
      picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, frame.width,
                                   frame.height);
      pictureWidth_ = frame.width;
      pictureHeight_ = frame.height;
      sharpX_ = sharpY_ = 0;
    }
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i)
      colours[i] = 0xFF000000u | (uint32_t{dacTo8(frame.palette[i][0])} << 16) |
                   (uint32_t{dacTo8(frame.palette[i][1])} << 8) | dacTo8(frame.palette[i][2]);
    rgba_.resize(frame.pixels.size());
    for (size_t k = 0; k < frame.pixels.size(); ++k) rgba_[k] = frame.blanked ? 0xFF000000u : colours[frame.pixels[k]];
    SDL_UpdateTexture(picture_, nullptr, rgba_.data(), frame.width * 4);
  }

  void paint(const Frame* frame) override {
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (frame && picture_) {
      const SDL_Rect dest = pictureRect(outW, outH);
      if (!frame->blanked) {
        const uint8_t* b = frame->palette[frame->border];
        SDL_SetRenderDrawColor(renderer_, dacTo8(b[0]), dacTo8(b[1]), dacTo8(b[2]), 255);
        const SDL_Rect around = borderRect(dest);
        SDL_RenderFillRect(renderer_, &around);
      }
      // Nearest neighbour up to the largest whole multiple on each axis, then a smooth step.
      const int sx = sharpFactor(pictureWidth_, dest.w), sy = sharpFactor(pictureHeight_, dest.h);
      if (sx != sharpX_ || sy != sharpY_ || !sharp_) {
        if (sharp_) SDL_DestroyTexture(sharp_);
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, pictureWidth_ * sx,
                                   pictureHeight_ * sy);
        sharpX_ = sx;
        sharpY_ = sy;
      }
      if (sharp_ && SDL_SetRenderTarget(renderer_, sharp_) == 0) {
        SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_RenderCopy(renderer_, sharp_, nullptr, &dest);
      } else {
        SDL_RenderCopy(renderer_, picture_, nullptr, &dest);
      }
    }
    SDL_RenderPresent(renderer_);  // waits for the host display's vertical sync
  }

  // The renderer draws the whole window every time.
  void invalidate() override {}

 private:
  SDL_Renderer* renderer_;
  SDL_Texture* picture_ = nullptr;  // the frame at its own size
  SDL_Texture* sharp_ = nullptr;    // the frame repeated a whole number of times, nearest neighbour
  int pictureWidth_ = 0, pictureHeight_ = 0, sharpX_ = 0, sharpY_ = 0;
  std::vector<uint32_t> rgba_;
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
  return std::make_unique<RendererBackend>(renderer);
}

}  // namespace pc::present
