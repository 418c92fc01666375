// The window's picture composed on the processor, which redraws only the pieces of each row of
// the picture that changed since the frame before: after any sequence of changes (blocks,
// scattered pixels, palette changes) it shows exactly what a redraw of the whole window shows, at
// window sizes whose scaling blends pixel edges across and down and at each frame size the
// machine shows.
// The window is SDL's own off-screen one: no X server is needed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "host/window/paint/present_backend.h"

namespace {

struct WindowCase {
  int width, height, frameWidth, frameHeight;
};

class WindowCompose : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
};

TEST_F(WindowCompose, RedrawingWhatChangedShowsWhatAWholeRedrawShows) {
  const WindowCase cases[] = {
      {1280, 960, 320, 200}, {1000, 750, 320, 200}, {777, 600, 320, 200},
      {960, 720, 720, 400},  {1280, 960, 800, 600}, {640, 480, 320, 200},
      {1280, 960, 720, 400}, {100, 77, 800, 600},  // most output pixels blends; many source pixels to one
  };
  std::mt19937 random(11);
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", frame " << c.frameWidth << " x " << c.frameHeight);
    SDL_Window* changes = SDL_CreateWindow("changes", 0, 0, c.width, c.height, 0);
    SDL_Window* whole = SDL_CreateWindow("whole", 0, 0, c.width, c.height, 0);
    ASSERT_TRUE(changes && whole) << SDL_GetError();
    auto incremental = host::present::openSurfaceBackend(changes);
    auto reference = host::present::openSurfaceBackend(whole);
    ASSERT_TRUE(incremental && reference);
    pc::Frame frame;
    frame.width = c.frameWidth;
    frame.height = c.frameHeight;
    frame.pixels.assign(static_cast<size_t>(c.frameWidth) * static_cast<size_t>(c.frameHeight), 0);
    for (int i = 0; i < 256; ++i)
      for (int k = 0; k < 3; ++k) frame.palette[i][k] = static_cast<uint8_t>((i * (k + 3)) & 63);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 40; ++step) {
      // a few blocks, a few scattered pixels, now and then a colour of the palette
      for (int block = pick(5); block > 0; --block) {
        const int x0 = pick(c.frameWidth), y0 = pick(c.frameHeight), w = 1 + pick(40), h = 1 + pick(40);
        const auto colour = static_cast<uint8_t>(pick(256));
        for (int y = y0; y < std::min(c.frameHeight, y0 + h); ++y)
          for (int x = x0; x < std::min(c.frameWidth, x0 + w); ++x)
            frame.pixels[static_cast<size_t>(y) * static_cast<size_t>(c.frameWidth) + static_cast<size_t>(x)] = colour;
      }
      for (int dot = 0; dot < 20; ++dot) frame.pixels[static_cast<size_t>(pick(static_cast<int>(frame.pixels.size())))] = static_cast<uint8_t>(pick(256));
      if (pick(4) == 0) frame.palette[pick(256)][pick(3)] = static_cast<uint8_t>(pick(64));

      std::vector<uint32_t> shown, expected;
      int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
      ASSERT_TRUE(incremental->readWindow(&frame, shown, w1, h1));
      reference->invalidate();
      ASSERT_TRUE(reference->readWindow(&frame, expected, w2, h2));
      ASSERT_EQ(w1, w2);
      ASSERT_EQ(h1, h2);
      size_t differ = 0;
      for (size_t i = 0; i < shown.size(); ++i) differ += shown[i] != expected[i];
      ASSERT_EQ(differ, 0u) << "step " << step;
    }
    incremental.reset();
    reference.reset();
    SDL_DestroyWindow(changes);
    SDL_DestroyWindow(whole);
  }
}

}  // namespace
