/*
 * Clears, shows and closes the effects' window; clearing uses the page already selected, the other
 * two select page 0 first.
 */
#include "frame/frame.h"
#include "gfx/gfx.h"

namespace frame {

void clearWindow(uint8_t colour) { gfx::fillRect(windowOffset, windowWidth, windowHeight, colour); }

void showWindow(uint8_t page) {
  gfx::selectPage(0);
  gfx::copyRect(windowOffset, windowWidth, windowHeight, page);
}

void closeWindow() {
  gfx::selectPage(0);
  clearWindow(0);
  gfx::fadePaletteRange(1, 190, 0);
}

}  // namespace frame
