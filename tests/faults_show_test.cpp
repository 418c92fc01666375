// The whole show when things go wrong around it: files of the show directory missing, a part
// that crashes, a sound card that cannot be opened, no display, and Ctrl+C or SIGTERM at moments
// all through the show. Each run is the real launcher, headless on the virtual clock, judged by
// its exit status, its text and its captured frames.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/capture/capture.h"
#include "pc/frame.h"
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

// Runs `launcher` in a damaged show directory, headless with part one chosen and a frame captured
// every second: the show ends with status 0, `reported` is on the output `reports` times (none
// when empty), and `partOne` and `partTwo` say which parts showed their pictures.
void expectTheShowGoesOn(const std::string& launcher, const TempDir& dir, const char* reported, int reports,
                         bool partOne, bool partTwo) {
  TempDir capture;
  const RunResult result =
      runProgram(launcher,
                 {{"VELMOR_VIDEO", "headless"}, {"VELMOR_CLOCK", "virtual"}, {"SDL_AUDIODRIVER", "dummy"},
                  {"VELMOR_KEYS", "0.5:5"}, {"VELMOR_CAPTURE", capture.path()}, {"VELMOR_CAPTURE_EVERY", "70"}},
                 dir.path(), 60);
  EXPECT_EQ(result.status, 0) << result.err;
  if (*reported) {
    EXPECT_EQ(countLines(result.out, reported), reports) << result.out;
  }
  EXPECT_EQ(result.err.find("velmor: waiting"), std::string::npos) << result.err;
  std::vector<Shot> shots = readShots(capture.path());
  EXPECT_EQ(partOneLit(shots), partOne);
  EXPECT_EQ(shows(shots, Phase::credits) && shows(shots, Phase::text50), partTwo);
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
    TempDir dir;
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
    expectTheShowGoesOn(launcher, dir, c.reported, c.reports, c.partOne, c.partTwo);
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

// A sound card chosen on a host without audio output: the card is the machine's, and it is there.
// Its music is mixed into nothing with the same timing, one line says so, and the show plays to
// its end with the frames it shows on a host with an output. What the card itself refuses (a bad
// player option) still ends each part with the player's text.
TEST(Faults, ASoundCardWithoutAudioOutputPlaysTheShowWithoutSound) {
  const std::string keys = "0.5:4 0.6:2 0.7:1 100:ESC 200:x";
  const char* const drivers[] = {"dummy", "nosuchdriver"};
  std::vector<uint64_t> hashes[2];
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(drivers[i]);
    TempDir capture;
    const RunResult result = runShow(showDir, keys, capture.path(), 20, {{"SDL_AUDIODRIVER", drivers[i]}}, 120);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(countLines(result.err, "velmor: no audio output on this machine: playing without sound\n"), i)
        << result.err;
    EXPECT_EQ(result.err.find("ALSA"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("MIDAS"), std::string::npos) << result.out;
    std::vector<Shot> shots = readShots(capture.path());
    EXPECT_TRUE(partOneLit(shots));
    EXPECT_TRUE(shows(shots, Phase::credits) && shows(shots, Phase::scroller) && shows(shots, Phase::text50));
    for (const Shot& s : shots) hashes[i].push_back(fileHash(s.png));
  }
  EXPECT_GT(hashes[0].size(), 100u);
  EXPECT_EQ(hashes[0], hashes[1]);

  TempDir capture;
  const RunResult refused =
      runShow(showDir, "0.5:1 0.6:2 0.7:7", capture.path(), 10, {{"SDL_AUDIODRIVER", "nosuchdriver"}, {"MIDAS", "-oz"}}, 60);
  EXPECT_EQ(refused.status, 0) << refused.err;
  EXPECT_EQ(countLines(refused.out, "MIDAS Error: Invalid output mode character\n"), 2) << refused.out;
  std::vector<Shot> shots = readShots(capture.path());
  EXPECT_FALSE(partOneLit(shots));
  EXPECT_FALSE(shows(shots, Phase::scroller));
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

// The show started as from a shell with job control: a session of its own whose controlling
// terminal is a pseudo-terminal, a small shell as its leader that runs the launcher as the
// foreground job (a process group of its own) and waits for it, the launcher's standard input that
// terminal and its output in files.
class TerminalShow {
 public:
  // Starts velmor.exe in `directory` with the headless virtual-clock settings and `environment`.
  // With `ignoreHangUp` the shell and the launcher ignore the hang-up signal, as under nohup.
  void start(const std::string& directory, const Environment& environment, bool ignoreHangUp = false) {
    ignoreHangUp_ = ignoreHangUp;
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    const char* slaveName = ptsname(master_);
    ASSERT_NE(slaveName, nullptr);
    const std::string slavePath = slaveName;
    slave_ = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    shell_ = fork();
    ASSERT_GE(shell_, 0);
    if (shell_ == 0) runShell(slavePath, directory, environment, report[1]);
    close(report[1]);
    ASSERT_EQ(read(report[0], &launcher_, sizeof launcher_), ssize_t(sizeof launcher_));
    close(report[0]);
  }

  ~TerminalShow() {
    if (shell_ > 0 && !ended_) {
      kill(-launcher_, SIGKILL);
      kill(shell_, SIGKILL);
      waitpid(shell_, nullptr, 0);
    }
    for (int pid : shell_ > 0 ? sessionMembers(shell_) : std::vector<int>{}) kill(pid, SIGKILL);
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  // The launcher's process (its group is the terminal's foreground job).
  pid_t pid() const { return launcher_; }
  bool ended() const { return ended_; }
  // The launcher's exit status, or 128 + the signal that ended it.
  int status() const { return status_; }
  std::string err() const { return readFile(logs_.file("err")); }

  // The launcher ended by itself (collects its status).
  bool endedByItself() {
    int status = 0;
    if (!ended_ && waitpid(shell_, &status, WNOHANG) == shell_) {
      ended_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 255;
    }
    return ended_;
  }

  // Waits up to `limit` for the launcher's end; false when it was still running (then killed).
  bool waitForEnd(std::chrono::seconds limit) {
    const auto sent = std::chrono::steady_clock::now();
    while (!endedByItself()) {
      if (std::chrono::steady_clock::now() - sent > limit) {
        kill(-launcher_, SIGKILL);
        kill(-launcher_, SIGCONT);
        while (!endedByItself()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Waits up to `limit` until the launcher has stopped (Ctrl+Z); false when it did not.
  bool waitForStop(std::chrono::seconds limit) const {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < limit) {
      const std::string stat = readFile("/proc/" + std::to_string(launcher_) + "/stat");
      const size_t name = stat.rfind(')');
      if (name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'T') return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The terminal hangs up (its other end is closed, as when a terminal window is closed).
  void hangUp() {
    close(master_);
    master_ = -1;
  }

  // Types bytes on the terminal, as a person would.
  void type(const std::string& bytes) { EXPECT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  termios terminal() const {
    termios now {};
    EXPECT_EQ(tcgetattr(slave_, &now), 0);
    return now;
  }
  bool terminalRaw() const { return (terminal().c_lflag & (ICANON | ECHO)) == 0; }
  bool terminalAsBefore() const { return sameTerminal(before_, terminal()); }

  // Waits up to `limit` until `holds` is true of the terminal.
  template <typename Test>
  bool waitForTerminal(Test holds, std::chrono::seconds limit) const {
    const auto start = std::chrono::steady_clock::now();
    while (!holds(*this)) {
      if (std::chrono::steady_clock::now() - start > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // The processes of the show still alive, a moment after its end.
  std::vector<int> processesLeft() const {
    std::vector<int> left;
    for (int tries = 0; tries < 100; tries++) {
      left = sessionMembers(shell_);
      if (left.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return left;
  }

 private:
  // The session's leader: starts the launcher as its foreground job, tells its process number,
  // waits for its end (not for its stops, as a shell with job control) and ends with its status.
  [[noreturn]] void runShell(const std::string& slavePath, const std::string& directory,
                             const Environment& environment, int report) {
    setsid();
    close(master_);  // the test's end of the terminal alone: closing it hangs the terminal up
    const int tty = open(slavePath.c_str(), O_RDWR);  // the session's controlling terminal
    if (tty < 0) _exit(126);
    signal(SIGTTOU, SIG_IGN);  // handing the terminal to the job from the background
    if (ignoreHangUp_) signal(SIGHUP, SIG_IGN);  // inherited by the job
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      tcsetpgrp(tty, getpid());
      signal(SIGTTOU, SIG_DFL);
      const int out = open(logs_.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(logs_.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(126);
      dup2(tty, 0);
      dup2(out, 1);
      dup2(err, 2);
      setenv("VELMOR_VIDEO", "headless", 1);
      setenv("VELMOR_CLOCK", "virtual", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      for (const auto& [name, value] : environment) {
        if (value.empty()) unsetenv(name.c_str());
        else setenv(name.c_str(), value.c_str(), 1);
      }
      execl("./velmor.exe", "./velmor.exe", static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(job, job);
    tcsetpgrp(tty, job);
    if (write(report, &job, sizeof job) != ssize_t(sizeof job)) _exit(126);
    int status = 0;
    while (waitpid(job, &status, 0) < 0 && errno == EINTR) {}
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }

  int master_ = -1, slave_ = -1;
  bool ignoreHangUp_ = false;
  termios before_ {};
  pid_t shell_ = -1, launcher_ = -1;
  bool ended_ = false;
  int status_ = 0;
  TempDir logs_;
};

}  // namespace

// Ctrl+C in the show's terminal (SIGINT to all its processes) and SIGTERM to the launcher alone,
// at moments all through the show: the show ends with exit code 0 within seconds, no process of
// it is left, and the terminal is set as it was before.
TEST(Faults, InterruptOrTerminateEndsTheShowCleanly) {
  for (const Moment& m : moments) {
    for (const int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(m.what) + (signal == SIGINT ? ", Ctrl+C" : ", SIGTERM"));
      TempDir capture;
      TerminalShow show;
      show.start(showDir, {{"VELMOR_KEYS", "0.5:5"}, {"VELMOR_CAPTURE", capture.path()}, {"VELMOR_CAPTURE_EVERY", "35"}});
      ASSERT_FALSE(testing::Test::HasFatalFailure());

      // Wait for the moment, then send the signal.
      const auto start = std::chrono::steady_clock::now();
      while (!momentReached(capture.path(), m) && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        if (show.endedByItself()) break;
        else std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_FALSE(show.ended()) << "the show ended before the moment";
      // The running show reads its keys from the terminal, which it has set to raw input.
      EXPECT_TRUE(show.terminalRaw());
      EXPECT_NE(show.terminal().c_lflag & ISIG, 0u);  // Ctrl+C still reaches the programs as SIGINT
      if (!show.ended()) {
        if (signal == SIGINT) show.type("\x03");  // what the terminal turns into SIGINT for its foreground
        else kill(show.pid(), SIGTERM);
        EXPECT_TRUE(show.waitForEnd(std::chrono::seconds(10))) << "still running 10 s after the signal";
      }
      EXPECT_EQ(show.status(), 0) << show.err();
      // Nothing of the show is left: no process in its session (the machine's memory goes with
      // the last one), and the terminal as it was.
      const std::vector<int> left = show.processesLeft();
      EXPECT_TRUE(left.empty()) << left.size() << " processes left";
      EXPECT_TRUE(show.terminalAsBefore());
    }
  }
}

namespace {

// Is the launcher running a part now (another process in its session than the shell and it)?
bool partRunning(const TerminalShow& show) { return sessionMembers(getsid(show.pid())).size() >= 3; }

}  // namespace

// A closed terminal (SIGHUP to the launcher) or Ctrl+\ (SIGQUIT to the foreground job), in the
// menu and while part one runs: the show ends through its exit hooks as on SIGTERM, with status 0,
// no process left and the terminal as it was.
TEST(Faults, HangUpOrQuitEndsTheShowAndGivesTheTerminalBack) {
  struct Case {
    const char* what;
    const char* keys;  // none: the menu waits for the terminal
    bool inPartOne;
  };
  for (const Case& c : {Case{"menu", "", false}, Case{"part one", "0.5:5", true}}) {
    for (const int signal : {SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(c.what) + (signal == SIGHUP ? ", SIGHUP" : ", Ctrl+\\"));
      TerminalShow show;
      show.start(showDir, {{"VELMOR_KEYS", c.keys}});
      ASSERT_FALSE(testing::Test::HasFatalFailure());
      ASSERT_TRUE(show.waitForTerminal([](const TerminalShow& s) { return s.terminalRaw(); }, std::chrono::seconds(20)));
      if (c.inPartOne) {
        ASSERT_TRUE(show.waitForTerminal(partRunning, std::chrono::seconds(20)));
      }
      if (signal == SIGQUIT) show.type("\x1c");
      else kill(show.pid(), SIGHUP);
      EXPECT_TRUE(show.waitForEnd(std::chrono::seconds(10))) << "still running 10 s after the signal";
      EXPECT_EQ(show.status(), 0) << show.err();
      EXPECT_TRUE(show.processesLeft().empty());
      EXPECT_TRUE(show.terminalAsBefore());
    }
  }
}

// Ctrl+Z in the menu or in part one stops the show with the terminal as it was (keys echo, lines
// need Enter); fg (SIGCONT to the job) makes it raw again, so that one key press answers the menu.
TEST(Faults, CtrlZGivesTheTerminalBackAndFgTakesItAgain) {
  for (const bool inPartOne : {false, true}) {
    SCOPED_TRACE(inPartOne ? "part one" : "menu");
    TerminalShow show;
    show.start(showDir, {{"VELMOR_KEYS", inPartOne ? "0.5:5" : ""}});
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_TRUE(show.waitForTerminal([](const TerminalShow& s) { return s.terminalRaw(); }, std::chrono::seconds(20)));
    if (inPartOne) {
      ASSERT_TRUE(show.waitForTerminal(partRunning, std::chrono::seconds(20)));
    }
    show.type("\x1a");
    ASSERT_TRUE(show.waitForStop(std::chrono::seconds(10)));
    EXPECT_TRUE(show.terminalAsBefore());
    kill(-show.pid(), SIGCONT);
    EXPECT_TRUE(show.waitForTerminal([](const TerminalShow& s) { return s.terminalRaw(); }, std::chrono::seconds(10)));
    if (!inPartOne) {
      // the menu takes the choice without Enter: part one starts
      show.type("5");
      EXPECT_TRUE(show.waitForTerminal(partRunning, std::chrono::seconds(20)));
    }
    kill(show.pid(), SIGTERM);
    EXPECT_TRUE(show.waitForEnd(std::chrono::seconds(10)));
    EXPECT_EQ(show.status(), 0) << show.err();
    EXPECT_TRUE(show.terminalAsBefore());
  }
}

namespace {

// Starts the launcher in `dir` with a stand-in for part one that does not look at the machine's
// quit flag: it traps the ending signals (writing "ended" and exiting 0), writes "started" once
// the trap is set, and waits.
RunningProgram startWithStandInPartOne(const TempDir& dir, const Environment& more = {}) {
  copyShowFiles(showDir, dir, {"velmor.exe", "velmor2.dat", "velmor2.s3m"});
  writeScript(dir.file("velmor1.dat"),
              "trap 'echo ended >ended; exit 0' TERM HUP QUIT INT\n: >started\nwhile :; do sleep 0.05; done");
  Environment environment = {{"VELMOR_VIDEO", "headless"}, {"VELMOR_CLOCK", "virtual"}, {"SDL_AUDIODRIVER", "dummy"},
                             {"VELMOR_KEYS", "0.5:5"}};
  environment.insert(environment.end(), more.begin(), more.end());
  return startProgram(dir.file("velmor.exe"), environment, dir.path());
}

bool waitForFile(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return std::filesystem::exists(path);
}

}  // namespace

// SIGTERM, SIGHUP or SIGQUIT to the launcher alone while a part runs that does not look at the
// machine's quit flag (a stand-in part that only waits): the launcher passes the signal on, the
// part ends, and the show ends with status 0 within seconds.
TEST(Faults, TheLaunchersSignalReachesTheRunningPart) {
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    TempDir dir;
    RunningProgram running = startWithStandInPartOne(dir);
    ASSERT_GT(running.pid, 0);
    ASSERT_TRUE(waitForFile(dir.file("started")));
    kill(running.pid, signal);
    const RunResult result = finishProgram(running, 10);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(dir.file("ended")), "ended\n");
  }
}

// The same signal at the unlucky moments of starting a part, held open by a fork that returns
// late on one side (tests/support/slow_fork.cpp): to a launcher that has started the part but not
// yet learnt its process id, the part is running and gets the signal; to a launcher whose child
// has not yet started the part's program, the child ends before it starts it. Either way the show
// ends with status 0 within seconds.
// A terminal that hangs up while the launcher waits at its menu for a key, the hang-up signal
// ignored: no key can come any more, so the wait ends with status 3 (as without a terminal)
// instead of reading the dead terminal for ever.
TEST(Faults, AHungUpTerminalEndsTheWaitForAKey) {
  TerminalShow show;
  ASSERT_NO_FATAL_FAILURE(show.start(showDir, {{"VELMOR_KEYS", ""}}, true));
  ASSERT_TRUE(show.waitForTerminal([](const TerminalShow& s) { return s.terminalRaw(); }, std::chrono::seconds(20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // at the menu's key wait
  show.hangUp();
  ASSERT_TRUE(show.waitForEnd(std::chrono::seconds(20))) << "still reading its dead terminal";
  EXPECT_EQ(show.status(), 3);
  EXPECT_NE(show.err().find("a key that cannot come"), std::string::npos) << show.err();
}

TEST(Faults, ASignalAsThePartStartsStillEndsIt) {
  for (const bool slowParent : {true, false}) {
    SCOPED_TRACE(slowParent ? "the launcher late from fork" : "its child late from fork");
    TempDir dir;
    const std::string files = dir.file("fork");
    RunningProgram running = startWithStandInPartOne(dir, {{"LD_PRELOAD", SLOW_FORK_LIBRARY},
                                                           {"SLOW_FORK_SIDE", slowParent ? "parent" : "child"},
                                                           {"SLOW_FORK_FILES", files}});
    ASSERT_GT(running.pid, 0);
    ASSERT_TRUE(waitForFile(files + ".waiting"));
    if (slowParent) {
      ASSERT_TRUE(waitForFile(dir.file("started")));
    }
    kill(running.pid, SIGTERM);
    // the launcher's fork may return now; its child's only once the signal is kept for it
    if (slowParent) std::ofstream(files + ".go").close();
    const RunResult result = finishProgram(running, 10);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(dir.file("ended")), slowParent ? "ended\n" : "");
    EXPECT_EQ(std::filesystem::exists(dir.file("started")), slowParent);
  }
}

// A FIFO, a folder or a huge file in place of a show file: the part that opens it refuses it at
// once with its one-line report (the player's own text for a module, the I/O error report for the
// archive) and the show goes on. A module is refused above 64 MB before it is read.
TEST(Faults, AStrangeFileInPlaceOfAShowFileIsRefusedAtOnce) {
  enum Kind { fifo, folder, sparse };
  struct Case {
    const char* file;
    Kind kind;
    off_t size;             // sparse files
    const char* reported;   // the line in the output, or "" for none
    int reports;
    bool partOne, partTwo;  // which parts showed their pictures
  };
  constexpr off_t limit = 64 << 20;
  const Case cases[] = {
      {"velmor1.s3m", fifo, 0, "MIDAS Error: Unable to read file\n", 1, false, true},
      {"velmor2.s3m", folder, 0, "MIDAS Error: Unable to read file\n", 1, true, false},
      {"velmor1.s3m", sparse, limit + 1, "MIDAS Error: Not enough memory\n", 1, false, true},
      {"velmor1.s3m", sparse, off_t(30) << 30, "MIDAS Error: Not enough memory\n", 1, false, true},
      {"velmor1.s3m", sparse, limit, "MIDAS Error: Unknown module format\n", 1, false, true},
      {"velmor.exe", fifo, 0, "Runtime error 2: velmor.exe: file not found\n", 2, false, false},
      {"velmor.exe", folder, 0, "Runtime error 2: velmor.exe: file not found\n", 2, false, false},
      {"velmor1.dat", fifo, 0, "", 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.kind == fifo ? " a FIFO" : c.kind == folder ? " a folder" : " sparse ") +
                 (c.kind == sparse ? std::to_string(c.size) : ""));
    TempDir dir;
    copyShowFiles(showDir, dir, allFiles);
    std::string launcher = dir.file("velmor.exe");
    if (std::string(c.file) == "velmor.exe") {
      std::filesystem::rename(launcher, dir.file("start.exe"));
      launcher = dir.file("start.exe");
    } else {
      std::filesystem::remove(dir.file(c.file));
    }
    const std::string strange = dir.file(c.file);
    if (c.kind == fifo) {
      ASSERT_EQ(mkfifo(strange.c_str(), 0644), 0);
    }
    if (c.kind == folder) {
      ASSERT_TRUE(std::filesystem::create_directory(strange));
    }
    if (c.kind == sparse) {
      const int fd = open(strange.c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, c.size), 0);
      close(fd);
    }
    expectTheShowGoesOn(launcher, dir, c.reported, c.reports, c.partOne, c.partTwo);
  }
}

// A bad setting is refused with one line that shows its value quoted, every control character
// and byte that is not UTF-8 escaped (nothing reaches the terminal that could move its cursor or
// clear it), and a long value cut short with its length said. Key times are at most an hour.
TEST(Faults, ABadSettingIsShownQuotedAndEscaped) {
  struct Case {
    Environment settings;
    std::string line;  // the whole refusal line
  };
  const std::string keysAccept =
      "; accepted: space-separated SECONDS:KEY, SECONDS at most 3600, KEY a printable character, ESC, ENTER, SPACE or PAUSE\n";
  const Case cases[] = {
      {{{"VELMOR_PACE", "a\nb\x1b[2J\tc\r"}}, R"(VELMOR_PACE: bad value "a\nb\x1b[2J\tc\r"; accepted: retrace or none)" "\n"},
      {{{"VELMOR_PACE", "caf\xc3\xa9 \"q\" \\"}}, "VELMOR_PACE: bad value \"caf\xc3\xa9 \\\"q\\\" \\\\\"; accepted: retrace or none\n"},
      {{{"VELMOR_PACE", "\xc2\x9b" "2J \xff \xc3 \xe0\x80\x80 \x7f"}},
       R"(VELMOR_PACE: bad value "\xc2\x9b2J \xff \xc3 \xe0\x80\x80 \x7f"; accepted: retrace or none)" "\n"},
      {{{"VELMOR_PACE", std::string(100000, 'a')}},
       "VELMOR_PACE: bad value \"" + std::string(80, 'a') + "\"... (100000 bytes); accepted: retrace or none\n"},
      {{{"VELMOR_KEYS", "0.5:5 1000000:x"}}, "VELMOR_KEYS: bad value \"1000000:x\"" + keysAccept},
      {{{"VELMOR_KEYS", "0.5:5 3600.001:x"}}, "VELMOR_KEYS: bad value \"3600.001:x\"" + keysAccept},
      {{{"VELMOR_KEYS", "0.5:5 3601:PAUSE"}}, "VELMOR_KEYS: bad value \"3601:PAUSE\"" + keysAccept},
      // an hour is taken: the refusal is of the next setting read
      {{{"VELMOR_KEYS", "0.5:5 3600:x"}, {"VELMOR_PACE", "bad"}}, "VELMOR_PACE: bad value \"bad\"; accepted: retrace or none\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    Environment environment = {{"VELMOR_VIDEO", "headless"}, {"SDL_AUDIODRIVER", "dummy"}};
    environment.insert(environment.end(), c.settings.begin(), c.settings.end());
    const RunResult result = runProgram(showDir + "/velmor.exe", environment, showDir, 30);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.line);
  }
}

// A capture folder that is refused (a name too long for the system, a path too long for a frame's
// file name after it, a file on its way) leaves no folder behind; one that is taken is created with
// its missing parents.
TEST(Faults, ARefusedCaptureFolderCreatesNothing) {
  TempDir place;
  std::ofstream(place.file("file")) << "not a folder";
  std::string tooDeep = "made/";
  while (tooDeep.size() < 4200) tooDeep += "d/";
  for (const std::string& path : {"made/deeper/" + std::string(300, 'n') + "/frames", tooDeep + "frames",
                                  std::string("made/") + std::string(4090, 'x'), std::string("file/frames")}) {
    SCOPED_TRACE(path.substr(0, 30));
    const RunResult result = runProgram(showDir + "/velmor.exe",
                                        {{"VELMOR_VIDEO", "headless"}, {"VELMOR_CAPTURE", place.file(path)}}, showDir, 30);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("VELMOR_CAPTURE: bad value"), std::string::npos) << result.err;
    EXPECT_EQ(listFiles(place.path()), std::vector<std::string>{"file"});
  }
  TempDir launcherOnly;
  copyShowFiles(showDir, launcherOnly, {"velmor.exe"});
  const RunResult result = runShow(launcherOnly.path(), "0.5:5", place.file("made/deeper/frames"), 10);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(listFiles(place.file("made/deeper/frames"), "frame-").empty());
}

// With VELMOR_SVGA=off part two cannot set its screen: "Graphics error!" reaches the terminal of a
// headless run (where it is all the viewer sees of part two).
TEST(Faults, TheGraphicsErrorReachesTheTerminal) {
  const RunResult result = runShow(showDir, "0.5:5", "", 10, {{"VELMOR_SVGA", "off"}}, 60);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(countLines(result.out, "Graphics error!\n"), 1) << result.out;
}

namespace {

// Runs the show with its capture folder on a tmpfs of `kilobytes` of its own (mounted in a mount
// namespace of the run's own, so that no privilege is needed where user namespaces are allowed);
// what was captured is copied to `capture` afterwards. The status is 99 when no tmpfs could be had.
RunResult runShowOnAFullDisk(const TempDir& dir, const std::string& capture, int kilobytes) {
  const std::string disk = dir.file("disk");
  std::filesystem::create_directory(disk);
  writeScript(dir.file("inside"), "mount -t tmpfs -o size=" + std::to_string(kilobytes) + "k tmpfs " + disk +
                                      " || exit 99\n" + showDir + "/velmor.exe\nstatus=$?\ncp -a " + disk + "/. " +
                                      capture + "/\nexit $status");
  writeScript(dir.file("full-disk"), "exec unshare --user --map-root-user --mount " + dir.file("inside"));
  return runProgram(dir.file("full-disk"),
                    {{"VELMOR_VIDEO", "headless"}, {"VELMOR_CLOCK", "virtual"}, {"SDL_AUDIODRIVER", "dummy"},
                     {"VELMOR_KEYS", "0.5:5"}, {"VELMOR_CAPTURE", disk}, {"VELMOR_CAPTURE_EVERY", "70"}},
                    showDir, 60);
}

}  // namespace

// Captures on a full disk (a tmpfs of 64 KB, which part one's first frames fill): one line says
// so, capturing stops, every file left is a whole frame (nothing partial, no temporary file), and
// the show ends with status 1.
TEST(Faults, CapturesOnAFullDiskStopAtTheFirstFailure) {
  if (const std::string why = privateTmpfsRefusal(); !why.empty())
    GTEST_SKIP() << "a private tmpfs is refused here (" << why << ")";
  TempDir dir, capture;
  const RunResult result = runShowOnAFullDisk(dir, capture.path(), 64);
  ASSERT_NE(result.status, 99) << "the tmpfs could not be mounted: " << result.err;
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(countLines(result.err, "velmor: cannot write "), 1) << result.err;
  EXPECT_NE(result.err.find(": No space left on device; capturing stopped\n"), std::string::npos) << result.err;
  const std::vector<std::string> left = listFiles(capture.path());
  ASSERT_FALSE(left.empty());  // the menu's frames fit
  for (const std::string& name : left) {
    SCOPED_TRACE(name);
    ASSERT_EQ(name.rfind("frame-", 0), 0u);
    if (name.size() > 4 && name.substr(name.size() - 4) == ".png") {
      IndexedImage image;
      EXPECT_TRUE(readIndexedPng(capture.file(name), image));
      if (image.width == 720 || image.width == 640) {
        // a text frame keeps its text file: a frame is whole or not there
        EXPECT_TRUE(std::filesystem::exists(capture.file(name.substr(0, name.size() - 4) + ".txt")));
      }
    }
  }
}

// A capture folder prepared by someone else, with symlinks named like the next frames (one to a
// file of theirs, one to a name that does not exist yet): neither is followed, their targets stay
// as they were, and capturing stops with one line and status 1.
TEST(Faults, CapturesNeverFollowASymlink) {
  TempDir capture, victim;
  std::ofstream(victim.file("precious")) << "keep me";
  ASSERT_EQ(symlink(victim.file("precious").c_str(), capture.file("frame-0000070.png").c_str()), 0);
  ASSERT_EQ(symlink(victim.file("created").c_str(), capture.file("frame-0000070.txt").c_str()), 0);
  ASSERT_EQ(symlink(victim.file("created").c_str(), capture.file("frame-0000140.png").c_str()), 0);
  TempDir launcherOnly;
  copyShowFiles(showDir, launcherOnly, {"velmor.exe"});
  const RunResult result = runShow(launcherOnly.path(), "3:5", capture.path(), 70);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "velmor: cannot write " + capture.path() +
                            "/frame-0000070.png: a symlink is in its place; capturing stopped\n");
  EXPECT_EQ(readFile(victim.file("precious")), "keep me");
  EXPECT_FALSE(std::filesystem::exists(victim.file("created")));
  EXPECT_EQ(listFiles(capture.path()), (std::vector<std::string>{"frame-0000070.png", "frame-0000070.txt",
                                                                  "frame-0000140.png"}));
  for (const char* name : {"frame-0000070.png", "frame-0000070.txt", "frame-0000140.png"})
    EXPECT_TRUE(std::filesystem::is_symlink(capture.file(name))) << name;
}

namespace {

// A frame of noise, whose PNG is some 60 KB.
pc::Frame noiseFrame() {
  pc::Frame frame;
  frame.width = 320;
  frame.height = 200;
  uint32_t seed = 12345;
  for (int i = 0; i < 320 * 200; i++) {
    seed = seed * 1103515245u + 12345u;
    frame.pixels.push_back(static_cast<uint8_t>(seed >> 24));
  }
  for (int i = 0; i < 256; i++) frame.palette[i][0] = frame.palette[i][1] = frame.palette[i][2] = uint8_t(i / 4);
  return frame;
}

// writeFramePng in a process of its own whose files may grow to `limitBytes` at most (a full
// disk for anything larger); returns whether it reported success, and its errno in `error`.
bool writeWithLimit(const pc::Frame& frame, const std::string& path, rlim_t limitBytes, int& error) {
  int report[2];
  if (pipe(report) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{limitBytes, limitBytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int result[2] = {host::writeFramePng(frame, path) ? 1 : 0, errno};
    _exit(write(report[1], result, sizeof result) == sizeof result ? 0 : 1);
  }
  close(report[1]);
  int result[2] = {0, 0};
  const bool got = read(report[0], result, sizeof result) == sizeof result;
  close(report[0]);
  waitpid(child, nullptr, 0);
  error = result[1];
  return got && result[0] == 1;
}

}  // namespace

// The writer of captures and screenshots: a file is there whole or not at all (a full disk leaves
// no empty or partial file, nor a temporary one), an existing frame is replaced, and a symlink in
// its place (to someone's file, or to a name not there yet) is refused and not followed.
TEST(Faults, AFrameFileIsWrittenWholeOrNotAtAllAndNeverThroughASymlink) {
  const pc::Frame frame = noiseFrame();
  enum Before { nothing, oldFile, symlinkToFile, danglingSymlink };
  struct Case {
    const char* what;
    Before before;
    rlim_t limit;
    bool written;
    int error;
  };
  const Case cases[] = {
      {"a new file", nothing, RLIM_INFINITY, true, 0},
      {"over an older frame", oldFile, RLIM_INFINITY, true, 0},
      {"on a full disk", nothing, 4096, false, EFBIG},
      {"on a full disk, over an older frame", oldFile, 4096, false, EFBIG},
      {"over a symlink to a file", symlinkToFile, RLIM_INFINITY, false, ELOOP},
      {"over a symlink to nothing yet", danglingSymlink, RLIM_INFINITY, false, ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder, elsewhere;
    const std::string path = folder.file("shot.png");
    std::ofstream(elsewhere.file("precious")) << "keep me";
    if (c.before == oldFile) std::ofstream(path) << "older";
    const std::string target = elsewhere.file(c.before == symlinkToFile ? "precious" : "new");
    if (c.before == symlinkToFile || c.before == danglingSymlink) {
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    }
    int error = 0;
    EXPECT_EQ(writeWithLimit(frame, path, c.limit, error), c.written);
    if (!c.written) {
      EXPECT_EQ(error, c.error) << std::strerror(error);
    }
    // nothing else is left, no temporary file; a failed new file is not there at all
    const bool there = c.written || c.before != nothing;
    EXPECT_EQ(listFiles(folder.path()), there ? std::vector<std::string>{"shot.png"} : std::vector<std::string>{});
    IndexedImage image;
    EXPECT_EQ(readIndexedPng(path, image) && image.pixels == frame.pixels, c.written);
    if (c.before == oldFile && !c.written) {
      EXPECT_EQ(readFile(path), "older");
    }
    EXPECT_EQ(readFile(elsewhere.file("precious")), "keep me");
    EXPECT_FALSE(std::filesystem::exists(elsewhere.file("new")));
  }
}
