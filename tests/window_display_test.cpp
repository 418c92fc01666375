// The window, watched as a person would: each test starts its own virtual X server, runs a program
// in a window on it, types keys and closes the window through the X protocol, and looks at the
// screen, the screenshots, the program's output and what is left behind (tests/support/x_harness.h).
//
// The programs are the show itself and a pattern program: this test binary started again with
// its disabled WindowDisplayProgram test, which shows a known picture and reports the keys it reads.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <png.h>
#include <unistd.h>

#include "pc/keyboard.h"
#include "pc/machine.h"
#include "host/window/present_layout.h"
#include "pc/video.h"
#include "tests/support/program_run.h"
#include "tests/support/x_harness.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace testsupport;

// ---- the pattern program ----

// Colours of the pattern: a border, and blocks in a checker of two colours, in both modes.
constexpr uint8_t patternBorder = 9, checkerA = 20, checkerB = 21, overscanIndex = 5, spareIndex = 30;
constexpr uint8_t dacOf[][3] = {{0, 0, 0}, {63, 10, 10}, {10, 63, 10}, {10, 10, 63}};
constexpr int block13h = 20;  // pixels of a checker block in mode 13h (16 x 10 blocks)
// The "levels" pattern: 64 bands of 5 pixels in mode 13h, band i of colour levelsIndex + i, whose
// DAC holds level i in red and the levels 21 and 42 further on (round) in green and blue, so every
// 6-bit level is shown on every channel.
constexpr uint8_t levelsIndex = 64;
constexpr int levelBand = 5;
uint8_t levelOf(int band, int channel) { return static_cast<uint8_t>((band + 21 * channel) % 64); }

void setDac(uint8_t index, const uint8_t rgb[3]) {
  pc::outPort(0x3C8, index);
  for (int k = 0; k < 3; ++k) pc::outPort(0x3C9, rgb[k]);
}

void setOverscan(uint8_t index) {
  pc::inPort(0x3DA);  // resets the attribute controller's flip-flop
  pc::outPort(0x3C0, 0x11 | 0x20);
  pc::outPort(0x3C0, index);
}

// Draws the pattern, then reports each key it reads ("key N") until ESC.
void runPattern(const std::string& mode) {
  pc::bootMachine(pc::Role::tool);
  if (mode == "13h" || mode == "levels") {
    pc::biosSetMode(0x13);
    const bool levels = mode == "levels";
    if (levels) {
      for (int band = 0; band < 64; ++band) {
        const uint8_t rgb[3] = {levelOf(band, 0), levelOf(band, 1), levelOf(band, 2)};
        setDac(static_cast<uint8_t>(levelsIndex + band), rgb);
      }
    } else {
      setDac(checkerA, dacOf[1]);
      setDac(checkerB, dacOf[2]);
    }
    setDac(patternBorder, dacOf[3]);
    setDac(overscanIndex, dacOf[1]);
    uint8_t* pixels = pc::mode13hMemory();
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const bool edge = x == 0 || y == 0 || x == 319 || y == 199;
        const int inside = levels ? levelsIndex + x / levelBand : (x / block13h + y / block13h) % 2 ? checkerB : checkerA;
        pixels[y * 320 + x] = static_cast<uint8_t>(edge ? patternBorder : inside);
      }
    setOverscan(overscanIndex);
  } else {
    // text: every cell a full block, in a checker of cells of attribute colours 1 and 2 on
    // colour 4's border
    pc::biosSetMode(0x03);
    uint8_t* cells = pc::textMemory();
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) {
        cells[(r * 80 + c) * 2] = 0xDB;
        cells[(r * 80 + c) * 2 + 1] = static_cast<uint8_t>((r + c) % 2 ? 0x01 : 0x02);
      }
    setOverscan(4);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    const uint8_t key = pc::readKey();
    if (key == 'b' && mode == "13h") {
      // two bands far apart swap their checker colours; the rows between stay as they are
      uint8_t* pixels = pc::mode13hMemory();
      for (int y : {30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169})
        for (int x = 1; x < 319; ++x) {
          uint8_t& p = pixels[y * 320 + x];
          p = p == checkerA ? checkerB : checkerA;
        }
    }
    if (key == 'p' && mode == "13h") {
      // a palette change: checker A takes checker B's colour, while the band at rows 30 to 39
      // moves to an unused entry that keeps A's old colour (new index, same look)
      setDac(spareIndex, dacOf[1]);
      uint8_t* pixels = pc::mode13hMemory();
      for (int y = 30; y < 40; ++y)
        for (int x = 1; x < 319; ++x)
          if (pixels[y * 320 + x] == checkerA) pixels[y * 320 + x] = spareIndex;
      setDac(checkerA, dacOf[2]);
    }
    std::printf("key %d\n", key);
    std::fflush(stdout);
    if (key == 27) break;
  }
  pc::exitProgram(0);
}

// ---- the fixture ----

class WindowDisplay : public XDisplayTest {
 protected:
  // The pattern program with `extra` settings, in `where` (default the test's directory);
  // `wrapper` is put before its command line.
  void startPattern(Process& p, const std::string& mode, const std::string& renderer = "",
                    const testsupport::Environment& extra = {}, const std::string& where = "",
                    const std::vector<std::string>& wrapper = {}) {
    testsupport::Environment env = windowSettings();
    env.push_back({"VELMOR_TEST_PATTERN", mode});
    env.push_back({"SDL_RENDER_DRIVER", renderer});
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<std::string> argv = wrapper;
    for (const char* a : {"--gtest_filter=WindowDisplayProgram.DISABLED_Pattern", "--gtest_also_run_disabled_tests"})
      argv.push_back(a);
    argv.insert(argv.end() - 2, selfPath());
    start(p, argv, env, where.empty() ? directory.path() : where);
    ASSERT_TRUE(p.waitForOutput("ready", 20s)) << p.output;
  }
};

