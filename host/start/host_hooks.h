// The host's side of the machine's hooks (pc/hooks.h).
#pragma once

namespace pc {

// Connects this process's host to the machine, after the settings are read: fills the machine's
// hooks with the window's hand-off, the captures, the recorder, the terminal and the sound
// output, and gives the machine the settings it keeps (the key script, the SVGA card).
void connectHost();

// The native start-up's end of a program: the terminal and the window are let go of, and the
// process ends (see boot.cpp).
void hostProgramEnding();
void hostEndProcess(int status);

}  // namespace pc
