// The machine in a web page: what the browser build of the platform adds. The three programs are
// one module there, so a program started by dosExec runs as a call on the same stack; the waits
// give the browser its turn through the page's event loop.
#pragma once
#include <cstdint>

namespace host {

// A program of the module: its main function under the file name dosExec is given.
using ProgramEntry = int (*)();
void registerProgram(const char* file, ProgramEntry entry);

// Runs a program as its own process would run: with its own exit hooks and the BIOS timer
// vector, ending when its main returns or when it calls exitProgram. Returns its exit status.
int runProgram(ProgramEntry entry);

// The launcher has ended: the presenter stops, the page keeps the last picture.
void endMachine();

// Before the machine gives the browser its turn: while the page blends retrace frames, the
// presenter takes the frame latched meanwhile, so that it has every retrace's frame (the page
// itself asks only at its display's refreshes, which may come fewer than the machine's retraces).
void collectPresentedFrame();

// The page's sleep is pc::browserSleepNs (pc/board/machine_state.h, defined in machine_web.cpp):
// the browser draws, plays and delivers keys meanwhile. It returns after about `ns` nanoseconds
// (later while the page is hidden: the machine then stands still).

// Gives the browser its turn when the program has not slept for a while (a long computation or
// a virtual clock running ahead), so that the page stays responsive.
void browserYieldIfDue();

}  // namespace host
