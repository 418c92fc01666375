// The video BIOS's character ROM: the 8 x 16 and 8 x 8 code page 437 fonts that a text mode set
// and the font services load into the character generator. The glyphs come from the console
// fonts of the host (gzip'd PSF files), read once per program, put into code page 437 order by
// the font's Unicode table when it has one. Also the code page's Unicode values, for text
// captures and for echoing console text to a terminal.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pc/board/machine_state.h"

namespace pc {
namespace {

constexpr const char* font8x16Path = "/usr/share/consolefonts/default8x16.psf.gz";
constexpr const char* font8x8Path = "/usr/share/consolefonts/alt-8x8.psf.gz";

// Code page 437 as Unicode; 0 stands for the blank glyph of code 0.
const uint16_t cp437Unicode[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B,
    0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043,
    0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B,
    0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073,
    0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

bool fontsLoaded = false;
uint8_t rom8x16[256 * 16];
uint8_t rom8x8[256 * 8];

// Reads a PSF version 1 font of `height`-line glyphs into code page order.
bool readPsf(const char* path, int height, uint8_t* out) {
  gzFile file = gzopen(path, "rb");
  if (!file) return false;
  std::vector<uint8_t> data;
  uint8_t chunk[8192];
  int n;
  while ((n = gzread(file, chunk, sizeof chunk)) > 0) data.insert(data.end(), chunk, chunk + n);
  gzclose(file);
  if (data.size() < 4 || data[0] != 0x36 || data[1] != 0x04 || data[3] != height) return false;
  size_t glyphs = (data[2] & 0x01) ? 512 : 256;
  size_t glyphBytes = glyphs * static_cast<size_t>(height);
  if (data.size() < 4 + glyphBytes) return false;
  const uint8_t* glyphData = data.data() + 4;

  // glyph of each code point 0..FFFF from the Unicode table, when the font has one
  std::vector<int> glyphOf;
  if ((data[2] & 0x02) && data.size() > 4 + glyphBytes) {
    glyphOf.assign(0x10000, -1);
    size_t at = 4 + glyphBytes;
    for (size_t g = 0; g < glyphs && at + 1 < data.size(); g++) {
      bool sequence = false;
      while (at + 1 < data.size()) {
        uint16_t u = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
        at += 2;
        if (u == 0xFFFF) break;
        if (u == 0xFFFE) sequence = true;
        else if (!sequence && glyphOf[u] < 0) glyphOf[u] = static_cast<int>(g);
      }
    }
  }
  for (int c = 0; c < 256; c++) {
    int g = c;
    if (!glyphOf.empty()) {
      if (c == 0) g = glyphOf[0x20];
      else if (glyphOf[cp437Unicode[c]] >= 0) g = glyphOf[cp437Unicode[c]];
    }
    if (g < 0) g = c;
    std::memcpy(out + c * height, glyphData + static_cast<size_t>(g) * static_cast<size_t>(height), static_cast<size_t>(height));
  }
  return true;
}

}  // namespace

void loadFonts() {
  if (fontsLoaded) return;
  fontsLoaded = true;
  if (!readPsf(font8x16Path, 16, rom8x16))
    std::fprintf(stderr, "velmor: cannot read the text font %s; text shows blank\n", font8x16Path);
  if (!readPsf(font8x8Path, 8, rom8x8))
    std::fprintf(stderr, "velmor: cannot read the text font %s; text shows blank\n", font8x8Path);
}

const uint8_t* romFont8x16() {
  loadFonts();
  return rom8x16;
}

const uint8_t* romFont8x8() {
  loadFonts();
  return rom8x8;
}

void appendCp437AsUtf8(std::string& out, uint8_t code) {
  uint32_t u = code == 0 ? 0x20 : cp437Unicode[code];
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

}  // namespace pc
