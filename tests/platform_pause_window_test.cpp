// The Pause key in the window, pressed as a person would on a virtual X server: the title says
// the machine is paused, machine time stands until the key is pressed again, and the keys typed
// around the pause reach the program with machine times that leave the pause out.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/x_harness.h"

using namespace std::chrono_literals;
using testsupport::Process;

namespace {

const std::string probeDir = VELMOR_BINARY_DIR "/tests";

class PauseWindow : public testsupport::XDisplayTest {};

// Machine seconds at which the probe read key `code`, or -1.
double keyTime(const std::string& output, int code) {
  const std::string prefix = "key " + std::to_string(code) + " ";
  const size_t at = output.find(prefix);
  if (at == std::string::npos) return -1;
  return std::stod(output.substr(at + prefix.size()));
}

TEST_F(PauseWindow, PauseKeyHoldsMachineTimeAndTheTitleSaysSo) {
  Process p;
  testsupport::Environment env = windowSettings();
  env.push_back({"VELMOR_PROBE", "keys"});
  testsupport::start(p, {probeDir + "/machine_probe"}, env, probeDir);
  const ::Window w = x.find("Velmor", 30s);
  ASSERT_NE(w, 0u) << p.output;

  x.type(w, XK_a);
  const auto typedA = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(100ms);
  x.type(w, XK_Pause);
  ASSERT_NE(x.find("Velmor (paused)", 5s), 0u) << "the title says paused";
  const auto pausedAt = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1500ms);
  x.type(w, XK_Pause);
  ASSERT_NE(x.find("Velmor", 5s), 0u) << "the title is the show's own again";
  const double pausedFor = std::chrono::duration<double>(std::chrono::steady_clock::now() - pausedAt).count();
  x.type(w, XK_b);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - typedA).count();
  std::this_thread::sleep_for(100ms);
  x.type(w, XK_Escape);
  ASSERT_EQ(p.wait(30s), 0) << p.output;

  const double a = keyTime(p.output, 'a'), b = keyTime(p.output, 'b');
  ASSERT_GE(a, 0) << p.output;
  ASSERT_GT(b, a) << p.output;
  // machine time went on only outside the pause, which lasted at least the 1.5 s slept
  EXPECT_LT(b - a, wall - 1.2) << "a at " << a << ", b at " << b << ", typed " << wall << " s apart, paused "
                               << pausedFor << " s";
}

}  // namespace
