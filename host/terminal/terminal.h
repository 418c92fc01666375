// The terminal as the machine's keyboard in headless runs (see terminal.cpp).
#pragma once
#include <cstdint>

namespace host {

// Sets the terminal raw when the run is headless and standard input is a terminal in the
// foreground; stopTerminalKeys gives it back.
void startTerminalKeys();
void stopTerminalKeys();
// Puts what was typed since the last call into the keyboard buffer.
void pollTerminalKeys();
// True while the terminal is the machine's keyboard.
bool terminalKeysOpen();
// Waits up to `ms` milliseconds for a key at the terminal (or just that long without one).
void waitForTerminalKey(uint32_t ms);

}  // namespace host