TEST(WindowDisplayProgram, DISABLED_Pattern) {
  const char* mode = std::getenv("VELMOR_TEST_PATTERN");
  if (mode) runPattern(mode);
}

// The screenshot that F12 wrote, named on the program's output.
std::string screenshotOf(Process& p, const testsupport::TempDir& directory) {
  const size_t before = p.output.find("velmor-");
  if (before == std::string::npos && !p.waitForOutput("velmor-", 5s)) return "";
  p.waitForOutput(".png\n", 5s);
  const size_t at = p.output.find("velmor-");
  const size_t end = p.output.find(".png", at);
  return end == std::string::npos ? "" : directory.file(p.output.substr(at, end + 4 - at));
}

struct ModeCase {
  const char* name;
  const char* mode;
  const char* renderer;    // SDL_RENDER_DRIVER: empty, the presenter's own composing
  uint32_t width, height;  // the frame's own size
  int block;               // source pixels between samples (not a divisor of the pattern's cells)
  uint32_t overscan;       // the border's colour on screen
};

std::ostream& operator<<(std::ostream& out, const ModeCase& c) { return out << c.name; }

class WindowDisplayModes : public WindowDisplay, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(WindowDisplayModes, ShowsTheFrameIn43WithItsColoursAndF12SavesIt) {
  const ModeCase& c = GetParam();
  Process p;
  ASSERT_NO_FATAL_FAILURE(startPattern(p, c.mode, c.renderer));
  const ::Window w = x.find("Velmor", 30s);
  ASSERT_NE(w, 0u);
  const Rect area = windowArea(w);
  const ScreenImage s = screenWhen([&](const ScreenImage& sc) { return boxOf(sc, area, c.overscan).width() > 100; });
  const Rect border = boxOf(s, area, c.overscan);
  ASSERT_GT(border.width(), 100) << "no overscan border on screen";
  const Rect picture = pictureInside(s, border, c.overscan);

  // 4:3, centred in the window, inside a border on every side
  EXPECT_NEAR(static_cast<double>(picture.width()) / picture.height(), 4.0 / 3.0, 0.01);
  EXPECT_NEAR(picture.left - area.left, area.right - picture.right, 2);
  EXPECT_NEAR(picture.top - area.top, area.bottom - picture.bottom, 2);
  EXPECT_GT(picture.left, border.left);
  EXPECT_GT(picture.top, border.top);
  EXPECT_LT(picture.right, border.right);
  EXPECT_LT(picture.bottom, border.bottom);

  x.type(w, XK_F12);
  const std::string shot = screenshotOf(p, directory);
  ASSERT_FALSE(shot.empty()) << p.output;
  testsupport::IndexedImage frame;
  ASSERT_TRUE(testsupport::readIndexedPng(shot, frame)) << shot;
  EXPECT_EQ(frame.width, c.width);
  EXPECT_EQ(frame.height, c.height);
  // the file holds what the window shows, block for block
  int compared = 0;
  EXPECT_EQ(compareFlatPixels(s, picture, frame, c.block, compared), 0);
  EXPECT_GT(compared, 100);
  // and the two checker colours are both there (a uniform picture would match trivially)
  std::set<uint32_t> colours;
  for (uint32_t y = 0; y < frame.height; y += 7)
    for (uint32_t xx = 0; xx < frame.width; xx += 7) colours.insert(rgbOf(frame.colourAt(xx, y)));
  EXPECT_GE(colours.size(), 2u);

  x.type(w, XK_Escape);
  EXPECT_EQ(p.wait(30s), 0) << p.output;
}

// Overscan colour on screen: DAC entry 5 in mode 13h (set to 63,10,10), text colour 4 (the
// default text palette's red, 42,0,0). Each mode composed by the presenter (as wherever OpenGL
// runs on the processor) and drawn by an OpenGL renderer (as with a graphics card).
INSTANTIATE_TEST_SUITE_P(Modes, WindowDisplayModes,
                         ::testing::Values(ModeCase{"Mode13h", "13h", "", 320, 200, 7, 0xFF2828},
                                           ModeCase{"Text", "text", "", 720, 400, 5, 0xAA0000},
                                           ModeCase{"Mode13hOpenGl", "13h", "opengl", 320, 200, 7, 0xFF2828},
                                           ModeCase{"TextOpenGl", "text", "opengl", 720, 400, 5, 0xAA0000}),
                         [](const ::testing::TestParamInfo<ModeCase>& m) { return std::string(m.param.name); });

