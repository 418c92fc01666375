// velmor2 as a program: started by hand, started with the mode made unavailable, and a whole run
// on the virtual clock from the launch options to the final text screen, with frames captured at
// chosen moments of the show.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "archive/archive.h"
#include "gfx/gfx.h"
#include "mailbox/mailbox.h"
#include "part2_fixture.h"
#include "pc/machine.h"
#include "pc/video.h"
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

// The row of the text screen that holds `text` (-1 when none does).
int rowHolding(const std::string& text) {
  for (int row = 0; row < 25; row++)
    if (textRow(row).find(text) != std::string::npos) return row;
  return -1;
}

bool onTextScreen(const std::string& text) { return rowHolding(text) >= 0; }

// The message is in a colour that shows: its cells' foreground differs from their background
// (part two inherits the mailbox's black on black).
TEST(PartTwoProgram, WithoutThe800x600ModeItReportsAGraphicsError) {
  writeLaunchOptions();
  setenv("VELMOR_SVGA", "off", 1);
  EXPECT_EQ(pc::dosExec("velmor2.dat"), 0);
  unsetenv("VELMOR_SVGA");
  EXPECT_EQ(pc::videoMode(), pc::modeText80x25);
  const std::string message = "Graphics error!";
  const int row = rowHolding(message);
  ASSERT_GE(row, 0);
  const size_t column = textRow(row).find(message);
  for (size_t c = column; c < column + message.size(); c++) {
    const uint8_t attribute = pc::textMemory()[(row * 80 + c) * 2 + 1];
    EXPECT_NE(attribute & 0x0F, (attribute >> 4) & 0x07) << "column " << c;
  }
}

// The graphics error ends the program before the music starts: in a directory without the
// module, the mode made unavailable gives only the graphics error, while with the mode the
// missing module is reported, so a music started first would have shown.
TEST(PartTwoProgram, AGraphicsErrorComesBeforeTheMusicStarts) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  const testsupport::TempDir directory;
  for (const char* name : {"velmor.exe", "velmor2.dat"})
    ASSERT_EQ(symlink((std::string(here) + "/" + name).c_str(), directory.file(name).c_str()), 0) << name;
  ASSERT_EQ(chdir(directory.path().c_str()), 0);
  struct Case {
    const char* svga;
    const char* shown;
    const char* notShown;
  };
  for (const Case& c : {Case{"off", "Graphics error!", "MIDAS"}, Case{"", "MIDAS Error", "Graphics error!"}}) {
    writeLaunchOptions();
    setenv("VELMOR_SVGA", c.svga, 1);
    pc::dosExec("velmor2.dat");
    unsetenv("VELMOR_SVGA");
    EXPECT_TRUE(onTextScreen(c.shown)) << c.shown;
    EXPECT_FALSE(onTextScreen(c.notShown)) << c.notShown;
  }
  ASSERT_EQ(chdir(here), 0);
}

// Runs velmor2 from this machine with the launch options written, capturing from `fromSeconds`
// to `toSeconds` every `every` retraces; key times are seconds from the run's start. Returns the exit status.
int runWithCapture(const testsupport::TempDir& captures, double fromSeconds, double toSeconds, int every,
                   const std::vector<double>& keySeconds) {
  writeLaunchOptions();
  const double start = pc::machineSeconds();
  std::string keys;
  for (double k : keySeconds) keys += std::to_string(start + k) + ":SPACE ";
  setenv("VELMOR_CAPTURE", captures.path().c_str(), 1);
  setenv("VELMOR_CAPTURE_FROM", std::to_string(start + fromSeconds).c_str(), 1);
  setenv("VELMOR_CAPTURE_TO", std::to_string(start + toSeconds).c_str(), 1);
  setenv("VELMOR_CAPTURE_EVERY", std::to_string(every).c_str(), 1);
  setenv("VELMOR_KEYS", keys.c_str(), 1);
  const int status = pc::dosExec("velmor2.dat");
  for (const char* name :
       {"VELMOR_CAPTURE", "VELMOR_CAPTURE_FROM", "VELMOR_CAPTURE_TO", "VELMOR_CAPTURE_EVERY", "VELMOR_KEYS"})
    unsetenv(name);
  return status;
}

std::vector<std::string> capturedFiles(const testsupport::TempDir& captures, const char* extension) {
  std::vector<std::string> names;
  for (const auto& name : testsupport::listFiles(captures.path(), "frame-"))
    if (name.find(extension) != std::string::npos) names.push_back(name);
  return names;
}

std::vector<std::string> textLines(const std::string& path) {
  std::vector<std::string> rows;
  std::string line;
  for (char ch : testsupport::readFile(path)) {
    if (ch == '\n') {
      rows.push_back(line);
      line.clear();
    } else {
      line += ch;
    }
  }
  return rows;
}

