// Writes a song as an S3M module: header, order list, sample headers, packed patterns and
// 16-bit sample data, every block on a 16-byte boundary as the format's parapointers need.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "assets/music/synth.h"

namespace s3m {

constexpr uint8_t noNote = 255;
constexpr uint8_t noteCut = 254;
constexpr uint8_t noVolume = 255;
constexpr int rowsPerPattern = 64;

struct Cell {
  uint8_t note = noNote;      // (octave << 4) | semitone, or noteCut
  uint8_t instrument = 0;     // 1-based, 0 none
  uint8_t volume = noVolume;  // 0..64
  uint8_t command = 0;        // 'A'..'Z' as 1..26, 0 none
  uint8_t info = 0;
};

struct Song {
  std::string title;
  uint8_t speed = 6;
  uint8_t tempo = 137;
  uint8_t globalVolume = 64;
  uint8_t mixVolume = 48;  // the module's master (mixing) volume, 16..127
  int loopRow = 0;         // where the song continues after its end
  std::vector<synth::Sample> samples;
  std::vector<uint8_t> pans;            // one per channel, 0 (left) .. 15 (right)
  std::vector<std::vector<Cell>> rows;  // rows[row][channel]
};

// Builds the module; the song's length must be whole patterns and loopRow the start of one.
// On failure returns an empty buffer and sets `error`.
std::vector<uint8_t> writeModule(const Song& song, std::string& error);

}  // namespace s3m
