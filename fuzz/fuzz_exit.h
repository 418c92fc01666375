// The fuzz harnesses run the show's code in one process, input after input. A handled failure of
// the show ends its program through exit(); the harnesses are linked with exit wrapped
// (-Wl,--wrap=exit), so that such an end inside runToEnd unwinds back to the harness as a
// ProgramEnded carrying the exit status, and the next input can run. Outside runToEnd (the
// fuzzer's own end) exit ends the process as usual.
#pragma once
#include <cstdlib>

struct ProgramEnded {
  int status;
};

extern bool insideProgram;

// Runs `body`; returns -1 when it returned normally, else the exit status it ended with.
template <typename F>
int runToEnd(F body) {
  insideProgram = true;
  try {
    body();
  } catch (const ProgramEnded& ended) {
    insideProgram = false;
    return ended.status;
  }
  insideProgram = false;
  return -1;
}
