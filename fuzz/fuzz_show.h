// What the harnesses that damage the built show's velmor.exe share: reading the original file,
// a scratch folder to work in, turning input bytes into positions, and the damage itself.
#pragma once
#include <cstdint>
#include <string>

#include "archive/archive.h"

// The built show's velmor.exe (VELMOR_FUZZ_SHOW names another show directory); ends the harness
// when it cannot be read.
std::string readShowArchive(const char* harness);

// Makes a fresh folder under /tmp the current directory, so that damaged copies stay apart.
void enterScratchFolder(const char* harness);

// Three input bytes scaled onto 0 .. range - 1.
inline uint32_t scaled(const uint8_t* p, uint32_t range) {
  const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  return static_cast<uint32_t>((uint64_t(v) * range) >> 24);
}

// Writes `bytes` as velmor.exe into the current folder.
void writeShowFile(const std::string& bytes);

// `original` damaged as the input says: byte 0 bit 0 set cuts the file to the length in bytes 1
// to 3 (scaled to the file's size); then each group of 4 bytes puts its last byte at the archive
// offset offsetOf(its first 3 bytes scaled onto 0 .. positions - 1).
template <typename OffsetOf>
std::string damagedShowFile(const std::string& original, const uint8_t* data, size_t size, uint32_t positions,
                            OffsetOf offsetOf) {
  std::string bytes = original;
  const uint32_t archiveStart = static_cast<uint32_t>(original.size() - archive::archiveLength);
  size_t at = 0;
  if (size >= 4 && (data[0] & 1)) bytes.resize(scaled(data + 1, static_cast<uint32_t>(original.size())));
  if (size >= 4) at = 4;
  for (; at + 4 <= size; at += 4) {
    const uint32_t offset = archiveStart + offsetOf(scaled(data + at, positions));
    if (offset < bytes.size()) bytes[offset] = static_cast<char>(data[at + 3]);
  }
  return bytes;
}
