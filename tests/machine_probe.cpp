// A small program for the machine's own tests. VELMOR_PROBE names what it does; it writes what
// it observed to standard output, one "name value" line per observation, for the test to read.
//   mailbox-parent  write three rows of text, run this program again as mailbox-child
//   mailbox-child   report whether it runs on an inherited machine and what rows 0..2 hold
//   exec-status     run VELMOR_PROBE_CHILD as exit-with and report its status
//   exit-with       end with the status in VELMOR_PROBE_STATUS
//   patterns        draw known patterns in every mode, one retrace each
//   timer           count timer interrupts over VELMOR_PROBE_MS milliseconds of delay
//   keys            report every key with its machine time until ESC
//   read-key        one blocking key read
//   buffer          after VELMOR_PROBE_MS milliseconds, count the keys waiting in the buffer
//   memory          report the largest free heap block
//   wait-forever    print "ready" and idle until a quit is asked for (its exit hook reports)
//   exec-waiter     run this program again as wait-forever and report its status
//   animation       a mode-13h picture driven by the timer and the keys, for repeatability
//   retrace-run     prints "ready", then waits for VELMOR_PROBE_RETRACES retraces on the input
//                   status bit (mode 13h), or as many delays of VELMOR_PROBE_DELAY_MS milliseconds,
//                   every tenth frame drawn in VELMOR_PROBE_SLOW_US microseconds, and reports the
//                   machine time from the first to the last; with VELMOR_PROBE_LOAD_MS it first
//                   computes that long (a part's loading) and starts its pacing anew
//                   (pc::paceFromNow, as a module's start does), and counts from there
//   person-wait     with a pseudo-terminal as its controlling terminal and standard input (in a
//                   session of its own), waits for a key as VELMOR_PROBE_WAIT says (frames: a
//                   frame loop that draws until a key comes while one can, as an end screen does;
//                   read: a blocking key read), while a thread types "k" on the terminal after
//                   VELMOR_PROBE_TYPE_MS milliseconds of host time (none: nothing is typed);
//                   reports the key, the retraces passed, the host's polls of its keyboards, the
//                   times the thread slept, and the machine time and host time the wait took
//   frame-loop      a frame loop (VELMOR_PROBE_LOOP: retrace or paced) drawing a new colour each
//                   frame, in VELMOR_PROBE_DRAW_US microseconds of computing; reports each latched
//                   frame's retrace and the retrace it was drawn for, how often the loop (and the
//                   whole process) slept over how many retraces, the timer ticks over its machine
//                   time, and the most reads a wait for the retrace made while the bit was still set
//   key-frames      a frame loop paced by the machine (pc::endFrame) over 120 retraces that looks
//                   for a key every frame (VELMOR_PROBE_LOOKS=1) or never, while a child process
//                   puts five keys into the shared machine, each 3 ms after a retrace began;
//                   reports each key's retrace when put in and when the loop saw it (looking),
//                   and the frames drawn over the retraces passed
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pc/frame.h"
#include "pc/hooks.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/board/machine_state.h"
#include "pc/svga.h"
#include "pc/timer.h"
#include "pc/video.h"

