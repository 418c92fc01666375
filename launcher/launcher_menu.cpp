// The sound-setup menu. Every line is written on text row 26, below the 25 visible rows, and
// scrolled up into view: the CRT controller's preset row scan moves the whole screen up one scan
// line a retrace for 15 retraces, then the BIOS scrolls the text rows 0 to 31 up by one row and
// the preset goes back to 0, so each line enters from below in a smooth 16-scan-line motion.
#include "launcher/launcher_menu.h"

#include <cstdio>
#include <cstring>

#include "gfx/palette.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/video.h"

namespace launcher {

namespace {

constexpr uint8_t menuAttribute = 0x07;  // light grey on black
constexpr uint8_t menuColour = 7;        // the DAC entry that menu text shows in
constexpr uint8_t entryRow = 26;         // first row of the text buffer below the visible screen
constexpr uint8_t lastScrolledRow = 31;
constexpr uint8_t promptRow = 23;
constexpr uint16_t crtIndexPort = 0x3D4;
constexpr uint16_t crtDataPort = 0x3D5;
constexpr uint8_t presetRowScanIndex = 0x08;
constexpr uint8_t scanLinesPerRow = 16;

constexpr const char* soundDeviceNames[6] = {
    "1.Gravis Ultrasound", "2.Pro Audio Spectrum", "3.Windows sound system",
    "4.Sound Blaster",     "5.No sound",           "6.Quit",
};
constexpr char noSoundKey = '5';
constexpr char quitKey = '6';

// Ports and IRQs of devices 1 to 4 (index 0 unused).
constexpr int portChoiceCount[5] = {0, 6, 6, 6, 6};
constexpr const char* portChoices[5][6] = {
    {},
    {"210", "220", "230", "240", "250", "260"},
    {"210", "220", "230", "240", "250", "260"},
    {"210", "220", "230", "240", "250", "260"},
    {"210", "220", "230", "240", "250", "260"},
};
constexpr int irqChoiceCount[5] = {0, 7, 5, 5, 5};
constexpr const char* irqChoices[5][7] = {
    {},
    {"2", "3", "5", "7", "11", "12", "15"},
    {"2", "3", "5", "7", "10"},
    {"2", "3", "5", "7", "10"},
    {"2", "3", "5", "7", "10"},
};

struct Prompt { const char* text; uint8_t column; };
constexpr Prompt devicePrompt = {"Choose sound device: ", 22};
constexpr Prompt portPrompt = {"Choose port: ", 14};
constexpr Prompt irqPrompt = {"Choose irq: ", 13};

uint8_t presetRowScanBase = 0;  // the register as the text mode set it

void setPresetRowScan(uint8_t value) {
  const uint8_t data = static_cast<uint8_t>(value | presetRowScanBase);
  pc::outPortWord(crtIndexPort, static_cast<uint16_t>(presetRowScanIndex | (data << 8)));
}

void scrollMenuLine() {
  for (uint8_t i = 1; i < scanLinesPerRow; ++i) {
    gfx::waitRetrace();
    setPresetRowScan(i);
  }
  gfx::waitRetrace();
  setPresetRowScan(0);
  pc::biosScrollUp(0, 0, lastScrolledRow, 79, 1, menuAttribute);
}

void showMenuLine(const char* text) {
  pc::biosSetCursor(entryRow, 0);
  pc::consoleSetAttribute(menuAttribute);
  pc::consoleWrite(text);
  scrollMenuLine();
}

// The question's lines are in place; the prompt follows them with an empty line between, ends
// on row 23 and the cursor waits behind it.
void showPrompt(const Prompt& prompt) {
  scrollMenuLine();
  showMenuLine(prompt.text);
  scrollMenuLine();
  scrollMenuLine();
  pc::biosSetCursor(promptRow, prompt.column);
}

// Reads keys without echo until one is a digit from '1' to lastDigit, then echoes it. Keys
// without an ASCII code come as 0 and their scan code; the scan code is read over too, so that
// no extended key can pass for a digit.
char readChoice(char lastDigit) {
  for (;;) {
    const uint8_t key = pc::readKey();
    if (key == 0) {
      pc::readKey();
      continue;
    }
    if (key >= '1' && key <= static_cast<uint8_t>(lastDigit)) {
      const char echo[2] = {static_cast<char>(key), '\0'};
      pc::consoleWrite(echo);
      return static_cast<char>(key);
    }
  }
}

void setOption(char* option, char letter, const char* value) {
  option[0] = letter;
  std::strncpy(option + 1, value, 3);
  option[4] = '\0';
}

void fadeOutMenu() {
  pc::biosSetCursor(entryRow, 0);
  gfx::readPaletteRange(menuColour, menuColour);
  for (int level = 62; level >= 0; --level) {
    gfx::fadePaletteRange(menuColour, menuColour, static_cast<uint8_t>(level));
    gfx::waitRetrace();
  }
}

}  // namespace

void runSoundSetup(mailbox::LaunchOptions& options) {
  pc::consoleSetAttribute(menuAttribute);
  pc::biosSetMode(0x03);
  pc::outPort(crtIndexPort, presetRowScanIndex);
  presetRowScanBase = pc::inPort(crtDataPort);

  for (const char* name : soundDeviceNames) showMenuLine(name);
  showPrompt(devicePrompt);
  const char device = readChoice(quitKey);
  if (device == quitKey) {
    pc::consoleClearScreen();
    gfx::waitRetrace();  // the cleared screen reaches the display before the program ends
    pc::exitProgram(0);
  }
  const char digit[2] = {device, '\0'};
  setOption(options.soundOption, 's', digit);

  if (device != noSoundKey) {
    const int d = device - '0';
    char line[32];
    scrollMenuLine();
    for (int j = 1; j <= portChoiceCount[d]; ++j) {
      std::snprintf(line, sizeof line, "%d.PORT %sh", j, portChoices[d][j - 1]);
      showMenuLine(line);
    }
    showPrompt(portPrompt);
    const char port = readChoice(static_cast<char>('0' + portChoiceCount[d]));
    setOption(options.portOption, 'p', portChoices[d][port - '1']);
    scrollMenuLine();

    for (int j = 1; j <= irqChoiceCount[d]; ++j) {
      std::snprintf(line, sizeof line, "%d.IRQ %s", j, irqChoices[d][j - 1]);
      showMenuLine(line);
    }
    showPrompt(irqPrompt);
    const char irq = readChoice(static_cast<char>('0' + irqChoiceCount[d]));
    setOption(options.irqOption, 'i', irqChoices[d][irq - '1']);
  }

  fadeOutMenu();
}

}  // namespace launcher
