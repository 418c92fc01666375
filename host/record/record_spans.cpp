// A recording made in spans side by side. The show is deterministic on the virtual clock, so a
// run of it from the start makes the same pictures and the same music every time: one run makes
// the sound of the whole show (and learns its length) while each of N runs encodes only the
// output frames of its own span, the spans cut from the show's usual length (the last one takes
// whatever follows), and ffmpeg joins the spans and the sound into the file without encoding
// them again. Every span starts with a key frame, as a file of its own.
//
// The runs die with this program (a parent-death signal, and a guard process that removes the
// folder of the parts when this program ends in any way); a run that fails stops the others at
// once; one status line tells how far the whole recording is.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "pc/board/machine_state.h"
#include "host/record/record_video.h"
#include "host/start/settings.h"
#include "pc/board/spawn.h"

namespace host {
namespace {

constexpr int64_t statusEveryNs = 250000000;       // on a terminal the line is rewritten four times a second
constexpr int64_t statusLineEveryNs = 5000000000;  // elsewhere one line every five seconds
constexpr useconds_t lookEveryUs = 50000;          // how often the runs are looked at

volatile sig_atomic_t stopSignal = 0;
void onStopSignal(int number) { stopSignal = number; }

// SIGINT, SIGTERM, SIGHUP and SIGQUIT end the runs at once, and then this program.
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

// Deletes the files in `folder` and the folder.
void removeFolder(const std::string& folder) {
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        unlink((folder + "/" + entry->d_name).c_str());
    closedir(dir);
  }
  rmdir(folder.c_str());
}

// A process that removes the folder of the parts once this program has ended, however it ended
// (also by SIGKILL, which no handler sees): it waits for the end of a pipe that only this program
// holds open. The runs die with this program, and their encoders with them, so nothing writes
// into the folder any more; a second look a moment later catches a file made as they died.
// Returns the pipe's write end, -1 when no guard could be started.
int startFolderGuard(const std::string& folder) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  std::fflush(stderr);
  const pid_t guard = fork();
  if (guard == 0) {
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(number, SIG_IGN);
    close(ends[1]);
    // nothing of the terminal, of a caller's pipes or of the runs' pipes is kept open
    const int devNull = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3 && devNull >= 0; fd++) dup2(devNull, fd);
    for (int fd = 3; fd < 1024; fd++)
      if (fd != ends[0]) close(fd);
    char byte;
    while (read(ends[0], &byte, 1) < 0 && errno == EINTR) {}
    removeFolder(folder);
    usleep(500000);
    removeFolder(folder);
    _exit(0);
  }
  close(ends[0]);
  if (guard < 0) {
    close(ends[1]);
    return -1;
  }
  return ends[1];
}

// One run of this program: the sound of the whole show (slot 0) or a span's picture.
struct Run {
  std::string file, part;
  uint64_t first = 0, end = UINT64_MAX;  // a span's output frames
  uint32_t slot = 0;
  pid_t pid = -1;
  bool ended = false;
  int status = 0;
};

// Starts this program again as `run`, without a terminal; it dies when this program does. Its
// standard output goes to /dev/null unless `showOutput`, its standard error always (this program
// says in one line what the runs did); its pid, or -1.
pid_t startRun(const std::string& program, const std::vector<std::string>& args, const Run& run, int progressFd,
               bool showOutput) {
  char progress[32];
  std::snprintf(progress, sizeof progress, "%d:%u", progressFd, run.slot);
  const pid_t parent = getpid();
  pc::Spawn spawn;
  spawn.args = args;
  spawn.file = program;
  spawn.inChild = [&run, &progress, parent, progressFd, showOutput] {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) return false;  // it died before the signal was asked for
    setenv("VELMOR_RECORD", run.file.c_str(), 1);
    setenv("VELMOR_RECORD_PART", run.part.c_str(), 1);
    setenv("VELMOR_RECORD_PROGRESS", progress, 1);
    unsetenv("VELMOR_RECORD_SPANS");
    unsetenv("VELMOR_RECORD_PIPES");
    setenv("VELMOR_VIDEO", "headless", 1);  // many runs at once are not watched
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(number, SIG_DFL);
    const int devNull = open("/dev/null", O_RDWR);
    return devNull >= 0 && dup2(devNull, 0) == 0 && (showOutput || dup2(devNull, 1) == 1) && dup2(devNull, 2) == 2 &&
           fcntl(progressFd, F_SETFD, 0) == 0;
  };
  return pc::spawnProgram(spawn);
}

