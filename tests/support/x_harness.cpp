// The window tests' harness: processes, a virtual X server and an X client (see x_harness.h).
#include "tests/support/x_harness.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace testsupport {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ---- a process ----

void Process::read(int ms) {
  // Once the output has ended, `out` is -1 and further calls return at once without waiting.
  if (out < 0) return;
  pollfd p{out, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return;
  char buffer[4096];
  ssize_t n = ::read(out, buffer, sizeof buffer);
  // A read of 0 bytes means that no process holds the write end any more. The pipe is then closed
  // and `out` set to -1, which waitForOutput() and wait() take as the end of the output.
  if (n > 0) output.append(buffer, static_cast<size_t>(n));
  else if (n == 0) { ::close(out); out = -1; }
}

bool Process::waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  // The search covers everything collected since the start, so text that came before this call
  // counts too. It also runs before the check for the end, so text arriving just before the pipe
  // closes is still found.
  while (output.find(text) == std::string::npos) {
    if (Clock::now() > end || out < 0) return false;
    read(50);
  }
  return true;
}

int Process::wait(std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  int status = 0;
  for (;;) {
    // The pipe is drained while waiting, because a program that has filled it would block in its
    // write and never end.
    read(10);
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (Clock::now() > end) {
      // The negative number addresses the whole process group, which start() made the child the
      // leader of, so the child's own helpers end with it.
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      pid = -1;
      return -1;
    }
  }
  // The process has been collected and its number may be given to another, so the destructor must
  // not signal it.
  pid = -1;
  while (out >= 0) read(100);
  // A program ended by SIGTERM (15) gives 143, as a shell would report it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Process::~Process() {
  if (pid > 0) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (out >= 0) ::close(out);
  if (terminal >= 0) ::close(terminal);
}

