// The whole show when things go wrong around it: files of the show directory missing, a part
// that crashes, a sound card that cannot be opened, no display, and Ctrl+C or SIGTERM at moments
// all through the show. Each run is the real launcher, headless on the virtual clock, judged by
// its exit status, its text and its captured frames.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/show_capture.h"

using namespace testsupport;

namespace {

const std::string showDir = VELMOR_SHOW_DIR;
const std::vector<std::string> allFiles(std::begin(showFiles), std::end(showFiles));

int countLines(const std::string& output, const std::string& line) {
  int count = 0;
  for (size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1)) count++;
  return count;
}

bool shows(const std::vector<Shot>& shots, Phase phase) {
  return std::any_of(shots.begin(), shots.end(), [phase](const Shot& s) { return s.phase == phase; });
}

// Did part one show its effects (anything lit on its 320 x 200 screen)?
bool partOneLit(std::vector<Shot>& shots) {
  for (Shot* s : partOneShots(shots))
    if (litPixels(s->load(), 0, 0, 320, 200, 4) > 0) return true;
  return false;
}

void writeScript(const std::string& path, const std::string& body) {
  std::ofstream out(path);
  out << "#!/bin/sh\n" << body << "\n";
  out.close();
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace

// A missing file: the part that needs it ends with its one-line report, the launcher goes on.
TEST(Faults, AMissingFileEndsOnlyThePartThatNeedsIt) {
  struct Case {
    const char* missing;
    const char* reported;   // the line in the output, or "" for none
    int reports;            // how many times (once per part that meets the fault)
    bool partOne, partTwo;  // which parts showed their pictures
  };
  const Case cases[] = {
      {"velmor.exe", "Runtime error 2: velmor.exe: file not found", 2, false, false},
      {"velmor1.dat", "", 0, false, true},
      {"velmor2.dat", "", 0, true, false},
      {"velmor1.s3m", "MIDAS Error: Unable to open file", 1, false, true},
      {"velmor2.s3m", "MIDAS Error: Unable to open file", 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("without ") + c.missing);
    TempDir dir, capture;
    std::vector<std::string> files;
    for (const std::string& f : allFiles)
      if (f != c.missing) files.push_back(f);
    copyShowFiles(showDir, dir, files);
    // Without velmor.exe the launcher itself is started under another name.
    std::string launcher = dir.file("velmor.exe");
    if (std::string(c.missing) == "velmor.exe") {
      copyShowFiles(showDir, dir, {"velmor.exe"});
      std::filesystem::rename(dir.file("velmor.exe"), dir.file("start.exe"));
      launcher = dir.file("start.exe");
    }
    const RunResult result =
        runProgram(launcher,
                   {{"VELMOR_VIDEO", "headless"}, {"VELMOR_CLOCK", "virtual"}, {"SDL_AUDIODRIVER", "dummy"},
                    {"VELMOR_KEYS", "0.5:5"}, {"VELMOR_CAPTURE", capture.path()}, {"VELMOR_CAPTURE_EVERY", "70"}},
                   dir.path(), 60);
    EXPECT_EQ(result.status, 0) << result.err;
    if (*c.reported) {
      EXPECT_EQ(countLines(result.out, c.reported), c.reports) << result.out;
    }
    EXPECT_EQ(result.err.find("velmor: waiting"), std::string::npos) << result.err;
    std::vector<Shot> shots = readShots(capture.path());
    EXPECT_EQ(partOneLit(shots), c.partOne);
    EXPECT_EQ(shows(shots, Phase::credits) && shows(shots, Phase::text50), c.partTwo);
  }
}

// A part that dies from a signal or fails with a status of its own, at once or while it runs: the
// launcher goes on with the next part and ends with exit code 0.
TEST(Faults, APartThatCrashesDoesNotStopTheShow) {
  enum Lit { no, yes, either };
  struct Case {
    const char* part;
    const char* body;
    Lit partOne;
    bool partTwo;
  };
  // The real part one, killed with SIGSEGV a moment into its run (its own file renamed).
  const char* killedWhileRunning = "./velmor1.real & p=$!\nsleep 0.3\nkill -SEGV $p\nwait $p\nkill -SEGV $$";
  const Case cases[] = {
      {"velmor1.dat", "kill -SEGV $$", no, true},
      {"velmor1.dat", "exit 139", no, true},
      {"velmor1.dat", killedWhileRunning, either, true},
      {"velmor2.dat", "kill -ABRT $$", yes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.part) + ": " + c.body);
    TempDir dir, capture;
    std::vector<std::string> files;
    for (const std::string& f : allFiles)
      if (f != c.part) files.push_back(f);
    copyShowFiles(showDir, dir, files);
    std::filesystem::copy_file(showDir + "/velmor1.dat", dir.file("velmor1.real"));
    writeScript(dir.file(c.part), c.body);
    const RunResult result = runShow(dir.path(), "0.5:5", capture.path(), 70);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<Shot> shots = readShots(capture.path());
    if (c.partOne != either) {
      EXPECT_EQ(partOneLit(shots), c.partOne == yes);
    }
    EXPECT_EQ(shows(shots, Phase::credits) && shows(shots, Phase::text50), c.partTwo);
  }
}

