// The live show as a viewer has it: the launcher in a window on a virtual X server, its sound
// going to a sound server (pulseaudio with a null sink, started by the test), on the real clock.
// The menu is answered with the Sound Blaster in the window, part one's picture comes up in the
// window and its music is heard on the server's sink; closing the window ends it all.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/sound/sound.h"
#include "tests/support/program_run.h"
#include "tests/support/sound_server.h"
#include "tests/support/x_harness.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace testsupport;

class LiveShow : public XDisplayTest {
 protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // scripts/setup.sh installs pulseaudio: a server that does not come up is a failure
    ASSERT_TRUE(sound.start()) << "pulseaudio (or parec) is not installed or did not start within 60 s";
  }
  SoundServer sound;
};

// The number of pixels of the area that are neither black nor the colour at its top left corner
// (the overscan border).
int colouredPixels(const ScreenImage& s, const Rect& area) {
  int lit = 0;
  const uint32_t border = s.at(area.left + 2, area.top + 2);
  for (int y = area.top; y <= area.bottom; y += 4)
    for (int x = area.left; x <= area.right; x += 4) lit += s.at(x, y) != 0 && s.at(x, y) != border;
  return lit;
}

TEST_F(LiveShow, MenuInTheWindowThenPartOnesPictureAndMusic) {
  Process p;
  Environment env = windowSettings();
  for (const auto& setting : sound.clientSettings()) env.push_back(setting);
  env.push_back({"VELMOR_CLOCK", "real"});
  env.push_back({"VELMOR_KEYS", ""});
  ASSERT_NO_FATAL_FAILURE(start(p, {std::string(VELMOR_SHOW_DIR) + "/velmor.exe"}, env, VELMOR_SHOW_DIR));
  const ::Window window = x.find("Velmor", 20s);
  ASSERT_NE(window, 0u) << p.output;
  Rect area;
  const ScreenImage menu = screenWhen([&](const ScreenImage& s) {
    area = windowArea(window);
    return litBox(s, area).width() > 100;
  }, 20s);
  ASSERT_GT(litBox(menu, area).width(), 100) << "no menu in the window\n" << p.output;
  // nothing plays before a sound device is chosen
  EXPECT_LT(rootMeanSquare(sound.record(0.3)), 1.0);

  // the Sound Blaster, port 220h, interrupt 7: each answer changes the menu on the screen
  ScreenImage before = menu;
  for (KeySym key : {XK_4, XK_2}) {
    x.type(window, key);
    const ScreenImage after = screenWhen([&](const ScreenImage& s) { return s.rgb != before.rgb; }, 5s);
    EXPECT_NE(after.rgb, before.rgb) << "the menu did not answer key " << key;
    before = after;
  }
  x.type(window, XK_3);
  const auto end = Clock::now() + 20s;
  while (childrenOf(p.pid).empty() && Clock::now() < end) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(childrenOf(p.pid).size(), 1u) << "part one did not start\n" << p.output;
  const pid_t launcher = p.pid, part = childrenOf(p.pid)[0];

  // part one's music reaches the sound server while its intro is on the screen
  const std::vector<int16_t> music = sound.record(2.0);
  EXPECT_GT(music.size(), 44100u * 2 * 3 / 2) << "the sink's recording is short";
  EXPECT_GT(rootMeanSquare(music), 100.0) << "no music on the sound server\n" << p.output;
  const ScreenImage intro = screenWhen([&](const ScreenImage& s) { return colouredPixels(s, area) > 200; }, 10s);
  EXPECT_GT(colouredPixels(intro, area), 200) << "no picture of part one in the window";

  x.close(window);
  EXPECT_EQ(p.wait(30s), 0) << p.output;
  EXPECT_TRUE(processGone(launcher));
  EXPECT_TRUE(processGone(part)) << "part one outlived the launcher";
}

// ---- The sound output on a sound server that misbehaves ----

// A steady tone, so that any stretch of what the sink plays shows whether the output plays.
void renderTone(int16_t* samples, uint32_t frames, void* context) {
  auto& frame = *static_cast<uint64_t*>(context);
  for (uint32_t f = 0; f < frames; ++f, ++frame) {
    const auto v = static_cast<int16_t>(std::lrint(8000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(frame) / 44100)));
    samples[2 * f] = samples[2 * f + 1] = v;
  }
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!condition() && Clock::now() < end) std::this_thread::sleep_for(20ms);
  return condition();
}

// A server that answers nothing (stopped) does not hold the program up: the output opens beside
// it and plays once the server answers. A server that goes away and comes back on the same socket
// is used again within a second or two, without the program doing anything.
TEST(LiveSound, TheOutputOpensBesideTheProgramAndComesBackWithItsServer) {
  SoundServer server;
  if (!server.start()) GTEST_SKIP() << "pulseaudio (and parec) are not installed";
  for (const auto& setting : server.clientSettings()) setenv(setting.first.c_str(), setting.second.c_str(), 1);
  uint64_t frame = 0;
  server.freeze(true);
  // were the opening done here, this call would wait for the frozen server for ever
  ASSERT_TRUE(host::startSoundOutput(44100, renderTone, &frame));
  EXPECT_FALSE(host::soundOutputRunning());
  server.freeze(false);
  ASSERT_TRUE(waitFor([] { return host::soundOutputRunning(); }, 20s)) << "the output never opened";
  EXPECT_GT(rootMeanSquare(server.record(1.0)), 1000.0) << "nothing heard";

  server.stop();
  EXPECT_TRUE(waitFor([] { return !host::soundOutputRunning(); }, 5s)) << "the lost server was not noticed";
  ASSERT_TRUE(server.start());
  EXPECT_TRUE(waitFor([] { return host::soundOutputRunning(); }, 5s)) << "the server's return was not noticed";
  EXPECT_GT(rootMeanSquare(server.record(1.0)), 1000.0) << "nothing heard after the server came back";
  host::closeSoundOutput();
  host::releaseSoundHost();
}

}  // namespace
