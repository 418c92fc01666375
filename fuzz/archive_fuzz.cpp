// The archive and the asset readers of both parts, fed a damaged velmor.exe: the built show's
// file, cut short and with bytes overwritten as the input says. Each reader either runs on (the
// readers do not check contents, so every byte value must be safe to draw) or ends the part with
// the run time's I/O error report and its error number; it never crashes or writes outside its
// buffers (AddressSanitizer watches).
//
// Input: byte 0 bit 0 set: the file is cut to the length in bytes 1 to 3 (scaled to the file's
// size); then groups of 4 bytes, an offset in the archive (3 bytes, scaled) and the byte put there.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/archive.h"
#include "fuzz/fuzz_exit.h"
#include "fuzz/fuzz_show.h"
#include "gfx/gfx.h"
#include "part1/frame_show.h"
#include "part2/part2.h"
#include "pc/machine.h"

namespace {

std::string original;

void expectHandledEnd(int status) {
  if (status != -1 && status != 2 && status != 100 && status != 103) {
    std::fprintf(stderr, "an asset reader ended with status %d\n", status);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  original = readShowArchive("archive_fuzz");
  enterScratchFolder("archive");
  setenv("VELMOR_VIDEO", "headless", 1);
  setenv("VELMOR_CLOCK", "virtual", 1);
  pc::bootMachine(pc::Role::tool);
  gfx::setMode13h();
  for (uint8_t page = 4; page <= 7; page++) gfx::allocPage(page);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeShowFile(damagedShowFile(original, data, size, archive::archiveLength, [](uint32_t at) { return at; }));

  // Part one: the font, the nine text pages, the band map and the title picture.
  expectHandledEnd(runToEnd([] {
    gfx::selectPage(0);
    part1::loadFont();
    part1::textPos = 0;
    for (int page = 0; page < 9; page++) {
      gfx::selectPage(4);
      part1::drawTextPage();
    }
  }));
  expectHandledEnd(runToEnd([] {
    part1::loadBandMap();
    part1::loadTitlePicture();
  }));
  // Part two: the end font, portraits and name tiles, the credit palette, the end text.
  expectHandledEnd(runToEnd([] {
    gfx::selectPage(0);
    part2::buildEndFont();
  }));
  expectHandledEnd(runToEnd([] { part2::loadPortraitsAndTiles(); }));
  expectHandledEnd(runToEnd([] { part2::loadCreditPalette(); }));
  expectHandledEnd(runToEnd([] { part2::loadEndText(); }));
  return 0;
}
