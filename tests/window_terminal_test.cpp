// What the terminal keeps when the show in a window ends: the text screen as it stood, one plain
// line a row, or nothing when the show ended in a picture; never the menu run together, never a
// line end drawn as a character. Each case runs the show on a virtual X server of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/x_harness.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Process;

// The lines of a program's output (the last without its line end too).
std::vector<std::string> linesOf(const std::string& output) {
  std::vector<std::string> lines;
  std::stringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class WindowTerminal : public testsupport::XDisplayTest {
 protected:
  void startShow(Process& p, testsupport::Environment extra) {
    testsupport::Environment env = windowSettings();
    env.insert(env.end(), extra.begin(), extra.end());
    testsupport::start(p, {std::string(VELMOR_SHOW_DIR) + "/velmor.exe"}, env, VELMOR_SHOW_DIR);
  }
};

TEST_F(WindowTerminal, AWindowClosedDuringTheMenuLeavesTheMenuOneLineARow) {
  Process p;
  ASSERT_NO_FATAL_FAILURE(startShow(p, {}));
  const ::Window window = x.find("Velmor", 30s);
  ASSERT_NE(window, 0u);
  std::this_thread::sleep_for(5s);  // the menu's lines scroll in for about 2.5 s
  x.close(window);
  ASSERT_EQ(p.wait(30s), 0) << p.output;
  const std::vector<std::string> menu = {"1.Gravis Ultrasound", "2.Pro Audio Spectrum", "3.Windows sound system",
                                         "4.Sound Blaster",     "5.No sound",           "6.Quit",
                                         "",                    "Choose sound device:"};
  const std::vector<std::string> lines = linesOf(p.output);
  ASSERT_GE(lines.size(), menu.size()) << p.output;
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(menu.size()), lines.end()), menu)
      << p.output;
}

TEST_F(WindowTerminal, AWindowClosedDuringPartOneLeavesNothingOfTheMenu) {
  Process p;
  ASSERT_NO_FATAL_FAILURE(startShow(p, {{"VELMOR_KEYS", "0.5:5"}}));
  const ::Window window = x.find("Velmor", 30s);
  ASSERT_NE(window, 0u);
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (testsupport::childrenOf(p.pid).empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(testsupport::childrenOf(p.pid).empty()) << "part one did not start\n" << p.output;
  std::this_thread::sleep_for(1s);
  x.close(window);
  ASSERT_EQ(p.wait(30s), 0) << p.output;
  EXPECT_EQ(p.output.find("Sound"), std::string::npos) << p.output;
  EXPECT_EQ(p.output.find("Choose"), std::string::npos) << p.output;
}

// A window destroyed from outside (xdotool windowclose, a window manager's kill) ends the show as
// a close does: the launcher and the running part end at once, with status 0.
TEST_F(WindowTerminal, AWindowDestroyedFromOutsideEndsTheShowAsACloseDoes) {
  Process p;
  ASSERT_NO_FATAL_FAILURE(startShow(p, {{"VELMOR_KEYS", "0.5:5"}}));
  const ::Window window = x.find("Velmor", 30s);
  ASSERT_NE(window, 0u);
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (testsupport::childrenOf(p.pid).empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(testsupport::childrenOf(p.pid).empty()) << "part one did not start\n" << p.output;
  std::this_thread::sleep_for(1s);
  const auto destroyed = std::chrono::steady_clock::now();
  x.destroy(window);
  ASSERT_EQ(p.wait(30s), 0) << p.output;
  // as soon as a close request would end it, not when the show would have ended by itself
  EXPECT_LT(std::chrono::steady_clock::now() - destroyed, 10s);
}

// A player option the sound card refuses fails in each part: each leaves its message, a plain
// line.
TEST_F(WindowTerminal, EachPartsLastMessageIsAPlainLine) {
  Process p;
  ASSERT_NO_FATAL_FAILURE(startShow(p, {{"MIDAS", "-oz"}, {"VELMOR_KEYS", "0.5:1 1:1 1.5:1"}}));
  ASSERT_EQ(p.wait(60s), 0) << p.output;
  std::vector<std::string> messages;
  for (const std::string& line : linesOf(p.output))
    if (line.find("MIDAS") != std::string::npos) messages.push_back(line);
  const std::string message = "MIDAS Error: Invalid output mode character";
  EXPECT_EQ(messages, (std::vector<std::string>{message, message})) << p.output;
  EXPECT_EQ(p.output.find("\u25D9"), std::string::npos) << p.output;  // a line end drawn as a glyph
}

}  // namespace
