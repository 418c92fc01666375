// The music against the machine clock, heard through a simulated audio device on a simulated
// host clock: devices that start late, run 1% fast or slow, stall for half a second or vanish,
// and a viewer's pause. The music is a click every quarter second; the test listens to what the
// device plays and when, and checks each click against the machine time at which it is heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "pc/clock/clock_real.h"
#include "host/sound/clock_sound.h"

namespace {

constexpr uint32_t rate = 44100;
constexpr double clickEvery = 0.25;  // seconds of music between clicks
constexpr uint32_t clickFrames = rate / 4;
constexpr int16_t clickLevel = 20000;
constexpr int clickIds = 16;  // the right channel tells clicks apart: (k % 16 + 1) / 16 of the left
constexpr double startSeconds = 1.0;  // machine time at which the music starts
constexpr double retrace = 0.014;     // picture and sound stay this close
constexpr double clockBound = 0.05;   // machine time stays this close to the wall clock

int64_t ns(double seconds) { return std::llround(seconds * 1e9); }

// The music: silence with a click every quarter second, frame 0 being a click.
struct ClickMusic {
  uint64_t frame = 0;
};

void renderClicks(int16_t* samples, uint32_t frames, void* context) {
  auto& music = *static_cast<ClickMusic*>(context);
  for (uint32_t f = 0; f < frames; ++f, ++music.frame) {
    const bool click = music.frame % clickFrames == 0;
    const auto k = static_cast<int>(music.frame / clickFrames);
    samples[2 * f] = click ? clickLevel : 0;
    samples[2 * f + 1] = click ? static_cast<int16_t>(clickLevel * (k % clickIds + 1) / clickIds) : 0;
  }
}

struct Device {
  double startDelay = 0;    // seconds after the music starts before the device takes a buffer
  double rateFactor = 1;    // its real rate against the nominal one
  double stallAt = -1;      // it takes nothing for stallFor seconds from here (wall time)
  double stallFor = 0;
  double vanishAt = 1e9;    // from here it takes nothing and plays nothing
  double pauseAt = -1;      // the viewer pauses the machine here (wall time) ...
  double pauseFor = 0;      // ... for this long
  double lateBy = 0;        // each buffer is asked for up to this many seconds late (less than
                            // a buffer: the device never runs dry)
  uint32_t bufferFrames = 1024;
  double outputLatency = 0;  // what it plays is heard this much later (a server's sink) ...
  double toldLatency = -1;   // ... and what the output tells the pacer of it (-1: the same)
  double returnAt = -1;      // after vanishing, a device opened afresh from here (wall time)
};

struct Click {
  double heardAt;   // wall time
  double machine;   // machine time then
  double music;     // the click's own time in the music
};

struct Listening {
  std::vector<Click> clicks;
  double worstClock = 0;  // largest distance between machine time and wall time less the pause
  double lowestRatio = 1, highestRatio = 1;
  double settledRatio = 0;  // the mean ratio over the last third of the run
  double deviceStartedAt = 0;
  uint32_t jumps = 0;
};

// Machine time at wall time w, worked out from the schedule alone (wall 0 is machine 0).
double machineAt(const Device& d, double w) {
  if (d.pauseAt < 0 || w < d.pauseAt) return w;
  if (w < d.pauseAt + d.pauseFor) return d.pauseAt;
  return w - d.pauseFor;
}

// The viewer's pause of a schedule: the machine paused at pauseAt and resumed pauseFor later.
struct ViewerPause {
  bool paused = false, resumed = false;
  void at(const Device& d, pc::ClockRecord& clock, double t) {
    if (d.pauseAt >= 0 && !paused && t >= d.pauseAt) {
      pc::pauseClock(clock, ns(d.pauseAt), pc::realClockNs(clock, ns(d.pauseAt)), true);
      paused = true;
    }
    if (paused && !resumed && t >= d.pauseAt + d.pauseFor) {
      pc::resumeClock(clock, ns(d.pauseAt + d.pauseFor));
      resumed = true;
    }
  }
};

// The device holds two buffers: it asks for the next one as soon as only the one it plays is
// left, and when it has run dry it starts playing the next buffer at once.
Listening play(Device d, double seconds) {
  ClickMusic music;
  host::SoundPacer pacer(rate, renderClicks, &music);
  pc::ClockRecord clock{};
  clock.epochNs = 0;
  pacer.start(ns(startSeconds));
  pacer.setOutputLatency(ns(d.toldLatency >= 0 ? d.toldLatency : d.outputLatency));
  const double deviceRate = rate * d.rateFactor;
  const uint32_t bufferFrames = d.bufferFrames;
  const double bufferSeconds = bufferFrames / deviceRate;
  const int64_t latency = ns(static_cast<double>(bufferFrames) / rate);
  ViewerPause pause;
  uint64_t lateness = 1;
  double ratioSum = 0;
  int ratioCount = 0;

  Listening run;
  run.deviceStartedAt = startSeconds + d.startDelay;
  double t = run.deviceStartedAt, playEnd = t;
  std::vector<int16_t> buffer(2 * bufferFrames);
  while (t < startSeconds + seconds) {
    if (t >= d.vanishAt) {
      if (d.returnAt < d.vanishAt) break;
      // the new device starts empty: it plays its first buffer at once
      t = playEnd = std::max(t, d.returnAt);
      d.vanishAt = 1e9;
    }
    if (t >= d.stallAt && t < d.stallAt + d.stallFor) {
      t = d.stallAt + d.stallFor;
      continue;
    }
    pause.at(d, clock, t);
    const int64_t machineNow = pc::realClockNs(clock, ns(t));
    run.worstClock = std::max(run.worstClock, std::fabs(machineNow / 1e9 - machineAt(d, t)));
    pacer.fill(buffer.data(), bufferFrames, machineNow, latency, clock.paused.load() != 0);
    if (!clock.paused.load()) {
      run.lowestRatio = std::min(run.lowestRatio, pacer.ratio());
      run.highestRatio = std::max(run.highestRatio, pacer.ratio());
    }
    if (t > startSeconds + seconds * 2 / 3) {
      ratioSum += pacer.ratio();
      ++ratioCount;
    }

    const double heard = std::max(t, playEnd);
    for (uint32_t f = 0; f < bufferFrames; ++f) {
      const int16_t v = buffer[2 * f];
      const int16_t before = f > 0 ? buffer[2 * f - 2] : 0;
      const int16_t after = f + 1 < bufferFrames ? buffer[2 * f + 2] : 0;
      if (v < clickLevel / 4 || v < before || v <= after) continue;  // the peak of a click
      const double w = heard + f / deviceRate + d.outputLatency;
      const int id = static_cast<int>(std::lround(clickIds * static_cast<double>(buffer[2 * f + 1]) / v)) - 1;
      // the click nearest to the machine's music time that carries this id
      const double due = (machineAt(d, w) - startSeconds) / clickEvery;
      double k = std::round((due - id) / clickIds) * clickIds + id;
      run.clicks.push_back({w, machineAt(d, w), k * clickEvery});
    }
    playEnd = heard + bufferSeconds;
    // a scheduler that wakes the device's thread late: the same pseudo-random lateness each run
    lateness = (lateness * 1103515245 + 12345) % 2147483648;
    const double late = d.lateBy * static_cast<double>(lateness % 1000) / 1000;
    t = std::max(t, playEnd - bufferSeconds + late);
  }
  run.jumps = pacer.jumps();
  run.settledRatio = ratioCount > 0 ? ratioSum / ratioCount : 0;
  return run;
}

double worstError(const Listening& run) {
  double worst = 0;
  for (const Click& c : run.clicks)
    worst = std::max(worst, std::fabs(c.machine - startSeconds - c.music));
  return worst;
}

TEST(SoundClock, MusicHeardStaysWithinOneRetraceOfMachineTime) {
  struct Case {
    const char* name;
    Device device;
  } cases[] = {
      {"nominal", {}},
      {"late start by 2 s", {.startDelay = 2}},
      {"1% fast", {.rateFactor = 1.01}},
      {"1% slow", {.rateFactor = 0.99}},
      {"stall of 500 ms", {.stallAt = 6, .stallFor = 0.5}},
      {"late, slow and stalling", {.startDelay = 2, .rateFactor = 0.99, .stallAt = 9, .stallFor = 0.5}},
      {"woken up to 20 ms late", {.lateBy = 0.02}},
      {"1% fast, woken late", {.rateFactor = 1.01, .lateBy = 0.02}},
      {"1% slow, woken up to 30 ms late, 93 ms buffers", {.rateFactor = 0.99, .lateBy = 0.03, .bufferFrames = 4096}},
      {"late, 1% fast, stalling, 93 ms buffers",
       {.startDelay = 2, .rateFactor = 1.01, .stallAt = 9, .stallFor = 0.5, .bufferFrames = 4096}},
  };
  const double seconds = 30;
  for (const Case& c : cases) {
    const Listening run = play(c.device, seconds);
    EXPECT_LE(run.worstClock, clockBound) << c.name;
    EXPECT_LE(worstError(run), retrace) << c.name;
    // the music joins at its due position as soon as the device runs: its first click is the
    // next one due, not the music's start
    ASSERT_FALSE(run.clicks.empty()) << c.name;
    EXPECT_LE(run.clicks.front().heardAt, run.deviceStartedAt + clickEvery + 0.05) << c.name;
    // a click for every quarter second heard, apart from the ones a stall silenced
    const double heardSeconds = startSeconds + seconds - run.deviceStartedAt - c.device.stallFor;
    EXPECT_GE(run.clicks.size() + 2, static_cast<size_t>(heardSeconds / clickEvery)) << c.name;
    for (size_t i = 1; i < run.clicks.size(); ++i)
      ASSERT_GT(run.clicks[i].music, run.clicks[i - 1].music) << c.name << " click " << i;
    // gentle: the pitch never moves by more than the control's bound, and over the last ten
    // seconds the ratio has settled on the device's real rate
    EXPECT_GE(run.lowestRatio, 1 - host::SoundPacer::maxCorrection - 1e-12) << c.name;
    EXPECT_LE(run.highestRatio, 1 + host::SoundPacer::maxCorrection + 1e-12) << c.name;
    EXPECT_NEAR(run.settledRatio, 1 / c.device.rateFactor, 0.001) << c.name;
    // a device that never stalls hears the music jump once, when it starts
    if (c.device.stallFor == 0) {
      EXPECT_EQ(run.jumps, 1u) << c.name;
    }
  }
}

// Picture and sound at the moments a viewer compares them: the picture shows machine time (the
// window shows each retrace at its own time), the sound is what the device plays, heard as late as
// the device's output really holds it. A device with a latency of its own beyond its buffers, a
// part's output whose device comes late (it opens beside the program, which goes on drawing), a
// sound server lost and back, the whole process stopped, a pause: through each of them the music
// heard is within a retrace of the picture, and after each the sound is back within a second.
TEST(SoundClock, PictureAndSoundMeetThroughEveryDisturbance) {
  struct Case {
    const char* name;
    Device device;
    double backAt;  // wall time at which the disturbance is over
  } cases[] = {
      {"a sink of 60 ms after 186 ms buffers", {.bufferFrames = 8192, .outputLatency = 0.06}, startSeconds},
      {"a sink of 30 ms, woken up to 20 ms late", {.lateBy = 0.02, .outputLatency = 0.03}, startSeconds},
      {"the device up 0.4 s after the music's start", {.startDelay = 0.4, .outputLatency = 0.03}, startSeconds + 0.4},
      {"the device up 2 s late, 186 ms buffers",
       {.startDelay = 2, .bufferFrames = 8192, .outputLatency = 0.05}, startSeconds + 2},
      {"the server gone at 7 s and back at 10 s", {.vanishAt = 7, .outputLatency = 0.03, .returnAt = 10}, 10},
      {"the same with 186 ms buffers",
       {.vanishAt = 7, .bufferFrames = 8192, .outputLatency = 0.03, .returnAt = 10}, 10},
      {"the process stopped for 5 s", {.stallAt = 6, .stallFor = 5, .outputLatency = 0.03}, 11},
      {"a pause of 3 s", {.pauseAt = 8, .pauseFor = 3, .outputLatency = 0.03}, 11},
      {"a pause of 3 s, 186 ms buffers, 1% slow",
       {.rateFactor = 0.99, .pauseAt = 8, .pauseFor = 3, .bufferFrames = 8192, .outputLatency = 0.05}, 11},
  };
  for (const Case& c : cases) {
    const Device& d = c.device;
    const Listening run = play(d, 20);
    ASSERT_FALSE(run.clicks.empty()) << c.name;
    // While the picture stands paused, the device still plays what it held when the pause began
    // (its buffers cannot be taken back) and then silence; everything else is within a retrace.
    const double held = 2 * d.bufferFrames / (rate * d.rateFactor) + d.outputLatency;
    double worst = 0;
    for (const Click& k : run.clicks) {
      if (d.pauseAt >= 0 && k.heardAt >= d.pauseAt && k.heardAt < d.pauseAt + d.pauseFor) {
        EXPECT_LT(k.heardAt, d.pauseAt + held + 0.001) << c.name;
        continue;
      }
      worst = std::max(worst, std::fabs(k.machine - startSeconds - k.music));
    }
    EXPECT_LE(worst, retrace) << c.name;
    // the first click heard after the disturbance: within a second (a quarter second apart)
    auto back = std::find_if(run.clicks.begin(), run.clicks.end(), [&](const Click& k) { return k.heardAt >= c.backAt; });
    ASSERT_NE(back, run.clicks.end()) << c.name;
    EXPECT_LE(back->heardAt, c.backAt + 1.0) << c.name;
  }
  // What the pacer is not told of the output's latency shows as that much error: the sound is
  // ahead of the picture by it (which is why the output must tell it).
  const Listening untold = play({.bufferFrames = 8192, .outputLatency = 0.09, .toldLatency = 0}, 20);
  EXPECT_NEAR(worstError(untold), 0.09, 0.01);
}

// A device behind a sound server, as SDL's output to one works: the device opens playing silence
// (SDL opens it paused), and takes its next buffer once the last one is all in the server's queue,
// which holds less than a buffer; the server's sink takes the queue's sound in blocks, its latency
// sawing from a block down to nothing. Every frame written is heard one frame after the one
// before it, from the moment the device opened. The server reports the queue's depth and the
// sink's latency when asked (as often as the output's keeper asks), and the output tells the
// pacer what HeardLatency makes of the reports; unasked, the pacer hears each buffer one buffer
// later, as SDL's buffer alone implies.
struct ServerDevice {
  double openDelay = 0.2;   // seconds from the music's due start until the device opens
  double askFor = 0.01;     // the first report's wait, while the device plays silence
  double queue = 0.108;     // the server's queue
  double block = 0.02;      // the sink's block: its latency saws from this to nothing
  double pauseAt = -1, pauseFor = 0;
  bool asked = true;        // the output asks the server
  uint32_t bufferFrames = 8192;
};

Listening playBehindServer(const ServerDevice& d, double seconds) {
  ClickMusic music;
  host::SoundPacer pacer(rate, renderClicks, &music);
  pc::ClockRecord clock{};
  clock.epochNs = 0;
  pacer.start(ns(startSeconds));
  const double bufferSeconds = static_cast<double>(d.bufferFrames) / rate;
  host::HeardLatency heard(ns(bufferSeconds));
  const double opened = startSeconds + d.openDelay;
  auto sinkAt = [&](double w) { return d.block - std::fmod(w, d.block); };
  auto ask = [&](double w) {
    if (d.asked) heard.add({ns(d.queue), ns(sinkAt(w))});
  };
  ask(opened + d.askFor);
  pacer.setQueuedFromStart(heard.known());
  const Device schedule{.pauseAt = d.pauseAt, .pauseFor = d.pauseFor};

  Listening run;
  run.deviceStartedAt = opened;
  // the silence SDL plays until the device is started: whole buffers, the first at the opening
  uint64_t written = 0;  // frames handed to the server, heard from `opened` on one after another
  const double askEvery = host::HeardLatency::askEveryMs / 1000.0;
  double t = opened, nextAsk = opened + d.askFor + askEvery;
  auto heardAt = [&](uint64_t frame) { return opened + static_cast<double>(frame) / rate; };
  // the device takes a buffer once the last one is all in the queue: the sink has taken enough
  // at one of its blocks that the queue has room for the rest
  auto nextCall = [&](double from) {
    const double end = heardAt(written);
    double w = std::ceil((end - d.queue - d.block) / d.block) * d.block;  // a block's moment
    while (w + sinkAt(w + 1e-9) + d.queue < end - 1e-9) w += d.block;
    return std::max(from, w + 1e-6);
  };
  while (t < opened + d.askFor) {
    written += d.bufferFrames;
    t = nextCall(t);
  }
  ViewerPause pause;
  std::vector<int16_t> buffer(2 * d.bufferFrames);
  while (t < startSeconds + seconds) {
    while (nextAsk <= t) {
      ask(nextAsk);
      nextAsk += askEvery;
    }
    pause.at(schedule, clock, t);
    pacer.setOutputLatency(heard.sinkNs());
    pacer.fill(buffer.data(), d.bufferFrames, pc::realClockNs(clock, ns(t)), heard.queueNs(), clock.paused.load() != 0);
    for (uint32_t f = 0; f < d.bufferFrames; ++f) {
      const int16_t v = buffer[2 * f];
      const int16_t before = f > 0 ? buffer[2 * f - 2] : 0;
      const int16_t after = f + 1 < d.bufferFrames ? buffer[2 * f + 2] : 0;
      if (v < clickLevel / 4 || v < before || v <= after) continue;  // the peak of a click
      const double w = heardAt(written + f);
      const int id = static_cast<int>(std::lround(clickIds * static_cast<double>(buffer[2 * f + 1]) / v)) - 1;
      const double due = (machineAt(schedule, w) - startSeconds) / clickEvery;
      const double k = std::round((due - id) / clickIds) * clickIds + id;
      run.clicks.push_back({w, machineAt(schedule, w), k * clickEvery});
    }
    written += d.bufferFrames;
    t = nextCall(t);
  }
  return run;
}

// The moments a viewer compares: a part's music start (the device opens beside the program, a
// little after the music was due) and the music going on after a pause. The picture shows machine
// time; each click is heard when the server plays it. Told what the server reports, the pacer
// keeps every click heard within a retrace of the picture from the first one on, on a sink that
// takes its sound in blocks of 20 ms (as a running sink of a desktop's server, or the measuring
// scripts' null sink, does). A sink of coarse blocks leaves the moment a buffer is first heard
// uncertain by up to a block: the pacer then stays within half a block. With only its buffer to go
// by (as the output did before it asked the server), a music start comes late and the sound then
// runs ahead by what the buffer's length and the server's real latency differ.
TEST(SoundClock, PictureAndSoundMeetBehindASoundServer) {
  struct Case {
    const char* name;
    ServerDevice device;
    double from;   // the clicks compared: heard from here (wall time) for a second
    double bound;  // how far a click heard may be from the picture
  } cases[] = {
      {"a part's music start", {}, startSeconds, retrace},
      {"a part's start, the device up 50 ms late, a deeper queue", {.openDelay = 0.05, .queue = 0.16}, startSeconds,
       retrace},
      {"after a pause of 3 s", {.pauseAt = 8, .pauseFor = 3}, 11, retrace},
      {"after a pause of 1 s, the device up 0.5 s late", {.openDelay = 0.5, .pauseAt = 4, .pauseFor = 1}, 5, retrace},
      {"a part's start on a sink of 73-ms blocks", {.openDelay = 0.05, .queue = 0.113, .block = 0.0728}, startSeconds,
       0.0728 / 2 + 0.003},
      {"after a pause, a sink of 73-ms blocks", {.queue = 0.113, .block = 0.0728, .pauseAt = 8, .pauseFor = 3}, 11,
       0.0728 / 2 + 0.003},
  };
  for (const Case& c : cases) {
    for (bool asked : {true, false}) {
      ServerDevice d = c.device;
      d.asked = asked;
      const Listening run = playBehindServer(d, 14);
      double worst = 0, worstThen = 0;
      size_t then = 0;
      for (const Click& k : run.clicks) {
        if (d.pauseAt >= 0 && k.heardAt >= d.pauseAt && k.heardAt < d.pauseAt + d.pauseFor) continue;
        const double error = std::fabs(k.machine - startSeconds - k.music);
        worst = std::max(worst, error);
        if (k.heardAt >= c.from && k.heardAt < c.from + 1) {
          worstThen = std::max(worstThen, error);
          ++then;
        }
      }
      ASSERT_GE(then, 2u) << c.name;
      if (asked) {
        EXPECT_LE(worstThen, c.bound) << c.name;
        EXPECT_LE(worst, c.bound) << c.name;
      } else {
        EXPECT_GT(worst, 2 * c.bound) << c.name << " (unasked)";
        if (c.bound == retrace) {
          EXPECT_GT(worstThen, retrace) << c.name << " (unasked)";
        }
      }
    }
  }
}

TEST(SoundClock, AStallLosesTheMusicOfTheStallNotTheStep) {
  const Device device{.stallAt = 6, .stallFor = 0.5};
  const Listening run = play(device, 12);
  // nothing is heard while the device takes nothing (after the buffers it held)
  for (const Click& c : run.clicks) EXPECT_FALSE(c.heardAt > 6.05 && c.heardAt < 6.5) << c.heardAt;
  // afterwards the clicks come at their due times: the stall's music is skipped, not queued
  auto after = std::find_if(run.clicks.begin(), run.clicks.end(), [](const Click& c) { return c.heardAt >= 6.5; });
  ASSERT_NE(after, run.clicks.end());
  EXPECT_NEAR(after->music, after->machine - startSeconds, retrace);
  EXPECT_LE(after->heardAt, 6.5 + clickEvery + 0.05);
}

TEST(SoundClock, ADeviceThatVanishesLeavesMachineTimeOnTheWallClock) {
  const Device device{.vanishAt = 7};
  const Listening run = play(device, 20);
  EXPECT_LE(run.worstClock, clockBound);
  ASSERT_FALSE(run.clicks.empty());
  EXPECT_LE(worstError(run), retrace);
  EXPECT_LT(run.clicks.back().heardAt, 7.1);
  // the show's clock has gone on: machine time at the end is the wall time
  pc::ClockRecord clock{};
  clock.epochNs = 0;
  EXPECT_EQ(pc::realClockNs(clock, ns(21)), ns(21));
}

TEST(SoundClock, APauseStopsTheMusicAndResumesItWhereItStood) {
  for (double factor : {1.0, 0.99, 1.01}) {
    const Device device{.rateFactor = factor, .pauseAt = 8, .pauseFor = 3};
    const Listening run = play(device, 20);
    EXPECT_LE(run.worstClock, clockBound) << factor;
    EXPECT_LE(worstError(run), retrace) << factor;
    // silence while paused, after the buffer the device held when the pause began
    for (const Click& c : run.clicks)
      EXPECT_FALSE(c.heardAt > 8 + 0.05 && c.heardAt < 11) << factor << " " << c.heardAt;
    // no music lost: the click after the pause is the one after the last before it
    auto after = std::find_if(run.clicks.begin(), run.clicks.end(), [](const Click& c) { return c.heardAt >= 11; });
    ASSERT_NE(after, run.clicks.end()) << factor;
    ASSERT_NE(after, run.clicks.begin()) << factor;
    EXPECT_DOUBLE_EQ(after->music - (after - 1)->music, clickEvery) << factor;
  }
}

// A steady tone through devices off their rate: the resampled stream has no seam where one
// buffer ends and the next begins (a lost or repeated frame would show as a step in the slope),
// and its pitch moves by the device's rate, not more.
void renderTone(int16_t* samples, uint32_t frames, void* context) {
  auto& frame = *static_cast<uint64_t*>(context);
  for (uint32_t f = 0; f < frames; ++f, ++frame) {
    const auto v = static_cast<int16_t>(std::lrint(10000 * std::sin(2 * M_PI * 440.0 * frame / rate)));
    samples[2 * f] = samples[2 * f + 1] = v;
  }
}

TEST(SoundClock, TheMusicHasNoSeamsBetweenBuffers) {
  constexpr uint32_t bufferFrames = 1024;
  for (double factor : {1.0, 1.01, 0.99}) {
    uint64_t frame = 0;
    host::SoundPacer pacer(rate, renderTone, &frame);
    pacer.start(0);
    const double bufferSeconds = bufferFrames / (rate * factor);
    const int64_t latency = ns(static_cast<double>(bufferFrames) / rate);
    std::vector<int16_t> heard, buffer(2 * bufferFrames);
    for (int b = 0; b < 800; ++b) {  // about 18 s
      pacer.fill(buffer.data(), bufferFrames, ns(b * bufferSeconds), latency, false);
      if (b >= 2)
        for (uint32_t f = 0; f < bufferFrames; ++f) heard.push_back(buffer[2 * f]);
    }
    // the steepest bend of a 440 Hz tone of 10000 is 10000 (2 pi 440 / 44100)^2, about 39
    int worstBend = 0;
    for (size_t i = 2; i < heard.size(); ++i)
      worstBend = std::max(worstBend, std::abs(heard[i] - 2 * heard[i - 1] + heard[i - 2]));
    EXPECT_LE(worstBend, 45) << factor;
    // the tone's pitch over the last ten seconds: zero crossings upwards
    int crossings = 0;
    const size_t from = heard.size() - static_cast<size_t>(10 * rate * factor);
    for (size_t i = from + 1; i < heard.size(); ++i) crossings += heard[i - 1] < 0 && heard[i] >= 0;
    EXPECT_NEAR(crossings, 4400, 3) << factor;  // 440 Hz of wall time: as the music meant
  }
}

// The clock record itself: machine time stands during a pause, goes on from there, the show's
// time (which the key script counts) keeps the pause, and a second pause or resume changes nothing.
TEST(SoundClock, TheClockStandsWhilePaused) {
  pc::ClockRecord clock{};
  clock.epochNs = ns(100);
  EXPECT_EQ(pc::realClockNs(clock, ns(105)), ns(5));
  pc::pauseClock(clock, ns(105), ns(5), true);
  pc::pauseClock(clock, ns(106), ns(6), true);
  EXPECT_EQ(pc::realClockNs(clock, ns(108)), ns(5));
  EXPECT_EQ(pc::pausedNs(clock, ns(108)), ns(3));
  pc::resumeClock(clock, ns(110));
  pc::resumeClock(clock, ns(111));
  EXPECT_EQ(pc::realClockNs(clock, ns(110)), ns(5));
  EXPECT_EQ(pc::realClockNs(clock, ns(112)), ns(7));
  EXPECT_EQ(pc::pausedNs(clock, ns(112)), ns(5));
  // a pause that lasts in no host time (headless) is counted by whoever ends it
  pc::pauseClock(clock, ns(112), ns(7), false);
  EXPECT_EQ(pc::pausedNs(clock, ns(150)), ns(5));
  pc::resumeClock(clock, ns(150));
  EXPECT_EQ(pc::pausedNs(clock, ns(150)), ns(5));
}

}  // namespace
