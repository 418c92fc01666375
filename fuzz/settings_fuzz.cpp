// The machine's settings: arbitrary values for the VELMOR_* environment variables. A value is
// taken or refused with one line and exit status 2, never a crash; a refused value is shown
// quoted, without a control character and cut short. The input is a list of values
// separated by newlines, one for each variable in turn (a missing or empty one counts as unset).
// The variables live in fixed buffers handed to putenv once, since setenv keeps every old value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

#include "fuzz/fuzz_exit.h"
#include "host/start/settings.h"

namespace {

const char* const variables[] = {"VELMOR_KEYS", "VELMOR_CAPTURE_FROM", "VELMOR_CAPTURE_TO", "VELMOR_CAPTURE_EVERY",
                                 "VELMOR_VIDEO", "VELMOR_CLOCK", "VELMOR_PACE", "VELMOR_BASE_MEMORY", "VELMOR_SVGA",
                                 // the recorder's, read by the same parser
                                 "VELMOR_RECORD", "VELMOR_RECORD_RATE", "VELMOR_RECORD_QUALITY", "VELMOR_RECORD_SPANS",
                                 "VELMOR_RECORD_LENGTH", "VELMOR_RECORD_PART", "VELMOR_RECORD_PROGRESS",
                                 "VELMOR_RECORD_PIPES"};
constexpr int variableCount = sizeof variables / sizeof variables[0];
constexpr size_t valueBytes = 4096;
char entries[variableCount][32 + valueBytes];
size_t valueAt[variableCount];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (int i = 0; i < variableCount; i++) {
    std::strcpy(entries[i], variables[i]);
    std::strcat(entries[i], "=");
    valueAt[i] = std::strlen(entries[i]);
    putenv(entries[i]);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  for (int i = 0; i < variableCount; i++) {
    size_t end = at < text.size() ? text.find('\n', at) : std::string::npos;
    std::string value = at < text.size() ? text.substr(at, end == std::string::npos ? std::string::npos : end - at) : "";
    value = value.substr(0, std::min(value.find('\0'), valueBytes - 1));
    std::memcpy(entries[i] + valueAt[i], value.c_str(), value.size() + 1);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  const int status = runToEnd([] { host::readSettings(); });
  if (status != -1 && status != 2) std::abort();
  if (status == -1) {
    const host::Settings& s = host::settings();
    for (size_t i = 1; i < s.keys.size(); i++)
      if (s.keys[i].ns < s.keys[i - 1].ns) std::abort();
    if (!s.keys.empty() && (s.keys.front().ns < 0 || s.keys.back().ns > host::keyTimeLimitSeconds * 1e9)) std::abort();
    if (s.captureEvery == 0 || s.captureTo < s.captureFrom) std::abort();
  }
  const int recordStatus = runToEnd([] { host::readRecordSettings(); });
  if (recordStatus != -1 && recordStatus != 2) std::abort();
  if (recordStatus == -1) {
    const host::RecordSettings& r = host::recordSettings();
    if (r.spans > host::maxRecordSpans) std::abort();
    if (r.lengthSeconds != 0 && (r.lengthSeconds < 1 || r.lengthSeconds > host::keyTimeLimitSeconds)) std::abort();
    if (r.part == host::RecordPart::picture && r.spanFirst >= r.spanEnd) std::abort();
    if (r.part == host::RecordPart::sound && r.soundReport.empty()) std::abort();
    if (r.inherited && (r.pictureFd < 0 || r.soundFd < 0 || r.stateFd < 0)) std::abort();
  }
  // The whole input as one value: what a refusal line would show of it.
  const std::string shown = host::quotedValue(text);
  if (shown.size() > 400 || shown.front() != '"') std::abort();
  for (char c : shown)
    if (static_cast<unsigned char>(c) < 32 || c == 127) std::abort();
  return 0;
}
