// The keyboard: the BIOS keyboard buffer (16 keys of ASCII and scan code) and the console
// library's key test and key read on top of it. Keys arrive from the window, from the terminal in
// headless runs, and from the VELMOR_KEYS script at their machine times.
#pragma once
#include <cstdint>

namespace pc {

// Non-blocking: is a key waiting in the buffer?
bool keyPressed();

// Blocking read of one key (waits through the machine clock). Returns the ASCII code; for a key
// without one (arrows, function keys) it returns 0 and the next call returns the scan code.
// A wait that can never end (headless, no script keys left, no terminal) prints one line and ends
// the program with status 3. On the virtual clock, a wait that only a person at the terminal or
// the window can end lets machine time move at about the person's pace (headless, it sleeps on
// the terminal until a key comes and then passes the machine time the wait took).
uint8_t readKey();

// Can a key still come: one is waiting, a VELMOR_KEYS key is still due, or a window or terminal
// is there to type it? Loops that wait only for a key use it to end in unattended runs. Asking
// it means waiting for a key: headless on the virtual clock, when only a person at the terminal
// can give the next one, machine time goes no faster than the host's from then until a key
// comes, so that such a loop draws a frame a retrace instead of as many as the host can compute.
bool keyCanArrive();

// Puts a key into the buffer as the BIOS keyboard handler would (dropped when the buffer is full).
void pushKey(uint8_t ascii, uint8_t scanCode);

}  // namespace pc
