// velmor, the launcher: the sound-setup menu, then part one and part two started one after the
// other on this machine, each finding the sound options in the launch mailbox on the text screen.
// Part one's low-memory message on row 0 stops the show before part two.
//
// This folder holds the launcher (launcher_main.cpp, launcher_menu.*: the menu); the launch
// mailbox that both parts read is in mailbox/. It may include gfx/ (palette and retrace),
// mailbox/ and pc/.
#include <cstdint>

#include "launcher/launcher_menu.h"
#include "mailbox/mailbox.h"
#include "pc/chapters.h"
#include "pc/machine.h"
#include "pc/video.h"

namespace launcher {
// The window's icon, cut from the logo at build time (see packaging/icon_maker.cpp).
extern const int windowIconSize;
extern const uint8_t windowIconRgba[];
}  // namespace launcher

namespace {

constexpr const char* partOneFile = "velmor1.dat";
constexpr const char* partTwoFile = "velmor2.dat";
constexpr uint8_t hiddenAttribute = 0x00;  // the mailbox is black on black
constexpr uint8_t offScreenRow = 26;
// The whole show without keys takes this long in machine time (616.98 s measured, BENCHMARKS.md):
// the one place of the show's length. A recording cuts its spans by it and its progress line
// counts towards it.
constexpr double showSeconds = 617.0;

// The mailbox, then the cursor below the visible rows so nothing more lands on them.
void postMailbox(const mailbox::LaunchOptions& options) {
  pc::biosSetCursor(0, 0);
  pc::consoleSetAttribute(hiddenAttribute);
  mailbox::writeMailbox(options);
  pc::biosSetCursor(offScreenRow, 0);
}

}  // namespace

int main() {
  pc::setWindowIcon(launcher::windowIconRgba, launcher::windowIconSize);
  pc::setExpectedRunSeconds(showSeconds);  // before the start-up, which plans a recording's spans
  pc::bootMachine(pc::Role::launcher);
  pc::markChapter("menu", "the sound menu");
  mailbox::LaunchOptions options;
  launcher::runSoundSetup(options);

  postMailbox(options);
  // A part that cannot be started or that dies is not reported; the show goes on.
  pc::dosExec(partOneFile);
  if (mailbox::partOneReportedLowMemory()) pc::exitProgram(0);

  pc::biosSetMode(0x03);
  postMailbox(options);
  pc::dosExec(partTwoFile);
  pc::exitProgram(0);
}