// The name F12 prints is the saved file's path with one slash between the folder and the name,
// whether VELMOR_SCREENSHOTS ends in a slash or not, and "/" (the root folder) too.
TEST_F(WindowDisplay, TheScreenshotsNameHasOneSlashAfterItsFolder) {
  struct Case {
    const char* name;
    std::string folder, printedFolder;
  };
  const std::string plain = directory.file("shots");
  ASSERT_TRUE(std::filesystem::create_directory(plain));
  const std::vector<Case> cases = {
      {"a folder", plain, plain + "/"},
      {"a folder with a slash", plain + "/", plain + "/"},
      {"the root folder", "/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Process p;
    ASSERT_NO_FATAL_FAILURE(startPattern(p, "13h", "", {{"VELMOR_SCREENSHOTS", c.folder}}));
    const ::Window w = x.find("Velmor", 30s);
    ASSERT_NE(w, 0u);
    const Rect area = windowArea(w);
    screenWhen([&](const ScreenImage& sc) { return litBox(sc, area).width() > 100; });
    // an ordinary user may not write into "/": then the refusal line carries the name
    const bool writable = access(c.folder.c_str(), W_OK) == 0;
    x.type(w, XK_F12);
    ASSERT_TRUE(p.waitForOutput(writable ? ".png\n" : ".png: ", 5s)) << p.output;
    const size_t at = p.output.find(c.printedFolder + "velmor-");
    ASSERT_NE(at, std::string::npos) << p.output;
    EXPECT_TRUE(at == 0 || p.output[at - 1] == (writable ? '\n' : ' ')) << p.output;
    EXPECT_EQ(p.output.find("//"), std::string::npos) << p.output;
    if (writable) {
      const std::string name = p.output.substr(at, p.output.find(".png\n", at) + 4 - at);
      EXPECT_TRUE(std::filesystem::is_regular_file(name)) << name;
      std::filesystem::remove(name);
    }
    x.type(w, XK_Escape);
    EXPECT_EQ(p.wait(30s), 0) << p.output;
  }
}

// F12 where the screenshot cannot be saved (its folder removed from under the program): one line
// says so on the program's output, no file name is printed, and the window's title says it for a
// few seconds, then is the window's own again.
TEST_F(WindowDisplay, AScreenshotThatCannotBeSavedIsSaidOnTheTerminalAndInTheTitle) {
  const std::string folder = directory.file("gone");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  Process p;
  ASSERT_NO_FATAL_FAILURE(startPattern(p, "13h", "", {}, folder));
  const ::Window w = x.find("Velmor", 30s);
  ASSERT_NE(w, 0u);
  const Rect area = windowArea(w);
  screenWhen([&](const ScreenImage& sc) { return litBox(sc, area).width() > 100; });  // the picture is shown
  ASSERT_TRUE(std::filesystem::remove(folder));
  x.type(w, XK_F12);
  EXPECT_TRUE(p.waitForOutput("velmor: the screenshot could not be saved: velmor-", 5s)) << p.output;
  EXPECT_NE(p.output.find(".png: No such file or directory\n"), std::string::npos) << p.output;
  EXPECT_EQ(p.output.find(".png\n"), std::string::npos) << p.output;
  EXPECT_EQ(x.find("Velmor - the screenshot could not be saved", 5s), w);
  EXPECT_EQ(x.find("Velmor", 30s), w);
  x.type(w, XK_Escape);
  EXPECT_EQ(p.wait(30s), 0) << p.output;
}

// F12 on a full disk (the program's folder a tmpfs of 16 KB of its own, mounted in a namespace of
// its own, filled up): the output says that the screenshot could not be saved, and nothing is
// left in the folder, not even an empty file.
TEST_F(WindowDisplay, AScreenshotOnAFullDiskLeavesNoFile) {
  const std::string folder = directory.file("disk");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  if (const std::string why = privateTmpfsRefusal(); !why.empty())
    GTEST_SKIP() << "a private tmpfs is refused here (" << why << ")";
  const std::string mount = "mount -t tmpfs -o size=16k tmpfs " + folder + " && cd " + folder + " && exec \"$0\" \"$@\"";
  Process p;
  ASSERT_NO_FATAL_FAILURE(startPattern(p, "13h", "", {}, directory.path(),
                                       {"/usr/bin/unshare", "--user", "--map-root-user", "--mount", "/bin/sh", "-c", mount}));
  const ::Window w = x.find("Velmor", 30s);
  ASSERT_NE(w, 0u);
  const Rect area = windowArea(w);
  screenWhen([&](const ScreenImage& sc) { return litBox(sc, area).width() > 100; });  // the picture is shown
  // the folder as the program sees it, inside its namespace, filled to the last byte
  const std::string seen = "/proc/" + std::to_string(p.pid) + "/cwd";
  std::ofstream(seen + "/filler") << std::string(64 * 1024, 'x');
  x.type(w, XK_F12);
  EXPECT_TRUE(p.waitForOutput(": No space left on device\n", 5s)) << p.output;
  EXPECT_NE(p.output.find("velmor: the screenshot could not be saved: velmor-"), std::string::npos) << p.output;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(seen)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"filler"});
  x.type(w, XK_Escape);
  EXPECT_EQ(p.wait(30s), 0) << p.output;
}

// Every 6-bit level of every channel looks the same in the window as in its F12 screenshot (which
// is written as a capture is), each level v as v * 255 / 63 rounded to the nearest; whether the
// presenter composes the picture or an OpenGL renderer draws it.
class WindowDisplayLevels : public WindowDisplay, public ::testing::WithParamInterface<const char*> {};

TEST_P(WindowDisplayLevels, EveryDacLevelIsShownAsTheScreenshotHoldsIt) {
  Process p;
  ASSERT_NO_FATAL_FAILURE(startPattern(p, "levels", GetParam()));
  const ::Window w = x.find("Velmor", 30s);
  ASSERT_NE(w, 0u);
  const Rect area = windowArea(w);
  const uint32_t overscan = 0xFF2828;
  const ScreenImage s = screenWhen([&](const ScreenImage& sc) { return boxOf(sc, area, overscan).width() > 100; });
  const Rect border = boxOf(s, area, overscan);
  ASSERT_GT(border.width(), 100) << "no overscan border on screen";
  const Rect picture = pictureInside(s, border, overscan);
  x.type(w, XK_F12);
  const std::string shot = screenshotOf(p, directory);
  ASSERT_FALSE(shot.empty()) << p.output;
  IndexedImage frame;
  ASSERT_TRUE(readIndexedPng(shot, frame)) << shot;
  ASSERT_EQ(frame.width, 320u);
  ASSERT_EQ(frame.height, 200u);
  std::set<int> shown[3];  // the 8-bit values seen on each channel
  for (int band = 0; band < 64; ++band) {
    const uint32_t sx = static_cast<uint32_t>(band * levelBand + levelBand / 2), sy = 100;
    const std::array<uint8_t, 3> saved = frame.colourAt(sx, sy);
    const uint32_t onScreen = s.at(picture.left + static_cast<int>((sx + 0.5) * picture.width() / 320),
                                   picture.top + static_cast<int>((sy + 0.5) * picture.height() / 200));
    EXPECT_EQ(onScreen, rgbOf(saved)) << "band " << band << std::hex << ": window " << onScreen << ", screenshot "
                                      << rgbOf(saved);
    for (int channel = 0; channel < 3; ++channel) {
      const long expected = std::lround(levelOf(band, channel) * 255.0 / 63.0);
      EXPECT_EQ(saved[static_cast<size_t>(channel)], expected) << "band " << band << " channel " << channel;
      shown[channel].insert(static_cast<int>((onScreen >> (16 - 8 * channel)) & 255));
    }
  }
  for (const std::set<int>& levels : shown) EXPECT_EQ(levels.size(), 64u);  // no two levels look alike
  x.type(w, XK_Escape);
  EXPECT_EQ(p.wait(30s), 0) << p.output;
}

