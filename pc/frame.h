// What the display shows: a whole frame of the machine (the pixels and the DAC of one instant,
// taken at a retrace or at a program's frame boundary), for the window, captures and tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pc {

struct Frame {
  uint64_t retrace = 0;          // retrace number since the machine started
  double seconds = 0;            // machine time
  int64_t retraceNs = -1;        // machine time at which that retrace began (-1: a frame latched
                                 // at a program's frame boundary, not at a retrace)
  uint16_t mode = 0;             // video mode at that instant
  uint16_t width = 0, height = 0;  // the mode's own size (720 x 400 for text)
  std::vector<uint8_t> pixels;   // width * height palette indices
  uint8_t palette[256][3] = {};  // the DAC, 6-bit values
  uint8_t border = 0;            // overscan colour index
  bool blanked = false;          // sequencer clocking-mode bit 5 (pixels and DAC are kept;
                                 // the window shows black)
  std::vector<std::string> textRows;  // text modes: the visible rows as UTF-8
};

// Renders the machine's display as it is now (used at retraces and by tests); the second form
// renders into `frame`, reusing its buffers.
Frame snapshotFrame();
void snapshotFrame(Frame& frame);

// Called with every latched frame in this process (tests watch frames with it).
using FrameObserver = void (*)(const Frame& frame, void* context);
void setFrameObserver(FrameObserver observer, void* context);

// The picture of the last frame seen (its size, pixels, DAC and blanking), to tell whether a new
// frame looks the same: the captures reuse their last PNG and the recorder its last converted
// picture while it does; the window's composer compares the remembered pixels row by row to
// redraw only what changed.
class FramePicture {
 public:
  // False until a frame is remembered (and after forget).
  bool remembered() const { return valid_; }
  bool sameAs(const Frame& frame) const {
    return sameColours(frame) && frame.width == last_.width && frame.height == last_.height &&
           frame.pixels == last_.pixels;
  }
  // The same DAC and blanking: each palette index looks as it did.
  bool sameColours(const Frame& frame) const {
    return valid_ && frame.blanked == last_.blanked &&
           std::memcmp(frame.palette, last_.palette, sizeof last_.palette) == 0;
  }
  void forget() { valid_ = false; }
  void remember(const Frame& frame) {
    last_.width = frame.width;
    last_.height = frame.height;
    last_.blanked = frame.blanked;
    last_.pixels = frame.pixels;
    std::memcpy(last_.palette, frame.palette, sizeof last_.palette);
    valid_ = true;
  }
  // The remembered picture as a frame (its other fields at their defaults).
  const Frame& last() const { return last_; }

 private:
  Frame last_;
  bool valid_ = false;
};

// A 6-bit DAC value as an 8-bit colour channel: v * 255 / 63, rounded to the nearest. The window,
// screenshots, captures and recordings all convert with this, so each shows the same colours.
inline uint8_t dacTo8(uint8_t v) { return static_cast<uint8_t>(((v & 0x3F) * 255 + 31) / 63); }

}  // namespace pc