namespace {

uint64_t lastRetrace = 0;

void rememberFrame(const pc::Frame& frame, void*) { lastRetrace = frame.retrace; }

// The most reads that found the retrace bit still set on entering a wait for the next retrace.
int mostSetReads = 0;

void waitRetrace() {
  int setReads = 0;
  while (pc::inPort(0x3DA) & 0x08) setReads++;
  while (!(pc::inPort(0x3DA) & 0x08)) {}
  mostSetReads = std::max(mostSetReads, setReads);
}

// The times this thread (or with `everyThread`, any thread of this process) has slept (given up
// the processor of its own accord) so far.
long threadSleeps(bool everyThread = false) {
  rusage usage{};
  getrusage(everyThread ? RUSAGE_SELF : RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

const char* env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

void writeRow(uint8_t row, const char* text, uint8_t attribute) {
  pc::biosSetCursor(row, 0);
  pc::consoleSetAttribute(attribute);
  pc::consoleWrite(text);
}

std::string rowText(int row) {
  std::string s;
  for (int c = 0; c < 80; c++) s.push_back(static_cast<char>(pc::textMemory()[(row * 80 + c) * 2]));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void mailboxParent() {
  pc::bootMachine(pc::Role::tool);
  writeRow(0, "first row", 0x00);
  writeRow(1, "second row", 0x00);
  writeRow(2, "third row", 0x00);
  setenv("VELMOR_PROBE", "mailbox-child", 1);
  int status = pc::dosExec("machine_probe");
  std::printf("child-status %d\n", status);
  std::printf("row0-after %s\n", rowText(0).c_str());
  pc::exitProgram(0);
}

void mailboxChild() {
  pc::bootMachine(pc::Role::part);
  // a machine handed over by the parent still shows what the parent wrote on it
  const bool inherited = rowText(0) == "first row";
  std::printf("inherited %d\n", inherited ? 1 : 0);
  for (int r = 0; r < 3; r++) std::printf("row%d %s\n", r, rowText(r).c_str());
  writeRow(0, "answer from the child", 0x07);
  pc::exitProgram(inherited ? 0 : 5);
}

void planarPixel(int x, int y, uint8_t colour, uint16_t bankStep, uint16_t& bank) {
  uint32_t offset = static_cast<uint32_t>(y) * 160 + static_cast<uint32_t>(x) / 4;
  if (offset >= 65536) {
    if (bank != bankStep) pc::vesaSetWindow(bank = bankStep);
    offset -= 65536;
  } else if (bank != 0) {
    pc::vesaSetWindow(bank = 0);
  }
  pc::outPortWord(0x3C4, static_cast<uint16_t>(0x02 | ((1 << (x % 4)) << 8)));
  pc::vgaWrite(static_cast<uint16_t>(offset), colour);
}

void patterns() {
  pc::bootMachine(pc::Role::tool);
  pc::setFrameObserver(rememberFrame, nullptr);

  // text: a full block on row 1 and text on row 0, picture moved up by a preset row scan of 5
  pc::biosSetMode(0x03);
  uint8_t* text = pc::textMemory();
  const uint8_t row0[] = {'A', 'B', 0x82, 0xC4};
  for (int c = 0; c < 4; c++) { text[c * 2] = row0[c]; text[c * 2 + 1] = 0x1E; }
  text[(80 + 0) * 2] = 0xDB;
  text[(80 + 0) * 2 + 1] = 0x4F;
  pc::outPortWord(0x3D4, 0x0508);
  waitRetrace();
  std::printf("text %llu\n", static_cast<unsigned long long>(lastRetrace));

  // mode 13h: a diagonal ramp, one DAC entry set through the ports, a pixel through A000h
  pc::biosSetMode(0x13);
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) pc::mode13hMemory()[y * 320 + x] = static_cast<uint8_t>(x + y);
  pc::outPort(0x3C8, 200);
  pc::outPort(0x3C9, 63);
  pc::outPort(0x3C9, 0);
  pc::outPort(0x3C9, 32);
  pc::vgaWrite(static_cast<uint16_t>(199 * 320 + 319), 200);
  waitRetrace();
  std::printf("mode13h %llu\n", static_cast<unsigned long long>(lastRetrace));

  // planar 640 x 400: pixels on both sides of plane offset 65536, display start at line 300
  pc::vesaSetMode(0x100);
  pc::outPortWord(0x3C4, 0x0604);
  pc::outPortWord(0x3D4, 0xE317);
  pc::outPortWord(0x3D4, 0x0014);
  pc::outPortWord(0x3C4, 0x0F02);
  uint8_t info[256];
  pc::vesaGetModeInfo(0x100, info);
  uint16_t granularity = static_cast<uint16_t>(info[4] | (info[5] << 8));
  uint16_t bankStep = static_cast<uint16_t>(64 / granularity);
  uint16_t bank = 10;
  planarPixel(383, 409, 78, bankStep, bank);
  planarPixel(384, 409, 77, bankStep, bank);
  for (int x = 0; x < 8; x++) planarPixel(x, 300, static_cast<uint8_t>(x + 1), bankStep, bank);
  planarPixel(639, 699, 99, bankStep, bank);
  pc::outPortWord(0x3D4, static_cast<uint16_t>(0x0C | ((300 * 160) & 0xFF00)));
  pc::outPortWord(0x3D4, static_cast<uint16_t>(0x0D | (((300 * 160) & 0xFF) << 8)));
  waitRetrace();
  std::printf("planar %llu\n", static_cast<unsigned long long>(lastRetrace));

  // 800 x 600: bars over the edges are clipped, pixels outside are ignored
  int driver = pc::installUserDriver("svga256");
  pc::graphInit(driver, 3, "");
  std::printf("graph-result %d\n", pc::graphResult());
  pc::graphSetFillStyle(pc::solidFill, 9);
  pc::graphBar(790, 590, 810, 610);
  pc::graphBar(2, 2, -5, -5);
  pc::graphPutPixel(400, 300, 123);
  pc::graphPutPixel(800, 0, 55);
  pc::graphPutPixel(-1, 10, 55);
  std::printf("get-inside %d\n", pc::graphGetPixel(400, 300));
  std::printf("get-outside %d\n", pc::graphGetPixel(900, 0));
  waitRetrace();
  std::printf("svga %llu\n", static_cast<unsigned long long>(lastRetrace));

  // 80 x 50: two loaded 8-line characters, one of them a line-graphics code
  pc::biosSetMode(0x03);
  const uint8_t solid[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t stripes[8] = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x01};
  pc::biosLoadUserFont(solid, 8, 1, 'A');
  pc::biosLoadUserFont(stripes, 8, 1, 0xC1);
  text = pc::textMemory();
  text[(40 * 80 + 2) * 2] = 'A';
  text[(40 * 80 + 2) * 2 + 1] = 0x0F;
  text[(40 * 80 + 3) * 2] = 0xC1;
  text[(40 * 80 + 3) * 2 + 1] = 0x0F;
  text[(49 * 80 + 0) * 2] = 'Z';
  waitRetrace();
  std::printf("text50 %llu\n", static_cast<unsigned long long>(lastRetrace));
  pc::exitProgram(0);
}

std::atomic<uint32_t> probeTicks{0};
void countTick() { probeTicks.fetch_add(1); }

void timer() {
  pc::bootMachine(pc::Role::tool);
  uint32_t ms = static_cast<uint32_t>(std::atoi(env("VELMOR_PROBE_MS", "10000")));
  uint64_t ticksBefore = pc::machineTicks();
  uint32_t biosBefore = pc::biosTickCount();
  pc::InterruptHandler previous = pc::dosGetTimerVector();
  pc::dosSetTimerVector(countTick);
  pc::delayMs(ms);
  pc::dosSetTimerVector(previous);
  uint32_t handled = probeTicks.load();
  pc::delayMs(1000);
  std::printf("handler-ticks %u\n", handled);
  std::printf("after-removal %u\n", probeTicks.load());
  std::printf("machine-ticks %llu\n", static_cast<unsigned long long>(pc::machineTicks() - ticksBefore));
  std::printf("bios-ticks %u\n", pc::biosTickCount() - biosBefore);
  std::printf("seconds %.6f\n", pc::machineSeconds());
  pc::exitProgram(0);
}

void keys() {
  pc::bootMachine(pc::Role::tool);
  for (;;) {
    uint8_t k = pc::readKey();
    std::printf("key %d %.6f\n", k, pc::machineSeconds());
    if (k == 27) break;
  }
  pc::exitProgram(0);
}

void readKeyOnce() {
  pc::bootMachine(pc::Role::tool);
  std::printf("key %d\n", pc::readKey());
  std::fflush(stdout);
  std::printf("second %d\n", pc::readKey());
  pc::exitProgram(0);
}

std::atomic<uint32_t> animationTicks{0};
void animationTick() { animationTicks.fetch_add(1); }

// A picture that depends on the tick counter, the keys and the time of day, drawn as fast as
// the frame pacing lets it: any difference in timing shows in the frames.
void animation() {
  pc::bootMachine(pc::Role::tool);
  pc::biosSetMode(0x13);
  pc::dosSetTimerVector(animationTick);
  pc::TimeOfDay t = pc::dosGetTime();
  uint32_t seed = static_cast<uint32_t>(t.hour * 360000 + t.minute * 6000 + t.second * 100 + t.hundredths);
  uint8_t shade = 0;
  while (animationTicks.load() < 60) {
    while (pc::keyPressed()) shade = static_cast<uint8_t>(shade + pc::readKey());
    uint32_t tick = animationTicks.load();
    for (int y = 0; y < 200; y++) {
      seed = seed * 134775813u + 1;
      for (int x = 0; x < 320; x++)
        pc::mode13hMemory()[y * 320 + x] = static_cast<uint8_t>(x + tick * 3 + (seed >> 28) + shade);
    }
    pc::endFrame();
  }
  pc::exitProgram(0);
}

// Loops of 70 frames as effects run them: after the retrace wait (the input status bit, or the
// frame pacing) each frame is drawn whole in a colour of its own, noting the retrace that had
// begun last. Each latched picture is then reported with that retrace.
std::vector<std::pair<uint64_t, uint8_t>> latchedColours;
void rememberColour(const pc::Frame& frame, void*) {
  latchedColours.push_back({frame.retrace, frame.pixels.empty() ? uint8_t{0} : frame.pixels[0]});
}

void retraceRun() {
  pc::bootMachine(pc::Role::tool);
  pc::biosSetMode(0x13);
  const int retraces = std::atoi(env("VELMOR_PROBE_RETRACES", "210"));
  waitRetrace();
  double start = pc::machineSeconds();
  std::printf("ready\n");
  std::fflush(stdout);
  if (const int64_t loadNs = std::atoll(env("VELMOR_PROBE_LOAD_MS", "0")) * 1000000; loadNs > 0) {
    const int64_t until = pc::hostMonotonicNs() + loadNs;
    while (pc::hostMonotonicNs() < until) {}
    pc::paceFromNow();
    start = pc::machineSeconds();
  }
  // every tenth frame takes this long to draw (the loop computes without sleeping)
  const int64_t slowNs = std::atoll(env("VELMOR_PROBE_SLOW_US", "0")) * 1000;
  const auto delayMs = static_cast<uint32_t>(std::atoi(env("VELMOR_PROBE_DELAY_MS", "0")));
  for (int i = 0; i < retraces; i++) {
    if (slowNs > 0 && i % 10 == 5) {
      const int64_t until = pc::hostMonotonicNs() + slowNs;
      while (pc::hostMonotonicNs() < until) {}
    }
    if (delayMs > 0) pc::delayMs(delayMs);
    else waitRetrace();
  }
  std::printf("seconds %.4f\n", pc::machineSeconds() - start);
  std::fflush(stdout);
}

int keyboardPolls = 0;
void (*terminalPoll)() = nullptr;
void countedPoll() {
  keyboardPolls++;
  terminalPoll();
}

void personWait() {
  // this process leads its group (it cannot begin a session): the wait runs in a child
  if (const pid_t child = fork(); child != 0) {
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) std::exit(1);
    std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
  }
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || setsid() < 0) std::exit(1);
  const int tty = open(ptsname(master), O_RDWR);  // the session's controlling terminal
  if (tty < 0 || dup2(tty, STDIN_FILENO) < 0) std::exit(1);
  pc::bootMachine(pc::Role::tool);
  std::printf("terminal %d\n", pc::keyCanArrive() ? 1 : 0);
  terminalPoll = pc::hostHooks().pollKeys;
  pc::hostHooks().pollKeys = countedPoll;
  pc::biosSetMode(0x13);

  const int typeMs = std::atoi(env("VELMOR_PROBE_TYPE_MS", "-1"));
  std::thread typist([&] {
    if (typeMs < 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(typeMs));
    if (write(master, "k", 1) != 1) std::exit(1);
  });
  const int64_t host = pc::hostMonotonicNs(), machine = pc::machineNs();
  const uint64_t retraces = pc::machine().retracesPassed;
  const long sleeps = threadSleeps();
  keyboardPolls = 0;
  int key = -1;
  if (std::strcmp(env("VELMOR_PROBE_WAIT", ""), "frames") == 0) {
    uint8_t colour = 0;
    while (!pc::keyPressed() && pc::keyCanArrive()) {
      std::memset(pc::mode13hMemory(), ++colour, pc::mode13hBytes);
      waitRetrace();
    }
    if (pc::keyPressed()) key = pc::readKey();
  } else {
    key = pc::readKey();
  }
  std::printf("key %d\nretraces %llu\npolls %d\nsleeps %ld\nmachine %.4f\nhost %.4f\n", key,
              static_cast<unsigned long long>(pc::machine().retracesPassed - retraces), keyboardPolls,
              threadSleeps() - sleeps, static_cast<double>(pc::machineNs() - machine) / 1e9,
              static_cast<double>(pc::hostMonotonicNs() - host) / 1e9);
  std::fflush(stdout);
  typist.join();
  pc::exitProgram(0);
}

void frameLoop(bool paced) {
  pc::bootMachine(pc::Role::tool);
  pc::biosSetMode(0x13);
  pc::setFrameObserver(rememberColour, nullptr);
  // drawing a frame takes this long (the loop computes without sleeping)
  const int64_t drawNs = std::atoll(env("VELMOR_PROBE_DRAW_US", "0")) * 1000;
  uint64_t drawnFor[256] = {};
  const long sleepsBefore = threadSleeps(), processSleepsBefore = threadSleeps(true);
  const uint64_t retracesBefore = pc::machine().retracesPassed, ticksBefore = pc::machineTicks();
  const int64_t startNs = pc::machineNs();
  for (int colour = 1; colour <= 70; colour++) {
    if (paced) pc::endFrame();
    else waitRetrace();
    drawnFor[colour] = pc::machine().retracesPassed - 1;
    const int64_t drawn = pc::machineNs() + drawNs;
    while (pc::machineNs() < drawn) {}
    std::memset(pc::mode13hMemory(), colour, pc::mode13hBytes);
  }
  std::printf("sleeps %ld over %llu retraces\n", threadSleeps() - sleepsBefore,
              static_cast<unsigned long long>(pc::machine().retracesPassed - retracesBefore));
  std::printf("process sleeps %ld\n", threadSleeps(true) - processSleepsBefore);
  std::printf("ticks %llu over %.4f s\n", static_cast<unsigned long long>(pc::machineTicks() - ticksBefore),
              static_cast<double>(pc::machineNs() - startNs) / 1e9);
  std::printf("most set reads %d\n", mostSetReads);
  pc::setFrameObserver(nullptr, nullptr);
  for (const auto& [retrace, colour] : latchedColours)
    if (colour != 0)
      std::printf("frame %llu %llu\n", static_cast<unsigned long long>(retrace),
                  static_cast<unsigned long long>(drawnFor[colour]));
  pc::exitProgram(0);
}

// The last retrace begun by machine time `ns` (at or after the retrace `from` began).
uint64_t retraceBegunBy(int64_t ns, uint64_t from) {
  while (pc::retraceStartNs(from + 1) <= ns) ++from;
  return from;
}

void keyFrames(bool looks) {
  pc::bootMachine(pc::Role::tool);
  pc::biosSetMode(0x13);
  pc::MachineState& m = pc::machine();
  const uint64_t first = m.retracesPassed + 10;
  constexpr int keys = 5;
  const pid_t typist = fork();
  if (typist == 0) {
    // the same shared machine, from another process, as the window's keys come
    for (int k = 0; k < keys; k++) {
      const uint64_t retrace = first + 20 * static_cast<uint64_t>(k);
      const int64_t at = pc::retraceStartNs(retrace) + 3000000;
      while (pc::machineNs() < at) std::this_thread::sleep_for(std::chrono::microseconds(200));
      pc::pushKey('k', 0x25);
      std::printf("put %llu\n", static_cast<unsigned long long>(retraceBegunBy(pc::machineNs(), retrace)));
      std::fflush(stdout);
    }
    _exit(0);
  }
  const uint64_t retracesBefore = m.retracesPassed;
  int frames = 0;
  while (m.retracesPassed < first + 20 * keys) {
    pc::endFrame();
    ++frames;
    if (looks && pc::keyPressed()) {
      pc::readKey();
      std::printf("seen %llu\n", static_cast<unsigned long long>(retraceBegunBy(pc::machineNs(), first)));
    }
  }
  waitpid(typist, nullptr, 0);
  std::printf("frames %d over %llu retraces\n", frames, static_cast<unsigned long long>(m.retracesPassed - retracesBefore));
  pc::exitProgram(0);
}

}  // namespace

