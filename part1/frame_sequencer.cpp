// Part one, the program: start-up in its order (mailbox, memory check, timer handler, screen,
// font, pages, music), the three intro effects, the opening of the text area, the nine effect
// groups beside their text pages, and the ending. Also each slot's entry, through which the
// sequencer reaches the effects; a slot without an entry is not run.
#include "part1/frame_show.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "effects/effects.h"
#include "frame/frame.h"
#include "gfx/gfx.h"
#include "mailbox/mailbox.h"
#include "music/music.h"
#include "part1/stage.h"
#include "pc/chapters.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/video.h"

namespace part1 {

namespace {

constexpr uint32_t requiredFreeBytes = 340000;
constexpr uint32_t musicStartTick = 29;
constexpr const char* moduleFile = "velmor1.s3m";
constexpr uint8_t textAttribute = 0x07;

// Each slot's entry and group, from the slot table (frame/slot_list.h); index 0 unused.
const EffectEntry slotEntries[frame::lastSlot + 1] = {
    nullptr,
#define VELMOR_SLOT_ENTRY(number, identifier, name, length, entry, group) &entry,
    VELMOR_SLOTS(VELMOR_SLOT_ENTRY)
#undef VELMOR_SLOT_ENTRY
};
constexpr int slotGroups[frame::lastSlot + 1] = {
    0,
#define VELMOR_SLOT_GROUP(number, identifier, name, length, entry, group) group,
    VELMOR_SLOTS(VELMOR_SLOT_GROUP)
#undef VELMOR_SLOT_GROUP
};

// The groups beside the text pages, in order: one or two slots each (second 0 for none).
struct Group { int first, second; };
constexpr int groupCount = slotGroups[frame::lastSlot];
constexpr std::array<Group, groupCount> makeGroups() {
  std::array<Group, groupCount> made{};
  for (int slot = frame::firstGroupSlot; slot <= frame::lastSlot; ++slot) {
    Group& g = made[static_cast<size_t>(slotGroups[slot] - 1)];
    (g.first == 0 ? g.first : g.second) = slot;
  }
  return made;
}
constexpr std::array<Group, groupCount> groups = makeGroups();

void checkMemory() {
  const uint32_t largest = pc::largestFreeBlock();
  if (largest >= requiredFreeBytes) return;
  char size[16];
  std::snprintf(size, sizeof size, "%u", static_cast<unsigned>(largest));
  pc::consoleWriteLine(mailbox::lowMemoryMessage);
  pc::consoleWriteLine(size);
  pc::readKey();
  pc::exitProgram(0);
}

// A slot begins: the show's chapter of that name.
void markSlot(int slot) {
  char what[64];
  if (slot < frame::firstGroupSlot)
    std::snprintf(what, sizeof what, "part one, the intro's effect %d of 3", slot);
  else
    std::snprintf(what, sizeof what, "part one, the effect of slot %d beside the text", slot);
  pc::markChapter(frame::slotTable[slot].name, what);
}

void runFrom(SlotLookup lookup, int slot) {
  if (slot == 0) return;
  const EffectEntry entry = lookup(slot);
  if (entry) {
    markSlot(slot);
    entry();
  }
}

}  // namespace

void runGroups(SlotLookup lookup) {
  showTextPage();
  runFrom(lookup, groups[0].first);
  hideTextPage();
  for (int g = 1; g < groupCount; ++g) {
    if (frame::abortRequested.load()) continue;
    showTextPage();
    runFrom(lookup, groups[static_cast<size_t>(g)].first);
    if (!frame::abortRequested.load()) runFrom(lookup, groups[static_cast<size_t>(g)].second);
    hideTextPage();
  }
  clearTextArea();
  clearEffectWindow();
  // After an abort the text is already gone; the extra fade only adds its duration.
  if (frame::abortRequested.load()) fadeOutTextPage();
}

EffectEntry slotEffect(int slot) {
  if (slot < frame::firstSlot || slot > frame::lastSlot) return nullptr;
  return slotEntries[slot];
}

const char* slotName(int slot) {
  if (slot < frame::firstSlot || slot > frame::lastSlot) return "";
  return frame::slotTable[slot].name;
}

int slotByName(const char* name) {
  for (int slot = frame::firstSlot; slot <= frame::lastSlot; ++slot)
    if (std::strcmp(frame::slotTable[slot].name, name) == 0) return slot;
  return 0;
}

int groupIndex(int slot) {
  if (slot < frame::firstGroupSlot || slot > frame::lastSlot) return 0;
  return slotGroups[slot] - 1;
}

void runSlot(int slot) {
  const EffectEntry entry = slotEffect(slot);
  if (entry) {
    markSlot(slot);
    entry();
  }
}

void runPartOne() {
  pc::bootMachine(pc::Role::part);
  const mailbox::LaunchOptions options = mailbox::readMailboxOrExit();

  pc::biosSetMode(0x03);
  pc::consoleSetAttribute(textAttribute);
  checkMemory();

  installTimerTick();
  gfx::setMode13h();
  gfx::selectPage(0);
  gfx::setPaletteRange(0, 255);  // the table is all zero: the screen stays black
  loadFont();
  for (uint8_t n = 4; n <= 7; ++n) gfx::allocPage(n);

  music::startMusic(moduleFile, options);
  frame::tickCount.store(musicStartTick);

  // The intro reads no keys; whatever is pressed meanwhile is discarded before the groups.
  for (int slot = 1; slot < frame::firstGroupSlot; ++slot) runSlot(slot);
  gfx::selectPage(0);
  gfx::clearPage();
  openTextArea();
  textPos = 0;
  discardAllKeys();
  gfx::paletteTable[0] = {0, 0, 0};

  runGroups(slotEffect);
  pc::markChapter("ending", "part one's ending");
  playEnding();

  music::stopMusic();
  removeTimerTick();
  pc::exitProgram(0);
}

}  // namespace part1
