// The recorder's encoder: which container and codecs a file name asks for, and the ffmpeg
// process that turns the raw picture and sound pipes into that file.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/record/record_video.h"

namespace pc {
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
      format = {file, lossless ? row.lossless : row.video, row.audio, row.muxer};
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
                int& soundOut) {
  int picture[2], sound[2], report[2];
  if (pipe2(picture, O_CLOEXEC) != 0) return -1;
  if (pipe2(sound, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
    close(picture[0]);
    close(picture[1]);
    return -1;
  }
  // larger pipes let the programs run on while ffmpeg encodes
  fcntl(picture[1], F_SETPIPE_SZ, 1 << 20);
  fcntl(sound[1], F_SETPIPE_SZ, 1 << 20);
  std::vector<std::string> args = ffmpegArguments(format, rate, streams);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    // its own process group: Ctrl+C reaches the show, which then closes the pipes, and ffmpeg
    // finishes the file instead of dying half-way
    setpgid(0, 0);
    signal(SIGPIPE, SIG_DFL);
    // move the read ends clear of 3 and 4 first, then into place
    int p = fcntl(picture[0], F_DUPFD_CLOEXEC, 10);
    int s = fcntl(sound[0], F_DUPFD_CLOEXEC, 10);
    int devNull = open("/dev/null", O_RDONLY);
    if (p < 0 || s < 0 || !placeFd(p, pictureFd) || !placeFd(s, soundFd) || devNull < 0 ||
        dup2(devNull, 0) != 0)
      _exit(127);
    execvp("ffmpeg", argv.data());
    int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(picture[0]);
  close(sound[0]);
  close(report[1]);
  if (child < 0) {
    close(picture[1]);
    close(sound[1]);
    close(report[0]);
    return -1;
  }
  int error = 0;
  ssize_t got;
  do got = read(report[0], &error, sizeof error);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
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

int finishFfmpeg(int pid, double seconds) {
  // ffmpeg runs in a process group of its own, so a kill also reaches what it started
  constexpr useconds_t stepUs = 10000;
  int status = 0;
  for (double waited = 0;; waited += stepUs / 1e6) {
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (got < 0 && errno != EINTR) return -1;
    if (waited >= seconds) break;
    usleep(stepUs);
  }
  kill(-pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return -1;
}

}  // namespace pc
