// Pages, pixels and block operations of the graphics unit.
//
// A page is 320 x 200 bytes, one palette index a pixel, row 0 at the top; pixel (x, y) is byte
// y * 320 + x. Pages 0 to 3 are the mode-13h screen of the machine, pages 4 to 7 are heap blocks of
// 65535 bytes owned by the program. Every drawing operation writes into the current page.
//
// Out-of-page arguments: callers keep coordinates and blocks inside the page, but nothing here
// ever writes outside a page's 64000 bytes. Single pixels whose offset is 64000 or more are
// ignored (reads give 0); block rows are cut at the page's end; a block row that starts past the
// end is skipped; scroll shifts larger than the block are taken as the whole block. Drawing into a
// page that has no memory (not allocated, or freed) does nothing.
#pragma once
#include <cstdint>

namespace gfx {

constexpr uint16_t pageWidth = 320;
constexpr uint16_t pageHeight = 200;
constexpr uint16_t pageBytes = 64000;       // the visible part of a page
constexpr uint16_t pageBlockBytes = 65535;  // what allocPage takes from the heap
constexpr uint8_t pageCount = 8;

// The memory of one page: 64000 bytes, row by row.
using Page = uint8_t*;

// Entries 0 to 3 are the screen once setMode13h has run; 4 to 7 are set by allocPage.
extern Page pageTable[pageCount];
// The page all drawing goes to (0 until selectPage is called).
extern uint8_t currentPage;

// ---- Modes and pages ----
void setMode13h();            // BIOS mode 13h; pageTable[0..3] := the screen
void setTextMode();           // BIOS mode 3
void allocPage(uint8_t n);    // a 65535-byte heap block becomes page n (4 to 7); contents undefined
void freePage(uint8_t n);     // gives page n's block back (part one's intro frees page 7)
void selectPage(uint8_t n);   // currentPage := n (numbers above 7 are ignored)
Page pageMemory(uint8_t n);   // the memory of page n, for effects that read or write it directly

// ---- Pixels (x, y unsigned 16-bit) ----
void putPixel(uint16_t x, uint16_t y, uint8_t c);
uint8_t getPixel(uint16_t x, uint16_t y);

// ---- Whole pages and blocks (offset of the top-left pixel, width, height in rows) ----
void clearPage();
void copyPage(uint8_t fromPage);
void copyRect(uint16_t offset, uint16_t w, uint16_t h, uint8_t fromPage);
void fillRect(uint16_t offset, uint16_t w, uint16_t h, uint8_t colour);
// In place on the current page; the uncovered strip becomes colour 0. Left and up copy in
// ascending address order, right and down in descending order.
void scrollBlockLeft(uint16_t offset, uint16_t w, uint16_t h, uint16_t n);
void scrollBlockRight(uint16_t offset, uint16_t w, uint16_t h, uint16_t n);
void scrollBlockUp(uint16_t offset, uint16_t w, uint16_t h, uint16_t n);
void scrollBlockDown(uint16_t offset, uint16_t w, uint16_t h, uint16_t n);

}  // namespace gfx
