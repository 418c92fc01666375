// The effects of part one that read pictures from the archive (the two ball effects, the plasma's
// run-length picture, the rotating zoom's picture and palette), run in their real setting on a
// damaged velmor.exe with a key already waiting, so that each draws its first frames from the
// damaged bytes and then fades out. Input: byte 0 bit 0 set: the file is cut to the length in
// bytes 1 to 3 (scaled to the file's size); then groups of 4 bytes, a position in the regions these
// effects read (3 bytes, scaled) and the byte put there.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/archive.h"
#include "fuzz/fuzz_exit.h"
#include "fuzz/fuzz_show.h"
#include "part1/frame_show.h"
#include "part1/stage.h"
#include "pc/keyboard.h"

namespace {

std::string original;
constexpr int slots[] = {9, 10, 11, 15};

// The regions the four effects read (documented offset, bytes), where the damage goes; the
// plasma's reader takes the first word after its run-length picture as well.
struct Region {
  uint32_t offset, bytes;
};
constexpr Region regions[] = {{archive::ballSprite.offset, archive::ballSprite.size},
                              {archive::runLengthPicture.offset, archive::runLengthPicture.size + 2},
                              {archive::zoomTile.offset, archive::zoomTile.size},
                              {archive::zoomPalette.offset, archive::zoomPalette.size}};
constexpr uint32_t regionBytes = [] {
  uint32_t total = 0;
  for (const Region& r : regions) total += r.bytes;
  return total;
}();

uint32_t regionOffset(uint32_t position) {
  for (const Region& r : regions) {
    if (position < r.bytes) return r.offset - archive::documentedStart + position;
    position -= r.bytes;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  original = readShowArchive("effect_assets_fuzz");
  enterScratchFolder("effects");
  writeShowFile(original);
  setenv("VELMOR_VIDEO", "headless", 1);
  setenv("VELMOR_CLOCK", "virtual", 1);
  setenv("VELMOR_PACE", "none", 1);
  part1::prepareStage(slots[0]);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = damagedShowFile(original, data, size, regionBytes, regionOffset);
  for (int slot : slots) {
    // The stage itself reads the title and the text page from the archive: undamaged.
    writeShowFile(original);
    part1::installTimerTick();  // again after an I/O error, whose exit removed it
    part1::setUpStage(slot);
    writeShowFile(bytes);
    pc::pushKey('x', 45);
    const int status = runToEnd([slot] { part1::runSlot(slot); });
    if (status != -1 && status != 2 && status != 100 && status != 103) {
      std::fprintf(stderr, "slot %d ended with status %d\n", slot, status);
      std::abort();
    }
  }
  return 0;
}
