// The presenter hand-off: a latched frame goes to the window through the shared machine (one
// slot guarded by a sequence counter), with an eventfd that wakes the window, so that the window
// of the launcher sees the frames of the programs it starts.
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "host/window/presenter.h"
#include "pc/board/machine_state.h"

namespace host {

void handToPresenter(const pc::Frame& frame) {
  pc::SharedFrame& shared = pc::machine().latched;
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

int latchedFrameSignal() {
  if (!pc::machineBooted()) return -1;
  pc::SharedFrame& shared = pc::machine().latched;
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
  if (pc::machineBooted()) pc::machine().latched.awaited.store(retrace + 1);
}

void stopAwaitingFrame() {
  if (pc::machineBooted()) pc::machine().latched.awaited.exchange(0);
}

bool latchedFrame(pc::Frame& frame, uint64_t& sequence) {
  if (!pc::machineBooted()) return false;
  pc::SharedFrame& shared = pc::machine().latched;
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

}  // namespace host
