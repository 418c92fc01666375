// The changes around the effect groups: the opening of the text area after the intro (the title
// background revealed band by band on the music's ticks, the frame slid in), the cross-fades that
// show and hide each text page, and the ending that slides the frame out and fades the title away
// band by band while the music fades with it.
#include "part1/frame_show.h"

#include "archive/archive.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "music/music.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

namespace part1 {

namespace {

constexpr uint16_t rightHalf = 160;        // first column of the text area
constexpr uint16_t bandColumnFirst = 161;  // column 160 (the divider) counts as band 0
constexpr uint8_t bandCount = 9;
constexpr uint8_t backgroundFirst = 191;   // 191 to 194: the text area's background
constexpr uint8_t textFirst = 195;         // 195 to 198: the text's four shades
constexpr uint8_t textInk = 255;           // colour the text is drawn in on page 4

constexpr uint32_t revealTicks[bandCount] = {1330, 1360, 1391, 1421, 1452, 1483, 1513, 1543, 1573};
constexpr int revealSteps = 100;
constexpr uint8_t revealGreys[3] = {24, 43, 63};  // band entries 192 to 194 at full reveal
constexpr int dimSteps = 36;
constexpr int textFadeSteps = 50;
constexpr uint32_t textFadeDelayMs = 15;
// The frame slides have no waits of their own; one displayed frame every four one-pixel steps
// shows each bar moving for about half a second (150 to 200 steps).
constexpr int slideStepsPerFrame = 4;

struct FrameColour { uint8_t entry, red, green, blue; };
constexpr FrameColour frameColours[] = {
    {224, 37, 43, 45}, {225, 30, 39, 45}, {226, 19, 32, 39}, {227, 9, 21, 28},  {228, 10, 16, 24},
    {229, 2, 14, 22},  {230, 12, 22, 32}, {242, 11, 12, 16}, {243, 16, 28, 39},
};

uint8_t* screen() { return gfx::pageMemory(0); }
uint8_t* page(uint8_t n) { return gfx::pageMemory(n); }

uint32_t at(uint16_t x, uint16_t y) { return uint32_t{y} * gfx::pageWidth + x; }

void paceSlide(int step) {
  if (step % slideStepsPerFrame == 0) pc::endFrame();
}

void setEntryGrey(uint8_t entry, uint8_t grey) {
  gfx::paletteTable[entry] = {grey, grey, grey};
  gfx::setPaletteRange(entry, entry);
}

// Screen pixels of the text area whose band-map value (page 4) is the band get `add` added.
void addToBand(uint8_t band, uint8_t add, const uint8_t* base) {
  uint8_t* s = screen();
  const uint8_t* bands = page(4);
  for (uint16_t y = 0; y < gfx::pageHeight; ++y)
    for (uint16_t x = rightHalf; x < gfx::pageWidth; ++x)
      if (bands[at(x, y)] == band) s[at(x, y)] = static_cast<uint8_t>(base[at(x, y)] + add);
}

void copyTitleRow(uint16_t toOffset, uint16_t fromOffset, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) screen()[toOffset + i] = page(5)[fromOffset + i];
}

void copyTitleColumn(uint16_t toX, uint16_t fromX, uint16_t topRow, uint16_t rows) {
  for (uint16_t y = topRow; y < topRow + rows; ++y) screen()[at(toX, y)] = page(5)[at(fromX, y)];
}

void slideFrameIn() {
  for (int s = 1; s <= 200; ++s) {  // right bar, upwards
    gfx::scrollBlockUp(150, 10, 200, 1);
    if (s <= 190) copyTitleRow(static_cast<uint16_t>(at(150, 199)), static_cast<uint16_t>(at(150, static_cast<uint16_t>(s - 1))), 10);
    paceSlide(s);
  }
  for (int s = 1; s <= 160; ++s) {  // bottom bar, to the right
    gfx::scrollBlockRight(60800, 160, 10, 1);
    if (s <= 150) copyTitleColumn(0, static_cast<uint16_t>(160 - s), 190, 10);
    paceSlide(s);
  }
  for (int s = 1; s <= 200; ++s) {  // left bar, downwards
    gfx::scrollBlockDown(0, 10, 200, 1);
    if (s <= 190) copyTitleRow(0, static_cast<uint16_t>(at(0, static_cast<uint16_t>(200 - s))), 10);
    paceSlide(s);
  }
  for (int s = 1; s <= 160; ++s) {  // top bar, to the right
    gfx::scrollBlockRight(0, 150, 10, 1);
    if (s >= 11) copyTitleColumn(0, static_cast<uint16_t>(160 - s), 0, 10);
    paceSlide(s);
  }
}

void slideFrameOut() {
  for (int s = 1; s <= 150; ++s) { gfx::scrollBlockLeft(0, 150, 10, 1); paceSlide(s); }
  for (int s = 1; s <= 200; ++s) { gfx::scrollBlockUp(0, 10, 200, 1); paceSlide(s); }
  for (int s = 1; s <= 160; ++s) { gfx::scrollBlockLeft(60800, 160, 10, 1); paceSlide(s); }
  for (int s = 1; s <= 200; ++s) { gfx::scrollBlockDown(150, 10, 200, 1); paceSlide(s); }
}

// Entries 195 to 198 at step k of 50 between the background shades (k = 0) and white (k = 50).
void setTextShades(int k) {
  for (uint8_t g = 1; g <= 4; ++g) {
    const gfx::PaletteEntry b = gfx::paletteTable[190 + g];
    auto towardsWhite = [k](uint8_t v) { return static_cast<uint8_t>(v + k * (63 - v) / textFadeSteps); };
    gfx::paletteTable[194 + g] = {towardsWhite(b.red), towardsWhite(b.green), towardsWhite(b.blue)};
  }
  gfx::setPaletteRange(textFirst, textFirst + 3);
}

}  // namespace

