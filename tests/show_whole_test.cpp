// The whole show as a person watches it: velmor.exe from the sound menu ("5") to the end of part
// two, headless on the virtual clock, judged by its captured frames. Without keys, with ESC
// inside each effect of part one (the remaining groups are skipped and the ending plays), and
// with another key inside each effect (only that effect ends).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "part1/frame_show.h"
#include "pc/machine.h"
#include "tests/support/program_run.h"
#include "tests/support/show_capture.h"

using namespace testsupport;

namespace {

const std::string showDir = VELMOR_SHOW_DIR;

// A file as the show's programs read it through the DOS file layer (velmor.exe ends with the
// data archive there).
std::string readDosFile(const std::string& path) {
  std::string bytes;
  std::FILE* file = pc::dosOpenStream(path.c_str());
  if (!file) return bytes;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

// Every 20th retrace: a frame every 0.29 s in the 70 Hz modes, so that the 1.4 s between two
// text pages always holds frames; the runs with keys in the effects take every 35th (0.5 s).
constexpr int captureEvery = 20;
constexpr int keyRunEvery = 35;

// A key for the end screen, when its cubes have turned for a while (without one it ends by
// itself after a while).
constexpr double endScreenKey = 650;

std::string at(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}

// A captured text row as code points, one a screen column.
std::u32string columns(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < length && i + k < utf8.size(); k++) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    out.push_back(cp);
    i += length;
  }
  return out;
}

// Code page 437 and Unicode agree on printable ASCII; every other code shows as a non-ASCII
// character (box drawing, blocks, accented letters).
bool sameCharacter(uint8_t code, char32_t shown) {
  if (code >= 32 && code < 127) return shown == code;
  return shown >= 128;
}

// The end screen's 18 lines of 34 characters as the archive in velmor.exe holds them.
std::vector<std::string> endScreenLines() {
  const std::string file = readDosFile(showDir + "/velmor.exe");
  std::vector<std::string> lines;
  if (file.size() < archive::archiveLength) return lines;
  const size_t start = file.size() - archive::archiveLength;
  for (int i = 0; i < 18; i++) lines.push_back(file.substr(start + i * 36, 34));
  return lines;
}

// The end screen's block on a text frame, its first line on `firstRow`, columns 23 to 56.
void expectEndScreen(const Shot& shot, size_t firstRow) {
  const std::vector<std::string> lines = endScreenLines();
  ASSERT_EQ(lines.size(), 18u);
  ASSERT_GE(shot.rows.size(), firstRow + 18);
  for (size_t i = 0; i < 18; i++) {
    const std::u32string row = columns(shot.rows[firstRow + i]);
    for (size_t c = 0; c < 34; c++) {
      const char32_t shown = 23 + c < row.size() ? row[23 + c] : U' ';
      EXPECT_TRUE(sameCharacter(static_cast<uint8_t>(lines[i][c]), shown))
          << "row " << firstRow + i << " column " << 23 + c;
    }
  }
}

struct ShowRun {
  RunResult result;
  TempDir capture;
  std::vector<Shot> shots;
};

void runWholeShow(ShowRun& run, const std::string& keys, const std::string& directory = showDir,
                  int every = captureEvery) {
  run.result = runShow(directory, keys, run.capture.path(), every);
  run.shots = readShots(run.capture.path());
}

// The phases in order, without the short text screens that may show while a program sets up
// its next mode (the launcher's between the parts, the cube screen's before its font loads) and
// without the final screen, which a capture of every so many retraces may or may not catch.
std::vector<Phase> shownPhases(const std::vector<Shot>& shots) {
  const std::vector<Phase> order = phaseOrder(shots);
  std::vector<Phase> shown;
  for (size_t i = 0; i < order.size(); i++) {
    const bool between = i > 0 && i + 1 < order.size() && order[i] == Phase::text25 &&
                         (order[i + 1] == Phase::text50 || order[i - 1] == Phase::mode13h);
    const bool final = i > 0 && i + 1 == order.size() && order[i] == Phase::text25 && order[i - 1] == Phase::text50;
    if (!between && !final) shown.push_back(order[i]);
  }
  return shown;
}

