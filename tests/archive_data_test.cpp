// The data archive as the build made it: its size, that the generator makes the same bytes
// every time, and that every region holds what its reader relies on and what a viewer should
// see there (text that fits its place, pictures in the colours they are shown with, maps that
// match their pictures, no flat fills where pictures belong).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "archive/archive.h"
#include "pc/machine.h"
#include "tests/support/program_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string archivePath = std::string(VELMOR_BINARY_DIR) + "/assets/velmor-archive.bin";

const Bytes& theArchive() {
  static const Bytes bytes = readBytes(archivePath);
  return bytes;
}

// `count` bytes from a documented offset.
Bytes region(uint32_t offset, uint32_t count) {
  const Bytes& a = theArchive();
  uint32_t at = offset - archive::documentedStart;
  return Bytes(a.begin() + at, a.begin() + at + count);
}
// The first `count` bytes of a region (all of it by default).
Bytes region(const archive::Region& r, uint32_t count = 0) { return region(r.offset, count ? count : r.size); }

std::vector<std::string> lines(const Bytes& text, size_t count) {
  std::vector<std::string> out;
  size_t at = 0;
  while (out.size() < count && at < text.size()) {
    std::string line;
    while (at < text.size() && text[at] != 13) line += char(text[at++]);
    EXPECT_LT(at + 1, text.size());
    if (at + 1 < text.size()) {
      EXPECT_EQ(text[at + 1], 10) << "line " << out.size() + 1;
    }
    at += 2;
    out.push_back(line);
  }
  return out;
}

size_t distinct(const Bytes& b) { return std::set<uint8_t>(b.begin(), b.end()).size(); }

// velmor.exe as the programs open it through the DOS file layer: the launcher's bytes up to the
// end of its section for the archive, which is the archive.
TEST(ArchiveData, IsExactlyTheArchiveLengthAndEndsVelmorExe) {
  ASSERT_EQ(theArchive().size(), archive::archiveLength);
  const std::string path = std::string(VELMOR_SHOW_DIR) + "/velmor.exe";
  Bytes exe;
  std::FILE* file = pc::dosOpenStream(path.c_str());
  ASSERT_NE(file, nullptr);
  for (int c; (c = std::fgetc(file)) != EOF;) exe.push_back(uint8_t(c));
  std::fclose(file);
  ASSERT_GT(exe.size(), archive::archiveLength);
  EXPECT_TRUE(std::equal(theArchive().begin(), theArchive().end(), exe.end() - long(archive::archiveLength)));
  // the program file goes on after the archive (its other sections and their headers)
  EXPECT_LT(exe.size(), readBytes(path).size());
}

