// Shared helpers of the tests: running a program headless as a real process with its own
// environment and working directory, temporary directories, and reading what a run captured
// (indexed PNG frames with their palettes, text files).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct RunResult {
  int status = -1;        // exit status, or 128 + signal number when killed
  std::string out, err;   // standard output and standard error
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs `program` (a path) with no arguments in `directory`, standard input from /dev/null, the
// test's environment plus `environment` (an empty value removes a variable). The run is killed
// after `timeoutSeconds` of wall time.
RunResult runProgram(const std::string& program, const Environment& environment,
                     const std::string& directory = ".", int timeoutSeconds = 120);

// A program started with startProgram and not yet finished: its output so far.
struct RunningProgram {
  int pid = -1;
  int out = -1, err = -1;
  RunResult result;
};

// As runProgram, but returns at once; the program runs in a process group of its own.
RunningProgram startProgram(const std::string& program, const Environment& environment,
                            const std::string& directory = ".");
// Reads the program's output until it holds `text` (true) or `timeoutSeconds` have passed.
bool waitForOutput(RunningProgram& running, const std::string& text, int timeoutSeconds = 60);
// Reads the rest of the output and waits for the program's end (killing it after the timeout).
RunResult finishProgram(RunningProgram& running, int timeoutSeconds = 120);

// Ends a server the test started (an X server, a sound server) and reaps it: SIGTERM, asked
// again every half second (a server can miss one that comes just before it waits for its
// clients), and after three seconds SIGKILL.
void endServer(int pid);

// Why a private tmpfs cannot be had here: empty where a user and mount namespace of the test's
// own may mount one (unshare --user --map-root-user --mount), otherwise what the kernel said (a
// chroot or a container may refuse user namespaces). Tests of a full disk skip with this reason.
std::string privateTmpfsRefusal();

// The value of "name value" on a line of a program's output (empty when missing).
std::string outputValue(const std::string& output, const std::string& name);

// A fresh directory under the system's temporary directory, removed with everything in it
// (subdirectories included).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A captured frame as stored: palette indices and the palette's 8-bit colours.
struct IndexedImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::vector<std::array<uint8_t, 3>> palette;
  uint8_t at(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
  std::array<uint8_t, 3> colourAt(uint32_t x, uint32_t y) const { return palette[at(x, y)]; }
};

// Reads an 8-bit palette PNG; false when the file is missing or not of that kind.
bool readIndexedPng(const std::string& path, IndexedImage& image);

// The whole file as bytes (empty when missing).
std::string readFile(const std::string& path);

// The file names in a directory that start with `prefix`, sorted.
std::vector<std::string> listFiles(const std::string& directory, const std::string& prefix = "");

// Capture file name of a retrace: frame-NNNNNNN.png / .txt.
std::string frameName(uint64_t retrace, const char* extension = "png");

// A 6-bit DAC value as the captures store it.
uint8_t dacTo8(uint8_t v);

}  // namespace testsupport