INSTANTIATE_TEST_SUITE_P(Painting, WindowDisplayLevels, ::testing::Values("", "opengl"),
                         [](const ::testing::TestParamInfo<const char*>& m) {
                           return std::string(*m.param ? "OpenGl" : "Composed");
                         });

// ---- the display choices: scaling, scanlines, and the screenshot of what the window shows ----

// An RGB or RGBA PNG as 0xRRGGBB pixels.
bool readRgbPng(const std::string& path, int& width, int& height, std::vector<uint32_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return false;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  rgb.clear();
  for (size_t k = 0; k + 2 < bytes.size(); k += 3)
    rgb.push_back((uint32_t{bytes[k]} << 16) | (uint32_t{bytes[k + 1]} << 8) | bytes[k + 2]);
  return true;
}

// The file a screenshot key wrote, named on the program's output with `ending` ("-window.png").
std::string savedFile(Process& p, const testsupport::TempDir& directory, const std::string& ending) {
  if (!p.waitForOutput(ending + "\n", 5s)) return "";
  const size_t end = p.output.find(ending + "\n");
  const size_t at = p.output.rfind("velmor-", end);
  return at == std::string::npos ? "" : directory.file(p.output.substr(at, end + ending.size() - at));
}

struct ScalingCase {
  const char* name;
  const char* renderer;  // empty: the presenter's own composing
  host::Scaling scaling;
  bool scanlines;
};

std::ostream& operator<<(std::ostream& out, const ScalingCase& c) { return out << c.name; }

class WindowDisplayScaling : public WindowDisplay, public ::testing::WithParamInterface<ScalingCase> {};

// The 13h pattern (320 x 200, a blue edge around a red and green checker, red overscan) in each
// scaling: whole multiples show every frame pixel as a block of exactly its colour inside the
// border; stretch fills the window edge to edge with no border; scanlines leave even rows as
// they are and show odd rows at three quarters. Shift+F12 saves the window as it looks.
TEST_P(WindowDisplayScaling, ThePictureTakesTheChosenPlaceAndShiftF12SavesItAsShown) {
  const ScalingCase& c = GetParam();
  const char* names[] = {"sharp", "integer", "stretch"};
  Process p;
  ASSERT_NO_FATAL_FAILURE(startPattern(p, "13h", c.renderer,
                                       {{"VELMOR_SCALE", names[static_cast<int>(c.scaling)]},
                                        {"VELMOR_SCANLINES", c.scanlines ? "on" : "off"}}));
  const ::Window w = x.find("Velmor", 30s);
  ASSERT_NE(w, 0u);
  const Rect area = windowArea(w);
  const uint32_t overscan = 0xFF2828, edge = 0x2828FF, red = 0xFF2828, green = 0x28FF28;
  const ScreenImage s = screenWhen([&](const ScreenImage& sc) { return litBox(sc, area).width() > 100; });
  x.type(w, XK_F12);
  const std::string frameShot = screenshotOf(p, directory);
  ASSERT_FALSE(frameShot.empty()) << p.output;
  IndexedImage frame;
  ASSERT_TRUE(readIndexedPng(frameShot, frame)) << frameShot;
  ASSERT_EQ(frame.width, 320u);  // F12 keeps saving the machine's own frame

  const host::present::Layout layout =
      host::present::layoutPicture(c.scaling, area.width(), area.height(), 320, 200);
  Rect picture{area.left + layout.picture.x, area.top + layout.picture.y, area.left + layout.picture.x + layout.picture.w - 1,
               area.top + layout.picture.y + layout.picture.h - 1};
  if (c.scaling == host::Scaling::stretch) {
    // the picture's blue edge runs along the window's own edges: no border anywhere
    int offEdge = 0;
    for (int xx = area.left; xx <= area.right; xx += 7) offEdge += (s.at(xx, area.top) != edge) + (s.at(xx, area.bottom) != edge);
    for (int yy = area.top; yy <= area.bottom; yy += 7) offEdge += (s.at(area.left, yy) != edge) + (s.at(area.right, yy) != edge);
    EXPECT_EQ(offEdge, 0);
    EXPECT_EQ(picture.width(), area.width());
    EXPECT_EQ(picture.height(), area.height());
  } else {
    const Rect border = boxOf(s, area, overscan);
    ASSERT_GT(border.width(), 100) << "no overscan border on screen";
    const Rect shown = pictureInside(s, border, overscan);
    EXPECT_EQ(shown.left, picture.left);
    EXPECT_EQ(shown.top, picture.top);
    EXPECT_EQ(shown.width(), picture.width());
    EXPECT_EQ(shown.height(), picture.height());
  }
  if (c.scaling == host::Scaling::integer) {
    ASSERT_EQ(picture.width() % 320, 0);
    ASSERT_EQ(picture.height() % 200, 0);
    const int kx = picture.width() / 320, ky = picture.height() / 200;
    int differ = 0;
    for (int yy = 0; yy < picture.height(); ++yy)
      for (int xx = 0; xx < picture.width(); ++xx) {
        uint32_t want = rgbOf(frame.colourAt(static_cast<uint32_t>(xx / kx), static_cast<uint32_t>(yy / ky)));
        if (c.scanlines && (yy & 1)) want -= (want >> 2) & 0x3F3F3Fu;  // three quarters on odd rows
        differ += s.at(picture.left + xx, picture.top + yy) != want;
      }
    EXPECT_EQ(differ, 0) << "of " << picture.width() * picture.height() << " pixels at " << kx << " x " << ky;
  }
  if (c.scanlines) {
    // the middle of the checker block at source (30, 30): rows in pairs, the odd one darker
    const int cx = picture.left + picture.width() * 30 / 320;
    const int top = picture.top + picture.height() * 25 / 200, bottom = picture.top + picture.height() * 35 / 200;
    int pairs = 0;
    for (int yy = top + ((top - picture.top) & 1); yy + 1 < bottom; yy += 2, ++pairs) {
      const uint32_t bright = s.at(cx, yy), dark = s.at(cx, yy + 1);
      ASSERT_TRUE(bright == red || bright == green) << std::hex << bright;
      for (int shift : {16, 8, 0}) {
        const int b = static_cast<int>((bright >> shift) & 255), d = static_cast<int>((dark >> shift) & 255);
        EXPECT_NEAR(d, b * 3 / 4, 2) << "row " << yy + 1 << std::hex << " " << bright << " " << dark;
      }
    }
    EXPECT_GT(pairs, 3);
  }

  // Shift+F12: the window as it looks, at its size
  x.type(w, XK_F12, {XK_Shift_L});
  const std::string windowShot = savedFile(p, directory, "-window.png");
  ASSERT_FALSE(windowShot.empty()) << p.output;
  int width = 0, height = 0;
  std::vector<uint32_t> saved;
  ASSERT_TRUE(readRgbPng(windowShot, width, height, saved)) << windowShot;
  ASSERT_EQ(width, area.width());
  ASSERT_EQ(height, area.height());
  int differ = 0, compared = 0;
  for (int yy = 0; yy < height; yy += 3)
    for (int xx = 0; xx < width; xx += 3, ++compared)
      differ += saved[static_cast<size_t>(yy) * width + xx] != s.at(area.left + xx, area.top + yy);
  EXPECT_EQ(differ, 0) << "of " << compared;
  x.type(w, XK_Escape);
  EXPECT_EQ(p.wait(30s), 0) << p.output;
}

