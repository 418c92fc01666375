// The keyboard's wire: key presses in the window become BIOS key codes (ASCII and set-1 scan
// code) in the machine's keyboard buffer.
#include "pc/keyboard.h"
#include "host/window/present_host.h"

namespace host::present {
namespace {

// BIOS scan codes (set 1) of the SDL scancodes that carry an ASCII code.
uint8_t scanCodeOf(SDL_Scancode s) {
  static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                      0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                      0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return letters[s - SDL_SCANCODE_A];
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return static_cast<uint8_t>(0x02 + (s - SDL_SCANCODE_1));
  switch (s) {
    case SDL_SCANCODE_0: return 0x0B;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_SPACE: return 0x39;
    default: return 0;
  }
}

// Keys without a printable character: delivered on the key press itself.
bool pushControlKey(SDL_Keycode key) {
  struct Control { SDL_Keycode key; uint8_t ascii, scan; };
  static const Control controls[] = {
      {SDLK_ESCAPE, 27, 0x01},   {SDLK_RETURN, 13, 0x1C}, {SDLK_KP_ENTER, 13, 0x1C},
      {SDLK_BACKSPACE, 8, 0x0E}, {SDLK_TAB, 9, 0x0F},     {SDLK_UP, 0, 0x48},
      {SDLK_DOWN, 0, 0x50},      {SDLK_LEFT, 0, 0x4B},    {SDLK_RIGHT, 0, 0x4D},
      {SDLK_HOME, 0, 0x47},      {SDLK_END, 0, 0x4F},     {SDLK_PAGEUP, 0, 0x49},
      {SDLK_PAGEDOWN, 0, 0x51},  {SDLK_INSERT, 0, 0x52},  {SDLK_DELETE, 0, 0x53},
      {SDLK_F1, 0, 0x3B},        {SDLK_F2, 0, 0x3C},      {SDLK_F3, 0, 0x3D},
      {SDLK_F4, 0, 0x3E},        {SDLK_F5, 0, 0x3F},      {SDLK_F6, 0, 0x40},
      {SDLK_F7, 0, 0x41},        {SDLK_F8, 0, 0x42},      {SDLK_F9, 0, 0x43},
      {SDLK_F10, 0, 0x44},
  };
  for (const Control& c : controls) {
    if (c.key == key) {
      pc::pushKey(c.ascii, c.scan);
      return true;
    }
  }
  return false;
}

}  // namespace

void KeyTranslator::deliver(const SDL_Keysym& key) {
  if ((key.mod & KMOD_CTRL) && key.sym >= SDLK_a && key.sym <= SDLK_z)
    pc::pushKey(static_cast<uint8_t>(key.sym - SDLK_a + 1), scanCodeOf(key.scancode));
  else
    pushControlKey(key.sym);
}

void KeyTranslator::pressed(SDL_Scancode scancode) { lastScan_ = scanCodeOf(scancode); }

void KeyTranslator::typed(const char* text) {
  // Alt+Enter and Ctrl+letter brought no text; a printable character with its key's scan code
  const auto ch = static_cast<unsigned char>(text[0]);
  if (ch >= 32 && ch < 127 && text[1] == 0) pc::pushKey(ch, lastScan_);
}

}  // namespace host::present
