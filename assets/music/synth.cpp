// Instrument recipes. Every sample is computed in floating point, normalised to its own peak and
// stored as 16-bit; the mix level is set by the sample's default volume and the score's volumes.
// Noise comes from a fixed linear congruential generator, so every build writes the same bytes.
#include "assets/music/synth.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace synth {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double samplePeak = 0.92;  // of full scale, after normalising

using Wave = std::vector<double>;

// ---- Building blocks ----

struct Noise {
  uint32_t seed;
  double next() {  // uniform in -1 .. 1
    seed = seed * 134775813u + 1u;
    return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
  }
};

// A one-pole low-pass at `hz` for a signal sampled at `rate`.
struct LowPass {
  double a, y = 0;
  LowPass(double hz, double rate) : a(1.0 - std::exp(-2.0 * pi * hz / rate)) {}
  double step(double x) { return y += a * (x - y); }
};

struct HighPass {
  LowPass low;
  HighPass(double hz, double rate) : low(hz, rate) {}
  double step(double x) { return x - low.step(x); }
};

// A state-variable filter; `band` is its band-pass output.
struct Svf {
  double f, q, low = 0, band = 0;
  Svf(double hz, double rate, double resonance)
      : f(2.0 * std::sin(pi * std::min(hz, rate / 6.0) / rate)), q(1.0 / resonance) {}
  void tune(double hz, double rate) { f = 2.0 * std::sin(pi * std::min(hz, rate / 6.0) / rate); }
  double step(double x) {
    low += f * band;
    const double high = x - low - q * band;
    band += f * high;
    return band;
  }
};

Wave zeros(double seconds, uint32_t rate) { return Wave(static_cast<size_t>(seconds * rate), 0.0); }

// Scales the wave to the common peak and stores it; a short fade at the end of an unlooped
// sample keeps its last frame from clicking.
void store(const Wave& w, Sample& s, bool fadeTail) {
  double peak = 1e-9;
  for (double v : w) peak = std::max(peak, std::fabs(v));
  const double scale = samplePeak * 32767.0 / peak;
  s.data.resize(w.size());
  const size_t fade = fadeTail ? std::min<size_t>(w.size(), 256) : 0;
  for (size_t i = 0; i < w.size(); ++i) {
    double v = w[i] * scale;
    if (i + fade >= w.size() && fade > 0) v *= static_cast<double>(w.size() - i) / fade;
    s.data[i] = static_cast<int16_t>(std::lrint(std::clamp(v, -32767.0, 32767.0)));
  }
}

// ---- Tonal sounds from harmonics ----
//
// A tone is a sum of voices (slightly detuned copies) of harmonic partials. Over a loop of
// cycleFrames * loopCycles frames every voice runs a whole number of cycles (loopCycles plus its
// offset), so every partial does too and the loop joins seamlessly. The attack before the loop
// may change the partials' levels over time (a filter closing); from the loop on they are fixed.
struct Tone {
  int loopCycles = 2;
  std::vector<int> voiceOffsets{0};  // cycles per loop added to loopCycles
  int harmonics = 20;
  std::function<double(int k)> level;  // sustained level of harmonic k (1-based)
  std::function<double(int k, double t)> attack = nullptr;  // level during the attack
  double attackSeconds = 0.0;
  double fadeInSeconds = 0.0;  // amplitude rise at the start
  bool randomPhases = false;
};

