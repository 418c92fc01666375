// The instruments of the two modules, synthesised: drums from noise, sweeps and filters; bass,
// leads, pads, plucks and bells from sums of harmonics whose loops hold a whole number of cycles
// of every partial, so that a held note loops without a click.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace synth {

struct Sample {
  std::string name;           // shown in a tracker's sample list
  std::vector<int16_t> data;  // 16-bit mono
  uint32_t loopStart = 0;
  uint32_t loopEnd = 0;   // 0: not looped
  uint8_t volume = 64;    // default volume 0..64
  uint32_t c2spd = 8363;  // playback rate of note C-4
};

// Tonal samples sound middle C at note C-4: one cycle of the fundamental is this many frames
// at the sample's C-4 rate.
constexpr uint32_t cycleFrames = 128;
constexpr uint32_t tonalRate = 33488;  // 128 * 261.6256 Hz, rounded
constexpr uint32_t drumRate = 44100;

// Builds the named recipe ("kick", "snare", "bass", "pad", ...); false for an unknown name.
bool makeInstrument(const std::string& recipe, Sample& sample);

// The recipe names, for error messages.
std::vector<std::string> recipeNames();

}  // namespace synth
