// The graphics unit's pages: the page table, pixel access and the block operations. Blocks are
// handled a row at a time as one run of bytes; every run is cut at the page's end so that no
// caller can reach memory past a page's 64000 bytes (see pages.h for the rules).
#include "gfx/pages.h"

#include <cstring>

#include "pc/video.h"

namespace gfx {

Page pageTable[pageCount] = {};
uint8_t currentPage = 0;

namespace {

// Memory of page n, or nullptr when it has none. Pages 0 to 3 are the screen even before
// setMode13h has filled their entries, so a program that draws on the screen early still draws
// on the screen rather than nowhere.
Page memoryOf(uint8_t n) {
  if (n >= pageCount) return nullptr;
  if (pageTable[n] == nullptr && n < 4) return pc::mode13hMemory();
  return pageTable[n];
}

// How many of `length` bytes from `offset` lie inside the page.
uint32_t runInside(uint32_t offset, uint32_t length) {
  if (offset >= pageBytes) return 0;
  uint32_t room = pageBytes - offset;
  return length < room ? length : room;
}

void fillRun(Page page, uint32_t offset, uint32_t length, uint8_t colour) {
  uint32_t n = runInside(offset, length);
  if (n > 0) std::memset(page + offset, colour, n);
}

// Moves `length` bytes within one page from `from` to `to` as if byte by byte in the direction
// that reads every byte before it is overwritten. Destination bytes past the page's end are
// dropped and source bytes past it read as 0.
void moveRun(Page page, uint32_t to, uint32_t from, uint32_t length) {
  uint32_t writable = runInside(to, length);
  uint32_t readable = runInside(from, writable);
  if (readable > 0) std::memmove(page + to, page + from, readable);
  if (writable > readable) std::memset(page + to + readable, 0, writable - readable);
}

}  // namespace

// ---- Modes and pages ----

void setMode13h() {
  pc::biosSetMode(pc::mode13h);
  for (uint8_t n = 0; n < 4; ++n) pageTable[n] = pc::mode13hMemory();
}

void setTextMode() { pc::biosSetMode(pc::modeText80x25); }

void allocPage(uint8_t n) {
  if (n < 4 || n >= pageCount) return;  // only the off-screen pages are heap blocks
  delete[] pageTable[n];
  pageTable[n] = new uint8_t[pageBlockBytes];
}

void freePage(uint8_t n) {
  if (n < 4 || n >= pageCount) return;
  delete[] pageTable[n];
  pageTable[n] = nullptr;
}

void selectPage(uint8_t n) {
  if (n < pageCount) currentPage = n;
}

Page pageMemory(uint8_t n) { return memoryOf(n); }

// ---- Pixels ----

void putPixel(uint16_t x, uint16_t y, uint8_t c) {
  Page page = memoryOf(currentPage);
  uint32_t offset = y * 320u + x;
  if (page != nullptr && offset < pageBytes) page[offset] = c;
}

uint8_t getPixel(uint16_t x, uint16_t y) {
  Page page = memoryOf(currentPage);
  uint32_t offset = y * 320u + x;
  return (page != nullptr && offset < pageBytes) ? page[offset] : 0;
}

// ---- Whole pages and blocks ----

void clearPage() {
  Page page = memoryOf(currentPage);
  if (page != nullptr) std::memset(page, 0, pageBytes);
}

void copyPage(uint8_t fromPage) {
  Page to = memoryOf(currentPage);
  Page from = memoryOf(fromPage);
  if (to == nullptr || from == nullptr || to == from) return;  // onto itself changes nothing
  std::memcpy(to, from, pageBytes);
}

void copyRect(uint16_t offset, uint16_t w, uint16_t h, uint8_t fromPage) {
  Page to = memoryOf(currentPage);
  Page from = memoryOf(fromPage);
  if (to == nullptr || from == nullptr || to == from) return;
  for (uint32_t row = 0, at = offset; row < h; ++row, at += 320) {
    uint32_t n = runInside(at, w);
    if (n == 0) break;  // this row and all below start past the page's end
    std::memcpy(to + at, from + at, n);
  }
}

void fillRect(uint16_t offset, uint16_t w, uint16_t h, uint8_t colour) {
  Page page = memoryOf(currentPage);
  if (page == nullptr) return;
  for (uint32_t row = 0, at = offset; row < h && at < pageBytes; ++row, at += 320)
    fillRun(page, at, w, colour);
}

void scrollBlockLeft(uint16_t offset, uint16_t w, uint16_t h, uint16_t n) {
  Page page = memoryOf(currentPage);
  if (page == nullptr) return;
  uint32_t shift = n < w ? n : w;
  for (uint32_t row = 0, at = offset; row < h && at < pageBytes; ++row, at += 320) {
    moveRun(page, at, at + shift, w - shift);
    fillRun(page, at + (w - shift), shift, 0);
  }
}

void scrollBlockRight(uint16_t offset, uint16_t w, uint16_t h, uint16_t n) {
  Page page = memoryOf(currentPage);
  if (page == nullptr) return;
  uint32_t shift = n < w ? n : w;
  for (uint32_t row = 0, at = offset; row < h && at < pageBytes; ++row, at += 320) {
    moveRun(page, at + shift, at, w - shift);
    fillRun(page, at, shift, 0);
  }
}

void scrollBlockUp(uint16_t offset, uint16_t w, uint16_t h, uint16_t n) {
  Page page = memoryOf(currentPage);
  if (page == nullptr) return;
  uint32_t shift = n < h ? n : h;
  for (uint32_t row = 0; row + shift < h; ++row)  // top row first
    moveRun(page, offset + row * 320, offset + (row + shift) * 320, w);
  for (uint32_t row = h - shift; row < h; ++row) fillRun(page, offset + row * 320, w, 0);
}

void scrollBlockDown(uint16_t offset, uint16_t w, uint16_t h, uint16_t n) {
  Page page = memoryOf(currentPage);
  if (page == nullptr) return;
  uint32_t shift = n < h ? n : h;
  for (uint32_t row = h; row-- > shift;)  // bottom row first
    moveRun(page, offset + row * 320, offset + (row - shift) * 320, w);
  for (uint32_t row = 0; row < shift; ++row) fillRun(page, offset + row * 320, w, 0);
}

}  // namespace gfx