TEST(ArchiveData, TheGeneratorMakesTheSameBytesEveryTime) {
  testsupport::TempDir dir;
  const std::string generator = std::string(VELMOR_BINARY_DIR) + "/assets/archive/velmor_archive_generator";
  const std::string sources = std::string(VELMOR_SOURCE_DIR) + "/assets/archive/sources";
  for (const char* name : {"first.bin", "second.bin"}) {
    std::string command = "'" + generator + "' '" + sources + "' '" + dir.file(name) + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  Bytes first = readBytes(dir.file("first.bin")), second = readBytes(dir.file("second.bin"));
  ASSERT_EQ(first.size(), archive::archiveLength);
  EXPECT_TRUE(first == second);
  EXPECT_TRUE(first == theArchive());
}

// Part one's text pages, set as its reader sets them: glyphs cut from the font strip, each line
// starting at x 163. No ink may pass x 319 and no accent may hang at a line's end.
TEST(ArchiveData, ScrollTextPagesFitTheRightHalf) {
  const std::string charset = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!?1234567890.,:()/-\"[]+ ";
  Bytes strip = region(archive::fontStrip);
  // Rightmost ink column (1-based) of each glyph as it is shown.
  std::vector<int> inkRight(51, 0), width(51, 4);
  int x = 0;
  for (int g = 1; g <= 49; ++g) {
    int cut = (g == 13 || g == 23) ? 6 : 4;
    for (int c = 1; c <= cut; ++c)
      for (int r = 0; r < 7; ++r) {
        if (g == 27 && c > 2) continue;
        int column = x + c - 1 + (g == 27 ? 2 : 0);  // "!" is moved two columns left when cut
        if (column < 252 && strip[size_t(r * 252 + column)]) inkRight[size_t(g)] = std::max(inkRight[size_t(g)], c);
      }
    x += cut + 1;
  }
  for (int g : {9, 27, 39, 40, 41}) width[size_t(g)] = 2;
  width[13] = width[23] = 6;
  width[42] = width[43] = 3;
  for (int g = 1; g <= 49; ++g) EXPECT_LE(inkRight[size_t(g)], width[size_t(g)]) << "glyph " << charset[size_t(g - 1)];
  for (int g = 1; g <= 46; ++g) EXPECT_GT(inkRight[size_t(g)], 0) << "glyph " << charset[size_t(g - 1)] << " is empty";

  Bytes text = region(archive::scrollText);
  std::vector<std::string> page = lines(text, 180);
  ASSERT_EQ(page.size(), 180u);
  int apostrophes = 0, nonEmpty = 0;
  for (size_t i = 0; i < page.size(); ++i) {
    const std::string& line = page[i];
    int cursor = 163, right = 0;
    for (size_t k = 0; k < line.size(); ++k) {
      char ch = line[k];
      apostrophes += ch == '\'';
      size_t at = charset.find(ch);
      EXPECT_TRUE(ch == '\'' || at != std::string::npos) << "line " << i + 1 << " has " << int(ch);
      int g = at == std::string::npos ? 0 : int(at) + 1;
      if (g == 47 || g == 48) {
        EXPECT_TRUE(k + 1 < line.size() && line[k + 1] >= 'A' && line[k + 1] <= 'Z') << "line " << i + 1;
        continue;
      }
      if (g && g != 50) right = std::max(right, cursor + inkRight[size_t(g)]);
      cursor += (g == 0 ? 0 : (g == 50 ? 4 : width[size_t(g)])) + 1;
    }
    EXPECT_LE(right, 319) << "line " << i + 1 << ": " << line;
    nonEmpty += !line.empty();
  }
  EXPECT_LE(apostrophes, 2);
  EXPECT_GT(nonEmpty, 120);  // nine pages of real text, not a few words
}

TEST(ArchiveData, EndTextAndEndScreenHaveTheirShapes) {
  Bytes endText = region(archive::endScrollText);
  std::vector<std::string> end = lines(endText, 70);
  ASSERT_EQ(end.size(), 70u);
  for (size_t i = 0; i < end.size(); ++i) {
    EXPECT_LE(end[i].size(), 30u) << "end text line " << i + 1;
    for (char c : end[i]) EXPECT_TRUE(c == 32 || (c >= 65 && c <= 106)) << "end text line " << i + 1;
    if (i >= 64) {
      EXPECT_TRUE(end[i].empty()) << "end text line " << i + 1;
    }
  }
  EXPECT_FALSE(end[63].empty());

  Bytes screen = region(archive::endScreen);
  std::vector<std::string> rows = lines(screen, 18);
  ASSERT_EQ(rows.size(), 18u);
  for (const std::string& row : rows) EXPECT_EQ(row.size(), 34u);
  // A double-line frame in code page 437, the show's name and the three makers inside it.
  EXPECT_EQ(uint8_t(rows[0][0]), 0xC9);
  EXPECT_EQ(uint8_t(rows[0][33]), 0xBB);
  EXPECT_EQ(uint8_t(rows[17][0]), 0xC8);
  EXPECT_EQ(uint8_t(rows[17][33]), 0xBC);
  std::string all(screen.begin(), screen.end());
  for (const char* word : {"V E L M O R", "DAIRVEL", "AMIRDER", "ZORAEL"}) EXPECT_NE(all.find(word), std::string::npos) << word;
}

TEST(ArchiveData, PicturesUseTheColoursTheirReadersShow) {
  struct PaletteRegion {
    uint32_t offset, bytes;
  };
  for (PaletteRegion p : {PaletteRegion{archive::textureSheet.offset + archive::pictureBytes, archive::paletteBytes},
                          {archive::rippleTitle.offset + archive::pictureBytes, archive::paletteBytes},
                          {archive::logoPicture.offset + archive::pictureBytes, archive::paletteBytes},
                          {archive::introBackdrop.offset + archive::pictureBytes, archive::paletteBytes},
                          {archive::unusedPalette.offset, archive::unusedPalette.size},
                          {archive::creditPalette.offset, archive::creditPalette.size},
                          {archive::zoomPalette.offset, archive::zoomPalette.size}}) {
    Bytes b = region(p.offset, p.bytes);
    EXPECT_LE(*std::max_element(b.begin(), b.end()), 63) << "palette at " << p.offset;
  }
  // The title: background 0 and eight green shades, inside x 3..156, y 8..90.
  const std::set<uint8_t> titleColours = {0, 191, 192, 195, 197, 200, 202, 204, 207};
  Bytes title = region(archive::rippleTitle, archive::pictureBytes);
  for (int i = 0; i < 64000; ++i) {
    ASSERT_TRUE(titleColours.count(title[size_t(i)])) << "title pixel " << i;
    if (title[size_t(i)]) {
      ASSERT_TRUE(i % 320 >= 3 && i % 320 <= 156 && i / 320 >= 8 && i / 320 <= 90) << i;
    }
  }
  // The logo: 0, 5 and the reds 70..87 over the blue ramp of entries 1..63.
  Bytes logo = region(archive::logoPicture);
  for (int i = 0; i < 64000; ++i) ASSERT_TRUE(logo[size_t(i)] == 0 || logo[size_t(i)] == 5 || (logo[size_t(i)] >= 70 && logo[size_t(i)] <= 87));
  for (int v = 1; v <= 63; ++v) {
    // Stored triple v - 1 becomes entry v.
    EXPECT_EQ(logo[size_t(64000 + 3 * (v - 1) + 2)], v - 1);
    EXPECT_EQ(logo[size_t(64000 + 3 * (v - 1))], 0);
  }
  // The ball: 0 outside, 86..239 inside, brighter towards the light at the upper left.
  Bytes ball = region(archive::ballSprite);
  auto ballAt = [&](int x, int y) { return ball[size_t((19 - y) * 20 + x)]; };  // stored bottom row first
  for (uint8_t b : ball) EXPECT_TRUE(b == 0 || (b >= 86 && b <= 239));
  EXPECT_EQ(ballAt(0, 0), 0);
  EXPECT_EQ(ballAt(19, 19), 0);
  EXPECT_GT(ballAt(7, 7), ballAt(13, 13));
  EXPECT_NE(ballAt(10, 10), 0);
  // Portraits and name tiles: the upper half of the credits palette on background 1.
  for (auto [r, shades] : {std::tuple{archive::portraits, 40u}, {archive::nameTiles, 15u}}) {
    Bytes b = region(r);
    for (uint8_t v : b) ASSERT_TRUE(v == 1 || v >= 128) << r.what;
    EXPECT_GT(distinct(b), shades) << r.what;
  }
  // The big picture: its stored values show in the lower half of the palette.
  Bytes big = region(archive::bigPicture);
  for (uint8_t v : big) ASSERT_TRUE(v < 128 && v != 111);
}

// The spotlight centres of the credit screens fall on parts of the big picture with detail,
// and the intro backdrop keeps dark sky (colour 0) for its twinkles.
TEST(ArchiveData, PicturesAreDetailedWhereTheShowLooks) {
  Bytes big = region(archive::bigPicture);
  auto bigAt = [&](int x, int y) { return big[size_t(599 - y) * 800 + size_t(x)]; };
  for (auto [cx, cy] : {std::pair{90, 120}, {264, 130}, {519, 150}}) {
    Bytes disc;
    for (int y = cy - 100; y <= cy + 100; ++y)
      for (int x = std::max(0, cx - 100); x <= cx + 100; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 10000) disc.push_back(bigAt(x, y));
    EXPECT_GT(distinct(disc), 50u) << "spotlight at " << cx << ", " << cy;
  }
  Bytes backdrop = region(archive::introBackdrop, archive::pictureBytes);
  EXPECT_GT(std::count(backdrop.begin(), backdrop.end(), 0), 12000);
  EXPECT_GT(distinct(backdrop), 60u);
  Bytes textures = region(archive::textureSheet, archive::pictureBytes);
  for (auto [x0, y0] : {std::pair{0, 0}, {52, 0}, {104, 0}, {156, 0}, {208, 0}, {260, 0}, {0, 52}, {52, 52}}) {
    Bytes square;
    for (int y = y0; y < y0 + 51; ++y)
      for (int x = x0; x < x0 + 51; ++x) square.push_back(textures[size_t(y * 320 + x)]);
    EXPECT_GT(distinct(square), 8u) << "texture square at " << x0 << ", " << y0;
  }
}

TEST(ArchiveData, MapsMatchTheirPictures) {
  // Band map, stored bottom row first: 0..8 in columns 161..319, 0 elsewhere, every band used.
  Bytes bands = region(archive::bandMap);
  std::set<uint8_t> used;
  for (int i = 0; i < 64000; ++i) {
    int x = i % 320;
    if (x <= 160) {
      ASSERT_EQ(bands[size_t(i)], 0) << "band map at column " << x;
    } else {
      ASSERT_LE(bands[size_t(i)], 8);
    }
    if (x > 160) used.insert(bands[size_t(i)]);
  }
  EXPECT_EQ(used.size(), 9u);
  // Piece map: 0 outside the logo, 1..12 on it (the logo is shown 28 rows lower than stored),
  // each piece within 80 x 58; piece 1 spans rows 107 to 127.
  Bytes pieces = region(archive::pieceMap), logo = region(archive::logoPicture, archive::pictureBytes);
  int xmin[13], xmax[13], ymin[13], ymax[13];
  std::fill(xmin, xmin + 13, 999), std::fill(ymin, ymin + 13, 999), std::fill(xmax, xmax + 13, -1), std::fill(ymax, ymax + 13, -1);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      int n = pieces[size_t(y * 320 + x)];
      ASSERT_LE(n, 12);
      uint8_t shown = y >= 28 ? logo[size_t((y - 28) * 320 + x)] : 0;
      ASSERT_EQ(n != 0, shown != 0) << "at " << x << ", " << y;
      xmin[n] = std::min(xmin[n], x), xmax[n] = std::max(xmax[n], x);
      ymin[n] = std::min(ymin[n], y), ymax[n] = std::max(ymax[n], y);
    }
  for (int n = 1; n <= 12; ++n) {
    ASSERT_GE(xmax[n], 0) << "piece " << n;
    EXPECT_LE(xmax[n] - xmin[n] + 1, 80) << "piece " << n;
    EXPECT_LE(ymax[n] - ymin[n] + 1, 58) << "piece " << n;
  }
  EXPECT_EQ(ymin[1], 107);
  EXPECT_EQ(ymax[1], 127);
}

