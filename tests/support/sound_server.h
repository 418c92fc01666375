// A sound server for tests of the live show: pulseaudio with one null sink as its only output,
// private to the test (its own runtime directory and socket, no other clients), and a recorder of
// what plays into that sink, so a test hears what a viewer would.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace testsupport {

class SoundServer {
 public:
  SoundServer() = default;
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;
  ~SoundServer();
  // False when pulseaudio is not installed or did not come up within a few seconds.
  bool start();
  // Ends the server (its socket goes with it); start() brings one up again on the same socket.
  void stop();
  // Stops the server's process (SIGSTOP) or lets it go on: a server that answers nothing.
  void freeze(bool frozen);
  // The settings under which a program plays into this server through SDL.
  Environment clientSettings() const;
  // What plays into the sink for the next `seconds`: 16-bit stereo samples at 44100 Hz,
  // interleaved (empty when the recorder could not run).
  std::vector<int16_t> record(double seconds) const;

 private:
  pid_t pid_ = -1;
  TempDir dir_;
};

// The root mean square of 16-bit samples (0 for none).
double rootMeanSquare(const std::vector<int16_t>& samples);

}  // namespace testsupport