int main() {
  std::string probe = env("VELMOR_PROBE", "");
  if (probe == "mailbox-parent") mailboxParent();
  if (probe == "mailbox-child") mailboxChild();
  if (probe == "exec-status") {
    pc::bootMachine(pc::Role::tool);
    setenv("VELMOR_PROBE", "exit-with", 1);
    std::printf("status %d\n", pc::dosExec(env("VELMOR_PROBE_CHILD", "")));
    pc::exitProgram(0);
  }
  if (probe == "exit-with") {
    pc::bootMachine(pc::Role::part);
    pc::exitProgram(std::atoi(env("VELMOR_PROBE_STATUS", "0")));
  }
  if (probe == "patterns") patterns();
  if (probe == "timer") timer();
  if (probe == "keys") keys();
  if (probe == "read-key") readKeyOnce();
  if (probe == "animation") animation();
  if (probe == "retrace-run") {
    retraceRun();
    return 0;
  }
  if (probe == "person-wait") personWait();
  if (probe == "key-frames") keyFrames(std::strcmp(env("VELMOR_PROBE_LOOKS", "0"), "1") == 0);
  if (probe == "frame-loop") frameLoop(std::strcmp(env("VELMOR_PROBE_LOOP", ""), "paced") == 0);
  if (probe == "wait-forever" || probe == "exec-waiter") {
    pc::bootMachine(probe == "wait-forever" ? pc::Role::part : pc::Role::tool);
    pc::atProgramExit(probe == "wait-forever" ? [] { std::printf("hook child\n"); }
                                              : [] { std::printf("hook parent\n"); });
    if (probe == "exec-waiter") {
      setenv("VELMOR_PROBE", "wait-forever", 1);
      std::printf("status %d\n", pc::dosExec("machine_probe"));
      pc::exitProgram(0);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) pc::idle();
  }
  if (probe == "buffer") {
    pc::bootMachine(pc::Role::tool);
    pc::delayMs(static_cast<uint32_t>(std::atoi(env("VELMOR_PROBE_MS", "1000"))));
    int count = 0;
    std::string keys;
    while (pc::keyPressed()) {
      keys.push_back(static_cast<char>(pc::readKey()));
      count++;
    }
    std::printf("buffered %d\nkeys %s\n", count, keys.c_str());
    pc::exitProgram(0);
  }
  if (probe == "memory") {
    pc::bootMachine(pc::Role::part);
    std::printf("free %u\n", pc::largestFreeBlock());
    pc::exitProgram(0);
  }
  std::fprintf(stderr, "machine_probe: unknown VELMOR_PROBE \"%s\"\n", probe.c_str());
  return 1;
}