INSTANTIATE_TEST_SUITE_P(
    Choices, WindowDisplayScaling,
    ::testing::Values(ScalingCase{"IntegerComposed", "", host::Scaling::integer, false},
                      ScalingCase{"IntegerOpenGl", "opengl", host::Scaling::integer, false},
                      ScalingCase{"StretchComposed", "", host::Scaling::stretch, false},
                      ScalingCase{"StretchOpenGl", "opengl", host::Scaling::stretch, false},
                      ScalingCase{"ScanlinesComposed", "", host::Scaling::sharp, true},
                      ScalingCase{"ScanlinesOpenGl", "opengl", host::Scaling::sharp, true},
                      ScalingCase{"IntegerScanlinesComposed", "", host::Scaling::integer, true}),
    [](const ::testing::TestParamInfo<ScalingCase>& m) { return std::string(m.param.name); });

// Choosing how to paint (an OpenGL renderer tried and given up under a virtual X server) happens
// before the window shows: one window appears and stays, none flashes and goes.
TEST_F(WindowDisplay, OneWindowAppearsAndStays) {
  x.watchMaps();
  Process p;
  ASSERT_NO_FATAL_FAILURE(startPattern(p, "13h"));
  const ::Window w = x.find("Velmor", 30s);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(x.mapsSinceWatching(), 1);
  x.type(w, XK_Escape);
  EXPECT_EQ(p.wait(30s), 0) << p.output;
}

// The mode 13h pattern in its window, for tests that change part of it with a key.
class WindowPatternChange : public WindowDisplay {
 protected:
  void SetUp() override {
    WindowDisplay::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(startPattern(p, "13h"));
    w = x.find("Velmor", 30s);
    ASSERT_NE(w, 0u);
    const Rect area = windowArea(w);
    const uint32_t overscan = 0xFF2828;
    before = screenWhen([&](const ScreenImage& sc) { return boxOf(sc, area, overscan).width() > 100; });
    picture = pictureInside(before, boxOf(before, area, overscan), overscan);
  }

  // The screen at the middle of source pixel (sx, sy).
  uint32_t sample(const ScreenImage& sc, int sx, int sy) const {
    return sc.at(picture.left + static_cast<int>((sx + 0.5) * picture.width() / 320),
                 picture.top + static_cast<int>((sy + 0.5) * picture.height() / 200));
  }

  // The screen shows what F12 saves, at every flat pixel; then ESC ends the pattern.
  void expectScreenshotMatchesAndEnd(const ScreenImage& after) {
    x.type(w, XK_F12);
    const std::string shot = screenshotOf(p, directory);
    ASSERT_FALSE(shot.empty()) << p.output;
    testsupport::IndexedImage frame;
    ASSERT_TRUE(testsupport::readIndexedPng(shot, frame)) << shot;
    int compared = 0;
    EXPECT_EQ(compareFlatPixels(after, picture, frame, 3, compared), 0);
    EXPECT_GT(compared, 1000);
    x.type(w, XK_Escape);
    EXPECT_EQ(p.wait(30s), 0) << p.output;
  }

  Process p;
  ::Window w = 0;
  ScreenImage before;
  Rect picture;
};

// Where only some rows of the picture change, the window redraws those and keeps the rows
// between them: what it shows afterwards is the new frame, block for block.
TEST_F(WindowPatternChange, RowsThatChangeAreRedrawnAndTheRowsBetweenKept) {
  x.type(w, XK_b);
  const ScreenImage after = screenWhen([&](const ScreenImage& sc) { return sample(sc, 10, 35) != sample(before, 10, 35); });
  ASSERT_NE(sample(after, 10, 35), sample(before, 10, 35)) << "the upper band did not change";
  EXPECT_NE(sample(after, 10, 165), sample(before, 10, 165)) << "the lower band did not change";
  EXPECT_EQ(sample(after, 10, 100), sample(before, 10, 100));
  expectScreenshotMatchesAndEnd(after);
}

