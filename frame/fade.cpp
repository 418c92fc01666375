// The fade state machine that the effects of slots 4 to 20 share.
#include "frame/frame.h"
#include "gfx/palette.h"

namespace frame {

void EffectFade::beginFrame() {
  ++frame;
  if (level > -1 && state != steady) gfx::fadePaletteRange(1, lastEntry, static_cast<uint8_t>(level + 3));
  if (state == fadingIn) level += levelStep;
  if (state == fadingOut) level -= levelStep;
  if (frame == steadyFrame && state == fadingIn) state = steady;
  pollEffectKey(endTick + 1);
  if (abortRequested.load() || effectTicks.load() > endTick) state = fadingOut;
}

}  // namespace frame
