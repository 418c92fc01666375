// The layout of the data archive: every region's documented offset (counted from the start of
// the launcher file, whose archive starts at 7888) and size. The readers seek to these offsets,
// the generator writes the regions in this order and the tests read them back by these names.
// The header stands alone (no platform, no show) so that the host generator can use it.
#pragma once
#include <cstdint>

namespace archive {

struct Region {
  uint32_t offset;
  uint32_t size;
  const char* what;  // for the generator's and the tests' messages
  constexpr uint32_t end() const { return offset + size; }
};

// A 320 x 200 picture is 64000 bytes; a picture region of 64768 bytes has its 256-colour
// palette (768 bytes of 6-bit components) right after the picture.
constexpr uint32_t pictureBytes = 64000;
constexpr uint32_t paletteBytes = 768;

constexpr Region endScreen{7888, 648, "end screen"};                    // part two's last text screen
constexpr Region textureSheet{8536, 64768, "texture sheet"};            // the intro craft's textures + palette
constexpr Region runLengthPicture{73304, 3554, "run-length picture"};   // the plasma's backdrop
constexpr Region rippleTitle{76858, 64768, "title picture"};            // the green title strips + palette
constexpr Region logoPicture{141626, 64768, "logo picture"};            // the red logo + blue-ramp palette
constexpr Region introBackdrop{206394, 64768, "intro backdrop"};        // picture + the intro's palette
constexpr Region portraits{271162, 115200, "portraits"};
constexpr Region frameBackground{386362, 64000, "frame and text background"};  // bottom row first
constexpr Region fontStrip{450362, 2016, "font strip"};                 // part one's text font
constexpr Region endFontSheet{452378, 16000, "end font sheet"};         // bottom row first
constexpr Region ballSprite{468378, 400, "ball"};                       // bottom row first
constexpr Region nameTiles{468778, 54400, "name tiles"};
constexpr Region bigPicture{523178, 480000, "big picture"};             // bottom row first
constexpr Region zoomTile{1003178, 6992, "zoom tile"};                  // column by column
constexpr Region bandMap{1010170, 64000, "band map"};                   // bottom row first, bands in columns 161..319
constexpr Region pieceMap{1074170, 64000, "piece map"};                 // 0 outside the logo, 1..12
constexpr Region scrollText{1138170, 5708, "scroll text"};
constexpr Region unusedPalette{1143878, 384, "unused palette block"};
constexpr Region creditPalette{1144262, 384, "credits palette"};
constexpr Region zoomPalette{1144646, 570, "zoom palette"};
constexpr Region zeroBytes{1145216, 198, "zero bytes"};
constexpr Region endScrollText{1145414, 612, "end scroll text"};

// Every region in archive order; together they tile the archive.
constexpr Region layout[] = {endScreen,   textureSheet, runLengthPicture, rippleTitle,   logoPicture,
                             introBackdrop, portraits,  frameBackground,  fontStrip,     endFontSheet,
                             ballSprite,  nameTiles,    bigPicture,       zoomTile,      bandMap,
                             pieceMap,    scrollText,   unusedPalette,    creditPalette, zoomPalette,
                             zeroBytes,   endScrollText};

constexpr uint32_t documentedStart = endScreen.offset;
constexpr uint32_t documentedEnd = endScrollText.end();
constexpr uint32_t archiveLength = documentedEnd - documentedStart;

constexpr bool layoutTiles() {
  uint32_t at = documentedStart;
  for (const Region& region : layout) {
    if (region.offset != at) return false;
    at = region.end();
  }
  return at == documentedEnd;
}
static_assert(layoutTiles(), "the archive's regions must follow one another without gaps");
static_assert(documentedStart == 7888 && documentedEnd == 1146026, "the documented archive's bounds");

}  // namespace archive
