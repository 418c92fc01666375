// The virtual PC's power: it makes or attaches the shared memory that holds the machine state
// (the host's start-up calls it, host/start/boot.cpp), and ends a program cleanly through its
// exit hooks, also on SIGINT, SIGTERM, SIGHUP, SIGQUIT or a closed window.
#include "pc/machine.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pc/board/machine_state.h"
#include "pc/hooks.h"
#include "pc/video.h"

namespace pc {
namespace {

constexpr const char* machineFdVariable = "VELMOR_MACHINE_FD";
constexpr int maxExitHooks = 32;

MachineState* state = nullptr;
bool inherited = false;
volatile sig_atomic_t signalArrived = 0;
// The child that dosExec runs, and the last ending signal not yet passed on to it. Either may be
// touched by a signal handler on any thread, hence lock-free atomics.
std::atomic<pid_t> runningChild{0};
std::atomic<int> signalToPassOn{0};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
void (*exitHooks[maxExitHooks])() = {};
int exitHookCount = 0;
bool exiting = false;
int endingStatus = 0;   // what exitProgram was asked for
int failedStatus = 0;   // what an exit hook asked for instead of 0

// Passes the noted signal on to the child, unless someone else already took it.
void passSignalOn(pid_t child) {
  const int signo = signalToPassOn.exchange(0);
  if (signo != 0) kill(child, signo);
}

// The signal is noted before the child is looked at, and setRunningChild sets the child before it
// looks at the note: whichever of the two comes second finds both and passes the signal on, so a
// signal that lands while a child is being started reaches it once.
void onSignal(int signo) {
  signalArrived = 1;
  if (state) state->quit.store(1);
  const int errorBefore = errno;
  signalToPassOn.store(signo);
  const pid_t child = runningChild.load();
  if (child > 0) passSignalOn(child);
  errno = errorBefore;
}

MachineState* mapMachine(int fd) {
  void* memory = mmap(nullptr, sizeof(MachineState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return memory == MAP_FAILED ? nullptr : static_cast<MachineState*>(memory);
}

// The machine inherited from the launcher, when the fd it passed holds one.
MachineState* attachInherited() {
  const char* text = std::getenv(machineFdVariable);
  if (!text || !*text) return nullptr;
  char* end = nullptr;
  long fd = std::strtol(text, &end, 10);
  if (*end != 0 || fd < 0 || fd > 65535) return nullptr;
  struct stat info {};
  if (fstat(static_cast<int>(fd), &info) != 0 || info.st_size != static_cast<off_t>(sizeof(MachineState)))
    return nullptr;
  MachineState* m = mapMachine(static_cast<int>(fd));
  if (!m) return nullptr;
  if (m->magic != machineMagic || m->version != machineVersion || m->bytes != sizeof(MachineState)) {
    munmap(m, sizeof(MachineState));
    return nullptr;
  }
  return m;
}

// A new machine in an anonymous memfd. The fd stays open across exec, and its number goes into
// the environment, so the programs this one starts find the same machine.
MachineState* createMachine() {
  int fd = memfd_create("velmor-machine", 0);
  if (fd < 0 || ftruncate(fd, sizeof(MachineState)) != 0) {
    std::fprintf(stderr, "velmor: cannot create the machine's memory: %s\n", std::strerror(errno));
    std::exit(1);
  }
  MachineState* m = mapMachine(fd);
  if (!m) {
    std::fprintf(stderr, "velmor: cannot map the machine's memory: %s\n", std::strerror(errno));
    std::exit(1);
  }
  new (m) MachineState();  // zeroed by ftruncate; the atomics get their start values
  char number[16];
  std::snprintf(number, sizeof number, "%d", fd);
  setenv(machineFdVariable, number, 1);
  return m;
}

void installSignals() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: waits return and look at the quit flag
  // a closed terminal (SIGHUP) and Ctrl+\ (SIGQUIT) end the show as SIGTERM does, through the
  // exit hooks, so that the terminal is set back
  for (int signo : endingSignals) sigaction(signo, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

MachineState& machine() { return *state; }
bool machineBooted() { return state != nullptr; }

void setRunningChild(pid_t child) {
  runningChild.store(child);
  if (child > 0) passSignalOn(child);
}

#ifndef __EMSCRIPTEN__
pid_t forkChildProgram() {
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int signo : endingSignals) sigaddset(&ending, signo);
  // Blocked across fork, so that the child cannot take one before it has let go of the handler:
  // this program's handler there would only set the quit flag, and a program that does not look at
  // it would never learn of the signal.
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  const pid_t child = fork();
  if (child == 0) {
    for (int signo : endingSignals) signal(signo, SIG_DFL);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return 0;
  }
  const int error = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return child;
}
#endif

bool attachInheritedMachine() {
  if (!state) state = attachInherited();
  inherited = state != nullptr;
  return inherited;
}

MachineState& createFreshMachine(ClockMode clock, VideoOut video, uint32_t baseMemoryKb) {
  state = createMachine();
  inherited = false;
  powerOnFresh(*state, clock, video, baseMemoryKb);
  return *state;
}

void installEndingSignals() { installSignals(); }

void atProgramExit(void (*hook)()) {
  if (exitHookCount < maxExitHooks) exitHooks[exitHookCount++] = hook;
}

bool quitRequested() {
  return signalArrived != 0 || (state && state->quit.load() != 0);
}

void requestQuit() {
  if (state) state->quit.store(1);
}

void checkQuit() {
  if (quitRequested() && !exiting) exitProgram(0);
}

int programExitStatus() { return endingStatus; }

void failProgramExit(int status) { failedStatus = status; }

void exitProgram(int status) {
  if (!exiting) {
    exiting = true;
    endingStatus = status;
    while (exitHookCount > 0) exitHooks[--exitHookCount]();
    if (status == 0) status = failedStatus;
    finishConsoleEcho();
    if (hostHooks().programEnding) hostHooks().programEnding();
  }
  // a capture that stopped on a write failure (a full disk) fails the run that made the machine
  if (status == 0 && !inherited && state && state->captureFailed.load()) status = 1;
  std::fflush(nullptr);
  if (hostHooks().endProcess) hostHooks().endProcess(status);
  std::exit(status);
}

}  // namespace pc
