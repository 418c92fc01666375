// The launcher as a person meets it: velmor.exe run headless on the virtual clock with scripted
// keys, its text frames captured. Stand-ins for the two parts (this test program, started by the
// launcher through a small script) report what they find in the launch mailbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mailbox/mailbox.h"
#include "pc/machine.h"
#include "tests/support/program_run.h"
#include "pc/video.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

constexpr const char* standInVariable = "VELMOR_TEST_STAND_IN";

std::string selfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// A show directory of the test's own: the launcher, and stand-ins for the parts named.
void makeShowDir(const TempDir& dir, const std::vector<std::string>& parts) {
  fs::copy_file(fs::path(VELMOR_SHOW_DIR) / "velmor.exe", dir.file("velmor.exe"));
  for (const std::string& part : parts) {
    std::ofstream script(dir.file(part));
    script << "#!/bin/sh\nexec env " << standInVariable << "=" << part << " '" << selfPath()
           << "' --gtest_also_run_disabled_tests --gtest_filter=StandIn.DISABLED_ReportMailbox\n";
    script.close();
    fs::permissions(dir.file(part), fs::perms::owner_all);
  }
  fs::create_directories(dir.file("frames"));
}

testsupport::RunResult run(const TempDir& dir, const std::string& keys) {
  return testsupport::runProgram(dir.file("velmor.exe"),
                                 {{"VELMOR_VIDEO", "headless"}, {"VELMOR_CLOCK", "virtual"},
                                  {"SDL_AUDIODRIVER", "dummy"}, {"VELMOR_KEYS", keys},
                                  {"VELMOR_CAPTURE", dir.file("frames")}},
                                 dir.path());
}

// The lines the stand-ins printed, in order.
std::vector<std::string> reports(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("stand-in ", 0) == 0) lines.push_back(line.substr(9));
  return lines;
}

struct TextFrame {
  uint64_t retrace;
  std::vector<std::string> rows;
};

// Captured text frames in order; rows without their trailing blanks.
std::vector<TextFrame> textFrames(const TempDir& dir) {
  std::vector<TextFrame> frames;
  for (const std::string& name : testsupport::listFiles(dir.file("frames"), "frame-")) {
    if (name.size() < 4 || name.substr(name.size() - 4) != ".txt") continue;
    TextFrame frame;
    frame.retrace = std::stoull(name.substr(6, 7));
    std::istringstream in(testsupport::readFile(dir.file("frames") + "/" + name));
    for (std::string line; std::getline(in, line);) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      frame.rows.push_back(line);
    }
    frames.push_back(frame);
  }
  return frames;
}

testsupport::IndexedImage pictureOf(const TempDir& dir, uint64_t retrace) {
  testsupport::IndexedImage image;
  EXPECT_TRUE(testsupport::readIndexedPng(dir.file("frames") + "/" + testsupport::frameName(retrace), image));
  return image;
}

// The last captured frame a little before the machine time (70.086 retraces a second in text
// mode).
const TextFrame* frameBefore(const std::vector<TextFrame>& frames, double seconds) {
  const TextFrame* found = nullptr;
  for (const TextFrame& f : frames)
    if (f.retrace / pc::vgaRetraceHz < seconds - 0.1) found = &f;
  return found;
}

std::string row(const TextFrame& frame, size_t r) { return r < frame.rows.size() ? frame.rows[r] : ""; }

std::string printable(const char* option) {
  std::string s;
  for (const char* p = option; *p; ++p) {
    const uint8_t c = static_cast<uint8_t>(*p);
    if (c == 254) s += "<254>";
    else s += *p;
  }
  return s;
}

}  // namespace

// Not a test of its own: run only as a stand-in part, started by the launcher through its
// script, it reports the mailbox on stdout.
TEST(StandIn, DISABLED_ReportMailbox) {
  const char* name = std::getenv(standInVariable);
  ASSERT_NE(name, nullptr);
  pc::bootMachine(pc::Role::part);
  mailbox::LaunchOptions options;
  if (!mailbox::readMailbox(options)) {
    std::printf("stand-in %s no mailbox\n", name);
  } else {
    std::printf("stand-in %s %s %s %s\n", name, printable(options.soundOption).c_str(),
                printable(options.portOption).c_str(), printable(options.irqOption).c_str());
  }
  std::fflush(stdout);
  pc::exitProgram(0);
}

