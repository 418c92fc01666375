// The archive generator: writes the data archive that the build appends to the launcher's file,
// region by region at the documented offsets, from the texts and font drawings in sources/ and
// the pictures painted by code in this folder. It checks what each reader relies on and stops
// the build when a region breaks a rule. With a preview folder it also writes every picture as
// a PNG in the colours the show displays it with, and the texts set in the show's fonts.
//
//   velmor_archive_generator SOURCE_DIR OUTPUT_FILE [PREVIEW_DIR]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "assets/archive/generator.h"
#include "assets/archive/preview.h"

namespace gen {

std::vector<Preview> previews;
std::string sourceDir;

void fail(const std::string& message) {
  std::fprintf(stderr, "archive generator: %s\n", message.c_str());
  std::exit(1);
}

void check(bool ok, const std::string& message) {
  if (!ok) fail(message);
}

void addPreview(const std::string& name, const paint::Indexed& image, const paint::Palette& palette) {
  previews.push_back({name, image, palette});
}

std::vector<std::string> readSourceLines(const std::string& file) {
  std::ifstream in(sourceDir + "/" + file, std::ios::binary);
  check(bool(in), "cannot read " + sourceDir + "/" + file);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Notes start with "# "; glyph rows ("#..#") never hold a space.
    if (line == "#" || line.rfind("# ", 0) == 0) continue;
    lines.push_back(line);
  }
  return lines;
}

Bytes pictureWithPalette(const paint::Indexed& picture, const paint::Palette& shown) {
  check(picture.width == 320 && picture.height == 200, "a picture with palette must be 320 x 200");
  Bytes out(picture.pixels);
  // The readers load the palette from entry 1 on: stored triple i becomes entry i + 1 and the
  // last triple is dropped.
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) out.push_back(i < 255 ? shown[size_t(i) + 1][size_t(k)] : 0);
  return out;
}

Bytes bottomUp(const paint::Indexed& picture) {
  Bytes out;
  out.reserve(picture.pixels.size());
  for (int y = picture.height - 1; y >= 0; --y)
    for (int x = 0; x < picture.width; ++x) out.push_back(picture.at(x, y));
  return out;
}

paint::Palette loadedFromEntry1(const Bytes& region768, paint::Palette base) {
  for (int e = 1; e < 256; ++e)
    for (int k = 0; k < 3; ++k) base[size_t(e)][size_t(k)] = region768[size_t((e - 1) * 3 + k)];
  return base;
}

}  // namespace gen

namespace {

using gen::Bytes;

struct Built {
  gen::Region region;
  Bytes bytes;
};

void checkPaletteComponents(const Built& built, uint32_t from, uint32_t count) {
  for (uint32_t i = from; i < from + count; ++i)
    gen::check(built.bytes[i] <= 63, std::string(built.region.what) + ": palette component above 63");
}

}  // namespace

