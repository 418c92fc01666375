// The run time's console output in text mode: characters written at the BIOS cursor in the
// current text attribute, carriage return and line feed, scrolling of the 25 visible rows, and
// clearing the screen. In headless runs the visible text is also written to standard output as
// it is written. With a window, a program that had the text screen when it ends writes what the
// screen shows to standard output then, as plain lines, so that its last message (a player
// error) or the show's end screen stays on the terminal after the window is gone.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pc/board/machine_state.h"
#include "pc/hooks.h"
#include "pc/video.h"

namespace pc {
namespace {

constexpr uint8_t lastVisibleRow = 24;
constexpr uint8_t lastColumn = 79;

bool echoLineOpen = false;  // standard output holds echoed text without its line end yet
// This program set, cleared or wrote the text screen since it started or since the last program
// it ran ended: what the screen shows then is this program's to leave on the terminal.
bool screenIsOurs = false;

void lineFeed() {
  MachineState& m = machine();
  if (m.cursorRow < lastVisibleRow) m.cursorRow++;
  else if (m.cursorRow == lastVisibleRow) biosScrollUp(0, 0, lastVisibleRow, lastColumn, 1, m.consoleAttribute);
  else if (m.cursorRow < 203) m.cursorRow++;  // below the screen the cursor walks on unscrolled
}

// Text in an attribute whose foreground equals its background cannot be seen; it is not echoed.
bool visible(uint8_t attribute) { return (attribute & 0x0F) != ((attribute >> 4) & 0x07); }

// A cell as a reader sees it: its character when it stands out from its background in the
// colours the DAC shows, and the glyph is the font's own (not a character redrawn as a picture);
// otherwise a blank.
bool cellReadable(const MachineState& m, uint8_t code, uint8_t attribute, const uint8_t* romGlyphs, uint32_t height) {
  const uint8_t* fg = m.dac[m.attribute[attribute & 0x0F] & 0x3F];
  const uint8_t* bg = m.dac[m.attribute[attribute >> 4] & 0x3F];
  if (std::memcmp(fg, bg, 3) == 0) return false;
  const uint8_t* glyph = m.font[code];
  bool lit = false;
  for (uint32_t scan = 0; scan < height; scan++) lit = lit || glyph[scan] != 0;
  if (!lit) return false;
  return romGlyphs == nullptr || std::memcmp(glyph, romGlyphs + code * height, height) == 0;
}

}  // namespace

std::vector<std::string> readableTextRows() {
  const MachineState& m = machine();
  std::vector<std::string> rows;
  if (m.mode != modeText80x25 || (m.sequencer[1] & 0x20) != 0) return rows;  // no text, or blanked
  constexpr uint32_t cells = textMemoryBytes / 2;
  const uint32_t height = characterHeight();
  const uint8_t* romGlyphs = height == 16 ? romFont8x16() : height == 8 ? romFont8x8() : nullptr;
  const uint32_t start = static_cast<uint32_t>((m.crtc[0x0C] << 8) | m.crtc[0x0D]);
  for (uint32_t row = 0; row < 400 / height; row++) {
    std::string text;
    size_t end = 0;  // the row's length without its trailing blanks
    for (uint32_t column = 0; column < 80; column++) {
      const uint32_t cell = (start + row * 80 + column) % cells;
      const uint8_t code = m.text[cell * 2], attribute = m.text[cell * 2 + 1];
      if (cellReadable(m, code, attribute, romGlyphs, height)) {
        appendCp437AsUtf8(text, code);
        end = text.size();
      } else {
        text.push_back(' ');
      }
    }
    text.resize(end);
    rows.push_back(text);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  size_t first = 0;
  while (first < rows.size() && rows[first].empty()) first++;
  rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(first));
  return rows;
}

// Text placed by moving the cursor (menus that write a line and scroll it up) gets its own line
// on the terminal.
void endEchoLine() {
  if (!echoLineOpen) return;
  echoLineOpen = false;
  if (hostHooks().textEchoed) hostHooks().textEchoed(false);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void consoleScreenCleared() { screenIsOurs = true; }

void consoleChildProgramEnded() { screenIsOurs = false; }

void finishConsoleEcho() {
  endEchoLine();
  if (!screenIsOurs || machine().video == VideoOut::headless) return;
  screenIsOurs = false;
  for (const std::string& row : readableTextRows()) {
    std::fputs(row.c_str(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
}

void consoleSetAttribute(uint8_t attribute) { machine().consoleAttribute = attribute; }
uint8_t consoleAttribute() { return machine().consoleAttribute; }

void consoleWrite(const char* text) {
  MachineState& m = machine();
  screenIsOurs = true;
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
  if (!echo.empty()) {
    echoLineOpen = echo.back() != '\n';
    if (hostHooks().textEchoed) hostHooks().textEchoed(echoLineOpen);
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