// The run-length picture decodes as its reader decodes it: 1,777 lengths, the last being the
// next region's first word, covering 54,075 pixels in two colours c and 40 - c.
TEST(ArchiveData, RunLengthPictureCoversItsRows) {
  Bytes code = region(archive::runLengthPicture.offset, archive::runLengthPicture.size + 2);
  auto word = [&](size_t i) { return uint16_t(code[2 * i] | (code[2 * i + 1] << 8)); };
  uint8_t colour = uint8_t(word(0));
  std::vector<uint8_t> page(64000, 0);
  long total = 0;
  for (size_t i = 1; i <= 1777; ++i) {
    uint16_t len = word(i);
    ASSERT_LE(total + len, 64000);
    std::fill(page.begin() + total, page.begin() + total + len, colour);
    total += len;
    colour = uint8_t(40 - colour);
  }
  EXPECT_EQ(total, 54075);
  EXPECT_EQ(word(1777), 0);
  Bytes picture(page.begin(), page.begin() + 54075);
  EXPECT_EQ(distinct(picture), 2u);
  // Both colours take a real share of the picture: a shape, not a stray line.
  long ink = std::count(picture.begin(), picture.end(), picture[0] == 0 ? 40 : 0);
  EXPECT_GT(ink, 5000);
  EXPECT_LT(ink, 40000);
}

}  // namespace
