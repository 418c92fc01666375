// The recorder's stream: every latched retrace becomes the picture of the output frames that
// follow it, the music is pulled from the player in step with machine time, both go down their
// pipes to ffmpeg, and one status line on the terminal tells how far the recording is.
//
// The recording's progress lives in a small shared memory record next to the two pipes, so that
// the launcher, part one and part two continue one another's recording: the picture held at the
// end of one program is shown until the next program latches its first retrace.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include "host/start/settings.h"
#include "host/sound/sound.h"
#include "pc/sound_player.h"

namespace host {
namespace {

constexpr const char* recordVariable = "VELMOR_RECORD";
constexpr const char* pipesVariable = "VELMOR_RECORD_PIPES";  // "picture,sound,state" fds
constexpr uint32_t stateMagic = 0x56524543;
constexpr int64_t statusEveryNs = 250000000;    // on a terminal the status line is rewritten four times a second
constexpr int64_t statusLineEveryNs = 5000000000;  // elsewhere one line every five seconds
constexpr uint32_t soundChunkFrames = 1024;     // frames pulled from the player at a time
constexpr int pollWaitMs = 250;                 // how often a wait for ffmpeg looks up
constexpr int64_t stallNs = 10000000000;        // ffmpeg taking nothing for 10 s has stopped reading
constexpr int64_t diskCheckNs = 1000000000;     // after 1 s of nothing taken the disk is looked at
constexpr uint64_t fullDiskBytes = 1 << 20;     // less than this free beside the file: the disk is full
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
  uint8_t keyTyped;        // a key from the terminal went to the show while it did not wait for one
  uint8_t statusOpen;      // the terminal's cursor stands at the end of an in-place status line
  uint8_t echoOpen;        // the terminal's cursor stands at the end of the show's echoed text
  int32_t ffmpegPid;       // the encoder, whose processor time tells a stalled one from a starved one
  int32_t errorsFd;        // what ffmpeg says goes into this file
  int64_t keyTypedNs;      // machine time of the first such key
  char keyName[16];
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
// A run of a recording in spans: where it says how far it is.
SpanProgress* progress = nullptr;
// A run of a recording in spans says nothing on the terminal: the program running them does.
bool quiet = false;

// The last frame latched in this process, so an unchanged screen is not converted again; it is
// converted when an output frame needs it (a span's run skips the work before its span).
pc::FramePicture lastPicture;
bool heldStale = false;

// Sound waiting for its pipe, and the player's sound resampled to 48 kHz by linear steps.
std::vector<uint8_t> soundPending;
size_t soundPendingAt = 0;
struct Resampler {
  bool playing = false;
  LinearResampler linear;
  std::vector<int16_t> chunk;
  size_t chunkAt = 0;
} resampler;


// ---- starting: the owner makes the record and ffmpeg, the others attach ----

RecordState* mapState(int fd) {
  void* memory = mmap(nullptr, sizeof(RecordState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return memory == MAP_FAILED ? nullptr : static_cast<RecordState*>(memory);
}

bool attachInherited() {
  const RecordSettings& r = recordSettings();
  if (!r.inherited) return false;
  const int picture = r.pictureFd, sound = r.soundFd, state = r.stateFd;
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
  pc::exitProgram(2);
}

RecordRate settingsRate() { return recordSettings().machineRate ? recordRateMachine : recordRateDefault; }

void startOwnRecording(const std::string& name) {
  RecordFormat format;
  const RecordRate rate = settingsRate();
  recordFormatFor(name, format, recordSettings().lossless);  // all checked before the machine came up
  if (progress) format.threads = progress->threads.load();
  // what ffmpeg says is kept for the last line, not poured onto the terminal
  const int errors = memfd_create("velmor-ffmpeg-errors", 0);
  ffmpegPid = startFfmpeg(format, rate, streams, pictureFd, soundFd, errors);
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
  shared->hostStartNs = pc::hostMonotonicNs();
  shared->lastStatusNs = shared->hostStartNs;
  shared->rate = rate;
  shared->ffmpegPid = ffmpegPid;
  shared->errorsFd = errors;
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
  pc::requestQuit();
}

bool diskFull() { return freeBytesBeside(shared->file) < fullDiskBytes; }

void stopWritingAfterError() {
  if (errno == EPIPE)
    stopWriting(diskFull() ? "no space left on device" : "ffmpeg ended before the show did");
  else
    stopWriting(std::strerror(errno));
}

// An ffmpeg that took nothing for a while: a full disk ends the recording at once; an encoder
// that runs, or has used processor time since the last look, is starved by a loaded machine and
// is waited for; one that did neither for `stallNs` has stopped.
struct StallWatch {
  int64_t progressNs;
  uint64_t ticks = UINT64_MAX;
  int64_t lookedNs = 0;
};

void watchStall(StallWatch& watch) {
  const int64_t now = pc::hostMonotonicNs();
  const int64_t waited = now - watch.progressNs;
  if (waited >= diskCheckNs && diskFull()) {
    stopWriting("no space left on device");
    return;
  }
  if (now - watch.lookedNs >= diskCheckNs) {
    watch.lookedNs = now;
    const bool first = watch.ticks == UINT64_MAX;
    if (!processIdleSince(shared->ffmpegPid, watch.ticks) && !first) {
      watch.progressNs = now;  // busy: not stalled
      return;
    }
  }
  if (waited >= stallNs)
    stopWriting("ffmpeg has taken nothing for 10 s");
  else if (pc::quitRequested() && waited >= quitStallNs)
    stopWriting("ffmpeg took nothing more while the show was stopping");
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

// Feeds `size` bytes into the pipe `fd` (ffmpeg's picture or sound input), feeding the sound
// pipe meanwhile: ffmpeg reads both inputs in time order, so it may want sound before it takes
// the rest of a picture. An ffmpeg that takes nothing for stallNs (stopped, or stuck on a full
// disk) ends the recording.
void feedPipe(int fd, const uint8_t* data, size_t size) {
  size_t at = 0;
  StallWatch watch{pc::hostMonotonicNs()};
  while (active() && (fd == soundFd ? soundPendingAt < soundPending.size() : at < size)) {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {soundFd, POLLOUT, 0}};
    nfds_t count = fd != soundFd && soundPendingAt < soundPending.size() ? 2 : 1;
    int ready = poll(fds, count, pollWaitMs);
    if (ready < 0 && errno != EINTR) {
      stopWritingAfterError();
      return;
    }
    if (ready <= 0) {
      watchStall(watch);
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
        watch.progressNs = pc::hostMonotonicNs();
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        stopWritingAfterError();
      }
    }
    if (soundPendingAt != soundBefore || soundPending.empty()) watch.progressNs = pc::hostMonotonicNs();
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
  const uint64_t target = recordSoundFramesBefore(ns);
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
    r.linear = LinearResampler(player::outputRate(), recordAudioRate);
  }
  r.playing = playing;
  size_t at = soundPending.size();
  soundPending.resize(at + static_cast<size_t>(count) * 4);
  auto* out = soundPending.data() + at;
  for (uint64_t i = 0; i < count; i++, out += 4) {
    int16_t sample[2] = {0, 0};
    if (playing) r.linear.next(sample, nextInput);
    std::memcpy(out, sample, 4);  // s16le on this little-endian host
  }
  shared->soundFrames = target;
  drainSound();
}

// ---- pictures ----

void convertHeld() {
  if (!heldStale) return;
  frameToRecordPicture(lastPicture.last(), shared->held);
  heldStale = false;
}

// Output frames whose time lies before machine time ns show the held picture. A span's run
// counts the frames before its span without writing them and asks the show to end after it.
void pushPicturesBefore(int64_t ns) {
  const RecordRate rate = shared->rate;
  while (active() && !shared->spanDone && recordPictureBefore(shared->pictures, ns, rate)) {
    if (streams != RecordStreams::sound && shared->pictures >= spanFirst) {
      convertHeld();
      feedPipe(pictureFd, shared->held, pictureBytes);
    }
    shared->pictures++;
    if (progress) {
      progress->pictures.store(streams == RecordStreams::sound ? shared->pictures
                               : shared->pictures > spanFirst ? shared->pictures - spanFirst : 0);
      progress->machineNs.store(static_cast<uint64_t>(ns));
    }
    if (shared->pictures >= spanEnd) {
      shared->spanDone = 1;
      pc::requestQuit();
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
// A wait for a key is a line of its own on the terminal too, below the show's prompt, so that
// neither the prompt nor the answer typed after it is written over.
void printStatus(int64_t now, bool force, bool ownLine = false) {
  if (quiet) return;  // the program running the spans says how far they are
  const bool terminal = isatty(2) != 0;
  if (!force && now - shared->lastStatusNs < (terminal ? statusEveryNs : statusLineEveryNs)) return;
  shared->lastStatusNs = now;
  const double machine = pc::machineSeconds();
  const double host = static_cast<double>(now - shared->hostStartNs) / 1e9;
  char length[64];
  const double expected = pc::expectedRunSeconds();
  if (machine < expected)
    std::snprintf(length, sizeof length, "%.1f s of about %.0f s", machine, expected);
  else
    std::snprintf(length, sizeof length, "%.1f s", machine);
  const bool waiting = pc::machineNs() < shared->waitingUntilNs;
  char key[64] = "";
  if (shared->keyTyped)
    std::snprintf(key, sizeof key, ", a key typed at %.1f s", static_cast<double>(shared->keyTypedNs) / 1e9);
  const bool line = !terminal || ownLine;
  // where the cursor stands: after this line's last form (rewritten in place, or left for a line
  // of its own), after a prompt the show echoed (a new line), or at the start of a line
  const char* start = !terminal                                           ? ""
                      : shared->statusOpen && !ownLine                    ? "\r"
                      : shared->statusOpen || shared->echoOpen ? "\n"
                                                                          : "";
  shared->echoOpen = 0;
  shared->statusOpen = terminal && !line;
  std::fprintf(stderr, "%svelmor: recording %s: %s, %llu frames, %.1fx real time%s%s%s", start,
               quotedValue(shared->file).c_str(), length,
               static_cast<unsigned long long>(shared->pictures), host > 0 ? machine / host : 0.0,
               waiting ? ", waiting for a key" : "", key, line ? "\n" : "\033[K");
}

// Why the file does not hold the whole show, or "" when it does.
std::string incompleteBecause(int ffmpegStatus) {
  const std::string said = lastErrorLine(shared->errorsFd);
  const bool noSpace = said.find("No space left on device") != std::string::npos ||
                       ((shared->failed || ffmpegStatus != 0) && diskFull());
  if (noSpace) return "no space left on device";
  char text[256];
  if (shared->failed) {
    if (ffmpegStatus > 0)
      std::snprintf(text, sizeof text, "%s (ffmpeg's status %d)", shared->failure, ffmpegStatus);
    else
      std::snprintf(text, sizeof text, "%s", shared->failure);
  } else if (ffmpegStatus != 0) {
    if (ffmpegStatus > 0)
      std::snprintf(text, sizeof text, "ffmpeg failed (status %d)", ffmpegStatus);
    else
      std::snprintf(text, sizeof text, "ffmpeg did not finish the file");
  } else if (pc::programExitStatus() != 0) {
    std::snprintf(text, sizeof text, "the show could not go on (status %d)", pc::programExitStatus());
  } else if (pc::quitRequested() && !shared->spanDone) {
    return "the show was stopped before its end";
  } else {
    return {};
  }
  std::string why = text;
  if (!said.empty() && (ffmpegStatus != 0 || shared->failed)) why += ", ffmpeg said " + quotedValue(said);
  return why;
}

// While ffmpeg finishes the file, a signal ends the wait, and ffmpeg with it.
volatile int finishStopped = 0;
void onFinishSignal(int) { finishStopped = 1; }

// Waits for ffmpeg to finish the file; after a second the terminal is told what is waited for.
int waitForFfmpeg(bool terminal) {
  struct sigaction action {};
  action.sa_handler = onFinishSignal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(number, &action, nullptr);
  const double limit = shared->failed ? finishFailedSeconds : finishSeconds;
  for (int step = 0; step < 100 && !finishStopped; step++) {
    siginfo_t info {};
    if (waitid(P_PID, static_cast<id_t>(ffmpegPid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
      return finishFfmpeg(ffmpegPid, limit, 10, &finishStopped);
    usleep(10000);
  }
  if (!quiet)
    std::fprintf(stderr, "%svelmor: waiting for ffmpeg to finish %s (a signal stops it)%s", terminal ? "\n" : "",
                 quotedValue(shared->file).c_str(), terminal ? "" : "\n");
  return finishFfmpeg(ffmpegPid, limit, 10, &finishStopped);
}

// What the last line adds: a key from the terminal that may have changed the show.
std::string keyNote() {
  if (!shared->keyTyped) return {};
  char text[128];
  std::snprintf(text, sizeof text, "; a key typed at %.1f s (%s) went to the show and may have ended an effect early",
                static_cast<double>(shared->keyTypedNs) / 1e9, shared->keyName);
  return text;
}

void endRecording() {
  if (!shared) return;
  const int64_t now = pc::machineNs();
  if (active()) {
    pushSoundUntil(now);
    if (owner) pushPicturesBefore(now + 1);  // the frame of the last instant too
    feedPipe(soundFd, nullptr, 0);
  }
  // the next program shows this one's last picture until it latches its own
  if (streams != RecordStreams::sound) convertHeld();
  if (!owner) return;
  const bool terminal = isatty(2) != 0 && !quiet;
  if (terminal) printStatus(pc::hostMonotonicNs(), true);
  close(pictureFd);
  close(soundFd);
  const int status = waitForFfmpeg(terminal);
  if (terminal) std::fprintf(stderr, "\n");
  // a span that the show ended before: nothing of it goes into the file
  if (streams == RecordStreams::picture && shared->pictures <= spanFirst && !shared->failed && !finishStopped) {
    unlink(shared->file);
    if (progress) progress->empty.store(1);
    return;
  }
  const std::string why =
      finishStopped ? std::string("a signal stopped ffmpeg while it finished the file") : incompleteBecause(status);
  if (!why.empty()) {
    if (quiet) {
      // the program running the spans says it, in one line for the whole recording
      if (progress) {
        std::snprintf(progress->failure, sizeof progress->failure, "%s", why.c_str());
        progress->failed.store(1);
      }
      if (pc::programExitStatus() == 0) pc::failProgramExit(1);
      return;
    }
    pc::failProgramExit(reportIncomplete(shared->file, (why + keyNote()).c_str(), shared->pictures, shared->rate));
    return;
  }
  if (streams == RecordStreams::sound) {
    // what the joined file needs to know of the whole show
    FILE* report = std::fopen(soundReport.c_str(), "w");
    if (!report || std::fprintf(report, "%llu %d %d\n", static_cast<unsigned long long>(shared->pictures),
                                shared->music, shared->silent) < 0 || std::fclose(report) != 0)
      pc::failProgramExit(1);
    return;
  }
  if (streams == RecordStreams::picture) return;
  reportRecorded(shared->file, shared->pictures, shared->rate, shared->music != 0, shared->silent != 0, keyNote());
}

double recordSeconds(uint64_t pictures, RecordRate rate) {
  return static_cast<double>(pictures) * rate.denominator / rate.numerator;
}

// A file that a player can play: Matroska plays as far as it goes; MP4 needs its index (the moov
// box, which ffmpeg writes when it finishes the file) and the media, each whole.
bool playable(const std::string& file) {
  FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return false;
  const std::string extension = file.substr(file.rfind('.'));
  bool header = false, media = false;
  if (extension != ".mp4") {
    uint8_t head[4];
    header = media = std::fread(head, 1, 4, in) == 4 && head[0] == 0x1A && head[1] == 0x45;
  } else {
    // the top-level boxes: size (32 bits, or 1 and 64 bits after the type) and type
    for (uint64_t at = 0;;) {
      uint8_t box[16];
      if (fseeko(in, static_cast<off_t>(at), SEEK_SET) != 0 || std::fread(box, 1, 8, in) != 8) break;
      uint64_t size = (uint64_t{box[0]} << 24) | (uint64_t{box[1]} << 16) | (uint64_t{box[2]} << 8) | box[3];
      if (size == 1) {
        if (std::fread(box + 8, 1, 8, in) != 8) break;
        size = 0;
        for (int i = 8; i < 16; i++) size = size << 8 | box[i];
      }
      if (size < 8) break;
      struct stat info {};
      if (fstat(fileno(in), &info) != 0 || at + size > static_cast<uint64_t>(info.st_size)) break;
      if (std::memcmp(box + 4, "moov", 4) == 0) header = true;
      if (std::memcmp(box + 4, "mdat", 4) == 0) media = true;
      at += size;
    }
  }
  std::fclose(in);
  return header && media;
}

}  // namespace

void reportRecorded(const std::string& file, uint64_t pictures, RecordRate rate, bool music, bool silent,
                    const std::string& note) {
  struct stat info {};
  const double megabytes = stat(file.c_str(), &info) == 0 ? static_cast<double>(info.st_size) / 1e6 : 0.0;
  const char* sound = music ? "with music" : silent ? "silent (\"No sound\" was chosen)" : "silent (no music played)";
  const double seconds = recordSeconds(pictures, rate);
  const int minutes = static_cast<int>(seconds / 60);
  std::fprintf(stderr, "velmor: recorded %s: %d:%05.2f (%.2f s), %llu frames at %s fps, %.1f MB, %s%s\n",
               quotedValue(file).c_str(), minutes, seconds - minutes * 60, seconds,
               static_cast<unsigned long long>(pictures), rateText(rate).c_str(), megabytes, sound, note.c_str());
}

int reportIncomplete(const std::string& file, const char* why, uint64_t pictures, RecordRate rate) {
  struct stat info {};
  const bool regular = lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  if (regular && info.st_size > 0 && playable(file)) {
    std::fprintf(stderr, "velmor: recording incomplete: %s; %s is kept, with what ffmpeg wrote of the first %.2f s of the show (%.1f MB)\n",
                 why, quotedValue(file).c_str(), recordSeconds(pictures, rate), static_cast<double>(info.st_size) / 1e6);
    return 1;
  }
  // what would not play is not left behind
  if (regular) unlink(file.c_str());
  std::fprintf(stderr, "velmor: recording failed: %s; nothing usable was written, and there is no %s\n", why,
               quotedValue(file).c_str());
  return 1;
}

namespace {

// The file name's checks, each refused with one line and status 2.
RecordFormat checkedFormat(const RecordSettings& r) {
  const std::string& name = r.name;
  RecordFormat format;
  struct stat info {};
  if (name.back() == '/' || (stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
    refuseSetting(recordVariable, name, "a file name, not a folder");
  if (!recordFormatFor(name, format, r.lossless))
    refuseSetting(recordVariable, name, "a file name ending in .mp4, .mkv or .webm");
  if (stat(format.file.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    refuseSetting(recordVariable, name, "a file name, not a folder");
  if (lstat(format.file.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    refuseSetting(recordVariable, name, "a file name, not a symbolic link");
  const std::string directory = format.file.rfind('/') == std::string::npos
                                    ? std::string(".")
                                    : format.file.substr(0, format.file.rfind('/') + 1);
  if (access(directory.c_str(), W_OK) != 0)
    refuseSetting(recordVariable, name, "a file in a writable directory");
  return format;
}

// There must be room for the file, and for spans room for it twice: the spans and the sound lie
// beside it until they are joined into it.
void checkRoom(const RecordFormat& format, bool lossless, uint32_t spans) {
  const double length = expectedRecordSeconds();  // 0: not known, and nothing to check against
  const auto needed = static_cast<uint64_t>(recordBytesPerSecond(format, lossless) * length * (spans > 1 ? 2 : 1));
  const uint64_t free = freeBytesBeside(format.file);
  if (free >= needed) return;
  std::fprintf(stderr,
               "velmor: cannot record: %s needs about %.0f MB%s and its folder has %.0f MB free\n",
               quotedValue(format.file).c_str(), static_cast<double>(needed) / 1e6,
               spans > 1 ? " (the spans lie beside the file until they are joined)" : "",
               static_cast<double>(free) / 1e6);
  std::exit(2);
}

// Whether `program` is on the PATH as a file that can be run.
bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string all = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= all.size();) {
    size_t end = all.find(':', at);
    if (end == std::string::npos) end = all.size();
    const std::string folder = end > at ? all.substr(at, end - at) : ".";
    const std::string file = folder + "/" + program;
    struct stat info {};
    if (stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(file.c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// What the runs of spans would refuse, refused here once, with the status a serial recording
// gives: the machine's settings (VELMOR_KEYS and the others) and a missing ffmpeg.
void checkBeforeSpans() {
  readSettings();
  if (onPath("ffmpeg")) return;
  std::fprintf(stderr, "velmor: cannot record: VELMOR_RECORD needs ffmpeg, and there is no ffmpeg on the PATH "
                       "(on Debian: apt install ffmpeg)\n");
  std::exit(2);
}

// How many spans: as asked, else as many as the cores this process may use; serial when no
// VELMOR_KEYS answer the menu, since only a serial recording reads the terminal, and when the
// run's length is not known, since the spans are cut from it.
uint32_t spansToUse(const RecordSettings& r) {
  if (expectedRecordSeconds() <= 0) {
    if (r.spans > 1)
      std::fprintf(stderr, "velmor: recording serially: this program does not say how long it runs "
                           "(VELMOR_RECORD_LENGTH=SECONDS cuts the spans)\n");
    return 1;
  }
  if (r.spans > 0) return r.spans;
  const char* keys = std::getenv("VELMOR_KEYS");
  if (!keys || !*keys) return 1;
  const uint32_t cores = usableCores();
  return cores < maxRecordSpans ? cores : maxRecordSpans;
}

// What this run of a recording in spans makes, and where it says how far it is.
void takePart(const RecordSettings& r) {
  if (r.part == RecordPart::sound) {
    streams = RecordStreams::sound;
    soundReport = r.soundReport;
  } else if (r.part == RecordPart::picture) {
    streams = RecordStreams::picture;
    spanFirst = r.spanFirst;
    spanEnd = r.spanEnd;
  }
  quiet = r.part != RecordPart::whole;
  if (r.progressFd < 0 || r.progressSlot >= spanProgressSlots) return;
  void* memory = mmap(nullptr, sizeof(SpanProgress) * spanProgressSlots, PROT_READ | PROT_WRITE, MAP_SHARED,
                      r.progressFd, 0);
  if (memory != MAP_FAILED) progress = static_cast<SpanProgress*>(memory) + r.progressSlot;
}

}  // namespace

double expectedRecordSeconds() {
  const double asked = recordSettings().lengthSeconds;
  return asked > 0 ? asked : pc::expectedRunSeconds();
}

uint32_t prepareRecording() {
  readRecordSettings();
  const RecordSettings& r = recordSettings();
  if (r.name.empty()) return 0;
  const RecordFormat format = checkedFormat(r);
  if (r.realClock) {
    std::fprintf(stderr, "%s: a recording runs on the virtual clock; VELMOR_CLOCK=real cannot record\n",
                 recordVariable);
    std::exit(2);
  }
  takePart(r);
  if (!r.inherited && r.part == RecordPart::whole) {
    const uint32_t spans = spansToUse(r);
    checkRoom(format, r.lossless, spans);
    if (spans > 1) {
      checkBeforeSpans();
      return spans;
    }
  }
  // rendered, not watched: as fast as the host allows unless a window is asked for
  setenv("VELMOR_CLOCK", "virtual", 0);
  setenv("VELMOR_VIDEO", "headless", 0);
  return 1;
}

int recordShowInSpans(uint32_t spans) {
  return recordInSpans(checkedFormat(recordSettings()), settingsRate(), spans);
}

void startRecording() {
  const std::string& name = recordSettings().name;
  if (name.empty() || shared) return;
  if (!attachInherited()) startOwnRecording(name);
  // the music goes into the file: the sound card plays nothing aloud
  soundOutputWithoutHost();
  fcntl(pictureFd, F_SETFL, fcntl(pictureFd, F_GETFL) | O_NONBLOCK);
  fcntl(soundFd, F_SETFL, fcntl(soundFd, F_GETFL) | O_NONBLOCK);
  pc::atProgramExit(endRecording);
}

bool recordingFrames() { return active(); }

void recordRetraceFrame(const pc::Frame& frame) {
  if (!active()) return;
  const auto ns = static_cast<int64_t>(std::llround(frame.seconds * 1e9));
  pushSoundUntil(ns);
  pushPicturesBefore(ns - retraceToleranceNs);
  if (streams != RecordStreams::sound && !lastPicture.sameAs(frame)) {
    heldStale = true;
    lastPicture.remember(frame);
  }
  printStatus(pc::hostMonotonicNs(), false);
}

void recordHandOver() {
  if (active()) feedPipe(soundFd, nullptr, 0);
}

void recordTextEchoed(bool lineLeftOpen) {
  if (!shared || quiet || isatty(1) == 0 || isatty(2) == 0) return;
  if (shared->statusOpen) std::fputs("\n", stderr);
  shared->statusOpen = 0;
  shared->echoOpen = lineLeftOpen;
}

void recordTerminalKey(uint8_t ascii, uint8_t scanCode) {
  // a key that answers a wait is what the person was asked for
  if (!active() || shared->keyTyped || pc::machineNs() < shared->waitingUntilNs) return;
  shared->keyTyped = 1;
  shared->keyTypedNs = pc::machineNs();
  if (ascii == ' ') std::snprintf(shared->keyName, sizeof shared->keyName, "SPACE");
  else if (ascii == 27) std::snprintf(shared->keyName, sizeof shared->keyName, "ESC");
  else if (ascii == 13) std::snprintf(shared->keyName, sizeof shared->keyName, "ENTER");
  else if (ascii > 32 && ascii < 127) std::snprintf(shared->keyName, sizeof shared->keyName, "%c", ascii);
  else std::snprintf(shared->keyName, sizeof shared->keyName, "scan code %u", scanCode);
  printStatus(pc::hostMonotonicNs(), true);
}

void recordWaitingForKey() {
  if (!active()) return;
  const bool began = pc::machineNs() >= shared->waitingUntilNs;
  shared->waitingUntilNs = pc::machineNs() + keyWaitShownNs;
  if (began) printStatus(pc::hostMonotonicNs(), true, true);
}

}  // namespace host
