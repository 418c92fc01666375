// The parts' music calls on the module player: start a module with the launch options, set the
// master volume, stop. Player failures print "MIDAS Error: " and the player's text in text mode,
// close the player, put the timer vector back and end the program with 0.
#pragma once
#include <cstdint>
#include "mailbox/mailbox.h"

namespace music {

// Player defaults, options from the environment variable "MIDAS", the launch options (the sound
// option always, port and IRQ unless "s5"), device initialisation, load the module file from the
// current directory and play it from its start. The caller resets its tick counter right after.
void startMusic(const char* moduleFile, const mailbox::LaunchOptions& options);

// Master volume 0 to 64 (larger counts as 64).
void setMusicVolume(uint8_t volume);

// Stop and free the module, close the player.
void stopMusic();

}  // namespace music
