// Inside the platform: the module player's file loading, shared by the player and the module
// inspection. Only platform/ includes this (it names libopenmpt's module type).
#pragma once
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <vector>

#include "platform/sound_player.h"

namespace player {

// Reads a whole file: openFailed when it cannot be opened, readFailed when reading it fails
// (a directory, say), outOfMemory when it does not fit.
Error readFile(const char* fileName, std::vector<char>& bytes);
// Loads an S3M module; anything else is an unknown format. Logging of libopenmpt goes nowhere.
Error loadModule(const char* fileName, std::unique_ptr<openmpt::module>& module);

}  // namespace player
