// The machine clock seen from real programs on the virtual clock: the timer interrupt's count
// over stretches of machine time, scripted keys arriving at their times, the keyboard buffer's
// size, captures chosen by time and count, two runs giving the same frames bit for bit, and a
// pause in the key script, which changes no frame; and on the real clock, which frame a
// retrace's picture is.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "pc/video.h"

using testsupport::Environment;
using testsupport::outputValue;

namespace {

const std::string probeDir = VELMOR_BINARY_DIR "/tests";

testsupport::RunResult runProbe(const std::string& action, Environment env = {}) {
  env.push_back({"VELMOR_PROBE", action});
  env.push_back({"VELMOR_MACHINE_FD", ""});
  return testsupport::runProgram(probeDir + "/machine_probe", env, probeDir);
}

std::vector<std::string> outputLines(const std::string& out, const std::string& prefix) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    std::string line = out.substr(at, end - at);
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

TEST(TimerInterrupt, HandlerRunsAtTheTimerRateUntilRemoved) {
  // 1193182 / 65536 = 18.2065 interrupts a second
  struct Case { const char* ms; const char* handled; const char* biosInNextSecond; } cases[] = {
      {"50", "0", "19"},           // the first tick comes after 54.9 ms
      {"55", "1", "18"},
      {"1000", "18", "18"},
      {"10000", "182", "18"},      // 182.07
      {"60000", "1092", "18"},     // 1092.39
      {"600000", "10923", "19"},   // ten minutes: 10923.9, no drift
  };
  for (const Case& c : cases) {
    auto run = runProbe("timer", {{"VELMOR_PROBE_MS", c.ms}});
    SCOPED_TRACE(c.ms);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(outputValue(run.out, "handler-ticks"), c.handled);
    EXPECT_EQ(outputValue(run.out, "after-removal"), c.handled);  // removed: no more calls
    EXPECT_EQ(outputValue(run.out, "bios-ticks"), c.biosInNextSecond);
    long handled = std::stol(c.handled), bios = std::stol(c.biosInNextSecond);
    EXPECT_EQ(std::stol(outputValue(run.out, "machine-ticks")) - handled - bios, 0);
    EXPECT_DOUBLE_EQ(std::stod(outputValue(run.out, "seconds")), std::stod(c.ms) / 1000 + 1);
  }
}

TEST(KeyScript, KeysArriveAtTheirMachineTimesInTimeOrder) {
  auto run = runProbe("keys", {{"VELMOR_KEYS", "2:c 0.1:a 0.1:b 2.75:: 3.5:SPACE 4:enter 61.25:ESC"}});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> expected = {"key 97 0.100000", "key 98 0.100000", "key 99 2.000000",
                                       "key 58 2.750000", "key 32 3.500000", "key 13 4.000000",
                                       "key 27 61.250000"};
  EXPECT_EQ(outputLines(run.out, "key "), expected);
}

// The script counts the show's time, which goes on through a pause while machine time stands:
// every key after a pause comes that much earlier in machine time.
TEST(KeyScript, APauseHoldsMachineTimeUntilTheScriptEndsIt) {
  struct Case { const char* keys; std::vector<std::string> expected; } cases[] = {
      {"1:a 2:PAUSE 5:pause 6:b 7:ESC", {"key 97 1.000000", "key 98 3.000000", "key 27 4.000000"}},
      // two pauses, a key pressed while paused (it waits in the buffer), and a pause that
      // nothing ends, which ends at once
      {"1:PAUSE 1.5:a 2:PAUSE 3:PAUSE 3.25:PAUSE 4:b 5:ESC 6:PAUSE",
       {"key 97 1.000000", "key 98 2.750000", "key 27 3.750000"}},
  };
  for (const Case& c : cases) {
    auto run = runProbe("keys", {{"VELMOR_KEYS", c.keys}});
    ASSERT_EQ(run.status, 0) << c.keys << "\n" << run.err;
    EXPECT_EQ(outputLines(run.out, "key "), c.expected) << c.keys;
  }
}

TEST(KeyScript, BufferHoldsSixteenKeysAndDropsTheRest) {
  std::string script;
  const std::string letters = "abcdefghijklmnopqrst";
  for (char c : letters) script += std::string("0.2:") + c + " ";
  struct Case { const char* ms; const char* count; std::string keys; } cases[] = {
      {"100", "0", ""}, {"200", "16", letters.substr(0, 16)}, {"5000", "16", letters.substr(0, 16)}};
  for (const Case& c : cases) {
    auto run = runProbe("buffer", {{"VELMOR_KEYS", script}, {"VELMOR_PROBE_MS", c.ms}});
    EXPECT_EQ(outputValue(run.out, "buffered"), c.count) << c.ms;
    EXPECT_EQ(run.out.find("keys " + c.keys + "\n") != std::string::npos, true) << run.out;
  }
}

TEST(Capture, FramesAreChosenByTimeRangeAndCount) {
  testsupport::TempDir temp;
  auto run = runProbe("animation", {{"VELMOR_CAPTURE", temp.path()},
                                    {"VELMOR_CAPTURE_FROM", "1"},
                                    {"VELMOR_CAPTURE_TO", "2"},
                                    {"VELMOR_CAPTURE_EVERY", "3"}});
  ASSERT_EQ(run.status, 0) << run.err;
  // retrace n comes at n / 70.086 s; frames n with 1 <= n / 70.086 <= 2 and n divisible by 3
  std::vector<std::string> expected;
  for (int n = 0; n < 300; n++) {
    double seconds = n / pc::vgaRetraceHz;
    if (n % 3 == 0 && seconds >= 1 && seconds <= 2) expected.push_back(testsupport::frameName(n));
  }
  EXPECT_EQ(testsupport::listFiles(temp.path(), "frame-"), expected);
}

TEST(Capture, EveryRetraceOfAPacedLoopYieldsOneFrame) {
  testsupport::TempDir temp;
  auto run = runProbe("animation", {{"VELMOR_CAPTURE", temp.path()}});
  ASSERT_EQ(run.status, 0) << run.err;
  auto files = testsupport::listFiles(temp.path(), "frame-");
  // 60 ticks are 3.296 s: 231 retraces, numbered from 1 without gaps
  ASSERT_EQ(files.size(), 231u);
  for (size_t i = 0; i < files.size(); i++) EXPECT_EQ(files[i], testsupport::frameName(i + 1));
  testsupport::IndexedImage first, later;
  ASSERT_TRUE(testsupport::readIndexedPng(temp.file(files[0]), first));
  ASSERT_TRUE(testsupport::readIndexedPng(temp.file(files[100]), later));
  EXPECT_NE(first.pixels, later.pixels);  // the picture moves with the ticks
}

TEST(Capture, TwoVirtualRunsGiveIdenticalFrames) {
  for (const char* pace : {"retrace", "none"}) {
    testsupport::TempDir one, two;
    Environment env = {{"VELMOR_KEYS", "0.7:a 1.9:b 2.5:ESC"}, {"VELMOR_PACE", pace}};
    env.push_back({"VELMOR_CAPTURE", one.path()});
    auto first = runProbe("animation", env);
    env.back().second = two.path();
    auto second = runProbe("animation", env);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    auto files = testsupport::listFiles(one.path());
    ASSERT_GT(files.size(), 200u) << pace;
    ASSERT_EQ(files, testsupport::listFiles(two.path())) << pace;
    for (const std::string& f : files)
      ASSERT_EQ(testsupport::readFile(one.file(f)), testsupport::readFile(two.file(f))) << pace << " " << f;
  }
}

// A viewer who pauses sees the same show afterwards: the frames of a run with pauses (one in a
// tick-driven animation, one right at a key) are the frames of the run without, bit for bit.
TEST(Capture, PausesChangeNoFrame) {
  testsupport::TempDir plain, paused;
  auto first = runProbe("animation", {{"VELMOR_KEYS", "0.7:a 1.9:b 2.5:ESC"},
                                      {"VELMOR_CAPTURE", plain.path()}});
  auto second = runProbe("animation", {{"VELMOR_KEYS", "0.7:a 1.25:PAUSE 3.5:PAUSE 4.15:b 4.15:PAUSE "
                                                       "4.5:PAUSE 5.1:ESC"},
                                       {"VELMOR_CAPTURE", paused.path()}});
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;
  auto files = testsupport::listFiles(plain.path());
  ASSERT_GT(files.size(), 150u);
  ASSERT_EQ(files, testsupport::listFiles(paused.path()));
  for (const std::string& f : files)
    ASSERT_EQ(testsupport::readFile(plain.file(f)), testsupport::readFile(paused.file(f))) << f;
}

// On the real clock a frame loop's picture is shown at the retrace it waited for: the frame it
// draws after the retrace begins is the one latched for that retrace, never the frame before,
// whether the loop waits on the input status bit or on the frame pacing (and however late the
// host wakes it).
//
double outputNumber(const std::string& out, const std::string& name) {
  return std::atof(outputValue(out, name).c_str());
}

// Headless on the virtual clock, a wait for a key that only a person at the terminal can give
// goes at the host's pace, from the moment it begins: a frame loop that draws until a key comes
// (as the end screen does) draws one frame a retrace instead of as many as the host can compute,
// and a key read sleeps on the terminal until it becomes readable instead of looking every few
// milliseconds. A key typed 0.6 s after the wait began ends it. While a scripted key is still to
// come, the same loop runs machine time as fast as ever: it does not sleep.
TEST(VirtualClock, AWaitForAPersonAtTheTerminalGoesAtTheHostsPace) {
  struct Case {
    const char* wait;
    const char* keys;
    const char* typeMs;  // when the probe's typist types "k" (-1: never)
  } cases[] = {{"frames", "", "600"}, {"read", "", "600"}, {"frames", "3:k", "-1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.wait) + (c.keys[0] ? ", a key scripted at 3 s" : ", typed at the terminal"));
    auto run = runProbe("person-wait", {{"VELMOR_PROBE_WAIT", c.wait}, {"VELMOR_PROBE_TYPE_MS", c.typeMs},
                                        {"VELMOR_KEYS", c.keys}, {"VELMOR_CLOCK", "virtual"},
                                        {"VELMOR_VIDEO", "headless"}});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(outputValue(run.out, "terminal"), "1") << run.out;  // the terminal is its keyboard
    EXPECT_EQ(outputValue(run.out, "key"), "107") << run.out;
    const double machine = outputNumber(run.out, "machine"), host = outputNumber(run.out, "host");
    const double retraces = outputNumber(run.out, "retraces"), polls = outputNumber(run.out, "polls");
    const double sleeps = outputNumber(run.out, "sleeps");
    if (c.keys[0]) {
      EXPECT_NEAR(machine, 3.0, 0.02) << run.out;
      EXPECT_LE(sleeps, 10) << run.out;  // 210 retraces drawn without waiting for the host
      continue;
    }
    // machine time never ran ahead of the host's (and a frame loop drew no more frames than the
    // retraces of that time); the key came after 0.6 s of host time
    EXPECT_LE(machine, host + 0.015) << run.out;
    EXPECT_LE(retraces, host * 70.09 + 2) << run.out;
    if (std::string(c.wait) == "read") {
      // the read slept on the terminal: one look at the keyboards when the key came (and at most
      // one more a second besides), and the machine time of the wait passed with the host's
      EXPECT_LE(polls, 2 + static_cast<int>(host)) << run.out;
      EXPECT_GE(machine, 0.55) << run.out;  // the typist's 0.6 s began a moment before the wait
    }
  }
}

// The loop runs on the host's real time, and a loaded host may stop it for longer than a retrace
// between its wait and its next one. The retraces that begin meanwhile have no new picture, so
// they show the last frame drawn again, as a monitor does: those repeats follow the retrace the
// frame was drawn for, one after another, and are the only retraces allowed an older frame. A
// latch that took the picture before the loop drew (the fault this guards against) shows each
// frame first at a retrace after its own, which no delay of the host explains.
TEST(RealClock, AFrameDrawnAfterItsRetraceIsTheOneLatchedForIt) {
  for (const char* loop : {"retrace", "paced"}) {
    SCOPED_TRACE(loop);
    auto run = runProbe("frame-loop", {{"VELMOR_PROBE_LOOP", loop}, {"VELMOR_CLOCK", "real"}, {"VELMOR_VIDEO", "headless"}});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto frames = outputLines(run.out, "frame ");
    ASSERT_GE(frames.size(), 60u) << run.out;
    unsigned long long previous = 0, previousDrawnFor = 0;
    for (const std::string& line : frames) {
      unsigned long long retrace = 0, drawnFor = 0;
      ASSERT_EQ(std::sscanf(line.c_str(), "frame %llu %llu", &retrace, &drawnFor), 2) << line;
      EXPECT_GT(retrace, previous) << line;  // each retrace latched once, in order
      if (drawnFor < retrace) {
        // a retrace the loop was too late for: it repeats the frame of the retrace just before
        EXPECT_EQ(retrace, previous + 1) << line;
        EXPECT_EQ(drawnFor, previousDrawnFor) << line;
      }
      previous = retrace;
      previousDrawnFor = drawnFor;
    }
  }
}

// On the real clock a frame loop sleeps once a retrace, to its start: the read that finds the
// retrace returns at once and the loop draws during the pulse, as on a monitor; a loop that is
// done before the pulse ends finds the bit still set, and its next read counts as made at the
// pulse's end, so that a loop on the set bit neither spins nor sleeps out the pulse. Both hold
// however late the host wakes the loop (a late wake only means fewer sleeps). The timer ticks
// come at their rate meanwhile without a wake-up of their own: no thread of the program sleeps
// more often than the loop. (That the frames drawn during the pulse are latched for their
// retraces is the test above: its loop draws at once.)
TEST(RealClock, AFrameLoopSleepsOnceARetraceAndNeverSpinsOnThePulse) {
  for (const char* drawUs : {"0", "1000"}) {
    SCOPED_TRACE(std::string("drawing ") + drawUs + " us");
    auto run = runProbe("frame-loop", {{"VELMOR_PROBE_LOOP", "retrace"}, {"VELMOR_PROBE_DRAW_US", drawUs},
                                       {"VELMOR_CLOCK", "real"}, {"VELMOR_VIDEO", "headless"}});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto sleeps = outputLines(run.out, "sleeps ");
    const auto setReads = outputLines(run.out, "most set reads ");
    ASSERT_EQ(sleeps.size(), 1u) << run.out;
    ASSERT_EQ(setReads.size(), 1u) << run.out;
    long slept = 0;
    unsigned long long retraces = 0;
    int mostSetReads = -1;
    ASSERT_EQ(std::sscanf(sleeps[0].c_str(), "sleeps %ld over %llu retraces", &slept, &retraces), 2) << sleeps[0];
    ASSERT_EQ(std::sscanf(setReads[0].c_str(), "most set reads %d", &mostSetReads), 1) << setReads[0];
    EXPECT_GE(retraces, 70u);
    // a little room for the host's own reasons to put the thread to sleep (a page read in)
    EXPECT_LE(static_cast<unsigned long long>(slept), retraces + retraces / 10 + 2) << sleeps[0];
    EXPECT_LE(mostSetReads, 1) << setReads[0];
    const double processSlept = std::atof(outputValue(run.out, "process sleeps").c_str());
    EXPECT_LE(processSlept, static_cast<double>(retraces + retraces / 10 + 2)) << run.out;
    const auto ticks = outputLines(run.out, "ticks ");
    ASSERT_EQ(ticks.size(), 1u) << run.out;
    unsigned long long ticked = 0;
    double seconds = 0;
    ASSERT_EQ(std::sscanf(ticks[0].c_str(), "ticks %llu over %lf s", &ticked, &seconds), 2) << ticks[0];
    EXPECT_NEAR(static_cast<double>(ticked), seconds * 1193182.0 / 65536.0, 1.0) << ticks[0];
  }
}

// The two kinds of step a paced loop makes on the real clock: a wait for the retrace on the
// status bit (210 of them: 3 s at 70 Hz), and a delay of 15 ms (200 of them: 3 s).
struct PacedSteps {
  const char* what;
  const char* count;
  const char* delayMs;  // "0": the retrace
  double seconds;       // the loop's own length in machine time
};
const PacedSteps pacedSteps[] = {{"retraces", "210", "0", 210 / 70.086}, {"delays of 15 ms", "200", "15", 3.0}};

// On the real clock a loop paced by the retrace, or by delays one after another, that the host
// stops for a second (SIGSTOP, SIGCONT) catches up on the steps it missed: it ends when its steps
// are over in machine time, as the ticks and the music do, instead of a second later for good.
TEST(RealClock, ARetraceLoopStoppedByTheHostCatchesUp) {
  for (const PacedSteps& steps : pacedSteps) {
    SCOPED_TRACE(steps.what);
    auto running = testsupport::startProgram(
        probeDir + "/machine_probe",
        {{"VELMOR_PROBE", "retrace-run"}, {"VELMOR_PROBE_RETRACES", steps.count}, {"VELMOR_PROBE_DELAY_MS", steps.delayMs},
         {"VELMOR_MACHINE_FD", ""}, {"VELMOR_CLOCK", "real"}, {"VELMOR_VIDEO", "headless"}},
        probeDir);
    ASSERT_TRUE(testsupport::waitForOutput(running, "ready\n", 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(running.pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    kill(running.pid, SIGCONT);
    const auto run = testsupport::finishProgram(running, 30);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = outputLines(run.out, "seconds ");
    ASSERT_EQ(lines.size(), 1u) << run.out;
    const double seconds = std::atof(lines[0].c_str() + 8);
    // the loop's steps take 3.0 s of machine time; the stop's second is not added to them
    EXPECT_NEAR(seconds, steps.seconds, 0.25) << run.out;
  }
}

// On the real clock a loop paced by the retrace (or by delays) whose frames now and then take
// longer than a step (a loaded host, a heavy frame) catches up on the steps it missed: every
// tenth of its frames takes 50 ms (three retraces), and the loop still ends when its steps are
// over, instead of about a second later.
TEST(RealClock, ARetraceLoopWithSlowFramesCatchesUp) {
  for (const PacedSteps& steps : pacedSteps) {
    SCOPED_TRACE(steps.what);
    auto run = runProbe("retrace-run", {{"VELMOR_PROBE_RETRACES", steps.count}, {"VELMOR_PROBE_DELAY_MS", steps.delayMs},
                                        {"VELMOR_PROBE_SLOW_US", "50000"}, {"VELMOR_CLOCK", "real"},
                                        {"VELMOR_VIDEO", "headless"}});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = outputLines(run.out, "seconds ");
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_NEAR(std::atof(lines[0].c_str() + 8), steps.seconds, 0.25) << run.out;
  }
}

// On the real clock a part that loads for a while between two loops and then starts its music
// paces what follows from the music's start: its retraces are not caught up on across the
// loading (which takes no machine time on the virtual clock, where the music starts where the
// pacing stands), so its picture does not run ahead of the music by the loading's length.
TEST(RealClock, PacingCountsFromAModulesStartNotFromBeforeTheLoading) {
  auto run = runProbe("retrace-run", {{"VELMOR_PROBE_RETRACES", "70"}, {"VELMOR_PROBE_LOAD_MS", "150"},
                                      {"VELMOR_CLOCK", "real"}, {"VELMOR_VIDEO", "headless"}});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = outputLines(run.out, "seconds ");
  ASSERT_EQ(lines.size(), 1u) << run.out;
  // 70 retraces from the start, the first of them partly gone (a late host only adds to it);
  // caught up across the loading they would take about 0.85 s
  EXPECT_GE(std::atof(lines[0].c_str() + 8), 69 / 70.086) << run.out;
}

// On the real clock a frame loop paced by the machine that looks for a key every frame sees a key
// typed while it waits for its next frame at once, as on a PC that draws as fast as it can, not a
// retrace later: the key comes in the retrace it was typed in (a loaded host may wake the loop
// late now and then, so most keys, not all). Each such key gives the loop one frame more than
// the retraces. A loop that never looks keeps one frame a retrace whatever is typed.
TEST(RealClock, APacedFrameLoopThatLooksForKeysSeesOneAtOnce) {
  for (const bool looks : {true, false}) {
    SCOPED_TRACE(looks ? "looks for keys" : "never looks");
    auto run = runProbe("key-frames", {{"VELMOR_PROBE_LOOKS", looks ? "1" : "0"}, {"VELMOR_CLOCK", "real"},
                                       {"VELMOR_VIDEO", "headless"}});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto put = outputLines(run.out, "put "), seen = outputLines(run.out, "seen ");
    ASSERT_EQ(put.size(), 5u) << run.out;
    int frames = 0, retraces = 0;
    ASSERT_EQ(std::sscanf(outputLines(run.out, "frames ").at(0).c_str(), "frames %d over %d", &frames, &retraces), 2);
    if (!looks) {
      EXPECT_LE(frames, retraces) << run.out;
      continue;
    }
    ASSERT_EQ(seen.size(), 5u) << run.out;
    int atOnce = 0;
    for (size_t k = 0; k < put.size(); k++) atOnce += std::atoll(put[k].c_str() + 4) == std::atoll(seen[k].c_str() + 5);
    EXPECT_GE(atOnce, 3) << run.out;
    EXPECT_GE(frames, retraces + atOnce - 1) << run.out;
  }
}

}  // namespace