void makeTone(const Tone& tone, Sample& s) {
  const uint32_t rate = tonalRate;
  const size_t loop = static_cast<size_t>(cycleFrames) * tone.loopCycles;
  const size_t attackFrames =
      static_cast<size_t>(std::ceil(tone.attackSeconds * rate / cycleFrames)) * cycleFrames;
  Wave w(attackFrames + loop, 0.0);
  Noise phases{12345u};
  for (int offset : tone.voiceOffsets) {
    const double cyclesPerFrame = static_cast<double>(tone.loopCycles + offset) / loop;
    for (int k = 1; k <= tone.harmonics; ++k) {
      const double sustain = tone.level(k);
      const double phase = tone.randomPhases ? pi * phases.next() : 0.0;
      const double step = 2.0 * pi * k * cyclesPerFrame;
      for (size_t i = 0; i < w.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double a = (i < attackFrames && tone.attack) ? tone.attack(k, t) : sustain;
        if (a != 0.0) w[i] += a * std::sin(step * static_cast<double>(i % loop) + phase);
      }
    }
  }
  if (tone.fadeInSeconds > 0) {
    const size_t n = std::min(w.size(), static_cast<size_t>(tone.fadeInSeconds * rate));
    for (size_t i = 0; i < n; ++i) w[i] *= std::sin(0.5 * pi * static_cast<double>(i) / n);
  }
  store(w, s, false);
  s.loopStart = static_cast<uint32_t>(attackFrames);
  s.loopEnd = static_cast<uint32_t>(attackFrames + loop);
  s.c2spd = rate;
}

// A plucked or struck tone that dies away (no loop): harmonic k decays at base + k^2 * spread.
void makeDecayingTone(const std::function<double(int)>& level, int harmonics, double seconds,
                      double decay, double spread, Sample& s) {
  const uint32_t rate = tonalRate;
  Wave w = zeros(seconds, rate);
  const double f0 = static_cast<double>(rate) / cycleFrames;
  for (int k = 1; k <= harmonics; ++k) {
    const double a = level(k);
    const double d = decay + spread * k * k;
    for (size_t i = 0; i < w.size(); ++i) {
      const double t = static_cast<double>(i) / rate;
      w[i] += a * std::exp(-d * t) * std::sin(2.0 * pi * f0 * k * t);
    }
  }
  const size_t click = 40;  // soften the first frames
  for (size_t i = 0; i < std::min(click, w.size()); ++i) w[i] *= static_cast<double>(i) / click;
  store(w, s, true);
  s.c2spd = rate;
}

// Partials at arbitrary ratios of the fundamental, each with its own decay (bells, chimes).
struct Partial {
  double ratio, level, decay;
};

void makeBell(const std::vector<Partial>& partials, double seconds, Sample& s) {
  const uint32_t rate = tonalRate;
  Wave w = zeros(seconds, rate);
  const double f0 = static_cast<double>(rate) / cycleFrames;
  for (const Partial& p : partials) {
    for (size_t i = 0; i < w.size(); ++i) {
      const double t = static_cast<double>(i) / rate;
      w[i] += p.level * std::exp(-p.decay * t) * std::sin(2.0 * pi * f0 * p.ratio * t);
    }
  }
  for (size_t i = 0; i < std::min<size_t>(24, w.size()); ++i) w[i] *= i / 24.0;
  store(w, s, true);
  s.c2spd = rate;
}

double sawLevel(int k) { return 1.0 / k; }
double lowPassed(int k, double cutoffHarmonic) {  // a gentle 12 dB/octave slope
  const double r = k / cutoffHarmonic;
  return 1.0 / (1.0 + r * r);
}

// ---- Drums ----

void kick(Sample& s) {
  const uint32_t rate = drumRate;
  Wave w = zeros(0.5, rate);
  Noise noise{7u};
  LowPass clickFilter(3000, rate);
  double phase = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double hz = 46.0 + 120.0 * std::exp(-t / 0.03);
    phase += 2.0 * pi * hz / rate;
    const double body = std::sin(phase) * std::exp(-t / 0.30);
    const double click = clickFilter.step(noise.next()) * std::exp(-t / 0.004);
    w[i] = std::tanh(1.6 * body) + 0.5 * click;
  }
  store(w, s, true);
  s.c2spd = rate;
}

void snare(Sample& s) {
  const uint32_t rate = drumRate;
  Wave w = zeros(0.32, rate);
  Noise noise{11u};
  HighPass hp(900, rate);
  LowPass lp(9000, rate);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double tone =
        (std::sin(2 * pi * 185 * t) + 0.6 * std::sin(2 * pi * 330 * t)) * std::exp(-t / 0.045);
    const double rattle = lp.step(hp.step(noise.next())) * std::exp(-t / 0.10);
    w[i] = 0.8 * tone + 1.3 * rattle;
  }
  store(w, s, true);
  s.c2spd = rate;
}

