// Shared declarations of the archive generator: the region table, the makers of each region's
// bytes, the checks that stop the build, and the preview list.
#pragma once
#include "archive/regions.h"
#include <cstdint>
#include <string>
#include <vector>

#include "assets/archive/paint.h"

namespace gen {

using Bytes = std::vector<uint8_t>;

// The regions, their documented offsets and sizes are those of archive/regions.h.
using archive::Region;

// Stops the generator (and so the build) with one line saying what broke.
[[noreturn]] void fail(const std::string& message);
void check(bool ok, const std::string& message);

// A picture as the show displays it, for the preview target.
struct Preview {
  std::string name;
  paint::Indexed image;
  paint::Palette palette;
};
extern std::vector<Preview> previews;
void addPreview(const std::string& name, const paint::Indexed& image, const paint::Palette& palette);

// Source files (texts, fonts) live in this folder.
extern std::string sourceDir;
std::vector<std::string> readSourceLines(const std::string& file);  // without "# " note lines

// ---- texts and fonts (texts.cpp) ----
Bytes makeEndScreen();         // 648 bytes
Bytes makeScrollText();        // 5708 bytes
Bytes makeEndText();           // 612 bytes
Bytes makeFontStrip();         // 2016 bytes
Bytes makeEndFontSheet();      // 16000 bytes, bottom row first
void checkScrollAccents(const Bytes& scrollText, const Bytes& fontStrip);
// The text mode's font of 8 x `height` glyphs (8 or 16) from `file` in the sources, 256 glyphs in
// code page 437 order, `height` bytes each, the leftmost pixel in the top bit.
Bytes makeTextFont(const std::string& file, int height);
void previewTexts(const Bytes& scrollText, const Bytes& fontStrip, const Bytes& endText,
                  const Bytes& endFontSheet, const Bytes& endScreen);

// ---- pictures of the intro (intro_pictures.cpp) ----
paint::Palette introPalette();
Bytes makeBackdrop();          // 64768: picture and the intro's palette
Bytes makeTextureSheet();      // 64768: the craft's texture squares

// ---- title, logo and text-page pictures (title_pictures.cpp) ----
Bytes makeTitlePicture();      // 64768: the green title strips and their palette
Bytes makeLogoPicture();       // 64768: the red logo and the blue-ramp palette
Bytes makePieceMap();          // 64000
Bytes makeFrameBackground();   // 64000, bottom row first
Bytes makeBandMap();           // 64000, bottom row first
Bytes makeRunLengthPicture();  // 3554

// ---- part two's pictures (credit_pictures.cpp) ----
Bytes makeCreditPalette();     // 384
Bytes makePortraits();         // 115200
Bytes makeNameTiles();         // 54400
Bytes makeBigPicture();        // 480000, bottom row first

// ---- small pictures (small_pictures.cpp) ----
Bytes makeBall();              // 400, bottom row first
Bytes makeZoomTile();          // 6992, column by column
Bytes makeZoomPalette();       // 570

// Helpers for region bytes.
Bytes pictureWithPalette(const paint::Indexed& picture, const paint::Palette& shown);
Bytes bottomUp(const paint::Indexed& picture);
// The palette in force once a 768-byte palette region is loaded from entry 1 on.
paint::Palette loadedFromEntry1(const Bytes& region768, paint::Palette base = {});

}  // namespace gen
