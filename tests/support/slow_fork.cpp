// A preloaded library (LD_PRELOAD) that stands in for the scheduler at its most unlucky moment:
// the first fork() of the program it is loaded into returns on one side only later, so that a
// test can send a signal while that side is still between fork and its next step.
//
//   SLOW_FORK_SIDE=parent   the parent waits (it has not yet learnt its child's process id)
//   SLOW_FORK_SIDE=child    the child waits (it has not yet started its program)
//   SLOW_FORK_FILES=PREFIX  the waiting side creates PREFIX.waiting, then waits until SIGINT,
//                           SIGTERM, SIGHUP or SIGQUIT is pending for it (blocked, kept for later)
//                           or PREFIX.go exists, at most 20 s
//
// The variables and LD_PRELOAD are taken out of the environment at load time, so the programs
// started from this one run as usual.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class Side { none, parent, child };

// Plain data only: set by the constructor, which may run before any C++ object of this file is.
Side slowSide = Side::none;
char waiting[4096], go[4096];
bool forked = false;

__attribute__((constructor)) void readSettings() {
  const char* side = std::getenv("SLOW_FORK_SIDE");
  const char* prefix = std::getenv("SLOW_FORK_FILES");
  if (side && prefix && *prefix && std::strlen(prefix) < sizeof waiting - 8) {
    if (std::strcmp(side, "parent") == 0) slowSide = Side::parent;
    if (std::strcmp(side, "child") == 0) slowSide = Side::child;
    std::snprintf(waiting, sizeof waiting, "%s.waiting", prefix);
    std::snprintf(go, sizeof go, "%s.go", prefix);
  }
  unsetenv("SLOW_FORK_SIDE");
  unsetenv("SLOW_FORK_FILES");
  unsetenv("LD_PRELOAD");
}

bool endingSignalPending() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
         sigismember(&pending, SIGHUP) == 1 || sigismember(&pending, SIGQUIT) == 1;
}

// Async-signal-safe calls only: the child of a program with threads may make no others.
void waitHere() {
  const int fd = open(waiting, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
  struct stat info {};
  const timespec pause{0, 2000000};
  for (int tries = 0; tries < 10000 && !endingSignalPending() && stat(go, &info) != 0; tries++)
    nanosleep(&pause, nullptr);
}

}  // namespace

extern "C" pid_t fork() {
  using Fork = pid_t (*)();
  static const Fork realFork = reinterpret_cast<Fork>(dlsym(RTLD_NEXT, "fork"));
  const pid_t child = realFork();
  if (!forked && child >= 0) {
    if ((child > 0 && slowSide == Side::parent) || (child == 0 && slowSide == Side::child)) waitHere();
    forked = true;
  }
  return child;
}
