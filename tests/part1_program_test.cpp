// Part one as a person meets it: run through the launcher (or by hand) headless on the virtual
// clock with scripted keys, and judged by its captured frames and its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "mailbox/mailbox.h"
#include "part1/frame_show.h"
#include "tests/support/program_run.h"
#include "pc/video.h"

using testsupport::IndexedImage;
using testsupport::TempDir;

namespace {

const std::string showDir = VELMOR_SHOW_DIR;

// Runs the launcher in `directory` with its frames captured into `capture`.
testsupport::RunResult runShow(const std::string& directory, const TempDir& capture, const std::string& keys,
                               const std::string& baseMemoryKb, const std::string& every = "1") {
  return testsupport::runProgram(directory + "/velmor.exe",
                                 {{"VELMOR_VIDEO", "headless"}, {"VELMOR_CLOCK", "virtual"},
                                  {"SDL_AUDIODRIVER", "dummy"}, {"VELMOR_KEYS", keys},
                                  {"VELMOR_BASE_MEMORY", baseMemoryKb}, {"VELMOR_CAPTURE", capture.path()},
                                  {"VELMOR_CAPTURE_EVERY", every}},
                                 directory, 600);
}

// A show directory with the launcher and part one only, so that the show ends with part one.
void makePartOneShow(const TempDir& dir) {
  for (const char* name : {"velmor.exe", "velmor1.dat", "velmor1.s3m"})
    std::filesystem::copy_file(showDir + "/" + name, dir.file(name));
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool isBlack(const std::array<uint8_t, 3>& c) { return c[0] == 0 && c[1] == 0 && c[2] == 0; }

}  // namespace

TEST(PartOne, StartedByHandAsksForTheLauncher) {
  TempDir capture;
  const auto result = testsupport::runProgram(showDir + "/velmor1.dat",
                                              {{"VELMOR_VIDEO", "headless"}, {"VELMOR_CLOCK", "virtual"},
                                               {"SDL_AUDIODRIVER", "dummy"}, {"VELMOR_CAPTURE", capture.path()}},
                                              showDir, 60);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(linesOf(result.out), std::vector<std::string>{"Run VELMOR.EXE!"}) << result.out;
  // Nothing else happened: no graphics mode was ever set.
  for (const std::string& name : testsupport::listFiles(capture.path(), "frame-")) {
    if (name.find(".png") == std::string::npos) continue;
    IndexedImage image;
    ASSERT_TRUE(testsupport::readIndexedPng(capture.file(name), image));
    EXPECT_EQ(image.width, 720u) << name;
  }
}

TEST(PartOne, TooLittleMemoryStopsTheShowBeforePartTwo) {
  TempDir capture;
  // 588 KB of base memory leave 338976 free bytes, 1024 fewer than part one needs.
  const auto result = runShow(showDir, capture, "0.5:5 8.0:x", "588");
  EXPECT_EQ(result.status, 0);
  const std::vector<std::string> out = linesOf(result.out);
  EXPECT_NE(std::find(out.begin(), out.end(), mailbox::lowMemoryMessage), out.end()) << result.out;
  EXPECT_NE(std::find(out.begin(), out.end(), "338976"), out.end()) << result.out;
  // Part two was not started: it would have found no mailbox and said so.
  EXPECT_EQ(result.out.find("Run VELMOR.EXE!"), std::string::npos);

  std::string lastText;
  for (const std::string& name : testsupport::listFiles(capture.path(), "frame-")) {
    if (name.find(".txt") != std::string::npos) lastText = name;
    if (name.find(".png") == std::string::npos) continue;
    IndexedImage image;
    ASSERT_TRUE(testsupport::readIndexedPng(capture.file(name), image));
    ASSERT_EQ(image.width, 720u) << "only text mode is ever shown, " << name;
  }
  ASSERT_FALSE(lastText.empty());
  const std::vector<std::string> rows = linesOf(testsupport::readFile(capture.file(lastText)));
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], mailbox::lowMemoryMessage);
  EXPECT_EQ(rows[1], "338976");
}

// Part one's frames of a run: from its first 320 x 200 frame to the first frame of another size,
// and the retraces of the first and the last.
std::vector<IndexedImage> partOneFrames(const TempDir& capture, uint64_t& first, uint64_t& last) {
  std::vector<IndexedImage> frames;
  for (const std::string& name : testsupport::listFiles(capture.path(), "frame-")) {
    if (name.find(".png") == std::string::npos) continue;
    IndexedImage image;
    EXPECT_TRUE(testsupport::readIndexedPng(capture.file(name), image));
    if (image.width == 320 && image.height == 200) {
      if (frames.empty()) first = std::stoull(name.substr(6, 7));
      last = std::stoull(name.substr(6, 7));
      frames.push_back(std::move(image));
    } else if (!frames.empty()) {
      break;
    }
  }
  return frames;
}

