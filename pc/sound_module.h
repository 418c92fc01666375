// Looking into a module file, for the tools and the tests: its header facts, its cells in play
// order, the time of a row, and an offline rendering. The show's programs do not use these; they
// play modules through sound_player.h.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/sound_player.h"

namespace player {

struct Cell {
  uint8_t note = 0;  // libopenmpt's note number (0 none, 1..120 notes, 254 cut, 255 off)
  uint8_t instrument = 0;
  uint8_t volume = 0;  // volume column value when volumeEffect is set
  uint8_t volumeEffect = 0;
  uint8_t effect = 0;  // the format's command letter ('A'..'Z'), 0 none
  uint8_t parameter = 0;
};

struct ModuleInfo {
  Error error = Error::none;
  std::string title;
  std::string type;  // "s3m"
  int32_t channels = 0;
  int32_t orders = 0;
  int32_t patterns = 0;
  int32_t instruments = 0;  // samples, in S3M
  int32_t speed = 0;        // initial ticks per row
  int32_t tempo = 0;        // initial tempo
  double seconds = 0;       // length of one pass until the song loops
};

ModuleInfo inspectModule(const char* fileName);
// Seconds from the module's start to the given order and row (negative when out of range).
double secondsAt(const char* fileName, int32_t order, int32_t row);
// The cells of a whole module in play order: cells[order][row][channel].
std::vector<std::vector<std::vector<Cell>>> readModuleCells(const char* fileName);

// Renders a module file offline from its start, `seconds` long, into interleaved 16-bit stereo
// samples (the song loops when it ends) at the exact mixing rate near `rate`, which it returns
// in `rate`. False when it cannot be loaded.
bool renderModuleFile(const char* fileName, uint32_t& rate, double seconds,
                      std::vector<int16_t>& samples);

}  // namespace player
