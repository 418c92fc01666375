// The module player layer: options and their error texts, device initialisation, loading
// errors, silence on device 5 with unchanged timing, the master volume and the output modes.
// Runs in the show directory on the virtual clock with SDL's dummy audio driver.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/sound/sound.h"
#include "host/start/host_hooks.h"
#include "pc/sound_player.h"
#include "tests/support/player_render.h"

namespace {

using player::Error;

// Each test starts from the same player state: SetUp resets the settings and the environment, and
// TearDown closes whatever the test left open. The settings, the open device and the playing
// module live behind free functions in player, not in this object, so one test's state would
// otherwise reach the next in the same process.
class PlayerTest : public ::testing::Test {
 protected:
  // MIDAS is cleared so that a value from the caller's shell cannot add options to a test that
  // reads it.
  void SetUp() override {
    unsetenv("MIDAS");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    host::connectHost();  // the player plays through the host's sound output, as after start-up
    player::setDefaults();
  }
  // Runs after a failed ASSERT too, so a module left playing by an aborted test is still closed. A
  // test that has already closed the player is fine, as a second close() also returns none.
  void TearDown() override {
    player::close();
    unsetenv("MIDAS");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  // Starts velmor1.s3m on the given device with the given extra options.
  void start(const char* device, std::initializer_list<const char*> options = {}) {
    // The settings must be complete before init(), and init() must come before playModule(). A
    // failed ASSERT here leaves only start(), not the test that called it.
    ASSERT_EQ(player::applyOption(device), Error::none);
    for (const char* o : options) ASSERT_EQ(player::applyOption(o), Error::none);
    ASSERT_EQ(player::init(), Error::none);
    ASSERT_EQ(player::playModule("velmor1.s3m"), Error::none);
  }
};

// from is an index into interleaved samples, not frames, and must be below s.size(), as the mean
// divides by the samples that remain. The result is exactly 0.0 only when each sample from there
// on is 0, which lets tests compare silence with EXPECT_EQ.
double rms(const std::vector<int16_t>& s, size_t from = 0) {
  double sum = 0;
  for (size_t i = from; i < s.size(); ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(s.size() - from));
}

TEST(PlayerErrorTexts, EveryErrorHasThePlayersText) {
  const struct {
    Error error;
    const char* text;
  } cases[] = {
      {Error::illegalDevice, "Illegal Sound Device"},
      {Error::unknownOption, "Unknown option character"},
      {Error::invalidOutputMode, "Invalid output mode character"},
      {Error::noDevice, "Unable to detect Sound Device"},
      {Error::noDeviceValues, "Unable to detect Sound Device values"},
      {Error::unknownFormat, "Unknown module format"},
      {Error::openFailed, "Unable to open file"},
      {Error::readFailed, "Unable to read file"},
  };
  // EXPECT_STREQ compares the characters; EXPECT_EQ on two const char* would compare addresses.
  for (const auto& c : cases) EXPECT_STREQ(player::errorText(c.error), c.text);
}

TEST_F(PlayerTest, OptionsAreParsedOrRejectedWithTheirText) {
  // The rows sit around the edges of each range: the port is hexadecimal and ends at FFFF, the IRQ
  // is decimal from 2 to 15. Trailing characters spoil a value (s15, i7x), the letter comes
  // without a dash, and an empty option is accepted and changes no result.
  const struct {
    const char* option;
    Error error;
  } cases[] = {
      {"s1", Error::none},
      {"s4", Error::none},
      {"s5", Error::none},
      {"s0", Error::illegalDevice},
      {"s6", Error::illegalDevice},
      {"s", Error::illegalDevice},
      {"sx", Error::illegalDevice},
      {"s15", Error::illegalDevice},
      {"p220", Error::none},
      {"pFFFF", Error::none},
      {"p2a0", Error::none},
      {"p", Error::noDeviceValues},
      {"p0", Error::noDeviceValues},
      {"pG0", Error::noDeviceValues},
      {"p10000", Error::noDeviceValues},
      {"i2", Error::none},
      {"i7", Error::none},
      {"i15", Error::none},
      {"i", Error::noDeviceValues},
      {"i1", Error::noDeviceValues},
      {"i16", Error::noDeviceValues},
      {"i7x", Error::noDeviceValues},
      {"d1", Error::none},
      {"d8", Error::noDeviceValues},
      {"m22050", Error::none},
      {"m7999", Error::noDeviceValues},
      {"m96001", Error::noDeviceValues},
      {"om", Error::none},
      {"os8", Error::none},
      {"o1s", Error::none},
      {"o", Error::invalidOutputMode},
      {"ox", Error::invalidOutputMode},
      {"os2", Error::invalidOutputMode},
      {"q", Error::unknownOption},
      {"x4", Error::unknownOption},
      {"4", Error::unknownOption},
      {"-s4", Error::unknownOption},
      {"", Error::none},
  };
  for (const auto& c : cases) {
    // Resetting per row keeps an accepted value from carrying over into the next case.
    player::setDefaults();
    EXPECT_EQ(player::applyOption(c.option), c.error) << "option \"" << c.option << "\"";
  }
}

TEST_F(PlayerTest, OptionValuesReachTheSettings) {
  // One o option can carry several modes: om8 clears both stereo and sixteenBit, as checked below.
  for (const char* o : {"s3", "p2a0", "i11", "d5", "m22050", "om8"})
    ASSERT_EQ(player::applyOption(o), Error::none) << o;
  const player::Settings& s = player::settings();
  EXPECT_EQ(s.device, 3);
  EXPECT_EQ(s.port, 0x2A0);
  EXPECT_EQ(s.irq, 11);
  EXPECT_EQ(s.dma, 5);
  EXPECT_EQ(s.mixingRate, 22050u);
  EXPECT_FALSE(s.stereo);
  EXPECT_FALSE(s.sixteenBit);
  player::setDefaults();
  // Device 0 exists only as the default; the option s0 is refused. settings() is called afresh
  // here instead of going through s, so the check reads the values after the reset.
  EXPECT_EQ(player::settings().device, 0);
  EXPECT_EQ(player::settings().mixingRate, 44100u);
  EXPECT_TRUE(player::settings().stereo);
}

TEST_F(PlayerTest, EnvironmentVariableHoldsSeveralOptions) {
  // Options are separated by one or more spaces, and the leading - or / may be missing, as in i5.
  // A dash with nothing after it is an unknown option, and a bad option is reported even when a
  // good one precedes it.
  const struct {
    const char* value;
    Error error;
  } cases[] = {
      {"-m48000 /om  i5", Error::none},
      {"", Error::none},
      {"   ", Error::none},
      {"-m48000 -q", Error::unknownOption},
      {"-", Error::unknownOption},
      {"-s9", Error::illegalDevice},
      {"-o?", Error::invalidOutputMode},
      {"-pZZ", Error::noDeviceValues},
  };
  for (const auto& c : cases) {
    player::setDefaults();
    setenv("MIDAS", c.value, 1);
    EXPECT_EQ(player::readEnvironment(), c.error) << "MIDAS=\"" << c.value << "\"";
  }
  // The loop above checked return values only and ended on a refused one, so the good string is
  // read again from defaults to see its values arrive.
  player::setDefaults();
  setenv("MIDAS", "-m48000 /om  i5", 1);
  ASSERT_EQ(player::readEnvironment(), Error::none);
  EXPECT_EQ(player::settings().mixingRate, 48000u);
  EXPECT_FALSE(player::settings().stereo);
  EXPECT_EQ(player::settings().irq, 5);
  unsetenv("MIDAS");
  EXPECT_EQ(player::readEnvironment(), Error::none);
}

// The card is the machine's own: a host without audio output still has it, and its music is
// mixed as with an output (into nothing, with the same timing).
TEST_F(PlayerTest, NoAudioOutputStillHasTheSoundCard) {
  std::vector<int16_t> withOutput, without;
  for (const char* driver : {"dummy", "no-such-driver"}) {
    // The driver name has to be in place before init(), which is where an output would be opened.
    setenv("SDL_AUDIODRIVER", driver, 1);
    player::setDefaults();
    ASSERT_EQ(player::applyOption("s4"), Error::none) << driver;
    EXPECT_EQ(player::init(), Error::none) << driver;
    EXPECT_TRUE(player::initialised()) << driver;
    ASSERT_EQ(player::playModule("velmor1.s3m"), Error::none) << driver;
    ASSERT_TRUE(testsupport::renderSeconds(3.0, std::strcmp(driver, "dummy") == 0 ? withOutput : without)) << driver;
    // Closing in each round makes the second one start the module from its beginning, so both
    // buffers cover the same three seconds.
    EXPECT_EQ(player::close(), Error::none) << driver;
  }
  EXPECT_EQ(without, withOutput);
  // Guards the comparison above, which two silent buffers would pass as well.
  EXPECT_GT(rms(without), 100.0);
  // Device 5 opens no output, so it starts without one.
  player::setDefaults();
  // SDL_AUDIODRIVER still names no-such-driver from the loop's last round.
  ASSERT_EQ(player::applyOption("s5"), Error::none);
  EXPECT_EQ(player::init(), Error::none);
  EXPECT_EQ(player::playModule("velmor1.s3m"), Error::none);
}

TEST_F(PlayerTest, ModuleFilesThatCannotBePlayed) {
  {
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before playModule() opens it.
    std::ofstream("music-test-text.s3m") << "this is a text file, not a module\n";
    std::vector<char> mod(2048, 0);  // looks like a four-channel module of another format
    std::memcpy(&mod[1080], "M.K.", 4);
    std::ofstream("music-test-other.s3m", std::ios::binary).write(mod.data(), mod.size());
    // Keeps only the first 200 bytes of a real module: the start is genuine but the rest is gone,
    // and the case below expects unknownFormat, not readFailed.
    std::ifstream real("velmor1.s3m", std::ios::binary);
    std::vector<char> head(200);
    real.read(head.data(), head.size());
    std::ofstream("music-test-cut.s3m", std::ios::binary).write(head.data(), head.size());
  }
  // The name "." is a directory: it can be opened but not read, which tells readFailed from
  // openFailed. The good module stands last to show that the refusals before it leave the player
  // usable.
  const struct {
    const char* file;
    Error error;
  } cases[] = {
      {"no-such-module.s3m", Error::openFailed},
      {"", Error::openFailed},
      {".", Error::readFailed},
      {"music-test-text.s3m", Error::unknownFormat},
      {"music-test-other.s3m", Error::unknownFormat},
      {"music-test-cut.s3m", Error::unknownFormat},
      {"velmor2.s3m", Error::none},
  };
  // Has to run before init(): the file is a good one, so the error can only come from the missing
  // initialisation.
  EXPECT_EQ(player::playModule("velmor1.s3m"), Error::notInitialised);
  ASSERT_EQ(player::applyOption("s4"), Error::none);
  ASSERT_EQ(player::init(), Error::none);
  for (const auto& c : cases) {
    EXPECT_EQ(player::playModule(c.file), c.error) << c.file;
    EXPECT_EQ(player::playing(), c.error == Error::none) << c.file;
  }
  for (const char* f : {"music-test-text.s3m", "music-test-other.s3m", "music-test-cut.s3m"})
    std::remove(f);
}

TEST_F(PlayerTest, SilentDeviceKeepsTheSameTiming) {
  std::vector<int16_t> loud, silent;
  start("s4");
  ASSERT_TRUE(testsupport::renderSeconds(8.0, loud));
  // Read before close(), while the module is still playing.
  const double loudPosition = player::moduleSeconds();
  player::close();

  player::setDefaults();
  start("s5");
  ASSERT_TRUE(testsupport::renderSeconds(8.0, silent));
  EXPECT_EQ(silent.size(), loud.size());
  EXPECT_GT(rms(loud), 100.0);
  // Exact zero is meant: device 5 delivers as many samples as device 4, but each of them is 0.
  EXPECT_EQ(rms(silent), 0.0);
  EXPECT_NEAR(player::moduleSeconds(), 8.0, 0.01);
  // Both runs rendered the same number of frames, so the positions must match exactly, not just
  // closely.
  EXPECT_DOUBLE_EQ(player::moduleSeconds(), loudPosition);
}

// A square curve, (v/64) squared, meets these checks: 32 gives 0.25, and its largest step, from 63
// to 64, is 127/4096 or about 0.031, below the limit of 0.04.
TEST(PlayerVolume, GainCurveIsSmoothAndClamped) {
  EXPECT_EQ(player::gainForVolume(0), 0.0f);
  EXPECT_EQ(player::gainForVolume(64), 1.0f);
  for (uint8_t v : {65, 100, 255}) EXPECT_EQ(player::gainForVolume(v), 1.0f) << int(v);
  EXPECT_FLOAT_EQ(player::gainForVolume(32), 0.25f);
  float previous = 0.0f, previousStep = 0.0f;
  for (int v = 1; v <= 64; ++v) {
    const float g = player::gainForVolume(static_cast<uint8_t>(v));
    EXPECT_GT(g, previous) << v;
    EXPECT_LT(g - previous, 0.04f) << "no jump at " << v;
    EXPECT_GE(g - previous, previousStep) << "steps grow evenly, " << v;
    previousStep = g - previous;
    previous = g;
  }
}

TEST_F(PlayerTest, MasterVolumeScalesTheSoundAndIsRamped) {
  std::vector<int16_t> full, half;
  start("s4");
  ASSERT_TRUE(testsupport::renderSeconds(7.5, full));  // into the beat
  player::close();

  player::setDefaults();
  start("s4");
  // Set after the start and before the first rendering, so the ramp down from full volume falls
  // into the first samples of half.
  player::setMasterVolume(32);
  ASSERT_TRUE(testsupport::renderSeconds(7.5, half));
  ASSERT_EQ(full.size(), half.size());
  // After the 10 ms ramp every sample is a quarter of the full one.
  const uint32_t rate = player::outputRate();
  // Starts 20 ms in, twice the ramp's length; the factor 2 is for the two channels. The odd step
  // of 97 makes the checks alternate between left and right. The tolerance of 1 covers rounding to
  // whole samples.
  for (size_t i = 2 * rate / 50; i < full.size(); i += 97)
    ASSERT_NEAR(half[i], full[i] * 0.25, 1.0) << "frame " << i / 2;

  // Down to 0: the sound fades within the ramp rather than stopping on the spot.
  std::vector<int16_t> fade;
  // Goes on with the player that is already sounding at volume 32, so there is something to fade.
  player::setMasterVolume(0);
  ASSERT_TRUE(testsupport::renderSeconds(0.05, fade));
  // The first 2.5 ms must still sound: at 44114 Hz, 2 * 44114 / 400 is 220 samples, or 110 frames.
  EXPECT_GT(rms(std::vector<int16_t>(fade.begin(), fade.begin() + 2 * rate / 400)), 10.0);
  // From 12.5 ms on, just past the 10 ms ramp, nothing may be left.
  EXPECT_EQ(rms(fade, 2 * rate / 80), 0.0);
}

TEST_F(PlayerTest, OutputModesMonoAndEightBit) {
  std::vector<int16_t> mono, eight;
  start("s4", {"om"});
  ASSERT_TRUE(testsupport::renderSeconds(8.0, mono));
  player::close();
  player::setDefaults();
  start("s4", {"o8"});
  ASSERT_TRUE(testsupport::renderSeconds(8.0, eight));
  EXPECT_GT(rms(mono), 100.0);
  EXPECT_GT(rms(eight), 100.0);
  size_t differing = 0;
  // Steps by frame: mono output still fills both channels, with equal samples. Eight-bit output
  // keeps 16-bit samples whose low byte is 0, so the values are multiples of 256.
  for (size_t i = 0; i < mono.size(); i += 2) {
    ASSERT_EQ(mono[i], mono[i + 1]) << "frame " << i / 2;
    ASSERT_EQ(eight[i] & 0xFF, 0) << "frame " << i / 2;
    differing += eight[i] != eight[i + 1];
  }
  // The count is in frames but size() is in samples, so a twentieth of the samples means that more
  // than a tenth of the frames must differ between left and right.
  EXPECT_GT(differing, eight.size() / 20) << "8-bit output stays stereo";
}

TEST(PlayerRate, MixingRateGivesWholeFramesPerTick) {
  for (int32_t tempo : {32, 125, 137, 150, 255}) {
    for (uint32_t requested : {8000u, 22050u, 44100u, 48000u, 96000u}) {
      const uint32_t rate = player::exactMixingRate(requested, tempo);
      // A tick lasts 2.5 / tempo seconds, so this is the number of frames the mixer makes for one
      // tick.
      const double framesPerTick = rate * 2.5 / tempo;
      EXPECT_DOUBLE_EQ(framesPerTick, std::round(framesPerTick)) << requested << " @ " << tempo;
      // Multiples of 2 * tempo always give whole frames (five per multiple), so an exact rate is
      // never further away than one such step.
      EXPECT_LE(std::abs(static_cast<double>(rate) - requested), tempo * 2.0)
          << requested << " @ " << tempo;
    }
  }
  // 44100 Hz would give 804.74 frames per tick at tempo 137. With 805 frames the rate is 805 * 137
  // / 2.5 = 44114.
  EXPECT_EQ(player::exactMixingRate(44100, 137), 44114u);
}

TEST_F(PlayerTest, RenderingNeedsAPlayingModule) {
  // Filled with 7 so that the zeros checked below must have been written by renderNext(), which
  // clears the buffer even when it returns false. 64 samples are 32 stereo frames.
  std::vector<int16_t> out(64, 7);
  EXPECT_FALSE(player::renderNext(out.data(), 32));
  EXPECT_EQ(rms(out), 0.0);
  start("s4");
  EXPECT_EQ(player::stopModule(), Error::none);
  EXPECT_FALSE(player::playing());
  EXPECT_FALSE(player::renderNext(out.data(), 32));
  // Stopping twice and closing twice both return none, so callers need not track whether the
  // player is still active.
  EXPECT_EQ(player::stopModule(), Error::none);
  EXPECT_EQ(player::close(), Error::none);
  EXPECT_EQ(player::close(), Error::none);
}

}  // namespace

namespace {

// Atomic because the audio thread adds to it while the test thread reads it.
struct Counter {
  std::atomic<uint64_t> frames{0};
};

// The context is the Counter handed to openSoundOutput(), which must outlive the open output. The
// buffer holds two samples per frame, hence 2 * frames.
void countFrames(int16_t* samples, uint32_t frames, void* context) {
  for (uint32_t i = 0; i < 2 * frames; ++i) samples[i] = 1000;
  static_cast<Counter*>(context)->frames += frames;
}

// The host output on SDL's dummy driver: it pulls the renderer from its own thread, and the
// position it reports is what it has taken, never more than has been rendered.
TEST(SoundOutput, PullsTheRendererAndReportsItsPosition) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Counter counter;
  ASSERT_TRUE(host::openSoundOutput(44114, countFrames, &counter));
  // Gives up after 400 waits of 10 ms, about 4 seconds, so a callback that never runs fails the
  // check below and does not hang the test.
  for (int wait = 0; wait < 400 && counter.frames < 3 * 1024; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double position = host::soundOutputSeconds();
  const uint64_t rendered = counter.frames;
  EXPECT_GE(rendered, 3u * 1024u) << "the callback runs";
  EXPECT_GT(position, 0.0);
  // Reads the counter again, after the position was taken. Frames rendered in between can only
  // raise the limit, so the running thread cannot make this fail.
  EXPECT_LE(position, static_cast<double>(counter.frames) / 44114 + 1e-9);
  host::closeSoundOutput();
  const uint64_t atClose = counter.frames;
  // 50 ms is longer than 1024 frames last at 44114 Hz (about 23 ms), so an output still pulling
  // blocks of that size would show up in the counter.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(counter.frames, atClose) << "no callback after closing";
  EXPECT_EQ(host::soundOutputSeconds(), 0.0);

  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_FALSE(host::openSoundOutput(44114, countFrames, &counter));
  // These tests do not use the fixture, so the driver is put back by hand for whatever runs next
  // in this process.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// What a program does at its exit: releasing the host's audio closes an output that is still
// playing (no callback runs after it), and an output opened after that plays again.
TEST(SoundOutput, ReleasingTheHostClosesTheOutputAndAllowsAnother) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Counter counter;
  for (int round = 0; round < 2; ++round) {
    // The counter runs on across both rounds, so each round measures from its own starting value.
    const uint64_t before = counter.frames;
    ASSERT_TRUE(host::openSoundOutput(44114, countFrames, &counter)) << "round " << round;
    for (int wait = 0; wait < 400 && counter.frames < before + 1024; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(counter.frames, before + 1024) << "round " << round << ": the callback runs";
    // No closeSoundOutput() comes first: the release itself has to end the callbacks before
    // counter goes out of scope.
    host::releaseSoundHost();
    const uint64_t atRelease = counter.frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(counter.frames, atRelease) << "round " << round << ": no callback after releasing";
    EXPECT_EQ(host::soundOutputSeconds(), 0.0);
  }
  host::releaseSoundHost();  // a second release, with nothing open, does nothing
}

}  // namespace
