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
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/frame.h"
#include "platform/machine.h"
#include "platform/machine_state.h"
#include "platform/record_video.h"
#include "platform/sound_player.h"

namespace pc {
namespace {

constexpr const char* recordVariable = "VELMOR_RECORD";
constexpr const char* pipesVariable = "VELMOR_RECORD_PIPES";  // "picture,sound,state" fds
constexpr uint32_t stateMagic = 0x56524543;
constexpr double showSeconds = 617.0;           // the whole show without keys, for the status line
constexpr int64_t statusEveryNs = 250000000;    // the status line is rewritten four times a second
constexpr uint32_t soundChunkFrames = 1024;     // frames pulled from the player at a time
constexpr int pollWaitMs = 2000;                // a wait for ffmpeg that long while quitting gives up
constexpr size_t pictureBytes = static_cast<size_t>(recordWidth) * recordHeight * 3 / 2;

// The recording as every program on the machine sees it.
struct RecordState {
  uint32_t magic, bytes;
  int64_t hostStartNs;     // host time when the recording began
  int64_t lastStatusNs;    // host time of the last status line
  uint64_t pictures;       // output frames written
  uint64_t soundFrames;    // 48 kHz stereo frames written
  uint8_t failed;          // ffmpeg went away: nothing more is written
  char file[1024];
  uint8_t held[pictureBytes];  // the picture of the output frames until the next retrace
};

RecordState* shared = nullptr;
int pictureFd = -1, soundFd = -1;
bool owner = false;
int ffmpegPid = -1;

// The last frame converted in this process, so an unchanged screen is not converted again.
std::vector<uint8_t> lastPixels;
uint8_t lastPalette[256][3];
uint16_t lastWidth = 0, lastHeight = 0;
bool lastBlanked = false, lastValid = false;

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

int64_t hostNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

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
  recordFormatFor(name, format);  // checked before the machine came up
  ffmpegPid = startFfmpeg(format, pictureFd, soundFd);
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
  shared->hostStartNs = hostNs();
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

void stopWriting() {
  if (!shared->failed)
    std::fprintf(stderr, "\nvelmor: ffmpeg stopped reading; the recording ends here\n");
  shared->failed = 1;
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
    if (n < 0 && errno != EAGAIN) stopWriting();
    return;
  }
  soundPending.clear();
  soundPendingAt = 0;
}

// Waits until `size` bytes went into `fd`, feeding the sound pipe meanwhile: ffmpeg reads both
// inputs in time order, so it may want sound before it takes the rest of a picture.
void writeAll(int fd, const uint8_t* data, size_t size) {
  size_t at = 0;
  while (active() && (fd == soundFd ? soundPendingAt < soundPending.size() : at < size)) {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {soundFd, POLLOUT, 0}};
    nfds_t count = fd != soundFd && soundPendingAt < soundPending.size() ? 2 : 1;
    int ready = poll(fds, count, pollWaitMs);
    if (ready < 0 && errno != EINTR) {
      stopWriting();
      return;
    }
    if (ready <= 0) {
      // a show asked to end does not wait for an ffmpeg that reads no more
      if (quitRequested() && ready == 0) shared->failed = 1;
      continue;
    }
    if (count == 2 && fds[1].revents) drainSound();
    if (fd == soundFd) {
      if (fds[0].revents) drainSound();
      continue;
    }
    if (!fds[0].revents) continue;
    ssize_t n = write(fd, data + at, size - at);
    if (n > 0) at += static_cast<size_t>(n);
    else if (n < 0 && errno != EAGAIN && errno != EINTR) stopWriting();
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
  auto target = static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * recordAudioRate / 1000000000u);
  if (target <= shared->soundFrames) return;
  const uint64_t count = target - shared->soundFrames;
  Resampler& r = resampler;
  const bool playing = player::playing() && player::outputRate() > 0;
  if (playing && !r.playing) {
    r = Resampler{};
    r.step = static_cast<double>(player::outputRate()) / recordAudioRate;
  }
  r.playing = playing;
  size_t at = soundPending.size();
  soundPending.resize(at + count * 4);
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

// Output frames whose time lies before machine time ns show the held picture.
void pushPicturesBefore(int64_t ns) {
  while (active() &&
         static_cast<unsigned __int128>(shared->pictures) * 1000000000u <
             static_cast<unsigned __int128>(ns) * recordFps) {
    writeAll(pictureFd, shared->held, pictureBytes);
    shared->pictures++;
  }
}

// ---- the status line and the end ----

void printStatus(int64_t now, bool force) {
  if (!isatty(2)) return;
  if (!force && now - shared->lastStatusNs < statusEveryNs) return;
  shared->lastStatusNs = now;
  double machine = machineSeconds();
  double host = static_cast<double>(now - shared->hostStartNs) / 1e9;
  std::fprintf(stderr, "\rvelmor: recording %s: %.1f s of about %.0f s, %llu frames, %.1fx real time\033[K",
               shared->file, machine, showSeconds, static_cast<unsigned long long>(shared->pictures),
               host > 0 ? machine / host : 0.0);
}

void endRecording() {
  if (!shared) return;
  const int64_t now = machineNs();
  if (active()) {
    pushSoundUntil(now);
    if (owner) pushPicturesBefore(now + 1);  // the frame of the last instant too
    writeAll(soundFd, nullptr, 0);
  }
  if (!owner) return;
  printStatus(hostNs(), true);
  close(pictureFd);
  close(soundFd);
  int status = finishFfmpeg(ffmpegPid);
  struct stat info {};
  bool written = stat(shared->file, &info) == 0;
  if (isatty(2)) std::fprintf(stderr, "\n");
  if (status != 0 || !written) {
    std::fprintf(stderr, "velmor: ffmpeg failed (status %d); %s is not complete\n", status, shared->file);
    return;
  }
  double seconds = static_cast<double>(shared->pictures) / recordFps;
  int minutes = static_cast<int>(seconds / 60);
  std::fprintf(stderr, "velmor: recorded %s: %d:%05.2f (%.2f s), %llu frames at %u fps, %.1f MB\n",
               shared->file, minutes, seconds - minutes * 60, seconds,
               static_cast<unsigned long long>(shared->pictures), recordFps,
               static_cast<double>(info.st_size) / 1e6);
}

}  // namespace

