// Inside the machine: the state that the PC's hardware and BIOS held, as one plain record that
// lives in a shared memory mapping, so that every program run by the launcher finds the screen,
// the DAC, the keyboard buffer and the clock as the previous one left them. Only the machine's
// own files and its host include this header; the programs see the operations of the public
// headers.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/clock/clock_real.h"
#include "pc/video.h"

namespace pc {

constexpr uint32_t machineMagic = 0x564D5043;  // identifies a mapping made by this machine
constexpr uint32_t machineVersion = 6;

enum class ClockMode : uint8_t { virtualClock, realClock };
enum class VideoOut : uint8_t { headless, window, fullscreen };
enum class Pace : uint8_t { retrace, none };

struct KeyCode {
  uint8_t ascii, scan;
};

// A key of the key script (VELMOR_KEYS).
struct ScriptKey {
  int64_t ns;     // the show's time from the launcher's start: machine time plus the time paused
  KeyCode key;
  bool pause = false;  // the Pause key: pauses the machine, or ends the pause
};

// The frame handed from the running program to the window presenter, guarded by a sequence
// counter: odd while being written, bumped to the next even value when whole.
struct SharedFrame {
  std::atomic<uint64_t> sequence;
  std::atomic<int32_t> signalFd;   // 1 + an eventfd that the window polls, written once a frame is
                                   // whole (0: none); inherited by the programs the launcher starts
  std::atomic<uint64_t> awaited;   // 1 + the retrace whose frame the window looks for by itself,
                                   // so that it needs no signal (0: it waits for the signal)
  uint64_t retrace;
  double seconds;
  int64_t retraceNs;
  uint16_t mode, width, height;
  uint8_t border, blanked;
  uint8_t palette[256][3];
  uint8_t pixels[800 * 600];
};

// The replay towards a moment of the show (pc/chapters.h) and the chapter the show is in, shared
// by every program of the show: a replay begun in one program goes on in the next.
struct MenuKey {
  int64_t ns;                      // the show's time of the key
  uint8_t ascii, scan;
};

struct ReplayRecord {
  std::atomic<uint8_t> active;     // replaying: virtual clock, no picture, no sound
  uint8_t hasTargetNs;             // ... up to machine time targetNs
  int64_t targetNs;
  char targetName[24];             // ... or up to the chapter of this name (empty: none)
  ClockMode clockAfter;            // how the machine goes on once the moment is reached
  uint8_t presenterAfter;
  uint8_t questionShown;           // the window shows a question of the replay
  std::atomic<int64_t> seekNs;     // 1 + a machine time the window asks to go to (0: none)
  char seekName[24];               // ... the start of this chapter, at about that time (empty: the time)
  std::atomic<uint8_t> courseChanged;  // a person's key has changed the show's course
  int64_t restartNs;               // 1 + the moment a part asks the launcher to start again at
  char restartName[24];            // ... the start of this chapter (empty: that moment)
  MenuKey menuKeys[8];             // the keys a person gave during the menu, for a restart
  uint32_t menuKeyCount;
  char chapter[24];                // the chapter the show is in, and when it began
  int64_t chapterNs;
  std::atomic<uint32_t> chapterSerial;  // bumped at every chapter and every replay's end
};

struct MachineState {
  uint32_t magic, version, bytes;

  // ---- video adapter ----
  uint16_t mode;
  uint8_t text[32768];
  uint8_t frame13h[64000];
  uint8_t planes[4][128000];
  uint8_t svga[800 * 600];
  uint8_t font[256][32];           // character block 0, 32 bytes a character
  uint8_t crtc[32], crtcIndex;
  uint8_t sequencer[8], sequencerIndex;
  uint8_t graphics[16], graphicsIndex;
  uint8_t attribute[32], attributeIndex, attributeFlipFlop;
  uint8_t dac[256][3];
  uint8_t dacWriteIndex, dacWriteComponent, dacReadIndex, dacReadComponent;
  uint16_t vesaWindow;             // window A position in granularity units
  uint8_t cursorRow, cursorColumn, consoleAttribute;
  int16_t graphResult;
  uint8_t graphFillColour, graphDriverInstalled;