// The ASSERT macros return from the function they stand in, so it has to be void. The results go
// into `p`, and a caller learns of a failure from the test's state, not from a return value.
void start(Process& p, const std::vector<std::string>& argv, const Environment& env, const std::string& directory,
           bool withTerminal) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  std::string slaveName;
  if (withTerminal) {
    // O_NOCTTY keeps the new terminal from becoming the test program's own controlling terminal.
    p.terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(p.terminal, 0);
    ASSERT_EQ(grantpt(p.terminal), 0);
    ASSERT_EQ(unlockpt(p.terminal), 0);
    slaveName = ptsname(p.terminal);
    // Taken before the fork, so these are the settings from before the program could change
    // anything.
    ASSERT_EQ(tcgetattr(p.terminal, &p.terminalBefore), 0);
  }
  p.pid = fork();
  ASSERT_GE(p.pid, 0);
  if (p.pid == 0) {
    for (const auto& [name, value] : env) {
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    if (withTerminal) {
      // The order matters: a new session has no controlling terminal, which is what lets the
      // open() below give it one. The session's leader also leads a process group, so kill(-pid)
      // works here as in the other branch.
      setsid();
      int slave = open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
      dup2(slave, 0);
    } else {
      setpgid(0, 0);
      int input = open("/dev/null", O_RDONLY);
      dup2(input, 0);
    }
    // Output and errors go to the pipe even when there is a terminal; only standard input is
    // connected to that.
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    ::close(pipeFds[0]);
    // Status 126 tells a directory that could not be entered from 127, a program that could not be
    // started.
    if (chdir(directory.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // No search through PATH takes place, and a relative argv[0] is resolved from `directory`,
    // since chdir() has already happened.
    execv(args[0], args.data());
    _exit(127);
  }
  ::close(pipeFds[1]);
  p.out = pipeFds[0];
}

std::vector<pid_t> childrenOf(pid_t pid) {
  // The kernel keeps this list per thread, and this one belongs to the main thread: children
  // forked by other threads are not in it. For a process that is gone the file does not open and
  // the list is empty.
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t c; file >> c;) children.push_back(c);
  return children;
}

// Signal 0 only asks whether the process exists. One that has ended but has not been collected by
// its parent still exists, and so does one we may not signal (EPERM).
bool processGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

std::string selfPath() {
  char path[4096];
  // readlink() writes no terminating null, so the string is built from the length it returns.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// ---- the virtual X server ----

namespace {

// Reads the 32-bit fields of the XWD header, most significant byte first: 00 00 05 00 is 1280.
uint32_t bigEndian(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

bool XServer::start() {
  if (system("command -v Xvfb > /dev/null 2>&1") != 0) return false;
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_ = fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // the server goes with the test, however that ends
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    // The write end is inherited across the exec. The server picks a free display, writes its
    // number there and adds a newline once it is ready.
    const std::string fd = std::to_string(fds[1]);
    const std::string size = std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24";
    // Without -noreset the server would start afresh whenever its last client left. The root
    // window is black (-br), so litBox() does not count the empty background as lit.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-fbdir", dir_.path().c_str(),
           "-nolisten", "tcp", "-noreset", "-br", static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(fds[1]);
  // Only the server holds the write end now, so if it dies early read() returns 0 and the loop
  // ends at once instead of after the 60 s.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // on a loaded machine the server can take many seconds to come up: wait for it, not less
  while (poll(&p, 1, 60000) > 0) {
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  // pid_ stays set, so the destructor still ends a server that never reported its display.
  if (number.empty()) return false;
  display_ = ":" + number;
  return true;
}

XServer::~XServer() {
  if (pid_ > 0) endServer(pid_);
}

// The screen from the XWD file the server keeps its frame buffer in.
ScreenImage XServer::read() const {
  ScreenImage s;
  std::ifstream file(screenFile(), std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A missing or short file gives an image of 0 x 0 pixels, as does one of another depth below.
  // at() checks no range, so it must not be called on such an image.
  if (bytes.size() < 100) return s;
  const uint32_t headerSize = bigEndian(&bytes[0]), width = bigEndian(&bytes[16]), height = bigEndian(&bytes[20]);
  const uint32_t bitsPerPixel = bigEndian(&bytes[44]), bytesPerLine = bigEndian(&bytes[48]);
  const uint32_t colours = bigEndian(&bytes[76]);
  // The pixels follow the header and a colour table with 12 bytes for each entry. A 100-byte
  // header with 256 colours would put them at 100 + 3072 = 3172.
  const size_t start = headerSize + static_cast<size_t>(colours) * 12;
  if (bitsPerPixel != 32 || bytes.size() < start + static_cast<size_t>(bytesPerLine) * height) return s;
  s.width = static_cast<int>(width);
  s.height = static_cast<int>(height);
  s.rgb.resize(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // Rows are bytesPerLine apart, which may be more than the width needs. With 5120 bytes to a
      // line, pixel (2, 1) is 5128 bytes after the start. Its bytes are in the order blue, green,
      // red.
      const unsigned char* q = &bytes[start + static_cast<size_t>(y) * bytesPerLine + x * 4];
      s.rgb[static_cast<size_t>(y) * width + x] = (uint32_t{q[2]} << 16) | (uint32_t{q[1]} << 8) | q[0];
    }
  return s;
}

std::string freeDisplay() {
  // An X server on display n holds /tmp/.Xn-lock and listens on /tmp/.X11-unix/Xn and, on Linux,
  // on the abstract socket of that name too (which the X library tries first, and which a server
  // with a /tmp of its own still shares with us).
  std::ifstream unixSockets("/proc/net/unix");
  const std::string listening((std::istreambuf_iterator<char>(unixSockets)), std::istreambuf_iterator<char>());
  struct stat info {};
  // Nothing reserves the number found: the display is free at the moment of the check, and another
  // server may still take it later.
  for (int n = 97;; ++n) {
    const std::string number = std::to_string(n);
    std::string socket = "/tmp/.X11-unix/X", lock = "/tmp/.X", abstractName = "@";
    socket.append(number);
    lock.append(number).append("-lock");
    // The newline ends the name in the kernel's list; without it a server on display 970 would
    // make 97 look taken.
    abstractName.append(socket).append("\n");
    const bool taken = stat(socket.c_str(), &info) == 0 || stat(lock.c_str(), &info) == 0 ||
                       listening.find(abstractName) != std::string::npos;
    if (!taken) return ":" + number;
  }
}

// ---- the X client ----

template <typename F> void XClient::load(F& f, const char* name) { f = reinterpret_cast<F>(dlsym(library_, name)); }

bool XClient::open(const std::string& display) {
  library_ = dlopen("libX11.so.6", RTLD_NOW);
  if (!library_) return false;
  load(openDisplay_, "XOpenDisplay");
  load(closeDisplay_, "XCloseDisplay");
  load(queryTree_, "XQueryTree");
  load(fetchName_, "XFetchName");
  load(free_, "XFree");
  load(attributes_, "XGetWindowAttributes");
  load(translate_, "XTranslateCoordinates");
  load(internAtom_, "XInternAtom");
  load(sendEvent_, "XSendEvent");
  load(keycode_, "XKeysymToKeycode");
  load(focus_, "XSetInputFocus");
  load(sync_, "XSync");
  load(destroyWindow_, "XDestroyWindow");
  load(setErrorHandler_, "XSetErrorHandler");
  load(selectInput_, "XSelectInput");
  load(pending_, "XPending");
  load(nextEvent_, "XNextEvent");
  load(classHint_, "XGetClassHint");
  load(property_, "XGetWindowProperty");
  // load() leaves a null pointer for a name the library lacks. classHint_ and property_ are not
  // needed here, as classOf() and iconsOf() return empty results without them.
  if (!sync_ || !setErrorHandler_ || !selectInput_ || !pending_ || !nextEvent_) return false;
  // Windows come and go while the show runs; a request about one that has just gone must not
  // end the test (the X library's default handler exits the process).
  setErrorHandler_([](Display*, XErrorEvent*) { return 0; });
  display_ = openDisplay_(display.c_str());
  return display_ != nullptr;
}

XClient::~XClient() {
  // The connection is closed first, because the code that closes it lives in the library unloaded
  // next.
  if (display_) closeDisplay_(display_);
  if (library_) dlclose(library_);
}

::Window XClient::find(const char* title, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  // The windows are looked through at least once, even with a limit of zero, and then again after
  // each pause of 20 ms.
  do {
    ::Window rootReturn, parent, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    // Only direct children of the root window are examined. A window manager that puts windows
    // into frames of its own would move the titled window one level down, out of this search.
    if (queryTree_(display_, DefaultRootWindow(display_), &rootReturn, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (fetchName_(display_, children[i], &name) && name) {
          XWindowAttributes a{};
          if (std::strcmp(name, title) == 0 && attributes_(display_, children[i], &a) && a.map_state == IsViewable)
            found = children[i];
          free_(name);
        }
      }
      if (children) free_(children);
    }
    if (found) return found;
    std::this_thread::sleep_for(20ms);
  } while (Clock::now() < end);
  return 0;
}

std::string XClient::classOf(::Window w) {
  XClassHint hint{};
  if (!classHint_ || !classHint_(display_, w, &hint)) return "";
  // Either half may be missing, and the slash stays: a hint without an instance gives "/class".
  std::string both = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
  if (hint.res_name) free_(hint.res_name);
  if (hint.res_class) free_(hint.res_class);
  return both;
}

std::vector<XClient::IconImage> XClient::iconsOf(::Window w) {
  std::vector<IconImage> icons;
  if (!property_) return icons;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom icon = internAtom_(display_, "_NET_WM_ICON", False);
  // The length is counted in 32-bit units, so up to 16 MiB of icons come in this one request.
  if (property_(display_, w, icon, 0, 1 << 22, False, AnyPropertyType, &type, &format, &count, &after, &data) != Success ||
      !data)
    return icons;
  // 32-bit items come as longs: width, height, then width x height pixels, icon after icon
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  // A property of another format yields no icons but still reaches the free below. A single 16 x
  // 16 icon makes 2 + 256 = 258 items; after it `at` is 258 and there is no room for another
  // header.
  for (unsigned long at = 0; format == 32 && at + 2 <= count;) {
    IconImage image;
    image.width = items[at];
    image.height = items[at + 1];
    at += 2;
    // An icon that claims more pixels than there are items left is dropped with what follows it,
    // and the icons before it are kept.
    if (image.width * image.height > count - at) break;
    for (unsigned long k = 0; k < image.width * image.height; ++k) image.argb.push_back(static_cast<uint32_t>(items[at + k]));
    at += image.width * image.height;
    icons.push_back(std::move(image));
  }
  free_(data);
  return icons;
}

XClient::Box XClient::geometry(::Window w) {
  XWindowAttributes a{};
  attributes_(display_, w, &a);
  int x = 0, y = 0;
  ::Window child;
  // The attributes give a position relative to the parent window, so the window's own corner (0,
  // 0) is translated into root coordinates instead.
  translate_(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return {x, y, a.width, a.height};
}

void XClient::type(::Window w, KeySym key, const std::vector<KeySym>& modifiers) {
  focus_(display_, w, RevertToParent, CurrentTime);
  unsigned state = 0;
  // Each press carries the modifiers already held, not its own: for Control and then Alt, the
  // Control press has state 0, the Alt press ControlMask, and the key itself both masks.
  for (KeySym m : modifiers) {
    sendKey(w, m, KeyPress, state);
    state |= maskOf(m);
  }
  sendKey(w, key, KeyPress, state);
  sendKey(w, key, KeyRelease, state);
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) {
    state &= ~maskOf(*m);
    sendKey(w, *m, KeyRelease, state);
  }
}

void XClient::watchMaps() {
  // Selected on the root window, this mask reports changes to its direct children, the top-level
  // windows. The sync makes sure the server has the request before the caller goes on, so a window
  // mapped right afterwards is counted.
  selectInput_(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  sync_(display_, False);
}

int XClient::mapsSinceWatching() {
  // The round trip brings every event the server has sent so far into the queue, so the loop below
  // can empty it without blocking.
  sync_(display_, False);
  while (pending_(display_)) {
    XEvent e;
    nextEvent_(display_, &e);
    // Other events of the same mask, such as unmapping or moving, are taken off the queue and add
    // 0. Map, unmap, map counts as 2, and the total keeps growing from one call to the next.
    maps_ += e.type == MapNotify;
  }
  return maps_;
}

void XClient::close(::Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = internAtom_(display_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(internAtom_(display_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the message to the client that created the
  // window, whatever events that client selected. It is a request, and the program decides what to
  // do with it.
  sendEvent_(display_, w, False, NoEventMask, &e);
  sync_(display_, False);
}

void XClient::destroy(::Window w) {
  destroyWindow_(display_, w);
  sync_(display_, False);
}

// Only the left-hand keys are known. Any other modifier given to type() is still pressed and
// released, but leaves no bit in the state.
unsigned XClient::maskOf(KeySym m) {
  if (m == XK_Shift_L) return ShiftMask;
  if (m == XK_Control_L) return ControlMask;
  if (m == XK_Alt_L) return Mod1Mask;
  return 0;
}

// Each key event has the time a keyboard's would have: the X server's clock (milliseconds of the
// monotonic clock, the steady clock's), at least 5 ms after the one before, as no one types
// faster. SDL takes a key's release followed by a press of it within 2 ms for the keyboard
// repeating a key held down and drops the release, so the next press of that key would come as a
// repeat (which F12 ignores).
void XClient::sendKey(::Window w, KeySym key, int type, unsigned state) {
  constexpr auto gap = 5ms;
  // Counted from this client's last key event, also across calls of type(): 2 ms after it the wait
  // is 3 ms.
  if (const auto since = Clock::now() - lastKeyEvent_; since < gap) std::this_thread::sleep_for(gap - since);
  lastKeyEvent_ = Clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(lastKeyEvent_.time_since_epoch()).count();
  XEvent e{};
  e.xkey.type = type;
  e.xkey.display = display_;
  e.xkey.window = w;
  e.xkey.root = DefaultRootWindow(display_);
  e.xkey.time = static_cast<Time>(static_cast<uint64_t>(ms) & 0xFFFFFFFFu);  // the protocol's times are 32 bits
  e.xkey.same_screen = True;
  e.xkey.state = state;
  // The keycode names a physical key, the same for a small and a capital letter, so Shift has to
  // come through `state`.
  e.xkey.keycode = keycode_(display_, key);
  sendEvent_(display_, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
  // on its way at once: held in the client's buffer, a press would reach the window only with
  // its release, after the gap
  sync_(display_, False);
}

// ---- finding the picture on the screen ----

Rect boxOf(const ScreenImage& s, const Rect& area, uint32_t colour) {
  // The box starts inside out, so the first matching pixel sets all four edges. With no match it
  // stays that way: an area from 0 to 9 gives left 10 and right -1, a width of -10, so callers can
  // test for a width above 0.
  Rect r{area.right + 1, area.bottom + 1, area.left - 1, area.top - 1};
  for (int y = area.top; y <= area.bottom; ++y)
    for (int x = area.left; x <= area.right; ++x)
      if (s.at(x, y) == colour) {
        r.left = std::min(r.left, x);
        r.right = std::max(r.right, x);
        r.top = std::min(r.top, y);
        r.bottom = std::max(r.bottom, y);
      }
  return r;
}

Rect pictureInside(const ScreenImage& s, const Rect& border, uint32_t borderColour) {
  // Walks inward from the middle of each side, looking at one row and one column only. With a
  // border box from 0 to 99 and a border 10 pixels wide, left stops at 10 and right at 89. Picture
  // pixels of the border's colour at those places would be skipped as border.
  Rect p = border;
  const int midY = (border.top + border.bottom) / 2, midX = (border.left + border.right) / 2;
  while (p.left < p.right && s.at(p.left, midY) == borderColour) ++p.left;
  while (p.right > p.left && s.at(p.right, midY) == borderColour) --p.right;
  while (p.top < p.bottom && s.at(midX, p.top) == borderColour) ++p.top;
  while (p.bottom > p.top && s.at(midX, p.bottom) == borderColour) --p.bottom;
  return p;
}

Rect litBox(const ScreenImage& s, const Rect& area) {
  // Inside out at first, as in boxOf(), so an all-black area gives a negative width.
  Rect r{area.right + 1, area.bottom + 1, area.left - 1, area.top - 1};
  for (int y = area.top; y <= area.bottom; ++y)
    for (int x = area.left; x <= area.right; ++x)
      if (s.at(x, y) != 0) {
        r.left = std::min(r.left, x);
        r.right = std::max(r.right, x);
        r.top = std::min(r.top, y);
        r.bottom = std::max(r.bottom, y);
      }
  return r;
}

int compareFlatPixels(const ScreenImage& s, const Rect& picture, const IndexedImage& frame, int step, int& compared) {
  int differ = 0;
  compared = 0;
  // Runs from 1 to the last pixel but one, so that the 3 x 3 neighbourhood stays inside the frame;
  // a step of 4 visits 1, 5, 9 and so on. The step must be positive, or the loops do not end.
  for (uint32_t cy = 1; cy + 1 < frame.height; cy += step)
    for (uint32_t cx = 1; cx + 1 < frame.width; cx += step) {
      const uint8_t index = frame.at(cx, cy);
      bool flat = true;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) flat = flat && frame.at(cx + dx, cy + dy) == index;
      // Skipped samples are not counted. A frame without flat places returns 0 differences with
      // `compared` at 0, so a caller has to look at both.
      if (!flat) continue;
      // Maps the centre of the source pixel, not its corner. For 320 pixels shown 960 wide, pixel
      // 1 covers 3 to 5 on the screen, and 1.5 * 960 / 320 = 4.5 picks 4, the middle one.
      const int x = picture.left + static_cast<int>((cx + 0.5) * picture.width() / frame.width);
      const int y = picture.top + static_cast<int>((cy + 0.5) * picture.height() / frame.height);
      ++compared;
      if (s.at(x, y) != rgbOf(frame.colourAt(cx, cy))) ++differ;
    }
  return differ;
}

// ---- the fixture ----

void XDisplayTest::SetUp() {
  // scripts/setup.sh installs Xvfb: a server that does not come up is a failure, not a skip
  ASSERT_TRUE(server.start()) << "Xvfb is not installed or did not start within 60 s (scripts/setup.sh installs it)";
  // The client is declared after the server in the fixture and so is destroyed before it: its
  // connection is closed while the server still runs.
  ASSERT_TRUE(x.open(server.display())) << "cannot talk to the X server " << server.display();
}

Environment XDisplayTest::windowSettings() const {
  // start() removes variables given an empty value, so a Wayland session or VELMOR settings around
  // the tests do not reach the show.
  return {{"DISPLAY", server.display()}, {"WAYLAND_DISPLAY", ""},    {"VELMOR_VIDEO", "window"},
          {"VELMOR_CLOCK", ""},          {"VELMOR_MACHINE_FD", ""}, {"SDL_AUDIODRIVER", "dummy"}};
}

Rect XDisplayTest::windowArea(::Window w) {
  const XClient::Box b = x.geometry(w);
  // The edges are inclusive: a window at x = 100 that is 640 wide ends at 739.
  return {b.x, b.y, b.x + b.w - 1, b.y + b.h - 1};
}

}  // namespace testsupport