// A sound card chosen but no audio output to be had: both parts say so in one line and end with
// exit code 0, part one first, then part two.
TEST(Faults, NoAudioDeviceEndsEachPartWithTheMusicError) {
  const char* const choices[] = {"0.5:1 0.6:2 0.7:7", "0.5:2 0.6:1 0.7:1", "0.5:3 0.6:3 0.7:4", "0.5:4 0.6:6 0.7:5"};
  for (const char* keys : choices) {
    SCOPED_TRACE(keys);
    TempDir capture;
    const RunResult result = runShow(showDir, keys, capture.path(), 10, {{"SDL_AUDIODRIVER", "nosuchdriver"}}, 60);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(countLines(result.out, "MIDAS Error: Unable to detect Sound Device\n"), 2) << result.out;
    std::vector<Shot> shots = readShots(capture.path());
    EXPECT_FALSE(partOneLit(shots));
    EXPECT_FALSE(shows(shots, Phase::scroller));
  }
}

// Without a display the show runs headless on the virtual clock by itself, and asked for a window
// it says in one line that it runs headless and shows the same frames.
TEST(Faults, WithoutADisplayTheShowRunsHeadless) {
  TempDir partOneOnly;
  copyShowFiles(showDir, partOneOnly, {"velmor.exe", "velmor1.dat", "velmor1.s3m"});
  struct Case {
    const char* video;
    const char* message;
  };
  const Case cases[] = {{"", "velmor: no display; running headless\n"},
                        {"window", "velmor: no window could be opened; running headless\n"}};
  std::vector<uint64_t> hashes[2];
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(cases[i].video);
    TempDir capture;
    const RunResult result =
        runProgram(partOneOnly.file("velmor.exe"),
                   {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"VELMOR_VIDEO", cases[i].video}, {"VELMOR_CLOCK", ""},
                    {"SDL_AUDIODRIVER", "dummy"}, {"VELMOR_KEYS", "0.5:5 113:ESC"},
                    {"VELMOR_CAPTURE", capture.path()}, {"VELMOR_CAPTURE_EVERY", "70"}},
                   partOneOnly.path(), 60);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, cases[i].message);
    std::vector<Shot> shots = readShots(capture.path());
    EXPECT_TRUE(partOneLit(shots));
    for (const Shot& s : shots) hashes[i].push_back(fileHash(s.png));
  }
  EXPECT_GT(hashes[0].size(), 100u);
  EXPECT_EQ(hashes[0], hashes[1]);
}

// ---- Ctrl+C and SIGTERM ----

