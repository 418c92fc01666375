// A recording made in spans side by side. The show is deterministic on the virtual clock, so a
// run of it from the start makes the same pictures and the same music every time: one run makes
// the sound of the whole show (and learns its length), then each of N runs encodes only the
// output frames of its own span, all at once, and ffmpeg joins the spans and the sound into the
// file without encoding them again. Every span starts with a key frame, as a file of its own.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/board/machine_state.h"
#include "host/record/record_video.h"

namespace pc {
namespace {

constexpr const char* partVariable = "VELMOR_RECORD_PART";

// The runs going on, so that a signal to this program ends them too.
std::vector<pid_t> running;
volatile sig_atomic_t stopSignal = 0;

void onStopSignal(int number) { stopSignal = number; }

// SIGINT, SIGTERM, SIGHUP and SIGQUIT end the runs, which finish their files, and then this one.
void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(number, &action, nullptr);
}

// This program's own command line, to run it again.
std::vector<std::string> ownArguments() {
  std::vector<std::string> args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

std::string ownProgram() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = '\0';
  return path;
}

// Starts this program again with VELMOR_RECORD=file and VELMOR_RECORD_PART=part, without a
// terminal; its standard output goes to /dev/null unless `showOutput`. Its pid, or -1.
pid_t startRun(const std::string& program, const std::vector<std::string>& args, const std::string& file,
               const std::string& part, bool showOutput) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child != 0) return child;
  setenv("VELMOR_RECORD", file.c_str(), 1);
  setenv(partVariable, part.c_str(), 1);
  unsetenv("VELMOR_RECORD_SPANS");
  setenv("VELMOR_VIDEO", "headless", 1);  // many runs at once are not watched
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  const int devNull = open("/dev/null", O_RDWR);
  if (devNull < 0 || dup2(devNull, 0) != 0 || (!showOutput && dup2(devNull, 1) != 1)) _exit(127);
  execv(program.c_str(), argv.data());
  _exit(127);
}

