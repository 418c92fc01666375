// The sound output's pacer (see clock_sound.h): the hearing time of each buffer, the error of the
// music against machine time, its control, and a four-point cubic resampler.
#include "host/sound/clock_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {
namespace {

constexpr double smoothingSeconds = 0.25;  // the error is averaged over about this long
constexpr double proportional = 2.0;       // ratio change per second of error
constexpr double integralGain = 1.0;       // per second of error held for a second
constexpr uint32_t pullFrames = 256;       // the music is rendered at least this much at a time
constexpr double lateOpinionSeconds = 0.5;  // late requests move the hearing time over this long

int16_t toSample(double v) {
  return static_cast<int16_t>(std::clamp<long>(std::lrint(v), -32768, 32767));
}

// Catmull-Rom interpolation between b and c at t in [0, 1): exactly b at t = 0.
double cubic(double a, double b, double c, double d, double t) {
  return b + 0.5 * t * (c - a + t * (2 * a - 5 * b + 4 * c - d + t * (3 * (b - c) + d - a)));
}

}  // namespace

SoundPacer::SoundPacer(uint32_t rate, pc::SoundRender render, void* context)
    : rate_(rate), render_(render), context_(context), source_(2, 0) {}

void SoundPacer::start(int64_t startNs) { startNs_ = startNs; }

// Renders music until frame `upTo` is in the source.
void SoundPacer::pull(int64_t upTo) {
  const int64_t have = sourceBase_ + static_cast<int64_t>(source_.size() / 2);
  if (upTo < have) return;
  const auto frames = static_cast<uint32_t>(std::max<int64_t>(upTo + 1 - have, pullFrames));
  const size_t old = source_.size();
  source_.resize(old + 2 * static_cast<size_t>(frames));
  render_(source_.data() + old, frames, context_);
}

// Moves the music forward to `position` without playing what lies between.
void SoundPacer::skipTo(double position) {
  const auto first = static_cast<int64_t>(std::floor(position)) - 1;  // first neighbour kept
  const int64_t have = sourceBase_ + static_cast<int64_t>(source_.size() / 2);
  if (first > have) {
    std::vector<int16_t> discard;
    for (int64_t left = first - have; left > 0;) {
      const auto n = static_cast<uint32_t>(std::min<int64_t>(left, 4096));
      discard.resize(2 * static_cast<size_t>(n));
      render_(discard.data(), n, context_);
      left -= n;
    }
    source_.clear();
    sourceBase_ = first;
  }
  position_ = position;
}

void SoundPacer::resample(int16_t* out, uint32_t frames) {
  for (uint32_t f = 0; f < frames; ++f) {
    const auto i = static_cast<int64_t>(std::floor(position_));
    const double t = position_ - static_cast<double>(i);
    pull(i + 2);
    const int16_t* p = source_.data() + 2 * (i - 1 - sourceBase_);
    if (t == 0) {
      out[2 * f] = p[2];
      out[2 * f + 1] = p[3];
    } else {
      for (uint32_t c = 0; c < 2; ++c)
        out[2 * f + c] = toSample(cubic(p[c], p[2 + c], p[4 + c], p[6 + c], t));
    }
    position_ += ratio_;
  }
  // keep the music from the first neighbour of the next frame on
  const int64_t keep = static_cast<int64_t>(std::floor(position_)) - 1;
  if (keep > sourceBase_) {
    const auto drop = static_cast<size_t>(std::min<int64_t>(keep - sourceBase_,
                                                            static_cast<int64_t>(source_.size() / 2)));
    source_.erase(source_.begin(), source_.begin() + static_cast<std::ptrdiff_t>(2 * drop));
    sourceBase_ += static_cast<int64_t>(drop);
  }
}

