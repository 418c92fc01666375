// The monitor's side of the machine: at every retrace the running program passes (and at its
// frame boundaries), the displayed frame is latched whole. It goes to the window presenter
// through the shared machine, to the frame observer of this process, and, with VELMOR_CAPTURE,
// into files: frame-NNNNNNN.png (8-bit indexed at the mode's own size with the DAC as palette)
// and, in text modes, frame-NNNNNNN.txt with the visible rows in UTF-8.
//
// A file is written whole under a temporary name in its folder and then renamed into place, so
// that a failed write leaves nothing half-written and a symlink put in the folder under a frame's
// name (by someone who can write there) is never followed: it is refused and left alone.
#include <fcntl.h>
#include <png.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/frame.h"
#include "platform/machine_state.h"
#include "platform/presenter.h"
#include "platform/record_video.h"
#include "platform/settings.h"
#include "platform/video.h"

namespace pc {
namespace {

FrameObserver observer = nullptr;
void* observerContext = nullptr;

// The frame rendered for the current batch of retraces (nothing draws between retraces that one
// wait passes, so they all show the same picture); its buffers are reused from frame to frame.
Frame batchFrame;
bool batchValid = false;

// The last PNG written, reused while the picture stays the same.
std::vector<uint8_t> lastPng;
std::vector<uint8_t> lastPngPixels;
uint8_t lastPngPalette[256][3];
uint16_t lastPngWidth = 0, lastPngHeight = 0;

// What the display shows is made of these parts of the machine; the window needs a new picture
// only when one of them has changed since the last picture handed to it.
std::vector<uint8_t> shownInputs;

// Brings `shown` up to `bytes`: compares a block at a time up to the first block that differs
// and copies from there on (what follows a difference is copied without comparing, as a picture
// that has changed has mostly changed). Says whether anything differed.
bool copyFromFirstDifference(uint8_t* shown, const uint8_t* bytes, size_t size) {
  constexpr size_t blockBytes = 4096;
  for (size_t at = 0; at < size; at += blockBytes) {
    if (std::memcmp(shown + at, bytes + at, std::min(blockBytes, size - at)) != 0) {
      std::memcpy(shown + at, bytes + at, size - at);
      return true;
    }
  }
  return false;
}

bool displayInputsChanged() {
  const MachineState& m = machine();
  struct Part { const void* bytes; size_t size; };
  Part memory{m.text, sizeof m.text};
  if (m.mode == mode13h) memory = {m.frame13h, sizeof m.frame13h};
  if (m.mode == modeVesa100h) memory = {m.planes, sizeof m.planes};
  if (m.mode == modeSvga800x600) memory = {m.svga, sizeof m.svga};
  const Part parts[] = {{&m.mode, sizeof m.mode},         {m.crtc, sizeof m.crtc},
                        {m.sequencer, sizeof m.sequencer}, {m.attribute, sizeof m.attribute},
                        {m.dac, sizeof m.dac},             {m.font, sizeof m.font},
                        memory};
  size_t total = 0;
  for (const Part& part : parts) total += part.size;
  bool changed = shownInputs.size() != total;
  shownInputs.resize(total);
  size_t at = 0;
  for (const Part& part : parts) {
    uint8_t* shown = shownInputs.data() + at;
    if (changed) std::memcpy(shown, part.bytes, part.size);
    else changed = copyFromFirstDifference(shown, static_cast<const uint8_t*>(part.bytes), part.size);
    at += part.size;
  }
  return changed;
}

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

bool encodePng(const Frame& frame, std::vector<uint8_t>& out) {
  out.clear();
  if (frame.width == 0 || frame.height == 0 ||
      frame.pixels.size() != static_cast<size_t>(frame.width) * frame.height)
    return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &out, appendBytes, nullptr);
  png_set_compression_level(png, 1);  // captures are many; speed before size
  png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  for (int i = 0; i < 256; i++)
    palette[i] = {dacTo8(frame.palette[i][0]), dacTo8(frame.palette[i][1]), dacTo8(frame.palette[i][2])};
  png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  for (uint16_t y = 0; y < frame.height; y++)
    png_write_row(png, const_cast<png_bytep>(frame.pixels.data() + static_cast<size_t>(y) * frame.width));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool writeAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Writes `path` anew: a file created in the same folder (O_EXCL | O_NOFOLLOW, so nothing that is
// there already is opened), filled, then renamed over `path` unless `path` is a symlink or other
// non-file. On failure errno says why and nothing is left of the write.
bool writeBytes(const std::string& path, const void* data, size_t size) {
  static unsigned counter = 0;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
    temporary = folder + ".velmor-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = writeAll(fd, data, size);
  int error = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  struct stat existing {};
  if (ok && lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    ok = false;
    error = S_ISLNK(existing.st_mode) ? ELOOP : EEXIST;
  }
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    errno = error;
  }
  return ok;
}

// A capture file that cannot be written (a full disk, a symlink in its place) stops capturing for
// the whole machine with one line; the run that made the machine then ends with status 1.
void captureFailed(const std::string& path) {
  const int error = errno;
  std::fprintf(stderr, "velmor: cannot write %s: %s; capturing stopped\n", path.c_str(),
               error == ELOOP ? "a symlink is in its place" : std::strerror(error));
  machine().captureFailed.store(1);
}

bool sameAsLastPng(const Frame& frame) {
  return !lastPng.empty() && frame.width == lastPngWidth && frame.height == lastPngHeight &&
         frame.pixels == lastPngPixels && std::memcmp(frame.palette, lastPngPalette, sizeof lastPngPalette) == 0;
}

void capture(const Frame& frame) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%07llu", static_cast<unsigned long long>(frame.retrace));
  std::string base = settings().captureDir + name;
  if (!sameAsLastPng(frame)) {
    if (!encodePng(frame, lastPng)) return;
    lastPngPixels = frame.pixels;
    std::memcpy(lastPngPalette, frame.palette, sizeof lastPngPalette);
    lastPngWidth = frame.width;
    lastPngHeight = frame.height;
  }
  if (!writeBytes(base + ".png", lastPng.data(), lastPng.size())) {
    captureFailed(base + ".png");
    return;
  }
  if (!frame.textRows.empty()) {
    std::string text;
    for (const std::string& row : frame.textRows) text += row + "\n";
    // the frame is whole only with its text: without it, its picture goes too
    if (!writeBytes(base + ".txt", text.data(), text.size())) {
      const int error = errno;
      unlink((base + ".png").c_str());
      errno = error;
      captureFailed(base + ".txt");
    }
  }
}

bool captureWanted(uint64_t retrace, double seconds) {
  const Settings& s = settings();
  return !s.captureDir.empty() && retrace % s.captureEvery == 0 && seconds >= s.captureFrom &&
         seconds <= s.captureTo && machine().captureFailed.load() == 0;
}

void handToPresenter(const Frame& frame) {
  SharedFrame& shared = machine().latched;
  shared.sequence.fetch_add(1, std::memory_order_acq_rel);  // odd: being written
  std::atomic_thread_fence(std::memory_order_release);
  shared.retrace = frame.retrace;
  shared.seconds = frame.seconds;
  shared.retraceNs = frame.retraceNs;
  shared.mode = frame.mode;
  shared.width = frame.width;
  shared.height = frame.height;
  shared.border = frame.border;
  shared.blanked = frame.blanked ? 1 : 0;
  std::memcpy(shared.palette, frame.palette, sizeof shared.palette);
  std::memcpy(shared.pixels, frame.pixels.data(), std::min(frame.pixels.size(), sizeof shared.pixels));
  std::atomic_thread_fence(std::memory_order_release);
  shared.sequence.fetch_add(1, std::memory_order_acq_rel);  // even: whole
  // Wakes the window at once, unless it looks for this retrace's frame by itself. (It stops
  // awaiting before it looks, and this reads `awaited` after the frame is whole: either it sees
  // the frame when it looks, or the signal is written.)
  const int32_t signal = shared.signalFd.load();
  if (signal > 0 && shared.awaited.load() != frame.retrace + 1) {
    const uint64_t one = 1;
    ssize_t ignored = write(signal - 1, &one, sizeof one);
    (void)ignored;
  }
}

void latch(Frame& frame, bool retrace) {
  if (observer) observer(frame, observerContext);
  if (machine().presenterActive.load()) handToPresenter(frame);
  if (retrace && captureWanted(frame.retrace, frame.seconds)) capture(frame);
  if (retrace) recordRetraceFrame(frame);
}

}  // namespace

