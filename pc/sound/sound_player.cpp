// The module player of the sound card on libopenmpt (see sound_player.h for the options).
// One module plays at a time. While it plays through the host output, SDL's audio thread pulls
// it through renderForOutput; the main thread only changes the volume (an atomic) and stops it
// by closing the output first, which waits for a running callback to return.
#include "pc/sound_player.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <new>
#include <numeric>
#include <sstream>
#include <thread>

#include "pc/chapters.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/board/machine_state.h"
#include "pc/hooks.h"
#include "pc/sound/sound_load.h"

namespace player {
namespace {

constexpr const char* errorTexts[] = {
    "OK",
    "Illegal Sound Device",
    "Unknown option character",
    "Invalid output mode character",
    "Unable to detect Sound Device",
    "Unable to detect Sound Device values",
    "Unknown module format",
    "Unable to open file",
    "Unable to read file",
    "Not enough memory",
    "Sound Device not initialized",
};

constexpr uint8_t silentDevice = 5;
constexpr uint8_t maxVolume = 64;
constexpr uint32_t minRate = 8000, maxRate = 96000;
constexpr size_t s3mSignatureOffset = 44;  // "SCRM" in the S3M header
constexpr size_t s3mHeaderBytes = 96;
constexpr double gainRampSeconds = 0.01;  // a volume step is ramped over 10 ms
// A module larger than this is refused as too big for memory: real ones are well under a megabyte,
// and reading a huge file whole would take minutes and gigabytes before failing.
constexpr size_t largestModuleBytes = 64u << 20;

struct Player {
  Settings settings;
  bool initialised = false;
  bool live = false;  // playing through the host output
  std::unique_ptr<openmpt::module> module;
  std::atomic<float> targetGain{1.0f};
  float gain = 1.0f;      // the renderer's ramped gain
  uint32_t rate = 44100;  // the playing module's exact mixing rate
  std::vector<int16_t> monoBuffer;
  bool liveAfterReplay = false;  // a replay runs: the output opens where it ends
  int64_t startNs = 0;           // machine time of the module's start
  uint64_t renderedFrames = 0;   // frames rendered from the module since its start
  // While a replay runs up to a moment, the music it passes is mixed beside it (and dropped), so
  // that the output does not have to mix minutes of it before it is heard.
  std::thread skipper;
  std::atomic<bool> skipperStop{false};
};

Player state;

// Parses a whole unsigned number in `base` from `text`; false when it is empty, has another
// character or exceeds `limit`.
bool parseNumber(const char* text, int base, uint32_t limit, uint32_t& value) {
  if (*text == '\0') return false;
  uint32_t v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    uint32_t digit;
    if (*p >= '0' && *p <= '9')
      digit = static_cast<uint32_t>(*p - '0');
    else if (base == 16 && *p >= 'a' && *p <= 'f')
      digit = static_cast<uint32_t>(*p - 'a' + 10);
    else if (base == 16 && *p >= 'A' && *p <= 'F')
      digit = static_cast<uint32_t>(*p - 'A' + 10);
    else
      return false;
    v = v * static_cast<uint32_t>(base) + digit;
    if (v > limit) return false;
  }
  value = v;
  return true;
}

Error applyOutputMode(const char* chars) {
  if (*chars == '\0') return Error::invalidOutputMode;
  for (const char* p = chars; *p != '\0'; ++p) {
    switch (*p) {
      case 'm':
      case 'M':
        state.settings.stereo = false;
        break;
      case 's':
      case 'S':
        state.settings.stereo = true;
        break;
      case '8':
        state.settings.sixteenBit = false;
        break;
      case '1':
        state.settings.sixteenBit = true;
        break;
      default:
        return Error::invalidOutputMode;
    }
  }
  return Error::none;
}

// Renders from the playing module with the output mode and the ramped master volume applied.
void renderModule(int16_t* samples, uint32_t frames) {
  Player& p = state;
  size_t done = 0;
  if (p.settings.stereo) {
    done = p.module->read_interleaved_stereo(static_cast<int32_t>(p.rate), frames, samples);
  } else {
    p.monoBuffer.resize(frames);
    done = p.module->read(static_cast<int32_t>(p.rate), frames, p.monoBuffer.data());
    for (size_t f = 0; f < done; ++f) samples[2 * f] = samples[2 * f + 1] = p.monoBuffer[f];
  }
  std::memset(samples + 2 * done, 0, (frames - done) * 2 * sizeof(int16_t));
  p.renderedFrames += frames;

  const float target = p.targetGain.load(std::memory_order_relaxed);
  const float step = static_cast<float>(1.0 / (gainRampSeconds * p.rate));
  float gain = p.gain;
  for (uint32_t f = 0; f < frames; ++f) {
    if (gain < target)
      gain = std::fmin(target, gain + step);
    else if (gain > target)
      gain = std::fmax(target, gain - step);
    for (uint32_t c = 0; c < 2; ++c) {
      int16_t& s = samples[2 * f + c];
      int32_t v = static_cast<int32_t>(std::lrint(s * gain));
      if (!p.settings.sixteenBit) v = std::min(32512, (v + 128) & ~0xFF);  // keep the top byte
      s = static_cast<int16_t>(std::clamp(v, -32768, 32767));
    }
  }
  p.gain = gain;
  if (p.settings.device == silentDevice) std::memset(samples, 0, frames * 2 * sizeof(int16_t));
}

#ifndef __EMSCRIPTEN__
// The skipper: mixes the module from its start along the replay's machine time, never past it (the
// replay ends at or after the time it has reached), in whole steps of frames that begin on a whole
// nanosecond, so that the output's first frame is due at an exact machine time.
void skipAlongReplay() {
  Player& p = state;
  const uint64_t step = p.rate / std::gcd<uint64_t>(p.rate, 1000000000ull);
  const uint64_t most = step >= 4096 ? step : 4096 / step * step;  // frames a read, whole steps
  std::vector<int16_t> scratch(2 * most);
  while (!p.skipperStop.load()) {
    // the replay's machine time (its clock is virtual: the program's thread moves it)
    const int64_t now = std::atomic_ref<int64_t>(pc::machine().virtualNs).load(std::memory_order_relaxed);
    const uint64_t due = now > p.startNs ? static_cast<uint64_t>(now - p.startNs) * p.rate / 1000000000ull : 0;
    const uint64_t until = due / step * step;
    if (p.renderedFrames >= until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const auto frames = static_cast<uint32_t>(std::min<uint64_t>(until - p.renderedFrames, most));
    if (p.settings.stereo) p.module->read_interleaved_stereo(static_cast<int32_t>(p.rate), frames, scratch.data());
    else p.module->read(static_cast<int32_t>(p.rate), frames, scratch.data());
    p.renderedFrames += frames;
  }
}
#endif

void stopSkipper() {
  Player& p = state;
  if (!p.skipper.joinable()) return;
  p.skipperStop.store(true);
  p.skipper.join();
  // the rest of the way is mixed through the output at the volume the show has then; a ramp
  // from the volume of the start does not reach the ears (the skipped music is longer than it)
  if (p.renderedFrames > 0) p.gain = p.targetGain.load();
  p.skipperStop.store(false);
}

void renderForOutput(int16_t* samples, uint32_t frames, void*) {
  if (state.module)
    renderModule(samples, frames);
  else
    std::memset(samples, 0, frames * 2 * sizeof(int16_t));
}

// The sound card's output, through the host (pc/hooks.h).
bool openSound(uint32_t rate, pc::SoundRender render, void* context) {
  const pc::HostHooks& hooks = pc::hostHooks();
  return hooks.openSound && hooks.openSound(rate, render, context);
}

void closeSound() {
  if (pc::hostHooks().closeSound) pc::hostHooks().closeSound();
}

void checkSoundOutput() {
  if (pc::hostHooks().checkSoundOutput) pc::hostHooks().checkSoundOutput();
}

// A replay ends (pc/chapters.h): the module goes on through the host output from the frame that
// machine time has reached since its start, as if it had played all along.
void soundAfterReplay() {
  Player& p = state;
  stopSkipper();  // the music the replay passed is mixed up to here
  if (p.liveAfterReplay && pc::virtualClock()) {
    // the show goes on on the virtual clock: the check the replay skipped, now
    p.liveAfterReplay = false;
    checkSoundOutput();
    return;
  }
  if (!p.liveAfterReplay || p.live) return;
  p.live = true;
  p.liveAfterReplay = false;
  if (!p.module) return;
  // the output's first frame is the module's next one: its due time follows from the frames
  // rendered so far (none, unless the module played before the replay began)
  const int64_t next = p.startNs + static_cast<int64_t>(p.renderedFrames * 1000000000ull / p.rate);
  const pc::HostHooks& hooks = pc::hostHooks();
  const bool opened = hooks.openSoundAt ? hooks.openSoundAt(p.rate, renderForOutput, nullptr, next)
                                        : openSound(p.rate, renderForOutput, nullptr);
  if (!opened) p.live = false;
}


}  // namespace

Error readFile(const char* fileName, std::vector<char>& bytes) {
  off_t size = 0;
  const int fd = pc::dosOpenFile(fileName, size);
  if (fd < 0) return errno == ENXIO || errno == EISDIR ? Error::readFailed : Error::openFailed;
  Error result = Error::none;
  if (size > static_cast<off_t>(largestModuleBytes)) {
    result = Error::outOfMemory;
  } else {
    try {
      bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
      result = Error::outOfMemory;
    }
    size_t got = 0;
    while (result == Error::none && got < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) result = Error::readFailed;  // shorter than it said
      else got += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return result;
}

Error loadModule(const char* fileName, std::unique_ptr<openmpt::module>& module) {
  std::vector<char> bytes;
  if (Error e = readFile(fileName, bytes); e != Error::none) return e;
  if (bytes.size() < s3mHeaderBytes || std::memcmp(&bytes[s3mSignatureOffset], "SCRM", 4) != 0)
    return Error::unknownFormat;
  try {
    std::ostringstream quiet;
    module = std::make_unique<openmpt::module>(bytes, quiet);
    module->ctl_set_integer("dither", 0);  // the same bytes on every run (recordings, tests)
  } catch (const std::bad_alloc&) {
    return Error::outOfMemory;
  } catch (const openmpt::exception&) {
    return Error::unknownFormat;
  }
  if (module->get_metadata("type") != "s3m") {
    module.reset();
    return Error::unknownFormat;
  }
  return Error::none;
}

const char* errorText(Error error) {
  const auto index = static_cast<size_t>(error);
  return index < std::size(errorTexts) ? errorTexts[index] : "Undefined error";
}

void setDefaults() {
  state.settings = Settings{};
  state.targetGain = 1.0f;
  state.gain = 1.0f;
}

Error readEnvironment() {
  const char* text = std::getenv("MIDAS");
  if (text == nullptr) return Error::none;
  std::string word;
  for (const char* p = text;; ++p) {
    if (*p == ' ' || *p == '\t' || *p == '\0') {
      if (!word.empty()) {
        const char* option = word.c_str();
        if (*option == '-' || *option == '/') ++option;
        if (*option == '\0') return Error::unknownOption;
        if (Error e = applyOption(option); e != Error::none) return e;
        word.clear();
      }
      if (*p == '\0') return Error::none;
    } else {
      word += *p;
    }
  }
}

Error applyOption(const char* option) {
  if (option == nullptr || *option == '\0') return Error::none;
  const char* value = option + 1;
  uint32_t n = 0;
  switch (*option) {
    case 's':
    case 'S':
      if (!parseNumber(value, 10, 255, n) || n < 1 || n > silentDevice) return Error::illegalDevice;
      state.settings.device = static_cast<uint8_t>(n);
      return Error::none;
    case 'p':
    case 'P':
      if (!parseNumber(value, 16, 0xFFFF, n) || n == 0) return Error::noDeviceValues;
      state.settings.port = static_cast<uint16_t>(n);
      return Error::none;
    case 'i':
    case 'I':
      if (!parseNumber(value, 10, 15, n) || n < 2) return Error::noDeviceValues;
      state.settings.irq = static_cast<uint8_t>(n);
      return Error::none;
    case 'd':
    case 'D':
      if (!parseNumber(value, 10, 7, n)) return Error::noDeviceValues;
      state.settings.dma = static_cast<uint8_t>(n);
      return Error::none;
    case 'm':
    case 'M':
      if (!parseNumber(value, 10, maxRate, n) || n < minRate) return Error::noDeviceValues;
      state.settings.mixingRate = n;
      return Error::none;
    case 'o':
    case 'O':
      return applyOutputMode(value);
    default:
      return Error::unknownOption;
  }
}

Error init() {
  if (state.initialised) return Error::none;
  if (state.settings.device == 0) state.settings.device = 1;
  if (state.settings.device != silentDevice) {
    // The host output stands for every real card. On the real clock it opens beside the
    // program when a module plays (a host without one plays into nothing, and says so once). On
    // the virtual clock it is not used at all: the module is rendered when machine time asks for
    // it, not in real time; the host is only asked whether it has an output, to say so.
    state.live = pc::machineBooted() && !pc::virtualClock();
    // (a replay skips the check: the output opens where the replay ends, and says so then)
    if (!state.live && !pc::replaying()) checkSoundOutput();
    // in a replay the output waits for its end, when the clock the show goes on with is known
    state.liveAfterReplay = pc::replaying();
    if (pc::machineBooted()) {
      // a replay begun while the module plays through the output leaves the output open: it
      // plays silence until the replay's end and then the music due there
      pc::atReplayEnd(soundAfterReplay);
    }
  }
  state.initialised = true;
  return Error::none;
}

Error playModule(const char* fileName) {
  if (!state.initialised) return Error::notInitialised;
  stopModule();
  std::unique_ptr<openmpt::module> module;
  if (Error e = loadModule(fileName, module); e != Error::none) return e;
  module->set_repeat_count(-1);  // the song loops for as long as the part runs
  state.rate = exactMixingRate(state.settings.mixingRate, module->get_current_tempo());
  state.gain = state.targetGain.load();
  state.module = std::move(module);
  state.startNs = pc::machineBooted() ? pc::machineNs() : 0;
  if (pc::machineBooted()) pc::paceFromNow();
  state.renderedFrames = 0;
#ifndef __EMSCRIPTEN__
  // the page's module has no threads: there the output mixes the skipped music when it opens
  if (state.liveAfterReplay && pc::machineBooted() && pc::replaying() && state.rate > 0)
    state.skipper = std::thread(skipAlongReplay);
#endif
  if (state.live) {
    // The output opens with the module in place: the module's start is due now, and the
    // output keeps it in step with machine time from here, whenever its device comes. A
    // machine without a host to play it mixes into nothing.
    if (!openSound(state.rate, renderForOutput, nullptr)) state.live = false;
  }
  return Error::none;
}

void setMasterVolume(uint8_t volume) {
  state.targetGain.store(gainForVolume(volume), std::memory_order_relaxed);
}

Error stopModule() {
  stopSkipper();
  if (!state.module) return Error::none;
  if (state.live) closeSound();  // no callback runs past this point
  state.module.reset();
  return Error::none;
}

Error close() {
  const Error result = stopModule();
  state.live = false;
  state.liveAfterReplay = false;
  state.initialised = false;
  return result;
}

uint32_t exactMixingRate(uint32_t requested, int32_t tempo) {
  if (tempo <= 0) return requested;
  // rate = framesPerTick * tempo / 2.5 = 2 * tempo * framesPerTick / 5 must be whole.
  const auto t = static_cast<uint64_t>(tempo);
  const uint64_t nominal = (static_cast<uint64_t>(requested) * 5 + t) / (2 * t);  // rounded
  uint64_t best = requested;
  uint64_t bestDistance = UINT64_MAX;
  for (uint64_t frames = nominal > 5 ? nominal - 5 : 1; frames <= nominal + 5; ++frames) {
    if ((2 * t * frames) % 5 != 0) continue;
    const uint64_t rate = 2 * t * frames / 5;
    const uint64_t distance = rate > requested ? rate - requested : requested - rate;
    if (distance < bestDistance) {
      best = rate;
      bestDistance = distance;
    }
  }
  return static_cast<uint32_t>(best);
}

uint32_t outputRate() { return state.rate; }

const Settings& settings() { return state.settings; }
bool initialised() { return state.initialised; }
bool playing() { return state.module != nullptr; }

float gainForVolume(uint8_t volume) {
  const float v = static_cast<float>(volume > maxVolume ? maxVolume : volume) / maxVolume;
  return v * v;
}

bool renderNext(int16_t* samples, uint32_t frames) {
  if (!state.module || state.live) {
    std::memset(samples, 0, frames * 2 * sizeof(int16_t));
    return false;
  }
  renderModule(samples, frames);
  return true;
}

double moduleSeconds() { return state.module ? state.module->get_position_seconds() : 0.0; }

}  // namespace player