// A palette change is redrawn wherever its colours are on the screen, and a pixel whose index
// changed to one of the same colour still looks the same.
TEST_F(WindowPatternChange, APaletteChangeIsRedrawnWhereverItsColoursAre) {
  // blocks of checker A at both ends of the picture, and one inside the band that changes index
  const uint32_t a = sample(before, 10, 10), b = sample(before, 30, 10);
  ASSERT_NE(a, b);
  x.type(w, XK_p);
  const ScreenImage after = screenWhen([&](const ScreenImage& sc) { return sample(sc, 310, 190) != a; });
  EXPECT_EQ(sample(after, 10, 10), b);    // top left: A now has B's colour
  EXPECT_EQ(sample(after, 310, 190), b);  // bottom right, far from the band
  EXPECT_EQ(sample(after, 30, 35), a);    // in the band: the spare entry keeps A's old colour
  EXPECT_EQ(sample(after, 30, 10), b);    // B as it was
  expectScreenshotMatchesAndEnd(after);
}

// F12 and at once Shift+F12, before the window has taken F12's release: the second press is not
// taken for the keyboard's repeat of a key held down, and both screenshots are saved.
TEST_F(WindowPatternChange, F12AndAtOnceShiftF12SaveBothScreenshots) {
  x.type(w, XK_F12);
  x.type(w, XK_F12, {XK_Shift_L});
  EXPECT_FALSE(savedFile(p, directory, "-window.png").empty()) << p.output;
  x.type(w, XK_Escape);
  EXPECT_EQ(p.wait(30s), 0) << p.output;
  int saved = 0;
  for (size_t at = p.output.find(".png\n"); at != std::string::npos; at = p.output.find(".png\n", at + 1)) ++saved;
  EXPECT_EQ(saved, 2) << p.output;  // the frame's and the window's
}

TEST_F(WindowDisplay, AltEnterTogglesFullscreenAndBack) {
  Process p;
  ASSERT_NO_FATAL_FAILURE(startPattern(p, "13h"));
  const ::Window w = x.find("Velmor", 30s);
  ASSERT_NE(w, 0u);
  const XClient::Box windowed = x.geometry(w);
  const uint32_t overscan = 0xFF2828;
  const Rect whole{0, 0, screenWidth - 1, screenHeight - 1};
  const ScreenImage before = screenWhen([&](const ScreenImage& s) { return boxOf(s, whole, overscan).width() > 100; });
  const Rect smallBorder = boxOf(before, whole, overscan);

  x.type(w, XK_Return, {XK_Alt_L});
  const auto fullscreen = [&](const ScreenImage& s) { return boxOf(s, whole, overscan).width() > windowed.w; };
  const ScreenImage full = screenWhen(fullscreen);
  const XClient::Box covering = x.geometry(w);
  EXPECT_EQ(covering.x, 0);
  EXPECT_EQ(covering.y, 0);
  EXPECT_EQ(covering.w, screenWidth);
  EXPECT_EQ(covering.h, screenHeight);
  const Rect bigBorder = boxOf(full, whole, overscan);
  const Rect bigPicture = pictureInside(full, bigBorder, overscan);
  EXPECT_GT(bigBorder.width(), smallBorder.width());
  EXPECT_NEAR(static_cast<double>(bigPicture.width()) / bigPicture.height(), 4.0 / 3.0, 0.01);
  EXPECT_NEAR(bigPicture.left, screenWidth - 1 - bigPicture.right, 2);

  x.type(w, XK_Return, {XK_Alt_L});
  const ScreenImage back = screenWhen([&](const ScreenImage& s) { return !fullscreen(s); });
  const XClient::Box restored = x.geometry(w);
  EXPECT_EQ(restored.x, windowed.x);
  EXPECT_EQ(restored.y, windowed.y);
  EXPECT_EQ(restored.w, windowed.w);
  EXPECT_EQ(restored.h, windowed.h);
  const Rect againBorder = boxOf(back, whole, overscan);
  EXPECT_EQ(againBorder.width(), smallBorder.width());
  EXPECT_EQ(againBorder.left, smallBorder.left);

  x.type(w, XK_Escape);
  EXPECT_EQ(p.wait(30s), 0) << p.output;
  // the window's own keys never reached the program
  EXPECT_EQ(p.output.find("key 13\n"), std::string::npos) << p.output;
}

TEST_F(WindowDisplay, KeysReachTheProgramAsTheBiosDeliversThem) {
  struct KeyCase {
    KeySym key;
    std::vector<KeySym> modifiers;
    std::vector<int> read;  // what readKey returns for it, nothing for the window's own keys
  };
  const std::vector<KeyCase> cases = {
      {XK_a, {}, {'a'}},
      {XK_z, {XK_Shift_L}, {'Z'}},
      {XK_5, {}, {'5'}},
      {XK_space, {}, {' '}},
      {XK_Return, {}, {13}},
      {XK_c, {XK_Control_L}, {3}},
      {XK_Up, {}, {0, 0x48}},
      {XK_F1, {}, {0, 0x3B}},
      {XK_F12, {}, {}},                    // a screenshot
      {XK_Return, {XK_Alt_L}, {}},         // fullscreen
      {XK_Return, {XK_Alt_L}, {}},         // and back
      {XK_Escape, {}, {27}},
  };
  Process p;
  ASSERT_NO_FATAL_FAILURE(startPattern(p, "13h"));
  const ::Window w = x.find("Velmor", 30s);
  ASSERT_NE(w, 0u);
  std::string expected;
  for (const KeyCase& k : cases) {
    x.type(w, k.key, k.modifiers);
    std::this_thread::sleep_for(50ms);  // one key at a time, as typed
    for (int code : k.read) expected += "key " + std::to_string(code) + "\n";
  }
  EXPECT_EQ(p.wait(30s), 0) << p.output;
  std::string keys;
  for (size_t at = p.output.find("key "); at != std::string::npos; at = p.output.find("key ", at + 1))
    keys += p.output.substr(at, p.output.find('\n', at) + 1 - at);
  EXPECT_EQ(keys, expected) << p.output;
}

// ---- the show itself ----

