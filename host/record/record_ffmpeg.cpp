// The recorder's encoder: which container and codecs a file name asks for, and the ffmpeg
// process that turns the raw picture and sound pipes into that file.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/record/record_video.h"
#include "pc/board/spawn.h"

namespace host {
namespace {

// Extension, video encoder, audio encoder, muxer options. H.264 at a quality that keeps the
// sharp pixel edges; VP9 in its fast mode, or a recording would run slower than the show.
struct FormatRow {
  const char* extension;
  const char* video;
  const char* lossless;  // the video encoder keeping every picture exactly
  const char* audio;
  const char* muxer;
};
constexpr FormatRow formats[] = {
    {".mp4", "-c:v libx264 -preset veryfast -crf 18", "-c:v libx264 -preset veryfast -qp 0",
     "-c:a aac -b:a 192k", "-movflags +faststart"},
    {".mkv", "-c:v libx264 -preset veryfast -crf 18", "-c:v libx264 -preset veryfast -qp 0", "-c:a flac", ""},
    {".webm", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -row-mt 1 -crf 30 -b:v 0",
     "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -row-mt 1 -lossless 1", "-c:a libopus -b:a 160k", ""},
};
constexpr int pictureFd = 3, soundFd = 4;  // where ffmpeg finds the two pipes

void appendWords(std::vector<std::string>& args, const char* words) {
  std::string word;
  for (const char* p = words;; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!word.empty()) args.push_back(word);
      word.clear();
      if (*p == '\0') return;
    } else {
      word += *p;
    }
  }
}

std::vector<std::string> ffmpegArguments(const RecordFormat& format, RecordRate frameRate, RecordStreams streams) {
  char size[32], fps[32], rate[16];
  std::snprintf(size, sizeof size, "%ux%u", recordWidth, recordHeight);
  std::snprintf(fps, sizeof fps, "%u/%u", frameRate.numerator, frameRate.denominator);
  std::snprintf(rate, sizeof rate, "%u", recordAudioRate);
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
  // Both inputs are raw with their formats given, so ffmpeg need not look ahead into them: while
  // it probed one pipe for seconds, the show would wait on the other.
  const bool picture = streams != RecordStreams::sound, sound = streams != RecordStreams::picture;
  // the picture: raw YUV 4:2:0 frames, tagged as BT.709 in the studio range they were made in
  if (picture)
    for (const char* word : std::initializer_list<const char*>{"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-r", fps,
                             "-color_range", "tv", "-colorspace", "bt709", "-color_primaries",
                             "bt709", "-color_trc", "bt709", "-thread_queue_size", "64", "-probesize", "32", "-analyzeduration", "0", "-i", "pipe:3"})
      args.push_back(word);
  // the sound: 16-bit stereo
  if (sound)
    for (const char* word : std::initializer_list<const char*>{"-f", "s16le", "-ar", rate, "-ac", "2", "-thread_queue_size", "1024",
                             "-probesize", "32", "-analyzeduration", "0", "-i", "pipe:4"})
      args.push_back(word);
  if (picture) {
    for (const char* word : {"-map", "0:v"}) args.push_back(word);
    appendWords(args, format.video);
    if (format.threads > 0) {
      args.push_back("-threads");
      args.push_back(std::to_string(format.threads));
    }
    for (const char* word : {"-pix_fmt", "yuv420p", "-color_range", "tv", "-colorspace", "bt709",
                             "-color_primaries", "bt709", "-color_trc", "bt709"})
      args.push_back(word);
  }
  if (sound) {
    for (const char* word : {"-map", picture ? "1:a" : "0:a"}) args.push_back(word);
    appendWords(args, format.audio);
  }
  // a span's picture is joined into the file later; the file's own options go on that file
  if (streams == RecordStreams::both) appendWords(args, format.muxer);
  args.push_back(ffmpegFileName(format.file));
  return args;
}

// Puts fd at number `to` without close-on-exec.
bool placeFd(int fd, int to) {
  if (fd == to) return fcntl(fd, F_SETFD, 0) == 0;
  return dup2(fd, to) == to;
}

}  // namespace

bool recordFormatFor(const std::string& name, RecordFormat& format, bool lossless) {
  std::string file = name;
  size_t slash = file.rfind('/');
  size_t dot = file.rfind('.');
  bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  if (!hasExtension) file += ".mp4";
  std::string extension = file.substr(file.rfind('.'));
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const FormatRow& row : formats) {
    if (extension == row.extension) {
      format = {file, lossless ? row.lossless : row.video, row.audio, row.muxer, 0};
      return true;
    }
  }
  return false;
}

bool recordRateFor(const char* text, RecordRate& rate) {
  if (!text || !*text || std::strcmp(text, "60") == 0) {
    rate = recordRateDefault;
    return true;
  }
  if (std::strcmp(text, "machine") == 0) {
    rate = recordRateMachine;
    return true;
  }
  return false;
}

