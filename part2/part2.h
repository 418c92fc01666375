// velmor2, the show's second program: the credits over the big 800 x 600 picture, the end
// scroller in the planar 640 x 400 mode and the text screen of spinning cubes that ends the show.
//
// What lives here:
//   part2_sequence.cpp  the program body: start-up, the timer handler with creditTicks, the music,
//                       the phases in their order, blanking (screenOff / screenOn)
//   part2_credits.cpp   the credit palette, the big picture, the three credit screens, spotlight
//   part2_scroller.cpp  the textured end font, the end text, the planar mode and the scroller
//   part2_cubes.cpp     the end text screen tiled with rotating cubes, and the final screen
// It uses the graphics unit (gfx/), the archive and mailbox readers (launcher/), the music calls
// (music/music.h) and the machine (pc/). The operations below are shared between these files
// and by the tests, which run the phases one by one.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace part2 {

// ---- Sequence ----
// Timer ticks since the music started; advanced by partTwoTick, read by every wait.
extern std::atomic<int32_t> creditTicks;
void partTwoTick();
// The whole program body after the machine is up; ends the program (exit code 0).
[[noreturn]] void runPartTwo();
void screenOff();   // sequencer register 1, bit 5 set: display blanked
void screenOn();    // bit 5 cleared
// Busy-waits through the machine until creditTicks >= tick (signed compare).
void waitForCreditTick(int32_t tick);
// Reads keys while one is waiting.
void flushKeyboard();

// ---- Credit screens ----
constexpr int16_t spotlightRadius = 100;
struct CreditScreen {
  int16_t spotX, spotY;   // spotlight centre
  int32_t endTick;        // the screen stays until creditTicks reaches this
};
extern const CreditScreen creditScreens[3];   // screens 1 to 3 at index 0 to 2

// Stored picture byte -> colour shown: the upper half folds onto the lower, and 111 is the
// background colour 1.
uint8_t mapPictureByte(uint8_t stored);
void loadPortraitsAndTiles();   // portraits into pages 4 and 5, name tiles into page 6
void loadCreditPalette();
void drawBigPicture();
void drawCreditScreen(uint8_t k);
void spotlightOn(int16_t cx, int16_t cy, int16_t r);
void spotlightOff(int16_t cx, int16_t cy, int16_t r);
void showCreditScreen(uint8_t k);

// ---- End font and end scroller ----
constexpr uint8_t endGlyphCount = 42;
constexpr uint16_t endGlyphBytes = 196;       // 14 columns of 14 rows
constexpr uint16_t endFontBytes = 8232;
constexpr uint8_t endLineCount = 77;
constexpr uint8_t endLineLength = 30;
constexpr uint16_t endTextBytes = 608;

extern uint8_t endFont[endFontBytes];           // glyph k at (k - 1) * 196, column by column
extern const uint8_t endGlyphWidth[endGlyphCount + 1];   // index code - 64; entry 0 unused
extern std::string endLines[endLineCount + 1];           // lines 1 to 77
extern uint8_t bankStep;
extern uint8_t currentBank;

void buildEndFont();
void loadEndText();                            // reads the end text and calls parseEndText
void parseEndText(const uint8_t* text, uint16_t count);
void setPlanarMode();
void readBankStep();
void setDisplayStart(uint16_t address);
void putPlanarPixel(int16_t x, int16_t y, uint8_t colour);
void drawTextRow(int16_t y, int16_t r, const std::string& text);
void runEndScroller();

// ---- End text screen ----
void drawCube();
void placeBlock(uint8_t columnBytes, uint8_t row);
void writeEndLine(uint8_t column, uint8_t row, const uint8_t* line);
// The cube screen until a key is pending (the key is flushed; unattended and recorded runs end it
// after a while), then the 80 x 25 end screen.
void animateEndBlocks();
void showFinalEndScreen();
// Both of the above, then the end of the program.
[[noreturn]] void runEndEffect();

}  // namespace part2
