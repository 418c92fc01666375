// velmor2's frame: reads the launch options, loads its assets while the screen is black, opens the
// 800 x 600 screen, starts the music and the tick counter, and runs credits, end scroller and end
// screen on fixed ticks of the music. The credits cannot be skipped; only the scroller and the end
// screen listen to keys.
#include "gfx/gfx.h"
#include "mailbox/mailbox.h"
#include "music/music.h"
#include "part2/part2.h"
#include "pc/chapters.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/random.h"
#include "pc/svga.h"
#include "pc/timer.h"
#include "pc/video.h"

namespace part2 {

namespace {

constexpr uint32_t randomSeedAtStart = 2000;
constexpr const char* moduleFile = "velmor2.s3m";
constexpr int svgaMode = 3;                 // the driver's 800 x 600 x 256 mode
constexpr uint8_t pictureLevel = 30;        // the big picture's brightness during the credits
constexpr int32_t scrollerTick = 750;

pc::InterruptHandler previousTimerVector = nullptr;
bool timerHandlerInstalled = false;

// Puts the timer vector back; runs on every way out once the handler is in (the music calls stop
// the player on their own way out).
void restoreTimerVector() {
  if (timerHandlerInstalled) {
    timerHandlerInstalled = false;
    pc::dosSetTimerVector(previousTimerVector);
  }
}

void waitRetraces(int count) {
  for (int i = 0; i < count; i++) gfx::waitRetrace();
}

void startSvgaScreen() {
  // The driver image is linked into the program; installing it by name is all it needs.
  int driver = pc::installUserDriver("svga256");
  screenOff();
  pc::graphInit(driver, svgaMode, "");
  int result = pc::graphResult();
  screenOn();
  if (result != pc::graphOk) {
    gfx::setTextMode();
    // the text colour is still the mailbox's black on black: the message is written in light grey
    // so that it shows on the screen and, headless, on the terminal
    pc::consoleSetAttribute(0x07);
    pc::consoleWriteLine("Graphics error!");
    pc::exitProgram(0);
  }
}

void installTimerHandler() {
  previousTimerVector = pc::dosGetTimerVector();
  pc::dosSetTimerVector(partTwoTick);
  timerHandlerInstalled = true;
}

}  // namespace

std::atomic<int32_t> creditTicks{0};

// The timer interrupt: one more tick, end of interrupt; the previous handler is not chained.
void partTwoTick() {
  creditTicks.fetch_add(1);   // atomic add wraps, no signed overflow
  pc::outPort(0x20, 0x20);
}

void screenOff() {
  pc::outPort(0x3C4, 0x01);
  uint8_t clocking = pc::inPort(0x3C5);
  pc::outPort(0x3C5, static_cast<uint8_t>(clocking | 0x20));
}

void screenOn() {
  pc::outPort(0x3C4, 0x01);
  uint8_t clocking = pc::inPort(0x3C5);
  pc::outPort(0x3C5, static_cast<uint8_t>(clocking & ~0x20));
}

void waitForCreditTick(int32_t tick) {
  while (creditTicks.load() < tick) pc::idle();
}

void flushKeyboard() {
  while (pc::keyPressed()) pc::readKey();
}

void runPartTwo() {
  mailbox::LaunchOptions options = mailbox::readMailboxOrExit();
  pc::setRandomSeed(randomSeedAtStart);

  // Mode 13h with an all-black palette: nothing of the loading is ever seen.
  gfx::setMode13h();
  gfx::allocPage(4);
  gfx::allocPage(5);
  gfx::allocPage(6);
  gfx::selectPage(0);
  gfx::setPaletteRange(0, 255);

  buildEndFont();
  loadPortraitsAndTiles();
  startSvgaScreen();

  gfx::setBorderColour(1);
  loadCreditPalette();
  drawBigPicture();

  pc::atProgramExit(restoreTimerVector);
  installTimerHandler();
  music::startMusic(moduleFile, options);
  creditTicks.store(0);
  pc::markChapter("credits", "part two: the credits");

  for (uint8_t level = 1; level <= pictureLevel; level++) {
    gfx::fadePaletteRange(0, 127, level);
    waitRetraces(4);
  }
  pc::graphSetFillStyle(pc::solidFill, 1);
  for (uint8_t k = 1; k <= 3; k++) showCreditScreen(k);
  for (int level = pictureLevel - 1; level >= 0; level--) {
    gfx::fadePaletteRange(0, 127, static_cast<uint8_t>(level));
    waitRetraces(4);
  }

  // Keys typed during the credits are dropped here; they must not end the scroller.
  flushKeyboard();
  waitForCreditTick(scrollerTick);
  loadEndText();
  pc::markChapter("scroller", "part two: the end scroller");
  runEndScroller();
  flushKeyboard();
  pc::delayMs(1000);

  for (int volume = 62; volume >= 0; volume--) {
    music::setMusicVolume(static_cast<uint8_t>(volume));
    waitRetraces(2);
  }
  // The text fades from its brightest grey down, one entry a retrace.
  for (int e = 255; e >= 217; e--) {
    gfx::paletteTable[e] = {0, 0, 0};
    gfx::setPaletteRange(static_cast<uint8_t>(e), static_cast<uint8_t>(e));
    gfx::waitRetrace();
  }
  pc::delayMs(500);
  music::stopMusic();
  restoreTimerVector();
  pc::markChapter("endscreen", "part two: the end text screen");
  runEndEffect();
}

}  // namespace part2
