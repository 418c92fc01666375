// The host's side of the show's chapters (pc/chapters.h): the list of chapters as a measured run
// of the show finds them, the file VELMOR_CHAPTERS, the start at a moment (VELMOR_START) and the
// show started again from power-on for a seek back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/hooks.h"
#include "pc/machine.h"

namespace host {

struct Chapter {
  std::string name;
  int64_t ns = 0;    // machine time at which it begins in the show played without keys
  std::string what;
};

// Fills the hooks of the chapters: the chapters file, the sound output's late start, the restart.
void connectChapters(pc::HostHooks& hooks);

// The chapters of the show played without keys (the menu answered "5" after one second): from
// a run of the show on the virtual clock, headless and silent, made by this program (the
// launcher) in a child process, or from the cache of that run's list for the same show files.
// False when the run failed.
bool measureChapters(std::vector<Chapter>& chapters);

// Reads a chapters file (NAME, seconds and what it is, tab-separated, a chapter a line).
std::vector<Chapter> readChaptersFile(const std::string& path);

// The chapters the window seeks between (measured at boot by a launcher with a window; empty
// otherwise).
const std::vector<Chapter>& windowChapters();

// At boot, before the machine is powered on: a VELMOR_START that names no chapter of the show is
// refused (status 2). The launcher with a window measures the chapters for its seeks.
void checkStart(pc::Role role);
// After the machine is up, the window open and the clock chosen: a start at a moment arms the
// replay towards it (a fresh machine only: a part on the launcher's machine finds the replay
// going on there).
void armStart(bool inherited);

}  // namespace host