// The frame that begins at `seconds` of the show.
uint64_t frameAt(double seconds, RecordRate rate) {
  return static_cast<uint64_t>(std::llround(seconds * rate.numerator / rate.denominator));
}

// The recording in spans, step by step.
class SpanRecording {
 public:
  SpanRecording(const RecordFormat& format, RecordRate rate, uint32_t spans)
      : format_(format), rate_(rate), spans_(spans), cores_(usableCores()) {}
  int record();

 private:
  bool makeFolder();
  void planRuns();
  bool startNext();
  void lookAtRuns();
  void stopAll();
  void printStatus(bool force);
  bool writeList(const std::vector<const Run*>& joined, uint64_t frames);
  int join(uint64_t frames);
  std::string failure(const Run& run) const;
  int fail(const std::string& why, int status);

  const RecordFormat& format_;
  const RecordRate rate_;
  uint32_t spans_, cores_;
  std::string program_, folder_, extension_, report_;
  std::vector<std::string> args_;
  std::vector<Run> runs_;  // the sound's run first, then the spans in order
  size_t nextToStart_ = 0;
  SpanProgress* progress_ = nullptr;
  int progressFd_ = -1, guard_ = -1, joinErrors_ = -1;
  int64_t startedNs_ = 0, lastStatusNs_ = 0;
  bool statusShown_ = false;
  // the first run that failed, or -1
  int failed_ = -1;
};

bool SpanRecording::makeFolder() {
  // the parts lie beside the file, where there is room for it
  const size_t slash = format_.file.rfind('/');
  folder_ = (slash == std::string::npos ? std::string() : format_.file.substr(0, slash + 1)) + ".velmor-spans-XXXXXX";
  if (!mkdtemp(folder_.data())) return false;
  guard_ = startFolderGuard(folder_);
  progressFd_ = memfd_create("velmor-spans", MFD_CLOEXEC);
  if (progressFd_ < 0 || ftruncate(progressFd_, sizeof(SpanProgress) * spanProgressSlots) != 0) return false;
  void* memory = mmap(nullptr, sizeof(SpanProgress) * spanProgressSlots, PROT_READ | PROT_WRITE, MAP_SHARED,
                      progressFd_, 0);
  if (memory == MAP_FAILED) return false;
  progress_ = static_cast<SpanProgress*>(memory);
  for (uint32_t k = 0; k < spanProgressSlots; k++) new (progress_ + k) SpanProgress();
  return true;
}

// The sound's run and the spans, cut from the run's expected length (expectedRecordSeconds); the
// last span goes on to wherever the show ends.
void SpanRecording::planRuns() {
  extension_ = format_.file.substr(format_.file.rfind('.'));
  report_ = folder_ + "/length";
  runs_.push_back(Run{folder_ + "/sound" + extension_, "sound:" + report_});
  const uint64_t frames = frameAt(expectedRecordSeconds(), rate_);
  for (uint32_t k = 0; k < spans_; k++) {
    Run run;
    run.first = frames * k / spans_;
    run.end = k + 1 == spans_ ? UINT64_MAX : frames * (k + 1) / spans_;
    run.slot = k + 1;
    char name[32];
    std::snprintf(name, sizeof name, "/span-%03u", k);
    run.file = folder_ + name + extension_;
    run.part = "picture:" + std::to_string(run.first) + ":" +
               (run.end == UINT64_MAX ? std::string("end") : std::to_string(run.end));
    runs_.push_back(run);
  }
}

// Starts the next run while fewer than the cores run (the sound's run, which encodes no
// picture, comes on top).
bool SpanRecording::startNext() {
  size_t runningSpans = 0;
  for (size_t k = 1; k < nextToStart_; k++) runningSpans += !runs_[k].ended;
  if (nextToStart_ >= runs_.size() || (nextToStart_ > 0 && runningSpans >= cores_)) return false;
  Run& run = runs_[nextToStart_];
  // the cores shared among the encoders that run at once, rather than each starting a thread for
  // every core: many more threads than cores only cost switching
  const uint32_t together = spans_ < cores_ ? spans_ : cores_;
  progress_[run.slot].threads.store(run.slot == 0 ? 0 : (cores_ + together - 1) / together);
  run.pid = startRun(program_, args_, run, progressFd_, nextToStart_ == 0);
  if (run.pid < 0) {
    run.ended = true;
    run.status = 127;
    if (failed_ < 0) failed_ = static_cast<int>(nextToStart_);
  }
  nextToStart_++;
  return true;
}

