// velmor2: part two of the show, started by the launcher after part one. It ends the show.
#include "part2/part2.h"
#include "pc/machine.h"

int main() {
  pc::bootMachine(pc::Role::part);
  part2::runPartTwo();
}