// The whole show on exactly the memory part one asks for: the text area opens, every page is
// shown beside its effects in the frame, and the ending leaves the screen black. Keys during the
// intro change nothing, and neither does the sound device: the run takes the same frames.
TEST(PartOne, WholeShowOpensTheTextAreaShowsPagesAndEndsBlack) {
  struct Case { const char* what; const char* keys; };
  const Case cases[] = {
      {"silent, no keys", "0.5:5"},
      {"ESC and another key during the intro", "0.5:5 20:ESC 60:x"},
      {"with a sound card", "0.5:1 0.6:2 0.7:7"},
  };
  int64_t expectedLength = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir show, capture;
    makePartOneShow(show);
    const auto result = runShow(show.path(), capture, c.keys, "589", "10");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    uint64_t firstRetrace = 0, lastRetrace = 0;
    const std::vector<IndexedImage> partOne = partOneFrames(capture, firstRetrace, lastRetrace);
    ASSERT_GT(partOne.size(), 100u);
    // Part one's length in retraces; runs may start at another phase of the capture's 5 steps.
    const int64_t length = static_cast<int64_t>(lastRetrace - firstRetrace);
    if (expectedLength < 0) expectedLength = length;
    EXPECT_NEAR(static_cast<double>(length), static_cast<double>(expectedLength), 10.0);

    // The frame in place around a black window, in its colours, beside a page of white text.
    const std::array<uint8_t, 3> frameTop = {testsupport::dacTo8(37), testsupport::dacTo8(43),
                                             testsupport::dacTo8(45)};
    const std::array<uint8_t, 3> white = {255, 255, 255};
    int framedPages = 0;
    for (const IndexedImage& f : partOne) {
      if (f.palette[224] != frameTop || f.palette[195] != white) continue;
      bool windowBlack = true, barsDrawn = true;
      for (uint32_t y = 10; y < 190 && windowBlack; y += 5)
        for (uint32_t x = 10; x < 150; x += 5) windowBlack = windowBlack && isBlack(f.colourAt(x, y));
      for (uint32_t i = 0; i < 10; ++i)
        barsDrawn = barsDrawn && f.at(i, 100) != 0 && f.at(150 + i, 100) != 0 && f.at(80, i) != 0 &&
                    f.at(80, 190 + i) != 0;
      int textPixels = 0;
      for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 161; x < 320; ++x) textPixels += f.at(x, y) >= 195 && f.at(x, y) <= 198;
      if (windowBlack && barsDrawn && textPixels > 200) ++framedPages;
    }
    EXPECT_GT(framedPages, 0);

    // The ending leaves every pixel black.
    const IndexedImage& last = partOne.back();
    int lit = 0;
    for (uint32_t y = 0; y < 200; ++y)
      for (uint32_t x = 0; x < 320; ++x) lit += !isBlack(last.colourAt(x, y));
    EXPECT_EQ(lit, 0);
  }
}

// ESC in the first effect of a pair group (slot 5): its second effect and all later groups are
// skipped; the page fades out, the extra fade follows, then the whole ending.
TEST(PartOne, EscapeInAPairGroupGoesStraightToTheEnding) {
  TempDir show, capture;
  makePartOneShow(show);
  // Slot 5 runs from about 136 s to 155 s of machine time: the menu and its fade take 3 s, the
  // opening ends 89 s after the music starts, slot 4 takes 715 ticks.
  const double escapeAt = 143.0;
  const auto result = runShow(show.path(), capture, "0.5:5 143:ESC", "640", "5");
  EXPECT_EQ(result.status, 0) << result.out << result.err;

  struct Shot {
    uint64_t retrace;
    IndexedImage image;
  };
  std::vector<Shot> partOne;
  for (const std::string& name : testsupport::listFiles(capture.path(), "frame-")) {
    if (name.find(".png") == std::string::npos) continue;
    Shot shot{std::stoull(name.substr(6, 7)), {}};
    ASSERT_TRUE(testsupport::readIndexedPng(capture.file(name), shot.image));
    if (shot.image.width == 320) partOne.push_back(std::move(shot));
    else if (!partOne.empty()) break;
  }
  ASSERT_FALSE(partOne.empty());
  const double end = partOne.back().retrace / pc::vgaRetraceHz;
  // The effect's fade, two page fades of 0.77 s, the frame slides and 576 retraces of band fades:
  // well under half a minute, where the rest of the show would take minutes.
  EXPECT_GT(end - escapeAt, 1.5 + 8.2);
  EXPECT_LT(end - escapeAt, 30.0);
  // The band fade ran in full: the last second of part one fades the last bands to black.
  int lit = 0;
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 320; ++x) lit += !isBlack(partOne.back().image.colourAt(x, y));
  EXPECT_EQ(lit, 0);
}
