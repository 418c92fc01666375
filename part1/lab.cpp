// velmor-lab, the development program of part one: runs one effect on the stage, in the setting
// the show gives it (the opened text area, the frame and the group's text page), over and over.
// Unlike the show's programs it reads its command line:
//
//   velmor-lab SLOT|NAME [RUNS]
//
// SLOT is 1 to 20, NAME one of the slot names listed by `velmor-lab` without arguments. RUNS is
// how many times the effect runs (0: until ESC or the window is closed); the default is endless
// in a window and once headless. The window, capture and clock follow the VELMOR_* settings, so
// VELMOR_VIDEO=headless VELMOR_CAPTURE=dir records the effect's frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/frame.h"
#include "part1/frame_show.h"
#include "part1/stage.h"
#include "platform/keyboard.h"
#include "platform/machine.h"

namespace {

void printUsage() {
  std::printf("usage: velmor-lab SLOT|NAME [RUNS]\n  slots:\n");
  for (int slot = part1::firstSlot; slot <= part1::lastSlot; ++slot)
    std::printf("  %2d %s\n", slot, part1::slotName(slot));
}

int parseSlot(const char* argument) {
  char* end = nullptr;
  const long number = std::strtol(argument, &end, 10);
  if (end != argument && *end == '\0') return (number >= part1::firstSlot && number <= part1::lastSlot) ? static_cast<int>(number) : 0;
  return part1::slotByName(argument);
}

bool headless() {
  const char* video = std::getenv("VELMOR_VIDEO");
  if (video) return std::strcmp(video, "headless") == 0;
  return std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr;
}

// The intro effects read no keys; between their runs an ESC that waits ends the program.
bool escapeWaiting() {
  bool escape = false;
  while (pc::keyPressed())
    if (pc::readKey() == 27) escape = true;
  return escape;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    printUsage();
    return 2;
  }
  const int slot = parseSlot(argv[1]);
  if (slot == 0) {
    std::printf("velmor-lab: no slot \"%s\"\n", argv[1]);
    printUsage();
    return 2;
  }
  long runs = headless() ? 1 : 0;
  if (argc == 3) runs = std::strtol(argv[2], nullptr, 10);
  if (runs < 0) runs = 1;

  part1::prepareStage(slot);
  for (long run = 1; runs == 0 || run <= runs; ++run) {
    if (run > 1) part1::setUpStage(slot);
    part1::runSlot(slot);
    if (part1::abortRequested.load()) break;
    if (slot < part1::firstGroupSlot && escapeWaiting()) break;
    if (slot >= part1::firstGroupSlot) part1::hideTextPage();
  }
  part1::finishStage();
  pc::exitProgram(0);
}
