// The module composer as a program: the show's modules are the same bytes on every run, a small
// score becomes a module the player loads with its notes where the score put them, and a faulty
// score is refused with the line it stumbled on.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "pc/sound_module.h"
#include "pc/sound_player.h"
#include "tests/support/program_run.h"

namespace {

const std::string composer = std::string(VELMOR_BINARY_DIR) + "/assets/music/velmor-compose";

struct Composed {
  int status = -1;
  std::string err;
};

// Runs the composer on a score; its standard error is kept beside the output.
Composed compose(const std::string& score, const std::string& out) {
  const std::string errFile = out + ".err";
  const int raw = std::system(
      (composer + " '" + score + "' '" + out + "' >/dev/null 2>'" + errFile + "'").c_str());
  Composed result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.err = testsupport::readFile(errFile);
  return result;
}

TEST(Composer, ShowModulesAreTheSameBytesOnEveryRun) {
  testsupport::TempDir dir;
  for (const char* name : {"velmor1", "velmor2"}) {
    const std::string out = dir.file(std::string(name) + ".s3m");
    const auto run =
        compose(std::string(VELMOR_SOURCE_DIR) + "/assets/music/" + name + ".txt", out);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string made = testsupport::readFile(out);
    EXPECT_GT(made.size(), 100000u);
    EXPECT_EQ(made, testsupport::readFile(std::string(name) + ".s3m")) << name;
  }
}

constexpr const char* smallScore = R"(title Test Tune
speed 6
tempo 125
loop 0
instrument kick kick vol=50 name=Kick
instrument lead lead vol=40 name=Lead
instrument pad pad vol=30 name=Pad
drums k=kick
channel drums pan=8
channel lead pan=4
channel pad pan=12 voices=3
phrase beat k . . . k . . . k . . . k . . .
phrase tune A4 . C5:20 . - . . . E5:D04 . . . . . . .
phrase hold P . . . . . . . . . . . . . . .
section one bars=4
chords Am F C G7
play drums beat
play lead tune ins=lead
play pad hold ins=pad oct=3
)";

TEST(Composer, SmallScoreBecomesAModuleWithItsNotes) {
  testsupport::TempDir dir;
  std::ofstream(dir.file("tune.txt")) << smallScore;
  const auto run = compose(dir.file("tune.txt"), dir.file("tune.s3m"));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string module = dir.file("tune.s3m");
  const player::ModuleInfo info = player::inspectModule(module.c_str());
  ASSERT_EQ(info.error, player::Error::none);
  EXPECT_EQ(info.title, "Test Tune");
  EXPECT_EQ(info.channels, 5);
  EXPECT_EQ(info.instruments, 3);
  EXPECT_EQ(info.speed, 6);
  EXPECT_EQ(info.tempo, 125);
  const auto cells = player::readModuleCells(module.c_str());
  ASSERT_EQ(cells.size(), 1u);
  const auto& rows = cells[0];
  // libopenmpt numbers notes from C-0 = 1 in its own octaves: the score's C4 is its 61.
  auto note = [](int octave, int semitone) {
    return static_cast<uint8_t>(13 + octave * 12 + semitone);
  };
  const struct {
    int row, channel;
    uint8_t note, instrument;
  } hits[] = {
      {0, 0, note(4, 0), 1}, {4, 0, note(4, 0), 1}, {60, 0, note(4, 0), 1},  // drums at C-4
      {0, 1, note(4, 9), 2}, {2, 1, note(5, 0), 2}, {4, 1, 254, 0},          // A4, C5, cut
      {8, 1, note(5, 4), 2},                                                 // E5
      {0, 2, note(3, 4), 3}, {0, 3, note(3, 9), 3}, {0, 4, note(4, 0), 3},   // Am: E A C
  };
  for (const auto& h : hits) {
    const player::Cell& c = rows[static_cast<size_t>(h.row)][static_cast<size_t>(h.channel)];
    EXPECT_EQ(c.note, h.note) << "row " << h.row << " channel " << h.channel;
    EXPECT_EQ(c.instrument, h.instrument) << "row " << h.row << " channel " << h.channel;
  }
  EXPECT_EQ(rows[2][1].volume, 20);
  EXPECT_EQ(rows[8][1].effect, 'D');
  EXPECT_EQ(rows[8][1].parameter, 0x04);
  // The pad moves to the nearest inversion: each voice changes by at most a fifth at F.
  for (int v = 2; v <= 4; ++v) EXPECT_LE(std::abs(rows[16][v].note - rows[0][v].note), 7) << v;
  EXPECT_EQ(rows[63][4].effect, 'B') << "the loop jump on the last row";
}

TEST(Composer, FaultyScoresAreRefusedWithTheirLine) {
  const struct {
    const char* change;
    const char* expected;
  } cases[] = {
      {"play lead tune ins=nosuch\n", "score line 20: unknown instrument: nosuch"},
      {"phrase bad X9\nplay lead bad ins=lead\n", "unknown token: X9"},
      {"play lead missing ins=lead\n", "unknown phrase: missing"},
      {"play nowhere beat\n", "unknown channel: nowhere"},
      {"section two bars=1\n", "whole patterns of 64 rows"},
      {"chords Hm\n", "not a chord: Hm"},
      {"instrument x nosuchrecipe\n", "unknown recipe: nosuchrecipe"},
  };
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    std::ofstream(dir.file("bad.txt")) << smallScore << c.change;
    const auto run = compose(dir.file("bad.txt"), dir.file("bad.s3m"));
    EXPECT_EQ(run.status, 1) << c.change;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.change << " gave: " << run.err;
  }
}

}  // namespace
