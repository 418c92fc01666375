// The machine's set-up switches: the VELMOR_* environment variables that say where the machine
// is shown, which clock drives it, which keys are pressed when, where frames are captured, the
// frame pacing, the base memory and whether the SVGA mode exists. Read once, before anything of
// the machine is touched; a bad value ends the program with one line and status 2.
#include "host/start/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace host {
namespace {

// Filled by readSettings and handed out by settings(). The readers below write straight into it,
// so after a refusal it may be half filled; that does no harm because the program ends then.
Settings current;
RecordSettings currentRecord;

// Room after the capture folder for a frame's file name ("/frame-NNNNNNN.png").
constexpr size_t captureNameRoom = 32;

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

// A refused value: the parsers note it and return, and readSettings ends the program only when
// their strings are gone, so that nothing is left half-done (or, where exit() unwinds, leaked).
struct Refusal {
  // Kept as bare pointers, not copies, so a caller has to pass text that outlives the refusal, as
  // string literals do. The value is copied, since the string it came from is usually gone by the
  // time the line is printed.
  const char* variable = nullptr;
  std::string value;
  const char* accepts = nullptr;
};
// At namespace scope, as is the finished line, because std::exit runs no destructors of local
// objects: a string local to endRefused would never be released.
Refusal refusal;
std::string refusalLine;

// The result is false every time, so that a reader can note the refusal and leave in one
// statement: return refuse(...).
bool refuse(const char* variable, const std::string& value, const char* accepts) {
  refusal.variable = variable;
  refusal.value = value;
  refusal.accepts = accepts;
  return false;
}

// Needs a refusal noted before it. VELMOR_SVGA=maybe ends as: VELMOR_SVGA: bad value "maybe";
// accepted: on or off.
[[noreturn]] void endRefused() {
  refusalLine = std::string(refusal.variable) + ": bad value " + quotedValue(refusal.value) +
                "; accepted: " + refusal.accepts + "\n";
  std::fputs(refusalLine.c_str(), stderr);
  std::exit(2);
}

// For callers that hold no strings of their own. The temporary string made from the value is
// destroyed before endRefused is reached.
[[noreturn]] void reject(const char* variable, const char* value, const char* accepts) {
  refuse(variable, value, accepts);
  endRefused();
}

// Accepts digits with at most one point, so 1.5, .5 and 5. pass, while a sign, a leading blank,
// inf, 1e3 and 0x10 do not. The result is written only on success, so a failed call leaves the
// default in place.
bool parseSeconds(const char* text, double& seconds, double limit = 1e9) {
  if (*text == 0) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but never clears it, so an old error would otherwise refuse
  // a good number.
  errno = 0;
  double v = std::strtod(text, &end);
  if (errno != 0 || *end != 0 || !std::isfinite(v) || v < 0 || v > limit) return false;
  // strtod accepts hexadecimal and exponents; a key script is plain decimals
  for (const char* p = text; *p; p++)
    if (!(*p >= '0' && *p <= '9') && *p != '.') return false;
  seconds = v;
  return true;
}

// Nine digits at most keep the sum below 1,000,000,000, so the 32-bit arithmetic cannot overflow
// before the range check. Leading zeros are accepted but count towards the nine.
bool parseCount(const char* text, uint32_t low, uint32_t high, uint32_t& result) {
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

// Changes only ASCII a to z, whatever the locale; other bytes pass as they are.
std::string upperCase(const std::string& text) {
  std::string upper;
  for (char c : text) upper.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
  return upper;
}

// Walks the blank-separated tokens, splitting each at its first colon, and appends them to
// current.keys. For "1.5:5 2:enter" the keys come at 1500000000 and 2000000000 ns. Text made only
// of blanks gives no keys and is accepted.
bool readKeys(const char* text) {
  const char* accepts =
      "space-separated SECONDS:KEY, SECONDS at most 3600, KEY a printable character, ESC, ENTER, SPACE or PAUSE";
  std::string all(text);
  size_t pos = 0;
  while (pos < all.size()) {
    if (all[pos] == ' ' || all[pos] == '\t') { pos++; continue; }
    size_t end = all.find_first_of(" \t", pos);
    if (end == std::string::npos) end = all.size();
    std::string token = all.substr(pos, end - pos);
    pos = end;
    // The first colon divides the token, so "3::" is the colon key at three seconds. A blank ends
    // a token, which is why the space bar has to be written SPACE.
    size_t colon = token.find(':');
    double seconds = 0;
    pc::KeyCode key{};
    // PAUSE is recognised here because keyFromName does not know it; its entry carries a zero key
    // code and the pause flag.
    const bool pause = colon != std::string::npos && upperCase(token.substr(colon + 1)) == "PAUSE";
    if (colon == std::string::npos || !parseSeconds(token.substr(0, colon).c_str(), seconds, keyTimeLimitSeconds) ||
        (!pause && !keyFromName(token.substr(colon + 1), key)))
      return refuse("VELMOR_KEYS", token, accepts);
    current.keys.push_back({static_cast<int64_t>(std::llround(seconds * 1e9)), key, pause});
  }
  // Keys may be written in any order, but the list is promised in time order. The stable sort
  // keeps keys of the same moment as written: "2:a 2:b" stays a, then b.
  std::stable_sort(current.keys.begin(), current.keys.end(),
                   [](const pc::ScriptKey& a, const pc::ScriptKey& b) { return a.ns < b.ns; });
  return true;
}

// The capture folder, created with its missing parents as mkdir -p would, but only after
// everything that could refuse it has been checked: the names' lengths (a frame's file name must
// still fit after the folder), that what exists of the path is folders, and that the deepest
// existing one can be written to.
bool readCaptureDir(const char* text) {
  const char* accepts = "a writable directory that exists or can be created";
  const std::string path(text);
  if (path.empty() || path.size() + captureNameRoom >= PATH_MAX) return refuse("VELMOR_CAPTURE", path, accepts);
  // For "/tmp/a" this becomes {4, 6}, so that path.substr(0, ends[k]) is the path down to
  // component k. Doubled and trailing slashes make empty components, which are skipped; "/" alone
  // leaves the list empty.
  std::vector<size_t> ends;  // where each component of the path ends
  for (size_t i = 1, start = 0; i <= path.size(); i++) {
    if (i < path.size() && path[i] != '/') continue;
    // Steps over the slash that precedes the component, so that NAME_MAX is compared with the name
    // alone.
    const size_t first = path[start] == '/' ? start + 1 : start;
    if (i - first > NAME_MAX) return refuse("VELMOR_CAPTURE", path, accepts);
    if (i > first) ends.push_back(i);
    start = i;
  }
  size_t existing = 0;  // components that exist
  while (existing < ends.size()) {
    struct stat info {};
    if (stat(path.substr(0, ends[existing]).c_str(), &info) != 0) {
      // Only a missing component may be created later. Other errors, such as a parent that may not
      // be searched, refuse the path before anything is made.
      if (errno != ENOENT) return refuse("VELMOR_CAPTURE", path, accepts);
      break;
    }
    if (!S_ISDIR(info.st_mode)) return refuse("VELMOR_CAPTURE", path, accepts);
    existing++;
  }
  // With no existing component, the first new folder goes into the root for an absolute path and
  // into the current folder for a relative one.
  const std::string deepest =
      existing > 0 ? path.substr(0, ends[existing - 1]) : (path[0] == '/' ? std::string("/") : std::string("."));
  // Making an entry in a folder takes both write and search permission.
  if (access(deepest.c_str(), W_OK | X_OK) != 0) return refuse("VELMOR_CAPTURE", path, accepts);
  // Creates the missing components from the outermost in, each needing its parent. EEXIST is
  // tolerated because something else may have made the folder since the check above.
  for (size_t i = existing; i < ends.size(); i++)
    if (mkdir(path.substr(0, ends[i]).c_str(), 0777) != 0 && errno != EEXIST)
      return refuse("VELMOR_CAPTURE", path, accepts);
  // Looks again at the finished path: EEXIST above does not say that a folder is there; it could
  // be a file or a dangling link.
  struct stat info {};
  if (stat(text, &info) != 0 || !S_ISDIR(info.st_mode) || access(text, W_OK) != 0)
    return refuse("VELMOR_CAPTURE", path, accepts);
  current.captureDir = path;
  return true;
}

// Tries the text as seconds first and as a chapter's name otherwise: "90" sets startNs to
// 90000000000, "intro" sets startName. Whether such a chapter exists is not checked here.
bool readStart(const char* text) {
  const char* accepts = "machine seconds from 0 to 3600, or a chapter's name (velmor --chapters), not with VELMOR_RECORD";
  const std::string value(text);
  // Read directly from the environment, so the refusal does not depend on readRecordSettings
  // having run.
  const char* record = std::getenv("VELMOR_RECORD");
  if (record && *record) return refuse("VELMOR_START", value, accepts);
  double seconds = 0;
  if (parseSeconds(text, seconds, startLimitSeconds)) {
    current.startNs = static_cast<int64_t>(std::llround(seconds * 1e9));
  } else {
    // A number above the limit also arrives here, and "4000" passes as a name since digits are
    // allowed. At most 23 characters are taken.
    if (value.size() >= 24) return refuse("VELMOR_START", value, accepts);
    for (char c : value)
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return refuse("VELMOR_START", value, accepts);
    current.startName = value;
  }
  current.startGiven = true;
  return true;
}

// Checks the place without creating or opening the file: the folder must exist and be writable,
// and the path itself must not be a folder.
bool readChaptersFile(const char* text) {
  const std::string path(text);
  const size_t slash = path.rfind('/');
  // "list.txt" gives ".", "/list.txt" gives "/", and "out/list.txt" gives "out".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat info {};
  // A path ending in a slash names no file. Without a slash, npos + 1 wraps to 0, which cannot
  // equal the size of a path that is not empty, so a bare name goes on to the other checks.
  if (slash + 1 == path.size() || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      access(folder.c_str(), W_OK | X_OK) != 0 || (stat(text, &info) == 0 && S_ISDIR(info.st_mode)))
    return refuse("VELMOR_CHAPTERS", path, "a file in a folder that exists and can be written to");
  current.chaptersFile = path;
  return true;
}

// A setting's value; an empty variable counts as not set.
const char* variable(const char* name) {
  // The pointer leads into the environment itself, so it holds only while the variable is not
  // changed.
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// A count of frames: decimal digits only, at most 18 of them.
bool parseFrames(const std::string& text, uint64_t& result) {
  // Eighteen digits stay below 10^18, which fits 64 bits, so the loop cannot overflow.
  if (text.empty() || text.size() > 18) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  result = v;
  return true;
}

// Splits `text` at `separator` into exactly `count` fields.
bool splitFields(const std::string& text, char separator, size_t count, std::vector<std::string>& fields) {
  // Empty fields are kept: "a::b" gives three and an empty text gives one. A surplus separator
  // therefore changes the count and fails instead of being swallowed.
  fields.clear();
  for (size_t at = 0;;) {
    const size_t end = text.find(separator, at);
    fields.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return fields.size() == count;
}

// Also keeps the later casts from uint32_t to int within range.
constexpr uint32_t maxDescriptor = 1u << 20;

bool readRecordPart(const std::string& text, RecordSettings& r) {
  // Tested before the split at colons so that a report path may contain colons itself. A bare
  // "sound:" falls through and fails below.
  if (text.rfind("sound:", 0) == 0 && text.size() > 6) {
    r.part = RecordPart::sound;
    r.soundReport = text.substr(6);
    return true;
  }
  std::vector<std::string> fields;
  if (!splitFields(text, ':', 3, fields) || fields[0] != "picture") return false;
  // The word "end" leaves this largest value in place, meaning no upper bound. Otherwise END must
  // exceed FIRST, so a span holds at least one frame: "picture:0:600" is frames 0 to 599.
  uint64_t first = 0, end = UINT64_MAX;
  if (!parseFrames(fields[1], first)) return false;
  if (fields[2] != "end" && (!parseFrames(fields[2], end) || end <= first)) return false;
  r.part = RecordPart::picture;
  r.spanFirst = first;
  r.spanEnd = end;
  return true;
}

bool readRecordProgress(const std::string& text, RecordSettings& r) {
  std::vector<std::string> fields;
  uint32_t fd = 0, slot = 0;
  // The slot may equal maxRecordSpans, so 0 to 64 are accepted.
  if (!splitFields(text, ':', 2, fields) || !parseCount(fields[0].c_str(), 0, maxDescriptor, fd) ||
      !parseCount(fields[1].c_str(), 0, maxRecordSpans, slot))
    return false;
  r.progressFd = static_cast<int>(fd);
  r.progressSlot = slot;
  return true;
}

// All three descriptors are parsed before any is stored, so `inherited` is never set beside a
// missing one. Their order in the text is fixed: picture, sound, state.
bool readRecordPipes(const std::string& text, RecordSettings& r) {
  std::vector<std::string> fields;
  uint32_t fds[3] = {0, 0, 0};
  if (!splitFields(text, ',', 3, fields)) return false;
  for (size_t i = 0; i < 3; i++)
    if (!parseCount(fields[i].c_str(), 0, maxDescriptor, fds[i])) return false;
  r.inherited = true;
  r.pictureFd = static_cast<int>(fds[0]);
  r.soundFd = static_cast<int>(fds[1]);
  r.stateFd = static_cast<int>(fds[2]);
  return true;
}

}  // namespace

void refuseSetting(const char* variable, const std::string& value, const char* accepts) {
  refuse(variable, value, accepts);
  endRefused();
}

// Without VELMOR_RECORD the other recorder variables are not even looked at, so a bad value in one
// of them passes unnoticed until something is recorded.
void readRecordSettings() {
  currentRecord = RecordSettings{};
  RecordSettings& r = currentRecord;
  const char* name = variable("VELMOR_RECORD");
  if (!name) return;
  r.name = name;
  if (const char* v = variable("VELMOR_RECORD_RATE")) {
    if (!std::strcmp(v, "machine")) r.machineRate = true;
    else if (std::strcmp(v, "60") != 0) reject("VELMOR_RECORD_RATE", v, "60 or machine");
  }
  if (const char* v = variable("VELMOR_RECORD_QUALITY")) {
    if (!std::strcmp(v, "lossless")) r.lossless = true;
    else if (std::strcmp(v, "normal") != 0) reject("VELMOR_RECORD_QUALITY", v, "normal or lossless");
  }
  if (const char* v = variable("VELMOR_RECORD_SPANS"))
    if (!parseCount(v, 1, maxRecordSpans, r.spans))
      reject("VELMOR_RECORD_SPANS", v, "a count of spans from 1 to 64");
  if (const char* v = variable("VELMOR_RECORD_LENGTH"))
    if (!parseSeconds(v, r.lengthSeconds, keyTimeLimitSeconds) || r.lengthSeconds < 1)
      reject("VELMOR_RECORD_LENGTH", v, "the show's length in seconds, a decimal number from 1 to 3600");
  // Only compared with "real" here; refusing other values is left to readSettings.
  if (const char* v = variable("VELMOR_CLOCK")) r.realClock = !std::strcmp(v, "real");
  if (const char* v = variable("VELMOR_RECORD_PART"); v && !readRecordPart(v, r))
    reject("VELMOR_RECORD_PART", v, "what a recording in spans sets for its own runs");
  if (const char* v = variable("VELMOR_RECORD_PROGRESS"); v && !readRecordProgress(v, r))
    reject("VELMOR_RECORD_PROGRESS", v, "what a recording in spans sets for its own runs");
  if (const char* v = variable("VELMOR_RECORD_PIPES"); v && !readRecordPipes(v, r))
    reject("VELMOR_RECORD_PIPES", v, "what a recording sets for the programs it starts");
}

const RecordSettings& recordSettings() { return currentRecord; }

std::string quotedValue(const std::string& value) {
  constexpr size_t shownBytes = 80;
  std::string out = "\"";
  size_t at = 0;
  auto escape = [&out](uint8_t c) {
    static const char hex[] = "0123456789abcdef";
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += "\\x"; out += hex[c >> 4]; out += hex[c & 15];
    }
  };
  // The limit is tested where a character starts, so a UTF-8 sequence that begins within the first
  // 80 bytes is still copied whole.
  while (at < value.size() && at < shownBytes) {
    const auto c = static_cast<uint8_t>(value[at]);
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      out += static_cast<char>(c);
      at++;
      continue;
    }
    // A whole UTF-8 sequence of a printable character passes; a stray byte, an overlong form or a
    // C1 control (which some terminals obey as an escape) is written as \xNN.
    size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // Takes the payload bits of the lead byte; each following byte adds six. For C3 A9 that is 3,
    // then (3 << 6) | 0x29 = 0xE9. With a length of 0 the code is meaningless and is not used.
    uint32_t code = length == 4 ? c & 7u : length == 3 ? c & 15u : c & 31u;
    for (size_t k = 1; k < length; k++) {
      // A sequence cut off by the end of the value reads as 0, which is no continuation byte and
      // so makes it invalid.
      const uint32_t next = at + k < value.size() ? static_cast<uint8_t>(value[at + k]) : 0u;
      if ((next & 0xC0u) != 0x80u) length = 0;
      code = (code << 6) | (next & 0x3Fu);
    }
    // The smallest code allowed for each length, which rules out overlong forms: E0 80 AF would
    // decode to 0x2F, below 0x800. For two bytes the bound is 0xA0, which shuts out the C1
    // controls.
    const uint32_t lowest = length == 4 ? 0x10000 : length == 3 ? 0x800 : 0xA0;
    if (length > 0 && code >= lowest && code <= 0x10FFFF && !(code >= 0xD800 && code < 0xE000) &&
        code != 0x2028 && code != 0x2029) {
      out.append(value, at, length);
      at += length;
    } else {
      // Only the lead byte is escaped, and the next one is judged afresh: C2 9B comes out as
      // \xc2\x9b.
      escape(c);
      at++;
    }
  }
  out += '"';
  if (at < value.size()) out += "... (" + std::to_string(value.size()) + " bytes)";
  return out;
}

// A single character keeps its case, so "a" is code 97 and "A" code 65, both with scan code 30;
// the longer names match in any case. On failure `key` is left alone.
bool keyFromName(const std::string& name, pc::KeyCode& key) {
  const std::string upper = upperCase(name);
  if (name.size() == 1) {
    // As an unsigned value, a byte above 127 fails the upper bound instead of looking negative.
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

// Codes 32 to 126 index the 95 entries of the table from 0 to 94; Esc, Enter, Backspace and Tab
// are handled apart.
uint8_t scanCodeOf(uint8_t ascii) {
  if (ascii >= 32 && ascii <= 126) return printableScan[ascii - 32];
  if (ascii == 27) return 1;
  if (ascii == 13) return 28;
  if (ascii == 8) return 14;
  if (ascii == 9) return 15;
  return 0;
}

// Starts from the defaults and then takes the variables in an order that matters: the picture
// before the clock, the capture's start before its end, the capture folder last. The first bad
// value ends the program, so later ones go unreported.
void readSettings() {
  current = Settings{};
  bool display = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                 (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
  current.video = display ? pc::VideoOut::window : pc::VideoOut::headless;
  if (const char* v = variable("VELMOR_VIDEO")) {
    if (!std::strcmp(v, "window")) current.video = pc::VideoOut::window;
    else if (!std::strcmp(v, "fullscreen")) current.video = pc::VideoOut::fullscreen;
    else if (!std::strcmp(v, "headless")) current.video = pc::VideoOut::headless;
    else reject("VELMOR_VIDEO", v, "window, fullscreen or headless");
    current.videoGiven = true;
  }
  // Has to follow VELMOR_VIDEO, since the default clock depends on where the picture goes.
  // clockGiven records an explicit choice, which openWindowOrRunHeadless respects when no window
  // opens.
  current.clock = current.video == pc::VideoOut::headless ? pc::ClockMode::virtualClock : pc::ClockMode::realClock;
  if (const char* v = variable("VELMOR_CLOCK")) {
    if (!std::strcmp(v, "real")) current.clock = pc::ClockMode::realClock;
    else if (!std::strcmp(v, "virtual")) current.clock = pc::ClockMode::virtualClock;
    else reject("VELMOR_CLOCK", v, "real or virtual");
    current.clockGiven = true;
  }
  // endRefused is called out here, once readKeys has returned and its strings are destroyed.
  if (const char* v = variable("VELMOR_KEYS"); v && !readKeys(v)) endRefused();
  if (const char* v = variable("VELMOR_CAPTURE_FROM"))
    if (!parseSeconds(v, current.captureFrom))
      reject("VELMOR_CAPTURE_FROM", v, "machine seconds, a decimal number 0 or more");
  // Compared with a start that is already read. If only the start is given, the default end of
  // 1e300 lies beyond any start parseSeconds accepts.
  if (const char* v = variable("VELMOR_CAPTURE_TO"))
    if (!parseSeconds(v, current.captureTo) || current.captureTo < current.captureFrom)
      reject("VELMOR_CAPTURE_TO", v, "machine seconds, a decimal number not below VELMOR_CAPTURE_FROM");
  if (const char* v = variable("VELMOR_CAPTURE_EVERY"))
    if (!parseCount(v, 1, 1000000, current.captureEvery))
      reject("VELMOR_CAPTURE_EVERY", v, "a count of retraces from 1 to 1000000");
  if (const char* v = variable("VELMOR_PACE")) {
    if (!std::strcmp(v, "retrace")) current.pace = pc::Pace::retrace;
    else if (!std::strcmp(v, "none")) current.pace = pc::Pace::none;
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
  if (const char* v = variable("VELMOR_SCREENSHOTS")) {
    struct stat info {};
    if (stat(v, &info) != 0 || !S_ISDIR(info.st_mode)) reject("VELMOR_SCREENSHOTS", v, "a folder that exists");
    current.screenshotDir = v;
  }
  if (const char* v = variable("VELMOR_START"); v && !readStart(v)) endRefused();
  if (const char* v = variable("VELMOR_CHAPTERS"); v && !readChaptersFile(v)) endRefused();
  // the capture directory last: it is the only setting that changes the disk
  if (const char* v = variable("VELMOR_CAPTURE"); v && !readCaptureDir(v)) endRefused();
}

const Settings& settings() { return current; }

}  // namespace host
