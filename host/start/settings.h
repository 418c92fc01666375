// The machine's settings, read from the VELMOR_* environment variables once at boot.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "pc/board/machine_state.h"
#include "host/window/present_schedule.h"

namespace host {

// How the window scales the picture: `sharp` repeats each pixel a whole number of times and then
// stretches smoothly to 4:3 inside the border; `integer` shows whole multiples only, centred
// inside the border; `stretch` fills the whole window.
enum class Scaling : uint8_t { sharp, integer, stretch };

struct Settings {
  pc::VideoOut video = pc::VideoOut::headless;
  bool videoGiven = false;
  pc::ClockMode clock = pc::ClockMode::virtualClock;
  bool clockGiven = false;
  std::vector<pc::ScriptKey> keys;          // in time order
  std::string captureDir;               // empty: no capture
  double captureFrom = 0;
  double captureTo = 1e300;
  uint32_t captureEvery = 1;
  pc::Pace pace = pc::Pace::retrace;
  PresentMode present = PresentMode::exact;  // how the window follows a display with vertical sync
  uint32_t baseMemoryKb = 640;
  bool svga = true;
  Scaling scaling = Scaling::sharp;
  bool scanlines = false;               // the window darkens every other output row
  std::string screenshotDir;            // where the window's screenshots go; empty: the current folder
  bool startGiven = false;              // VELMOR_START: the show starts at a moment
  int64_t startNs = 0;                  // ... at this machine time
  std::string startName;                // ... or where this chapter begins (not empty)
  std::string chaptersFile;             // VELMOR_CHAPTERS: each chapter is written there as it begins
};

// VELMOR_START's seconds are at most this many (an hour).
constexpr double startLimitSeconds = 3600;

// Key times of VELMOR_KEYS are at most this many machine seconds (an hour, far more than the
// show and its waits take); a later one is refused.
constexpr double keyTimeLimitSeconds = 3600;

// A setting's value as a refusal line shows it: in double quotes, control characters, quotes and
// bytes that are not UTF-8 written as escapes (\n, \x1b), cut after 80 bytes with the whole
// length said, so that no value can move the terminal's cursor or flood it.
std::string quotedValue(const std::string& value);

// Parses the environment. On a bad value prints one line naming the variable and what it
// accepts and exits with status 2.
void readSettings();
const Settings& settings();

// The recorder's settings: VELMOR_RECORD and the VELMOR_RECORD_* variables, read by the same
// rules (an empty variable counts as not set, a bad value is refused with one line naming the
// variable, its value quoted, and status 2).
constexpr uint32_t maxRecordSpans = 64;
enum class RecordPart : uint8_t { whole, picture, sound };
struct RecordSettings {
  std::string name;           // VELMOR_RECORD: the file to record into; empty: no recording
  bool machineRate = false;   // VELMOR_RECORD_RATE: "60" (the default) or "machine"
  bool lossless = false;      // VELMOR_RECORD_QUALITY: "normal" (the default) or "lossless"
  uint32_t spans = 0;         // VELMOR_RECORD_SPANS: 1 to maxRecordSpans; 0 when not given
  bool realClock = false;     // VELMOR_CLOCK=real, which cannot record
  double lengthSeconds = 0;   // VELMOR_RECORD_LENGTH: the show's length where spans are cut; 0: the usual
  // VELMOR_RECORD_PART, set by a recording in spans for its own runs: "picture:FIRST:END" (the
  // output frames FIRST to END - 1; END "end" for the rest of the show) or "sound:REPORT" (the
  // whole sound; the frame count and the music go into the file REPORT).
  RecordPart part = RecordPart::whole;
  uint64_t spanFirst = 0, spanEnd = UINT64_MAX;
  std::string soundReport;
  // VELMOR_RECORD_PROGRESS "FD:SLOT", set with the part: where the run reports how far it is
  int progressFd = -1;
  uint32_t progressSlot = 0;
  // VELMOR_RECORD_PIPES "PICTURE,SOUND,STATE", set by a recording's owner for the programs it
  // starts: the descriptors of the recording they continue
  bool inherited = false;
  int pictureFd = -1, soundFd = -1, stateFd = -1;
};
void readRecordSettings();
const RecordSettings& recordSettings();

// A refusal as every setting is refused: "VARIABLE: bad value "VALUE"; accepted: ACCEPTS" and
// status 2, the value quoted by quotedValue.
[[noreturn]] void refuseSetting(const char* variable, const std::string& value, const char* accepts);

// The BIOS key code of a key name in a key script (a printable character, ESC, ENTER, SPACE).
bool keyFromName(const std::string& name, pc::KeyCode& key);
// The scan code the keyboard sends with an ASCII character (0 when it has no key of its own).
uint8_t scanCodeOf(uint8_t ascii);

}  // namespace host