// Collects the runs that ended; the first that failed is noted.
void SpanRecording::lookAtRuns() {
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    for (size_t k = 0; k < runs_.size(); k++) {
      Run& run = runs_[k];
      if (run.pid != pid || run.ended) continue;
      run.ended = true;
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      if (run.status != 0 && failed_ < 0) failed_ = static_cast<int>(k);
    }
  }
}

void SpanRecording::stopAll() {
  for (Run& run : runs_)
    if (run.pid > 0 && !run.ended) kill(run.pid, SIGKILL);
  for (Run& run : runs_) {
    if (run.pid <= 0 || run.ended) continue;
    int status = 0;
    while (waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {}
    run.ended = true;
  }
}

// One line for the whole recording: the seconds of the show encoded across all spans, the rate
// and the time left.
void SpanRecording::printStatus(bool force) {
  const bool terminal = isatty(2) != 0;
  const int64_t now = pc::hostMonotonicNs();
  if (!force && now - lastStatusNs_ < (terminal ? statusEveryNs : statusLineEveryNs)) return;
  lastStatusNs_ = now;
  uint64_t done = 0;
  for (size_t k = 1; k < runs_.size(); k++) {
    const uint64_t pictures = progress_[runs_[k].slot].pictures.load();
    const uint64_t length = runs_[k].end - runs_[k].first;
    done += pictures < length ? pictures : length;
  }
  const double seconds = static_cast<double>(done) * rate_.denominator / rate_.numerator;
  const double host = static_cast<double>(now - startedNs_) / 1e9;
  double total = expectedRecordSeconds();
  if (runs_[0].ended && runs_[0].status == 0) {
    unsigned long long frames = 0;
    std::ifstream in(report_);
    if (in >> frames) total = static_cast<double>(frames) * rate_.denominator / rate_.numerator;
  }
  if (total < seconds) total = seconds;
  const double speed = host > 0 ? seconds / host : 0;
  char left[48] = "";
  if (speed > 0) std::snprintf(left, sizeof left, ", about %.0f s left", (total - seconds) / speed);
  std::fprintf(stderr, "%svelmor: recording %s in %u spans: %.1f s of about %.0f s, %.1fx real time%s%s",
               terminal ? "\r" : "", quotedValue(format_.file).c_str(),
               spans_, seconds, total, speed, left, terminal ? "\033[K" : "\n");
  statusShown_ = true;
}

// Why a run failed, as its last line would have said it.
std::string SpanRecording::failure(const Run& run) const {
  const SpanProgress& p = progress_[run.slot];
  std::string what = run.slot == 0 ? "the run that makes the sound" : "the run of span " + std::to_string(run.slot);
  if (run.status == 3) return what + " ended with status 3 (in spans the menu's answers must come from VELMOR_KEYS)";
  if (p.failed.load()) return what + " failed: " + std::string(p.failure, strnlen(p.failure, sizeof p.failure));
  return what + " ended with status " + std::to_string(run.status);
}

int SpanRecording::fail(const std::string& why, int status) {
  if (statusShown_ && isatty(2)) std::fprintf(stderr, "\n");
  std::fprintf(stderr, "velmor: recording failed: %s; nothing was written to %s\n", why.c_str(),
               quotedValue(format_.file).c_str());
  removeFolder(folder_);
  return status;
}

// The concat list: each span with its exact length, so that the joined file's timestamps are the
// serial recording's (without it each span's length is read from its file, rounded).
bool SpanRecording::writeList(const std::vector<const Run*>& joined, uint64_t frames) {
  std::ofstream out(folder_ + "/spans.txt");
  for (const Run* run : joined) {
    const uint64_t end = run->end < frames ? run->end : frames;
    char duration[64];
    std::snprintf(duration, sizeof duration, "%.9f",
                  static_cast<double>(end - run->first) * rate_.denominator / rate_.numerator);
    out << "file '" << run->file.substr(folder_.size() + 1) << "'\nduration " << duration << "\n";
  }
  return static_cast<bool>(out);
}

// Joined: the spans one after the other, the sound beside them, nothing encoded again.
int SpanRecording::join(uint64_t frames) {
  std::vector<const Run*> joined;
  for (size_t k = 1; k < runs_.size(); k++)
    if (!progress_[runs_[k].slot].empty.load() && runs_[k].first < frames) joined.push_back(&runs_[k]);
  if (joined.empty() || !writeList(joined, frames)) return -1;
  std::vector<std::string> words = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                    "-f", "concat", "-safe", "0", "-i", ffmpegFileName(folder_ + "/spans.txt"),
                                    "-i", ffmpegFileName(runs_[0].file), "-map", "0:v", "-map", "1:a", "-c", "copy"};
  std::istringstream muxer(format_.muxer);
  for (std::string word; muxer >> word;) words.push_back(word);
  words.push_back(ffmpegFileName(format_.file));
  const int errors = joinErrors_ = memfd_create("velmor-join-errors", MFD_CLOEXEC);
  const pid_t parent = getpid();
  pc::Spawn spawn;
  spawn.args = words;
  spawn.searchPath = true;
  spawn.inChild = [parent, errors] {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) return false;
    const int devNull = open("/dev/null", O_RDONLY);
    return devNull >= 0 && dup2(devNull, 0) == 0 && (errors < 0 || dup2(errors, 2) == 2);
  };
  const pid_t joiner = pc::spawnProgram(spawn);
  if (joiner < 0) return -1;
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(joiner, &status, WNOHANG);
    if (got == joiner) break;
    if (stopSignal || (got < 0 && errno != EINTR)) {
      kill(joiner, SIGKILL);
      while (waitpid(joiner, &status, 0) < 0 && errno == EINTR) {}
      return -1;
    }
    usleep(lookEveryUs);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int SpanRecording::record() {
  program_ = ownProgram();
  args_ = ownArguments();
  if (program_.empty() || args_.empty()) {
    std::fprintf(stderr, "velmor: cannot record in spans: this program cannot be started again\n");
    return 1;
  }
  if (!makeFolder()) {
    std::fprintf(stderr, "velmor: cannot record in spans: %s\n", std::strerror(errno));
    if (!folder_.empty()) removeFolder(folder_);
    return 1;
  }
  catchStopSignals();
  if (isatty(0))
    std::fprintf(stderr, "velmor: recording in %u spans: the terminal is not read; the menu's answers come from VELMOR_KEYS\n",
                 spans_);
  startedNs_ = pc::hostMonotonicNs();
  lastStatusNs_ = startedNs_;
  planRuns();

  // every run at once, as far as the cores go; a failure or a signal stops them all
  for (;;) {
    while (startNext()) {}
    lookAtRuns();
    bool allEnded = nextToStart_ >= runs_.size();
    for (const Run& run : runs_) allEnded = allEnded && run.ended;
    if (failed_ >= 0 || stopSignal || allEnded) break;
    printStatus(false);
    usleep(lookEveryUs);
  }
  stopAll();
  if (stopSignal) return fail("the show was stopped before its end", 1);
  if (failed_ >= 0) {
    const Run& run = runs_[static_cast<size_t>(failed_)];
    return fail(failure(run), run.status == 3 ? 3 : 1);
  }
  unsigned long long frames = 0;
  int music = 0, silent = 0;
  {
    std::ifstream in(report_);
    in >> frames >> music >> silent;
  }
  if (frames == 0) return fail("the run that makes the sound made no show", 1);
  printStatus(true);
  if (isatty(2)) std::fprintf(stderr, "\n");

  const int joined = join(frames);
  removeFolder(folder_);
  if (joined != 0) {
    if (stopSignal) return reportIncomplete(format_.file, "the show was stopped before its end", 0, rate_);
    std::string why = "ffmpeg could not join the spans (status " + std::to_string(joined) + ")";
    const std::string said = lastErrorLine(joinErrors_);
    if (!said.empty()) why += ", ffmpeg said " + quotedValue(said);
    return reportIncomplete(format_.file, why.c_str(), frames, rate_);
  }
  reportRecorded(format_.file, frames, rate_, music != 0, silent != 0);
  return 0;
}

}  // namespace

int recordInSpans(const RecordFormat& format, RecordRate rate, uint32_t spans) {
  SpanRecording recording(format, rate, spans);
  const int status = recording.record();
  return status;
}

}  // namespace host
