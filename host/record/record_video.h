// Recording the show into a video file: VELMOR_RECORD=FILE renders the run on the virtual clock
// through ffmpeg, picture and music in step, faster than real time.
//
// The program that owns the machine (the launcher, or a tool or part started by hand) starts
// ffmpeg with two pipes, one for the picture and one for the sound, and a small shared record of
// the recording's progress. The programs it starts inherit both pipes and the record, so every
// program that runs on the machine writes its own retraces and its own music into the one file.
//
// Picture: 1280 x 960 (every mode in its 4:3 shape, scaled nearest-neighbour), YUV 4:2:0 in
// BT.709 colours, at a constant frame rate: each output frame shows the last retrace latched at
// or before its time. VELMOR_RECORD_RATE=60 (the default) resamples the machine's 70.086 Hz and
// 60.317 Hz to 60 frames a second, so the file plays smoothly everywhere; VELMOR_RECORD_RATE=machine
// records at 70.086 frames a second, so every retrace of the 70 Hz modes is a frame of its own
// and no retrace of the 60 Hz mode is lost. Sound: 48 kHz stereo, the playing module resampled to
// it, silence while none plays. A recording plays nothing aloud and opens no host sound device.
//
// The file's extension picks the container and codecs: .mp4 (H.264 + AAC, also the default for
// a name without extension, which gets ".mp4"), .mkv (H.264 + FLAC), .webm (VP9 + Opus).
// VELMOR_RECORD_QUALITY=lossless keeps every picture exactly (H.264 or VP9 without loss).
//
// A recording is made in spans side by side, as many as the cores this process may use
// (VELMOR_RECORD_SPANS=N asks for N, 1 for the serial recording): the show is deterministic and
// its run on the virtual clock costs little, so each span is its own run of the show from the
// start, with the picture encoded only inside its span; one more run makes the sound for the
// whole show, and the spans and the sound are joined without encoding again. The menu's answers
// must then come from VELMOR_KEYS (the runs have no terminal).
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "host/record/record_convert.h"
#include "host/start/settings.h"
#include "pc/frame.h"
#include "pc/video.h"

