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
//
// --help and --version answer by the GNU conventions.
//
// It runs from any folder: the show's files are opened by name, so it first changes to the show
// directory, the first of its own folder, ../show (the build tree) and ../lib/velmor (an
// installed bin folder) that holds them. Capture and recording paths given relative to the
// caller's folder stay there.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/frame.h"
#include "part1/frame_show.h"
#include "part1/stage.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

namespace {

void printUsage(std::FILE* out) {
  std::fprintf(out, "usage: velmor-lab SLOT|NAME [RUNS]\n  slots:\n");
  for (int slot = frame::firstSlot; slot <= frame::lastSlot; ++slot)
    std::fprintf(out, "  %2d %s\n", slot, part1::slotName(slot));
}

// --help by the GNU conventions, at most 80 columns a line; the manual page velmor-lab(6) is
// made from this text.
void printHelp() {
  std::printf(
      "Usage: velmor-lab SLOT|NAME [RUNS]\n"
      "  or:  velmor-lab [OPTION]\n"
      "Shows one effect of Velmor's part one in its setting, over and over.\n"
      "\n"
      "The effect runs as the show runs it: the text area opened, the frame around it\n"
      "and its group's text page beside it. SLOT is its number (1 to 20), NAME its\n"
      "name; without arguments velmor-lab lists the slots. RUNS is how many times\n"
      "the effect runs, 0 for endless; without RUNS it runs endlessly in a window\n"
      "and once headless. Esc between two runs, or closing the window, ends it.\n"
      "\n"
      "Options:\n"
      "  -h, --help     print this help and the slots, and exit\n"
      "      --version  print the version, the copyright and the licences, and exit\n"
      "\n"
      "The window, the clock, capture and recording follow the same VELMOR_ settings\n"
      "as velmor (velmor --help lists them); a relative VELMOR_CAPTURE or\n"
      "VELMOR_RECORD is in the folder velmor-lab was started from. It finds the show\n"
      "next to itself, in ../show (the build tree) or in ../lib/velmor (installed).\n"
      "\n"
      "Slots:\n");
  for (int slot = frame::firstSlot; slot <= frame::lastSlot; ++slot)
    std::printf("  %2d %s\n", slot, part1::slotName(slot));
  std::printf(
      "\n"
      "Exit status:\n"
      "  0  the effect ran its runs, or the list or this help was printed\n"
      "  1  no show directory was found, or it could not be entered\n"
      "  2  an unknown option, slot or count, or a bad setting\n"
      "\n"
      "Report problems to <" VELMOR_REPORT_ADDRESS ">.\n");
}

void printVersion() {
  std::printf("velmor-lab " VELMOR_VERSION " (commit " VELMOR_COMMIT ")\n" VELMOR_COPYRIGHT "\n" VELMOR_LICENCES
              "\nThis is free software: you are free to change and redistribute it.\n"
              "There is NO WARRANTY, to the extent permitted by law.\n");
}

bool isFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The folder of this program as the system started it (links followed), with a slash.
std::string programFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  std::string folder(path, static_cast<size_t>(n));
  return folder.substr(0, folder.rfind('/') + 1);
}

std::string findShowDirectory() {
  const std::string here = programFolder();
  for (const std::string& candidate : {here, here + "../show/", here + "../lib/velmor/"})
    if (isFile(candidate + "velmor.exe") && isFile(candidate + "velmor1.s3m")) return candidate;
  return "";
}

// Relative capture and recording paths name places in the caller's folder.
void anchorOutputPaths() {
  char folder[PATH_MAX];
  if (!getcwd(folder, sizeof folder)) return;
  for (const char* variable : {"VELMOR_CAPTURE", "VELMOR_RECORD"}) {
    const char* value = std::getenv(variable);
    if (value && *value && *value != '/') setenv(variable, (std::string(folder) + "/" + value).c_str(), 1);
  }
}

int parseSlot(const char* argument) {
  char* end = nullptr;
  const long number = std::strtol(argument, &end, 10);
  if (end != argument && *end == '\0') return (number >= frame::firstSlot && number <= frame::lastSlot) ? static_cast<int>(number) : 0;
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
  if (argc == 1) {
    printUsage(stdout);
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    printHelp();
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    printVersion();
    return 0;
  }
  if (argv[1][0] == '-' && argv[1][1] != '\0') {
    std::fprintf(stderr, "velmor-lab: unknown option \"%s\"; velmor-lab --help says what it takes\n", argv[1]);
    return 2;
  }
  if (argc > 3) {
    printUsage(stderr);
    return 2;
  }
  const int slot = parseSlot(argv[1]);
  if (slot == 0) {
    std::fprintf(stderr, "velmor-lab: no slot \"%s\"\n", argv[1]);
    printUsage(stderr);
    return 2;
  }
  long runs = headless() ? 1 : 0;
  if (argc == 3) {
    char* end = nullptr;
    runs = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || runs < 0) {
      std::fprintf(stderr, "velmor-lab: RUNS must be a count (0: endless), not \"%s\"\n", argv[2]);
      return 2;
    }
  }
  const std::string show = findShowDirectory();
  if (show.empty()) {
    std::fprintf(stderr, "velmor-lab: no show directory (velmor.exe and velmor1.s3m) next to this program, in ../show "
                         "or in ../lib/velmor\n");
    return 1;
  }
  anchorOutputPaths();
  if (chdir(show.c_str()) != 0) {
    std::fprintf(stderr, "velmor-lab: cannot enter %s\n", show.c_str());
    return 1;
  }

  part1::prepareStage(slot);
  for (long run = 1; runs == 0 || run <= runs; ++run) {
    if (run > 1) part1::setUpStage(slot);
    part1::runSlot(slot);
    if (frame::abortRequested.load()) break;
    if (slot < frame::firstGroupSlot && escapeWaiting()) break;
    if (slot >= frame::firstGroupSlot) part1::hideTextPage();
  }
  part1::finishStage();
  pc::exitProgram(0);
}
