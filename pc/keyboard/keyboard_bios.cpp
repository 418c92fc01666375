// The keyboard: the BIOS keyboard buffer of 16 keys (ASCII and scan code) in the shared machine,
// the console library's key test and key read on top of it, and the key script (VELMOR_KEYS) at
// its machine times. The host's keyboards (the window, the terminal) put their keys in with
// pushKey.
#include "pc/keyboard.h"

#include <time.h>
#include <unistd.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <linux/futex.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/board/machine_state.h"
#include "pc/hooks.h"

namespace pc {
namespace {

constexpr int bufferSize = 16;
constexpr uint32_t humanWaitMs = 10;  // virtual clock: a wait for a person moves at about real pace
// Virtual clock, headless: the longest a wait for a key at the terminal sleeps on the terminal at
// a time (a key wakes it at once; a quit asked for is seen after this)
constexpr uint32_t terminalWaitMs = 1000;

int pendingScanCode = -1;  // readKey of a key without ASCII returns 0 first, then this
// What the program saw of the keys' arrivals when it last looked at the keyboard, and whether it
// looked since its last frame ended.
uint32_t arrivalsAtLook = 0;
bool lookedThisFrame = false;
std::vector<ScriptKey> keyScript;  // VELMOR_KEYS, in time order

bool hostKeysCanCome() { return hostHooks().keysCanCome && hostHooks().keysCanCome(); }

// Only a person at the terminal can give the next key: the buffer is empty, no scripted key is
// left, the run is headless and for a viewer (not a recording), and the terminal is open.
bool onlyAPersonAtTheTerminal() {
  const MachineState& m = machine();
  return m.keyCount == 0 && pendingScanCode < 0 && nextScriptKeyNs() == INT64_MAX &&
         m.presenterActive.load() == 0 && !runUnattended() && hostKeysCanCome();
}

struct KeyLock {
  KeyLock() { while (machine().keyLock.test_and_set(std::memory_order_acquire)) {} }
  ~KeyLock() { machine().keyLock.clear(std::memory_order_release); }
};

bool popKey(KeyCode& key) {
  KeyLock lock;
  MachineState& m = machine();
  if (m.keyCount == 0) return false;
  key = m.keys[m.keyHead];
  m.keyHead = static_cast<uint8_t>((m.keyHead + 1) % bufferSize);
  m.keyCount--;
  return true;
}

void pushScriptKey(uint8_t ascii, uint8_t scanCode) {
  KeyLock lock;
  MachineState& m = machine();
  if (m.keyCount >= bufferSize) return;  // the BIOS beeps and drops it
  m.keys[(m.keyHead + m.keyCount) % bufferSize] = {ascii, scanCode};
  m.keyCount++;
  m.keyArrivals.fetch_add(1);
}

// Wakes a program of the machine that sleeps until a key comes (sleepUntilKeyOr); the word is
// in the shared machine, so the window's process wakes the part's.
void wakeKeySleepers() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&machine().keyArrivals), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
#endif
}

}  // namespace

void setKeyScript(const std::vector<ScriptKey>& keys) { keyScript = keys; }

void pollHostKeys() {
  if (hostHooks().pollKeys) hostHooks().pollKeys();
}

void pushKey(uint8_t ascii, uint8_t scanCode) {
  // A person's key: during the menu it is kept for a show started again (a seek back), later it
  // changes the show's course, so that a seek forward can no longer run on from here.
  MachineState& m = machine();
  const char* chapter = m.replay.chapter;
  if (chapter[0] == 0 || std::strcmp(chapter, "menu") == 0) {
    if (m.replay.menuKeyCount < std::size(m.replay.menuKeys))
      m.replay.menuKeys[m.replay.menuKeyCount++] = {machineNs() + showPausedNs(), ascii, scanCode};
  } else {
    m.replay.courseChanged.store(1);
  }
  pushScriptKey(ascii, scanCode);
  wakeKeySleepers();
}

