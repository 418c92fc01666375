// The monitor's side of the machine: at every retrace the running program passes (and at its
// frame boundaries), the displayed frame is latched whole. It goes to the frame observer of this
// process and to the host (pc/hooks.h), which hands it to the window, captures it into files and
// records it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/board/machine_state.h"
#include "pc/frame.h"
#include "pc/hooks.h"
#include "pc/video.h"

namespace pc {
namespace {

FrameObserver observer = nullptr;
void* observerContext = nullptr;

// The frame rendered for the current batch of retraces (nothing draws between retraces that one
// wait passes, so they all show the same picture); its buffers are reused from frame to frame.
Frame batchFrame;
bool batchValid = false;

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

bool hostWantsFrame(uint64_t retrace, double seconds) {
  const HostHooks& hooks = hostHooks();
  return hooks.frameWanted && hooks.frameWanted(retrace, seconds);
}

void latch(Frame& frame, bool retrace) {
  if (observer) observer(frame, observerContext);
  if (hostHooks().frameLatched) hostHooks().frameLatched(frame, retrace);
}

}  // namespace

void setFrameObserver(FrameObserver frameObserver, void* context) {
  observer = frameObserver;
  observerContext = context;
}

void beginFrameBatch() { batchValid = false; }

void latchRetraceFrame(uint64_t retrace) {
  MachineState& m = machine();
  // a replay shows nothing until its moment, but a question it waits on
  if (m.replay.active.load() && !m.replay.questionShown) return;
  double seconds = static_cast<double>(machineNs()) / 1e9;
  const bool othersWant = observer || hostWantsFrame(retrace, seconds);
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
  if (machine().replay.active.load() && !machine().replay.questionShown) return;
  if (!observer && (!machine().presenterActive.load() || !displayInputsChanged())) return;
  // the program draws on after this: the next retrace's picture is rendered anew
  snapshotFrame(batchFrame);
  batchValid = false;
  latch(batchFrame, false);
}

}  // namespace pc
