// Whole-show runs and their captured frames, sorted into phases.
#include "tests/support/show_capture.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace testsupport {

// Runs the show headless on a virtual clock and turns its captured files into a list of shots that
// tests can question. runShow sets up the run through environment variables; readShots then lists
// the captures in retrace order, reading just PNG headers and text rows to find each phase. Pixels
// and palettes are read when Shot::load or Shot::palette first asks for them. textPageTimes
// expects shots in time order, such as those partOneShots picks out.
const char* const showFiles[5] = {"velmor.exe", "velmor1.dat", "velmor2.dat", "velmor1.s3m", "velmor2.s3m"};

// Existing copies are replaced, so a test can restore files it has changed. A missing source file
// throws.
void copyShowFiles(const std::string& from, const TempDir& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    std::filesystem::copy_file(from + "/" + name, dir.file(name),
                               std::filesystem::copy_options::overwrite_existing);
}

RunResult runShow(const std::string& showDirectory, const std::string& keys, const std::string& captureDirectory,
                  int every, const Environment& extra, int timeoutSeconds) {
  // startProgram removes variables with an empty value, so an empty capture directory turns both
  // capture settings off even if the test's own environment has them.
  Environment environment = {{"VELMOR_VIDEO", "headless"}, {"VELMOR_CLOCK", "virtual"},
                             {"SDL_AUDIODRIVER", "dummy"}, {"VELMOR_KEYS", keys},
                             {"VELMOR_CAPTURE", captureDirectory},
                             {"VELMOR_CAPTURE_EVERY", captureDirectory.empty() ? "" : std::to_string(every)}};
  // `extra` goes last so that its values override the ones above.
  environment.insert(environment.end(), extra.begin(), extra.end());
  return runProgram(showDirectory + "/velmor.exe", environment, showDirectory, timeoutSeconds);
}

const char* phaseName(Phase phase) {
  switch (phase) {
    case Phase::text25: return "text 80x25";
    case Phase::text50: return "text 80x50";
    case Phase::mode13h: return "320x200";
    case Phase::credits: return "800x600";
    case Phase::scroller: return "640x400";
    case Phase::other: break;
  }
  return "other";
}

// Empty pixels mean not yet decoded, so the decoding is done once and kept.
const IndexedImage& Shot::load() {
  if (image.pixels.empty()) readIndexedPng(png, image);
  return image;
}

// Takes the cheapest source: the kept palette, then that of a decoded image, and otherwise the
// PNG's chunks without decompressing any pixels. A file with no palette gives 256 black entries.
const std::vector<std::array<uint8_t, 3>>& Shot::palette() {
  if (!palette_.empty()) return palette_;
  if (!image.palette.empty()) return palette_ = image.palette;
  palette_.assign(256, {0, 0, 0});
  const std::string bytes = readFile(png);
  // Chunks after the 8-byte signature: length, type, data, CRC.
  for (size_t at = 8; at + 8 <= bytes.size();) {
    // The step through unsigned char matters where char is signed: byte 0xFF would otherwise widen
    // to 0xFFFFFFFF and spoil the length.
    const auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
    const uint32_t length = (u(at) << 24) | (u(at + 1) << 16) | (u(at + 2) << 8) | u(at + 3);
    const std::string type = bytes.substr(at + 4, 4);
    if (type == "PLTE" && at + 8 + length <= bytes.size()) {
      for (uint32_t i = 0; i < length / 3 && i < 256; i++)
        palette_[i] = {static_cast<uint8_t>(u(at + 8 + 3 * i)), static_cast<uint8_t>(u(at + 9 + 3 * i)),
                       static_cast<uint8_t>(u(at + 10 + 3 * i))};
      break;
    }
    // In a PNG the palette comes before the picture data, so there is nothing to find past this
    // point.
    if (type == "IDAT" || type == "IEND") break;
    // The 12 bytes are length, type and CRC at 4 each. A header chunk at 8 with 13 data bytes
    // leads to the next chunk at 33.
    at += 12 + static_cast<size_t>(length);
  }
  return palette_;
}

namespace {

// Width and height from a PNG's header chunk, without decoding the picture.
bool pngSize(const std::string& path, uint32_t& width, uint32_t& height) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  unsigned char header[24];
  const bool ok = std::fread(header, 1, sizeof header, file) == sizeof header;
  std::fclose(file);
  if (!ok) return false;
  // The 8-byte signature and the first chunk's length and type put the width at byte 16 and the
  // height at 20, high byte first: 0, 0, 3, 32 is 800.
  width = (uint32_t(header[16]) << 24) | (uint32_t(header[17]) << 16) | (uint32_t(header[18]) << 8) | header[19];
  height = (uint32_t(header[20]) << 24) | (uint32_t(header[21]) << 16) | (uint32_t(header[22]) << 8) | header[23];
  return true;
}

}  // namespace

