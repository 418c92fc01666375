// Shared by the part-two tests: a small stand-in for the launcher's file with chosen bytes in the
// regions part two reads, written as velmor.exe into a fresh directory that becomes the working
// directory, and the machine brought up for the test process.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "pc/frame.h"
#include "pc/machine.h"
#include "tests/support/program_run.h"

namespace part2test {

constexpr uint32_t fileBytes = archive::documentedStart + archive::archiveLength;

constexpr uint32_t endScreenAt = archive::endScreen.offset;
constexpr uint32_t portraitsAt = archive::portraits.offset;
constexpr uint32_t fontSheetAt = archive::endFontSheet.offset;
constexpr uint32_t nameTilesAt = archive::nameTiles.offset;
constexpr uint32_t bigPictureAt = archive::bigPicture.offset;
constexpr uint32_t creditPaletteAt = archive::creditPalette.offset;
constexpr uint32_t endTextAt = archive::endScrollText.offset;

struct FakeArchive {
  testsupport::TempDir directory;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(fileBytes, 0);

  uint8_t& at(uint32_t offset) { return bytes.at(offset); }
  void put(uint32_t offset, const std::string& text) {
    for (size_t i = 0; i < text.size(); i++) bytes.at(offset + i) = static_cast<uint8_t>(text[i]);
  }
  // The end-font sheet is stored bottom row first: sheet pixel (x, y), both from 1.
  void setSheetPixel(int x, int y) { bytes.at(fontSheetAt + (100 - y) * 160 + (x - 1)) = 1; }
  // Every pixel of glyph k's 14 x 14 cell, or only its top `rows` rows.
  void inkGlyph(int k, int rows = 14) {
    int band = (k - 1) / 10, cell = (k - 1) % 10 + 1;
    for (int row = 1; row <= rows; row++)
      for (int col = 1; col <= 14; col++) setSheetPixel(15 * (cell - 1) + 1 + col, 15 * band + 1 + row);
  }

  // Writes the file into a fresh directory (removed with the fixture) and makes it the working
  // directory.
  void install() {
    ASSERT_EQ(chdir(directory.path().c_str()), 0);
    std::FILE* file = std::fopen("velmor.exe", "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
  }
};

inline void bootOnce() {
  static bool booted = false;
  if (!booted) {
    pc::bootMachine(pc::Role::tool);
    booted = true;
  }
}

// Every frame the machine latches, handed to a callable.
template <typename F>
struct FrameWatch {
  F callback;
  explicit FrameWatch(F f) : callback(f) {
    pc::setFrameObserver([](const pc::Frame& frame, void* self) { static_cast<FrameWatch*>(self)->callback(frame); },
                         this);
  }
  ~FrameWatch() { pc::setFrameObserver(nullptr, nullptr); }
  FrameWatch(const FrameWatch&) = delete;
  FrameWatch& operator=(const FrameWatch&) = delete;
};

inline uint8_t pixel(const pc::Frame& frame, int x, int y) { return frame.pixels.at(y * frame.width + x); }

// The characters of a text row, one string per cell (the rows come as UTF-8).
inline std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> out;
  for (size_t i = 0; i < row.size();) {
    size_t n = 1;
    const auto lead = static_cast<uint8_t>(row[i]);
    if (lead >= 0xF0) n = 4;
    else if (lead >= 0xE0) n = 3;
    else if (lead >= 0xC0) n = 2;
    out.push_back(row.substr(i, n));
    i += n;
  }
  return out;
}

inline std::string cellText(const std::vector<std::string>& row, size_t from, size_t count) {
  std::string text;
  for (size_t i = from; i < from + count && i < row.size(); i++) text += row[i];
  return text;
}

}  // namespace part2test
