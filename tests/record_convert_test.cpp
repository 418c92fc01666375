// The recording's conversions on their own (host/record/record_convert.h), without a recorder,
// ffmpeg or a show: how each mode's frame size maps to the recording's 1280 x 960, the BT.709
// colours, which output frames and sound frames are due by a machine time, and where the
// resampled sound's frames lie.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/record/record_convert.h"

namespace {

// ---- the picture's size ----

struct AxisCase {
  const char* name;
  size_t source, output;
  size_t fewest;  // output positions of a source pixel: this many or one more
};

// The frame sizes the machine shows, on the recording's two axes: whole multiples (320 and 240
// four times, 640 twice, 480 rows twice), 200 rows 4.8 times (the 4:3 stretch), the text
// screen's 720 x 400 (1.78, 2.4), SVGA's 800 x 600 (1.6 both ways).
const AxisCase axisCases[] = {
    {"Columns320", 320, 1280, 4}, {"Columns640", 640, 1280, 2}, {"Columns720", 720, 1280, 1},
    {"Columns800", 800, 1280, 1}, {"Columns1280", 1280, 1280, 1}, {"Rows200", 200, 960, 4},
    {"Rows240", 240, 960, 4},     {"Rows400", 400, 960, 2},       {"Rows480", 480, 960, 2},
    {"Rows600", 600, 960, 1},
};

TEST(RecordConvert, EverySourcePixelTakesItsShareOfTheAxis) {
  for (const AxisCase& c : axisCases) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> taken(c.source, 0);
    size_t previous = 0;
    for (size_t x = 0; x < c.output; ++x) {
      const size_t s = host::recordSourceOf(x, c.source, c.output);
      ASSERT_LT(s, c.source) << "x " << x;
      if (x > 0) {
        ASSERT_GE(s, previous) << "x " << x;
        ASSERT_LE(s, previous + 1) << "x " << x;  // no source pixel left out
      }
      previous = s;
      taken[s]++;
    }
    EXPECT_EQ(host::recordSourceOf(0, c.source, c.output), 0u);
    EXPECT_EQ(previous, c.source - 1);
    const bool whole = c.output % c.source == 0;
    for (size_t s = 0; s < c.source; ++s) {
      if (whole) {
        EXPECT_EQ(taken[s], c.output / c.source) << "source " << s;
      } else {
        EXPECT_TRUE(taken[s] == c.fewest || taken[s] == c.fewest + 1) << "source " << s << " takes " << taken[s];
      }
    }
  }
}

TEST(RecordConvert, TwoHundredRowsRepeatFiveFiveFiveFiveFour) {
  // 960 / 200 = 4.8: rows 0 to 3 five output rows each, row 4 four, and so on every five rows
  std::vector<size_t> taken(200, 0);
  for (size_t y = 0; y < 960; ++y) taken[host::recordSourceOf(y, 200, 960)]++;
  for (size_t s = 0; s < 200; ++s) EXPECT_EQ(taken[s], s % 5 == 4 ? 4u : 5u) << "row " << s;
  // the colour planes' rows: output row 2r's source, 480 rows over 200
  EXPECT_EQ(host::recordSourceOf(2 * 2, 200, 960), 0u);
  EXPECT_EQ(host::recordSourceOf(2 * 3, 200, 960), 1u);
  EXPECT_EQ(host::recordSourceOf(2 * 479, 200, 960), 199u);
}

TEST(RecordConvert, ColoursInTheStudioRange) {
  struct Case {
    double r, g, b;
    host::RecordColour yuv;
  };
  const Case cases[] = {
      {0, 0, 0, {16, 128, 128}},       {255, 255, 255, {235, 128, 128}}, {128, 128, 128, {126, 128, 128}},
      {255, 0, 0, {63, 102, 240}},     {0, 255, 0, {173, 42, 26}},       {0, 0, 255, {32, 240, 118}},
  };
  for (const Case& c : cases) {
    const host::RecordColour got = host::recordColourOf(c.r, c.g, c.b);
    EXPECT_EQ(got.y, c.yuv.y) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(got.u, c.yuv.u) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(got.v, c.yuv.v) << c.r << "," << c.g << "," << c.b;
  }
}

// ---- what is due by a machine time ----

TEST(RecordConvert, OutputFramesDueBeforeAMachineTime) {
  struct Case {
    host::RecordRate rate;
    int64_t ns;
    uint64_t due;  // output frames whose time lies before ns
  };
  const Case cases[] = {
      {host::recordRateDefault, 0, 0},                  // nothing before the start
      {host::recordRateDefault, 1, 1},                  // frame 0, at 0
      {host::recordRateDefault, 16666666, 1},           // frame 1 at 16.666667 ms is not yet
      {host::recordRateDefault, 16666667, 2},           // and now is
      {host::recordRateDefault, 1000000000, 60},        // frame 60 is at 1 s itself
      {host::recordRateDefault, 1000000001, 61},
      {host::recordRateMachine, 1000000000, 71},        // frames 0 to 70 at 70.086 a second
      {host::recordRateMachine, 10000000000, 701},      // 700.86 frames in 10 s
      {host::recordRateDefault, 617000000000, 37020},   // the whole show
  };
  for (const Case& c : cases) {
    uint64_t due = 0;
    while (host::recordPictureBefore(due, c.ns, c.rate)) ++due;
    EXPECT_EQ(due, c.due) << c.ns << " ns at " << c.rate.numerator << "/" << c.rate.denominator;
  }
}

