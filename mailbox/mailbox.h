// The launch mailbox: rows 0 to 2 of the colour text screen carry the three sound options from
// the launcher to the parts, each between two 254 delimiters in attribute 00h; row 0 carries part
// one's out-of-memory message back.
#pragma once
#include <cstdint>

namespace mailbox {

constexpr uint8_t optionDelimiter = 254;
constexpr const char* lowMemoryMessage = "Not enough memory! You need 589Kb of base memory.";

struct LaunchOptions {
  char soundOption[5] = {};  // "s" and the device digit
  char portOption[5] = {};   // "p" and the port text, empty after s5
  char irqOption[5] = {};    // "i" and the IRQ text, empty after s5
};

// Writer: cursor to (0, 0), attribute 00h, the three rows, each followed by CR LF.
void writeMailbox(const LaunchOptions& options);

// Reader: fills options from rows 0 to 2 and returns true; false when cell 0 of a row is not 254.
bool readMailbox(LaunchOptions& options);

// Reader used by the parts: on a missing mailbox writes "Run VELMOR.EXE!" at the cursor (and to
// standard output) and exits with 0.
LaunchOptions readMailboxOrExit();

// Back channel: do cells 0 to 48 of row 0 hold the low-memory message?
bool partOneReportedLowMemory();

}  // namespace mailbox
