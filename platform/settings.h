// The machine's settings, read from the VELMOR_* environment variables once at boot.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "platform/machine_state.h"
#include "platform/present_schedule.h"

namespace pc {

struct ScriptKey {
  int64_t ns;     // machine time from the launcher's start
  KeyCode key;
};

struct Settings {
  VideoOut video = VideoOut::headless;
  bool videoGiven = false;
  ClockMode clock = ClockMode::virtualClock;
  bool clockGiven = false;
  std::vector<ScriptKey> keys;          // in time order
  std::string captureDir;               // empty: no capture
  double captureFrom = 0;
  double captureTo = 1e300;
  uint32_t captureEvery = 1;
  Pace pace = Pace::retrace;
  PresentMode present = PresentMode::exact;  // how the window follows a display with vertical sync
  uint32_t baseMemoryKb = 640;
  bool svga = true;
};

// Parses the environment. On a bad value prints one line naming the variable and what it
// accepts and exits with status 2.
void readSettings();
const Settings& settings();

// The BIOS key code of a key name in a key script (a printable character, ESC, ENTER, SPACE).
bool keyFromName(const std::string& name, KeyCode& key);
// The scan code the keyboard sends with an ASCII character (0 when it has no key of its own).
uint8_t scanCodeOf(uint8_t ascii);

}  // namespace pc
