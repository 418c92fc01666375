// Between the machine core and the window: the presenter shows the latest latched frame of the
// machine and turns window events into keys and quit requests.
#pragma once
#include <cstdint>
#include "pc/frame.h"

namespace host {

// Puts a latched frame into the shared machine for the window (and wakes it).
void handToPresenter(const pc::Frame& frame);

// The latest frame latched at a machine retrace or a program's frame boundary (by whichever
// process is running the machine). Returns false while no new frame came since `sequence`;
// otherwise fills `frame` and updates `sequence`.
bool latchedFrame(pc::Frame& frame, uint64_t& sequence);

// A descriptor that becomes readable when a frame has been latched, by this process or by a
// program it starts (made on the first call, in the process that owns the window, before it
// starts any program); -1 when there is none. clearLatchedFrameSignal makes it unreadable again.
int latchedFrameSignal();
void clearLatchedFrameSignal();

// The window looks for the frame of `retrace` by itself, at that retrace: the program that
// latches it does not write the signal for it. stopAwaitingFrame ends that before the window
// looks (the next frame is signalled again).
void awaitRetraceFrame(uint64_t retrace);
void stopAwaitingFrame();

// Started by bootMachine in the process that owns the window (the launcher, or a tool) when the
// settings ask for one; returns false when no window can be opened (the caller then runs
// headless with a one-line notice).
bool startPresenter(bool fullscreen);
// The same, returning at once: the window opens beside the caller, for a show started again for a
// seek, whose window was open a moment before (its replay runs meanwhile). Should it not open
// after all, a line says so and the show goes on without a picture.
void startPresenterBeside(bool fullscreen);
void stopPresenter();

}  // namespace host
