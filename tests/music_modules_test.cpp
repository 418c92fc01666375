// The two composed modules as the player sees them: format, channels, speed and tempo, length,
// the loop, the hits on the rows where the show's screen events fall, and the mix level.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "pc/sound_module.h"
#include "pc/sound_player.h"

namespace {

constexpr double tickSeconds = 65536.0 / 1193182.0;
constexpr size_t cueChannel = 0;  // both scores put their hits on their first channel

struct ModuleCase {
  const char* file;
  int channels;
  double minSeconds, maxSeconds;
  int loopOrder;                   // where the song goes on after its last row
  uint32_t tickStart;              // the part's counter at the music's start
  std::vector<uint32_t> cueTicks;  // the counter values at which screen events begin
};

// Part one: the beat with the first word's flight (150), the second word (after 295), the
// craft (after 394), the white-out (527), the three title strips (590, 810, 1030), the twelve
// logo pieces (each when the counter exceeds its tick), the flash (1301), the nine bands.
// Part two: the ends of the three credit screens and the start of the end scroller.
const ModuleCase modules[] = {
    {"velmor1.s3m", 14, 225.0, 260.0, 10, 29, {150,  296,  395,  527,  590,  810,  1030, 1083,
                                               1091, 1099, 1106, 1114, 1122, 1130, 1138, 1146,
                                               1154, 1161, 1169, 1301, 1330, 1360, 1391, 1421,
                                               1452, 1483, 1513, 1543, 1573}},
    {"velmor2.s3m", 16, 100.0, 130.0, 0, 0, {178, 402, 631, 750}},
};

void PrintTo(const ModuleCase& m, std::ostream* out) { *out << m.file; }

class ModuleTest : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(ModuleTest, LoadsAsS3mWithItsChannelsSpeedAndTempo) {
  const ModuleCase& m = GetParam();
  const player::ModuleInfo info = player::inspectModule(m.file);
  ASSERT_EQ(info.error, player::Error::none) << player::errorText(info.error);
  EXPECT_EQ(info.type, "s3m");
  EXPECT_EQ(info.channels, m.channels);
  EXPECT_EQ(info.speed, 6);
  EXPECT_EQ(info.tempo, 137);
  EXPECT_FALSE(info.title.empty());
  EXPECT_GT(info.instruments, 10);
  EXPECT_GE(info.seconds, m.minSeconds);
  EXPECT_LE(info.seconds, m.maxSeconds);
}

TEST_P(ModuleTest, LengthFollowsItsRowsAndItLoopsFromItsLastRow) {
  const ModuleCase& m = GetParam();
  const player::ModuleInfo info = player::inspectModule(m.file);
  const auto cells = player::readModuleCells(m.file);
  ASSERT_EQ(static_cast<int>(cells.size()), info.orders);
  size_t rows = 0;
  int jumps = 0;
  for (size_t o = 0; o < cells.size(); ++o) {
    ASSERT_EQ(cells[o].size(), 64u) << "order " << o;
    rows += cells[o].size();
    for (size_t r = 0; r < cells[o].size(); ++r)
      for (const player::Cell& c : cells[o][r]) {
        if (c.effect != 'B') continue;
        ++jumps;
        EXPECT_EQ(o, cells.size() - 1);
        EXPECT_EQ(r, 63u);
        EXPECT_EQ(c.parameter, m.loopOrder);
      }
  }
  EXPECT_EQ(jumps, 1);
  const double rowSeconds = info.speed * 2.5 / info.tempo;
  EXPECT_NEAR(info.seconds, rows * rowSeconds, rows * rowSeconds * 0.002);
  // The player's own clock at the last row agrees with the rows counted at speed and tempo.
  const double last = player::secondsAt(m.file, info.orders - 1, 63);
  EXPECT_NEAR(last, (rows - 1) * rowSeconds, 1e-3);
}

TEST_P(ModuleTest, HitsFallOnTheRowsOfTheScreenEvents) {
  const ModuleCase& m = GetParam();
  const player::ModuleInfo info = player::inspectModule(m.file);
  const auto cells = player::readModuleCells(m.file);
  const double rowSeconds = info.speed * 2.5 / info.tempo;
  for (uint32_t tick : m.cueTicks) {
    const double seconds = (tick - m.tickStart) * tickSeconds;
    const auto row = static_cast<size_t>(std::lround(seconds / rowSeconds));
    const size_t order = row / 64, inPattern = row % 64;
    ASSERT_LT(order, cells.size());
    const player::Cell& cue = cells[order][inPattern][cueChannel];
    EXPECT_TRUE(cue.note >= 1 && cue.note <= 120)
        << m.file << ": no hit on row " << row << " for tick " << tick;
    const double heard =
        player::secondsAt(m.file, static_cast<int32_t>(order), static_cast<int32_t>(inPattern));
    EXPECT_LE(std::fabs(heard - seconds), tickSeconds)
        << m.file << ": tick " << tick << " at " << seconds << " s, row heard at " << heard;
  }
}

TEST_P(ModuleTest, MixedWithoutClippingAndNeverFallsSilent) {
  const ModuleCase& m = GetParam();
  const player::ModuleInfo info = player::inspectModule(m.file);
  std::vector<int16_t> samples;
  uint32_t rate = 44100;
  ASSERT_TRUE(player::renderModuleFile(m.file, rate, info.seconds, samples));
  int peak = 0;
  for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_LT(peak, 0.9 * 32767) << "headroom";
  const size_t window = 5 * static_cast<size_t>(rate) * 2;
  for (size_t at = 0; at + window <= samples.size(); at += window) {
    double sum = 0;
    for (size_t i = at; i < at + window; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    const double dbfs = 20.0 * std::log10(std::sqrt(sum / window) / 32768.0);
    EXPECT_GT(dbfs, -35.0) << m.file << " at " << at / 2 / rate << " s";
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleTest, ::testing::ValuesIn(modules), [](const auto& test) {
  return std::string(test.param.file).substr(0, 7);
});

}  // namespace