void setFrameObserver(FrameObserver frameObserver, void* context) {
  observer = frameObserver;
  observerContext = context;
}

bool writeWholeFile(const std::string& path, const void* data, size_t size) { return writeBytes(path, data, size); }

bool writeFramePng(const Frame& frame, const std::string& path) {
  std::vector<uint8_t> bytes;
  return encodePng(frame, bytes) && writeBytes(path, bytes.data(), bytes.size());
}

void beginFrameBatch() { batchValid = false; }

void latchRetraceFrame(uint64_t retrace) {
  MachineState& m = machine();
  double seconds = static_cast<double>(machineNs()) / 1e9;
  const bool othersWant = observer || captureWanted(retrace, seconds) || recordingFrames();
  if (!othersWant && (!m.presenterActive.load() || !displayInputsChanged())) return;
  if (!batchValid) {
    snapshotFrame(batchFrame);
    batchValid = true;
  }
  batchFrame.retrace = retrace;
  batchFrame.seconds = seconds;
  batchFrame.retraceNs = retraceStartNs(retrace);
  latch(batchFrame, true);
}

void latchPacedFrame() {
  if (!observer && (!machine().presenterActive.load() || !displayInputsChanged())) return;
  // the program draws on after this: the next retrace's picture is rendered anew
  snapshotFrame(batchFrame);
  batchValid = false;
  latch(batchFrame, false);
}

