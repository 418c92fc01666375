// The archive reader: the data archive is the last archiveLength bytes of "velmor.exe" in the
// current directory. Offsets handed to seekArchive are those of the documented layout
// (regions.h), whose archive starts at documentedStart; the real start is the file size less the
// archive's length, and every offset is moved by the difference.
//
// A failure ends the program as the old run time's I/O checks did: one line naming the error
// number, the file and what went wrong, then exit status = error number, after the exit hooks
// (music stopped, timer vector back) have run.
#include "archive/archive.h"

#include <cstdio>
#include <string>

#include "pc/machine.h"
#include "pc/video.h"

namespace archive {

namespace {

constexpr const char* archiveFile = "velmor.exe";

enum IoError : int {
  fileNotFound = 2,
  diskReadError = 100,
  fileNotOpen = 103,
};

std::FILE* file = nullptr;
long fileSize = 0;
long shift = 0;     // real offset = documented offset + shift
long position = 0;  // real offset of the next read

[[noreturn]] void ioError(IoError error) {
  const char* what = error == fileNotFound ? "file not found"
                     : error == diskReadError ? "read past the end of the file"
                                              : "file not open";
  std::string line = "Runtime error " + std::to_string(int(error)) + ": " + archiveFile + ": " + what;
  if (file) {
    std::fclose(file);
    file = nullptr;
  }
  // The run time's report goes to the standard output in light grey, whatever colour the
  // program's own text had (part two inherits the mailbox's black on black).
  pc::consoleSetAttribute(0x07);
  pc::consoleWriteLine(line.c_str());
  pc::exitProgram(int(error));
}

}  // namespace

void openArchive() {
  if (file) std::fclose(file);  // reopening an open file starts it afresh
  file = pc::dosOpenStream(archiveFile);  // a FIFO or device in its place is not waited on
  if (!file) ioError(fileNotFound);
  if (std::fseek(file, 0, SEEK_END) != 0) ioError(diskReadError);
  fileSize = std::ftell(file);
  // A file too short to hold the archive keeps the documented offsets; its reads then fail
  // as reads past the end.
  long start = fileSize - long(archiveLength);
  shift = start >= 0 ? start - long(documentedStart) : 0;
  position = 0;
}

void seekArchive(uint32_t offset) {
  if (!file) ioError(fileNotOpen);
  position = long(offset) + shift;
}

void readArchive(void* buffer, uint16_t count) {
  if (!file) ioError(fileNotOpen);
  if (count == 0) return;
  if (position < 0 || position + long(count) > fileSize) ioError(diskReadError);
  if (std::fseek(file, position, SEEK_SET) != 0) ioError(diskReadError);
  if (std::fread(buffer, 1, count, file) != count) ioError(diskReadError);
  position += count;
}

void closeArchive() {
  if (!file) ioError(fileNotOpen);
  std::fclose(file);
  file = nullptr;
}

}  // namespace archive