// The text mode's fonts as a source file of the machine's video BIOS (pc/video/video_font.cpp
// declares the two tables).
int writeTextFonts(const char* output) {
  std::ofstream file(output, std::ios::binary);
  file << "// The text mode's fonts, made by the archive generator from assets/archive/sources/\n"
          "// text_font_8x16.txt and text_font_8x8.txt: edit those, not this file.\n"
          "#include <cstdint>\n\nnamespace pc {\n";
  for (int height : {16, 8}) {
    const Bytes font = gen::makeTextFont("text_font_8x" + std::to_string(height) + ".txt", height);
    file << "\nextern const uint8_t textFont8x" << height << "[256 * " << height << "];\n"
         << "const uint8_t textFont8x" << height << "[256 * " << height << "] = {";
    for (size_t i = 0; i < font.size(); ++i) {
      if (i % size_t(height) == 0) file << "\n   ";
      char byte[8];
      std::snprintf(byte, sizeof byte, " 0x%02X,", font[i]);
      file << byte;
    }
    file << "\n};\n";
  }
  file << "\n}  // namespace pc\n";
  gen::check(bool(file), std::string("cannot write ") + output);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--text-fonts") {
    gen::sourceDir = argv[2];
    return writeTextFonts(argv[3]);
  }
  if (argc < 3)
    gen::fail("usage: velmor_archive_generator SOURCE_DIR OUTPUT_FILE [PREVIEW_DIR] | --text-fonts SOURCE_DIR OUTPUT_FILE");
  gen::sourceDir = argv[1];

  Bytes endScreen = gen::makeEndScreen();
  Bytes scrollText = gen::makeScrollText();
  Bytes endText = gen::makeEndText();
  Bytes fontStrip = gen::makeFontStrip();
  Bytes endFont = gen::makeEndFontSheet();
  gen::checkScrollAccents(scrollText, fontStrip);

  std::vector<Built> regions = {
      {archive::endScreen, endScreen},
      {archive::textureSheet, gen::makeTextureSheet()},
      {archive::runLengthPicture, gen::makeRunLengthPicture()},
      {archive::rippleTitle, gen::makeTitlePicture()},
      {archive::logoPicture, gen::makeLogoPicture()},
      {archive::introBackdrop, gen::makeBackdrop()},
      {archive::portraits, gen::makePortraits()},
      {archive::frameBackground, gen::makeFrameBackground()},
      {archive::fontStrip, fontStrip},
      {archive::endFontSheet, endFont},
      {archive::ballSprite, gen::makeBall()},
      {archive::nameTiles, gen::makeNameTiles()},
      {archive::bigPicture, gen::makeBigPicture()},
      {archive::zoomTile, gen::makeZoomTile()},
      {archive::bandMap, gen::makeBandMap()},
      {archive::pieceMap, gen::makePieceMap()},
      {archive::scrollText, scrollText},
      {archive::unusedPalette, Bytes(archive::unusedPalette.size, 0)},
      {archive::creditPalette, gen::makeCreditPalette()},
      {archive::zoomPalette, gen::makeZoomPalette()},
      {archive::zeroBytes, Bytes(archive::zeroBytes.size, 0)},
      {archive::endScrollText, endText},
  };

  // The regions must tile the archive exactly, each at its offset with its size.
  uint32_t at = archive::documentedStart;
  for (const Built& b : regions) {
    gen::check(b.region.offset == at, std::string(b.region.what) + ": region out of place");
    gen::check(b.bytes.size() == b.region.size,
               std::string(b.region.what) + ": " + std::to_string(b.bytes.size()) + " bytes, not " +
                   std::to_string(b.region.size));
    at += b.region.size;
  }
  gen::check(at == archive::documentedEnd, "the regions do not end at the archive's end");

  for (const Built& b : regions) {
    const uint32_t o = b.region.offset;
    for (const archive::Region& picture : {archive::textureSheet, archive::rippleTitle, archive::logoPicture,
                                           archive::introBackdrop})
      if (o == picture.offset) checkPaletteComponents(b, archive::pictureBytes, archive::paletteBytes);
    for (const archive::Region& palette : {archive::unusedPalette, archive::creditPalette, archive::zoomPalette})
      if (o == palette.offset) checkPaletteComponents(b, 0, palette.size);
  }
  // The run-length reader takes the first word of the title picture as its last run length.
  const Bytes& title = regions[3].bytes;  // the region after the run-length picture
  gen::check(title[0] == 0 && title[1] == 0, "the word after the run-length picture must be 0");

  Bytes out;
  for (const Built& b : regions) out.insert(out.end(), b.bytes.begin(), b.bytes.end());
  {
    std::ofstream file(argv[2], std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    gen::check(bool(file), std::string("cannot write ") + argv[2]);
  }

  if (argc > 3) {
    gen::previewTexts(scrollText, fontStrip, endText, endFont, endScreen);
    for (const gen::Preview& p : gen::previews) preview::writePng(std::string(argv[3]) + "/" + p.name + ".png", p.image, p.palette);
    std::printf("wrote %zu previews to %s\n", gen::previews.size(), argv[3]);
  }
  return 0;
}
