// Inside the presenter: what the generic window asks of the host beside painting: the keyboard's
// translation into BIOS keys, screenshots, and what it needs to know of an X server.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/window/screenshot_name.h"
#include "pc/frame.h"

namespace host::present {

// The window's title.
constexpr const char* windowTitle = "Velmor";

// Key presses and typed text as the BIOS keyboard delivers them into the machine's buffer.
class KeyTranslator {
 public:
  // A key press that is not the window's own: Ctrl+letter and the keys without a printable
  // character are delivered at once; printable characters come as text (typed).
  void deliver(const SDL_Keysym& key);
  // Every key press: the scan code that the text following it is delivered with.
  void pressed(SDL_Scancode scancode);
  // Typed text: a single printable character goes into the buffer with its key's scan code.
  void typed(const char* text);

 private:
  uint8_t lastScan_ = 0;
};

// Saves `frame` as STEM.png (screenshot_name.h) in the screenshot folder (VELMOR_SCREENSHOTS, else the working
// directory) and prints the file's name.
void saveScreenshot(const pc::Frame& frame);
// Saves the window's output pixels (0xRRGGBB) as STEM-window.png there.
void saveWindowScreenshot(const std::vector<uint32_t>& rgb, int width, int height);
// A screenshot that cannot be saved leaves no file; one line on standard error says so, and this
// is true for a few seconds after, while the window's title says it too.
bool screenshotFailureShown();

// The seek keys (present_seek.cpp): true when `key` is one the window keeps for itself (Page
// Down, Page Up, Right, Left, Home), after asking the machine for the moment it goes to.
bool seekKey(SDL_Keycode key);
// The chapter and time gone to, while the title shows it (a few seconds after the jump); empty
// otherwise.
std::string seekTitle();

// Lets the X library's errors about windows on their way out pass (see present_x11.cpp); called
// before SDL opens its video.
void tolerateWindowErrors();
// True when the window is on an X server without a window manager.
bool bareXServer(SDL_Window* window);
// The descriptor of the window's connection to its X server, -1 when it is not on X.
int xConnection(SDL_Window* window);
// True when `message` (an SDL_SYSWMEVENT's) tells that `window` was destroyed from outside (on X,
// its DestroyNotify).
bool windowDestroyed(const SDL_SysWMmsg* message, SDL_Window* window);

}  // namespace host::present
