// The run time's console output in text mode: characters written at the BIOS cursor in the
// current text attribute, carriage return and line feed, scrolling of the 25 visible rows, and
// clearing the screen. In headless runs the visible text is also written to standard output as
// it is written; with a window, the text on the screen when a program ends is written there
// then, so that a program's last message ("Graphics error!") reaches the terminal too.
#include <cstdio>
#include <string>

#include "platform/machine_state.h"
#include "platform/video.h"

namespace pc {
namespace {

constexpr uint8_t lastVisibleRow = 24;
constexpr uint8_t lastColumn = 79;

bool echoLineOpen = false;  // standard output holds echoed text without its line end yet
std::string shownText;      // with a window: visible text written since the screen was cleared

void lineFeed() {
  MachineState& m = machine();
  if (m.cursorRow < lastVisibleRow) m.cursorRow++;
  else if (m.cursorRow == lastVisibleRow) biosScrollUp(0, 0, lastVisibleRow, lastColumn, 1, m.consoleAttribute);
  else if (m.cursorRow < 203) m.cursorRow++;  // below the screen the cursor walks on unscrolled
}

// Text in an attribute whose foreground equals its background cannot be seen; it is not echoed.
bool visible(uint8_t attribute) { return (attribute & 0x0F) != ((attribute >> 4) & 0x07); }

}  // namespace

// Text placed by moving the cursor (menus that write a line and scroll it up) gets its own line
// on the terminal.
void endEchoLine() {
  if (!echoLineOpen) return;
  echoLineOpen = false;
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void consoleScreenCleared() { shownText.clear(); }

void finishConsoleEcho() {
  endEchoLine();
  if (shownText.empty()) return;
  if (shownText.back() != '\n') shownText.push_back('\n');
  std::fputs(shownText.c_str(), stdout);
  shownText.clear();
  std::fflush(stdout);
}

void consoleSetAttribute(uint8_t attribute) { machine().consoleAttribute = attribute; }
uint8_t consoleAttribute() { return machine().consoleAttribute; }

void consoleWrite(const char* text) {
  MachineState& m = machine();
  std::string echo;
  bool echoText = m.video == VideoOut::headless && visible(m.consoleAttribute);
  for (const char* p = text; *p; p++) {
    uint8_t c = static_cast<uint8_t>(*p);
    if (c == '\r') {
      m.cursorColumn = 0;
    } else if (c == '\n') {
      lineFeed();
      if (echoText) echo.push_back('\n');
    } else if (c == 7) {
      // the bell: nothing to hear
    } else if (c == 8) {
      if (m.cursorColumn > 0) m.cursorColumn--;
    } else {
      uint32_t cell = (static_cast<uint32_t>(m.cursorRow) * 80 + m.cursorColumn) * 2;
      if (cell + 1 < textMemoryBytes) {
        m.text[cell] = c;
        m.text[cell + 1] = m.consoleAttribute;
      }
      if (echoText) appendCp437AsUtf8(echo, c);
      if (++m.cursorColumn > lastColumn) {
        m.cursorColumn = 0;
        lineFeed();
      }
    }
  }
  if (m.video != VideoOut::headless && visible(m.consoleAttribute)) {
    for (const char* p = text; *p; p++)
      if (*p != '\r') appendCp437AsUtf8(shownText, static_cast<uint8_t>(*p));
  }
  if (!echo.empty()) {
    echoLineOpen = echo.back() != '\n';
    std::fputs(echo.c_str(), stdout);
    std::fflush(stdout);
  }
}

void consoleWriteLine(const char* text) {
  consoleWrite(text);
  consoleWrite("\r\n");
}

void consoleClearScreen() {
  MachineState& m = machine();
  biosScrollUp(0, 0, lastVisibleRow, lastColumn, 0, m.consoleAttribute);
  m.cursorRow = m.cursorColumn = 0;
  consoleScreenCleared();
}

}  // namespace pc
