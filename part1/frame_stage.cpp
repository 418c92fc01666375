// The stage: one effect of part one run on its own, in the setting the show gives it, for tests
// and the development program. The machine is a fresh one of the program's own and no music
// plays; the timer handler runs as in the show. For the effect groups the text area is set up as
// the opening leaves it (drawn in its end state at once, without the reveal's waits on the music)
// and the slot's own text page is shown.
#include "part1/stage.h"

#include "archive/archive.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "part1/frame_show.h"
#include "pc/machine.h"

namespace part1 {

namespace {

constexpr uint32_t musicStartTick = 29;
constexpr uint32_t afterOpeningTick = 1600;  // about where the show's tick stands at slot 4
constexpr uint8_t backgroundGreys[4] = {0, 24, 43, 63};
constexpr int textLinesPerPage = 20;

// The opening's end state: the whole background in band 0's entries, the divider, the frame
// bars from the title picture around the black window, dimmed colours, and page 6.
void drawOpenedTextArea() {
  gfx::selectPage(0);
  gfx::clearPage();
  const uint8_t* title = gfx::pageMemory(5);
  uint8_t* screen = gfx::pageMemory(0);
  for (uint32_t y = 0; y < gfx::pageHeight; ++y) {
    for (uint32_t x = 0; x < gfx::pageWidth; ++x) {
      const bool window = x >= 10 && x < 150 && y >= 10 && y < 190;
      if (!window) screen[y * gfx::pageWidth + x] = title[y * gfx::pageWidth + x];
    }
  }
  gfx::drawLine(160, 0, 160, 199, 191);
  for (uint8_t i = 0; i < 4; ++i)
    gfx::paletteTable[191 + i] = {backgroundGreys[i], backgroundGreys[i], backgroundGreys[i]};
  gfx::setPaletteRange(191, 194);
  setFrameColours();
  dimTextBackground();
  gfx::selectPage(6);
  gfx::copyRect(160, 160, 200, 0);
}

}  // namespace

// The title picture as the intro leaves it on page 5: bottom row first in the archive, the
// background's four values mapped to entries 191 to 194.
void loadTitlePicture() {
  uint8_t row[gfx::pageWidth];
  gfx::selectPage(5);
  gfx::clearPage();
  archive::openArchive();
  archive::seekArchive(archive::frameBackground.offset);
  for (int y = gfx::pageHeight - 1; y >= 0; --y) {
    archive::readArchive(row, sizeof row);
    for (uint16_t x = 0; x < gfx::pageWidth; ++x) {
      uint8_t c = row[x];
      switch (c) {
        case 0: c = 191; break;
        case 250: c = 192; break;
        case 7: c = 193; break;
        case 15: c = 194; break;
        default: break;
      }
      gfx::putPixel(x, static_cast<uint16_t>(y), c);
    }
  }
  archive::closeArchive();
}

void prepareStage(int slot) {
  pc::bootMachine(pc::Role::tool);
  installTimerTick();
  setUpStage(slot);
}

void setUpStage(int slot) {
  gfx::setMode13h();
  gfx::selectPage(0);
  for (gfx::PaletteEntry& e : gfx::paletteTable) e = {0, 0, 0};
  gfx::setPaletteRange(0, 255);
  loadFont();
  for (uint8_t n = 4; n <= 7; ++n) {
    if (gfx::pageMemory(n) == nullptr) gfx::allocPage(n);
    gfx::selectPage(n);
    gfx::clearPage();
  }
  frame::abortRequested.store(false);
  frame::effectTicks.store(0);
  frame::tickClock.store(0.0);
  frame::tickCount.store(musicStartTick);
  textPos = 0;

  if (slot >= frame::firstGroupSlot && slot <= frame::lastSlot) {
    gfx::freePage(7);  // the intro has given page 7 back by the time the groups run
    loadTitlePicture();
    drawOpenedTextArea();
    frame::tickCount.store(afterOpeningTick);
    skipTextLines(textLinesPerPage * groupIndex(slot));
    discardAllKeys();
    gfx::paletteTable[0] = {0, 0, 0};
    showTextPage();
  }
  gfx::selectPage(0);
}

void finishStage() {
  removeTimerTick();
  for (uint8_t n = 4; n <= 7; ++n)
    if (gfx::pageMemory(n) != nullptr) gfx::freePage(n);
}

}  // namespace part1
