// The machine in a web page: what the browser build of the platform adds. The three programs are
// one module there, so a program started by dosExec runs as a call on the same stack; the waits
// give the browser its turn through the page's event loop.
#pragma once
#include <cstdint>

namespace host {

// The module's programs and how they run are the machine's (pc/board/board_web.h).

// The launcher has ended: the presenter stops, the page keeps the last picture.
void endMachine();

// Before the machine gives the browser its turn: while the page blends retrace frames, the
// presenter takes the frame latched meanwhile, so that it has every retrace's frame (the page
// itself asks only at its display's refreshes, which may come fewer than the machine's retraces).
void collectPresentedFrame();

// Sleeps on the page's event loop: the browser draws, plays and delivers keys meanwhile. Returns
// after about `ns` nanoseconds (later while the page is hidden: the machine then stands still).
// The machine's clock sleeps through it (the waitOnHost hook, pc/hooks.h).
void browserSleepNs(int64_t ns);

// Gives the browser its turn when the program has not slept for a while (a long computation or
// a virtual clock running ahead), so that the page stays responsive.
void browserYieldIfDue();

// A program started by dosExec has ended: the page's host object hears of it.
void tellPageProgramEnded(const char* file, int status);

}  // namespace host
