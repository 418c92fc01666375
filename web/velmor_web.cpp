// The web module's start: the show's three programs in the program table under their file names,
// then the launcher, as `velmor.exe` would start from its directory. The module's exit status is
// the launcher's.
#include <emscripten.h>
#include <unistd.h>

#include <cstdio>

#include "host/web/browser.h"
#include "pc/board/board_web.h"

// clang-format off
EM_JS(void, velmor_host_exit, (int status), { Module.velmorHost.exit(status); });
// clang-format on

int velmorLauncherMain();
int velmorPartOneMain();
int velmorPartTwoMain();

int main() {
  // the programs open their files by name from the show directory
  if (chdir("/show") != 0) {
    std::perror("velmor: /show");
    velmor_host_exit(1);
    return 1;
  }
  pc::registerProgram("velmor1.dat", velmorPartOneMain);
  pc::registerProgram("velmor2.dat", velmorPartTwoMain);
  int status = pc::runProgram(velmorLauncherMain);
  host::endMachine();
  std::fflush(nullptr);
  velmor_host_exit(status);
  return status;
}
