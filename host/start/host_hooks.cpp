// What the host does when the machine tells it something (pc/hooks.h): a latched frame goes to
// the window, to the capture files and to the recorder; a program handed over and a key awaited
// reach the recorder; the terminal is a keyboard; the sound card plays through the sound output.
#include "host/start/host_hooks.h"

#include <cstdio>

#include "host/capture/capture.h"
#include "host/record/record_video.h"
#include "host/sound/sound.h"
#include "host/start/chapters.h"
#include "host/start/settings.h"
#include "host/terminal/terminal.h"
#include "host/window/presenter.h"
#ifdef __EMSCRIPTEN__
#include "host/web/browser.h"
#endif
#include "pc/board/machine_state.h"
#include "pc/chapters.h"
#include "pc/hooks.h"

namespace host {
namespace {

bool frameWanted(uint64_t retrace, double seconds) {
  if (pc::replaying()) return false;  // a question the replay shows goes to the window alone
  return captureWanted(retrace, seconds) || recordingFrames();
}

void frameLatched(const pc::Frame& frame, bool retrace) {
  if (pc::machine().presenterActive.load()) handToPresenter(frame);
  if (pc::replaying()) return;
  if (retrace && captureWanted(frame.retrace, frame.seconds)) captureFrame(frame);
  if (retrace) recordRetraceFrame(frame);
}

void keyAwaited(uint32_t ms) {
  recordWaitingForKey();
  waitForTerminalKey(ms);
}

}  // namespace

bool openWindowOrRunHeadless(pc::MachineState& m, const Settings& s, bool display, const char* notice) {
  const bool started = display && startPresenter(s.video == pc::VideoOut::fullscreen);
  if (!started) {
    std::fprintf(stderr, "%s\n", notice);
    m.video = pc::VideoOut::headless;
    if (!s.clockGiven) m.clock = pc::ClockMode::virtualClock;
  } else {
    m.video = s.video;
    m.presenterActive.store(1);
  }
  return started;
}

void connectHost() {
  pc::HostHooks& hooks = pc::hostHooks();
  hooks.frameWanted = frameWanted;
  hooks.frameLatched = frameLatched;
  hooks.programHandedOver = recordHandOver;
  hooks.keyAwaited = keyAwaited;
  hooks.keysCanCome = terminalKeysOpen;
  hooks.pollKeys = pollTerminalKeys;
  hooks.unattended = recordingFrames;
  hooks.textEchoed = recordTextEchoed;
  hooks.openSound = startSoundOutput;
  hooks.closeSound = closeSoundOutput;
  connectChapters(hooks);
  hooks.checkSoundOutput = checkSoundOutput;
#ifdef __EMSCRIPTEN__
  hooks.waitOnHost = browserSleepNs;
  hooks.yieldToHost = browserYieldIfDue;
  hooks.programEnded = tellPageProgramEnded;
#else
  hooks.programEnding = hostProgramEnding;
  hooks.endProcess = hostEndProcess;
#endif
  pc::setKeyScript(settings().keys);
  pc::setSvgaPresent(settings().svga);
}

}  // namespace host
