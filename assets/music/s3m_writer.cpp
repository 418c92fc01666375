// S3M layout written here, in file order:
//   header (96 bytes), order list (even count, 255 = end), sample parapointers, pattern
//   parapointers, channel pan table (32 bytes, since default-pan is 252), then on 16-byte
//   boundaries the sample headers (80 bytes, "SCRS"), the packed patterns and the sample data.
// A parapointer is a file offset divided by 16. Samples are 16-bit, stored unsigned (the header's
// sample format 2); a 16-bit sample's length and loop points count frames.
#include "assets/music/s3m_writer.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace s3m {
namespace {

constexpr size_t headerBytes = 96;
constexpr size_t sampleHeaderBytes = 80;
constexpr size_t maxChannels = 16;
constexpr uint8_t defaultPanFromTable = 252;
constexpr uint8_t sampleFlagLoop = 1, sampleFlag16Bit = 4;
constexpr uint8_t rowFlagNote = 0x20, rowFlagVolume = 0x40, rowFlagCommand = 0x80;
constexpr uint8_t commandOrderJump = 'B' - 'A' + 1;

struct Writer {
  std::vector<uint8_t> bytes;
  void u8(uint8_t v) { bytes.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void text(const std::string& s, size_t size) {  // zero-padded, always zero-terminated
    for (size_t i = 0; i < size; ++i)
      u8(i + 1 < size && i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }
  void align() {
    while (bytes.size() % 16 != 0) u8(0);
  }
  void put16(size_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  }
};

// One pattern packed: per row, each non-empty channel as a flag byte and its fields, then 0.
std::vector<uint8_t> packPattern(const std::vector<std::vector<Cell>>& rows, size_t first) {
  Writer w;
  w.u16(0);  // packed length, filled in below
  for (size_t r = first; r < first + rowsPerPattern; ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const Cell& cell = rows[r][c];
      uint8_t flags = static_cast<uint8_t>(c);
      if (cell.note != noNote || cell.instrument != 0) flags |= rowFlagNote;
      if (cell.volume != noVolume) flags |= rowFlagVolume;
      if (cell.command != 0) flags |= rowFlagCommand;
      if (flags == c) continue;
      w.u8(flags);
      if (flags & rowFlagNote) {
        w.u8(cell.note);
        w.u8(cell.instrument);
      }
      if (flags & rowFlagVolume) w.u8(std::min<uint8_t>(cell.volume, 64));
      if (flags & rowFlagCommand) {
        w.u8(cell.command);
        w.u8(cell.info);
      }
    }
    w.u8(0);
  }
  w.put16(0, static_cast<uint16_t>(w.bytes.size()));
  return w.bytes;
}

}  // namespace

std::vector<uint8_t> writeModule(const Song& input, std::string& error) {
  Song song = input;
  const size_t channels = song.pans.size();
  if (channels == 0 || channels > maxChannels) {
    error = "1 to 16 channels";
    return {};
  }
  if (song.rows.empty() || song.rows.size() % rowsPerPattern != 0) {
    error = "the song must be whole patterns of 64 rows";
    return {};
  }
  if (song.loopRow % rowsPerPattern != 0 || song.loopRow >= static_cast<int>(song.rows.size())) {
    error = "the loop must start a pattern inside the song";
    return {};
  }
  for (auto& row : song.rows) row.resize(channels);

  // The jump back to the loop start goes into the last row, on a channel without a command.
  auto& last = song.rows.back();
  auto free =
      std::find_if(last.rbegin(), last.rend(), [](const Cell& c) { return c.command == 0; });
  if (free == last.rend()) {
    error = "no free command slot for the loop jump";
    return {};
  }
  free->command = commandOrderJump;
  free->info = static_cast<uint8_t>(song.loopRow / rowsPerPattern);

  // Patterns, identical ones stored once.
  std::vector<std::vector<uint8_t>> patterns;
  std::map<std::string, uint8_t> known;  // packed bytes -> pattern number
  std::vector<uint8_t> orders;
  for (size_t first = 0; first < song.rows.size(); first += rowsPerPattern) {
    std::vector<uint8_t> packed = packPattern(song.rows, first);
    auto [it, added] = known.emplace(std::string(packed.begin(), packed.end()),
                                     static_cast<uint8_t>(patterns.size()));
    if (added) patterns.push_back(std::move(packed));
    orders.push_back(it->second);
  }
  if (orders.size() > 254 || song.samples.size() > 99) {
    error = "too many orders or samples";
    return {};
  }
  orders.push_back(255);
  if (orders.size() % 2 != 0) orders.push_back(255);

  Writer w;
  w.text(song.title, 28);
  w.u8(0x1A);
  w.u8(16);  // module type: S3M
  w.u16(0);
  w.u16(static_cast<uint16_t>(orders.size()));
  w.u16(static_cast<uint16_t>(song.samples.size()));
  w.u16(static_cast<uint16_t>(patterns.size()));
  w.u16(0);       // flags
  w.u16(0x1320);  // format version 3.20
  w.u16(2);       // unsigned samples
  w.u8('S');
  w.u8('C');
  w.u8('R');
  w.u8('M');
  w.u8(song.globalVolume);
  w.u8(song.speed);
  w.u8(song.tempo);
  w.u8(static_cast<uint8_t>(0x80 | std::clamp<uint8_t>(song.mixVolume, 16, 127)));  // stereo
  w.u8(0);                                                                          // click removal
  w.u8(defaultPanFromTable);
  for (int i = 0; i < 8; ++i) w.u8(0);
  w.u16(0);                        // no special data
  for (size_t c = 0; c < 32; ++c)  // left channels L1.., right channels R1.. alternately
    w.u8(c < channels ? static_cast<uint8_t>((c % 2 ? 8 : 0) + c / 2) : 255);
  for (uint8_t o : orders) w.u8(o);
  const size_t samplePointers = w.bytes.size();
  for (size_t i = 0; i < song.samples.size(); ++i) w.u16(0);
  const size_t patternPointers = w.bytes.size();
  for (size_t i = 0; i < patterns.size(); ++i) w.u16(0);
  for (size_t c = 0; c < 32; ++c)
    w.u8(c < channels ? static_cast<uint8_t>(0x20 | (song.pans[c] & 15)) : 0);

  std::vector<size_t> sampleHeaderAt;
  for (size_t i = 0; i < song.samples.size(); ++i) {
    w.align();
    sampleHeaderAt.push_back(w.bytes.size());
    w.put16(samplePointers + 2 * i, static_cast<uint16_t>(w.bytes.size() / 16));
    const synth::Sample& s = song.samples[i];
    const bool looped = s.loopEnd > s.loopStart;
    w.u8(1);  // a sampled instrument
    w.text("", 12);
    w.u8(0);
    w.u16(0);  // data parapointer, filled in below
    w.u32(static_cast<uint32_t>(s.data.size()));
    w.u32(looped ? s.loopStart : 0);
    w.u32(looped ? s.loopEnd : 0);
    w.u8(s.volume);
    w.u8(0);
    w.u8(0);  // not packed
    w.u8(static_cast<uint8_t>(sampleFlag16Bit | (looped ? sampleFlagLoop : 0)));
    w.u32(s.c2spd);
    for (int k = 0; k < 12; ++k) w.u8(0);
    w.text(s.name, 28);
    w.u8('S');
    w.u8('C');
    w.u8('R');
    w.u8('S');
  }
  for (size_t i = 0; i < patterns.size(); ++i) {
    w.align();
    w.put16(patternPointers + 2 * i, static_cast<uint16_t>(w.bytes.size() / 16));
    w.bytes.insert(w.bytes.end(), patterns[i].begin(), patterns[i].end());
  }
  for (size_t i = 0; i < song.samples.size(); ++i) {
    w.align();
    const size_t paragraph = w.bytes.size() / 16;
    if (paragraph > 0xFFFFFF) {
      error = "module too large";
      return {};
    }
    w.bytes[sampleHeaderAt[i] + 13] = static_cast<uint8_t>(paragraph >> 16);
    w.put16(sampleHeaderAt[i] + 14, static_cast<uint16_t>(paragraph));
    for (int16_t v : song.samples[i].data)
      w.u16(static_cast<uint16_t>(static_cast<uint16_t>(v) ^ 0x8000u));
  }
  return w.bytes;
}

}  // namespace s3m
