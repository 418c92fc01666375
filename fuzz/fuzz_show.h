// What the harnesses that damage the built show's velmor.exe share: reading the original file,
// a scratch folder to work in, and turning input bytes into positions.
#pragma once
#include <cstdint>
#include <string>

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
