// What the machine tells the computer it runs on. The machine knows nothing of windows, sound
// devices, terminals or files: where something happens that the host may want to act on, it
// calls one of these hooks, which the host's start-up fills before the machine runs. A hook left
// empty does nothing (a machine without a host: no window, no sound, no terminal).
#pragma once
#include <cstdint>

#include "pc/frame.h"

namespace pc {

// Renders `frames` stereo frames of interleaved 16-bit samples.
using SoundRender = void (*)(int16_t* samples, uint32_t frames, void* context);

struct HostHooks {
  // Frames. Does the host want the frame of this retrace even when the picture has not changed
  // (captures, recording)? Then a frame is latched: at a retrace (`retrace`) or at a program's
  // frame boundary.
  bool (*frameWanted)(uint64_t retrace, double seconds) = nullptr;
  void (*frameLatched)(const Frame& frame, bool retrace) = nullptr;
  // A program is about to hand the machine over to a child program (DOS program execution).
  void (*programHandedOver)() = nullptr;
  // Keys. A program waits for a key that only a person can give: the host waits up to `ms`
  // milliseconds of its own time for one. keysCanCome: the host has a keyboard of its own (the
  // terminal) that may still type one. pollKeys: the host puts what was typed into the buffer.
  void (*keyAwaited)(uint32_t ms) = nullptr;
  bool (*keysCanCome)() = nullptr;
  void (*pollKeys)() = nullptr;
  // Text is about to be echoed to the standard output (a headless run's console): the host may
  // end a line of its own there first. lineLeftOpen: the text does not end its line (a prompt).
  void (*textEchoed)(bool lineLeftOpen) = nullptr;
  // The host runs the show for a file, not for a viewer (a recording).
  bool (*unattended)() = nullptr;
  // Sound to play: the sound card's output at `rate` Hz, fed by `render` (false: none). It
  // returns at once: the host opens its device beside the program, and the music joins at its
  // due position when the device runs.
  bool (*openSound)(uint32_t rate, SoundRender render, void* context) = nullptr;
  void (*closeSound)() = nullptr;
  // The same with the render's first frame due at machine time `firstFrameNs`, which may have
  // passed: the output then begins where the music stands now (the end of a replay).
  bool (*openSoundAt)(uint32_t rate, SoundRender render, void* context, int64_t firstFrameNs) = nullptr;
  // A chapter of the show begins (pc/chapters.h).
  void (*chapterBegins)(const char* name, const char* what, int64_t ns) = nullptr;
  // The show is to start again from power-on and replay up to machine time `targetNs`.
  void (*restartShow)(int64_t targetNs) = nullptr;
  // The sound card is set up on a machine that plays its sound only into files (the virtual
  // clock): the host says once when it has no audio output to play it on.
  void (*checkSoundOutput)() = nullptr;
  // The machine waits `ns` nanoseconds (its clock's sleep) where it cannot sleep by itself: in a
  // web page the host sleeps on the page's event loop, and the browser draws, plays and delivers
  // keys meanwhile. Left empty, the machine sleeps by the operating system's clock (natively).
  void (*waitOnHost)(int64_t ns) = nullptr;
  // In a web page, where the programs are calls of one module (pc/board/board_web.cpp): the
  // machine looks whether a quit was asked, and the page may have its turn first if it has not
  // had one for a while; a program started by dosExec has ended with `status`.
  void (*yieldToHost)() = nullptr;
  void (*programEnded)(const char* file, int status) = nullptr;
  // The program ends: the host lets go of what it holds (terminal, window) once the exit hooks
  // have run, and then ends the process with `status` (a hook left empty: std::exit).
  void (*programEnding)() = nullptr;
  void (*endProcess)(int status) = nullptr;
};

// The hooks of this process; the host fills them at start-up.
HostHooks& hostHooks();

}  // namespace pc
