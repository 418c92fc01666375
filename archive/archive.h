// The data archive appended to the launcher's file "velmor.exe": the readers open it by name,
// seek to a documented offset (a region of archive/regions.h) and read raw bytes. The reader
// finds the real start as the file size less the archive's length and shifts every offset by
// the difference.
#pragma once
#include <cstdint>

#include "archive/regions.h"

namespace archive {

// Each failing operation ends the running program with the run time's I/O error report: one line
// naming "velmor.exe" and the error, exit status = error number (2 file not found, 100 read past
// the end of the file, 103 file not open), after the program's exit hooks ran.
void openArchive();
void seekArchive(uint32_t offset);              // a documented offset
void readArchive(void* buffer, uint16_t count); // at most 65535 bytes a call
void closeArchive();

}  // namespace archive
