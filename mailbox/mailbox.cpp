// The launch mailbox: the launcher writes the three sound options into rows 0 to 2 of the text
// screen, the parts read them back from the text buffer before they touch the screen, and row 0
// brings part one's low-memory message back to the launcher.
#include "mailbox/mailbox.h"

#include <cstring>

#include "pc/machine.h"
#include "pc/video.h"

namespace mailbox {

namespace {

constexpr uint8_t mailboxAttribute = 0x00;  // black on black: nothing of it is seen
constexpr int optionLength = 4;             // option letter and up to three characters
constexpr int textColumns = 80;
constexpr uint32_t textCells = pc::textMemoryBytes / 2;
constexpr const char* missingMailboxMessage = "Run VELMOR.EXE!";

uint8_t cellCharacter(uint32_t cell) { return pc::textMemory()[cell * 2]; }

void writeOptionRow(const char* option) {
  char line[optionLength + 5] = {};
  size_t n = 0;
  line[n++] = static_cast<char>(optionDelimiter);
  for (size_t i = 0; i < optionLength && option[i] != '\0'; ++i) line[n++] = option[i];
  line[n++] = static_cast<char>(optionDelimiter);
  line[n++] = '\r';
  line[n++] = '\n';
  pc::consoleWrite(line);
}

// Reads one row: the letter is taken from cell 1 as it stands, the value from cell 2 up to the
// closing delimiter. Only four characters are kept; the rest are read over. A row without a
// closing delimiter ends at the end of the text buffer.
void readOptionRow(uint32_t row, char* option) {
  std::memset(option, 0, optionLength + 1);
  const uint32_t first = row * textColumns;
  option[0] = static_cast<char>(cellCharacter(first + 1));
  int kept = 1;
  for (uint32_t cell = first + 2; cell < textCells; ++cell) {
    const uint8_t ch = cellCharacter(cell);
    if (ch == optionDelimiter) break;
    if (kept < optionLength) option[kept++] = static_cast<char>(ch);
  }
}

}  // namespace

void writeMailbox(const LaunchOptions& options) {
  pc::biosSetCursor(0, 0);
  pc::consoleSetAttribute(mailboxAttribute);
  writeOptionRow(options.soundOption);
  writeOptionRow(options.portOption);
  writeOptionRow(options.irqOption);
}

bool readMailbox(LaunchOptions& options) {
  char* rows[3] = {options.soundOption, options.portOption, options.irqOption};
  for (uint32_t row = 0; row < 3; ++row) {
    if (cellCharacter(row * textColumns) != optionDelimiter) return false;
    readOptionRow(row, rows[row]);
  }
  return true;
}

LaunchOptions readMailboxOrExit() {
  LaunchOptions options;
  if (!readMailbox(options)) {
    pc::consoleWrite(missingMailboxMessage);
    pc::exitProgram(0);
  }
  return options;
}

bool partOneReportedLowMemory() {
  const size_t length = std::strlen(lowMemoryMessage);
  for (size_t i = 0; i < length; ++i) {
    if (cellCharacter(static_cast<uint32_t>(i)) != static_cast<uint8_t>(lowMemoryMessage[i])) return false;
  }
  return true;
}

}  // namespace mailbox