// The whole of part two on the virtual clock: the 800 x 600 credits with the spotlight in full
// colour over the half-bright picture, then the 640 x 400 scroller, then the text screens.
TEST(PartTwoProgram, AWholeRunShowsCreditsThenScrollerThenTextScreens) {
  testsupport::TempDir captures;
  EXPECT_EQ(runWithCapture(captures, 0, 200, 30, {110}), 0);
  uint8_t credits[128][3];
  archive::openArchive();
  archive::seekArchive(archive::creditPalette.offset);
  archive::readArchive(credits, sizeof credits);
  archive::closeArchive();
  auto dac = [](const uint8_t* rgb, int level) {
    return std::array<uint8_t, 3>{testsupport::dacTo8(static_cast<uint8_t>(rgb[0] * level / 63)),
                                  testsupport::dacTo8(static_cast<uint8_t>(rgb[1] * level / 63)),
                                  testsupport::dacTo8(static_cast<uint8_t>(rgb[2] * level / 63))};
  };

  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  int spotlit = 0;
  for (const auto& name : capturedFiles(captures, ".png")) {
    testsupport::IndexedImage image;
    ASSERT_TRUE(testsupport::readIndexedPng(captures.file(name), image)) << name;
    const std::pair<uint32_t, uint32_t> size{image.width, image.height};
    if (size.first == 320) continue;   // the black loading screen
    if (sizes.empty() || sizes.back() != size) sizes.push_back(size);
    // Screen 1 held: the disc at (90, 120) in full colour, the picture at (400, 300) at level 30.
    if (size.first == 800 && image.at(90, 120) >= 128 && image.at(400, 300) < 128 &&
        image.colourAt(90, 120) == dac(credits[image.at(90, 120) - 128], 63) &&
        image.colourAt(400, 300) == dac(credits[image.at(400, 300)], 30))
      spotlit++;
  }
  const std::vector<std::pair<uint32_t, uint32_t>> shown = {{800, 600}, {640, 400}, {720, 400}};
  const std::vector<std::pair<uint32_t, uint32_t>> fromCredits(std::find(sizes.begin(), sizes.end(), shown[0]),
                                                               sizes.end());
  EXPECT_EQ(fromCredits, shown);
  EXPECT_GT(spotlit, 3);
}

// A key ends the cube screen; the show ends on the 80 x 25 screen with the archive's end screen on
// rows 1..18, the same lines that stood among the cubes on rows 16..33.
TEST(PartTwoProgram, AKeyOnTheCubeScreenEndsTheShowOnThe80x25EndScreen) {
  testsupport::TempDir captures;
  EXPECT_EQ(runWithCapture(captures, 109, 200, 1, {110}), 0);
  EXPECT_EQ(pc::videoMode(), pc::modeText80x25);
  uint8_t endScreen[18][36];
  archive::openArchive();
  archive::seekArchive(archive::endScreen.offset);
  archive::readArchive(endScreen, sizeof endScreen);
  archive::closeArchive();
  for (int i = 0; i < 18; i++)
    EXPECT_EQ(textRow(i + 1, 23, 34), std::string(reinterpret_cast<char*>(endScreen[i]), 34)) << "line " << i + 1;
  EXPECT_EQ(textRow(0).find_first_not_of(' '), std::string::npos);

  const auto texts = capturedFiles(captures, ".txt");
  ASSERT_GE(texts.size(), 2u);
  const auto last = textLines(captures.file(texts.back()));
  const auto cubes = textLines(captures.file(texts[texts.size() - 2]));
  ASSERT_EQ(last.size(), 25u);
  ASSERT_EQ(cubes.size(), 50u);
  for (int i = 0; i < 18; i++)
    EXPECT_EQ(cellText(cells(last[i + 1]), 23, 34), cellText(cells(cubes[16 + i]), 23, 34)) << "line " << i + 1;
}

// Keys typed during the credits are thrown away before the scroller starts; a key while it runs
// ends it. What shows 70 s into the run tells which: the scroller's 640 x 400 screen or the cube
// screen.
struct KeyCase {
  double keySeconds;
  uint32_t widthAt70s;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << "key at " << c.keySeconds << " s"; }
class PartTwoKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PartTwoKeys, OnlyAKeyDuringTheScrollerEndsIt) {
  testsupport::TempDir captures;
  EXPECT_EQ(runWithCapture(captures, 70, 70.1, 1, {GetParam().keySeconds, 110}), 0);
  int frames = 0;
  for (const auto& name : capturedFiles(captures, ".png")) {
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
