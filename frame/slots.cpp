// The slot table's facts below the effects, and the start that every effect of slots 4 to 20
// shares.
#include "frame/frame.h"

#include <cassert>

namespace frame {

namespace {

// The list's rows are slots 1, 2, 3, ... in order, so that a slot's number is its index.
constexpr int listedNumbers[] = {
#define VELMOR_SLOT_LISTED(number, identifier, name, length, entry, group) number,
    VELMOR_SLOTS(VELMOR_SLOT_LISTED)
#undef VELMOR_SLOT_LISTED
};
constexpr bool numberedInOrder() {
  for (int i = 0; i < lastSlot; ++i)
    if (listedNumbers[i] != i + 1) return false;
  return sizeof listedNumbers / sizeof listedNumbers[0] == lastSlot;
}
static_assert(numberedInOrder(), "frame/slot_list.h lists slots 1 to 20 in order");

}  // namespace

const SlotFacts slotTable[lastSlot + 1] = {
    {"", 0},
#define VELMOR_SLOT_FACTS(number, identifier, name, length, entry, group) {name, length},
    VELMOR_SLOTS(VELMOR_SLOT_FACTS)
#undef VELMOR_SLOT_FACTS
};

EffectFade startEffect(int slot, FadePreset preset, uint8_t lastEntry) {
  // A key in the previous effect may have left effectTicks past the end tick or the abort flag
  // set; either would send beginFrame to fadingOut on the first frame.
  effectTicks.store(0);
  abortRequested.store(false);
  assert(slot >= firstGroupSlot && slot <= lastSlot);
  return EffectFade{.levelStep = preset.levelStep, .steadyFrame = preset.steadyFrame,
                    .endTick = slotTable[slot].endTick, .lastEntry = lastEntry};
}

}  // namespace frame
