// Renders a module to a WAV file for listening and for level checks with sox.
//   usage: velmor-render-wav MODULE.s3m OUT.wav [SECONDS]   (default: one pass of the song)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "pc/sound_module.h"
#include "pc/sound_player.h"

namespace {

// Shifting out the lowest byte first fixes the file's byte order whatever the host's: le(out,
// 0x1234, 2) writes 34, then 12 (hex).
void le(std::ofstream& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s MODULE.s3m OUT.wav [SECONDS]\n", argv[0]);
    return 2;
  }
  // Checked before the output is opened, so a module that fails here leaves an existing OUT.wav
  // untouched.
  const player::ModuleInfo info = player::inspectModule(argv[1]);
  if (info.error != player::Error::none) {
    std::fprintf(stderr, "%s: %s\n", argv[1], player::errorText(info.error));
    return 1;
  }
  const double seconds = argc > 3 ? std::atof(argv[3]) : info.seconds;
  std::vector<int16_t> samples;
  uint32_t rate = 44100;
  player::renderModuleFile(argv[1], rate, seconds, samples);
  std::ofstream out(argv[2], std::ios::binary);
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size leaves out its own 8-byte chunk header: 4 for "WAVE", 24 for the fmt chunk and 8
  // for the data header make 36.
  le(out, 36 + dataBytes, 4);
  out.write("WAVEfmt ", 8);
  le(out, 16, 4);
  le(out, 1, 2);
  le(out, 2, 2);
  le(out, rate, 4);
  // Bytes per second: two channels of 2 bytes make a 4-byte frame, so 44100 Hz gives 176400.
  le(out, rate * 4, 4);
  le(out, 4, 2);
  le(out, 16, 2);
  out.write("data", 4);
  le(out, dataBytes, 4);
  for (int16_t s : samples) le(out, static_cast<uint16_t>(s), 2);
  std::printf("%s: \"%s\", %d channels, speed %d tempo %d, %.2f s a pass; wrote %.2f s at %u Hz\n",
              argv[1], info.title.c_str(), info.channels, info.speed, info.tempo, info.seconds,
              seconds, rate);
  // Stream errors stick, so a failed open also ends here with 1.
  return out ? 0 : 1;
}