TEST(Launcher, AnswersReachBothPartsThroughTheMailbox) {
  struct Case { const char* what; const char* keys; const char* options; };
  const Case cases[] = {
      {"card 1, port 2, irq 7", "0.5:1 0.6:2 0.7:7", "s1 p220 i15"},
      {"invalid keys are ignored", "0.5:x 0.6:9 0.7:0 0.8:1 0.9:7 1.0:2 1.1:8 1.2:7", "s1 p220 i15"},
      {"other cards take irq keys up to 5", "0.5:4 0.6:6 0.7:6 0.8:7 0.9:5", "s4 p260 i10"},
      {"first choices", "0.5:2 0.6:1 0.7:1", "s2 p210 i2"},
      {"no sound asks nothing more", "0.5:5", "s5 <254>    <254>   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    makeShowDir(dir, {"velmor1.dat", "velmor2.dat"});
    const auto result = run(dir, c.keys);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    const std::vector<std::string> expected = {std::string("velmor1.dat ") + c.options,
                                               std::string("velmor2.dat ") + c.options};
    EXPECT_EQ(reports(result.out), expected) << result.out;
    }
}

TEST(Launcher, MenuLinesScrollInSmoothlyAndEndAboveThePrompt) {
  TempDir dir;
  makeShowDir(dir, {});
  // Each question is fully shown long before its key comes.
  const auto result = run(dir, "3.0:x 3.5:9 5.0:1 9.0:2 13.0:7");
  EXPECT_EQ(result.status, 0) << result.out;
  const std::vector<TextFrame> frames = textFrames(dir);
  ASSERT_FALSE(frames.empty());

  struct Screen { double before; int firstRow; std::vector<std::string> lines; int promptRow; std::string prompt; };
  const Screen screens[] = {
      {5.0, 16, {"1.Gravis Ultrasound", "2.Pro Audio Spectrum", "3.Windows sound system", "4.Sound Blaster",
                 "5.No sound", "6.Quit"}, 23, "Choose sound device:"},
      {9.0, 16, {"1.PORT 210h", "2.PORT 220h", "3.PORT 230h", "4.PORT 240h", "5.PORT 250h", "6.PORT 260h"}, 23,
       "Choose port:"},
      {13.0, 15, {"1.IRQ 2", "2.IRQ 3", "3.IRQ 5", "4.IRQ 7", "5.IRQ 11", "6.IRQ 12", "7.IRQ 15"}, 23, "Choose irq:"},
  };
  for (const Screen& s : screens) {
    SCOPED_TRACE(s.prompt);
    const TextFrame* f = frameBefore(frames, s.before);
    ASSERT_NE(f, nullptr);
    for (size_t i = 0; i < s.lines.size(); ++i) EXPECT_EQ(row(*f, s.firstRow + i), s.lines[i]);
    EXPECT_EQ(row(*f, 22), "");
    EXPECT_EQ(row(*f, s.promptRow), s.prompt);
    EXPECT_EQ(row(*f, 24), "");
  }
  // The answers stay echoed behind their prompts, which have moved up with the later lines.
  const TextFrame* atIrq = frameBefore(frames, 13.0);
  EXPECT_EQ(row(*atIrq, 11), "Choose port:  2");
  EXPECT_EQ(row(*atIrq, 0), "Choose sound device:  1");

  // The ignored keys left no trace: from the device prompt to the key "1" the screen is still.
  const TextFrame* promptShown = frameBefore(frames, 2.9);
  const TextFrame* beforeAnswer = frameBefore(frames, 5.0);
  ASSERT_NE(promptShown, nullptr);
  EXPECT_EQ(promptShown->rows, beforeAnswer->rows);

  // The smooth scroll: while the device lines come in, the top of the ink moves up one scan line
  // every retrace.
  int run = 0, longest = 0, previousTop = -1;
  uint64_t previousRetrace = 0;
  for (const TextFrame& f : frames) {
    if (f.retrace / pc::vgaRetraceHz > 2.5) break;
    const testsupport::IndexedImage p = pictureOf(dir, f.retrace);
    ASSERT_EQ(p.width, 720u);
    int top = -1;
    for (uint32_t y = 0; y < p.height && top < 0; ++y)
      for (uint32_t x = 0; x < p.width; ++x)
        if (p.pixels[y * p.width + x] != 0) { top = static_cast<int>(y); break; }
    if (top >= 0 && previousTop >= 0 && f.retrace == previousRetrace + 1 && top == previousTop - 1) ++run;
    else run = 0;
    longest = std::max(longest, run);
    previousTop = top;
    previousRetrace = f.retrace;
  }
  EXPECT_GE(longest, 140);  // ten line scrolls of 16 scan lines bring the first line to row 16
}

TEST(Launcher, MenuColourFadesOutBeforeThePartStarts) {
  TempDir dir;
  makeShowDir(dir, {"velmor1.dat"});
  const auto result = run(dir, "3.0:5");
  EXPECT_EQ(result.status, 0);
  std::vector<int> greys;
  for (const TextFrame& f : textFrames(dir)) {
    if (f.retrace / pc::vgaRetraceHz < 3.0) continue;
    const testsupport::IndexedImage p = pictureOf(dir, f.retrace);
    ASSERT_GT(p.palette.size(), 7u);
    greys.push_back(p.palette[7][0]);
  }
  // Down step by step over 63 retraces to black, never up again until the mode is set anew.
  const auto black = std::find(greys.begin(), greys.end(), 0);
  ASSERT_NE(black, greys.end());
  const auto fadeStart = std::find_if(greys.begin(), black, [&](int g) { return g < greys.front(); });
  EXPECT_GE(black - fadeStart, 55);
  EXPECT_TRUE(std::is_sorted(fadeStart, black, std::greater<int>()));
}

TEST(Launcher, QuitClearsTheScreenAndStartsNothing) {
  TempDir dir;
  makeShowDir(dir, {"velmor1.dat", "velmor2.dat"});
  const auto result = run(dir, "3.0:6");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(reports(result.out).empty()) << result.out;
  const std::vector<TextFrame> frames = textFrames(dir);
  ASSERT_FALSE(frames.empty());
  for (const std::string& r : frames.back().rows) EXPECT_EQ(r, "");
}

TEST(Launcher, AMissingPartLeadsOnToTheNext) {
  struct Case { std::vector<std::string> parts; std::vector<std::string> reported; };
  const Case cases[] = {
      {{"velmor2.dat"}, {"velmor2.dat s5 <254>    <254>   "}},
      {{"velmor1.dat"}, {"velmor1.dat s5 <254>    <254>   "}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    makeShowDir(dir, c.parts);
    const auto result = run(dir, "0.5:5");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(reports(result.out), c.reported) << result.out;
    }
}
