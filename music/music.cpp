// The parts' music calls on the module player. A player failure ends the part the way the old
// player kit did: text mode, one line "MIDAS Error: " and the player's text, the player closed,
// the part's timer vector put back (its exit hook), exit code 0.
#include "music/music.h"

#include <cstring>
#include <string>

#include "pc/machine.h"
#include "pc/sound_player.h"
#include "pc/video.h"

namespace music {
namespace {

bool exitHookRegistered = false;

constexpr uint8_t messageAttribute = 0x07;  // light grey on black

// Text mode and a readable attribute: the launcher writes the mailbox in black on black, and
// the message must not inherit that.
void showMessage(const std::string& text) {
  pc::biosSetMode(3);
  pc::consoleSetAttribute(messageAttribute);
  pc::consoleWriteLine(text.c_str());
}

[[noreturn]] void failWith(player::Error error) {
  showMessage(std::string("MIDAS Error: ") + player::errorText(error));
  player::close();
  pc::exitProgram(0);  // runs the part's exit hooks: its timer vector goes back
}

void check(player::Error error) {
  if (error != player::Error::none) failWith(error);
}

// A part that ends without reaching stopMusic (ESC at the wrong moment, a closed window, a
// read error) still leaves the sound device shut down.
void stopOnExit() {
  player::stopModule();
  player::close();
}

}  // namespace

void startMusic(const char* moduleFile, const mailbox::LaunchOptions& options) {
  if (!exitHookRegistered) {
    pc::atProgramExit(stopOnExit);
    exitHookRegistered = true;
  }
  player::setDefaults();
  check(player::readEnvironment());
  check(player::applyOption(options.soundOption));
  if (std::strcmp(options.soundOption, "s5") != 0) {
    check(player::applyOption(options.portOption));
    check(player::applyOption(options.irqOption));
  }
  check(player::init());
  check(player::playModule(moduleFile));
}

void setMusicVolume(uint8_t volume) { player::setMasterVolume(volume); }

void stopMusic() {
  player::Error error = player::stopModule();
  const player::Error closing = player::close();
  if (error == player::Error::none) error = closing;
  if (error != player::Error::none) {
    showMessage(std::string("FATAL: MIDAS uninitialization error: ") + player::errorText(error));
    pc::exitProgram(0);
  }
}

}  // namespace music
