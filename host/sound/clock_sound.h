// Keeps the music in step with the machine clock at the sound output. Machine time follows the
// host alone; the audio device takes buffers at its own rate, which may be a little off, and may
// start late, stall or stop. Each buffer the device takes is filled with the music resampled by a
// ratio close to 1, steered so that the music heard at any moment is the music machine time has
// reached then: the error between the two (the music's position against machine time at the
// moment the buffer will be heard) is smoothed and fed to a proportional-integral control of the
// ratio, whose integral settles on the device's real rate. An error too large to steer away (the
// device started late or stalled, so the music would lag) is closed at once: the music jumps to
// its due position. While the machine is paused the device gets silence and the music stands.
//
// The pacer knows no device and no clock of its own: it is driven with the machine time of each
// buffer, so that it can be run by a simulated device and a simulated clock.
#pragma once
#include <cstdint>
#include <vector>

#include "host/sound/sound.h"

namespace host {

class SoundPacer {
 public:
  // The music comes from `render` at `rate` frames a second; the device takes frames at about
  // the same rate.
  SoundPacer(uint32_t rate, pc::SoundRender render, void* context);

  // The machine time at which the music's first frame is due.
  void start(int64_t startNs);
  // How long the device's output takes from playing a frame to its being heard, beyond the
  // buffers it holds (a sound server's sink, the hardware): every buffer is heard this much
  // later than the device plays it, the first one too.
  void setOutputLatency(int64_t ns) { outputLatencyNs_ = ns; }
  // The device's queue is full (of silence) before it takes its first buffer, as it is before
  // every later one: the first buffer too waits the latency the device is asked with. (Otherwise
  // the first buffer is taken as played at once, by a device that starts with it.)
  void setQueuedFromStart(bool queued) { queuedFromStart_ = queued; }

  // Fills `frames` interleaved stereo frames that the device takes now. `nowNs` is machine time
  // now, `latencyNs` how long the device holds a buffer taken now before it is heard, and
  // `standing` says that machine time stands still (paused).
  void fill(int16_t* out, uint32_t frames, int64_t nowNs, int64_t latencyNs, bool standing);

  // Music frames taken so far: the music's position after the last buffer.
  double position() const { return position_; }
  // Music frames per device frame in the last buffer.
  double ratio() const { return ratio_; }
  // How often the music jumped to its due position (the first buffer counts).
  uint32_t jumps() const { return jumps_; }

  static constexpr double jumpSeconds = 0.04;   // an error beyond this is closed at once
  static constexpr double maxCorrection = 0.02;  // the ratio stays within 1 +- this

 private:
  void pull(int64_t upTo);
  void skipTo(double position);
  void resample(int16_t* out, uint32_t frames);

  uint32_t rate_;
  pc::SoundRender render_;
  void* context_;
  int64_t startNs_ = 0;
  int64_t outputLatencyNs_ = 0;
  bool queuedFromStart_ = false;
  bool synced_ = false;
  double position_ = 0;  // music frame of the next output frame
  double ratio_ = 1;
  uint32_t jumps_ = 0;
  double smoothedError_ = 0;  // seconds, music due minus music taken
  double integral_ = 0;       // second-seconds
  int64_t nextHeardNs_ = 0;   // earliest the next buffer can be heard: after the last one
  bool chained_ = false;      // nextHeardNs_ holds: the last buffer was music
  bool started_ = false;      // the device has taken a buffer
  uint64_t waitFrames_ = 0;   // silence still owed before the music goes on
  std::vector<int16_t> source_;  // music frames [sourceBase_, sourceBase_ + size / 2)
  int64_t sourceBase_ = -1;      // frame -1 is silence, the first neighbour of the start
};

// What a sound server reports of an output stream (see sound_server.h).
struct ServerLatencyReport {
  int64_t queueNs = 0;            // the stream's queue on the server now
  int64_t sinkNs = 0;             // the sink's latency now
};

// The latency the pacer is told from a series of reports: the queue ahead of a buffer the device
// takes (the device takes one when the server's queue has room for it, and the buffer goes in
// behind what the queue holds), and the sink's latency every buffer waits beyond that. A sink's
// latency saws down and up as it takes the queue's sound in blocks: the middle of the last
// reports stands for it.
class HeardLatency {
 public:
  explicit HeardLatency(int64_t deviceBufferNs) : deviceBufferNs_(deviceBufferNs) {}
  void add(const ServerLatencyReport& r);
  // A server has reported: the device's queue is full when it takes a buffer, the first too.
  bool known() const { return count_ > 0; }
  // The latency the device is asked with (see SoundPacer::fill): without a report, one buffer.
  int64_t queueNs() const;
  // The output latency beyond it (SoundPacer::setOutputLatency): without a report, none.
  int64_t sinkNs() const;

  static constexpr int window = 16;  // the reports kept
  // How often the server is asked: an interval that no common block of a sink divides, so that
  // the reports fall at every phase of the sink's saw.
  static constexpr int askEveryMs = 107;

 private:
  int64_t deviceBufferNs_;
  int64_t queue_[window] = {}, sink_[window] = {};
  int count_ = 0, next_ = 0;
};

}  // namespace host
