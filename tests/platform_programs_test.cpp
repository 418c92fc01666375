// The machine as programs see it from outside: one machine shared by a program and the program
// it starts, a program started by hand that has none, exit statuses of started programs, the
// settings that are refused before anything happens, and waits that can never end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/program_run.h"

using testsupport::Environment;
using testsupport::outputValue;
using testsupport::runProgram;

namespace {

// The macro has to be a string literal, since it is joined to "/tests" at compile time. The
// directory is also the one every run is given, and the execution test counts on the build's own
// CMakeFiles and CTestTestfile.cmake lying in it.
const std::string probeDir = VELMOR_BINARY_DIR "/tests";
const std::string probe = probeDir + "/machine_probe";

// Takes the environment by value, so the two entries added here stay out of the caller's list.
// Cases that need their own VELMOR_MACHINE_FD call runProgram directly.
testsupport::RunResult runProbe(const std::string& action, Environment env = {}) {
  env.push_back({"VELMOR_PROBE", action});
  env.push_back({"VELMOR_MACHINE_FD", ""});
  return runProgram(probe, env, probeDir);
}

TEST(MachineSharing, ChildReadsRowsTheParentWroteAndParentSeesTheAnswer) {
  auto run = runProbe("mailbox-parent");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(outputValue(run.out, "inherited"), "1");
  EXPECT_EQ(outputValue(run.out, "row0"), "first row");
  EXPECT_EQ(outputValue(run.out, "row1"), "second row");
  EXPECT_EQ(outputValue(run.out, "row2"), "third row");
  EXPECT_EQ(outputValue(run.out, "child-status"), "0");
  // the child's text on row 0 comes back to the parent, as part one's message does
  EXPECT_EQ(outputValue(run.out, "row0-after"), "answer from the child");
}

TEST(MachineSharing, ProgramStartedByHandHasAFreshMachineWithAnEmptyScreen) {
  auto run = runProbe("mailbox-child");
  // The child in the test above reports 0 and this run reports 5, so the status also tells a
  // program with its own machine from one that shares its parent's.
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(outputValue(run.out, "inherited"), "0");
  EXPECT_EQ(run.out.find("row0 first"), std::string::npos);
  // its text reaches the terminal, as "Run VELMOR.EXE!" must
  EXPECT_NE(run.out.find("answer from the child"), std::string::npos);
}

TEST(MachineSharing, ForgedMachineDescriptorIsNotTakenForAMachine) {
  // 0 and 1 are open descriptors, but standard input and output; 99 is a number with no descriptor
  // set up for it here; "junk" is not a number at all. Each must lead to a fresh machine, not a
  // failed start.
  for (const char* fd : {"0", "1", "99", "junk"}) {
    auto run = runProgram(probe, {{"VELMOR_PROBE", "mailbox-child"}, {"VELMOR_MACHINE_FD", fd}}, probeDir);
    EXPECT_EQ(outputValue(run.out, "inherited"), "0") << fd;
  }
}

// 255 is the largest status a POSIX exit can carry, so it must stay distinct from the -1 that
// means the program never started. The three -1 cases are a missing file, a directory and a file
// without execute permission.
TEST(ProgramExecution, ReportsTheChildsStatusOrThatItCouldNotStart) {
  struct Case {
    const char* child;
    const char* childStatus;
    const char* reported;
  } cases[] = {
      {"machine_probe", "0", "0"},
      {"machine_probe", "7", "7"},
      {"machine_probe", "255", "255"},
      {"no_such_program", "0", "-1"},
      {"CMakeFiles", "0", "-1"},            // a directory
      {"CTestTestfile.cmake", "0", "-1"},   // not executable
  };
  for (const Case& c : cases) {
    auto run = runProbe("exec-status", {{"VELMOR_PROBE_CHILD", c.child},
                                        {"VELMOR_PROBE_STATUS", c.childStatus}});
    EXPECT_EQ(outputValue(run.out, "status"), c.reported) << c.child << " " << c.childStatus;
  }
}

// The table marks the edges of each setting. Words are case-sensitive, so "Window" and "Sharp"
// fail. A key script takes no negative time, exponent or missing key, and knows ESC but not
// ESCAPE. 63 KB is refused, while the base memory test runs with 64. A directory cannot be made
// under /proc, and /dev/null is not one.
TEST(Settings, BadValuesAreRefusedWithOneLineBeforeTheMachineStarts) {
  struct Case {
    const char* variable;
    const char* value;
  } cases[] = {
      {"VELMOR_VIDEO", "tv"},         {"VELMOR_VIDEO", "Window"},
      {"VELMOR_CLOCK", "fast"},       {"VELMOR_KEYS", "1.5:F1"},
      {"VELMOR_KEYS", "abc"},         {"VELMOR_KEYS", "-1:a"},
      {"VELMOR_KEYS", "1e3:a"},       {"VELMOR_KEYS", "2:ESCAPE"},
      {"VELMOR_KEYS", "1:a 2:"},      {"VELMOR_CAPTURE_FROM", "soon"},
      {"VELMOR_CAPTURE_EVERY", "0"},  {"VELMOR_CAPTURE_EVERY", "2.5"},
      {"VELMOR_PACE", "vsync"},       {"VELMOR_BASE_MEMORY", "2000"},
      {"VELMOR_BASE_MEMORY", "abc"},  {"VELMOR_BASE_MEMORY", "63"},
      {"VELMOR_SVGA", "maybe"},       {"VELMOR_CAPTURE", "/proc/velmor-frames"},
      {"VELMOR_SCALE", "smooth"},     {"VELMOR_SCALE", "Sharp"},
      {"VELMOR_SCANLINES", "yes"},    {"VELMOR_SCREENSHOTS", "/proc/velmor-none"},
      {"VELMOR_SCREENSHOTS", "/dev/null"},
      {"VELMOR_PRESENT", "blend"},    {"VELMOR_PRESENT", "Exact"},
  };
  for (const Case& c : cases) {
    auto run = runProbe("mailbox-child", {{c.variable, c.value}});
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");  // nothing of the program ran
    EXPECT_NE(run.err.find(c.variable), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("accepted"), std::string::npos) << run.err;
    // The first line end must also be the last character: "x\n" gives 1 and 2 - 1. The two
    // searches above already rule out an empty text, for which both sides would wrap to the same
    // value.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
}

// Each value is good alone; only the pair is refused, and the message names the end, not the
// start.
TEST(Settings, CaptureRangeMustNotEndBeforeItStarts) {
  auto run = runProbe("mailbox-child", {{"VELMOR_CAPTURE_FROM", "5"}, {"VELMOR_CAPTURE_TO", "4"}});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("VELMOR_CAPTURE_TO"), std::string::npos);
}

TEST(Settings, CaptureDirectoryIsNotCreatedWhenAnotherValueIsBad) {
  testsupport::TempDir temp;
  std::string frames = temp.file("frames");
  auto run = runProbe("mailbox-child", {{"VELMOR_CAPTURE", frames}, {"VELMOR_PACE", "bad"}});
  EXPECT_EQ(run.status, 2);
  // The word struct is needed because the function stat hides the type of the same name.
  struct stat info {};
  EXPECT_NE(stat(frames.c_str(), &info), 0);
}

TEST(Settings, GoodValuesAreAccepted) {
  testsupport::TempDir temp;
  // The key script covers what its parser must allow: outer and doubled spaces, a fractional time,
  // names in either case, and "4::", where the second colon is the key itself. The capture end may
  // be a fraction, though the capture interval may not.
  Environment env = {{"VELMOR_VIDEO", "headless"},          {"VELMOR_CLOCK", "virtual"},
                     {"VELMOR_KEYS", " 0.5:a  1:ESC 2:enter 3:SPACE 4:: "},
                     {"VELMOR_CAPTURE", temp.path()},       {"VELMOR_CAPTURE_FROM", "0"},
                     {"VELMOR_CAPTURE_TO", "10.5"},         {"VELMOR_CAPTURE_EVERY", "7"},
                     {"VELMOR_PACE", "none"},               {"VELMOR_BASE_MEMORY", "400"},
                     {"VELMOR_SVGA", "off"},                {"VELMOR_PROBE_STATUS", "0"},
                     {"VELMOR_SCALE", "integer"},           {"VELMOR_SCANLINES", "on"},
                     {"VELMOR_SCREENSHOTS", temp.path()},     {"VELMOR_PRESENT", "smooth"}};
  auto run = runProbe("exit-with", env);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

// 589 and 588 sit on either side of the limit. 589 KB is 603136 bytes, so at most 263136 may be in
// use for 340000 to stay free; 588 KB is 602112, so more than 262112 must be in use.
TEST(BaseMemory, FreeHeapFollowsTheBaseMemorySetting) {
  // part one asks for 340000 free bytes; its message names 589 KB as the need
  struct Case {
    const char* kilobytes;
    bool enough;
  } cases[] = {{"640", true}, {"589", true}, {"588", false}, {"400", false}, {"64", false}};
  for (const Case& c : cases) {
    auto run = runProbe("memory", {{"VELMOR_BASE_MEMORY", c.kilobytes}});
    // std::stol throws if the probe printed no number, which fails the test instead of comparing a
    // made-up value.
    long free = std::stol(outputValue(run.out, "free"));
    EXPECT_EQ(free >= 340000, c.enough) << c.kilobytes << " KB: " << free;
  }
  auto normal = runProbe("memory");
  EXPECT_EQ(outputValue(normal.out, "free"), outputValue(runProbe("memory", {{"VELMOR_BASE_MEMORY", "640"}}).out, "free"));
}

TEST(Keyboard, AKeyThatCanNeverComeEndsTheProgramWithOneLine) {
  auto none = runProbe("read-key");
  EXPECT_EQ(none.status, 3);
  EXPECT_EQ(outputValue(none.out, "key"), "");
  EXPECT_EQ(none.err.find('\n'), none.err.size() - 1) << none.err;
  // a scripted key answers the first read; the second can never be answered
  auto one = runProbe("read-key", {{"VELMOR_KEYS", "1:x"}});
  EXPECT_EQ(one.status, 3);
  // 120 is the character code of 'x'.
  EXPECT_EQ(outputValue(one.out, "key"), "120");
  EXPECT_EQ(outputValue(one.out, "second"), "");
}

}  // namespace

namespace {

TEST(Quit, TerminationEndsTheProgramAndTheProgramItStartedThroughTheirExitHooks) {
  struct Case { const char* clock; int signal; } cases[] = {
      {"virtual", SIGTERM}, {"virtual", SIGINT}, {"real", SIGTERM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clock) + " " + std::to_string(c.signal));
    // Started without waiting for its end, because the signal has to arrive while both programs
    // run.
    auto running = testsupport::startProgram(
        probe, {{"VELMOR_PROBE", "exec-waiter"}, {"VELMOR_CLOCK", c.clock}, {"VELMOR_MACHINE_FD", ""}},
        probeDir);
    // The signal must not go out before the programs report ready, or it could end the parent
    // before there is a child or a hook to observe.
    ASSERT_TRUE(testsupport::waitForOutput(running, "ready\n"));
    kill(running.pid, c.signal);  // only the parent: the child learns it through the machine
    auto run = testsupport::finishProgram(running, 30);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("hook child\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("hook parent\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("status"), std::string::npos) << run.out;  // nothing ran after the child
  }
}

}  // namespace