void clap(Sample& s) {
  const uint32_t rate = drumRate;
  Wave w = zeros(0.35, rate);
  Noise noise{23u};
  Svf band(1300, rate, 2.0);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    double env = std::exp(-(t - 0.024) / 0.09) * (t >= 0.024);
    for (double burst : {0.0, 0.009, 0.017})
      if (t >= burst && t < burst + 0.008) env = std::max(env, std::exp(-(t - burst) / 0.003));
    w[i] = band.step(noise.next()) * env;
  }
  store(w, s, true);
  s.c2spd = rate;
}

void hat(Sample& s, double decaySeconds, double length, uint32_t seed) {
  const uint32_t rate = drumRate;
  Wave w = zeros(length, rate);
  Noise noise{seed};
  HighPass hp1(7000, rate), hp2(7000, rate);
  // A little metallic ring from detuned square waves under the noise.
  const double ratios[] = {1.0, 1.342, 1.2312, 1.6532, 1.9523, 2.1523};
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    double metal = 0;
    for (double r : ratios) metal += std::sin(2 * pi * 410 * r * t) > 0 ? 1.0 : -1.0;
    const double x = 0.7 * noise.next() + 0.08 * metal;
    w[i] = hp2.step(hp1.step(x)) * std::exp(-t / decaySeconds);
  }
  store(w, s, true);
  s.c2spd = rate;
}

void crash(Sample& s) {
  const uint32_t rate = drumRate;
  Wave w = zeros(2.2, rate);
  Noise noise{31u};
  HighPass hp(4200, rate);
  LowPass lp(14000, rate);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double env = std::exp(-t / 0.55) * std::min(1.0, t / 0.002);
    w[i] = lp.step(hp.step(noise.next())) * env;
  }
  store(w, s, true);
  s.c2spd = rate;
}

void tom(Sample& s) {
  const uint32_t rate = drumRate;
  Wave w = zeros(0.5, rate);
  Noise noise{41u};
  LowPass lp(2000, rate);
  double phase = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    phase += 2 * pi * (95.0 + 60.0 * std::exp(-t / 0.08)) / rate;
    w[i] =
        std::sin(phase) * std::exp(-t / 0.22) + 0.2 * lp.step(noise.next()) * std::exp(-t / 0.02);
  }
  store(w, s, true);
  s.c2spd = rate;
}

void rim(Sample& s) {
  const uint32_t rate = drumRate;
  Wave w = zeros(0.12, rate);
  Noise noise{43u};
  Svf band(1750, rate, 6.0);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double x =
        (i < 40 ? noise.next() : 0.0) + 0.4 * std::sin(2 * pi * 820 * t) * std::exp(-t / 0.015);
    w[i] = band.step(x) * std::exp(-t / 0.03) + 0.3 * x;
  }
  store(w, s, true);
  s.c2spd = rate;
}

void shaker(Sample& s) {
  const uint32_t rate = drumRate;
  Wave w = zeros(0.14, rate);
  Noise noise{47u};
  Svf band(6500, rate, 1.5);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double env = std::sin(pi * std::min(1.0, t / 0.14)) * std::exp(-t / 0.05);
    w[i] = band.step(noise.next()) * env;
  }
  store(w, s, true);
  s.c2spd = rate;
}

// Noise through a rising resonant band-pass, growing louder: the sweep before a hit.
void riser(Sample& s) {
  const uint32_t rate = drumRate;
  const double length = 3.5;
  Wave w = zeros(length, rate);
  Noise noise{53u};
  Svf band(300, rate, 3.0);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double x = t / length;
    band.tune(300.0 * std::pow(25.0, x), rate);
    w[i] = band.step(noise.next()) * x * x;
  }
  store(w, s, true);
  s.c2spd = rate;
}

