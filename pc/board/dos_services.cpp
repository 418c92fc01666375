// DOS: program execution (a child program runs on this same machine while the caller waits),
// the size of the free heap that base memory leaves, and the time of day.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/machine.h"
#include "pc/board/machine_state.h"
#include "pc/hooks.h"

extern char** environ;

namespace pc {
namespace {

// What DOS, the resident launcher and a part's own image take from base memory: with this,
// 589 KB of base memory leave exactly the 340000 free bytes that part one asks for.
constexpr uint32_t residentBytes = 263136;

// The time of day at machine time 0.
constexpr uint32_t epochHour = 10, epochMinute = 0, epochSecond = 0;

}  // namespace

uint32_t largestFreeBlock() {
  uint32_t base = machine().baseMemoryKb * 1024;
  return base > residentBytes ? base - residentBytes : 0;
}

TimeOfDay dosGetTime() {
  // DOS counts the time of day in BIOS ticks: hundredths advance in steps of about 5.5
  uint64_t hundredths = static_cast<uint64_t>(machineNs() / 10000000) +
                        (epochHour * 3600 + epochMinute * 60 + epochSecond) * 100ull;
  hundredths %= 24ull * 3600 * 100;
  TimeOfDay t;
  t.hundredths = static_cast<uint8_t>(hundredths % 100);
  t.second = static_cast<uint8_t>(hundredths / 100 % 60);
  t.minute = static_cast<uint8_t>(hundredths / 6000 % 60);
  t.hour = static_cast<uint8_t>(hundredths / 360000);
  return t;
}

int dosOpenFile(const char* fileName, off_t& size) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer
  const int fd = open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : ENXIO;
    close(fd);
    errno = error;
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  size = info.st_size;
  return fd;
}

std::FILE* dosOpenStream(const char* fileName) {
  off_t size = 0;
  const int fd = dosOpenFile(fileName, size);
  if (fd < 0) return nullptr;
  std::FILE* stream = fdopen(fd, "rb");
  if (!stream) close(fd);
  return stream;
}

#ifndef __EMSCRIPTEN__
// A child process on the same machine; in a web page the programs are one module and dosExec
// runs the child as a call (host/web).
int dosExec(const char* programFile) {
  checkQuit();
  std::string path = std::string("./") + programFile;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(path.c_str(), X_OK) != 0)
    return -1;
  // a pipe closed by a successful exec tells apart "could not start" from "ran and failed"
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  std::fflush(stdout);
  std::fflush(stderr);
  if (hostHooks().programHandedOver) hostHooks().programHandedOver();
  pid_t parent = getpid();
  pid_t child = forkChildProgram();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (child == 0) {
    close(report[0]);
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // the machine goes away with its launcher
    if (getppid() != parent) _exit(127);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    execve(path.c_str(), argv, environ);
    int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  setRunningChild(child);
  int error = 0;
  ssize_t got;
  do got = read(report[0], &error, sizeof error);
  while (got < 0 && errno == EINTR);
  close(report[0]);

  suspendMachineClock(true);
  // waited for without reaping it, so that no signal is passed on to its process id once that
  // may belong to another process
  siginfo_t ended {};
  while (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
  setRunningChild(0);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  consoleChildProgramEnded();
  suspendMachineClock(false);
  checkQuit();
  if (got > 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}
#endif

}  // namespace pc
