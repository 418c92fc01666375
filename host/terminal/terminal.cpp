// The terminal as a keyboard: in headless runs the key presses typed at the terminal go into the
// machine's keyboard buffer. The terminal is set raw while the show runs (Ctrl+C still quits) and
// given back at the end, on Ctrl+Z and when the process ends.
#include "host/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "host/record/record_video.h"
#include "host/start/settings.h"
#include "pc/board/machine_state.h"
#include "pc/keyboard.h"

namespace host {
namespace {

bool terminalKeys = false;
termios savedTerminal{};
termios rawTerminal{};
// The process that found the terminal cooked and set it raw (the launcher, or a part started by
// hand) gives it back on Ctrl+Z and takes it again on fg; a part started by the launcher finds it
// raw already and leaves that to the launcher.
volatile sig_atomic_t ownsTerminal = 0;
void restoreTerminal() {
  if (!terminalKeys) return;
  ownsTerminal = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  terminalKeys = false;
}

void onStop(int) {
  const int errorBefore = errno;
  if (ownsTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  // stop as the default action would: SIGTSTP is blocked while this handler runs, so it stays
  // pending until unblocked here, and the process stops there until SIGCONT
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  struct sigaction action {};
  action.sa_handler = onStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
  errno = errorBefore;
}

void onContinue(int) {
  const int errorBefore = errno;
  // raw again only in the foreground: a job continued in the background must not touch the terminal
  if (ownsTerminal && tcgetpgrp(STDIN_FILENO) == getpgrp()) tcsetattr(STDIN_FILENO, TCSANOW, &rawTerminal);
  errno = errorBefore;
}

// A key typed on the terminal; a recording notes one that the show did not wait for.
void pushTerminalKey(uint8_t ascii, uint8_t scanCode) {
  recordTerminalKey(ascii, scanCode);
  pc::pushKey(ascii, scanCode);
}

// Turns the bytes a terminal sends into BIOS key codes.
void terminalBytes(const unsigned char* bytes, int count) {
  for (int i = 0; i < count; i++) {
    unsigned char c = bytes[i];
    if (c == 27 && i + 2 < count && bytes[i + 1] == '[') {
      // cursor keys: ESC [ A..D
      static const struct { unsigned char final, scan; } cursor[] = {
          {'A', 72}, {'B', 80}, {'C', 77}, {'D', 75}, {'H', 71}, {'F', 79}};
      unsigned char final = bytes[i + 2];
      for (const auto& k : cursor)
        if (k.final == final) pushTerminalKey(0, k.scan);
      i += 2;
      continue;
    }
    if (c == '\r' || c == '\n') pushTerminalKey(13, 28);
    else if (c == 127 || c == 8) pushTerminalKey(8, 14);
    else if (c == 27 || c == 9 || (c >= 32 && c < 127)) pushTerminalKey(c, scanCodeOf(c));
  }
}

}  // namespace

bool terminalKeysOpen() { return terminalKeys; }

void waitForTerminalKey(uint32_t ms) {
  if (terminalKeys) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    poll(&p, 1, static_cast<int>(ms));
  } else {
    usleep(ms * 1000);
  }
}

void startTerminalKeys() {
  if (pc::machine().video != pc::VideoOut::headless || terminalKeys) return;
  if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
  if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
  termios raw = savedTerminal;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // ISIG stays: Ctrl+C still quits
  raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | IXON));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  rawTerminal = raw;
  terminalKeys = true;
  std::atexit(restoreTerminal);
  if ((savedTerminal.c_lflag & (ICANON | ECHO)) != 0) {
    ownsTerminal = 1;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onStop;
    sigaction(SIGTSTP, &action, nullptr);
    action.sa_handler = onContinue;
    sigaction(SIGCONT, &action, nullptr);
  }
}

void stopTerminalKeys() { restoreTerminal(); }

void pollTerminalKeys() {
  if (!terminalKeys) return;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return;
  unsigned char bytes[64];
  ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
  if (n > 0) {
    terminalBytes(bytes, static_cast<int>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    // A terminal that reports input and then gives none, or an error, has hung up: no key can
    // come from it any more (a wait for one then ends the program as without a terminal).
    terminalKeys = false;
  }
}

}  // namespace host
