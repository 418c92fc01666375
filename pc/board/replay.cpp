// The show's chapters and the replay towards a moment (pc/chapters.h). The replay's state lives
// in the shared machine, so that a replay begun by the launcher goes on in the part it starts:
// the replay is the show's own computation on the virtual clock, with nothing latched for the
// picture and no sound opened, and where it reaches its moment the clock, the window and the
// sound the show had take over at that machine time.
#include <algorithm>
#include <climits>
#include <cstring>

#include "pc/board/machine_state.h"
#include "pc/chapters.h"
#include "pc/clock.h"
#include "pc/hooks.h"
#include "pc/machine.h"

namespace pc {
namespace {

constexpr int maxHooks = 4;
void (*endHooks[maxHooks])() = {};
void (*beginHooks[maxHooks])() = {};
int endHookCount = 0, beginHookCount = 0;

void copyName(char (&to)[24], const char* from) {
  const char* text = from ? from : "";
  const size_t n = strnlen(text, sizeof to - 1);
  std::memcpy(to, text, n);
  to[n] = 0;
}

}  // namespace

void atReplayEnd(void (*hook)()) {
  for (int i = 0; i < endHookCount; i++)
    if (endHooks[i] == hook) return;
  if (endHookCount < maxHooks) endHooks[endHookCount++] = hook;
}

void atReplayBegin(void (*hook)()) {
  for (int i = 0; i < beginHookCount; i++)
    if (beginHooks[i] == hook) return;
  if (beginHookCount < maxHooks) beginHooks[beginHookCount++] = hook;
}

bool replaying() { return machineBooted() && machine().replay.active.load() != 0; }

const char* currentChapter() { return machineBooted() ? machine().replay.chapter : ""; }
int64_t currentChapterNs() { return machineBooted() ? machine().replay.chapterNs : 0; }

void markChapter(const char* name, const char* what) {
  if (!machineBooted()) return;
  MachineState& m = machine();
  const int64_t now = machineNs();
  copyName(m.replay.chapter, name);
  m.replay.chapterNs = now;
  m.replay.chapterSerial.fetch_add(1);
  if (hostHooks().chapterBegins) hostHooks().chapterBegins(name, what, now);
  if (m.replay.active.load() && m.replay.targetName[0] && std::strcmp(m.replay.targetName, name) == 0)
    endReplay();
}

void armReplay(bool hasTargetNs, int64_t targetNs, const char* targetName) {
  MachineState& m = machine();
  m.replay.hasTargetNs = hasTargetNs ? 1 : 0;
  m.replay.targetNs = targetNs;
  copyName(m.replay.targetName, targetName);
  m.replay.clockAfter = m.clock;
  m.replay.presenterAfter = m.presenterActive.load();
  m.presenterActive.store(0);
  m.clock = ClockMode::virtualClock;
  m.replay.active.store(1);
}

void replayReaching(int64_t ns) {
  MachineState& m = machine();
  if (!m.replay.active.load() || !m.replay.hasTargetNs || ns < m.replay.targetNs) return;
  m.virtualNs = std::max(m.virtualNs, m.replay.targetNs);
  endReplay();
}

void endReplay() {
  MachineState& m = machine();
  if (!m.replay.active.load()) return;
  m.replay.active.store(0);
  m.replay.hasTargetNs = 0;
  m.replay.targetName[0] = 0;
  if (m.replay.clockAfter == ClockMode::realClock) switchClockToReal();
  else m.clockRecord.epochNs.store(hostMonotonicNs() - m.virtualNs);  // a window paces from here
  m.presenterActive.store(m.replay.presenterAfter);
  m.replay.chapterSerial.fetch_add(1);
  for (int i = 0; i < endHookCount; i++) endHooks[i]();
}

void replayShowsQuestion() {
  MachineState& m = machine();
  if (m.replay.active.load() && m.replay.presenterAfter) {
    m.presenterActive.store(m.replay.presenterAfter);
    m.clockRecord.epochNs.store(hostMonotonicNs() - m.virtualNs);  // the question at a person's pace
    m.replay.questionShown = 1;
  }
}

void replayHidesQuestion() {
  MachineState& m = machine();
  if (m.replay.active.load() && m.replay.questionShown) {
    m.presenterActive.store(0);
    m.replay.questionShown = 0;
  }
}

void serviceSeekRequest() {
  MachineState& m = machine();
  if (m.replay.seekNs.load() == 0) return;
  const int64_t target = m.replay.seekNs.exchange(0) - 1;
  char name[sizeof m.replay.seekName];
  copyName(name, m.replay.seekName);
  // forward along the course the show has taken so far; anything else replays from power-on
  if (target >= machineNs() && !m.replay.courseChanged.load()) {
    beginReplayHere(target, name);
  } else if (hostHooks().restartShow) {
    copyName(m.replay.restartName, name);
    hostHooks().restartShow(target);
  }
}

void beginReplayHere(int64_t targetNs, const char* targetName) {
  MachineState& m = machine();
  if (m.replay.active.load()) return;
  if (machinePaused()) setMachinePaused(false);
  for (int i = 0; i < beginHookCount; i++) beginHooks[i]();
  const ClockMode before = m.clock;
  if (before == ClockMode::realClock) switchClockToVirtual();
  m.clock = before;  // armReplay keeps it as the clock to go on with
  const bool named = targetName != nullptr && targetName[0] != 0;
  armReplay(!named, std::max(targetNs, m.virtualNs), targetName);
}

}  // namespace pc
