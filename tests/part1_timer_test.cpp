// Part one's clock: what the timer handler advances per tick, the busy wait on the tick count,
// the effects' key test, and the saved interrupt vector going back whichever way the program ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "frame/frame.h"
#include "part1/frame_show.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/timer.h"

namespace {

// The vector as it stood before installTimerTick, the reference by which the tests tell a hooked
// timer from a restored one.
pc::InterruptHandler biosHandler = nullptr;

// Registered before the handler is installed, so it runs after the frame's own exit hook.
void reportVectorAtExit() {
  std::fprintf(stderr, pc::dosGetTimerVector() == biosHandler ? "vector restored\n" : "vector still hooked\n");
}

// The block runs in a child process that never calls removeTimerTick, so only the exit path can
// put the vector back. The exit hook's line on stderr carries the result to the parent, which
// matches it against "vector restored".
TEST(PartOneTimerDeathTest, EveryExitPutsTheSavedVectorBack) {
  EXPECT_EXIT(
      {
        pc::bootMachine(pc::Role::tool);
        biosHandler = pc::dosGetTimerVector();
        pc::atProgramExit(reportVectorAtExit);
        part1::installTimerTick();
        frame::waitForTick(frame::tickCount.load() + 3);
        pc::exitProgram(0);
      },
      testing::ExitedWithCode(0), "vector restored");
}

class PartOneTimerTest : public ::testing::Test {
 protected:
  // The vector has to be read before installTimerTick, or biosHandler would hold the new handler
  // and the comparison with it would prove nothing.
  static void SetUpTestSuite() {
    pc::bootMachine(pc::Role::tool);
    biosHandler = pc::dosGetTimerVector();
    part1::installTimerTick();
  }
  static void TearDownTestSuite() { part1::removeTimerTick(); }
  // The tests share one booted machine, so keys left waiting by one would reach the next.
  void SetUp() override {
    while (pc::keyPressed()) pc::readKey();
  }
};

TEST_F(PartOneTimerTest, EachTickAdvancesTheThreeCounters) {
  EXPECT_NE(pc::dosGetTimerVector(), biosHandler);
  // Starting at 29 and waiting for 129 makes exactly 100 ticks, so the other counters can be
  // checked against that number.
  frame::tickCount.store(29);
  frame::effectTicks.store(0);
  frame::tickClock.store(0.0);
  const uint64_t machineTicksBefore = pc::machineTicks();
  frame::waitForTick(129);
  const uint64_t passed = pc::machineTicks() - machineTicksBefore;
  EXPECT_EQ(frame::tickCount.load(), 129u);  // the wait ends on the tick itself
  EXPECT_EQ(passed, 100u);
  EXPECT_EQ(frame::effectTicks.load(), 100u);
  EXPECT_NEAR(frame::tickClock.load(), 100 * 0.6001, 1e-9);
  // 100 ticks take 100 / 18.2065 s of machine time
  const double start = pc::machineSeconds();
  // The count stands at 129 here, so this waits 182 ticks, about 10 s; one tick of tolerance is
  // allowed.
  frame::waitForTick(129 + 182);
  EXPECT_NEAR(pc::machineSeconds() - start, 182 / pc::timerHz, 1.0 / pc::timerHz);
}

TEST_F(PartOneTimerTest, WaitForATickThatHasPassedReturnsAtOnce) {
  frame::tickCount.store(5000);
  const double start = pc::machineSeconds();
  frame::waitForTick(1330);
  // Exact equality: the wait may not let the machine's clock advance at all.
  EXPECT_EQ(pc::machineSeconds(), start);
}

TEST_F(PartOneTimerTest, EffectKeyTest) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint8_t, uint8_t>> keys;
    bool read;
    uint32_t ticks;
    bool abort;
    int left;
  };
  // With x and ESC waiting, one poll takes only x: the ticks jump from 100 to 358, no abort is
  // requested and ESC stays queued.
  const Case cases[] = {
      {"no key", {}, false, 100, false, 0},
      {"a letter ends the effect", {{'x', 0x2D}}, true, 358, false, 0},
      {"ESC also aborts", {{27, 0x01}}, true, 358, true, 0},
      {"one key a call", {{'x', 0x2D}, {27, 0x01}}, true, 358, false, 1},
      {"an arrow key comes as 0 and its scan code", {{0, 0x48}}, true, 358, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    while (pc::keyPressed()) pc::readKey();
    frame::effectTicks.store(100);
    frame::abortRequested.store(false);
    for (auto [ascii, scan] : c.keys) pc::pushKey(ascii, scan);
    EXPECT_EQ(frame::pollEffectKey(358), c.read);
    EXPECT_EQ(frame::effectTicks.load(), c.ticks);
    EXPECT_EQ(frame::abortRequested.load(), c.abort);
    int left = 0;
    while (pc::keyPressed()) {
      pc::readKey();
      ++left;
    }
    EXPECT_EQ(left, c.left);
  }
}

}  // namespace
