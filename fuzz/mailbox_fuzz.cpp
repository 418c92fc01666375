// The launch mailbox: rows 0 to 2 of the text screen hold arbitrary bytes (characters and
// attributes). The reader either finds no mailbox or three options of at most four characters,
// and the launcher's back-channel check reads only row 0.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "mailbox/mailbox.h"
#include "pc/machine.h"
#include "pc/video.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pc::bootMachine(pc::Role::tool);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t* text = pc::textMemory();
  std::memset(text, 0, pc::textMemoryBytes);
  // The input fills the three rows; a fuzzed row may also run on into the rest of the screen.
  std::memcpy(text, data, size < pc::textMemoryBytes ? size : pc::textMemoryBytes);
  mailbox::LaunchOptions options;
  std::memset(&options, 0x55, sizeof options);
  const bool found = mailbox::readMailbox(options);
  const bool expected = text[0] == mailbox::optionDelimiter && text[160] == mailbox::optionDelimiter &&
                        text[320] == mailbox::optionDelimiter;
  if (found != expected) std::abort();
  if (found) {
    for (const char* option : {options.soundOption, options.portOption, options.irqOption})
      if (std::memchr(option, 0, 5) == nullptr) std::abort();
  }
  (void)mailbox::partOneReportedLowMemory();
  return 0;
}
