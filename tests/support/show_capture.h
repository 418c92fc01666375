// Whole-show runs for the tests: a show directory of a test's own (some files left out or
// replaced), the launcher run headless on the virtual clock with scripted keys, and its captured
// frames read back in order and sorted into the phases a person sees.
#pragma once
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "pc/video.h"

namespace testsupport {

// The show's five files.
extern const char* const showFiles[5];

// Copies the named files of the show directory `from` into `dir`.
void copyShowFiles(const std::string& from, const TempDir& dir, const std::vector<std::string>& names);

// Runs velmor.exe in `showDirectory`, headless on the virtual clock with the dummy audio driver,
// the keys given, every `every`-th retrace captured into `captureDirectory` (none when empty),
// and `extra` settings on top.
RunResult runShow(const std::string& showDirectory, const std::string& keys, const std::string& captureDirectory,
                  int every = 20, const Environment& extra = {}, int timeoutSeconds = 120);

// What a captured frame shows, by the mode it was taken in.
enum class Phase : uint8_t {
  text25,      // the 80 x 25 text screen (the menu, messages, the final screen)
  text50,      // the 80 x 50 text screen of the end cubes
  mode13h,     // 320 x 200 (part one, and part two's black loading screen)
  credits,     // 800 x 600
  scroller,    // 640 x 400
  other,
};
const char* phaseName(Phase phase);
inline void PrintTo(Phase phase, std::ostream* os) { *os << phaseName(phase); }

struct Shot {
  uint64_t retrace = 0;
  Phase phase = Phase::other;
  std::string png;                 // file path
  std::vector<std::string> rows;   // text modes: the visible rows, trailing blanks removed
  IndexedImage image;              // loaded on demand by load()
  const IndexedImage& load();
  // The frame's palette alone (256 colours), read from the PNG's palette chunk without decoding
  // the picture.
  const std::vector<std::array<uint8_t, 3>>& palette();

 private:
  std::vector<std::array<uint8_t, 3>> palette_;
};

// The phase of one captured frame, from its PNG's size and its text file's rows.
Phase phaseOfFrame(const std::string& pngPath);

// The captured frames of a directory in retrace order (the pictures are read lazily).
std::vector<Shot> readShots(const std::string& captureDirectory);

// The phases in the order shown, each run of equal phases counted once.
std::vector<Phase> phaseOrder(const std::vector<Shot>& shots);

// Machine seconds of a retrace while the 70 Hz modes were shown (text, 320 x 200, 640 x 400).
inline double seconds70(uint64_t retrace) { return static_cast<double>(retrace) / pc::vgaRetraceHz; }

// Pixels in the rectangle [x0, x1) x [y0, y1), sampled every `step`, whose colour is not black.
int litPixels(const IndexedImage& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t step = 1);

// Part one's frames: the 320 x 200 frames from the first one to the last before part two's mode
// switches away (part two's own black 320 x 200 loading screen comes after a text frame).
std::vector<Shot*> partOneShots(std::vector<Shot>& shots);

// When part one showed its text pages: runs of frames with the frame colours set and the text
// colours at white for more than two seconds, as machine seconds from the first such frame to the
// last.
struct Interval {
  double from, to;
};
std::vector<Interval> textPageTimes(std::vector<Shot*>& partOne);
inline int textPagesShown(std::vector<Shot*>& partOne) { return static_cast<int>(textPageTimes(partOne).size()); }

// FNV-1a of a file's bytes (0 when missing).
uint64_t fileHash(const std::string& path);

}  // namespace testsupport
