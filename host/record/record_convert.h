// The recording's conversions, without the recorder's process state, pipes or files: a frame of
// any mode scaled to the recording's picture and its colours in BT.709, the output frames and
// sound frames due by a machine time, and the player's sound resampled to the recording's rate.
// record_stream.cpp feeds ffmpeg with them; the tests work them out for sizes and rates alone.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "pc/frame.h"
#include "pc/video.h"

namespace host {

// The recording's picture: every mode in its 4:3 shape.
constexpr uint16_t recordWidth = 1280, recordHeight = 960;
constexpr uint32_t recordAudioRate = 48000;

// The output frame rate as a fraction: 60 / 1, or the machine's 70086 / 1000.
struct RecordRate {
  uint32_t numerator, denominator;
};
constexpr RecordRate recordRateDefault{60, 1}, recordRateMachine{pc::vgaRetraceMilliHz, 1000};

// Nearest neighbour on one axis: output position `x` of `output` shows source position
// x * source / output (rounded down), so each source pixel takes output / source positions, a
// whole number of them or one more.
constexpr size_t recordSourceOf(size_t x, size_t source, size_t output) { return x * source / output; }

// A colour (8 bits a channel) in BT.709's studio range: luma 16..235, colour 16..240 about 128.
struct RecordColour {
  uint8_t y, u, v;
};
RecordColour recordColourOf(double r, double g, double b);

// A frame as the recording's YUV 4:2:0 picture (Y plane, then U, then V), black when blanked:
// recordSourceOf on each axis; the colour planes take one sample per 2 x 2 block, from its
// top-left pixel.
void frameToRecordPicture(const pc::Frame& frame, uint8_t* picture);

// Is output frame `picture` (counted from 0 at machine time 0) due before machine time `ns`:
// does its time picture / rate lie before ns?
inline bool recordPictureBefore(uint64_t picture, int64_t ns, RecordRate rate) {
  return ns > 0 && static_cast<unsigned __int128>(picture) * 1000000000u * rate.denominator <
                       static_cast<unsigned __int128>(ns) * rate.numerator;
}

// The sound frames at the recording's rate that lie before machine time `ns` (rounded down).
inline uint64_t recordSoundFramesBefore(int64_t ns) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * recordAudioRate / 1000000000u);
}

// The player's stereo sound at its own rate resampled to the recording's by linear steps: each
// output frame lies `step` input frames (input rate / output rate) after the one before, and is
// the straight line between the two input frames around it, rounded. The first output frame is
// at the start of two silent frames before the input's first, so the input comes out two input
// frames late, faded in from silence over them.
class LinearResampler {
 public:
  LinearResampler() = default;
  LinearResampler(uint32_t inputRate, uint32_t outputRate) : step_(static_cast<double>(inputRate) / outputRate) {}

  // The next output frame into `out`; `input(int16_t frame[2])` gives the next input frame,
  // as many times as the step passes.
  template <typename Input>
  void next(int16_t out[2], Input&& input) {
    for (int c = 0; c < 2; c++)
      out[c] = static_cast<int16_t>(std::lround(previous_[c] + (current_[c] - previous_[c]) * phase_));
    phase_ += step_;
    while (phase_ >= 1) {
      previous_[0] = current_[0];
      previous_[1] = current_[1];
      input(current_);
      phase_ -= 1;
    }
  }

 private:
  double step_ = 1, phase_ = 0;
  int16_t previous_[2] = {0, 0}, current_[2] = {0, 0};
};

}  // namespace host
