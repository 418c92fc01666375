// velmor1, part one of the show.
//
// This folder holds part one's frame around the effects; what the effects themselves see (the
// tick counters, the abort flag, the key test, the fade and the window) is frame/, below them.
// stage.h runs one effect alone in its real setting (for tests and velmor-lab, lab.cpp),
// frame_show.h joins the frame's own files: frame_timer.cpp (the timer handler), frame_text.cpp
// (font and text pages), frame_transitions.cpp (opening, page fades, ending), frame_sequencer.cpp
// (start-up, slot table, groups), frame_stage.cpp. music.h is the music calls that both parts use.
#include "part1/frame_show.h"

int main() { part1::runPartOne(); }
