// The name of a screenshot from the window (present_screenshot.cpp).
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

namespace host::present {

// A screenshot's name without folder and suffix: velmor-CHAPTER-MmSSs-YYYYMMDD-HHMMSS, the
// chapter shown (letters and digits kept, lower case, anything else a dash; left out with its
// dash when there is none), the show's time in whole minutes and seconds, and the local date and
// time `taken`.
std::string screenshotStem(const char* chapter, int64_t showNs, const std::tm& taken);

}  // namespace host::present