// Part two as it follows part one: credits over the picture, the scroller's letters, then the
// 80 x 50 cube screen with the end screen's 18 lines in its middle while the cubes turn.
void expectPartTwoShown(std::vector<Shot>& shots) {
  const std::vector<Phase> order = shownPhases(shots);
  const auto credits = std::find(order.begin(), order.end(), Phase::credits);
  ASSERT_NE(credits, order.end()) << "no 800 x 600 frame";
  const std::vector<Phase> fromCredits(credits, order.end());
  const std::vector<Phase> expected = {Phase::credits, Phase::scroller, Phase::text50};
  EXPECT_EQ(fromCredits, expected);

  int litCredits = 0, litScroller = 0;
  std::vector<const Shot*> cubes;
  for (Shot& s : shots) {
    if (s.phase == Phase::credits && litPixels(s.load(), 0, 0, 800, 600, 16) > 100) litCredits++;
    if (s.phase == Phase::scroller && litPixels(s.load(), 0, 0, 640, 400, 4) > 100) litScroller++;
    if (s.phase == Phase::text50) cubes.push_back(&s);
  }
  EXPECT_GT(litCredits, 20);
  EXPECT_GT(litScroller, 20);
  ASSERT_GE(cubes.size(), 2u);
  expectEndScreen(*cubes.front(), 16);
  // Around the end screen every cell holds one of the cube characters 91 to 171.
  const std::u32string top = columns(cubes.front()->rows[0]);
  ASSERT_EQ(top.size(), 80u);
  for (char32_t c : top) EXPECT_TRUE(c >= 128 || (c >= 91 && c < 127)) << static_cast<uint32_t>(c);
  // The cubes turn: the cells stay, the picture changes.
  EXPECT_EQ(cubes[0]->rows, cubes[1]->rows);
  EXPECT_NE(fileHash(cubes[0]->png), fileHash(cubes[1]->png));
}

// The brightest colour component shown anywhere on a frame (8-bit).
int brightest(const IndexedImage& image) {
  int most = 0;
  for (uint8_t index : image.pixels)
    for (uint8_t c : image.palette[index]) most = std::max<int>(most, c);
  return most;
}

// Part one's ending: the title's bands fade out one after the other, 64 retraces each, so that
// 3 s before its end the picture still shows and its last frame (at most 20 retraces before the
// end, in the last band's fade) is all but black.
void expectEndingFadesToBlack(const std::vector<Shot*>& partOne) {
  ASSERT_GT(partOne.size(), 20u);
  const double end = seconds70(partOne.back()->retrace);
  const Shot* before = nullptr;
  for (const Shot* s : partOne)
    if (seconds70(s->retrace) <= end - 3) before = s;
  ASSERT_NE(before, nullptr);
  EXPECT_GT(litPixels(const_cast<Shot*>(before)->load(), 160, 0, 320, 200), 1000);
  EXPECT_LE(brightest(partOne.back()->load()), dacTo8(7));
}

// The first frame of a phase at or after a machine time of the 70 Hz modes.
Shot* shotAt(std::vector<Shot>& shots, Phase phase, double seconds) {
  for (Shot& s : shots)
    if (s.phase == phase && seconds70(s.retrace) >= seconds) return &s;
  return nullptr;
}

double partOneEnd(const std::vector<Shot*>& partOne) {
  return partOne.empty() ? 0 : seconds70(partOne.back()->retrace);
}

}  // namespace