// A deep boom with a burst of noise: the big hits.
void impact(Sample& s) {
  const uint32_t rate = drumRate;
  Wave w = zeros(2.4, rate);
  Noise noise{59u};
  LowPass lp(2500, rate);
  double phase = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    phase += 2 * pi * (38.0 + 70.0 * std::exp(-t / 0.12)) / rate;
    const double boom = std::tanh(2.0 * std::sin(phase)) * std::exp(-t / 0.7);
    const double burst = lp.step(noise.next()) * std::exp(-t / 0.25);
    w[i] = boom + 0.6 * burst;
  }
  store(w, s, true);
  s.c2spd = rate;
}

// ---- Tonal recipes ----

void bass(Sample& s) {
  Tone t;
  t.loopCycles = 2;
  t.harmonics = 40;
  t.level = [](int k) { return sawLevel(k) * lowPassed(k, 5.0) + (k == 1 ? 0.5 : 0.0); };
  t.attackSeconds = 0.18;
  t.attack = [](int k, double time) {
    const double cutoff = 5.0 + 22.0 * std::exp(-time / 0.05) * (1.0 - time / 0.18);
    return sawLevel(k) * lowPassed(k, cutoff) + (k == 1 ? 0.5 : 0.0);
  };
  makeTone(t, s);
}

void subBass(Sample& s) {
  Tone t;
  t.loopCycles = 1;
  t.harmonics = 3;
  t.level = [](int k) { return k == 1 ? 1.0 : (k == 2 ? 0.18 : 0.06); };
  makeTone(t, s);
}

void lead(Sample& s) {
  Tone t;
  t.loopCycles = 128;
  t.voiceOffsets = {0, 1};
  t.harmonics = 16;  // its top notes (A6) stay clear of the output's upper band edge
  // A saw and a square an octave apart: bright but round.
  t.level = [](int k) { return (sawLevel(k) + (k % 2 ? 0.6 / k : 0.0)) * lowPassed(k, 9.0); };
  t.attackSeconds = 0.06;
  t.attack = [](int k, double time) {
    return (sawLevel(k) + (k % 2 ? 0.6 / k : 0.0)) * lowPassed(k, 9.0 + 10.0 * (1 - time / 0.06));
  };
  t.randomPhases = true;
  makeTone(t, s);
}

void softLead(Sample& s) {  // a flute-like voice: few harmonics, slow onset
  Tone t;
  t.loopCycles = 128;
  t.voiceOffsets = {0, 1};
  t.harmonics = 8;
  t.level = [](int k) { return k == 1 ? 1.0 : 0.35 / (k * k); };
  t.fadeInSeconds = 0.05;
  t.randomPhases = true;
  makeTone(t, s);
}

void pad(Sample& s) {
  Tone t;
  t.loopCycles = 128;
  t.voiceOffsets = {-2, -1, 0, 1, 2};
  t.harmonics = 24;
  t.level = [](int k) { return sawLevel(k) * lowPassed(k, 4.0); };
  t.fadeInSeconds = 0.06;  // soft, but a chord change leaves no gap; swells are volume slides
  t.randomPhases = true;
  makeTone(t, s);
}

void warmPad(Sample& s) {  // strings: odd-heavy, soft top
  Tone t;
  t.loopCycles = 128;
  t.voiceOffsets = {-1, 0, 1};
  t.harmonics = 18;
  t.level = [](int k) { return (k % 2 ? 1.0 : 0.45) / (k * std::sqrt(static_cast<double>(k))); };
  t.fadeInSeconds = 0.08;
  t.randomPhases = true;
  makeTone(t, s);
}

void choir(Sample& s) {  // an "ah": harmonics shaped by three formant humps
  Tone t;
  t.loopCycles = 128;
  t.voiceOffsets = {-1, 0, 1};
  t.harmonics = 24;
  t.level = [](int k) {
    const double hz = 261.6 * k;
    auto hump = [hz](double centre, double width) {
      const double d = (hz - centre) / width;
      return std::exp(-d * d);
    };
    return (hump(700, 260) + 0.6 * hump(1150, 300) + 0.25 * hump(2600, 500) + 0.2 / k);
  };
  t.fadeInSeconds = 0.08;
  t.randomPhases = true;
  makeTone(t, s);
}