int waitRun(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  for (bool passedOn = false;;) {
    if (stopSignal && !passedOn) {
      for (pid_t run : running) kill(run, SIGTERM);
      passedOn = true;
    }
    if (waitpid(pid, &status, 0) >= 0) break;
    if (errno != EINTR) return -1;
  }
  std::erase(running, pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Starts a run and counts it among those that a signal ends.
pid_t startCounted(const std::string& program, const std::vector<std::string>& args, const std::string& file,
                   const std::string& part, bool showOutput) {
  const pid_t pid = startRun(program, args, file, part, showOutput);
  if (pid > 0) running.push_back(pid);
  return pid;
}

// Deletes the folder of the parts with what is in it (files only).
void removeParts(const std::string& folder, const std::vector<std::string>& files) {
  for (const std::string& file : files) unlink(file.c_str());
  rmdir(folder.c_str());
}

double hostSeconds() { return static_cast<double>(hostMonotonicNs()) / 1e9; }

}  // namespace

int recordInSpans(const RecordFormat& format, RecordRate rate, uint32_t spans) {
  const std::string program = ownProgram();
  const std::vector<std::string> args = ownArguments();
  if (program.empty() || args.empty()) {
    std::fprintf(stderr, "velmor: cannot record in spans: this program cannot be started again\n");
    return 1;
  }
  // the parts lie beside the file, where there is room for it
  const size_t slash = format.file.rfind('/');
  std::string folder = (slash == std::string::npos ? std::string() : format.file.substr(0, slash + 1)) +
                       ".velmor-spans-XXXXXX";
  if (!mkdtemp(folder.data())) {
    std::fprintf(stderr, "velmor: cannot record in spans: %s\n", std::strerror(errno));
    return 1;
  }
  const std::string extension = format.file.substr(format.file.rfind('.'));
  std::vector<std::string> files;
  catchStopSignals();
  const double started = hostSeconds();

  // the sound of the whole show, and how many frames the show has
  const std::string sound = folder + "/sound" + extension, report = folder + "/length";
  files.push_back(sound);
  files.push_back(report);
  const int soundStatus = waitRun(startCounted(program, args, sound, "sound:" + report, true));
  unsigned long long frames = 0;
  int music = 0, silent = 0;
  {
    std::ifstream in(report);
    in >> frames >> music >> silent;
  }
  if (soundStatus != 0 || frames == 0 || stopSignal) {
    char why[160];
    if (stopSignal)
      std::snprintf(why, sizeof why, "the show was stopped before its end");
    else
      std::snprintf(why, sizeof why, "the run that makes the sound ended with status %d%s", soundStatus,
                    soundStatus == 3 ? " (in spans the menu's answers must come from VELMOR_KEYS)" : "");
    std::fprintf(stderr, "velmor: recording failed: %s; nothing was written to %s\n", why, format.file.c_str());
    removeParts(folder, files);
    return soundStatus == 3 ? 3 : 1;
  }

  // the spans, side by side
  if (spans > frames) spans = static_cast<uint32_t>(frames);
  std::vector<pid_t> runs;
  std::vector<std::string> spanFiles;
  for (uint32_t k = 0; k < spans; k++) {
    const unsigned long long first = frames * k / spans, end = frames * (k + 1) / spans;
    char name[32], part[64];
    std::snprintf(name, sizeof name, "/span-%03u", k);
    std::snprintf(part, sizeof part, "picture:%llu:%llu", first, end);
    spanFiles.push_back(folder + name + extension);
    files.push_back(spanFiles.back());
    runs.push_back(startCounted(program, args, spanFiles.back(), part, false));
  }
  int failedSpan = -1, failedStatus = 0;
  for (uint32_t k = 0; k < spans; k++) {
    const int status = runs[k] < 0 ? -1 : waitRun(runs[k]);
    if (status != 0 && failedSpan < 0) {
      failedSpan = static_cast<int>(k);
      failedStatus = status;
    }
    if (isatty(2))
      std::fprintf(stderr, "\rvelmor: recording %s in %u spans: %u done, %.0f s\033[K", format.file.c_str(), spans,
                   k + 1, hostSeconds() - started);
  }
  if (isatty(2)) std::fprintf(stderr, "\n");
  if (failedSpan >= 0 || stopSignal) {
    if (stopSignal)
      std::fprintf(stderr, "velmor: recording failed: the show was stopped before its end; nothing was written to %s\n",
                   format.file.c_str());
    else
      std::fprintf(stderr, "velmor: recording failed: the run of span %d ended with status %d; nothing was written to %s\n",
                   failedSpan + 1, failedStatus, format.file.c_str());
    removeParts(folder, files);
    return 1;
  }

  // joined: the spans one after the other, the sound beside them, nothing encoded again
  const std::string list = folder + "/spans.txt";
  files.push_back(list);
  {
    std::ofstream out(list);
    for (const std::string& file : spanFiles) out << "file '" << file.substr(folder.size() + 1) << "'\n";
  }
  std::vector<std::string> join = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                   "-f", "concat", "-safe", "0", "-i", ffmpegFileName(list),
                                   "-i", ffmpegFileName(sound), "-map", "0:v", "-map", "1:a", "-c", "copy"};
  std::istringstream muxer(format.muxer);
  for (std::string word; muxer >> word;) join.push_back(word);
  join.push_back(ffmpegFileName(format.file));
  std::vector<char*> argv;
  for (std::string& word : join) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::fflush(stderr);
  const pid_t joiner = fork();
  if (joiner == 0) {
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull < 0 || dup2(devNull, 0) != 0) _exit(127);
    execvp("ffmpeg", argv.data());
    _exit(127);
  }
  const int joined = joiner < 0 ? -1 : waitRun(joiner);
  removeParts(folder, files);
  if (joined != 0) {
    char why[64];
    std::snprintf(why, sizeof why, "ffmpeg could not join the spans (status %d)", joined);
    return reportIncomplete(format.file, why, frames, rate);
  }
  reportRecorded(format.file, frames, rate, music != 0, silent != 0);
  return 0;
}

}  // namespace pc
