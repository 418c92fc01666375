// velmor2 as a program: started by hand, started with the mode made unavailable, and a whole run
// on the virtual clock from the launch options to the final text screen, with frames captured at
// chosen moments of the show.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "launcher/archive.h"
#include "launcher/mailbox.h"
#include "part2_fixture.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "tests/support/program_run.h"

using namespace part2test;

namespace {

std::string textRow(int row, int from = 0, int count = 80) {
  std::string text;
  for (int c = from; c < from + count; c++) text += static_cast<char>(pc::textMemory()[(row * 80 + c) * 2]);
  return text;
}

// A parent machine in text mode with the launch options on rows 0 to 2, as the launcher leaves it.
void writeLaunchOptions() {
  bootOnce();
  pc::biosSetMode(3);
  mailbox::LaunchOptions options;
  std::strcpy(options.soundOption, "s5");
  mailbox::writeMailbox(options);
}

TEST(PartTwoProgram, StartedWithoutTheLauncherItAsksForIt) {
  const testsupport::RunResult run = testsupport::runProgram("./velmor2.dat", {});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Run VELMOR.EXE!"), std::string::npos) << run.out << run.err;
}

TEST(PartTwoProgram, WithoutThe800x600ModeItReportsAGraphicsError) {
  writeLaunchOptions();
  setenv("VELMOR_SVGA", "off", 1);
  EXPECT_EQ(pc::dosExec("velmor2.dat"), 0);
  unsetenv("VELMOR_SVGA");
  EXPECT_EQ(pc::videoMode(), pc::modeText80x25);
  bool found = false;
  for (int row = 0; row < 25; row++) found = found || textRow(row).find("Graphics error!") != std::string::npos;
  EXPECT_TRUE(found);
}

// The whole of part two: credits, scroller and cube screen on the virtual clock, a key at 110 s
// ending the cube screen, and the final screen holding the archive's end screen on rows 1..18.
TEST(PartTwoProgram, AWholeRunShowsCreditsScrollerAndEndScreen) {
  writeLaunchOptions();
  testsupport::TempDir captures;
  setenv("VELMOR_CAPTURE", captures.path().c_str(), 1);
  setenv("VELMOR_CAPTURE_EVERY", "30", 1);
  setenv("VELMOR_KEYS", "110:SPACE", 1);
  EXPECT_EQ(pc::dosExec("velmor2.dat"), 0);
  unsetenv("VELMOR_CAPTURE");
  unsetenv("VELMOR_CAPTURE_EVERY");
  unsetenv("VELMOR_KEYS");

  EXPECT_EQ(pc::videoMode(), pc::modeText80x25);
  uint8_t endScreen[18][36];
  uint8_t credits[128][3];
  archive::openArchive();
  archive::seekArchive(7888);
  archive::readArchive(endScreen, sizeof endScreen);
  archive::seekArchive(1144262);
  archive::readArchive(credits, sizeof credits);
  archive::closeArchive();
  for (int i = 0; i < 18; i++)
    EXPECT_EQ(textRow(i + 1, 23, 34), std::string(reinterpret_cast<char*>(endScreen[i]), 34)) << "line " << i + 1;
  EXPECT_EQ(textRow(0).find_first_not_of(' '), std::string::npos);

  // What was shown, in order: the 800 x 600 credits, the 640 x 400 scroller, the text screens.
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  int spotlit = 0;
  for (const auto& name : testsupport::listFiles(captures.path(), "frame-")) {
    if (name.find(".png") == std::string::npos) continue;
    testsupport::IndexedImage image;
    ASSERT_TRUE(testsupport::readIndexedPng(captures.file(name), image)) << name;
    const std::pair<uint32_t, uint32_t> size{image.width, image.height};
    if (size.first == 320) continue;   // the black loading screen
    if (sizes.empty() || sizes.back() != size) sizes.push_back(size);
    // While a screen is held, the disc of screen 1 shows in full colour and the picture around
    // it at level 30 of 63.
    if (size.first == 800 && image.at(90, 120) >= 128) {
      const auto& full = credits[image.at(90, 120) - 128];
      const auto& half = credits[image.at(400, 300) % 128];
      if (image.colourAt(90, 120) == std::array<uint8_t, 3>{testsupport::dacTo8(full[0]), testsupport::dacTo8(full[1]),
                                                            testsupport::dacTo8(full[2])} &&
          image.colourAt(400, 300) == std::array<uint8_t, 3>{testsupport::dacTo8(half[0] * 30 / 63),
                                                             testsupport::dacTo8(half[1] * 30 / 63),
                                                             testsupport::dacTo8(half[2] * 30 / 63)})
        spotlit++;
    }
  }
  const std::vector<std::pair<uint32_t, uint32_t>> shown = {{800, 600}, {640, 400}, {720, 400}};
  auto first = std::find(sizes.begin(), sizes.end(), shown[0]);
  const std::vector<std::pair<uint32_t, uint32_t>> fromCredits(first, sizes.end());
  EXPECT_EQ(fromCredits, shown);
  EXPECT_GT(spotlit, 3);
}

// Keys typed during the credits are thrown away before the scroller starts; a key while it runs
// ends it. What shows 70 s into the run tells which: the scroller's 640 x 400 screen or the cube
// screen. Key times count from the machine's start, so they are given from the run's start.
struct KeyCase {
  double keySeconds;
  uint32_t widthAt70s;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << "key at " << c.keySeconds << " s"; }
class PartTwoKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PartTwoKeys, OnlyAKeyDuringTheScrollerEndsIt) {
  writeLaunchOptions();
  const double start = pc::machineSeconds();
  auto at = [start](double seconds) { return std::to_string(start + seconds); };
  testsupport::TempDir captures;
  const std::string keys = at(GetParam().keySeconds) + ":SPACE " + at(110) + ":SPACE";
  setenv("VELMOR_CAPTURE", captures.path().c_str(), 1);
  setenv("VELMOR_CAPTURE_FROM", at(70).c_str(), 1);
  setenv("VELMOR_CAPTURE_TO", at(70.1).c_str(), 1);
  setenv("VELMOR_KEYS", keys.c_str(), 1);
  EXPECT_EQ(pc::dosExec("velmor2.dat"), 0);
  for (const char* name : {"VELMOR_CAPTURE", "VELMOR_CAPTURE_FROM", "VELMOR_CAPTURE_TO", "VELMOR_KEYS"}) unsetenv(name);
  int frames = 0;
  for (const auto& name : testsupport::listFiles(captures.path(), "frame-")) {
    if (name.find(".png") == std::string::npos) continue;
    testsupport::IndexedImage image;
    ASSERT_TRUE(testsupport::readIndexedPng(captures.file(name), image));
    EXPECT_EQ(image.width, GetParam().widthAt70s);
    frames++;
  }
  EXPECT_GT(frames, 0);
}

INSTANTIATE_TEST_SUITE_P(DuringCreditsOrScroller, PartTwoKeys,
                         ::testing::Values(KeyCase{20, 640}, KeyCase{60, 720}),
                         [](const ::testing::TestParamInfo<KeyCase>& caseInfo) {
                           return "KeyAt" + std::to_string(static_cast<int>(caseInfo.param.keySeconds)) + "s";
                         });

}  // namespace
