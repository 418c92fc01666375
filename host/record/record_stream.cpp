// The recorder's stream: every latched retrace becomes the picture of the output frames that
// follow it, the music is pulled from the player in step with machine time, both go down their
// pipes to ffmpeg, and one status line on the terminal tells how far the recording is.
//
// The recording's progress lives in a small shared memory record next to the two pipes, so that
// the launcher, part one and part two continue one another's recording: the picture held at the
// end of one program is shown until the next program latches its first retrace.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "pc/frame.h"
#include "pc/machine.h"
#include "pc/board/machine_state.h"
#include "host/window/presenter.h"
#include "host/record/record_video.h"
#include "host/sound/sound.h"
#include "pc/sound_player.h"

namespace pc {
namespace {

constexpr const char* recordVariable = "VELMOR_RECORD";
constexpr const char* rateVariable = "VELMOR_RECORD_RATE";
constexpr const char* pipesVariable = "VELMOR_RECORD_PIPES";  // "picture,sound,state" fds
constexpr const char* qualityVariable = "VELMOR_RECORD_QUALITY";
constexpr const char* spansVariable = "VELMOR_RECORD_SPANS";
// Set for the runs of a recording in spans: "picture:FIRST:END" (the output frames FIRST to
// END - 1) or "sound:REPORT" (the whole sound; the frame count and the music go into REPORT).
constexpr const char* partVariable = "VELMOR_RECORD_PART";
constexpr uint32_t maxSpans = 64;
constexpr uint32_t stateMagic = 0x56524543;
constexpr double showSeconds = 617.0;           // the whole show without keys, for the status line
constexpr int64_t statusEveryNs = 250000000;    // on a terminal the status line is rewritten four times a second
constexpr int64_t statusLineEveryNs = 5000000000;  // elsewhere one line every five seconds
constexpr uint32_t soundChunkFrames = 1024;     // frames pulled from the player at a time
constexpr int pollWaitMs = 250;                 // how often a wait for ffmpeg looks up
constexpr int64_t stallNs = 10000000000;        // ffmpeg taking nothing for 10 s has stopped reading
constexpr int64_t quitStallNs = 2000000000;     // while the show is stopping, 2 s are enough
constexpr int64_t retraceToleranceNs = 1000;    // a retrace this close after a frame's time is its picture
constexpr int64_t keyWaitShownNs = 100000000;   // "waiting for a key" lasts this long after a wait's step
constexpr double finishSeconds = 600, finishFailedSeconds = 5;  // ffmpeg's time to finish the file
constexpr uint8_t silentCard = 5;               // the player's "No sound"
constexpr size_t pictureBytes = static_cast<size_t>(recordWidth) * recordHeight * 3 / 2;

// The recording as every program on the machine sees it.
struct RecordState {
  uint32_t magic, bytes;
  int64_t hostStartNs;     // host time when the recording began
  int64_t lastStatusNs;    // host time of the last status line
  uint64_t pictures;       // output frames written
  uint64_t soundFrames;    // 48 kHz stereo frames written
  int64_t waitingUntilNs;  // machine time until which the show counts as waiting for a key
  RecordRate rate;         // output frames per second
  uint8_t failed;          // ffmpeg went away or stopped reading: nothing more is written
  uint8_t music;           // a module played through a sound card into the file
  uint8_t silent;          // the sound card chosen was "No sound"
  uint8_t spanDone;        // a span's last frame is written: the show may end early
  char failure[160];       // why the recording could not go on
  char file[1024];
  uint8_t held[pictureBytes];  // the picture of the output frames until the next retrace
};

RecordState* shared = nullptr;
int pictureFd = -1, soundFd = -1;
bool owner = false;
int ffmpegPid = -1;

// What this process records, and for a span which output frames.
RecordStreams streams = RecordStreams::both;
uint64_t spanFirst = 0, spanEnd = UINT64_MAX;
std::string soundReport;

// The last frame latched in this process, so an unchanged screen is not converted again; it is
// converted when an output frame needs it (a span's run skips the work before its span).
std::vector<uint8_t> lastPixels;
uint8_t lastPalette[256][3];
uint16_t lastWidth = 0, lastHeight = 0;
bool lastBlanked = false, lastValid = false, heldStale = false;

// Sound waiting for its pipe, and the player's sound resampled to 48 kHz by linear steps.
std::vector<uint8_t> soundPending;
size_t soundPendingAt = 0;
struct Resampler {
  bool playing = false;
  double step = 1, phase = 0;
  int16_t previous[2] = {0, 0}, current[2] = {0, 0};
  std::vector<int16_t> chunk;
  size_t chunkAt = 0;
} resampler;

uint8_t clampByte(double v) {
  long r = std::lround(v);
  return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

// ---- starting: the owner makes the record and ffmpeg, the others attach ----

RecordState* mapState(int fd) {
  void* memory = mmap(nullptr, sizeof(RecordState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return memory == MAP_FAILED ? nullptr : static_cast<RecordState*>(memory);
}

bool attachInherited() {
  const char* text = std::getenv(pipesVariable);
  int picture = -1, sound = -1, state = -1;
  if (!text || std::sscanf(text, "%d,%d,%d", &picture, &sound, &state) != 3) return false;
  struct stat info {};
  if (fstat(state, &info) != 0 || info.st_size != static_cast<off_t>(sizeof(RecordState))) return false;
  if (fstat(picture, &info) != 0 || !S_ISFIFO(info.st_mode)) return false;
  if (fstat(sound, &info) != 0 || !S_ISFIFO(info.st_mode)) return false;
  RecordState* s = mapState(state);
  if (!s) return false;
  if (s->magic != stateMagic || s->bytes != sizeof(RecordState)) {
    munmap(s, sizeof(RecordState));
    return false;
  }
  shared = s;
  pictureFd = picture;
  soundFd = sound;
  return true;
}

[[noreturn]] void refuse(const char* why) {
  std::fprintf(stderr, "velmor: cannot record: %s\n", why);
  exitProgram(2);
}

void startOwnRecording(const char* name) {
  RecordFormat format;
  RecordRate rate{};
  const char* quality = std::getenv(qualityVariable);
  recordFormatFor(name, format, quality && std::strcmp(quality, "lossless") == 0);  // all checked before the machine came up
  recordRateFor(std::getenv(rateVariable), rate);
  ffmpegPid = startFfmpeg(format, rate, streams, pictureFd, soundFd);
  if (ffmpegPid < 0) {
    if (errno == ENOENT)
      refuse("VELMOR_RECORD needs ffmpeg, and there is no ffmpeg on the PATH "
             "(on Debian: apt install ffmpeg)");
    refuse(std::strerror(errno));
  }
  int fd = memfd_create("velmor-recording", 0);
  if (fd < 0 || ftruncate(fd, sizeof(RecordState)) != 0 || !(shared = mapState(fd)))
    refuse("no memory for the recording's record");
  new (shared) RecordState();
  shared->magic = stateMagic;
  shared->bytes = sizeof(RecordState);
  shared->hostStartNs = hostMonotonicNs();
  shared->lastStatusNs = shared->hostStartNs;
  shared->rate = rate;
  std::snprintf(shared->file, sizeof shared->file, "%s", format.file.c_str());
  // the picture before the first retrace is black
  std::memset(shared->held, 16, static_cast<size_t>(recordWidth) * recordHeight);
  std::memset(shared->held + static_cast<size_t>(recordWidth) * recordHeight, 128,
              pictureBytes - static_cast<size_t>(recordWidth) * recordHeight);
  char fds[48];
  std::snprintf(fds, sizeof fds, "%d,%d,%d", pictureFd, soundFd, fd);
  setenv(pipesVariable, fds, 1);
  owner = true;
}

// ---- the pipes ----

// The recording cannot go on: nothing more is written, the show is asked to end, and the owner
// says why in its last line.
void stopWriting(const char* why) {
  if (shared->failed) return;
  std::snprintf(shared->failure, sizeof shared->failure, "%s", why);
  shared->failed = 1;
  requestQuit();
}

void stopWritingAfterError() {
  stopWriting(errno == EPIPE ? "ffmpeg ended before the show did" : std::strerror(errno));
}

bool active() { return shared && !shared->failed; }

// Writes what the sound pipe takes now.
void drainSound() {
  while (soundPendingAt < soundPending.size()) {
    ssize_t n = write(soundFd, soundPending.data() + soundPendingAt, soundPending.size() - soundPendingAt);
    if (n > 0) {
      soundPendingAt += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) stopWritingAfterError();
    return;
  }
  soundPending.clear();
  soundPendingAt = 0;
}

// Waits until `size` bytes went into `fd`, feeding the sound pipe meanwhile: ffmpeg reads both
// inputs in time order, so it may want sound before it takes the rest of a picture. An ffmpeg
// that takes nothing for stallNs (stopped, or stuck on a full disk) ends the recording.
void writeAll(int fd, const uint8_t* data, size_t size) {
  size_t at = 0;
  int64_t progressNs = hostMonotonicNs();
  while (active() && (fd == soundFd ? soundPendingAt < soundPending.size() : at < size)) {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {soundFd, POLLOUT, 0}};
    nfds_t count = fd != soundFd && soundPendingAt < soundPending.size() ? 2 : 1;
    int ready = poll(fds, count, pollWaitMs);
    if (ready < 0 && errno != EINTR) {
      stopWritingAfterError();
      return;
    }
    if (ready <= 0) {
      const int64_t waited = hostMonotonicNs() - progressNs;
      if (waited >= stallNs)
        stopWriting("ffmpeg has taken nothing for 10 s");
      else if (quitRequested() && waited >= quitStallNs)
        stopWriting("ffmpeg took nothing more while the show was stopping");
      continue;
    }
    const size_t soundBefore = soundPendingAt;
    if (count == 2 && fds[1].revents) drainSound();
    if (fd == soundFd) {
      if (fds[0].revents) drainSound();
    } else if (fds[0].revents) {
      ssize_t n = write(fd, data + at, size - at);
      if (n > 0) {
        at += static_cast<size_t>(n);
        progressNs = hostMonotonicNs();
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        stopWritingAfterError();
      }
    }
    if (soundPendingAt != soundBefore || soundPending.empty()) progressNs = hostMonotonicNs();
  }
}

// ---- sound ----

void nextInput(int16_t out[2]) {
  Resampler& r = resampler;
  if (r.chunkAt >= r.chunk.size() / 2) {
    r.chunk.resize(soundChunkFrames * 2);
    player::renderNext(r.chunk.data(), soundChunkFrames);
    r.chunkAt = 0;
  }
  out[0] = r.chunk[2 * r.chunkAt];
  out[1] = r.chunk[2 * r.chunkAt + 1];
  r.chunkAt++;
}

// The sound from what was written so far up to machine time ns.
void pushSoundUntil(int64_t ns) {
  if (streams == RecordStreams::picture) return;
  auto target = static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * recordAudioRate / 1000000000u);
  if (target <= shared->soundFrames) return;
  const uint64_t count = target - shared->soundFrames;
  Resampler& r = resampler;
  const bool playing = player::playing() && player::outputRate() > 0;
  if (player::initialised()) {
    const bool silentChosen = player::settings().device == silentCard;
    if (silentChosen) shared->silent = 1;
    if (playing && !silentChosen) shared->music = 1;
  }
  if (playing && !r.playing) {
    r = Resampler{};
    r.step = static_cast<double>(player::outputRate()) / recordAudioRate;
  }
  r.playing = playing;
  size_t at = soundPending.size();
  soundPending.resize(at + static_cast<size_t>(count) * 4);
  auto* out = soundPending.data() + at;
  for (uint64_t i = 0; i < count; i++, out += 4) {
    int16_t sample[2] = {0, 0};
    if (playing) {
      for (int c = 0; c < 2; c++)
        sample[c] = static_cast<int16_t>(std::lround(r.previous[c] + (r.current[c] - r.previous[c]) * r.phase));
      r.phase += r.step;
      while (r.phase >= 1) {
        r.previous[0] = r.current[0];
        r.previous[1] = r.current[1];
        nextInput(r.current);
        r.phase -= 1;
      }
    }
    std::memcpy(out, sample, 4);  // s16le on this little-endian host
  }
  shared->soundFrames = target;
  drainSound();
}

// ---- pictures ----

bool sameAsLast(const Frame& frame) {
  return lastValid && frame.width == lastWidth && frame.height == lastHeight &&
         frame.blanked == lastBlanked && frame.pixels == lastPixels &&
         std::memcmp(frame.palette, lastPalette, sizeof lastPalette) == 0;
}

void convertHeld() {
  if (!heldStale) return;
  Frame frame;
  frame.width = lastWidth;
  frame.height = lastHeight;
  frame.blanked = lastBlanked;
  frame.pixels = lastPixels;
  std::memcpy(frame.palette, lastPalette, sizeof lastPalette);
  frameToRecordPicture(frame, shared->held);
  heldStale = false;
}

// Output frames whose time lies before machine time ns show the held picture. A span's run
// counts the frames before its span without writing them and asks the show to end after it.
void pushPicturesBefore(int64_t ns) {
  const RecordRate rate = shared->rate;
  while (active() && !shared->spanDone && ns > 0 &&
         static_cast<unsigned __int128>(shared->pictures) * 1000000000u * rate.denominator <
             static_cast<unsigned __int128>(ns) * rate.numerator) {
    if (streams != RecordStreams::sound && shared->pictures >= spanFirst) {
      convertHeld();
      writeAll(pictureFd, shared->held, pictureBytes);
    }
    shared->pictures++;
    if (shared->pictures >= spanEnd) {
      shared->spanDone = 1;
      requestQuit();
    }
  }
}

// ---- the status line and the end ----

// The frame rate as a person reads it: "60" or "70.086".
std::string rateText(RecordRate rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(rate.numerator) / rate.denominator);
  std::string t = text;
  while (t.back() == '0') t.pop_back();
  if (t.back() == '.') t.pop_back();
  return t;
}

// On a terminal one line rewritten in place; elsewhere (a log, a pipe) a line every few seconds.
void printStatus(int64_t now, bool force) {
  if (std::getenv(partVariable)) return;  // the run of spans says how far it is
  const bool terminal = isatty(2) != 0;
  if (!force && now - shared->lastStatusNs < (terminal ? statusEveryNs : statusLineEveryNs)) return;
  shared->lastStatusNs = now;
  const double machine = machineSeconds();
  const double host = static_cast<double>(now - shared->hostStartNs) / 1e9;
  char length[64];
  if (machine < showSeconds)
    std::snprintf(length, sizeof length, "%.1f s of about %.0f s", machine, showSeconds);
  else
    std::snprintf(length, sizeof length, "%.1f s", machine);
  const bool waiting = machineNs() < shared->waitingUntilNs;
  std::fprintf(stderr, "%svelmor: recording %s: %s, %llu frames, %.1fx real time%s%s", terminal ? "\r" : "",
               shared->file, length, static_cast<unsigned long long>(shared->pictures),
               host > 0 ? machine / host : 0.0, waiting ? ", waiting for a key" : "",
               terminal ? "\033[K" : "\n");
}

// Why the file does not hold the whole show, or nullptr when it does.
const char* incompleteBecause(int ffmpegStatus, char* text, size_t size) {
  if (shared->failed) {
    if (ffmpegStatus > 0)
      std::snprintf(text, size, "%s (ffmpeg's status %d)", shared->failure, ffmpegStatus);
    else
      std::snprintf(text, size, "%s", shared->failure);
    return text;
  }
  if (ffmpegStatus != 0) {
    std::snprintf(text, size, "ffmpeg failed (status %d)", ffmpegStatus);
    return text;
  }
  if (programExitStatus() != 0) {
    std::snprintf(text, size, "the show could not go on (status %d)", programExitStatus());
    return text;
  }
  if (quitRequested() && !shared->spanDone) return "the show was stopped before its end";
  return nullptr;
}

void endRecording() {
  if (!shared) return;
  const int64_t now = machineNs();
  if (active()) {
    pushSoundUntil(now);
    if (owner) pushPicturesBefore(now + 1);  // the frame of the last instant too
    writeAll(soundFd, nullptr, 0);
  }
  // the next program shows this one's last picture until it latches its own
  if (streams != RecordStreams::sound) convertHeld();
  if (!owner) return;
  const bool terminal = isatty(2) != 0 && !std::getenv(partVariable);
  if (terminal) printStatus(hostMonotonicNs(), true);
  close(pictureFd);
  close(soundFd);
  const int status = finishFfmpeg(ffmpegPid, shared->failed ? finishFailedSeconds : finishSeconds);
  if (terminal) std::fprintf(stderr, "\n");
  char why[256];
  if (const char* incomplete = incompleteBecause(status, why, sizeof why)) {
    // a run of spans that was stopped leaves the line to the program that started it
    const bool stopped = !shared->failed && status == 0 && programExitStatus() == 0;
    if (std::getenv(partVariable) && stopped)
      failProgramExit(1);
    else
      failProgramExit(reportIncomplete(shared->file, incomplete, shared->pictures, shared->rate));
    return;
  }
  if (streams == RecordStreams::sound) {
    // what the joined file needs to know of the whole show
    FILE* report = std::fopen(soundReport.c_str(), "w");
    if (!report || std::fprintf(report, "%llu %d %d\n", static_cast<unsigned long long>(shared->pictures),
                                shared->music, shared->silent) < 0 || std::fclose(report) != 0)
      failProgramExit(1);
    return;
  }
  if (streams == RecordStreams::picture) return;
  reportRecorded(shared->file, shared->pictures, shared->rate, shared->music != 0, shared->silent != 0);
}

// VELMOR_RECORD_PART of a span's run, or false when it is not one of ours.
bool readPart(const char* text) {
  if (!text || !*text) return true;
  unsigned long long first = 0, end = 0;
  int used = 0;
  if (std::strncmp(text, "sound:", 6) == 0 && text[6]) {
    streams = RecordStreams::sound;
    soundReport = text + 6;
    return true;
  }
  if (std::sscanf(text, "picture:%llu:%llu%n", &first, &end, &used) == 2 && text[used] == 0 && first < end) {
    streams = RecordStreams::picture;
    spanFirst = first;
    spanEnd = end;
    return true;
  }
  return false;
}

double recordSeconds(uint64_t pictures, RecordRate rate) {
  return static_cast<double>(pictures) * rate.denominator / rate.numerator;
}

}  // namespace

void reportRecorded(const std::string& file, uint64_t pictures, RecordRate rate, bool music, bool silent) {
  struct stat info {};
  const double megabytes = stat(file.c_str(), &info) == 0 ? static_cast<double>(info.st_size) / 1e6 : 0.0;
  const char* sound = music ? "with music" : silent ? "silent (\"No sound\" was chosen)" : "silent (no music played)";
  const double seconds = recordSeconds(pictures, rate);
  const int minutes = static_cast<int>(seconds / 60);
  std::fprintf(stderr, "velmor: recorded %s: %d:%05.2f (%.2f s), %llu frames at %s fps, %.1f MB, %s\n",
               file.c_str(), minutes, seconds - minutes * 60, seconds, static_cast<unsigned long long>(pictures),
               rateText(rate).c_str(), megabytes, sound);
}

int reportIncomplete(const std::string& file, const char* why, uint64_t pictures, RecordRate rate) {
  struct stat info {};
  const bool written = stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
  if (written)
    std::fprintf(stderr, "velmor: recording incomplete: %s; %s is kept with what was written, up to %.2f s of the show (%.1f MB)\n",
                 why, file.c_str(), recordSeconds(pictures, rate), static_cast<double>(info.st_size) / 1e6);
  else
    std::fprintf(stderr, "velmor: recording failed: %s; nothing usable was written to %s\n", why, file.c_str());
  return 1;
}

void prepareRecording() {
  const char* name = std::getenv(recordVariable);
  if (!name || !*name) return;
  RecordFormat format;
  struct stat info {};
  const size_t length = std::strlen(name);
  if (name[length - 1] == '/' || (stat(name, &info) == 0 && S_ISDIR(info.st_mode))) {
    std::fprintf(stderr, "%s: bad value \"%s\"; accepted: a file name, not a folder\n", recordVariable, name);
    std::exit(2);
  }
  if (!recordFormatFor(name, format)) {
    std::fprintf(stderr, "%s: bad value \"%s\"; accepted: a file name ending in .mp4, .mkv or .webm\n",
                 recordVariable, name);
    std::exit(2);
  }
  if (stat(format.file.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fprintf(stderr, "%s: bad value \"%s\"; accepted: a file name, not a folder\n", recordVariable, name);
    std::exit(2);
  }
  RecordRate rate{};
  const char* rateText = std::getenv(rateVariable);
  if (!recordRateFor(rateText, rate)) {
    std::fprintf(stderr, "%s: bad value \"%s\"; accepted: 60 or machine\n", rateVariable, rateText);
    std::exit(2);
  }
  std::string directory = format.file.rfind('/') == std::string::npos
                              ? std::string(".")
                              : format.file.substr(0, format.file.rfind('/') + 1);
  if (access(directory.c_str(), W_OK) != 0) {
    std::fprintf(stderr, "%s: bad value \"%s\"; accepted: a file in a writable directory\n",
                 recordVariable, name);
    std::exit(2);
  }
  const char* clock = std::getenv("VELMOR_CLOCK");
  if (clock && std::strcmp(clock, "real") == 0) {
    std::fprintf(stderr, "%s: a recording runs on the virtual clock; VELMOR_CLOCK=real cannot record\n",
                 recordVariable);
    std::exit(2);
  }
  const char* quality = std::getenv(qualityVariable);
  const bool lossless = quality && std::strcmp(quality, "lossless") == 0;
  if (quality && *quality && !lossless && std::strcmp(quality, "normal") != 0) {
    std::fprintf(stderr, "%s: bad value \"%s\"; accepted: normal or lossless\n", qualityVariable, quality);
    std::exit(2);
  }
  const char* part = std::getenv(partVariable);
  if (!readPart(part)) {
    std::fprintf(stderr, "%s: bad value \"%s\"; it is set by a recording in spans for its own runs\n",
                 partVariable, part);
    std::exit(2);
  }
  const char* spansText = std::getenv(spansVariable);
  uint32_t spans = 1;
  if (spansText && *spansText) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(spansText, &end, 10);
    if (*end != 0 || n < 1 || n > maxSpans || spansText[0] < '0' || spansText[0] > '9') {
      std::fprintf(stderr, "%s: bad value \"%s\"; accepted: a count of spans from 1 to %u\n", spansVariable,
                   spansText, maxSpans);
      std::exit(2);
    }
    spans = static_cast<uint32_t>(n);
  }
  const char* pipes = std::getenv(pipesVariable);
  const bool first = !(pipes && *pipes) && !(part && *part);
  if (first && spans > 1) {
    recordFormatFor(name, format, lossless);
    std::exit(recordInSpans(format, rate, spans));
  }
  // rendered, not watched: as fast as the host allows unless a window is asked for
  setenv("VELMOR_CLOCK", "virtual", 0);
  setenv("VELMOR_VIDEO", "headless", 0);
}

void startRecording() {
  const char* name = std::getenv(recordVariable);
  if (!name || !*name || shared) return;
  if (!attachInherited()) startOwnRecording(name);
  // the music goes into the file: the sound card plays nothing aloud
  soundOutputWithoutHost();
  fcntl(pictureFd, F_SETFL, fcntl(pictureFd, F_GETFL) | O_NONBLOCK);
  fcntl(soundFd, F_SETFL, fcntl(soundFd, F_GETFL) | O_NONBLOCK);
  atProgramExit(endRecording);
}

bool recordingFrames() { return active(); }

void recordRetraceFrame(const Frame& frame) {
  if (!active()) return;
  const auto ns = static_cast<int64_t>(std::llround(frame.seconds * 1e9));
  pushSoundUntil(ns);
  pushPicturesBefore(ns - retraceToleranceNs);
  if (streams != RecordStreams::sound && !sameAsLast(frame)) {
    heldStale = true;
    lastPixels = frame.pixels;
    std::memcpy(lastPalette, frame.palette, sizeof lastPalette);
    lastWidth = frame.width;
    lastHeight = frame.height;
    lastBlanked = frame.blanked;
    lastValid = true;
  }
  printStatus(hostMonotonicNs(), false);
}

void recordHandOver() {
  if (active()) writeAll(soundFd, nullptr, 0);
}

void recordWaitingForKey() {
  if (!active()) return;
  const bool began = machineNs() >= shared->waitingUntilNs;
  shared->waitingUntilNs = machineNs() + keyWaitShownNs;
  if (began) printStatus(hostMonotonicNs(), true);
}

void frameToRecordPicture(const Frame& frame, uint8_t* picture) {
  constexpr size_t lumaBytes = static_cast<size_t>(recordWidth) * recordHeight;
  constexpr uint16_t chromaWidth = recordWidth / 2, chromaHeight = recordHeight / 2;
  uint8_t* luma = picture;
  uint8_t* blue = picture + lumaBytes;
  uint8_t* red = blue + lumaBytes / 4;
  const size_t w = frame.width, h = frame.height;
  if (frame.blanked || w == 0 || h == 0 || frame.pixels.size() < w * h) {
    std::memset(luma, 16, lumaBytes);
    std::memset(blue, 128, lumaBytes / 2);
    return;
  }
  // BT.709 in the studio range, per palette entry
  uint8_t y[256], u[256], v[256];
  for (int i = 0; i < 256; i++) {
    double r = dacTo8(frame.palette[i][0]), g = dacTo8(frame.palette[i][1]),
           b = dacTo8(frame.palette[i][2]);
    double e = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    y[i] = clampByte(16 + e * 219 / 255);
    u[i] = clampByte(128 + (b - e) / 1.8556 * 224 / 255);
    v[i] = clampByte(128 + (r - e) / 1.5748 * 224 / 255);
  }
  // nearest neighbour: output column x shows source column x * w / 1280
  uint16_t column[recordWidth];
  for (uint32_t x = 0; x < recordWidth; x++) column[x] = static_cast<uint16_t>(x * w / recordWidth);
  const uint8_t* pixels = frame.pixels.data();
  size_t previousRow = SIZE_MAX;
  for (uint32_t row = 0; row < recordHeight; row++) {
    uint8_t* out = luma + static_cast<size_t>(row) * recordWidth;
    size_t source = row * h / recordHeight;
    if (source == previousRow) {
      std::memcpy(out, out - recordWidth, recordWidth);
      continue;
    }
    previousRow = source;
    const uint8_t* in = pixels + source * w;
    for (uint32_t x = 0; x < recordWidth; x++) out[x] = y[in[column[x]]];
  }
  // colour: one sample per 2 x 2 block, from its top-left pixel
  previousRow = SIZE_MAX;
  for (uint32_t row = 0; row < chromaHeight; row++) {
    uint8_t* outU = blue + static_cast<size_t>(row) * chromaWidth;
    uint8_t* outV = red + static_cast<size_t>(row) * chromaWidth;
    size_t source = 2 * row * h / recordHeight;
    if (source == previousRow) {
      std::memcpy(outU, outU - chromaWidth, chromaWidth);
      std::memcpy(outV, outV - chromaWidth, chromaWidth);
      continue;
    }
    previousRow = source;
    const uint8_t* in = pixels + source * w;
    for (uint32_t x = 0; x < chromaWidth; x++) {
      uint8_t p = in[column[2 * x]];
      outU[x] = u[p];
      outV[x] = v[p];
    }
  }
}

}  // namespace pc