int latchedFrameSignal() {
  if (!machineBooted()) return -1;
  SharedFrame& shared = machine().latched;
  if (shared.signalFd.load() == 0) {
    // not close-on-exec: the programs the launcher starts write to the same descriptor
    const int fd = eventfd(0, EFD_NONBLOCK);
    if (fd < 0) return -1;
    shared.signalFd.store(fd + 1);
  }
  return shared.signalFd.load() - 1;
}

void clearLatchedFrameSignal() {
  const int fd = latchedFrameSignal();
  uint64_t count = 0;
  if (fd >= 0) {
    ssize_t ignored = read(fd, &count, sizeof count);
    (void)ignored;
  }
}

void awaitRetraceFrame(uint64_t retrace) {
  if (machineBooted()) machine().latched.awaited.store(retrace + 1);
}

void stopAwaitingFrame() {
  if (machineBooted()) machine().latched.awaited.exchange(0);
}

bool latchedFrame(Frame& frame, uint64_t& sequence) {
  if (!machineBooted()) return false;
  SharedFrame& shared = machine().latched;
  for (int attempt = 0; attempt < 8; attempt++) {
    uint64_t before = shared.sequence.load(std::memory_order_acquire);
    if (before == sequence) return false;
    if (before & 1) continue;
    std::atomic_thread_fence(std::memory_order_acquire);
    frame.retrace = shared.retrace;
    frame.seconds = shared.seconds;
    frame.retraceNs = shared.retraceNs;
    frame.mode = shared.mode;
    frame.width = shared.width;
    frame.height = shared.height;
    frame.border = shared.border;
    frame.blanked = shared.blanked != 0;
    std::memcpy(frame.palette, shared.palette, sizeof frame.palette);
    size_t pixels = std::min(static_cast<size_t>(frame.width) * frame.height, sizeof shared.pixels);
    frame.pixels.assign(shared.pixels, shared.pixels + pixels);
    frame.textRows.clear();
    std::atomic_thread_fence(std::memory_order_acquire);
    if (shared.sequence.load(std::memory_order_acquire) == before) {
      sequence = before;
      return true;
    }
  }
  return false;
}

}  // namespace pc