void prepareRecording() {
  const char* name = std::getenv(recordVariable);
  if (!name || !*name) return;
  RecordFormat format;
  if (!recordFormatFor(name, format)) {
    std::fprintf(stderr, "%s: bad value \"%s\"; accepted: a file name ending in .mp4, .mkv or .webm\n",
                 recordVariable, name);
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
  // rendered, not watched: as fast as the host allows unless a window is asked for
  setenv("VELMOR_CLOCK", "virtual", 0);
  setenv("VELMOR_VIDEO", "headless", 0);
}

void startRecording() {
  const char* name = std::getenv(recordVariable);
  if (!name || !*name || shared) return;
  if (!attachInherited()) startOwnRecording(name);
  fcntl(pictureFd, F_SETFL, fcntl(pictureFd, F_GETFL) | O_NONBLOCK);
  fcntl(soundFd, F_SETFL, fcntl(soundFd, F_GETFL) | O_NONBLOCK);
  atProgramExit(endRecording);
}

bool recordingFrames() { return active(); }

void recordRetraceFrame(const Frame& frame) {
  if (!active()) return;
  const auto ns = static_cast<int64_t>(std::llround(frame.seconds * 1e9));
  pushSoundUntil(ns);
  pushPicturesBefore(ns);
  if (!sameAsLast(frame)) {
    frameToRecordPicture(frame, shared->held);
    lastPixels = frame.pixels;
    std::memcpy(lastPalette, frame.palette, sizeof lastPalette);
    lastWidth = frame.width;
    lastHeight = frame.height;
    lastBlanked = frame.blanked;
    lastValid = true;
  }
  printStatus(hostNs(), false);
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