TEST(RecordConvert, SoundFramesBeforeAMachineTime) {
  // a sound frame at 48 kHz is 20833.33 ns
  EXPECT_EQ(host::recordSoundFramesBefore(0), 0u);
  EXPECT_EQ(host::recordSoundFramesBefore(20833), 0u);
  EXPECT_EQ(host::recordSoundFramesBefore(20834), 1u);
  EXPECT_EQ(host::recordSoundFramesBefore(1000000000), 48000u);
  EXPECT_EQ(host::recordSoundFramesBefore(617370000000), 29633760u);
  // far beyond what 64 bits of ns times the rate would hold
  EXPECT_EQ(host::recordSoundFramesBefore(INT64_MAX), static_cast<uint64_t>(INT64_MAX / 1000000000 * 48000 +
                                                                            INT64_MAX % 1000000000 * 48000 / 1000000000));
}

// ---- the sound's resampling ----

// Input frame k of a test signal: a rising line on the left, a falling one on the right.
int16_t inputAt(int64_t k, int channel) { return static_cast<int16_t>(channel == 0 ? 10 * k + 5 : -7 * k - 3); }

// The resampler's output frame i, worked out from its definition: at input position i * step of
// the input after two silent frames, the straight line between the frames around it.
double expectedAt(double step, int64_t i, int channel) {
  const double at = static_cast<double>(i) * step;
  const auto j = static_cast<int64_t>(std::floor(at));
  const auto value = [&](int64_t k) { return k < 2 ? 0.0 : static_cast<double>(inputAt(k - 2, channel)); };
  return value(j) + (value(j + 1) - value(j)) * (at - static_cast<double>(j));
}

TEST(RecordConvert, ResampledFramesLieOnTheLineBetweenTheirInputs) {
  struct Case {
    uint32_t inputRate;
    int64_t outputs;
  };
  // the player's rates (a sound card's 44.1, 22.05 and 32 kHz), the recording's own, and twice it
  const Case cases[] = {{44100, 2000}, {22050, 2000}, {32000, 2000}, {48000, 2000}, {96000, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputRate);
    host::LinearResampler resampler(c.inputRate, host::recordAudioRate);
    int64_t taken = 0;
    const auto input = [&](int16_t frame[2]) {
      frame[0] = inputAt(taken, 0);
      frame[1] = inputAt(taken, 1);
      ++taken;
    };
    const double step = static_cast<double>(c.inputRate) / host::recordAudioRate;
    for (int64_t i = 0; i < c.outputs; ++i) {
      int16_t out[2];
      resampler.next(out, input);
      for (int channel = 0; channel < 2; ++channel)
        ASSERT_NEAR(out[channel], expectedAt(step, i, channel), 0.5 + 1e-6) << "frame " << i << " channel " << channel;
    }
    // after n outputs the input has gone n steps on: the frames taken are those passed
    EXPECT_NEAR(static_cast<double>(taken), std::floor(static_cast<double>(c.outputs) * step), 1.0);
  }
}

TEST(RecordConvert, ResamplingAtTheSameRateDelaysByTwoFrames) {
  host::LinearResampler resampler(48000, 48000);
  int64_t taken = 0;
  for (int64_t i = 0; i < 100; ++i) {
    int16_t out[2];
    resampler.next(out, [&](int16_t frame[2]) {
      frame[0] = inputAt(taken, 0);
      frame[1] = inputAt(taken, 1);
      ++taken;
    });
    EXPECT_EQ(out[0], i < 2 ? 0 : inputAt(i - 2, 0)) << i;
    EXPECT_EQ(out[1], i < 2 ? 0 : inputAt(i - 2, 1)) << i;
    EXPECT_EQ(taken, i + 1);  // one input frame for each output frame
  }
}

TEST(RecordConvert, ASecondOfSoundTakesASecondOfInput) {
  for (uint32_t rate : {44100u, 22050u, 32000u, 48000u}) {
    host::LinearResampler resampler(rate, host::recordAudioRate);
    uint64_t taken = 0;
    int16_t out[2];
    for (uint32_t i = 0; i < host::recordAudioRate; ++i)
      resampler.next(out, [&](int16_t frame[2]) {
        frame[0] = frame[1] = 0;
        ++taken;
      });
    // the sum of 48000 steps of rate / 48000, less a step's rounding at most
    EXPECT_LE(taken, rate) << rate;
    EXPECT_GE(taken + 1, rate) << rate;
  }
}

}  // namespace
