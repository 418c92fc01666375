// The monitor's timing against the host's display: which of the machine's retrace frames the
// window shows at each refresh of the display it presents to. A pure function of the display's
// refresh moments and the frames' retrace times, so that any display can be tried on paper.
//
// Two modes, chosen by the viewer:
// - exact: at each refresh the newest frame the machine has finished, bit for bit. A display
//   slower than the machine's 70 Hz skips some frames, a faster one holds some for a second
//   refresh; no frame is held while a newer one is ready.
// - smooth: a display whose rate is not the machine's shows, at each refresh, the two retrace
//   frames around that refresh's moment blended by how near each one is, one retrace later
//   than the machine (so that the later of the two is finished). A display at the machine's
//   rate, and one without a fixed refresh (no vertical sync, or a variable rate), shows one
//   retrace per refresh in both modes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "pc/frame.h"

namespace host {

enum class PresentMode : uint8_t { exact, smooth };

// A frame handed to the window: latched at retrace `retrace`, at machine time `ns`. The machine
// shows that picture until the retrace of the next frame (frames come only when the picture
// changes, so one frame may stand for many retraces).
struct RetraceFrame {
  uint64_t retrace = 0;
  int64_t ns = 0;
};

// What one refresh shows: frame `frame` (an index into the frames given), or nothing yet (-1);
// in smooth mode maybe blended with the next frame `blendWith` at `weight` 256ths of it (1..255).
struct PresentChoice {
  int frame = -1;
  int blendWith = -1;
  uint16_t weight = 0;
};

// True when `mode` blends frames on a display refreshing every `refreshNs` (0: no fixed refresh)
// while the machine's retrace comes every `retraceNs`: smooth mode, a fixed refresh, and a rate
// more than 1% away from the machine's.
bool blendsFrames(PresentMode mode, int64_t refreshNs, int64_t retraceNs);

// The frame or blend to show at the refresh at machine time `refreshAt`, given the frames handed
// to the window so far in retrace order (a frame counts as finished from its `ns`). The window
// may forget the frames before the returned `frame`: later refreshes never choose them.
PresentChoice choosePresent(PresentMode mode, int64_t refreshNs, int64_t retraceNs, int64_t refreshAt,
                            const RetraceFrame* frames, size_t count);

// The frames a display that blends keeps for its schedule: smooth presentation blends two of the
// last three.
class RecentFrames {
 public:
  void add(const pc::Frame& frame) {
    frames_.push_back(frame);
    stamps_.push_back({frame.retrace, static_cast<int64_t>(frame.seconds * 1e9)});
    if (frames_.size() > kept) forgetBefore(1);
  }
  // choosePresent over the frames kept; the choice's indices are this one's.
  PresentChoice choose(PresentMode mode, int64_t refreshNs, int64_t retraceNs, int64_t refreshAt) const {
    return choosePresent(mode, refreshNs, retraceNs, refreshAt, stamps_.data(), stamps_.size());
  }
  const pc::Frame& operator[](int i) const { return frames_[static_cast<size_t>(i)]; }
  const pc::Frame& newest() const { return frames_.back(); }
  bool empty() const { return frames_.empty(); }
  void clear() {
    frames_.clear();
    stamps_.clear();
  }
  // Forgets the frames before frame `first` (later refreshes never choose them).
  void forgetBefore(int first) {
    for (int k = 0; k < first; ++k) {
      frames_.pop_front();
      stamps_.erase(stamps_.begin());
    }
  }

 private:
  static constexpr size_t kept = 3;
  std::deque<pc::Frame> frames_;
  std::vector<RetraceFrame> stamps_;
};

}  // namespace host