// The band map's text-area columns on page 4, read row by row from the bottom row up.
void loadBandMap() {
  gfx::selectPage(4);
  gfx::clearPage();
  uint8_t row[gfx::pageWidth];
  archive::openArchive();
  archive::seekArchive(archive::bandMap.offset);
  for (int y = gfx::pageHeight - 1; y >= 0; --y) {
    archive::readArchive(row, sizeof row);
    for (uint16_t x = bandColumnFirst; x < gfx::pageWidth; ++x)
      gfx::putPixel(x, static_cast<uint16_t>(y), row[x]);
  }
  archive::closeArchive();
}

void setFrameColours() {
  for (const FrameColour& c : frameColours) gfx::paletteTable[c.entry] = {c.red, c.green, c.blue};
  gfx::setPaletteRange(224, 255);
}

void dimTextBackground() {
  for (int i = 0; i < dimSteps; ++i) {
    for (uint8_t e = backgroundFirst; e < backgroundFirst + 4; ++e) {
      gfx::PaletteEntry& p = gfx::paletteTable[e];
      p = {static_cast<uint8_t>(p.red * 49 / 50), static_cast<uint8_t>(p.green * 49 / 50),
           static_cast<uint8_t>(p.blue * 49 / 50)};
    }
    gfx::setPaletteRange(backgroundFirst, backgroundFirst + 3);
    gfx::waitRetrace();
  }
}

namespace {

// All bands now use the four entries of band 0; the picture looks the same.
void foldTextArea() {
  uint8_t* s = screen();
  for (uint16_t y = 0; y < gfx::pageHeight; ++y)
    for (uint16_t x = rightHalf; x < gfx::pageWidth; ++x)
      s[at(x, y)] = static_cast<uint8_t>(backgroundFirst + static_cast<uint8_t>(s[at(x, y)] - backgroundFirst) % 4);
}

}  // namespace