  // ---- keyboard ----
  std::atomic_flag keyLock;
  KeyCode keys[16];
  uint8_t keyHead, keyCount;
  uint32_t nextScriptKey;          // index of the next VELMOR_KEYS entry to inject
  std::atomic<uint32_t> keyArrivals;  // keys put into the buffer so far; a wait may sleep on it

  // ---- clock ----
  ClockMode clock;
  VideoOut video;
  Pace pace;
  std::atomic<uint8_t> presenterActive;
  std::atomic<uint8_t> quit;
  std::atomic<uint8_t> captureFailed;    // a capture file could not be written: capturing stopped
  int64_t virtualNs;               // machine time of the virtual clock
  ClockRecord clockRecord;         // real clock: machine time = host monotonic time - epoch
  std::atomic<uint64_t> ticksPassed;     // timer ticks 1..ticksPassed have happened
  std::atomic<uint32_t> biosTicks;
  uint64_t retracesPassed;         // retraces 0..retracesPassed-1 have begun
  uint64_t retracesLatched;        // ... and 0..retracesLatched-1 have had their picture latched
  uint64_t retraceEpochCount;      // retrace number that starts at retraceEpochNs
  int64_t retraceEpochNs;
  uint32_t retraceMilliHz;         // modeRetraceMilliHz of the mode (pc/video.h)
  uint32_t baseMemoryKb;
  double expectedRunSeconds;       // how long the show expects the run to take (0: not known)

  // ---- sound ----
  std::atomic<uint8_t> soundlessSaid;    // the show has said that it plays without sound

