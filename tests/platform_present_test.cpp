// What the window shows at each refresh of simulated displays of 60, 70, 75, 120 and 144 Hz
// (and one without a fixed refresh) while the machine's retrace comes at 70.086 Hz: which
// frames, which blend weights, and that no frame is held while a newer one is ready.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "host/window/present_schedule.h"
#include "pc/video.h"

namespace {

using host::PresentChoice;
using host::PresentMode;
using host::RetraceFrame;

const int64_t retraceNs = static_cast<int64_t>(1e9 / pc::vgaRetraceHz);  // 14268184

int64_t refreshPeriod(double hz) { return hz > 0 ? static_cast<int64_t>(std::llround(1e9 / hz)) : 0; }

// A machine whose picture changes at every retrace: frame k latched at retrace k.
std::vector<host::RetraceFrame> everyRetrace(int count, int64_t firstNs = 0) {
  std::vector<host::RetraceFrame> frames;
  for (int k = 0; k < count; ++k)
    frames.push_back({static_cast<uint64_t>(k), firstNs + k * retraceNs});
  return frames;
}

// What one display shows over the whole run: the choice at each refresh.
struct Shown {
  int64_t at;
  host::PresentChoice choice;
};

std::vector<Shown> watch(host::PresentMode mode, double hz, int64_t phaseNs, const std::vector<RetraceFrame>& frames,
                         int64_t untilNs) {
  std::vector<Shown> shown;
  const int64_t period = refreshPeriod(hz);
  // without a fixed refresh the window presents when a frame comes
  for (size_t k = 0;; ++k) {
    int64_t at = untilNs;
    if (period) at = phaseNs + static_cast<int64_t>(k) * period;
    else if (k < frames.size()) at = frames[k].ns;
    if (at >= untilNs) break;
    shown.push_back({at, host::choosePresent(mode, period, retraceNs, at, frames.data(), frames.size())});
  }
  return shown;
}

TEST(PresentSchedule, ExactShowsTheNewestFinishedFrameAtEveryRefresh) {
  // a machine that changes its picture at every retrace
  const auto frames = everyRetrace(702);
  const int64_t until = 10 * 1000000000LL;
  // ten seconds: 701 frames against 10 x hz refreshes
  struct Case {
    double hz;
    int skippedAtLeast, skippedAtMost;  // frames never shown
    int heldAtLeast, heldAtMost;        // refreshes that show the frame of the refresh before
  } cases[] = {
      {60, 99, 102, 0, 0},     // 10.086 frames a second are skipped
      {70, 0, 1, 0, 0},        // one a retrace: the 0.086 Hz apart skip one every 11.6 s
      {75, 0, 0, 48, 51},      // every frame; 4.9 refreshes a second come before a new frame
      {120, 0, 0, 497, 501},   // each frame for one or two refreshes
      {144, 0, 0, 736, 741},   // two or three
      {0, 0, 0, 0, 0},         // no fixed refresh: each frame as it comes
  };
  for (const Case& c : cases) {
    for (int64_t phase : {int64_t{0}, retraceNs / 3, retraceNs - 1}) {
      SCOPED_TRACE(testing::Message() << c.hz << " Hz, phase " << phase);
      const auto shown = watch(host::PresentMode::exact, c.hz, phase, frames, until);
      std::vector<int> times(frames.size(), 0);
      int held = 0, previous = -1;
      for (const Shown& s : shown) {
        ASSERT_GE(s.choice.frame, 0);
        ASSERT_EQ(s.choice.blendWith, -1);  // exact: never a blend
        const host::RetraceFrame& f = frames[static_cast<size_t>(s.choice.frame)];
        // finished, and the newest: the next frame is not finished yet
        EXPECT_LE(f.ns, s.at);
        if (static_cast<size_t>(s.choice.frame) + 1 < frames.size()) {
          EXPECT_GT(frames[static_cast<size_t>(s.choice.frame) + 1].ns, s.at);
        }
        EXPECT_GE(s.choice.frame, previous);  // never back in time
        if (s.choice.frame == previous) ++held;
        previous = s.choice.frame;
        ++times[static_cast<size_t>(s.choice.frame)];
      }
      int skipped = 0;
      for (int k = 1; k < previous; ++k) skipped += times[static_cast<size_t>(k)] == 0;
      EXPECT_GE(skipped, c.skippedAtLeast);
      EXPECT_LE(skipped, c.skippedAtMost);
      EXPECT_GE(held, c.heldAtLeast);
      EXPECT_LE(held, c.heldAtMost);
      if (c.hz >= 75) {
        // a display faster than the machine shows every frame, for at most ceil(hz / 70.086) refreshes
        const int most = static_cast<int>(std::ceil(c.hz / pc::vgaRetraceHz));
        for (int k = 1; k < previous; ++k) EXPECT_LE(times[static_cast<size_t>(k)], most) << k;
      }
    }
  }
}

TEST(PresentSchedule, SmoothBlendsTheTwoRetracesAroundEachRefreshOneRetraceLate) {
  const auto frames = everyRetrace(702, 3000000);
  const int64_t until = 10 * 1000000000LL;
  for (double hz : {60.0, 75.0, 120.0, 144.0}) {
    SCOPED_TRACE(testing::Message() << hz << " Hz");
    const auto shown = watch(host::PresentMode::smooth, hz, 1234567, frames, until);
    int blended = 0;
    double lastPosition = -1;
    for (const Shown& s : shown) {
      const int64_t moment = s.at - retraceNs;
      if (moment < frames[0].ns) continue;  // the start: the first frame alone
      ASSERT_GE(s.choice.frame, 0);
      // the moment shown, in retraces: the earlier frame plus the later one's share
      const double position = s.choice.frame + s.choice.weight / 256.0;
      const double due = static_cast<double>(moment - frames[0].ns) / retraceNs;
      EXPECT_NEAR(position, due, 0.5 / 256 + 1e-9) << s.at;
      EXPECT_GT(position, lastPosition);  // every refresh shows a later moment
      lastPosition = position;
      if (s.choice.blendWith >= 0) {
        ++blended;
        EXPECT_EQ(s.choice.blendWith, s.choice.frame + 1);
        EXPECT_GT(s.choice.weight, 0);
        EXPECT_LT(s.choice.weight, 256);
        // both frames are finished at the refresh
        EXPECT_LE(frames[static_cast<size_t>(s.choice.blendWith)].ns, s.at);
      }
    }
    // nearly every refresh falls between two retraces
    EXPECT_GT(blended, static_cast<int>(shown.size()) * 95 / 100);
  }
}

TEST(PresentSchedule, SmoothShowsOneRetracePerRefreshAtTheMachinesRateOrWithoutAFixedRefresh) {
  const auto frames = everyRetrace(702);
  const int64_t until = 10 * 1000000000LL;
  for (double hz : {70.0, 70.086, 70.6, 0.0}) {
    SCOPED_TRACE(testing::Message() << hz << " Hz");
    const auto smooth = watch(host::PresentMode::smooth, hz, 5000000, frames, until);
    const auto exact = watch(host::PresentMode::exact, hz, 5000000, frames, until);
    ASSERT_EQ(smooth.size(), exact.size());
    for (size_t i = 0; i < smooth.size(); ++i) {
      EXPECT_EQ(smooth[i].choice.blendWith, -1);
      EXPECT_EQ(smooth[i].choice.frame, exact[i].choice.frame);
    }
  }
  EXPECT_TRUE(host::blendsFrames(host::PresentMode::smooth, refreshPeriod(69.3), retraceNs));  // 1.1% slow
  EXPECT_FALSE(host::blendsFrames(host::PresentMode::exact, refreshPeriod(60), retraceNs));
}

TEST(PresentSchedule, SmoothWeightsFollowTheRetraceGridWhenThePictureStandsStill) {
  // Pictures at retraces 10, 13 and 14 only (the machine drew nothing new at 11 and 12); frame
  // 14 was latched 2 ms late, its program still drawing when the retrace came.
  const std::vector<host::RetraceFrame> frames = {
      {10, 10 * retraceNs}, {13, 13 * retraceNs}, {14, 14 * retraceNs + 2000000}};
  struct Case {
    double momentInRetraces;  // the moment shown (one retrace before the refresh)
    int frame, blendWith, weight;
  } cases[] = {
      {10.0, 0, -1, 0},    // exactly at retrace 10
      {11.25, 0, -1, 0},   // retraces 11 and 12 show frame 10's picture: nothing to blend
      {12.25, 0, 1, 64},   // between 12 (frame 10's picture) and 13: a quarter of frame 1
      {12.5, 0, 1, 128},
      {12.998, 0, 1, 255},
      {13.0, 1, -1, 0},
      {13.75, 1, 2, 192},  // frame 14 begins at its retrace, not at its late latch
      {14.5, 2, -1, 0},    // nothing after it yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.momentInRetraces);
    const int64_t refreshAt = static_cast<int64_t>(std::llround(c.momentInRetraces * retraceNs)) + retraceNs;
    const host::PresentChoice got =
        host::choosePresent(PresentMode::smooth, refreshPeriod(144), retraceNs, refreshAt, frames.data(), frames.size());
    EXPECT_EQ(got.frame, c.frame);
    EXPECT_EQ(got.blendWith, c.blendWith);
    EXPECT_EQ(got.weight, c.weight);
  }
}

TEST(PresentSchedule, NothingBeforeTheFirstFrameAndLateOrFastFramesShownUnblended) {
  const int64_t period = refreshPeriod(60);
  // no frame finished yet
  const std::vector<host::RetraceFrame> one = {{1, 20000000}};
  for (host::PresentMode mode : {PresentMode::exact, PresentMode::smooth})
    EXPECT_EQ(host::choosePresent(mode, period, retraceNs, 19999999, one.data(), one.size()).frame, -1);
  // the first frame, less than a retrace old: shown as it is in smooth mode too
  host::PresentChoice first = host::choosePresent(PresentMode::smooth, period, retraceNs, 25000000, one.data(), one.size());
  EXPECT_EQ(first.frame, 0);
  EXPECT_EQ(first.blendWith, -1);

  // the next frame begins at the retrace after the moment but is not finished at the refresh
  const std::vector<RetraceFrame> late = {{1, 0}, {2, 3 * retraceNs}};
  PresentChoice held = host::choosePresent(PresentMode::smooth, period, retraceNs, retraceNs + retraceNs / 2,
                                         late.data(), late.size());
  EXPECT_EQ(held.frame, 0);
  EXPECT_EQ(held.blendWith, -1);

  // a loop paced faster than the retrace hands several frames at one retrace number: the newest
  const std::vector<RetraceFrame> paced = {{5, 0}, {5, 1000000}, {5, 2000000}, {6, retraceNs}};
  PresentChoice newest = host::choosePresent(PresentMode::smooth, period, retraceNs, retraceNs + 500000,
                                           paced.data(), paced.size());
  EXPECT_EQ(newest.frame, 3);
  EXPECT_EQ(newest.blendWith, -1);
}

}  // namespace
