// velmor1, part one of the show.
//
// This folder holds part one's frame around the effects: frame.h is what the effects see (the
// tick counters, the abort flag, the key test), stage.h runs one effect alone in its real setting
// (for tests and velmor-lab, lab.cpp), frame_show.h joins the frame's own files: frame_timer.cpp
// (the timer handler), frame_text.cpp (font and text pages), frame_transitions.cpp (opening, page
// fades, ending), frame_sequencer.cpp (start-up, slot table, groups), frame_stage.cpp. music.h is
// the music calls that both parts use. It may include gfx/, engine/, launcher/ and platform/.
#include "part1/frame_show.h"

int main() { part1::runPartOne(); }