void openTextArea() {
  // Every band is drawn in its own four entries, all still black.
  for (int r = bandCount - 1; r >= 0; --r) addToBand(static_cast<uint8_t>(r), static_cast<uint8_t>(4 * r), page(5));

  // Each band fades in from black over 100 retraces, starting on its tick of the music.
  for (int r = bandCount - 1; r >= 0; --r) {
    frame::waitForTick(revealTicks[bandCount - 1 - r]);
    const uint8_t base = static_cast<uint8_t>(192 + 4 * r);
    for (int q = 1; q <= revealSteps; ++q) {
      for (uint8_t i = 0; i < 3; ++i) setEntryGrey(static_cast<uint8_t>(base + i), static_cast<uint8_t>(q * revealGreys[i] / revealSteps));
      gfx::waitRetrace();
    }
  }

  foldTextArea();
  gfx::selectPage(0);
  gfx::drawLine(rightHalf, 0, rightHalf, 199, backgroundFirst);
  setFrameColours();
  slideFrameIn();

  gfx::paletteTable[backgroundFirst] = {0, 0, 0};
  gfx::setPaletteRange(backgroundFirst, backgroundFirst);
  dimTextBackground();

  gfx::selectPage(6);
  gfx::copyRect(rightHalf, 160, 200, 0);
}

void clearTextArea() {
  gfx::selectPage(4);
  gfx::fillRect(rightHalf, 160, 200, 0);
}

void clearEffectWindow() {
  discardWaitingKey();
  gfx::selectPage(0);
  frame::clearWindow(0);
}

void fadeInTextPage() {
  for (uint8_t i = 0; i < 4; ++i) gfx::paletteTable[textFirst + i] = gfx::paletteTable[backgroundFirst + i];
  gfx::setPaletteRange(textFirst, textFirst + 3);
  // The text takes the shade of the background under it, so it appears out of it.
  uint8_t* s = screen();
  const uint8_t* drawn = page(4);
  const uint8_t* background = page(6);
  for (uint16_t y = 0; y < gfx::pageHeight; ++y)
    for (uint16_t x = rightHalf; x < gfx::pageWidth; ++x)
      if (drawn[at(x, y)] == textInk) s[at(x, y)] = static_cast<uint8_t>(background[at(x, y)] + 4);
  for (int k = 1; k <= textFadeSteps; ++k) {
    setTextShades(k);
    pc::delayMs(textFadeDelayMs);
  }
}

void fadeOutTextPage() {
  for (int k = textFadeSteps; k >= 0; --k) {
    setTextShades(k);
    pc::delayMs(textFadeDelayMs);
  }
  gfx::selectPage(0);
  gfx::copyRect(rightHalf, 160, 200, 6);
}

void showTextPage() {
  clearTextArea();
  drawTextPage();
  fadeInTextPage();
  clearEffectWindow();
}

void hideTextPage() {
  clearTextArea();
  clearEffectWindow();
  discardWaitingKey();
  fadeOutTextPage();
}

void playEnding() {
  loadBandMap();
  gfx::selectPage(0);
  slideFrameOut();

  // Every band gets its own copy of the background's four entries, so that it can fade alone.
  for (uint8_t r = 1; r < bandCount; ++r)
    for (uint8_t i = 0; i < 4; ++i) gfx::paletteTable[backgroundFirst + 4 * r + i] = gfx::paletteTable[backgroundFirst + i];
  gfx::setPaletteRange(backgroundFirst, 227);
  for (int r = bandCount - 1; r >= 1; --r) addToBand(static_cast<uint8_t>(r), static_cast<uint8_t>(4 * r), screen());

  // Band 0 (with the divider) fades first, band 8 last; the music fades out with them.
  uint8_t volume = 63;
  for (uint8_t r = 0; r < bandCount; ++r) {
    for (int level = 63; level >= 0; --level) {
      gfx::fadePaletteRange(static_cast<uint8_t>(backgroundFirst + 4 * r), static_cast<uint8_t>(194 + 4 * r), static_cast<uint8_t>(level));
      music::setMusicVolume(volume);
      if ((level + 1) % 9 == 0 && volume > 0) --volume;
      gfx::waitRetrace();
    }
  }
}

}  // namespace part1
