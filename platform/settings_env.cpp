// The machine's set-up switches: the VELMOR_* environment variables that say where the machine
// is shown, which clock drives it, which keys are pressed when, where frames are captured, the
// frame pacing, the base memory and whether the SVGA mode exists. Read once, before anything of
// the machine is touched; a bad value ends the program with one line and status 2.
#include "platform/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc {
namespace {

// Turns the text of environment variables into one Settings record, held here and handed out by
// reference through settings(). readSettings resets the record, picks the defaults that depend on
// the host, then lets each variable that is set override its field. The small parsers report
// failure by returning false and leave their result untouched, and the caller then passes the
// variable's name and value to reject, which ends the process. Key scripts take a longer path:
// readKeys splits them, keyFromName and scanCodeOf turn names into key codes, and the list is
// sorted by time.
Settings current;

// Scan codes of the US keyboard for the printable characters 32..126 (shifted keys share the
// scan code of their key).
const uint8_t printableScan[95] = {
    57, 2,  40, 4,  5,  6,  8,  40, 10, 11, 9,  13, 51, 12, 52, 53,  // space ! " # $ % & ' ( ) * + , - . /
    11, 2,  3,  4,  5,  6,  7,  8,  9,  10,                          // 0 .. 9
    39, 39, 51, 13, 52, 53, 3,                                       // : ; < = > ? @
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, 25,  // A .. P
    16, 19, 31, 20, 22, 47, 17, 45, 21, 44,                          // Q .. Z
    26, 43, 27, 7,  12, 41,                                          // [ \ ] ^ _ `
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, 25,  // a .. p
    16, 19, 31, 20, 22, 47, 17, 45, 21, 44,                          // q .. z
    26, 43, 27, 41,                                                  // { | } ~
};

// Must not return: the callers go straight on to use the value as if it had passed, so the code
// after a call relies on the process having ended.
[[noreturn]] void reject(const char* variable, const char* value, const char* accepts) {
  std::fprintf(stderr, "%s: bad value \"%s\"; accepted: %s\n", variable, value, accepts);
  std::exit(2);
}

bool parseSeconds(const char* text, double& seconds) {
  if (*text == 0) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  // The end pointer must reach the terminator, which refuses trailing text such as "5s" and also a
  // lone ".", where strtod converts nothing. The limit of 1e9 seconds keeps the later conversion
  // to nanoseconds at 1e18 or less, inside a signed 64-bit integer.
  if (errno != 0 || *end != 0 || !std::isfinite(v) || v < 0 || v > 1e9) return false;
  // strtod accepts hexadecimal and exponents; a key script is plain decimals
  for (const char* p = text; *p; p++)
    if (!(*p >= '0' && *p <= '9') && *p != '.') return false;
  seconds = v;
  return true;
}

bool parseCount(const char* text, uint32_t low, uint32_t high, uint32_t& result) {
  // Nine digits give at most 999999999, so the sum below cannot wrap around 32 bits before the
  // range is checked. Leading zeros count towards the nine.
  if (*text == 0 || std::strlen(text) > 9) return false;
  uint32_t v = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<uint32_t>(*p - '0');
  }
  if (v < low || v > high) return false;
  result = v;
  return true;
}

// Changes ASCII letters only, so the result does not depend on the locale; other bytes pass
// through as they are.
std::string upperCase(const std::string& text) {
  std::string upper;
  for (char c : text) upper.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
  return upper;
}

