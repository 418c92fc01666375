// The machine clock: the crystal that paces the timer and the vertical retrace. On the virtual
// clock machine time stands still while a program computes and jumps from event to event
// (timer tick, retrace start, scripted key) while it waits, so a run is deterministic and fast.
// On the real clock machine time is the host's monotonic time since the launcher started (and
// nothing else: the sound output keeps the music in step with it, not the other way round),
// deadlines are absolute, and waits sleep; the timer interrupts that machine time has passed
// run when the program's wait wakes (see catchUpReal).
// A pause stops machine time on either clock.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>

#include "pc/clock.h"
#include "pc/hooks.h"
#include "pc/machine.h"
#include "pc/board/machine_state.h"
#include "pc/timer.h"
#include "pc/video.h"

namespace pc {
namespace {

constexpr int64_t retracePulseNs = 500000;     // the retrace bit stays set for half a millisecond
constexpr int64_t pacedFrameCostNs = 1000000;  // virtual machine time of an unpaced frame
constexpr int64_t slowHostJumpNs = 250000000;  // a window further behind than this is not rushed
constexpr int64_t pausedSleepNs = 5000000;     // longest sleep while paused in a window

std::atomic<bool> clockSuspended{false};  // a child program runs the machine and its timer
std::atomic<int64_t> lastRealNs{0};
bool clockStartedReal = false;            // this process's clock side was started for the real clock
                                          // (a replay may end in another program of the show)
// Real clock: the last time the host held this process up (a wait woke that much past its
// deadline: the process was stopped, or got no processor), in machine time.
constexpr int64_t hostStallNs = 100000000;       // a wake this late is a stall of the host
constexpr int64_t stallSlackNs = 100000000;      // the stall's start is known to within a tick
std::atomic<int64_t> stallStartNs{INT64_MIN}, stallEndNs{INT64_MIN};
bool catchingUp = false;  // the program is catching up on the retraces a stall took from it
// Real clock: a program that falls behind the retraces by drawing a slow frame catches up on them
// while it is less than this behind; further behind, it goes on from now.
constexpr int64_t slowFrameCatchUpNs = 500000000;
bool offSchedule = false;  // the program waited on something else than the retrace (the ticks, a
                           // delay) since its last read of the retrace bit
// Real clock: where the program's last delay was due to end, while it has not waited otherwise
// since (INT64_MIN after any other wait: a retrace, the ticks, a frame's end). A delay that follows it counts from there when the
// program is behind, as a read of the retrace does (retraceReadAtNs).
int64_t delayEndNs = INT64_MIN;
// Real clock: the machine time from which the program's pacing counts (a module's start): a read of
// the retrace that awaited a change before it goes on from now, as a delay does.
int64_t paceFromNs = INT64_MIN;

// Real clock: would a program that is due at `due` and is at `now` catch up (go on from `due`)?
// It does after a stall of the host that began by `due` and ended after it, whatever its length,
// and while it is less than slowFrameCatchUpNs behind by its own slowness.
bool catchesUp(int64_t now, int64_t due) {
  const int64_t end = stallEndNs.load(), start = stallStartNs.load();
  const bool stalled = end != INT64_MIN && start <= due + stallSlackNs && end >= due;
  return stalled || now - due < slowFrameCatchUpNs;
}

void sleepNs(int64_t ns) {
  if (ns <= 0) return;
  if (const auto wait = hostHooks().waitOnHost) {
    wait(ns);  // a web page's event loop runs meanwhile
    return;
  }
  timespec t{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  nanosleep(&t, nullptr);
}

ClockRecord& record() { return machine().clockRecord; }

// A thread of this process meant to wake at machine time `intended`: when it wakes far later, the
// host held the process up meanwhile (stopped it, or gave it no processor).
void noteWake(int64_t intended) {
  const int64_t now = machineNs();
  if (now - intended <= hostStallNs) return;
  stallEndNs.store(INT64_MIN);
  stallStartNs.store(intended);
  stallEndNs.store(now);
}

bool isVirtual() { return machine().clock == ClockMode::virtualClock; }

// Tick n (counted from 1) comes at n * 65536 / 1193182 seconds.
int64_t tickNs(uint64_t n) {
  return static_cast<int64_t>(static_cast<unsigned __int128>(n) * 65536000000000ull / 1193182ull);
}

// The last retrace that started at or before ns (only for ns at or after the epoch).
uint64_t retraceAt(int64_t ns) {
  const MachineState& m = machine();
  unsigned __int128 d = static_cast<unsigned __int128>(ns - m.retraceEpochNs);
  return m.retraceEpochCount + static_cast<uint64_t>(((d + 1) * m.retraceMilliHz - 1) / 1000000000000ull);
}

// The next timer tick, retrace start or scripted key; without `ticks`, the next retrace or key.
int64_t nextEventNs(bool ticks = true) {
  MachineState& m = machine();
  int64_t e = std::min(retraceStartNs(m.retracesPassed), nextScriptKeyNs());
  return ticks ? std::min(e, tickNs(m.ticksPassed.load() + 1)) : e;
}

// Virtual clock, headless, while the program waits for a key that only a person at the terminal
// can give: the host's time at machine time 0 for that wait (INT64_MIN: no such wait). It is taken
// when the wait begins, so that the machine time before it keeps running as fast as the host
// computes and only the wait goes at the person's pace.
int64_t personEpochNs = INT64_MIN;

// Virtual clock with a window: machine time may not run ahead of the host's time, so that the
// show plays at its own pace on screen and stays exactly as deterministic as without a window.
// Headless, the same holds while a person is awaited (above): a frame loop that waits for a key
// then draws one frame a retrace instead of as many as the host can compute. Behind the host's
// time (a wait that has just caught up, a slow host) it goes on at once: nobody watches the
// frames, so there is nothing to hold back.
void keepPaceWithHost(int64_t machineTime) {
  if (!machine().presenterActive.load()) {
    if (personEpochNs == INT64_MIN) return;
    sleepNs(machineTime - (hostMonotonicNs() - personEpochNs));
    return;
  }
  int64_t host = hostMonotonicNs() - record().epochNs.load();
  int64_t lead = machineTime - host;
  if (lead > 0) sleepNs(lead);
  else if (lead < -slowHostJumpNs) record().epochNs.fetch_sub(lead);  // a slow host: do not rush later
}

// Virtual clock, paused: machine time stands still. In a window the pause lasts in host time
// until the viewer ends it (or the key script, whose times go on through it); headless it lasts
// until the script's next key, whose time it reaches at once. A pause that nothing could end
// ends at once.
void holdWhilePaused() {
  MachineState& m = machine();
  while (m.clockRecord.paused.load()) {
    checkQuit();
    int64_t key = nextScriptKeyNs();
    if (key <= m.virtualNs) {
      injectScriptKey();
    } else if (m.clockRecord.pauseCountsHost.load()) {
      sleepNs(std::min(key - m.virtualNs, pausedSleepNs));
      pollHostKeys();
    } else if (key == INT64_MAX) {
      setMachinePaused(false);
    } else {
      m.clockRecord.pausedTotalNs.fetch_add(key - m.virtualNs);
    }
  }
}

// Virtual clock: every event up to target happens in time order; the clock ends at target.
void advanceVirtual(int64_t target) {
  MachineState& m = machine();
  beginFrameBatch();
  for (;;) {
    checkQuit();
    // a window on the virtual clock asks for a seek as on the real one
    if (m.replay.seekNs.load() != 0 && m.presenterActive.load()) serviceSeekRequest();
    holdWhilePaused();
    int64_t tick = tickNs(m.ticksPassed.load() + 1);
    int64_t retrace = retraceStartNs(m.retracesPassed);
    int64_t key = nextScriptKeyNs();
    int64_t e = std::min(std::min(tick, retrace), key);
    if (m.replay.active.load()) {
      replayReaching(std::min(e, target));
      if (!isVirtual()) return;  // the moment is reached: the real clock takes over
    }
    if (e > target) break;
    m.virtualNs = std::max(m.virtualNs, e);
    if (e == tick) {
      m.ticksPassed.fetch_add(1);
      runTimerTick();
    } else if (e == key) {
      injectScriptKey();
    } else {
      keepPaceWithHost(e);
      latchRetraceFrame(m.retracesPassed);
      m.retracesLatched = ++m.retracesPassed;
    }
  }
  m.virtualNs = std::max(m.virtualNs, target);
  pollHostKeys();
}

// The timer interrupts that machine time has reached.
void runDueTicks() {
  MachineState& m = machine();
  while (!clockSuspended.load()) {
    uint64_t next = m.ticksPassed.load() + 1;
    if (tickNs(next) > machineNs()) return;
    m.ticksPassed.store(next);
    runTimerTick();
  }
}

// Real clock: the pictures of the retraces that have begun, latched now.
//
// A retrace's picture is the one the program leaves when it next waits after the retrace began,
// or when it sleeps on through it: a frame loop waits for the retrace, reads the keys and draws,
// and that frame is shown at this retrace, as a monitor shows what was drawn during its vertical
// blank, instead of one retrace later. The picture is always whole (the program is waiting), and
// a program that woke late still draws its frame before it is latched.
void latchBegunRetraces() {
  MachineState& m = machine();
  if (m.retracesLatched == m.retracesPassed) return;
  beginFrameBatch();
  for (; m.retracesLatched < m.retracesPassed; m.retracesLatched++) latchRetraceFrame(m.retracesLatched);
}

// Real clock: the timer ticks, retraces and scripted keys that machine time has passed (the
// retraces' pictures are latched by the waits, above).
//
// The timer interrupts run here, when a wait wakes, and not from a thread of their own: what a
// handler changes (the program's counters) is seen only by the program, which looks at it after
// its wait, so the ticks that came while it slept to a retrace are run as it wakes, in order,
// without a wake-up of their own; a wait for the ticks (idle) sleeps to the next one. On a
// loaded host every wake-up costs the processor a switch from another program, and a timer
// thread woke 18 times a second besides the program's 70 retraces. As on the virtual clock, a
// tick never comes in the middle of what the program computes between two waits.
void catchUpReal() {
  MachineState& m = machine();
  serviceSeekRequest();
  if (isVirtual()) return;  // a replay has begun
  if (!clockStartedReal) startMachineClock();
  runDueTicks();
  int64_t now = machineNs();
  while (nextScriptKeyNs() <= now) injectScriptKey();
  while (retraceStartNs(m.retracesPassed) <= now) m.retracesPassed++;
  pollHostKeys();
}

}  // namespace

// Retrace k starts at epoch + (k - epochCount) * 1e12 / milliHz nanoseconds.
int64_t retraceStartNs(uint64_t k) {
  const MachineState& m = machine();
  if (k < m.retraceEpochCount) return m.retraceEpochNs;
  unsigned __int128 steps = k - m.retraceEpochCount;
  return m.retraceEpochNs + static_cast<int64_t>(steps * 1000000000000ull / m.retraceMilliHz);
}

int64_t hostMonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t machineNs() {
  MachineState& m = machine();
  if (m.clock == ClockMode::virtualClock) return m.virtualNs;
  int64_t now = realClockNs(m.clockRecord, hostMonotonicNs());
  // a pause taken between reading the epoch and the pause flag could show an instant earlier
  // than one already seen: machine time still never runs backwards
  int64_t last = lastRealNs.load();
  while (now > last && !lastRealNs.compare_exchange_weak(last, now)) {}
  return std::max(now, last);
}

double machineSeconds() { return static_cast<double>(machineNs()) / 1e9; }

bool virtualClock() { return isVirtual(); }

void startMachineClock() {
  MachineState& m = machine();
  // the host's time at machine time 0: the real clock's origin, and the virtual clock's pace
  // setter in a window (machine time continues from where the machine stood)
  if (m.clockRecord.epochNs.load() == 0) m.clockRecord.epochNs.store(hostMonotonicNs() - m.virtualNs);
  if (m.clock == ClockMode::realClock) clockStartedReal = true;
}

void retraceRateChanged() {
  MachineState& m = machine();
  const uint32_t rate = modeRetraceMilliHz(m.mode);
  if (rate == m.retraceMilliHz) return;
  // the retraces begun at the old rate are latched now: their start times go with that rate
  if (!isVirtual()) latchBegunRetraces();
  int64_t now = machineNs();
  m.retraceMilliHz = rate;
  m.retraceEpochCount = m.retracesPassed;
  m.retraceEpochNs = now + static_cast<int64_t>(1000000000000ull / rate);
}

int64_t retraceReadAtNs(int64_t now, int64_t awaited, int64_t framePeriod) {
  const bool waitedElsewhere = offSchedule;
  offSchedule = false;
  delayEndNs = INT64_MIN;
  if (now < awaited || now - awaited < framePeriod) {
    catchingUp = false;
    return awaited;
  }
  if (isVirtual()) return now;
  if (awaited < paceFromNs) {
    catchingUp = false;
    return now;
  }
  // On the real clock the program is more than a frame behind the change it awaited. If the
  // host stopped it while it was on time (a stall that began by that change and ended after it),
  // the retraces it missed come one a read at once, until it is on time again: what it paces by
  // the retrace (fades, frame loops) comes back to the ticks and the music, which skipped the
  // stall. A program that drew a slow frame (a loaded host) catches up the same way while it is
  // less than half a second behind. One that waited on something else meanwhile (the ticks, a
  // delay) goes on from now.
  const int64_t end = stallEndNs.load(), start = stallStartNs.load();
  if (!catchingUp && end != INT64_MIN && start <= awaited + stallSlackNs && end >= awaited) catchingUp = true;
  if (catchingUp) return awaited;
  return !waitedElsewhere && now - awaited < slowFrameCatchUpNs ? awaited : now;
}

bool retraceBitAt(int64_t ns) {
  const MachineState& m = machine();
  if (ns < m.retraceEpochNs) return false;
  return ns < retraceStartNs(retraceAt(ns)) + retracePulseNs;
}

int64_t nextRetraceChangeAfter(int64_t ns) {
  const MachineState& m = machine();
  if (ns < m.retraceEpochNs) return m.retraceEpochNs;
  uint64_t k = retraceAt(ns);
  int64_t end = retraceStartNs(k) + retracePulseNs;
  return ns < end ? end : retraceStartNs(k + 1);
}

namespace {

// The clock's wait (waitUntilNs); `onKey`: on the real clock it ends as soon as a key comes that
// the program has not looked for yet.
void waitFor(int64_t target, bool latching, bool onKey) {
  delayEndNs = INT64_MIN;  // a wait that is not a delay ends a run of delays
  if (isVirtual()) {
    advanceVirtual(target);
    if (isVirtual()) return;  // else a replay ended on the way: the rest of the wait is real
  }
  // the retraces begun before this wait: the program has drawn since
  if (latching) latchBegunRetraces();
  // a page's wait runs its event loop, which cannot sleep on the keyboard's word
  onKey = onKey && !hostHooks().waitOnHost;
  for (;;) {
    catchUpReal();
    if (isVirtual()) {  // a seek began a replay
      advanceVirtual(target);
      if (isVirtual()) return;
      continue;
    }
    checkQuit();
    int64_t now = machineNs();
    if (now >= target || (onKey && keyArrivedSinceLook())) return;
    if (latching) latchBegunRetraces();  // nothing is drawn while the program sleeps
    // the ticks that come meanwhile run when it wakes (catchUpReal)
    int64_t until = std::min(target, nextEventNs(false));
    const int64_t ns = std::max<int64_t>(until - now, 50000);
    if (onKey) {
      if (sleepUntilKeyOr(ns)) continue;  // woken early, by a key
    } else {
      sleepNs(ns);
    }
    noteWake(std::max<int64_t>(until, now + 50000));
  }
}

}  // namespace

void waitUntilNs(int64_t target, bool latching) { waitFor(target, latching, false); }

void waitUntilNsOrKey(int64_t target) { waitFor(target, true, true); }

void awaitPerson(bool waiting) {
  if (!waiting) {
    personEpochNs = INT64_MIN;
  } else if (personEpochNs == INT64_MIN && isVirtual() && !machine().presenterActive.load()) {
    personEpochNs = hostMonotonicNs() - machine().virtualNs;
  }
}

int64_t personPaceNs() {
  return personEpochNs == INT64_MIN ? machineNs() : hostMonotonicNs() - personEpochNs;
}

void suspendMachineClock(bool suspended) {
  clockSuspended.store(suspended);
  if (!suspended) lastRealNs.store(0);
}

void idle() {
  offSchedule = true;
  delayEndNs = INT64_MIN;
  if (isVirtual()) {
    advanceVirtual(nextEventNs());
    return;
  }
  // Sleeps to the next tick, retrace or scripted key: a key from the window or the terminal is
  // seen at the next retrace, and what the program draws for it is latched at that retrace.
  catchUpReal();
  if (isVirtual()) return;  // a seek began a replay
  checkQuit();
  latchBegunRetraces();
  int64_t now = machineNs();
  const int64_t until = std::max<int64_t>(nextEventNs(), now + 50000);
  sleepNs(until - now);
  noteWake(until);
  catchUpReal();
  checkQuit();
}

void paceFromNow() {
  paceFromNs = machineNs();
  delayEndNs = INT64_MIN;
}

void delayMs(uint32_t ms) {
  offSchedule = true;
  int64_t from = machineNs();
  // On the real clock a delay that follows a delay the program came out of late (the host woke it
  // late, stopped it, or the step between took long) counts from where that one was due to end,
  // as the steps of a fade made of delays would on the machine: the fade keeps its length, and
  // with it its place beside the music and the ticks. Far behind by its own slowness, it goes on
  // from now.
  if (!isVirtual() && delayEndNs != INT64_MIN && from > delayEndNs && catchesUp(from, delayEndNs)) from = delayEndNs;
  const int64_t end = from + static_cast<int64_t>(ms) * 1000000;
  waitUntilNs(end);
  delayEndNs = end;
}

void endFrame() {
  MachineState& m = machine();
  if (m.pace == Pace::retrace) {
    // One frame a retrace, as fast a PC as the effects were made for shows them. On the real
    // clock a loop that looks for a key every frame goes on at once when one comes while it waits:
    // on such a PC it would see the key at its next frame, not a retrace later. Its frame drawn
    // before the key is then not shown (the frame it draws for the key is the retrace's). The
    // virtual clock keeps its pace whatever the keys, so that its frames stay the same.
    if (frameEndsLookingForKeys() && !isVirtual()) waitUntilNsOrKey(retraceStartNs(m.retracesPassed));
    else waitUntilNs(retraceStartNs(m.retracesPassed));
    return;
  }
  latchPacedFrame();
  if (isVirtual()) {
    advanceVirtual(machineNs() + pacedFrameCostNs);
  } else {
    latchBegunRetraces();
    catchUpReal();
  }
  checkQuit();
}

void switchClockToReal() {
  MachineState& m = machine();
  // machine time goes on from where the virtual clock stands
  m.clockRecord.epochNs.store(hostMonotonicNs() - m.virtualNs);
  lastRealNs.store(0);
  m.clock = ClockMode::realClock;
  startMachineClock();
}

void switchClockToVirtual() {
  MachineState& m = machine();
  const int64_t now = machineNs();
  m.virtualNs = now;
  m.clock = ClockMode::virtualClock;
}

bool machinePaused() { return machineBooted() && machine().clockRecord.paused.load() != 0; }

void setMachinePaused(bool paused) {
  if (!machineBooted()) return;
  MachineState& m = machine();
  if (paused) {
    // headless on the virtual clock the pause has no length in host time: the key script says
    // how long it lasts
    const bool countsHost = !isVirtual() || m.presenterActive.load() != 0;
    pauseClock(m.clockRecord, hostMonotonicNs(), machineNs(), countsHost);
  } else {
    resumeClock(m.clockRecord, hostMonotonicNs());
  }
}

int64_t showPausedNs() { return pausedNs(machine().clockRecord, hostMonotonicNs()); }

}  // namespace pc
