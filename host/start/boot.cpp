// The host's start-up, which every program calls first (bootMachine): it reads the settings,
// connects the host to the machine's hooks, powers the machine on (pc/board/power.cpp), opens the
// window when there is a display, and starts the machine clock, the recorder and the terminal.
// At the program's end it lets go of them again.
#include <cstdio>
#include <cstdlib>

#include "host/record/record_video.h"
#include "host/sound/sound.h"
#include "host/start/chapters.h"
#include "host/start/host_hooks.h"
#include "host/start/settings.h"
#include "host/terminal/terminal.h"
#include "host/window/presenter.h"
#include "pc/board/machine_state.h"
#include "pc/machine.h"

namespace host {
namespace {

bool presenterStarted = false;

bool hostDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

}  // namespace

void boot(pc::Role role) {
  if (pc::machineBooted()) return;
  // a recording in spans is made by runs of this program, and this one ends with its status
  if (const uint32_t spans = prepareRecording(); spans > 1) std::exit(recordShowInSpans(spans));
  readSettings();
  connectHost();
  checkStart(role);
  const Settings& s = settings();
  const bool inherited = role == pc::Role::part && pc::attachInheritedMachine();
  pc::MachineState& m = inherited ? pc::machine() : pc::createFreshMachine(s.clock, s.video, s.baseMemoryKb);
  // a program's own settings win over what it inherited; the base memory is the machine's
  if (inherited && s.clockGiven) {
    if (m.replay.active.load()) m.replay.clockAfter = s.clock;  // a replay's clock is virtual
    else m.clock = s.clock;
  }
  m.pace = s.pace;
  pc::installEndingSignals();
  pc::loadFonts();
  // a show started again for a seek back opens its window beside its replay: it had one a
  // moment ago (the restart marks itself in the environment it runs itself with)
  const bool again = std::getenv("VELMOR_RESTARTED") != nullptr && hostDisplay();
  if (role != pc::Role::part && s.video != pc::VideoOut::headless && again) {
    startPresenterBeside(s.video == pc::VideoOut::fullscreen);
    presenterStarted = true;
    m.video = s.video;
    m.presenterActive.store(1);
  } else if (role != pc::Role::part && s.video != pc::VideoOut::headless) {
    presenterStarted =
        openWindowOrRunHeadless(m, s, hostDisplay(), "velmor: no window could be opened; running headless");
  } else if (role != pc::Role::part && !s.videoGiven) {
    // nobody asked for headless: say why no window comes
    std::fprintf(stderr, "velmor: no display; running headless\n");
  }
  armStart(inherited);
  pc::startMachineClock();
  startRecording();
  startTerminalKeys();
}

void hostProgramEnding() {
  stopTerminalKeys();
  if (presenterStarted) {
    stopPresenter();
    pc::machine().presenterActive.store(0);
  }
}

void hostEndProcess(int status) {
  // A process that had a window ends without the libraries' own exit handlers: the window
  // system's and graphics driver's teardown races with their threads, and everything of the
  // show's is finished above.
  if (presenterStarted) std::_Exit(status);
  releaseSoundHost();  // SDL's own state (its bus connections) goes before the exit handlers run
  // a device a replay left open goes with the process, not through the library's slow close
  if (soundDeviceLeftOpen()) std::_Exit(status);
  std::exit(status);
}

}  // namespace host

// The machine's header declares the start-up that every program calls; it is the host's.
void pc::bootMachine(Role role) { host::boot(role); }
