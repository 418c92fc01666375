// The window's seek keys, which it keeps for itself as it does F12 and Pause: Page Down and
// Page Up go to the next and the previous chapter, Right and Left ten seconds on and back, Home
// back to the start of the chapter the show is in. The window only asks for the moment; the
// program that runs the machine goes there at its next wait (pc/board/replay.cpp), by running on
// from where the show stands when the moment lies ahead and no key has changed the show's course,
// and otherwise by starting the show again from power-on. The chapters' times are those of the
// show played without keys, moved by how much later (or earlier) the chapter the show is in
// began in this run (the menu answered by a person at their own pace).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "host/start/chapters.h"
#include "host/start/settings.h"
#include "host/window/present_host.h"
#include "pc/board/machine_state.h"
#include "pc/chapters.h"

namespace host::present {
namespace {

constexpr int64_t stepNs = 10'000'000'000;       // Right and Left
constexpr int64_t sameMomentNs = 250'000'000;    // a chapter this close ahead counts as begun
constexpr auto titleShown = std::chrono::seconds(3);

using Clock = std::chrono::steady_clock;
std::string jumpTitle;            // the chapter gone to, while the title shows it
Clock::time_point titleUntil{};

// The machine time the show stands at, or is on its way to.
int64_t showNow() {
  pc::MachineState& m = pc::machine();
  if (m.replay.seekNs.load() != 0) return m.replay.seekNs.load() - 1;
  if (m.replay.active.load() && (m.replay.hasTargetNs || m.replay.targetNs > 0)) return m.replay.targetNs;
  return pc::machineNs();
}

// How much later than in the show without keys the current chapter began in this run.
int64_t chapterShift(const std::vector<Chapter>& chapters) {
  const pc::MachineState& m = pc::machine();
  for (const Chapter& c : chapters)
    if (c.name == m.replay.chapter) return m.replay.chapterNs - c.ns;
  return 0;
}

// The chapter at machine time `ns` (the last that begins at or before it), -1 before the first.
int chapterAt(const std::vector<Chapter>& chapters, int64_t shift, int64_t ns) {
  int at = -1;
  for (size_t i = 0; i < chapters.size(); i++)
    if (chapters[i].ns + shift <= ns) at = static_cast<int>(i);
  return at;
}

std::string describe(const std::vector<Chapter>& chapters, int64_t shift, int64_t ns) {
  const int at = chapterAt(chapters, shift, ns);
  const auto seconds = static_cast<long>(ns / 1000000000);
  char text[96];
  std::snprintf(text, sizeof text, "%s at %ld:%02ld", at >= 0 ? chapters[static_cast<size_t>(at)].name.c_str() : "start",
                seconds / 60, seconds % 60);
  return text;
}

}  // namespace

bool seekKey(SDL_Keycode key) {
  if (key != SDLK_PAGEDOWN && key != SDLK_PAGEUP && key != SDLK_RIGHT && key != SDLK_LEFT && key != SDLK_HOME)
    return false;
  const std::vector<Chapter>& chapters = windowChapters();
  const int64_t shift = chapterShift(chapters);
  const int64_t now = showNow();
  const int here = chapterAt(chapters, shift, now);
  int64_t target = now;
  int chapter = -1;  // a chapter's start gone to: by its name, exact whatever this run's timing
  // the last chapter's beginning is as far as a seek goes: the show waits for a key there
  const int64_t last = chapters.empty() ? INT64_MAX : chapters.back().ns + shift;
  switch (key) {
    case SDLK_PAGEDOWN: {
      if (here + 1 >= static_cast<int>(chapters.size())) return true;
      chapter = here + 1;
      if (chapters[static_cast<size_t>(chapter)].ns + shift - now < sameMomentNs &&
          here + 2 < static_cast<int>(chapters.size()))
        chapter = here + 2;
      break;
    }
    case SDLK_PAGEUP:
      if (here >= 1) chapter = here - 1;
      else target = 0;
      break;
    case SDLK_HOME:
      if (here >= 0) chapter = here;
      else target = 0;
      break;
    case SDLK_RIGHT:
      target = std::min(now + stepNs, std::max(now, last));
      break;
    default:
      target = std::max<int64_t>(0, now - stepNs);
      break;
  }
  pc::MachineState& m = pc::machine();
  m.replay.seekName[0] = 0;
  if (chapter >= 0) {
    const Chapter& c = chapters[static_cast<size_t>(chapter)];
    target = c.ns + shift;
    std::snprintf(m.replay.seekName, sizeof m.replay.seekName, "%s", c.name.c_str());
  }
  target = std::max<int64_t>(0, target);
  m.replay.seekNs.store(target + 1);  // after the name: the program reads the name once it sees this
  jumpTitle = describe(chapters, shift, target);
  titleUntil = Clock::now() + titleShown;
  return true;
}

std::string seekTitle() {
  // a show started at a moment (VELMOR_START, or started again for a seek back) names it too
  static bool startNamed = false;
  // (once the replay has reached it: the window runs before the replay is armed, and the first
  // chapter begins only after that)
  if (!startNamed && settings().startGiven && !pc::replaying() && pc::currentChapter()[0] != 0) {
    startNamed = true;
    const auto seconds = static_cast<long>(pc::machineNs() / 1000000000);
    char text[96];
    std::snprintf(text, sizeof text, "%s at %ld:%02ld", pc::currentChapter()[0] ? pc::currentChapter() : "start",
                  seconds / 60, seconds % 60);
    jumpTitle = text;
    titleUntil = Clock::now() + titleShown;
  }
  if (jumpTitle.empty()) return "";
  if (pc::replaying() || pc::machine().replay.seekNs.load() != 0) titleUntil = Clock::now() + titleShown;
  if (Clock::now() >= titleUntil) jumpTitle.clear();
  return jumpTitle;
}

}  // namespace host::present
