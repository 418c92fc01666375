// What the sound server says of this program's output stream: how long the sound written to it
// waits in the stream's queue on the server, and how long the server's output (its sink) then
// holds it before it is heard. SDL tells neither; a server that reports them (PulseAudio, and
// PipeWire through its PulseAudio interface) is asked through its own client library, loaded
// when it is there, on a connection of its own.
#pragma once
#include <cstdint>
#include <memory>

#include "host/sound/clock_sound.h"

namespace host {


class SoundServerWatch {
 public:
  virtual ~SoundServerWatch() = default;
  // The server's figures for this process's playback stream; false when it has none (yet), or
  // the server did not answer within `waitNs`.
  virtual bool report(ServerLatencyReport& out, int64_t waitNs) = 0;
};

// A watch on the sound server SDL's output uses, or none (another output, no client library, no
// server answering within `waitNs`).
std::unique_ptr<SoundServerWatch> watchSoundServer(int64_t waitNs);


}  // namespace host