  SharedFrame latched;
  ReplayRecord replay;
};

// The machine of this process (valid after bootMachine).
MachineState& machine();
bool machineBooted();

// ---- power-on, by the host's start-up (pc/board/power.cpp) ----
// A part started by the launcher: attaches to the machine it inherited; false when there is none.
bool attachInheritedMachine();
// A fresh machine in shared memory that the programs this one starts inherit, in text mode as the
// BIOS leaves it.
MachineState& createFreshMachine(ClockMode clock, VideoOut video, uint32_t baseMemoryKb);
// The fresh machine's state as the host's settings choose it, the power-on's retrace and the video
// adapter as the BIOS leaves it (pc/board/power_on.cpp; both builds).
void powerOnFresh(MachineState& m, ClockMode clock, VideoOut video, uint32_t baseMemoryKb);
// SIGINT, SIGTERM, SIGHUP and SIGQUIT end the program cleanly; SIGPIPE is ignored.
void installEndingSignals();

// ---- used between the machine's files (and by its host) ----
// Clock
int64_t hostMonotonicNs();                // the host's monotonic clock
int64_t machineNs();
void startMachineClock();                 // sets up this process's clock side
void retraceRateChanged();                // after a mode change: the retrace follows the new rate
bool retraceBitAt(int64_t ns);
// Where a read of the retrace bit at `now` counts as made, the last read having awaited the
// change at `awaited`: there while the program keeps up, or catches up after the host stalled it.
int64_t retraceReadAtNs(int64_t now, int64_t awaited, int64_t framePeriod);
int64_t nextRetraceChangeAfter(int64_t ns);
// The clock's wait: events fire as it passes them. On the real clock a `latching` wait latches the
// pictures of the retraces begun so far (the program is not drawing while it waits); the wait for
// the end of a retrace pulse latches nothing, since the program draws its frame after it.
void waitUntilNs(int64_t ns, bool latching = true);
// Real clock: the same wait, which ends as soon as a key comes that the program has not looked
// for yet (keyArrivedSinceLook below).
void waitUntilNsOrKey(int64_t ns);
// Real clock: the program's pacing counts from now (a module starts here). What it paces by the
// retrace or by delays meets the music from this moment: a read of the retrace or a delay no
// longer catches up on the time its loading took before. On the virtual clock that loading took
// no time, and the music starts where the pacing stands.
void paceFromNow();
void suspendMachineClock(bool suspended); // while a child program runs the machine
// Virtual clock, headless: the program waits for a key that only a person can give (true), or that
// wait is over (false). While it lasts, machine time goes no faster than the host's, counted from
// where the machine stood when it began; personPaceNs is the machine time the host's time has
// reached in it (machineNs when there is no such wait).
void awaitPerson(bool waiting);
int64_t personPaceNs();
void checkQuit();                         // ends the program cleanly once a quit was asked for
int64_t showPausedNs();                   // time paused so far (the key script's times count it)
// Replay (pc/board/replay.cpp)
// Arms a replay of the show from power-on up to `targetNs` (or, with a name, to that chapter):
// the machine runs on the virtual clock without picture and sound until then, then goes on with
// the clock and the window it has now.
void armReplay(bool hasTargetNs, int64_t targetNs, const char* targetName);
// The virtual clock is about to reach `ns`: a replay up to there ends first.
void replayReaching(int64_t ns);
// Ends the replay: the clock, window and sound chosen take over at the current machine time.
void endReplay();
// A replay begins while the show plays: from the current machine time up to `targetNs`, or with
// a name, up to that chapter's start (`targetNs` its time as far as known).
void beginReplayHere(int64_t targetNs, const char* targetName = nullptr);
// The clock changes over at the current machine time (pc/clock/clock_machine.cpp).
void switchClockToReal();
void switchClockToVirtual();
// On the clock's waits: a seek the window asked for begins here (a chapter's start by its name,
// exact whatever the run's timing; another moment by its time).
void serviceSeekRequest();
// A replay waits for a person's key (the menu asked first): the window shows the question, and
// hides the replay again once it is answered.
void replayShowsQuestion();
void replayHidesQuestion();
// Timer
void runTimerTick();                      // one timer interrupt: the installed handler
// Keyboard
int64_t nextScriptKeyNs();                // INT64_MAX when none is left
void injectScriptKey();
bool keyCanArrive();
void pollHostKeys();                      // the host's keyboards put in what was typed
// A frame ends: did the program look for a key during it? (The next frame starts unlooked.)
bool frameEndsLookingForKeys();
// Has a key come since the program last looked for one?
bool keyArrivedSinceLook();
// Sleeps up to `ns`, less when a key comes that the program has not looked for; says whether one
// came.
bool sleepUntilKeyOr(int64_t ns);
void setKeyScript(const std::vector<ScriptKey>& keys);  // VELMOR_KEYS, from the host's settings
double expectedRunSecondsBeforePowerOn();  // setExpectedRunSeconds before the machine was up (0: not said)
// Video
void initVideo();
void setSvgaPresent(bool present);        // VELMOR_SVGA: whether the SVGA driver finds its card                         // a fresh machine: text mode as the BIOS leaves it
// Machine time at which retrace k begins (at the current retrace rate).
int64_t retraceStartNs(uint64_t k);
void loadFonts();
const uint8_t* romFont8x16();
const uint8_t* romFont8x8();
uint8_t characterHeight();
// Frames
void beginFrameBatch();                   // a wait begins: the picture may have changed
void latchRetraceFrame(uint64_t retrace);
void latchPacedFrame();
// Text
void endEchoLine();
void consoleScreenCleared();              // a mode set or ClrScr: the text is gone
void consoleChildProgramEnded();          // a program run by this one has had the screen since
void finishConsoleEcho();                 // the program ends: its last text to the terminal
void appendCp437AsUtf8(std::string& out, uint8_t code);

}  // namespace pc
