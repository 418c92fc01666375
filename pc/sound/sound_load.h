// Inside the machine: the module player's file loading, shared by the player and the module
// inspection. Only pc/ includes this (it names libopenmpt's module type).
#pragma once
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <vector>

#include "pc/sound_player.h"

namespace player {

// Reads a whole file: openFailed when it cannot be opened, readFailed when it is not a regular
// file (a folder, a FIFO: refused at once, never waited on) or reading it fails, outOfMemory when
// it does not fit or is larger than any module could be (checked before anything is read).
Error readFile(const char* fileName, std::vector<char>& bytes);
// Loads an S3M module; anything else is an unknown format. Logging of libopenmpt goes nowhere.
Error loadModule(const char* fileName, std::unique_ptr<openmpt::module>& module);

}  // namespace player
