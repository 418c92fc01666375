// Part one's frame inside: what its files share beyond the effects' view in frame/frame.h. The timer
// handler's installation, the text pages and their font, the transitions around the effect
// groups, the slot table and the whole program's run.
#pragma once
#include <cstdint>

#include "frame/frame.h"

namespace part1 {

// ---- Timer (frame_timer.cpp) ----
// Saves the interrupt-8 vector and installs timerTick; the saved vector goes back on every exit
// through the machine's exit hooks.
void installTimerTick();
void removeTimerTick();
void discardWaitingKey();  // reads one waiting key, if any
void discardAllKeys();     // reads every waiting key

// ---- Text pages and font (frame_text.cpp) ----
extern uint16_t textPos;  // offset of the next unread line of the scroll text
void loadFont();
void drawTextLine(int16_t x, int16_t y, const char* text);
void drawTextPage();
// The display width of a character's glyph (0 for characters outside the font), for tests.
uint8_t glyphWidthOf(char ch);
// Reads over the next lines of the scroll text without drawing them (advances textPos).
void skipTextLines(int count);

// ---- Transitions and ending (frame_transitions.cpp) ----
void openTextArea();
void clearTextArea();
void clearEffectWindow();
void fadeInTextPage();
void fadeOutTextPage();
void showTextPage();
void hideTextPage();
void playEnding();
// The band map (page 4, text-area columns) and the title picture (page 5, background mapped to
// 191 to 194) as the intro leaves them for the opening; the ending reads the band map again.
void loadBandMap();       // frame_transitions.cpp
void loadTitlePicture();  // frame_stage.cpp
// Pieces of the opening that the stage uses to set up its end state without its waits.
void setFrameColours();   // entries 224 to 230, 242, 243 (table and DAC)
void dimTextBackground(); // 36 retraces: entries 191 to 194 dimmed towards black

// ---- Slots and the program (frame_sequencer.cpp) ----
using EffectEntry = void (*)();
// The slot's entry operation (nullptr outside slots 1 to 20).
EffectEntry slotEffect(int slot);
const char* slotName(int slot);  // short name for the development program ("torus", ...)
int slotByName(const char* name);  // 0 when no slot has that name
// The group that holds the slot, counted from 0 (slot 4's) to 8, which is also the number of its
// text page; 0 for the intro.
int groupIndex(int slot);
// The stage's set-up without booting the machine: the screen, font, pages and counters for the
// slot, again and again for the development program's repeated runs (frame_stage.cpp).
void setUpStage(int slot);
// The nine groups beside their text pages, from the first text page to the last fade, with the
// effects found through `lookup` (the show passes slotEffect).
using SlotLookup = EffectEntry (*)(int slot);
void runGroups(SlotLookup lookup);
// The whole of part one, from the mailbox to the exit.
[[noreturn]] void runPartOne();

}  // namespace part1
