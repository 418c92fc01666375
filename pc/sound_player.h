// The module player of the sound card: what the parts expect of the old player kit, on libopenmpt.
// Defaults, options (from the environment variable "MIDAS" and from the launch options), device
// initialisation, loading and playing an S3M module from the current directory, the master
// volume, stop and close, and the player's error texts.
//
// Options are a letter and its value, as in the launch options "s4", "p220", "i7":
//   s<n>     sound device: 1 to 4 play through the host's audio output, 5 is silence with the
//            same timing ("Illegal Sound Device" for anything else)
//   p<hex>   I/O port, 1 to FFFF hexadecimal   } accepted for every device and kept; a value that
//   i<dec>   IRQ, 2 to 15 decimal              } is not a number in range gives "Unable to detect
//   d<dec>   DMA channel, 0 to 7 decimal       }  Sound Device values"
//   m<dec>   mixing rate in Hz, 8000 to 96000 (default 44100; see exactMixingRate)
//   o<chars> output mode: m mono, s stereo, 8 8-bit, 1 16-bit (default stereo 16-bit);
//            any other character gives "Invalid output mode character"
// The variable "MIDAS" holds any number of them separated by blanks, each optionally preceded
// by "-" or "/", for example MIDAS="-m48000 -om". Any other letter gives "Unknown option
// character".
//
// Sound devices 1 to 4 play through the host's audio output. On the real clock the module plays
// through it in the background, kept in step with machine time by the output, which opens beside
// the program; a host without an audio output plays the module into nothing with the same timing
// and says so in one line ("no audio output on this machine: playing without sound"). On the virtual clock (or in a program without a machine) the output is
// only checked: the module is rendered when somebody pulls it with renderNext (a recording made
// in step with machine time).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace player {

enum class Error : uint8_t {
  none,
  illegalDevice,      // "Illegal Sound Device"
  unknownOption,      // "Unknown option character"
  invalidOutputMode,  // "Invalid output mode character"
  noDevice,           // "Unable to detect Sound Device"
  noDeviceValues,     // "Unable to detect Sound Device values"
  unknownFormat,      // "Unknown module format"
  openFailed,         // "Unable to open file"
  readFailed,         // "Unable to read file"
  outOfMemory,        // "Not enough memory"
  notInitialised,     // "Sound Device not initialized"
};

const char* errorText(Error error);

// The player's settings, as defaults and options leave them.
struct Settings {
  uint8_t device = 0;  // 0: not chosen (the first real device is used), 1..5
  uint16_t port = 0;   // 0: not given
  uint8_t irq = 0;     // 0: not given
  uint8_t dma = 0xFF;  // 0xFF: not given
  uint32_t mixingRate = 44100;
  bool stereo = true;
  bool sixteenBit = true;
};

// ---- The player's operations, in the order a part calls them ----
void setDefaults();
Error readEnvironment();                // options from "MIDAS"; an unset variable is no error
Error applyOption(const char* option);  // one option; an empty text is ignored
Error init();
Error playModule(const char* fileName);  // load from the current directory, play from the start
void setMasterVolume(uint8_t volume);    // 0..64, larger values count as 64
Error stopModule();                      // stop and free the module (nothing playing: no error)
Error close();                           // shut the device down (not initialised: no error)

const Settings& settings();
bool initialised();
bool playing();

// The output gain for a master volume: 0 silent, 64 full, a smooth curve in between (the
// square of v / 64, so that equal volume steps sound like roughly equal loudness steps).
float gainForVolume(uint8_t volume);

// The rate a module is mixed at: the requested rate moved to the nearest rate at which one
// tick of `tempo` (2.5 / tempo seconds) is a whole number of frames, since the mixer counts
// whole frames per tick; 44100 becomes 44114 at tempo 137, so the music keeps exact time.
uint32_t exactMixingRate(uint32_t requested, int32_t tempo);
// The rate of the playing module's sound (frames per second of renderNext and of the output).
uint32_t outputRate();

// ---- Pulling the sound (recordings on the virtual clock, tests) ----
// Renders the next `frames` stereo frames at outputRate() into `samples` (interleaved 16-bit,
// 2 * frames values) from the playing module, with the master volume applied; silence with an
// unchanged position on device 5. Returns false when no module plays (the buffer is zeroed).
// Only for a module that is not playing through the host output (virtual clock or device 5).
bool renderNext(int16_t* samples, uint32_t frames);
// The playing module's position in its song, in seconds (back to the loop start after its end).
double moduleSeconds();

}  // namespace player
