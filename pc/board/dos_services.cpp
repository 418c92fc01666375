// DOS: program execution (a child program runs on this same machine while the caller waits),
// the size of the free heap that base memory leaves, and the time of day.
#include <elf.h>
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
#include "pc/board/spawn.h"
#include "pc/hooks.h"

namespace pc {
namespace {

// What DOS, the resident launcher and a part's own image take from base memory: with this,
// 589 KB of base memory leave exactly the 340000 free bytes that part one asks for.
constexpr uint32_t residentBytes = 263136;

// The time of day at machine time 0.
constexpr uint32_t epochHour = 10, epochMinute = 0, epochSecond = 0;

}  // namespace

namespace {
double expectedBeforePowerOn = 0;  // what a program said before its machine was up
}  // namespace

void setExpectedRunSeconds(double seconds) {
  expectedBeforePowerOn = seconds;
  if (machineBooted()) machine().expectedRunSeconds = seconds;
}
double expectedRunSeconds() { return machineBooted() ? machine().expectedRunSeconds : expectedBeforePowerOn; }
double expectedRunSecondsBeforePowerOn() { return expectedBeforePowerOn; }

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

#ifndef __EMSCRIPTEN__
namespace {

// A DOS program file carried its data after the program's image, and read it there as its own
// file's last bytes. A host program file keeps such data in an allocated ELF section of its own,
// named below, which stripping and splitting off debug symbols leave in place (bytes after the
// ELF image would be cut off). The DOS file of such a program is its bytes up to the end of that
// section: the data are again the file's last bytes. Any other file (not ELF, damaged, cut
// short, without the section) is its whole self.
constexpr const char* appendedSection = ".velmor.appended";

template <typename T>
bool readAt(int fd, off_t size, uint64_t at, T& out) {
  if (at > uint64_t(size) || sizeof(T) > uint64_t(size) - at) return false;
  return pread(fd, &out, sizeof(T), off_t(at)) == ssize_t(sizeof(T));
}

// Where the DOS file of a program file of `size` bytes ends, for ELF files of one class (32 or
// 64 bits, in this machine's byte order: the program files are built for it).
template <typename Header, typename Section>
off_t elfFileEnd(int fd, off_t size) {
  Header header {};
  if (!readAt(fd, size, 0, header) || header.e_shentsize != sizeof(Section) || header.e_shstrndx >= header.e_shnum)
    return size;
  Section names {};
  if (!readAt(fd, size, uint64_t(header.e_shoff) + uint64_t(header.e_shstrndx) * sizeof(Section), names)) return size;
  const size_t wantedLength = std::strlen(appendedSection) + 1;
  for (uint16_t i = 0; i < header.e_shnum; ++i) {
    Section section {};
    if (!readAt(fd, size, uint64_t(header.e_shoff) + uint64_t(i) * sizeof(Section), section)) return size;
    if (section.sh_type != SHT_PROGBITS || section.sh_name >= names.sh_size ||
        names.sh_size - section.sh_name < wantedLength)
      continue;
    char name[32] = {};
    if (pread(fd, name, wantedLength, off_t(uint64_t(names.sh_offset) + section.sh_name)) != ssize_t(wantedLength) ||
        std::memcmp(name, appendedSection, wantedLength) != 0)
      continue;
    if (section.sh_offset > uint64_t(size) || section.sh_size > uint64_t(size) - section.sh_offset) return size;
    return off_t(uint64_t(section.sh_offset) + section.sh_size);
  }
  return size;
}

off_t dosFileEnd(int fd, off_t size) {
  unsigned char ident[EI_NIDENT] = {};
  if (pread(fd, ident, sizeof ident, 0) != ssize_t(sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return size;
  if (ident[EI_CLASS] == ELFCLASS64) return elfFileEnd<Elf64_Ehdr, Elf64_Shdr>(fd, size);
  if (ident[EI_CLASS] == ELFCLASS32) return elfFileEnd<Elf32_Ehdr, Elf32_Shdr>(fd, size);
  return size;
}

// A stream over the first `end` bytes of a file.
struct FileHead {
  int fd;
  off_t end;
  off_t at = 0;
};

ssize_t readHead(void* cookie, char* buffer, size_t count) {
  FileHead& head = *static_cast<FileHead*>(cookie);
  const off_t left = head.end > head.at ? head.end - head.at : 0;
  if (off_t(count) > left) count = size_t(left);
  ssize_t got;
  do got = pread(head.fd, buffer, count, head.at);
  while (got < 0 && errno == EINTR);
  if (got > 0) head.at += got;
  return got;
}

int seekHead(void* cookie, off64_t* offset, int whence) {
  FileHead& head = *static_cast<FileHead*>(cookie);
  const off_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? head.at : head.end;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
  if (*offset < -from) {
    errno = EINVAL;
    return -1;
  }
  head.at = from + *offset;
  *offset = head.at;
  return 0;
}

int closeHead(void* cookie) {
  FileHead* head = static_cast<FileHead*>(cookie);
  const int result = close(head->fd);
  delete head;
  return result;
}

}  // namespace
#endif

std::FILE* dosOpenStream(const char* fileName) {
  off_t size = 0;
  const int fd = dosOpenFile(fileName, size);
  if (fd < 0) return nullptr;
#ifndef __EMSCRIPTEN__
  const off_t end = dosFileEnd(fd, size);
  if (end < size) {
    FileHead* cookie = new FileHead{fd, end};
    std::FILE* head = fopencookie(cookie, "rb", {readHead, nullptr, seekHead, closeHead});
    if (!head) closeHead(cookie);
    return head;
  }
#endif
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
  if (hostHooks().programHandedOver) hostHooks().programHandedOver();
  const pid_t parent = getpid();
  Spawn spawn;
  spawn.args = {path};
  spawn.forkWith = forkChildProgram;
  spawn.inChild = [parent] {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // the machine goes away with its launcher
    return getppid() == parent;
  };
  // the child is set at once, so that a signal that comes while it starts is passed on to it; and
  // "could not start" is told apart from "ran and failed"
  spawn.forked = setRunningChild;
  int execError = 0;
  const pid_t child = spawnProgram(spawn, &execError);
  if (child < 0) return -1;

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
  // the child ended for a seek back: the show starts again from power-on
  if (machine().replay.restartNs != 0 && hostHooks().restartShow)
    hostHooks().restartShow(machine().replay.restartNs - 1);
  if (execError != 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}
#endif

}  // namespace pc
