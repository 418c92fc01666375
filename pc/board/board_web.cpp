// The virtual PC in a web page: one machine in ordinary memory, the three programs as entries of
// one module (the native machine's board is power.cpp, a machine in shared memory and a process
// for each program).
//
// dosExec runs the child program as a call. Its exitProgram throws a ProgramEnd that unwinds to
// runProgram, as a process's end returns to its parent: the child's exit hooks have run, and its
// timer vector and hooks give way to the caller's again. Where the page must have its turn (a
// wait for a quit, the end of a program) the machine tells its host through the hooks.
#include "pc/board/board_web.h"

#include <cstdio>
#include <new>
#include <string>

#include "pc/board/machine_state.h"
#include "pc/hooks.h"
#include "pc/machine.h"
#include "pc/timer.h"

namespace pc {
namespace {

constexpr int maxExitHooks = 32;
constexpr int maxPrograms = 8;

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
  int endingStatus = 0;  // what exitProgram was asked for
  int failedStatus = 0;  // what an exit hook asked for instead of 0
};

MachineState* state = nullptr;
ProgramState* running = nullptr;
Program programs[maxPrograms];
int programCount = 0;

}  // namespace

MachineState& machine() { return *state; }
bool machineBooted() { return state != nullptr; }

MachineState& createFreshMachine(ClockMode clock, VideoOut video, uint32_t baseMemoryKb) {
  state = new MachineState();  // value-initialised: zeroed, the atomics at their start values
  powerOnFresh(*state, clock, video, baseMemoryKb);
  return *state;
}

void registerProgram(const char* file, ProgramEntry entry) {
  if (programCount < maxPrograms) programs[programCount++] = {file, entry};
}

int runProgram(ProgramEntry entry) {
  ProgramState own;
  ProgramState* caller = running;
  InterruptHandler callerVector = dosGetTimerVector();
  running = &own;
  dosSetTimerVector(nullptr);  // a new program finds the BIOS handler in the vector
  int status;
  try {
    status = entry();
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  running = caller;
  dosSetTimerVector(callerVector);
  return status;
}

void atProgramExit(void (*hook)()) {
  if (running && running->exitHookCount < maxExitHooks) running->exitHooks[running->exitHookCount++] = hook;
}

bool quitRequested() { return state && state->quit.load() != 0; }

void requestQuit() {
  if (state) state->quit.store(1);
}

void checkQuit() {
  if (const auto yield = hostHooks().yieldToHost) yield();
  if (quitRequested() && running && !running->exiting) exitProgram(0);
}

int programExitStatus() { return running ? running->endingStatus : 0; }

void failProgramExit(int status) {
  if (running) running->failedStatus = status;
}

void exitProgram(int status) {
  if (running && !running->exiting) {
    running->exiting = true;
    running->endingStatus = status;
    while (running->exitHookCount > 0) running->exitHooks[--running->exitHookCount]();
    if (status == 0) status = running->failedStatus;
    finishConsoleEcho();
  }
  std::fflush(nullptr);
  throw ProgramEnd{status};
}

int dosExec(const char* programFile) {
  checkQuit();
  for (int i = 0; i < programCount; i++) {
    if (programs[i].file != programFile) continue;
    std::fflush(nullptr);
    int status = runProgram(programs[i].entry);
    if (const auto ended = hostHooks().programEnded) ended(programFile, status);
    checkQuit();
    return status;
  }
  return -1;  // no such program in the module: as a missing file
}

}  // namespace pc