std::string ffmpegFileName(const std::string& file) { return "file:" + file; }

int startFfmpeg(const RecordFormat& format, RecordRate rate, RecordStreams streams, int& pictureOut,
                int& soundOut, int errorsFd) {
  int picture[2], sound[2];
  if (pipe2(picture, O_CLOEXEC) != 0) return -1;
  if (pipe2(sound, O_CLOEXEC) != 0) {
    close(picture[0]);
    close(picture[1]);
    return -1;
  }
  // larger pipes let the programs run on while ffmpeg encodes
  fcntl(picture[1], F_SETPIPE_SZ, 1 << 20);
  fcntl(sound[1], F_SETPIPE_SZ, 1 << 20);
  pc::Spawn spawn;
  spawn.args = ffmpegArguments(format, rate, streams);
  spawn.searchPath = true;
  spawn.inChild = [&picture, &sound, errorsFd] {
    // its own process group: Ctrl+C reaches the show, which then closes the pipes, and ffmpeg
    // finishes the file instead of dying half-way
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGPIPE, SIG_DFL);
    // move the read ends clear of 3 and 4 first, then into place
    int p = fcntl(picture[0], F_DUPFD_CLOEXEC, 10);
    int s = fcntl(sound[0], F_DUPFD_CLOEXEC, 10);
    int devNull = open("/dev/null", O_RDONLY);
    return p >= 0 && s >= 0 && placeFd(p, pictureFd) && placeFd(s, soundFd) && devNull >= 0 &&
           dup2(devNull, 0) == 0 && (errorsFd < 0 || dup2(errorsFd, 2) == 2);
  };
  int error = 0;
  const pid_t child = pc::spawnProgram(spawn, &error);
  close(picture[0]);
  close(sound[0]);
  if (child < 0) {
    close(picture[1]);
    close(sound[1]);
    return -1;
  }
  if (error != 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
    close(picture[1]);
    close(sound[1]);
    errno = error;
    return -1;
  }
  // the programs this one starts write to the same pipes
  fcntl(picture[1], F_SETFD, 0);
  fcntl(sound[1], F_SETFD, 0);
  pictureOut = picture[1];
  soundOut = sound[1];
  return child;
}

int finishFfmpeg(int pid, double seconds, double idleSeconds, const volatile int* stop) {
  // ffmpeg runs in a process group of its own, so a kill also reaches what it started
  constexpr useconds_t stepUs = 10000;
  int status = 0;
  uint64_t ticks = UINT64_MAX;
  double idle = 0;
  for (uint64_t step = 0;; step++) {
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (got < 0 && errno != EINTR) return -1;
    if (static_cast<double>(step) * stepUs / 1e6 >= seconds || (stop && *stop)) break;
    // once a second: has it done anything since?
    if (step % 100 == 99) {
      idle = processIdleSince(pid, ticks) ? idle + 1 : 0;
      if (idle >= idleSeconds) break;
    }
    usleep(stepUs);
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return -1;
}

bool processIdleSince(int pid, uint64_t& lastTicks) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* in = std::fopen(path, "r");
  if (!in) return false;
  char text[1024];
  const size_t n = std::fread(text, 1, sizeof text - 1, in);
  std::fclose(in);
  text[n] = '\0';
  // "pid (name) state ..." with the name in parentheses that may hold anything
  const char* close = std::strrchr(text, ')');
  if (!close) return false;
  char state = 0;
  unsigned long long user = 0, system = 0;
  if (std::sscanf(close + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state, &user, &system) != 3)
    return false;
  const uint64_t ticks = user + system;
  const bool idle = state != 'R' && ticks == lastTicks;
  lastTicks = ticks;
  return idle;
}

uint32_t usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<uint32_t>(count) : 1;
}

double recordBytesPerSecond(const RecordFormat& format, bool lossless) {
  // what a second of the show takes on average in each form (the whole show: about 1800, 200
  // and 300 MB), with a quarter more for a run whose keys bring busier pictures
  const std::string extension = format.file.substr(format.file.rfind('.'));
  const double megabytes = lossless ? 2.92 : extension == ".webm" ? 0.325 : 0.49;
  return megabytes * 1.25 * 1e6;
}

uint64_t freeBytesBeside(const std::string& file) {
  const size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) return UINT64_MAX;
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

std::string lastErrorLine(int fd) {
  if (fd < 0) return {};
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size <= 0) return {};
  const off_t from = size > 4096 ? size - 4096 : 0;
  std::string text(static_cast<size_t>(size - from), '\0');
  const ssize_t n = pread(fd, text.data(), text.size(), from);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  const size_t start = text.find_last_of("\r\n");
  std::string line = start == std::string::npos ? text : text.substr(start + 1);
  if (line.size() > 120) line.resize(120);
  return line;
}

}  // namespace host
