// The slot table's facts below the effects, and the start that every effect of slots 4 to 20
// shares.
#include "frame/frame.h"

#include <cassert>

namespace frame {

const SlotFacts slotTable[lastSlot + 1] = {
    {"", 0},
    {"intro", 0},
    {"ripple", 0},
    {"cloudlogo", 0},
    {"torus", longSlotTicks},
    {"cube", shortSlotTicks},
    {"pyramid", shortSlotTicks},
    {"radialflow", shortSlotTicks},
    {"landscape", shortSlotTicks},
    {"ballcube", shortSlotTicks},
    {"ballhelix", shortSlotTicks},
    {"plasma", shortSlotTicks},
    {"rings", shortSlotTicks},
    {"wobblecube", shortSlotTicks},
    {"glowspray", shortSlotTicks},
    {"rotozoom", shortSlotTicks},
    {"twincubes", shortSlotTicks},
    {"glowwire", shortSlotTicks},
    {"twingradients", longSlotTicks},
    {"curvedcube", shortSlotTicks},
    {"pointcloud", shortSlotTicks},
};

EffectFade startEffect(int slot, FadePreset preset, uint8_t lastEntry) {
  effectTicks.store(0);
  abortRequested.store(false);
  assert(slot >= firstGroupSlot && slot <= lastSlot);
  return EffectFade{.levelStep = preset.levelStep, .steadyFrame = preset.steadyFrame,
                    .endTick = slotTable[slot].endTick, .lastEntry = lastEntry};
}

}  // namespace frame
