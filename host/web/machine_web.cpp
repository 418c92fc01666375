// The host of the virtual PC in a web page: the start-up (bootMachine), the page's sleep and its
// turn, and what the page's host object (Module.velmorHost, written by the page or the test
// runner) does that only JavaScript can: sleeping, the canvas and the audio context. The machine
// itself, one machine in ordinary memory with the programs as calls of one module, is
// pc/board/board_web.cpp.
#include <emscripten.h>

#include <cstdint>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/board/machine_state.h"
#include "host/window/presenter.h"
#include "host/start/chapters.h"
#include "host/start/host_hooks.h"
#include "host/start/settings.h"
#include "host/terminal/terminal.h"
#include "pc/timer.h"
#include "pc/video.h"
#include "host/web/browser.h"

// clang-format off
EM_ASYNC_JS(void, velmor_host_sleep, (double ms), {
  await Module.velmorHost.sleep(ms);
});
EM_JS(double, velmor_host_now, (), { return performance.now(); });
EM_JS(void, velmor_host_program, (const char* file, int status), {
  if (Module.velmorHost.program) Module.velmorHost.program(UTF8ToString(file), status);
});
// clang-format on

namespace host {
namespace {

constexpr double yieldEveryMs = 50;  // the longest the page goes without its turn

bool presenterStarted = false;
double lastYieldMs = 0;
bool pausedByHiddenPage = false;

}  // namespace

// The launcher's end: the page keeps its last picture; the presenter stops drawing.
void endMachine() {
  if (presenterStarted) {
    stopPresenter();
    pc::machine().presenterActive.store(0);
    presenterStarted = false;
  }
}

void browserSleepNs(int64_t ns) {
  collectPresentedFrame();
  velmor_host_sleep(static_cast<double>(ns) / 1e6);
  lastYieldMs = velmor_host_now();
}

void browserYieldIfDue() {
  if (velmor_host_now() - lastYieldMs >= yieldEveryMs) browserSleepNs(0);
}

void tellPageProgramEnded(const char* file, int status) { velmor_host_program(file, status); }

}  // namespace host

// The host's start-up in the page (declared with the native one in pc/machine.h).
void pc::bootMachine(Role role) {
  if (machineBooted()) return;  // a program started by dosExec runs on the machine that is there
  host::readSettings();
  host::connectHost();
  host::checkStart(role);
  const host::Settings& s = host::settings();
  MachineState& m = createFreshMachine(s.clock, s.video, s.baseMemoryKb);
  m.pace = s.pace;
  loadFonts();
  if (s.video != VideoOut::headless)
    host::presenterStarted =
        host::openWindowOrRunHeadless(m, s, true, "velmor: the page has no canvas; running headless");
  host::armStart(false);
  startMachineClock();
  host::startTerminalKeys();
  host::lastYieldMs = velmor_host_now();
}

// The machine's time in seconds, for the page's status and its tests (0 before the machine is up).
extern "C" EMSCRIPTEN_KEEPALIVE double velmor_machine_seconds() {
  return pc::machineBooted() ? pc::machineSeconds() : 0.0;
}

// The page is hidden (another tab, a minimised window) or seen again: a hidden page pauses the
// machine, picture and music together, as the viewer's pause does, and seen again it goes on
// from where it stood (a pause the viewer took stays).
extern "C" EMSCRIPTEN_KEEPALIVE void velmor_page_hidden(int hidden) {
  if (!pc::machineBooted()) return;
  if (hidden && !pc::machinePaused()) {
    pc::setMachinePaused(true);
    host::pausedByHiddenPage = true;
  } else if (!hidden && host::pausedByHiddenPage) {
    pc::setMachinePaused(false);
    host::pausedByHiddenPage = false;
  }
}

// The viewer's pause (the Pause key on the page).
extern "C" EMSCRIPTEN_KEEPALIVE void velmor_toggle_pause() {
  if (pc::machineBooted()) pc::setMachinePaused(!pc::machinePaused());
}
