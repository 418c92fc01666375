// velmor-lab as a developer runs it: from any folder, its list of slots, one effect captured into
// a folder named from where it was started, and what it says when it cannot run.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "part1/frame_show.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// The shell moves to another folder before it starts the program, so this path has to be absolute.
const std::string lab = std::string(VELMOR_BINARY_DIR) + "/part1/velmor-lab";

struct Shell {
  // Stays -1 when the pipe cannot be opened, a value no test here expects, so a failed start
  // cannot pass.
  int status = -1;
  std::string out, err;
};

// Runs the lab with arguments in `folder`, headless and silent.
Shell runLab(const std::string& program, const std::string& arguments, const std::string& folder,
             const std::string& settings = "") {
  TempDir scratch;
  const std::string errFile = scratch.file("err");
  // Folder and program are quoted and must hold no single quote. Settings and arguments are left
  // bare so that the shell splits them: "1 1 1" arrives as three arguments. Settings stand after
  // the fixed variables, so env lets them override one of the same name.
  const std::string command = "cd '" + folder + "' && env VELMOR_VIDEO=headless SDL_AUDIODRIVER=dummy VELMOR_MACHINE_FD= " +
                              settings + " '" + program + "' " + arguments + " </dev/null 2>'" + errFile + "'";
  Shell result;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  // Reads to the end before pclose, so the program never blocks on a full pipe or loses its reader
  // while still printing.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
  const int status = pclose(pipe);
  // An ordinary end gives its exit code. An end by a signal gives 128 plus its number, as shells
  // report it, so signal 11 becomes 139.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Read only after pclose has waited for the command, and while the scratch folder is still in
  // scope.
  result.err = testsupport::readFile(errFile);
  return result;
}

TEST(LabProgram, ListsEverySlotFromAnotherFolderAndEndsWithStatusZero) {
  for (const char* arguments : {"", "--help"}) {
    SCOPED_TRACE(arguments);
    const Shell listed = runLab(lab, arguments, "/");
    EXPECT_EQ(listed.status, 0) << listed.err;
    for (int slot = frame::firstSlot; slot <= frame::lastSlot; ++slot) {
      char line[64];
      // The number is padded to two places, so slot 7 begins " 7 ". The closing newline keeps a
      // name from matching the start of a longer one.
      std::snprintf(line, sizeof line, "%2d %s\n", slot, part1::slotName(slot));
      EXPECT_NE(listed.out.find(line), std::string::npos) << line << " is not in:\n" << listed.out;
    }
  }
}

// --help explains the arguments and RUNS and lists the slots; --version names the program, its
// version and its licences; both end with status 0 and print only to the standard output.
TEST(LabProgram, AnswersHelpAndVersion) {
  const Shell help = runLab(lab, "--help", "/");
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.err, "");
  for (const char* wanted : {"Usage: velmor-lab SLOT|NAME [RUNS]", "RUNS is how many times", "0 for endless",
                             "-h, --help", "--version", "Exit status:", "Report problems to"})
    EXPECT_NE(help.out.find(wanted), std::string::npos) << wanted << " is not in:\n" << help.out;
  const Shell version = runLab(lab, "--version", "/");
  EXPECT_EQ(version.status, 0) << version.err;
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(version.out.rfind("velmor-lab ", 0), 0u) << version.out;
  EXPECT_NE(version.out.find("Copyright (C) "), std::string::npos) << version.out;
  EXPECT_NE(version.out.find("CC BY 4.0"), std::string::npos) << version.out;
}

TEST(LabProgram, RunsAnEffectFromAnyFolderAndCapturesWhereItWasStarted) {
  TempDir caller;
  const Shell run = runLab(lab, std::string(part1::slotName(frame::firstGroupSlot)) + " 1", caller.path(),
                           "VELMOR_CAPTURE=frames VELMOR_CAPTURE_EVERY=350");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> frames = testsupport::listFiles(caller.file("frames"), "frame-");
  // Stops the test here, because back() on an empty list below would be undefined.
  ASSERT_FALSE(frames.empty());
  testsupport::IndexedImage image;
  ASSERT_TRUE(testsupport::readIndexedPng(caller.file("frames/" + frames.back()), image));
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 200u);
  // Catches a relative capture folder resolved against the show directory. A folder of that name
  // left there earlier fails this too.
  EXPECT_FALSE(fs::exists(std::string(VELMOR_SHOW_DIR) + "/frames"));
}

TEST(LabProgram, SaysWhatIsWrongWithItsArgumentsOrAMissingShow) {
  struct Case {
    const char* name;
    const char* arguments;
    int status;
    const char* says;
  };
  // Bad arguments end with status 2, the missing show below with 1. The "21" row holds only while
  // the last slot is below 21.
  const Case cases[] = {
      {"no such slot", "nosuch", 2, "no slot \"nosuch\""},
      {"slot out of range", "21", 2, "no slot \"21\""},
      {"runs not a count", "1 many", 2, "RUNS must be a count"},
      {"negative runs", "1 -1", 2, "RUNS must be a count"},
      {"too many arguments", "1 1 1", 2, "usage: velmor-lab"},
      {"an unknown option", "--fast", 2, "unknown option \"--fast\""},
      {"a version with more", "--version 1", 2, "unknown option \"--version\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Shell run = runLab(lab, c.arguments, "/");
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  // a copy of the program with no show near it
  TempDir alone;
  fs::copy_file(lab, alone.file("velmor-lab"));
  // Sets the mode outright, so the copy can be run whatever the copying left.
  fs::permissions(alone.file("velmor-lab"), fs::perms::owner_all);
  const Shell lost = runLab(alone.file("velmor-lab"), "1", "/");
  EXPECT_EQ(lost.status, 1);
  EXPECT_NE(lost.err.find("no show directory"), std::string::npos) << lost.err;
}

}  // namespace