// Without any key but the menu's: menu, intro, nine text pages beside their effects, the ending,
// credits, scroller and the cube screen, in this order, the end with exit code 0, and frame for
// frame the same on a second run.
TEST(WholeShow, ShowsEveryPhaseInOrderAndTheSameFramesOnTwoRuns) {
  const std::string keys = "0.5:5";
  ShowRun first, second;
  runWholeShow(first, keys);
  ASSERT_EQ(first.result.status, 0) << first.result.err;
  std::vector<Shot>& shots = first.shots;

  const std::vector<Phase> shown = shownPhases(shots);
  const std::vector<Phase> expected = {Phase::text25, Phase::mode13h, Phase::credits, Phase::scroller, Phase::text50};
  EXPECT_EQ(shown, expected);

  // The menu with its answer, as the menu colour fades before part one.
  const Shot* menu = nullptr;
  for (const Shot& s : shots)
    if (s.phase == Phase::text25 && seconds70(s.retrace) < 5) menu = &s;
  ASSERT_NE(menu, nullptr);
  ASSERT_GE(menu->rows.size(), 25u);
  EXPECT_EQ(menu->rows[16], "1.Gravis Ultrasound");
  EXPECT_EQ(menu->rows[20], "5.No sound");
  EXPECT_EQ(menu->rows[23], "Choose sound device:  5");

  // The intro fills the whole screen, beyond the effect window of the groups.
  Shot* intro = shotAt(shots, Phase::mode13h, 10);
  ASSERT_NE(intro, nullptr);
  EXPECT_GT(litPixels(intro->load(), 0, 0, 320, 200, 2), 1000);
  EXPECT_GT(litPixels(intro->load(), 160, 0, 320, 200, 2), 100);

  std::vector<Shot*> partOne = partOneShots(shots);
  EXPECT_EQ(textPagesShown(partOne), 9);
  // An effect in the window beside a page (group 2 runs from about 134 s to 175 s).
  Shot* group = shotAt(shots, Phase::mode13h, 150);
  ASSERT_NE(group, nullptr);
  EXPECT_GT(litPixels(group->load(), 10, 10, 150, 190, 2), 500);
  expectEndingFadesToBlack(partOne);
  expectPartTwoShown(shots);

  // The second run: the same frames at the same retraces.
  runWholeShow(second, keys);
  ASSERT_EQ(second.result.status, 0);
  ASSERT_EQ(second.shots.size(), shots.size());
  int different = 0;
  for (size_t i = 0; i < shots.size(); i++) {
    ASSERT_EQ(second.shots[i].retrace, shots[i].retrace);
    if (fileHash(second.shots[i].png) != fileHash(shots[i].png)) {
      if (different++ < 5) ADD_FAILURE() << "frame " << shots[i].retrace << " differs";
    }
  }
  EXPECT_EQ(different, 0);
}

// A packager strips the programs (strip --strip-all; or debug symbols split off with objcopy, as
// Debian's dh_strip does): the stripped show plays to its end with the same frames at the same
// retraces as the show the build made.
TEST(WholeShow, AStrippedShowShowsTheSameFrames) {
  struct Case {
    const char* how;
    std::string command;  // run on each program file, named last
  };
  const std::vector<Case> cases = {
      {"strip --strip-all", "strip --strip-all"},
      {"debug symbols split off", "objcopy --only-keep-debug \"$f\" \"$f.debug\" && objcopy --strip-unneeded "
                                  "--remove-section=.comment --remove-section=.note --add-gnu-debuglink=\"$f.debug\""},
  };
  const std::string keys = "0.5:5";
  ShowRun original;
  runWholeShow(original, keys);
  ASSERT_EQ(original.result.status, 0) << original.result.err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TempDir stripped;
    copyShowFiles(showDir, stripped, std::vector<std::string>(showFiles, showFiles + 5));
    for (const char* program : {"velmor.exe", "velmor1.dat", "velmor2.dat"}) {
      const std::string file = stripped.file(program);
      const std::string command = "f='" + file + "'; " + c.command + " \"$f\"";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      // nothing of the symbols is left in the program file
      const std::string symbols = "readelf -S '" + file + "' | grep -q '\\.symtab\\|\\.debug_'";
      EXPECT_NE(std::system(symbols.c_str()), 0) << program;
    }
    EXPECT_LT(std::filesystem::file_size(stripped.file("velmor.exe")), std::filesystem::file_size(showDir + "/velmor.exe"));
    ShowRun run;
    runWholeShow(run, keys, stripped.path());
    ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
    ASSERT_EQ(run.shots.size(), original.shots.size());
    int different = 0;
    for (size_t i = 0; i < run.shots.size(); i++) {
      ASSERT_EQ(run.shots[i].retrace, original.shots[i].retrace);
      if (fileHash(run.shots[i].png) != fileHash(original.shots[i].png) && different++ < 5)
        ADD_FAILURE() << "frame " << run.shots[i].retrace << " differs";
    }
    EXPECT_EQ(different, 0);
  }
}

// The show's last picture is the 80 x 25 end screen, whether a key ends the cube screen or
// nobody is there to press one, and the capture holds it.
TEST(WholeShow, TheLastFrameIsTheFinalEndScreen) {
  struct Case {
    const char* what;
    std::string keys;
    double captureFrom;
  };
  const Case cases[] = {
      {"a key on the cube screen", "0.5:5 " + at(endScreenKey) + ":SPACE", endScreenKey - 1},
      {"no key", "0.5:5", 590},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir capture;
    const RunResult result =
        runShow(showDir, c.keys, capture.path(), 1, {{"VELMOR_CAPTURE_FROM", at(c.captureFrom)}}, 60);
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<Shot> shots = readShots(capture.path());
    ASSERT_GE(shots.size(), 2u);
    EXPECT_EQ(shots[shots.size() - 2].phase, Phase::text50) << "the cube screen until the end";
    ASSERT_EQ(shots.back().phase, Phase::text25) << "the last frame is " << phaseName(shots.back().phase);
    expectEndScreen(shots.back(), 1);
    for (size_t r : {0, 19, 24}) EXPECT_EQ(shots.back().rows[r], "") << "row " << r;
  }
}