namespace {

// A moment of the show: the first captured frame of a phase at or after a retrace.
struct Moment {
  const char* what;
  Phase phase;
  uint64_t fromRetrace;
};

const Moment moments[] = {
    {"menu", Phase::text25, 40},           {"intro", Phase::mode13h, 1400},
    {"text page", Phase::mode13h, 10500},  {"ending", Phase::mode13h, 34600},
    {"credits", Phase::credits, 0},        {"scroller", Phase::scroller, 0},
    {"cube screen", Phase::text50, 0},
};

// The processes of a session still alive.
std::vector<int> sessionMembers(pid_t session) {
  std::vector<int> members;
  DIR* proc = opendir("/proc");
  if (!proc) return members;
  while (dirent* entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    if (getsid(pid) == session) members.push_back(pid);
  }
  closedir(proc);
  return members;
}

bool sameTerminal(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool momentReached(const std::string& capture, const Moment& m) {
  // Only the newest few files: the list grows through the run.
  const std::vector<std::string> names = listFiles(capture, "frame-");
  for (size_t i = names.size() > 6 ? names.size() - 6 : 0; i < names.size(); i++) {
    if (names[i].size() != 17 || names[i].substr(13) != ".png") continue;
    if (std::stoull(names[i].substr(6, 7)) < m.fromRetrace) continue;
    if (phaseOfFrame(capture + "/" + names[i]) == m.phase) return true;
  }
  return false;
}

}  // namespace

// Ctrl+C in the show's terminal (SIGINT to all its processes) and SIGTERM to the launcher alone,
// at moments all through the show: the show ends with exit code 0 within seconds, no process of
// it is left, and the terminal is set as it was before.
TEST(Faults, InterruptOrTerminateEndsTheShowCleanly) {
  for (const Moment& m : moments) {
    for (const int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(m.what) + (signal == SIGINT ? ", Ctrl+C" : ", SIGTERM"));
      TempDir capture, logs;
      const int master = posix_openpt(O_RDWR | O_NOCTTY);
      ASSERT_GE(master, 0);
      ASSERT_EQ(grantpt(master), 0);
      ASSERT_EQ(unlockpt(master), 0);
      const char* slaveName = ptsname(master);
      ASSERT_NE(slaveName, nullptr);
      const std::string slavePath = slaveName;
      const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
      ASSERT_GE(slave, 0);
      termios before {};
      ASSERT_EQ(tcgetattr(slave, &before), 0);

      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        setsid();  // a session of its own with the terminal as its controlling terminal
        const int tty = open(slavePath.c_str(), O_RDWR);
        const int out = open(logs.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(logs.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (tty < 0 || out < 0 || err < 0 || chdir(showDir.c_str()) != 0) _exit(126);
        dup2(tty, 0);
        dup2(out, 1);
        dup2(err, 2);
        setenv("VELMOR_VIDEO", "headless", 1);
        setenv("VELMOR_CLOCK", "virtual", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("VELMOR_KEYS", "0.5:5", 1);
        setenv("VELMOR_CAPTURE", capture.path().c_str(), 1);
        setenv("VELMOR_CAPTURE_EVERY", "35", 1);
        execl("./velmor.exe", "./velmor.exe", static_cast<char*>(nullptr));
        _exit(127);
      }

      // Wait for the moment, then send the signal.
      const auto start = std::chrono::steady_clock::now();
      auto waited = [&] { return std::chrono::steady_clock::now() - start; };
      int status = 0;
      bool ended = false;
      while (!momentReached(capture.path(), m) && waited() < std::chrono::seconds(60)) {
        if (waitpid(child, &status, WNOHANG) == child) {
          ended = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_FALSE(ended) << "the show ended before the moment";
      // The running show reads its keys from the terminal, which it has set to raw input.
      termios during {};
      ASSERT_EQ(tcgetattr(slave, &during), 0);
      EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
      EXPECT_NE(during.c_lflag & ISIG, 0u);  // Ctrl+C still reaches the programs as SIGINT
      if (!ended) {
        if (signal == SIGINT) {
          const char interrupt = 3;  // what the terminal turns into SIGINT for its foreground
          EXPECT_EQ(write(master, &interrupt, 1), 1);
        } else {
          kill(child, SIGTERM);
        }
        const auto sent = std::chrono::steady_clock::now();
        while (waitpid(child, &status, WNOHANG) != child) {
          if (std::chrono::steady_clock::now() - sent > std::chrono::seconds(10)) {
            ADD_FAILURE() << "still running 10 s after the signal";
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            break;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }
      EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(logs.file("err"));
      }
      // Nothing of the show is left: no process in its session (the machine's memory goes with
      // the last one), and the terminal as it was.
      std::vector<int> left;
      for (int tries = 0; tries < 100; tries++) {
        left = sessionMembers(child);
        if (left.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(left.empty()) << left.size() << " processes left";
      for (int pid : left) kill(pid, SIGKILL);
      termios after {};
      ASSERT_EQ(tcgetattr(slave, &after), 0);
      EXPECT_TRUE(sameTerminal(before, after));
      close(slave);
      close(master);
    }
  }
}
