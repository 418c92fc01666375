// Looking into a module file (see sound_module.h): each call loads the file on its own, apart
// from the module that may be playing.
#include "pc/sound_module.h"

#include <algorithm>
#include <cmath>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>

#include "pc/sound/sound_load.h"

namespace player {
namespace {
// Upper bound on the frames asked of the module in one read by renderModuleFile.
constexpr uint32_t renderChunkFrames = 1024;
}  // namespace

// When loading fails, only the error field is set and the others keep their defaults.
ModuleInfo inspectModule(const char* fileName) {
  ModuleInfo info;
  std::unique_ptr<openmpt::module> module;
  info.error = loadModule(fileName, module);
  if (info.error != Error::none) return info;
  info.title = module->get_metadata("title");
  info.type = module->get_metadata("type");
  info.channels = module->get_num_channels();
  info.orders = module->get_num_orders();
  info.patterns = module->get_num_patterns();
  // An S3M's instruments are samples to libopenmpt, so the sample count is the one to report.
  info.instruments = module->get_num_samples();
  // Nothing has been played yet, so the current speed and tempo are the ones the song starts with.
  info.speed = module->get_current_speed();
  info.tempo = module->get_current_tempo();
  info.seconds = module->get_duration_seconds();
  return info;
}

// Returns -1.0 when the module does not load or has no such order or row.
double secondsAt(const char* fileName, int32_t order, int32_t row) {
  std::unique_ptr<openmpt::module> module;
  if (loadModule(fileName, module) != Error::none) return -1.0;
  if (order < 0 || order >= module->get_num_orders()) return -1.0;
  const int32_t pattern = module->get_order_pattern(order);
  // An order that is only a marker names no real pattern; libopenmpt gives that zero rows, so each
  // row is refused here.
  if (row < 0 || row >= module->get_pattern_num_rows(pattern)) return -1.0;
  // Positions are counted in whole frames per tick at the mixing rate last used; take the rate
  // the module is played at, so the answer is the time at which the row is heard.
  int16_t frame[2];
  module->read_interleaved_stereo(
      static_cast<int32_t>(exactMixingRate(Settings{}.mixingRate, module->get_current_tempo())), 1,
      frame);
  // The seek itself returns the new position in seconds.
  return module->set_position_order_row(order, row);
}

// Indexed by order, then row, then channel; a pattern played at two orders is therefore read out
// twice. Empty when the module does not load.
std::vector<std::vector<std::vector<Cell>>> readModuleCells(const char* fileName) {
  std::vector<std::vector<std::vector<Cell>>> cells;
  std::unique_ptr<openmpt::module> module;
  if (loadModule(fileName, module) != Error::none) return cells;
  const int32_t channels = module->get_num_channels();
  for (int32_t o = 0; o < module->get_num_orders(); ++o) {
    const int32_t pattern = module->get_order_pattern(o);
    auto& rows = cells.emplace_back();
    // The entry stays, without rows, so that the outer index remains the order number.
    if (pattern < 0 || pattern >= module->get_num_patterns()) continue;
    for (int32_t r = 0; r < module->get_pattern_num_rows(pattern); ++r) {
      auto& row = rows.emplace_back(static_cast<size_t>(channels));
      for (int32_t c = 0; c < channels; ++c) {
        using M = openmpt::module;
        Cell& cell = row[static_cast<size_t>(c)];
        cell.note = module->get_pattern_row_channel_command(pattern, r, c, M::command_note);
        cell.instrument =
            module->get_pattern_row_channel_command(pattern, r, c, M::command_instrument);
        cell.volumeEffect =
            module->get_pattern_row_channel_command(pattern, r, c, M::command_volumeffect);
        cell.volume = module->get_pattern_row_channel_command(pattern, r, c, M::command_volume);
        const std::string effect =
            module->format_pattern_row_channel_command(pattern, r, c, M::command_effect);
        // Stored as the effect's letter in ASCII ('A' is 65), with 0 for no effect.
        cell.effect = effect.empty() || effect[0] == '.' ? 0 : static_cast<uint8_t>(effect[0]);
        cell.parameter =
            module->get_pattern_row_channel_command(pattern, r, c, M::command_parameter);
      }
    }
  }
  return cells;
}

// On failure `rate` and `samples` are left untouched.
bool renderModuleFile(const char* fileName, uint32_t& rate, double seconds,
                      std::vector<int16_t>& samples) {
  std::unique_ptr<openmpt::module> module;
  if (loadModule(fileName, module) != Error::none) return false;
  // Looping lets `seconds` exceed the song's length.
  module->set_repeat_count(-1);
  // The caller gets the adjusted rate back: 44100 at tempo 130 becomes 44096, which is 848 whole
  // frames per tick.
  rate = exactMixingRate(rate, module->get_current_tempo());
  // A negative length counts as zero and gives an empty result that still succeeds. At 44096 Hz,
  // 2.5 seconds are 110240 frames, or 220480 samples.
  const auto frames = static_cast<size_t>(std::lround(std::fmax(0.0, seconds) * rate));
  samples.assign(frames * 2, 0);
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min<size_t>(renderChunkFrames, frames - done);
    const size_t got =
        module->read_interleaved_stereo(static_cast<int32_t>(rate), n, samples.data() + 2 * done);
    // What the module did not fill remains the silence assigned above.
    if (got == 0) break;
    done += got;
  }
  return true;
}

}  // namespace player