class WindowDisplayShow : public WindowDisplay {
 protected:
  // Starts the show, waits for its menu, chooses silence and waits until part one shows a
  // picture in mode 13h.
  void startShowToPartOne(Process& p, bool withTerminal = false) {
    shmBefore = shmEntries();
    start(p, {std::string(VELMOR_SHOW_DIR) + "/velmor.exe"}, windowSettings(), VELMOR_SHOW_DIR, withTerminal);
    window = x.find("Velmor", 30s);
    ASSERT_NE(window, 0u);
    // the window's place is asked again while waiting: it may still be moving when first seen
    Rect area;
    const ScreenImage menu = screenWhen([&](const ScreenImage& s) {
      area = windowArea(window);
      return litBox(s, area).width() > 100;
    }, 20s);
    const Rect whole{0, 0, menu.width - 1, menu.height - 1};
    const Rect lit = litBox(menu, whole);
    ASSERT_GT(litBox(menu, area).width(), 100)
        << "no menu in the window at " << area.left << "," << area.top << " to " << area.right << "," << area.bottom
        << "; lit on screen " << lit.left << "," << lit.top << " to " << lit.right << "," << lit.bottom << "\n"
        << p.output;
    x.type(window, XK_5);
    const auto end = Clock::now() + 20s;
    while (childrenOf(p.pid).empty() && Clock::now() < end) std::this_thread::sleep_for(20ms);
    const std::vector<pid_t> c = childrenOf(p.pid);
    ASSERT_EQ(c.size(), 1u) << "part one did not start\n" << p.output;
    part = c[0];
  }

  static std::set<std::string> shmEntries() {
    const std::vector<std::string> files = testsupport::listFiles("/dev/shm");
    return {files.begin(), files.end()};
  }

  // Everything the show started is gone and it left no shared memory behind.
  void expectNothingLeft(pid_t launcher) {
    EXPECT_TRUE(processGone(launcher));
    EXPECT_TRUE(processGone(part)) << "part one outlived the launcher";
    EXPECT_EQ(shmEntries(), shmBefore);
  }

  ::Window window = 0;
  pid_t part = -1;
  std::set<std::string> shmBefore;
};

TEST_F(WindowDisplayShow, PartOneShowsMode13hIn43AndF12SavesThePictureShown) {
  Process p;
  ASSERT_NO_FATAL_FAILURE(startShowToPartOne(p));
  const Rect area = windowArea(window);
  // the intro's picture: most of the window's middle is lit
  const auto lit = [&](const ScreenImage& sc) {
    int n = 0;
    for (int y = area.top + area.height() / 4; y < area.bottom - area.height() / 4; y += 8)
      for (int xx = area.left + area.width() / 4; xx < area.right - area.width() / 4; xx += 8) n += sc.at(xx, y) != 0;
    return n > 500;
  };
  screenWhen(lit, 30s);
  x.type(window, XK_F12);
  ASSERT_TRUE(p.waitForOutput(".png\n", 5s)) << p.output;
  const ScreenImage s = server.read();
  const size_t at = p.output.find("velmor-");
  ASSERT_NE(at, std::string::npos) << p.output;
  const std::string file = std::string(VELMOR_SHOW_DIR) + "/" + p.output.substr(at, p.output.find(".png", at) + 4 - at);
  testsupport::IndexedImage frame;
  ASSERT_TRUE(testsupport::readIndexedPng(file, frame)) << file;
  std::remove(file.c_str());
  ASSERT_EQ(frame.width, 320u);
  ASSERT_EQ(frame.height, 200u);

  // Where the frame's lit pixels are and where they are on screen gives the picture's place
  // and scale on each axis; its shape is 4:3.
  Rect inFrame{320, 200, -1, -1};
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t xx = 0; xx < 320; ++xx)
      if (rgbOf(frame.colourAt(xx, y)) != 0) {
        inFrame.left = std::min(inFrame.left, static_cast<int>(xx));
        inFrame.right = std::max(inFrame.right, static_cast<int>(xx));
        inFrame.top = std::min(inFrame.top, static_cast<int>(y));
        inFrame.bottom = std::max(inFrame.bottom, static_cast<int>(y));
      }
  const Rect onScreen = litBox(s, area);
  ASSERT_GT(inFrame.width(), 160);
  ASSERT_GT(inFrame.height(), 100);
  const double sx = static_cast<double>(onScreen.width()) / inFrame.width();
  const double sy = static_cast<double>(onScreen.height()) / inFrame.height();
  EXPECT_NEAR(320 * sx / (200 * sy), 4.0 / 3.0, 0.03);
  Rect picture;
  picture.left = static_cast<int>(onScreen.left - inFrame.left * sx + 0.5);
  picture.top = static_cast<int>(onScreen.top - inFrame.top * sy + 0.5);
  picture.right = picture.left + static_cast<int>(320 * sx + 0.5) - 1;
  picture.bottom = picture.top + static_cast<int>(200 * sy + 0.5) - 1;
  EXPECT_NEAR(picture.left - area.left, area.right - picture.right, 3);

  // the screenshot is the picture on screen: sampled at the middle of source pixels, nearly all
  // agree (the intro keeps moving between the key press and the look at the screen)
  int same = 0, samples = 0;
  for (uint32_t y = 2; y < 200; y += 6)
    for (uint32_t xx = 2; xx < 320; xx += 6) {
      const uint32_t want = rgbOf(frame.colourAt(xx, y));
      const uint32_t got = s.at(picture.left + static_cast<int>((xx + 0.5) * sx), picture.top + static_cast<int>((y + 0.5) * sy));
      int worst = 0;
      for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((want >> shift) & 255) - static_cast<int>((got >> shift) & 255)));
      same += worst <= 24;
      ++samples;
    }
  EXPECT_GT(same, samples * 9 / 10) << same << " of " << samples;
  x.close(window);
  EXPECT_EQ(p.wait(30s), 0) << p.output;
}