void readKeys(const char* text) {
  const char* accepts =
      "space-separated SECONDS:KEY, KEY a printable character, ESC, ENTER, SPACE or PAUSE";
  // Blanks only separate entries, so a text of nothing but blanks yields no keys. For "1.5:a
  // 3:ENTER" the list receives a at 1500000000 ns and Enter at 3000000000 ns.
  std::string all(text);
  size_t pos = 0;
  while (pos < all.size()) {
    if (all[pos] == ' ' || all[pos] == '\t') { pos++; continue; }
    size_t end = all.find_first_of(" \t", pos);
    if (end == std::string::npos) end = all.size();
    std::string token = all.substr(pos, end - pos);
    pos = end;
    // The first colon divides the token, so the colon key itself can be written as "2::".
    size_t colon = token.find(':');
    double seconds = 0;
    KeyCode key{};
    // PAUSE is recognised here because keyFromName does not know it; such an entry keeps a zeroed
    // key code.
    const bool pause = colon != std::string::npos && upperCase(token.substr(colon + 1)) == "PAUSE";
    if (colon == std::string::npos || !parseSeconds(token.substr(0, colon).c_str(), seconds) ||
        (!pause && !keyFromName(token.substr(colon + 1), key)))
      reject("VELMOR_KEYS", token.c_str(), accepts);
    current.keys.push_back({static_cast<int64_t>(std::llround(seconds * 1e9)), key, pause});
  }
  // Entries may be written in any order. The stable sort keeps keys with equal times in the order
  // they were written.
  std::stable_sort(current.keys.begin(), current.keys.end(),
                   [](const ScriptKey& a, const ScriptKey& b) { return a.ns < b.ns; });
}

void readCaptureDir(const char* text) {
  if (*text == 0) reject("VELMOR_CAPTURE", text, "a directory that exists or can be created");
  std::string path(text);
  // create missing directories along the path, as mkdir -p would
  for (size_t i = 1; i <= path.size(); i++) {
    // For "a/b/c" this makes "a", "a/b" and "a/b/c" in turn. Starting at index 1 keeps the leading
    // slash of an absolute path from producing an empty name.
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      // EEXIST is accepted for a plain file too; the check after the loop is what makes sure that
      // the full path is a directory.
      if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
        reject("VELMOR_CAPTURE", text, "a directory that exists or can be created");
    }
  }
  struct stat info {};
  if (stat(text, &info) != 0 || !S_ISDIR(info.st_mode) || access(text, W_OK) != 0)
    reject("VELMOR_CAPTURE", text, "a writable directory");
  current.captureDir = path;
}

// A setting's value; an empty variable counts as not set.
const char* variable(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

}  // namespace

// Single characters keep their case, while the longer names are matched in any case: "a" gives
// code 97 and "A" code 65, both with scan code 30. A blank has to be written as SPACE.
bool keyFromName(const std::string& name, KeyCode& key) {
  const std::string upper = upperCase(name);
  if (name.size() == 1) {
    uint8_t c = static_cast<uint8_t>(name[0]);
    if (c <= 32 || c > 126) return false;
    key = {c, scanCodeOf(c)};
    return true;
  }
  if (upper == "ESC") { key = {27, 1}; return true; }
  if (upper == "ENTER") { key = {13, 28}; return true; }
  if (upper == "SPACE") { key = {32, 57}; return true; }
  return false;
}

// The table starts at the blank, so '1' (49) reads entry 17, scan code 2. Escape, Enter, Backspace
// and Tab lie outside it and are answered one by one.
uint8_t scanCodeOf(uint8_t ascii) {
  if (ascii >= 32 && ascii <= 126) return printableScan[ascii - 32];
  if (ascii == 27) return 1;
  if (ascii == 13) return 28;
  if (ascii == 8) return 14;
  if (ascii == 9) return 15;
  return 0;
}