namespace {

// The text capture has the picture's name with .txt for its last four characters. A missing one
// gives no rows.
std::vector<std::string> textRows(const std::string& pngPath) {
  std::vector<std::string> rows;
  std::istringstream in(readFile(pngPath.substr(0, pngPath.size() - 4) + ".txt"));
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    rows.push_back(line);
  }
  return rows;
}

Phase phaseOf(uint32_t width, uint32_t height, size_t textRowCount) {
  // Both text modes have the same picture size, so the row count decides: exactly 50 is text50,
  // and anything else, even no rows, is text25.
  if (width == 720 && height == 400) return textRowCount == 50 ? Phase::text50 : Phase::text25;
  if (width == 320 && height == 200) return Phase::mode13h;
  if (width == 800 && height == 600) return Phase::credits;
  if (width == 640 && height == 400) return Phase::scroller;
  return Phase::other;
}

}  // namespace

Phase phaseOfFrame(const std::string& pngPath) {
  uint32_t width = 0, height = 0;
  if (!pngSize(pngPath, width, height)) return Phase::other;
  return phaseOf(width, height, width == 720 ? textRows(pngPath).size() : 0);
}

std::vector<Shot> readShots(const std::string& captureDirectory) {
  std::vector<Shot> shots;
  for (const std::string& name : listFiles(captureDirectory, "frame-")) {
    // "frame-", seven digits and ".png" make 6 + 7 + 4 = 17 characters; this passes over the text
    // captures beside the pictures.
    if (name.size() != 17 || name.substr(13) != ".png") continue;
    Shot shot;
    shot.retrace = std::stoull(name.substr(6, 7));
    shot.png = captureDirectory + "/" + name;
    uint32_t width = 0, height = 0;
    // An unreadable header leaves the size at 0 by 0, so the shot stays in the list with phase
    // other.
    pngSize(shot.png, width, height);
    if (width == 720) shot.rows = textRows(shot.png);
    shot.phase = phaseOf(width, height, shot.rows.size());
    shots.push_back(std::move(shot));
  }
  return shots;
}

// Neighbours of the same phase count once, but a phase that returns later is listed again.
std::vector<Phase> phaseOrder(const std::vector<Shot>& shots) {
  std::vector<Phase> order;
  for (const Shot& shot : shots)
    if (order.empty() || order.back() != shot.phase) order.push_back(shot.phase);
  return order;
}

// x1 and y1 are exclusive and cut to the image. The result counts samples, not area: a 320x200
// picture at step 4 gives at most 80 * 50 = 4000. `step` must be above 0, or the loops would not
// end.
int litPixels(const IndexedImage& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t step) {
  int lit = 0;
  for (uint32_t y = y0; y < y1 && y < image.height; y += step)
    for (uint32_t x = x0; x < x1 && x < image.width; x += step) {
      const auto c = image.colourAt(x, y);
      lit += (c[0] | c[1] | c[2]) != 0;
    }
  return lit;
}

// Takes just the first unbroken run of 320x200 shots. The pointers lead into `shots`, which must
// outlive them and not be resized.
std::vector<Shot*> partOneShots(std::vector<Shot>& shots) {
  std::vector<Shot*> partOne;
  for (Shot& shot : shots) {
    if (shot.phase == Phase::mode13h) partOne.push_back(&shot);
    else if (!partOne.empty()) break;
  }
  return partOne;
}

constexpr double minimumPageSeconds = 2.0;

std::vector<Interval> textPageTimes(std::vector<Shot*>& partOne) {
  const std::array<uint8_t, 3> frameTop = {dacTo8(37), dacTo8(43), dacTo8(45)};
  const std::array<uint8_t, 3> white = {255, 255, 255};
  std::vector<Interval> pages;
  bool shown = false;
  for (Shot* shot : partOne) {
    const std::vector<std::array<uint8_t, 3>>& palette = shot->palette();
    // Both entries must match exactly, 224 being (150, 174, 182) after conversion, so a palette
    // partway through a fade does not count as a page.
    const bool now = palette[224] == frameTop && palette[195] == white;
    const double seconds = seconds70(shot->retrace);
    // A page opens at its first matching shot and `to` moves with each further one. A single match
    // thus lasts 0 seconds and is dropped when the run ends.
    if (now && !shown) pages.push_back({seconds, seconds});
    if (now) pages.back().to = seconds;
    // The extra fade after an abort starts from white for one step with no text on screen: a
    // page stands for seconds.
    if (!now && shown && pages.back().to - pages.back().from < minimumPageSeconds) pages.pop_back();
    shown = now;
  }
  // A run that lasts to the final shot never meets the check in the loop, so it is made here.
  if (shown && pages.back().to - pages.back().from < minimumPageSeconds) pages.pop_back();
  return pages;
}

uint64_t fileHash(const std::string& path) {
  const std::string bytes = readFile(path);
  // 0 stands for a missing or empty file.
  if (bytes.empty()) return 0;
  uint64_t hash = 14695981039346656037ull;
  // Each byte is mixed in before the multiply, as in FNV-1a, so byte order matters; the product
  // wraps at 64 bits.
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

}  // namespace testsupport
