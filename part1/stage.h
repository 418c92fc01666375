// Running part one's effects alone, for tests and the velmor-lab program: the machine and the
// screen are brought to the state the sequencer leaves them in before the slot, without music.
#pragma once

namespace part1 {

// Boots a machine of its own (headless unless the settings ask for a window), sets mode 13h with
// a black palette, loads the font, allocates pages 4 to 7 and installs the timer handler.
// Slots 1 to 3 (the intro) start on a black screen with tickCount at 29 as after the music start;
// for slots 4 to 20 the text area is opened as the show opens it (frame, divider, dimmed title
// background, page 6) and the slot's text page is shown, so the effect runs in its real setting.
void prepareStage(int slot);

// Runs the slot's effect once (slots 1 to 20).
void runSlot(int slot);

// Removes the timer handler and frees what prepareStage allocated.
void finishStage();

}  // namespace part1
