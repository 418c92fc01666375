// exit() wrapped: inside runToEnd it throws ProgramEnded instead of ending the process.
#include "fuzz/fuzz_exit.h"

bool insideProgram = false;

extern "C" [[noreturn]] void __real_exit(int status);

extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (insideProgram) {
    insideProgram = false;
    throw ProgramEnded{status};
  }
  __real_exit(status);
}
