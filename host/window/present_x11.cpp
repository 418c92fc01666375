// What the window needs to know of an X server, asked through the X library that SDL has loaded
// (the show does not link it: on Wayland or without a display it need not be there).
#include <dlfcn.h>

#include "host/window/present_host.h"

// last: the X library's headers define short macro names (None, Bool, Status)
#include <SDL_syswm.h>
#include <X11/Xatom.h>

namespace host::present {

// On X, a request about a window that has just gone (the window manager or a test closing it
// while the show answers, or SDL's wake-up message to a window being destroyed) is an error that
// the X library's default handler answers by ending the program from the presenter's thread. The
// presenter lets such errors pass: each concerns a window on its way out. The handler goes in
// before SDL opens its video: SDL keeps the handler it found and puts it back when its video
// closes, and its second connection reads the last errors only after that.
void tolerateWindowErrors() {
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY);  // stays loaded: SDL uses the same library
  if (!x11) return;
  using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
  auto setErrorHandler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler"));
  if (setErrorHandler) setErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

// True when an X server runs without a window manager (a bare virtual X server): nobody then
// honours a request for fullscreen, and the window covers the screen by itself. Looks at the
// root window's _NET_SUPPORTING_WM_CHECK.
bool bareXServer(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!x11) return false;
  using InternAtom = Atom (*)(Display*, const char*, Bool);
  using GetProperty = int (*)(Display*, ::Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                              unsigned long*, unsigned char**);
  using Free = int (*)(void*);
  auto internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
  auto getProperty = reinterpret_cast<GetProperty>(dlsym(x11, "XGetWindowProperty"));
  auto release = reinterpret_cast<Free>(dlsym(x11, "XFree"));
  bool bare = false;
  if (internAtom && getProperty && release) {
    Display* display = info.info.x11.display;
    const Atom check = internAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = getProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                   &format, &items, &after, &data);
    bare = status != Success || items == 0;
    if (data) release(data);
  }
  dlclose(x11);
  return bare;
}

// The descriptor of SDL's connection to the X server, or -1 off X. ConnectionNumber reads the
// display's record, so no call into the X library is needed.
int xConnection(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
  return ConnectionNumber(info.info.x11.display);
}

bool windowDestroyed(const SDL_SysWMmsg* message, SDL_Window* window) {
  if (!message || message->subsystem != SDL_SYSWM_X11 || message->msg.x11.event.type != DestroyNotify) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  return message->msg.x11.event.xdestroywindow.window == info.info.x11.window;
}

}  // namespace host::present
