// The virtual PC as a whole: starting a program on the machine, ending it cleanly, base memory,
// DOS program execution, the time of day and the machine clock's idle operation.
//
// The machine state lives in an anonymous shared memory mapping created by the launcher's process
// and inherited by the programs it starts, so the three programs share one PC as they would have.
// A program started by hand gets a fresh machine of its own (with an empty text screen).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <cstdio>

namespace pc {

enum class Role : uint8_t {
  launcher,  // creates the machine and, with a display, owns the window
  part,      // attaches to the inherited machine, or creates a fresh one when started by hand
  tool,      // tests and development programs: a fresh machine of its own, owns its window
};

// The two operations below are the host's start-up (host/start/), which every program calls
// before anything else: the machine itself never calls into the host.
//
// Reads the VELMOR_* settings (a bad value prints one line naming the variable and what it
// accepts, then exits with status 2 before the machine is touched), connects the host to the
// machine's hooks (pc/hooks.h) and brings the machine up.
void bootMachine(Role role);

// The picture a window shows as its icon (the desktop's task bar, the window's title bar):
// `size` x `size` pixels of red, green, blue and alpha bytes, row by row, kept by the caller.
// Set before bootMachine; without one the window gets the window system's default.
void setWindowIcon(const uint8_t* rgba, int size);

// Ends the program: runs the exit hooks in reverse order of registration (stop the music, put the
// timer vector back), finishes captures and exits with the status.
[[noreturn]] void exitProgram(int status);

// An operation to run when the program ends through exitProgram, a closed window or a signal.
void atProgramExit(void (*hook)());

// For exit hooks: the status the program is ending with (0 before it ends).
int programExitStatus();
// An exit hook that finds the program's work incomplete: a program that would end with status 0
// ends with `status` instead.
void failProgramExit(int status);

// True when the host runs the show for a file rather than a viewer (a recording): a loop that
// would wait for a person's key ends by itself.
bool runUnattended();

// True once the window was closed or SIGINT/SIGTERM arrived. Every machine wait checks it and
// ends the program cleanly (exitProgram(0)), so the show's loops need not.
bool quitRequested();
// Asks the running programs to end cleanly (window closed, SIGINT, SIGTERM, a recording's end).
void requestQuit();

// DOS: the largest free block of the heap, in bytes, derived from the machine's base memory
// (VELMOR_BASE_MEMORY kilobytes, default 640) less what DOS and the program itself occupy.
uint32_t largestFreeBlock();

// DOS program execution: starts the named program from the current directory with an empty
// command line on this machine and waits for it. Returns its exit status, or -1 when it could not
// be started (missing file, not executable) or died from a signal.
int dosExec(const char* programFile);

// DOS file open for reading: a descriptor of the named file, or -1 with errno set. Only a regular
// file opens; a FIFO, a device or a folder in its place is refused (ENXIO, EISDIR) at once rather
// than waited on. `size` receives the file's length.
int dosOpenFile(const char* fileName, off_t& size);
// The same as a stdio stream ("rb"), or nullptr. A program file that carries a DOS program's
// appended data in its section for them (".velmor.appended") opens as its bytes up to that
// section's end, so that the data are the file's last bytes, as they were after a DOS image.
std::FILE* dosOpenStream(const char* fileName);

// fork() for dosExec: the child begins with the default action for SIGINT, SIGTERM, SIGHUP and
// SIGQUIT, so that one passed on to it before it runs its program ends it.
pid_t forkChildProgram();

// The program that dosExec is running (0 when none): a SIGINT, SIGTERM, SIGHUP or SIGQUIT that
// reaches this program is passed on to it, so that it ends too even where it does not look at the
// machine's quit flag. One that came while no child was set (the moment a child is being
// started) is passed on when the child is set.
void setRunningChild(pid_t child);

// DOS time of day from the machine clock (a fixed epoch plus machine time), for random seeds.
struct TimeOfDay { uint8_t hour, minute, second, hundredths; };
TimeOfDay dosGetTime();

// Machine time in seconds since the machine started (the launcher's start).
double machineSeconds();

// How long the program running the machine expects the whole run to take, in machine seconds, for
// the host: a recording cuts its spans by it and its progress line counts towards it; 0 until a
// program says. Said before bootMachine, the host's start-up knows it before the machine runs
// (the recording's spans are planned there) and the machine powers on with it; the machine keeps
// it for the programs that run on it after the one that set it.
void setExpectedRunSeconds(double seconds);
double expectedRunSeconds();

// The idle operation: busy loops that wait on a counter call it on every pass. It waits for the
// next machine event (timer tick, retrace, scripted key): the real clock sleeps until then, the
// virtual clock moves there.
void idle();

// Millisecond delay (the console library's Delay).
void delayMs(uint32_t ms);

// Frame pacing for loops without a retrace wait: marks the end of a frame. With VELMOR_PACE=retrace
// (default) it waits for the next retrace, so at most one frame per retrace is drawn (on the real
// clock a loop that looked for a key during the frame goes on at once when a key comes meanwhile);
// with none it returns at once in real time and costs one millisecond of machine time on the
// virtual clock.
void endFrame();

}  // namespace pc
