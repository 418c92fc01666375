// velmor1, part one of the show: everything lives in the part-one frame (part1/frame_*.cpp);
// the effects come from effects/.
#include "part1/frame_show.h"

int main() { part1::runPartOne(); }
