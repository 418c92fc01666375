// The slot table's facts below the effects, and the start that every effect of slots 4 to 20
// shares.
#include "frame/frame.h"

namespace part1 {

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
  const uint32_t endTick = (slot >= firstGroupSlot && slot <= lastSlot) ? slotTable[slot].endTick : shortSlotTicks;
  return EffectFade{.levelStep = preset.levelStep, .steadyFrame = preset.steadyFrame, .endTick = endTick,
                    .lastEntry = lastEntry};
}

}  // namespace part1
