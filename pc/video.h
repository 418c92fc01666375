// The VGA adapter and the video BIOS: modes, video memory, the I/O ports the programs write
// (DAC, input status, CRT controller, sequencer, attribute controller), the character generator,
// the VESA services for the planar 640 x 400 mode, and the console output layer of text mode.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// Video modes as the BIOS numbers them; svga800x600 is the SVGA driver's mode (see svga.h).
enum VideoMode : uint16_t {
  modeText80x25 = 0x03,
  mode13h = 0x13,
  modeVesa100h = 0x100,   // 640 x 400 x 256, reprogrammed to planar by the end scroller
  modeSvga800x600 = 0x103,
};

uint16_t videoMode();

// The retrace rate of each mode, in thousandths of a hertz: the VGA's 70 Hz timing of text mode,
// mode 13h and the planar mode, and the SVGA card's 60 Hz timing of 800 x 600. The machine clock,
// the window, the recorder and the tests all take the rates from here.
constexpr uint32_t vgaRetraceMilliHz = 70086;
constexpr uint32_t svgaRetraceMilliHz = 60317;
constexpr uint32_t modeRetraceMilliHz(uint16_t mode) {
  return mode == modeSvga800x600 ? svgaRetraceMilliHz : vgaRetraceMilliHz;
}
constexpr double modeRetraceHz(uint16_t mode) { return modeRetraceMilliHz(mode) / 1000.0; }
constexpr double vgaRetraceHz = vgaRetraceMilliHz / 1000.0;

// ---- Video memory ----
constexpr uint32_t textMemoryBytes = 32768;        // segment B800h: 16384 cells of char, attribute
constexpr uint32_t mode13hBytes = 64000;           // segment A000h in mode 13h
constexpr uint32_t planeBytes = 128000;            // each of the four planes of the planar mode

uint8_t* textMemory();      // the text buffer, cell (r, c) at (r * 80 + c) * 2
uint8_t* mode13hMemory();   // the mode-13h frame buffer, pixel (x, y) at y * 320 + x

// Segment A000h as the CPU sees it in the current mode: linear in mode 13h; in the planar mode a
// 64 KB window at the VESA window position (granularity 64 KB, so position 1 maps plane offset
// 65536), writes going to every plane the map mask selects and reads coming from the plane the
// read map selects (while chain 4 is still on after the mode set, the window is linear over the
// four planes, pixel by pixel).
void vgaWrite(uint16_t offset, uint8_t value);
uint8_t vgaRead(uint16_t offset);

// ---- I/O ports ----
// 3C8h/3C9h DAC write index and data (6-bit values, three per entry, index advancing), 3C7h DAC
// read index, 3DAh input status (bit 3 vertical retrace; reading it waits for the next change of
// that bit on the machine clock and resets the attribute flip-flop), 3C0h attribute controller
// (index 11h: overscan colour), 3C4h/3C5h sequencer (1 clocking mode, bit 5 blanks the display;
// 2 map mask; 4 memory mode), 3CEh/3CFh graphics controller (4 read map select), 3D4h/3D5h CRT
// controller (08h preset row scan, 09h maximum scan line, 0Ch/0Dh start address, in characters
// in text mode and in bytes of a plane in the planar mode, 14h underline location, 17h mode
// control), 20h interrupt controller (end of interrupt, accepted and ignored). A 16-bit write to
// an index port writes the index from the low byte and the data from the high byte.
void outPort(uint16_t port, uint8_t value);
void outPortWord(uint16_t port, uint16_t value);
uint8_t inPort(uint16_t port);

// ---- Video BIOS (interrupt 10h) ----
// Function 00h: mode 3 clears the text buffer to blanks in attribute 7, loads the 8 x 16 font
// and the default 16-colour text palette, cursor to (0, 0); mode 13h clears the frame buffer and
// loads the default 256-colour palette. Unsupported modes are ignored, as the BIOS would.
void biosSetMode(uint8_t mode);
void biosSetCursor(uint8_t row, uint8_t column);   // function 02h, page 0
// Function 06h: scroll the window rows top..bottom, columns left..right up by `lines` (0 clears
// it), filling with blanks in `attribute`. Rows up to 31 are part of the text buffer.
void biosScrollUp(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t lines,
                  uint8_t attribute);
// Function 1017h: read `count` DAC entries from `first` as red, green, blue bytes.
void biosReadDacBlock(uint8_t first, uint16_t count, uint8_t* rgb);
// Function 1102h: load the ROM 8 x 8 font into character block 0 (the character height stays).
void biosLoadRom8x8Font();
// Function 1110h: load `count` user characters from `firstChar`, `bytesPerChar` bytes each, into
// block 0, and reprogram the CRT controller for that character height (8 gives 80 x 50).
void biosLoadUserFont(const uint8_t* patterns, uint8_t bytesPerChar, uint16_t count,
                      uint8_t firstChar);

// ---- VESA BIOS extensions ----
// 4F01h: the 256-byte mode information block (window granularity in KB at offset 4).
bool vesaGetModeInfo(uint16_t mode, uint8_t* block256);
// 4F02h: set a VESA mode (bit 15 of mode set: keep memory). 640 x 400 x 256 is mode 100h.
bool vesaSetMode(uint16_t mode);
// 4F05h: position window A in granularity units.
void vesaSetWindow(uint16_t position);

// ---- Console output (the run time's text output at the BIOS cursor) ----
void consoleSetAttribute(uint8_t attribute);   // TextColor / TextBackground combined
uint8_t consoleAttribute();
// Writes text at the cursor in the current attribute; CR and LF move the cursor, the screen
// scrolls when the cursor passes row 24. Also echoed to standard output when the program runs
// headless or its text should reach the terminal (messages before exiting).
void consoleWrite(const char* text);
void consoleWriteLine(const char* text);
void consoleClearScreen();                      // ClrScr in the current attribute

// The text screen as a reader sees it, as plain UTF-8 lines: the rows the monitor shows, a blank
// where a cell cannot be seen (its colour is its background's, its glyph is empty, or the
// character has been redrawn as a picture), no trailing blanks, and no blank rows above the first
// or below the last line of text. Empty outside text mode and while the display is blanked.
// With a window, this is what a program leaves on the terminal when it ends.
std::vector<std::string> readableTextRows();

}  // namespace pc