namespace host {

// Before the machine's settings are read: with VELMOR_RECORD set, checks the recorder's settings
// and the file name and makes the virtual clock and headless video the defaults (VELMOR_CLOCK=real
// is refused: the music must be rendered in step with machine time). A bad name (a folder, a
// symbolic link, a directory that cannot be written, an unknown extension, too little room) prints
// one line and exits with status 2. Returns how this run takes part: 0 without a recording, 1 when
// it records (the whole show serially, or one span or the sound of a recording in spans), or the
// number of spans the whole show is to be recorded in by runs of this program
// (recordShowInSpans).
uint32_t prepareRecording();

// Records the whole show in `spans` runs of this program and the sound in one more, joins them
// into the file, and returns the recording's exit status.
int recordShowInSpans(uint32_t spans);

// After the machine is up: the owner of the machine starts ffmpeg (a clear message and status 2
// when it is missing), a program started by it joins the recording it inherited. Registers the
// exit hook that writes the last frames and, in the owner, finishes the file and reports it.
void startRecording();

// True while this process writes a recording (frames must then be latched at every retrace).
bool recordingFrames();

// A retrace latched at machine time frame.seconds: the sound up to that instant and the output
// frames before it go to ffmpeg; the frame is held for the output frames that follow.
void recordRetraceFrame(const pc::Frame& frame);

// The machine goes to another program: what this one has mixed of the sound goes to ffmpeg now,
// so that the next program's sound follows it in the file however slowly ffmpeg reads.
void recordHandOver();

// A key wait that only a person can end has begun: the status line says it waits for a key.
void recordWaitingForKey();

// The machine is about to echo text to the standard output: a status line left open on a
// terminal is ended first, and the next one begins on a line of its own when the text leaves
// its line open (a prompt), so that neither writes over the other.
void recordTextEchoed(bool lineLeftOpen);

// A key came from the terminal. One that the show did not wait for may change the recording
// (end an effect early): the status line and the last line name the first such key.
void recordTerminalKey(uint8_t ascii, uint8_t scanCode);

// What one ffmpeg makes: the whole recording, or, for a recording in spans, the picture of one
// span or the sound of the whole show.
enum class RecordStreams : uint8_t { both, picture, sound };

// ---- parts of the recorder that its tests look at ----

// The container and codecs for a file name: false when the extension is not one of ours.
// A name without extension gets ".mp4" appended.
struct RecordFormat {
  std::string file;      // the name the file is written under
  const char* video;     // ffmpeg's video encoder options, blank-separated
  const char* audio;     // ffmpeg's audio encoder options
  const char* muxer;     // extra muxer options ("" for none)
  uint32_t threads = 0;  // the picture encoder's threads (0: ffmpeg's choice)
};
bool recordFormatFor(const std::string& name, RecordFormat& format, bool lossless = false);

// The picture's size, the frame and sound rates: record_convert.h.
// VELMOR_RECORD_RATE's value ("60" or "machine"; unset or empty is 60): false for anything else.
bool recordRateFor(const char* text, RecordRate& rate);

// ffmpeg reading the picture from a pipe of its own at fd 3 and the sound at fd 4: its pid, the
// write ends in pictureOut and soundOut (inherited by the programs this one starts), or -1 with
// errno set when it cannot be started (ENOENT: no ffmpeg on the PATH). Its error lines go to
// errorsFd (the terminal when -1); it is killed when the thread that started it ends.
// The file name goes to ffmpeg as a plain path, never as an option or a protocol.
int startFfmpeg(const RecordFormat& format, RecordRate rate, RecordStreams streams, int& pictureOut,
                int& soundOut, int errorsFd = -1);
// Waits for ffmpeg once both pipes are closed: its exit status, or -1 when it died or had to be
// killed. It is killed when it has used no processor time for `idleSeconds` (it finished taking
// its input and hangs), after `seconds` in any case, and at once when *stop becomes non-zero.
int finishFfmpeg(int pid, double seconds, double idleSeconds = 10, const volatile int* stop = nullptr);
// ffmpeg had no processor time and was not running since `lastTicks` (updated): a process that
// runs, or ran, is starved by a loaded machine, not stalled. False when there is no such process.
bool processIdleSince(int pid, uint64_t& lastTicks);
// The processes this process may run on at once (its CPU affinity), at least 1.
uint32_t usableCores();

// The name ffmpeg is given for a file: "file:" before it, so that neither a leading "-" nor a
// ":" in it changes what ffmpeg does with it.
std::string ffmpegFileName(const std::string& file);

// ---- shared by the recorder's files ----

// How far one run of a recording in spans is, in shared memory that the program running the
// spans reads: slot 0 the sound's run, slot k the k-th span.
struct SpanProgress {
  std::atomic<uint64_t> pictures;   // output frames the run has written (a span: of its own)
  std::atomic<uint64_t> machineNs;  // how far the run's show is
  std::atomic<uint8_t> empty;       // the show ended before the span began: it has no frames
  std::atomic<uint8_t> failed;      // the run could not make its part; `failure` says why
  std::atomic<uint32_t> threads;    // set for the run: its picture encoder's threads (0: ffmpeg's choice)
  char failure[200];
};
constexpr uint32_t spanProgressSlots = maxRecordSpans + 1;
// How long the recorded run is expected to take, in machine seconds: VELMOR_RECORD_LENGTH, else
// what the program said before its start-up (pc::setExpectedRunSeconds: the launcher says how
// long the whole show takes); 0 when neither says, and the recording is then made serially.
double expectedRecordSeconds();

// Makes the recording named in `format` in `spans` runs side by side and joins them; returns the
// status the program ends with (the last line says what was made, or why it failed).
int recordInSpans(const RecordFormat& format, RecordRate rate, uint32_t spans);
// The last line of a whole recording.
void reportRecorded(const std::string& file, uint64_t pictures, RecordRate rate, bool music, bool silent,
                    const std::string& note = "");
// The line of a recording that could not be made whole, and the status to end with.
int reportIncomplete(const std::string& file, const char* why, uint64_t pictures, RecordRate rate);
// The room a second of a recording of the show needs, roughly, in bytes.
double recordBytesPerSecond(const RecordFormat& format, bool lossless);
// The bytes free for this user in the folder of `file`, or UINT64_MAX when that cannot be told.
uint64_t freeBytesBeside(const std::string& file);
// The last line ffmpeg wrote to its errors file `fd` (at most 120 bytes), "" when none.
std::string lastErrorLine(int fd);

}  // namespace host