void pluck(Sample& s) {
  makeDecayingTone([](int k) { return sawLevel(k) * lowPassed(k, 12.0); }, 24, 1.2, 2.2, 0.05, s);
}

void arp(Sample& s) {  // short and bright, for sixteenth-note arpeggios
  makeDecayingTone([](int k) { return sawLevel(k) + (k % 2 ? 0.3 / k : 0.0); }, 14, 0.45, 7.0, 0.12,
                   s);
}

void epiano(Sample& s) {  // a soft electric piano: two-operator FM with a fading index
  const uint32_t rate = tonalRate;
  Wave w = zeros(2.2, rate);
  const double f0 = static_cast<double>(rate) / cycleFrames;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double index = 0.35 + 2.2 * std::exp(-t / 0.12);
    const double tine = std::sin(2 * pi * f0 * t + index * std::sin(2 * pi * f0 * t));
    const double bell = 0.12 * std::sin(2 * pi * f0 * 14.0 * t) * std::exp(-t / 0.05);
    w[i] = (tine * std::exp(-t / 0.9) + bell) * std::min(1.0, t / 0.002);
  }
  store(w, s, true);
  s.c2spd = rate;
}

void bell(Sample& s) {
  makeBell({{1.0, 1.0, 1.1},
            {2.0, 0.5, 1.6},
            {2.76, 0.35, 2.4},
            {4.07, 0.2, 3.5},
            {5.43, 0.12, 5.0},
            {0.5, 0.25, 1.0}},
           3.0, s);
}

void chime(Sample& s) {  // glassy and short, for the reveal accents
  makeBell({{1.0, 1.0, 2.0}, {3.0, 0.3, 4.0}, {5.4, 0.15, 7.0}, {8.9, 0.06, 10.0}}, 1.6, s);
}

// A chord stab without a third (root, fifth, octave and the octave below) of sawtooth, dying
// away: it fits every degree of the scale it is played on.
void stab(Sample& s) {
  const uint32_t rate = tonalRate;
  Wave w = zeros(0.9, rate);
  const double f0 = static_cast<double>(rate) / cycleFrames;
  const double ratios[] = {1.0, std::pow(2.0, 7 / 12.0), 2.0, 0.5};
  for (double r : ratios) {
    for (int k = 1; k <= 12; ++k) {
      const double a = sawLevel(k) * (r == 0.5 ? 0.8 : 1.0);
      for (size_t i = 0; i < w.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double d = 3.5 + 0.4 * k;
        w[i] += a * std::exp(-d * t) * std::sin(2 * pi * f0 * r * k * t + r);
      }
    }
  }
  for (size_t i = 0; i < 30; ++i) w[i] *= i / 30.0;
  store(w, s, true);
  s.c2spd = rate;
}

const std::map<std::string, void (*)(Sample&)>& recipes() {
  static const std::map<std::string, void (*)(Sample&)> table = {
      {"kick", kick},
      {"snare", snare},
      {"clap", clap},
      {"hatclosed", [](Sample& s) { hat(s, 0.035, 0.14, 13u); }},
      {"hatopen", [](Sample& s) { hat(s, 0.22, 0.6, 17u); }},
      {"crash", crash},
      {"tom", tom},
      {"rim", rim},
      {"shaker", shaker},
      {"riser", riser},
      {"impact", impact},
      {"bass", bass},
      {"subbass", subBass},
      {"lead", lead},
      {"softlead", softLead},
      {"pad", pad},
      {"warmpad", warmPad},
      {"choir", choir},
      {"pluck", pluck},
      {"arp", arp},
      {"epiano", epiano},
      {"bell", bell},
      {"chime", chime},
      {"stab", stab},
  };
  return table;
}

}  // namespace

bool makeInstrument(const std::string& recipe, Sample& sample) {
  const auto& table = recipes();
  const auto it = table.find(recipe);
  if (it == table.end()) return false;
  it->second(sample);
  return true;
}

std::vector<std::string> recipeNames() {
  std::vector<std::string> names;
  for (const auto& entry : recipes()) names.push_back(entry.first);
  return names;
}

}  // namespace synth
