// Part one's frame as the effects see it: the counters the timer handler advances, the abort
// flag, the key test of the effect contract, the effect window, the fade state machine and its
// presets, and the slot table's names and lengths with the start every effect of slots 4 to 20
// shares.
#pragma once
#include <atomic>
#include <cstdint>

#include "frame/slot_list.h"

namespace frame {

extern std::atomic<uint32_t> tickCount;    // +1 a tick; 29 when the music starts
extern std::atomic<uint32_t> effectTicks;  // +1 a tick; each effect of slots 4 to 20 sets it to 0
extern std::atomic<bool> abortRequested;   // ESC in an effect of slots 4 to 20
extern std::atomic<double> tickClock;      // +0.6001 a tick; the intro's clock

// The contract's non-blocking key test: when a key is waiting, read it, set effectTicks to
// forcedTick and, for ESC (27), set abortRequested. Returns true when a key was read.
bool pollEffectKey(uint32_t forcedTick);

// The window beside the text in which the effects of slots 4 to 20 show: x 10..149, y 10..189.
constexpr uint16_t windowOffset = 3210;
constexpr uint16_t windowWidth = 140;
constexpr uint16_t windowHeight = 180;
// Fills the window of the selected page with `colour`.
void clearWindow(uint8_t colour);
// Shows the window drawn on `page`: page 0 is selected and the window copied into it.
void showWindow(uint8_t page);
// An effect's end: the window on page 0 black and palette entries 1 to 190 faded to black.
void closeWindow();

// The fade of an effect's frame loop: the palette fades in over the first frames, stays steady
// until effectTicks passes the end tick or a key is read, then fades out, `levelStep` levels a
// frame (entries 1 to lastEntry, each call at level + 3). Slow fades (2 a frame) run while the level is
// at least 2, fast ones (6 a frame) while it is at least 1.
struct EffectFade {
  enum State : uint8_t { fadingIn = 1, fadingOut = 2, steady = 3 };
  int levelStep;         // 2 or 6
  uint32_t steadyFrame;  // the frame whose start ends the fade-in (30 or 10)
  uint32_t endTick;      // 357, or 714 for the long slots; a key sets effectTicks one past it
  uint8_t lastEntry = 190;  // the fade covers entries 1 to lastEntry
  int level = 1;
  uint32_t frame = 0;
  State state = fadingIn;

  // At the start of every frame: count it, push the faded palette, step the level, read a key.
  void beginFrame();
  // After the frame: does another one follow?
  bool goesOn() const { return level >= (levelStep >= 6 ? 1 : 2); }
};

// The two ways the effects fade their palette: slow (2 levels a frame, steady from frame 30) and
// fast (6 levels a frame, steady from frame 10).
struct FadePreset {
  int levelStep;
  uint32_t steadyFrame;
};
constexpr FadePreset slowFade{2, 30};
constexpr FadePreset fastFade{6, 10};

// ---- Slots ----
// The twenty slots in the order the show runs them (the table of frame/slot_list.h): the intro
// (1 to 3) on the full screen, then the effects beside the text pages (4 to 20).
namespace slot {
#define VELMOR_SLOT_NUMBER(number, identifier, name, length, entry, group) constexpr int identifier = number;
VELMOR_SLOTS(VELMOR_SLOT_NUMBER)
#undef VELMOR_SLOT_NUMBER
}  // namespace slot
constexpr int firstSlot = slot::intro;
constexpr int firstGroupSlot = slot::torus;
constexpr int lastSlot = slot::pointCloud;

// An effect of slots 4 to 20 runs until effectTicks passes its end tick: 357 ticks (about 19.6 s
// at the timer's rate), twice that for the long slots.
constexpr uint32_t shortSlotTicks = 357;
constexpr uint32_t longSlotTicks = 2 * shortSlotTicks;

// What the slot table knows of each slot: the development program's short name ("torus", ...)
// and, for slots 4 to 20, the end tick (0 for the intro, which keeps its own time).
struct SlotFacts {
  const char* name;
  uint32_t endTick;
};
// Slots 1 to 20 (index 0 unused, an empty name).
extern const SlotFacts slotTable[lastSlot + 1];

// The start of an effect of slots 4 to 20: effectTicks to 0, abortRequested cleared, and the fade
// for the slot's end tick with the given preset over entries 1 to lastEntry.
EffectFade startEffect(int slot, FadePreset preset, uint8_t lastEntry = 190);

// Busy-waits (through the machine's idle operation) until tickCount >= tick.
void waitForTick(uint32_t tick);

}  // namespace frame