void readSettings() {
  // Starting from fresh defaults drops the keys of an earlier call, which readKeys would otherwise
  // append to.
  current = Settings{};
  bool display = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                 (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
  current.video = display ? VideoOut::window : VideoOut::headless;
  if (const char* v = variable("VELMOR_VIDEO")) {
    if (!std::strcmp(v, "window")) current.video = VideoOut::window;
    else if (!std::strcmp(v, "fullscreen")) current.video = VideoOut::fullscreen;
    else if (!std::strcmp(v, "headless")) current.video = VideoOut::headless;
    else reject("VELMOR_VIDEO", v, "window, fullscreen or headless");
    current.videoGiven = true;
  }
  // Has to follow the video choice: a headless machine defaults to the virtual clock, a visible
  // one to the real clock.
  current.clock = current.video == VideoOut::headless ? ClockMode::virtualClock : ClockMode::realClock;
  if (const char* v = variable("VELMOR_CLOCK")) {
    if (!std::strcmp(v, "real")) current.clock = ClockMode::realClock;
    else if (!std::strcmp(v, "virtual")) current.clock = ClockMode::virtualClock;
    else reject("VELMOR_CLOCK", v, "real or virtual");
    current.clockGiven = true;
  }
  if (const char* v = variable("VELMOR_KEYS")) readKeys(v);
  if (const char* v = variable("VELMOR_CAPTURE_FROM"))
    if (!parseSeconds(v, current.captureFrom))
      reject("VELMOR_CAPTURE_FROM", v, "machine seconds, a decimal number 0 or more");
  // Compared with the start read just above, so that one must come first: from 10 to 5 is refused,
  // from 10 to 10 passes.
  if (const char* v = variable("VELMOR_CAPTURE_TO"))
    if (!parseSeconds(v, current.captureTo) || current.captureTo < current.captureFrom)
      reject("VELMOR_CAPTURE_TO", v, "machine seconds, a decimal number not below VELMOR_CAPTURE_FROM");
  if (const char* v = variable("VELMOR_CAPTURE_EVERY"))
    if (!parseCount(v, 1, 1000000, current.captureEvery))
      reject("VELMOR_CAPTURE_EVERY", v, "a count of retraces from 1 to 1000000");
  if (const char* v = variable("VELMOR_PACE")) {
    if (!std::strcmp(v, "retrace")) current.pace = Pace::retrace;
    else if (!std::strcmp(v, "none")) current.pace = Pace::none;
    else reject("VELMOR_PACE", v, "retrace or none");
  }
  if (const char* v = variable("VELMOR_PRESENT")) {
    if (!std::strcmp(v, "exact")) current.present = PresentMode::exact;
    else if (!std::strcmp(v, "smooth")) current.present = PresentMode::smooth;
    else reject("VELMOR_PRESENT", v, "exact or smooth");
  }
  if (const char* v = variable("VELMOR_BASE_MEMORY"))
    if (!parseCount(v, 64, 640, current.baseMemoryKb))
      reject("VELMOR_BASE_MEMORY", v, "kilobytes from 64 to 640");
  if (const char* v = variable("VELMOR_SVGA")) {
    if (!std::strcmp(v, "on")) current.svga = true;
    else if (!std::strcmp(v, "off")) current.svga = false;
    else reject("VELMOR_SVGA", v, "on or off");
  }
  if (const char* v = variable("VELMOR_SCALE")) {
    if (!std::strcmp(v, "sharp")) current.scaling = Scaling::sharp;
    else if (!std::strcmp(v, "integer")) current.scaling = Scaling::integer;
    else if (!std::strcmp(v, "stretch")) current.scaling = Scaling::stretch;
    else reject("VELMOR_SCALE", v, "sharp, integer or stretch");
  }
  if (const char* v = variable("VELMOR_SCANLINES")) {
    if (!std::strcmp(v, "on")) current.scanlines = true;
    else if (!std::strcmp(v, "off")) current.scanlines = false;
    else reject("VELMOR_SCANLINES", v, "on or off");
  }
  // Unlike the capture directory, this folder is not created when it is absent.
  if (const char* v = variable("VELMOR_SCREENSHOTS")) {
    struct stat info {};
    if (stat(v, &info) != 0 || !S_ISDIR(info.st_mode)) reject("VELMOR_SCREENSHOTS", v, "a folder that exists");
    current.screenshotDir = v;
  }
  // the capture directory last: it is the only setting that changes the disk
  if (const char* v = variable("VELMOR_CAPTURE")) readCaptureDir(v);
}

// The reference stays valid across readSettings, which assigns into the same object; before the
// first call it shows the struct's defaults.
const Settings& settings() { return current; }

}  // namespace pc
