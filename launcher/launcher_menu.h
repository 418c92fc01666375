// The launcher's sound-setup menu: asks for the sound device and, for a sound card, its port and
// IRQ, in lines that scroll in smoothly from below the visible text screen.
#pragma once
#include "mailbox/mailbox.h"

namespace launcher {

// Shows the menu and fills the three options; "6.Quit" clears the screen and ends the program.
void runSoundSetup(mailbox::LaunchOptions& options);

}  // namespace launcher