bool frameEndsLookingForKeys() { return std::exchange(lookedThisFrame, false); }

bool keyArrivedSinceLook() { return machine().keyArrivals.load() != arrivalsAtLook; }

bool sleepUntilKeyOr(int64_t ns) {
  if (ns <= 0) return keyArrivedSinceLook();
  const timespec t{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  // sleeps only while the count is still the one the program saw (else returns at once)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&machine().keyArrivals), FUTEX_WAIT, arrivalsAtLook, &t, nullptr, 0);
#else
  nanosleep(&t, nullptr);
#endif
  return keyArrivedSinceLook();
}


bool keyPressed() {
  checkQuit();
  pollHostKeys();
  // the arrivals before the buffer: a key put in between is in the buffer or still counts as new
  arrivalsAtLook = machine().keyArrivals.load();
  lookedThisFrame = true;
  bool pressed = pendingScanCode >= 0;
  if (!pressed) {
    KeyLock lock;
    pressed = machine().keyCount > 0;
  }
  if (pressed) awaitPerson(false);  // a wait for a key is over
  return pressed;
}

uint8_t readKey() {
  if (pendingScanCode >= 0) {
    uint8_t scan = static_cast<uint8_t>(pendingScanCode);
    pendingScanCode = -1;
    return scan;
  }
  for (;;) {
    KeyCode key{};
    if (popKey(key)) {
      awaitPerson(false);
      replayHidesQuestion();
      if (key.ascii == 0) pendingScanCode = key.scan;
      return key.ascii;
    }
    // a replay that reaches a question only a person can answer shows it in the window
    if (nextScriptKeyNs() == INT64_MAX) replayShowsQuestion();
    if (!keyCanArrive()) {
      std::fprintf(stderr, "velmor: waiting for a key that cannot come (no VELMOR_KEYS left, no terminal, no window)\n");
      exitProgram(3);
    }
    if (machine().clock == ClockMode::virtualClock && onlyAPersonAtTheTerminal()) {
      // only a person at the terminal can answer (keyCanArrive above began the wait at their
      // pace): sleep on the terminal until a key comes, then the machine time the wait took
      // passes at once
      if (hostHooks().keyAwaited) hostHooks().keyAwaited(terminalWaitMs);
      waitUntilNs(std::max(personPaceNs(), machineNs()));
    } else if (nextScriptKeyNs() == INT64_MAX && machine().clock == ClockMode::virtualClock) {
      // only a person can answer: let the clock move at about their pace
      if (hostHooks().keyAwaited) hostHooks().keyAwaited(humanWaitMs);
      else usleep(humanWaitMs * 1000);
      delayMs(humanWaitMs);
    } else {
      idle();
    }
  }
}

// The script's times are the show's time, which goes on through a pause: in machine time a key
// comes that much earlier.
int64_t nextScriptKeyNs() {
  const auto& keys = keyScript;
  uint32_t next = machine().nextScriptKey;
  return next < keys.size() ? keys[next].ns - showPausedNs() : INT64_MAX;
}

void injectScriptKey() {
  const auto& keys = keyScript;
  uint32_t next = machine().nextScriptKey;
  if (next >= keys.size()) return;
  machine().nextScriptKey = next + 1;
  if (keys[next].pause)
    setMachinePaused(!machinePaused());
  else
    pushScriptKey(keys[next].key.ascii, keys[next].key.scan);
}

bool keyCanArrive() {
  MachineState& m = machine();
  // A program asks while it waits for a key: when only a person at the terminal can give one,
  // the wait goes at the host's pace from here (headless on the virtual clock it would otherwise
  // run machine time, and a frame loop's frames, as fast as the host computes them).
  if (onlyAPersonAtTheTerminal()) {
    awaitPerson(true);
    return true;
  }
  return m.keyCount > 0 || nextScriptKeyNs() != INT64_MAX || hostKeysCanCome() || m.presenterActive.load() != 0;
}

}  // namespace pc