void SoundPacer::fill(int16_t* out, uint32_t frames, int64_t nowNs, int64_t latencyNs,
                      bool standing) {
  if (standing) {
    // The device keeps playing what it holds, then this silence, which it goes on holding. The
    // music it held reaches past the moment machine time stopped: once it goes on, the music
    // waits for machine time to come back to it.
    std::memset(out, 0, static_cast<size_t>(frames) * 2 * sizeof(int16_t));
    chained_ = false;
    started_ = true;
    synced_ = false;
    return;
  }
  // When will this buffer be heard? Right after the one before it, while the device plays on:
  // that end is predicted from the device's rate as the control has found it. The moment the
  // device asks, plus its latency, is a second opinion: never earlier than the truth when the
  // device asks on time, later when its thread was woken late. So the prediction follows an
  // earlier opinion at once and a later one only a little; an opinion far earlier than the
  // prediction is a device taking several buffers at once, which queue up behind each other. A
  // device that has played all it was given (after a stall; its first buffer unless its queue was
  // filled before) plays at once.
  const double period = static_cast<double>(frames) / rate_;
  const int64_t asked = nowNs + latencyNs;
  int64_t heard;
  if (!started_)
    heard = queuedFromStart_ ? asked : nowNs;
  else if (chained_ && nowNs >= nextHeardNs_)
    heard = nowNs;
  else if (!chained_)
    heard = asked;
  else if (asked < nextHeardNs_ - latencyNs / 2)
    heard = nextHeardNs_;
  else if (asked < nextHeardNs_)
    heard = asked;
  else
    heard = nextHeardNs_ + static_cast<int64_t>(std::min(1.0, period / lateOpinionSeconds) *
                                                static_cast<double>(asked - nextHeardNs_));
  nextHeardNs_ = heard + static_cast<int64_t>(frames * ratio_ * 1e9 / rate_);
  chained_ = true;
  started_ = true;

  // `heard` is when the device plays the buffer; its output holds it a while longer
  const double due = static_cast<double>(heard + outputLatencyNs_ - startNs_) * rate_ / 1e9;
  const double error = due - position_;  // frames; positive: the music lags
  if (waitFrames_ == 0 && (!synced_ || std::fabs(error) > jumpSeconds * rate_)) {
    if (error > 0)
      skipTo(std::round(due));  // whole frames: unchanged samples while the ratio is 1
    else  // the music is ahead (or not due yet): it waits in silence until machine time comes
      waitFrames_ = static_cast<uint64_t>(std::llround(-error));
    synced_ = true;
    smoothedError_ = 0;
    ++jumps_;
  } else if (waitFrames_ == 0) {
    smoothedError_ += std::min(1.0, period / smoothingSeconds) * (error / rate_ - smoothedError_);
    const double correction = proportional * smoothedError_ + integralGain * integral_;
    // the integral learns the device's rate; it stops while the ratio is held at its limit
    if (std::fabs(correction) < maxCorrection) integral_ += smoothedError_ * period;
    ratio_ = 1 + std::clamp(correction, -maxCorrection, maxCorrection);
  }
  const auto silent = static_cast<uint32_t>(std::min<uint64_t>(frames, waitFrames_));
  waitFrames_ -= silent;
  std::memset(out, 0, static_cast<size_t>(silent) * 2 * sizeof(int16_t));
  resample(out + 2 * static_cast<size_t>(silent), frames - silent);
}

void HeardLatency::add(const ServerLatencyReport& r) {
  queue_[next_] = r.queueNs;
  sink_[next_] = r.sinkNs;
  next_ = (next_ + 1) % window;
  count_ = std::min(count_ + 1, window);
}

// The queue between the stream's refills stands at its target or a little below: the deepest
// of the last reports is what a buffer taken right after a refill waits behind.
int64_t HeardLatency::queueNs() const {
  if (count_ == 0) return deviceBufferNs_;
  return *std::max_element(queue_, queue_ + count_);
}

// The middle of the last reports: the sink's latency saws between a block and nothing, and a
// sink that has just been asked for a shorter latency than it had (a new stream on an idle
// sink) reports its old one for a moment.
int64_t HeardLatency::sinkNs() const {
  if (count_ == 0) return 0;
  int64_t sorted[window];
  std::copy(sink_, sink_ + count_, sorted);
  std::nth_element(sorted, sorted + count_ / 2, sorted + count_);
  return sorted[count_ / 2];
}

}  // namespace host
