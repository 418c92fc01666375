// Frames into files: the capture of VELMOR_CAPTURE, the PNG writer and the whole-file writer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/frame.h"

namespace host {

// VELMOR_CAPTURE: does the capture take the frame of this retrace (its folder is set, the retrace
// and its time are in the range asked for, and no write has failed)? captureFrame writes it.
bool captureWanted(uint64_t retrace, double seconds);
void captureFrame(const pc::Frame& frame);

// Writes a frame as an 8-bit indexed PNG with its palette (dacTo8 of each DAC value).
bool writeFramePng(const pc::Frame& frame, const std::string& path);

// Writes a file whole or not at all: under a temporary name in its folder, then renamed into
// place; a symlink (or anything but a file) in its place is refused (ELOOP, EEXIST) and never
// followed. On failure errno says why and nothing is left of the write.
bool writeWholeFile(const std::string& path, const void* data, size_t size);

}  // namespace host
