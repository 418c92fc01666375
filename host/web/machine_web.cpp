// The virtual PC in a web page: one machine in ordinary memory, the three programs as entries of
// one module, and the page's event loop as the place where the machine waits.
//
// dosExec runs the child program as a call. Its exitProgram throws a ProgramEnd that unwinds to
// runProgram, as a process's end returns to its parent: the child's exit hooks have run, and its
// timer vector and hooks give way to the caller's again. The page's host object (Module.velmorHost,
// written by the page or the test runner) does what only JavaScript can: sleeping, the canvas and
// the audio context.
#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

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

constexpr int maxExitHooks = 32;
constexpr int maxPrograms = 8;
constexpr double yieldEveryMs = 50;  // the longest the page goes without its turn

struct ProgramEnd {
  int status;
};

struct Program {
  std::string file;
  ProgramEntry entry;
};

// What belongs to the running program, as its process held it.
struct ProgramState {
  void (*exitHooks[maxExitHooks])() = {};
  int exitHookCount = 0;
  bool exiting = false;
  bool inherited = false;
  int endingStatus = 0;  // what exitProgram was asked for
  int failedStatus = 0;  // what an exit hook asked for instead of 0
};

pc::MachineState* state = nullptr;
bool presenterStarted = false;
ProgramState* running = nullptr;
Program programs[maxPrograms];
int programCount = 0;
double lastYieldMs = 0;
bool pausedByHiddenPage = false;

}  // namespace

void registerProgram(const char* file, ProgramEntry entry) {
  if (programCount < maxPrograms) programs[programCount++] = {file, entry};
}

int runProgram(ProgramEntry entry) {
  ProgramState own;
  own.inherited = state != nullptr;
  ProgramState* caller = running;
  pc::InterruptHandler callerVector = pc::dosGetTimerVector();
  running = &own;
  pc::dosSetTimerVector(nullptr);  // a new program finds the BIOS handler in the vector
  int status;
  try {
    status = entry();
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  running = caller;
  pc::dosSetTimerVector(callerVector);
  return status;
}

// The launcher's end: the page keeps its last picture; the presenter stops drawing.
void endMachine() {
  if (presenterStarted) {
    stopPresenter();
    state->presenterActive.store(0);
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

}  // namespace host

// The machine's operations that a web page's machine does in its own way: one machine in
// ordinary memory, the programs as calls (declared in pc/machine.h and pc/board/machine_state.h).
namespace pc {

MachineState& machine() { return *host::state; }
bool machineBooted() { return host::state != nullptr; }

// The host's start-up in the page (declared with the native one in pc/machine.h).
void bootMachine(Role role) {
  if (host::state) return;  // a program started by dosExec runs on the machine that is there
  host::readSettings();
  host::connectHost();
  host::checkStart(role);
  const host::Settings& s = host::settings();
  host::state = new MachineState();  // value-initialised: zeroed, the atomics at their start values
  powerOnFresh(*host::state, s.clock, s.video, s.baseMemoryKb);
  host::state->pace = s.pace;
  loadFonts();
  if (s.video != VideoOut::headless)
    host::presenterStarted =
        host::openWindowOrRunHeadless(*host::state, s, true, "velmor: the page has no canvas; running headless");
  host::armStart(false);
  startMachineClock();
  host::startTerminalKeys();
  host::lastYieldMs = velmor_host_now();
}

bool machineInherited() { return host::running && host::running->inherited; }

void atProgramExit(void (*hook)()) {
  host::ProgramState* r = host::running;
  if (r && r->exitHookCount < host::maxExitHooks) r->exitHooks[r->exitHookCount++] = hook;
}

bool quitRequested() { return host::state && host::state->quit.load() != 0; }

void requestQuit() {
  if (host::state) host::state->quit.store(1);
}

void checkQuit() {
  host::browserYieldIfDue();
  if (quitRequested() && host::running && !host::running->exiting) exitProgram(0);
}

int programExitStatus() { return host::running ? host::running->endingStatus : 0; }

void failProgramExit(int status) {
  if (host::running) host::running->failedStatus = status;
}

void exitProgram(int status) {
  host::ProgramState* r = host::running;
  if (r && !r->exiting) {
    r->exiting = true;
    r->endingStatus = status;
    while (r->exitHookCount > 0) r->exitHooks[--r->exitHookCount]();
    if (status == 0) status = r->failedStatus;
    finishConsoleEcho();
  }
  std::fflush(nullptr);
  throw host::ProgramEnd{status};
}

int dosExec(const char* programFile) {
  checkQuit();
  for (int i = 0; i < host::programCount; i++) {
    if (host::programs[i].file != programFile) continue;
    std::fflush(nullptr);
    int status = host::runProgram(host::programs[i].entry);
    velmor_host_program(programFile, status);
    checkQuit();
    return status;
  }
  return -1;  // no such program in the module: as a missing file
}

}  // namespace pc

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
