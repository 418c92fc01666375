// The machine's settings: arbitrary values for the VELMOR_* environment variables. A value is
// taken or refused with one line and exit status 2, never a crash. The input is a list of values
// separated by newlines, one for each variable in turn.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_exit.h"
#include "platform/settings.h"

namespace {
const char* const variables[] = {"VELMOR_KEYS", "VELMOR_CAPTURE_FROM", "VELMOR_CAPTURE_TO", "VELMOR_CAPTURE_EVERY",
                                 "VELMOR_VIDEO", "VELMOR_CLOCK", "VELMOR_PACE", "VELMOR_BASE_MEMORY", "VELMOR_SVGA"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  for (const char* name : variables) {
    const size_t end = text.find('\n', at);
    std::string value = text.substr(at < text.size() ? at : text.size(),
                                    end == std::string::npos ? std::string::npos : end - at);
    value = value.substr(0, value.find('\0'));
    if (at < text.size()) setenv(name, value.c_str(), 1);
    else unsetenv(name);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  const int status = runToEnd([] { pc::readSettings(); });
  if (status != -1 && status != 2) std::abort();
  if (status == -1) {
    const pc::Settings& s = pc::settings();
    for (size_t i = 1; i < s.keys.size(); i++)
      if (s.keys[i].ns < s.keys[i - 1].ns) std::abort();
    if (s.captureEvery == 0 || s.captureTo < s.captureFrom) std::abort();
  }
  return 0;
}
