// The parts' music calls: a player failure ends the program with the player's text in text
// mode (readable even after the mailbox's black-on-black attribute), the part's own exit hook
// (its timer vector) still runs, and the exit code is 0; the port and IRQ are not applied after
// "s5"; the volume reaches the sound; stopMusic stops and closes the player.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mailbox/mailbox.h"
#include "music/music.h"
#include "pc/machine.h"
#include "pc/sound_player.h"
#include "pc/video.h"
#include "tests/support/player_render.h"

namespace {

struct FailureCase {
  const char* name;
  const char* sound;
  const char* port;
  const char* irq;
  const char* midas;   // nullptr: unset
  const char* driver;  // SDL_AUDIODRIVER
  const char* module;
  const char* expected;  // the line printed, or "" when the music starts
};

const FailureCase failureCases[] = {
    {"BadDevice", "s9", "p220", "i7", nullptr, "dummy", "velmor1.s3m",
     "MIDAS Error: Illegal Sound Device"},
    {"BadEnvironmentOption", "s4", "p220", "i7", "-m44100 -q", "dummy", "velmor1.s3m",
     "MIDAS Error: Unknown option character"},
    {"BadOutputMode", "s4", "p220", "i7", "-oz", "dummy", "velmor1.s3m",
     "MIDAS Error: Invalid output mode character"},
    {"NoAudioOutputPlaysWithoutSound", "s4", "p220", "i7", nullptr, "no-such-driver", "velmor1.s3m", ""},
    {"BadPort", "s1", "pXYZ", "i7", nullptr, "dummy", "velmor1.s3m",
     "MIDAS Error: Unable to detect Sound Device values"},
    {"BadIrq", "s3", "p530", "i99", nullptr, "dummy", "velmor1.s3m",
     "MIDAS Error: Unable to detect Sound Device values"},
    {"MissingModule", "s4", "p220", "i7", nullptr, "dummy", "no-such-module.s3m",
     "MIDAS Error: Unable to open file"},
    {"NotAModule", "s5", "", "", nullptr, "dummy", "music-interface-text.s3m",
     "MIDAS Error: Unknown module format"},
    {"SilentIgnoresPortAndIrq", "s5", "pXYZ", "i99", nullptr, "no-such-driver", "velmor2.s3m", ""},
};

class MusicFailureTest : public ::testing::TestWithParam<FailureCase> {};

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Stands for the part's hook that puts its timer vector back: it reports the video mode the
// failure left behind.
void partExitHook() { std::printf("part hook: mode %d\n", pc::videoMode()); }

// The part's side of a run, in a child process: its hook, mode 13h, then the music start.
[[noreturn]] void failureChild(const FailureCase& c, const std::string& out) {
  if (!std::freopen(out.c_str(), "w", stdout)) std::abort();
  if (c.midas)
    setenv("MIDAS", c.midas, 1);
  else
    unsetenv("MIDAS");
  setenv("SDL_AUDIODRIVER", c.driver, 1);
  pc::bootMachine(pc::Role::tool);
  pc::biosSetMode(0x13);
  pc::consoleSetAttribute(0x00);  // as the launcher's mailbox leaves it
  pc::atProgramExit(partExitHook);
  mailbox::LaunchOptions options;
  std::strcpy(options.soundOption, c.sound);
  std::strcpy(options.portOption, c.port);
  std::strcpy(options.irqOption, c.irq);
  music::startMusic(c.module, options);
  std::printf("playing %d\n", player::playing() ? 1 : 0);
  std::fflush(stdout);
  pc::exitProgram(0);
}

TEST_P(MusicFailureTest, PrintsThePlayersTextAndEndsWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const FailureCase& c = GetParam();
  // Only the case that plays it writes the text file, so that cases running side by side in the
  // show directory do not remove it under each other.
  const bool textModule = std::strcmp(c.module, "music-interface-text.s3m") == 0;
  if (textModule) std::ofstream(c.module) << "not a module\n";
  const std::string out = std::string("music-interface-") + c.name + ".out";
  EXPECT_EXIT(failureChild(c, out), ::testing::ExitedWithCode(0), "");
  const std::string text = readAll(out);
  std::remove(out.c_str());
  if (textModule) std::remove(c.module);
  if (*c.expected != '\0') {
    EXPECT_NE(text.find(std::string(c.expected) + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("playing"), std::string::npos) << text;
    EXPECT_NE(text.find("part hook: mode 3\n"), std::string::npos)
        << "text mode, hook ran: " << text;
    EXPECT_LT(text.find(c.expected), text.find("part hook")) << text;
  } else {
    EXPECT_EQ(text.find("MIDAS"), std::string::npos) << text;
    EXPECT_NE(text.find("playing 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("part hook: mode 19\n"), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, MusicFailureTest, ::testing::ValuesIn(failureCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Starts, silences, restores and stops the music; exits with 3 when all of it held.
[[noreturn]] void callsChild() {
  unsetenv("MIDAS");
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  pc::bootMachine(pc::Role::tool);
  mailbox::LaunchOptions options;
  std::strcpy(options.soundOption, "s4");
  std::strcpy(options.portOption, "p220");
  std::strcpy(options.irqOption, "i5");
  music::startMusic("velmor1.s3m", options);
  const bool started =
      player::playing() && player::settings().port == 0x220 && player::settings().irq == 5;
  std::vector<int16_t> quiet, loud;
  music::setMusicVolume(0);
  testsupport::renderSeconds(7.0, quiet);  // into the beat, silent after the 10 ms ramp
  music::setMusicVolume(200);         // counts as 64
  testsupport::renderSeconds(1.0, loud);
  bool silent = true, sounding = false;
  for (size_t i = 2000; i < quiet.size(); ++i) silent = silent && quiet[i] == 0;
  for (int16_t v : loud) sounding = sounding || std::abs(v) > 1000;
  music::stopMusic();
  std::exit(started && silent && sounding && !player::playing() && !player::initialised() ? 3 : 4);
}

TEST(MusicCalls, StartVolumeAndStopOnTheVirtualClock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(callsChild(), ::testing::ExitedWithCode(3), "");
}

}  // namespace
