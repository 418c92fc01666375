// Recording the show into a video file: VELMOR_RECORD=FILE renders the run on the virtual clock
// through ffmpeg, picture and music in step, faster than real time.
//
// The program that owns the machine (the launcher, or a tool or part started by hand) starts
// ffmpeg with two pipes, one for the picture and one for the sound, and a small shared record of
// the recording's progress. The programs it starts inherit both pipes and the record, so every
// program that runs on the machine writes its own retraces and its own music into the one file.
//
// Picture: 1280 x 960 (every mode in its 4:3 shape, scaled nearest-neighbour), YUV 4:2:0 in
// BT.709 colours, at a constant 60 frames a second: each output frame shows the last retrace
// latched at or before its time (the machine's 70.086 Hz and 60.317 Hz are resampled, so the
// file plays smoothly everywhere). Sound: 48 kHz stereo, the playing module resampled to it,
// silence while none plays.
//
// The file's extension picks the container and codecs: .mp4 (H.264 + AAC, also the default for
// a name without extension, which gets ".mp4"), .mkv (H.264 + FLAC), .webm (VP9 + Opus).
#pragma once
#include <cstdint>
#include <string>

#include "platform/frame.h"

namespace pc {

// Before the machine's settings are read: with VELMOR_RECORD set, checks the file name and makes
// the virtual clock and headless video the defaults (VELMOR_CLOCK=real is refused: the music must
// be rendered in step with machine time). A bad name prints one line and exits with status 2.
void prepareRecording();

// After the machine is up: the owner of the machine starts ffmpeg (a clear message and status 2
// when it is missing), a program started by it joins the recording it inherited. Registers the
// exit hook that writes the last frames and, in the owner, finishes the file and reports it.
void startRecording();

// True while this process writes a recording (frames must then be latched at every retrace).
bool recordingFrames();

// A retrace latched at machine time frame.seconds: the sound up to that instant and the output
// frames before it go to ffmpeg; the frame is held for the output frames that follow.
void recordRetraceFrame(const Frame& frame);

// ---- parts of the recorder that its tests look at ----

// The container and codecs for a file name: false when the extension is not one of ours.
// A name without extension gets ".mp4" appended.
struct RecordFormat {
  std::string file;      // the name the file is written under
  const char* video;     // ffmpeg's video encoder options, blank-separated
  const char* audio;     // ffmpeg's audio encoder options
  const char* muxer;     // extra muxer options ("" for none)
};
bool recordFormatFor(const std::string& name, RecordFormat& format);

constexpr uint16_t recordWidth = 1280, recordHeight = 960;
constexpr uint32_t recordFps = 60;
constexpr uint32_t recordAudioRate = 48000;

// ffmpeg reading the picture from a pipe of its own at fd 3 and the sound at fd 4: its pid, the
// write ends in pictureOut and soundOut (inherited by the programs this one starts), or -1 with
// errno set when it cannot be started (ENOENT: no ffmpeg on the PATH).
int startFfmpeg(const RecordFormat& format, int& pictureOut, int& soundOut);
// Waits for ffmpeg once both pipes are closed: its exit status, -1 when it died.
int finishFfmpeg(int pid);

// A frame as the recording's YUV 4:2:0 picture (Y plane, then U, then V), black when blanked.
void frameToRecordPicture(const Frame& frame, uint8_t* picture);

}  // namespace pc
