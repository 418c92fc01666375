// The host's side of the machine's hooks (pc/hooks.h).
#pragma once

namespace pc {
struct MachineState;
}

namespace host {

struct Settings;

// Connects this process's host to the machine, after the settings are read: fills the machine's
// hooks with the window's hand-off, the captures, the recorder, the terminal and the sound
// output, and gives the machine the settings it keeps (the key script, the SVGA card).
void connectHost();

// Opens the window when the settings ask for one and `display` says one can open. Without one
// the machine runs headless (on the virtual clock unless the settings chose a clock) and `notice`
// goes to standard error. True when the window opened. Both start-ups use it.
bool openWindowOrRunHeadless(pc::MachineState& m, const Settings& s, bool display, const char* notice);

// The native start-up's end of a program: the terminal and the window are let go of, and the
// process ends (see boot.cpp).
void hostProgramEnding();
void hostEndProcess(int status);

}  // namespace host