TEST_F(WindowDisplayShow, ClosingTheWindowEndsTheWholeShowWithNothingLeft) {
  Process p;
  ASSERT_NO_FATAL_FAILURE(startShowToPartOne(p));
  const pid_t launcher = p.pid;
  x.close(window);
  EXPECT_EQ(p.wait(30s), 0) << p.output;
  expectNothingLeft(launcher);
}

// The desktop ties the window to the show's menu entry by its class, and shows the icon cut
// from the logo: the same picture as the 64-pixel icon the package installs.
TEST_F(WindowDisplayShow, TheWindowHasTheShowsClassAndIcon) {
  Process p;
  ASSERT_NO_FATAL_FAILURE(start(p, {std::string(VELMOR_SHOW_DIR) + "/velmor.exe"}, windowSettings(), VELMOR_SHOW_DIR));
  const ::Window w = x.find("Velmor", 30s);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(x.classOf(w), "velmor/velmor");
  const std::vector<XClient::IconImage> icons = x.iconsOf(w);
  ASSERT_EQ(icons.size(), 1u);
  int width = 0, height = 0;
  std::vector<uint32_t> installed;
  ASSERT_TRUE(readRgbPng(std::string(VELMOR_BINARY_DIR) + "/icons/velmor-64.png", width, height, installed));
  ASSERT_EQ(icons[0].width, 64u);
  ASSERT_EQ(icons[0].height, 64u);
  int opaque = 0, differ = 0;
  for (size_t k = 0; k < icons[0].argb.size(); ++k) {
    if ((icons[0].argb[k] >> 24) != 255) continue;  // where the icon is see-through its colour is not shown
    ++opaque;
    differ += (icons[0].argb[k] & 0xFFFFFFu) != installed[k];
  }
  EXPECT_GT(opaque, 64 * 64 / 5);
  EXPECT_EQ(differ, 0);
  x.close(w);
  EXPECT_EQ(p.wait(30s), 0) << p.output;
}

struct SignalCase {
  const char* name;
  bool terminalCtrlC;  // typed on the terminal (the whole group gets SIGINT), else SIGTERM to the launcher
  bool headless;
};

std::ostream& operator<<(std::ostream& out, const SignalCase& c) { return out << c.name; }

class WindowDisplaySignals : public WindowDisplayShow, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(WindowDisplaySignals, EndTheWholeShowCleanlyAndLeaveTheTerminalAsItWas) {
  const SignalCase& c = GetParam();
  Process p;
  if (c.headless) {
    shmBefore = shmEntries();
    testsupport::Environment env = windowSettings();
    env.push_back({"VELMOR_VIDEO", "headless"});
    env.push_back({"VELMOR_CLOCK", "real"});
    env.push_back({"VELMOR_KEYS", "0.2:5"});
    start(p, {std::string(VELMOR_SHOW_DIR) + "/velmor.exe"}, env, VELMOR_SHOW_DIR, true);
    const auto end = Clock::now() + 20s;
    while (childrenOf(p.pid).empty() && Clock::now() < end) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(childrenOf(p.pid).size(), 1u) << p.output;
    part = childrenOf(p.pid)[0];
  } else {
    ASSERT_NO_FATAL_FAILURE(startShowToPartOne(p, true));
  }
  std::this_thread::sleep_for(500ms);
  const pid_t launcher = p.pid;
  if (c.terminalCtrlC) {
    const termios& before = p.terminalBefore;
    const char interrupt = static_cast<char>(before.c_cc[VINTR]);
    ASSERT_EQ(write(p.terminal, &interrupt, 1), 1);
  } else {
    kill(launcher, SIGTERM);
  }
  EXPECT_EQ(p.wait(30s), 0) << p.output;
  expectNothingLeft(launcher);
  const termios& before = p.terminalBefore;
  termios after{};
  ASSERT_EQ(tcgetattr(p.terminal, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

INSTANTIATE_TEST_SUITE_P(Signals, WindowDisplaySignals,
                         ::testing::Values(SignalCase{"CtrlCInWindow", true, false},
                                           SignalCase{"TermInWindow", false, false},
                                           SignalCase{"CtrlCHeadless", true, true}),
                         [](const ::testing::TestParamInfo<SignalCase>& m) { return std::string(m.param.name); });

}  // namespace

namespace {

// Without a display to open a window on, the show runs headless and says so once.
struct NoDisplayCase {
  const char* name;
  bool serverless;  // DISPLAY names a display on which no X server runs; else there is no DISPLAY
};

std::ostream& operator<<(std::ostream& out, const NoDisplayCase& c) { return out << c.name; }

class WindowDisplayHeadless : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(WindowDisplayHeadless, TheShowRunsHeadlessWithAOneLineNotice) {
  Process p;
  const std::string display = GetParam().serverless ? freeDisplay() : "";
  const testsupport::Environment env = {{"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}, {"VELMOR_VIDEO", ""},
                                        {"VELMOR_CLOCK", ""},               {"VELMOR_MACHINE_FD", ""},
                                        {"VELMOR_KEYS", "0.5:6"},           {"SDL_AUDIODRIVER", "dummy"}};
  ASSERT_NO_FATAL_FAILURE(start(p, {std::string(VELMOR_SHOW_DIR) + "/velmor.exe"}, env, VELMOR_SHOW_DIR));
  EXPECT_EQ(p.wait(30s), 0) << p.output;
  int notices = 0;
  for (size_t at = p.output.find("running headless"); at != std::string::npos; at = p.output.find("running headless", at + 1))
    ++notices;
  EXPECT_EQ(notices, 1) << p.output;
  // the menu ran: its text reached the terminal's side
  EXPECT_NE(p.output.find("Quit"), std::string::npos) << p.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowDisplayHeadless,
                         ::testing::Values(NoDisplayCase{"NoDisplayVariable", false},
                                           NoDisplayCase{"NoServerAtTheDisplay", true}),
                         [](const ::testing::TestParamInfo<NoDisplayCase>& m) { return std::string(m.param.name); });

}  // namespace