// ---- Keys inside the effects of part one ----

// Effects of the groups last 358 ticks, the two long ones 715 (the slot's end tick plus one).
int effectTicks(int slot) { return static_cast<int>(frame::slotTable[slot].endTick) + 1; }

// A machine time in the middle of a slot's effect, from a run without keys: each group's effects
// run while its text page is shown, one after the other.
double slotMoment(int slot, const std::vector<Interval>& pages) {
  const int group = part1::groupIndex(slot);
  double before = 0, total = 0;
  for (int s = frame::firstGroupSlot; s <= frame::lastSlot; s++) {
    if (part1::groupIndex(s) != group) continue;
    if (s < slot) before += effectTicks(s);
    total += effectTicks(s);
  }
  const double fraction = (before + effectTicks(slot) / 2.0) / total;
  const Interval page = pages.at(static_cast<size_t>(group));
  return page.from + fraction * (page.to - page.from);
}

class EffectSlot : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(part1::slotEffect(GetParam())) << "slot " << GetParam() << " is not built";
    copyShowFiles(showDir, partOneOnly, {"velmor.exe", "velmor1.dat", "velmor1.s3m"});
    runWholeShow(unkeyed, "0.5:5", partOneOnly.path(), keyRunEvery);
    ASSERT_EQ(unkeyed.result.status, 0);
    unkeyedPartOne = partOneShots(unkeyed.shots);
    const std::vector<Interval> pages = textPageTimes(unkeyedPartOne);
    ASSERT_EQ(pages.size(), 9u);
    moment = slotMoment(GetParam(), pages);
  }
  TempDir partOneOnly;
  ShowRun unkeyed;
  std::vector<Shot*> unkeyedPartOne;
  double moment = 0;
};

// ESC: the effect ends, its group's page fades out, every later group is skipped, and the ending
// plays in full; part two follows as usual.
TEST_P(EffectSlot, EscapeSkipsTheRemainingGroupsAndPlaysTheEnding) {
  ShowRun run;
  runWholeShow(run, "0.5:5 " + at(moment) + ":ESC", showDir, keyRunEvery);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  std::vector<Shot*> partOne = partOneShots(run.shots);
  EXPECT_EQ(textPagesShown(partOne), part1::groupIndex(GetParam()) + 1) << "ESC at " << moment << " s";
  // The effect's fade, the page's fade, the extra fade, the frame slides and the 576 retraces
  // of the band fades: more than 9.7 s, far less than the rest of the groups would take.
  const double afterEscape = partOneEnd(partOne) - moment;
  EXPECT_GT(afterEscape, 9.7);
  EXPECT_LT(afterEscape, 30.0);
  expectEndingFadesToBlack(partOne);
  expectPartTwoShown(run.shots);
}

// Another key: only the effect it falls in ends early; every page is still shown and part one
// is shorter than a run without the key by about the rest of that effect.
TEST_P(EffectSlot, AnotherKeyEndsOnlyThatEffect) {
  ShowRun run;
  runWholeShow(run, "0.5:5 " + at(moment) + ":x", showDir, keyRunEvery);
  ASSERT_EQ(run.result.status, 0) << run.result.err;

  std::vector<Shot*> partOne = partOneShots(run.shots);
  EXPECT_EQ(textPagesShown(partOne), 9);
  // The key comes halfway through the effect: about half of its ticks are saved, less its fade.
  const double saved = partOneEnd(unkeyedPartOne) - partOneEnd(partOne);
  const double half = effectTicks(GetParam()) / 2 / 18.2065;
  EXPECT_GT(saved, half - 3.0);
  EXPECT_LT(saved, half + 1.0);
  expectEndingFadesToBlack(partOne);
  expectPartTwoShown(run.shots);
}

INSTANTIATE_TEST_SUITE_P(Groups, EffectSlot, ::testing::Range(frame::firstGroupSlot, frame::lastSlot + 1),
                         [](const ::testing::TestParamInfo<int>& slotInfo) {
                           return "Slot" + std::to_string(slotInfo.param);
                         });
