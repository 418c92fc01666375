// The machine in a web page (board_web.cpp): one machine in ordinary memory, and the three
// programs as entries of one module, so that a program started by dosExec runs as a call on the
// same stack.
#pragma once

namespace pc {

// A program of the module: its main function under the file name dosExec is given.
using ProgramEntry = int (*)();
void registerProgram(const char* file, ProgramEntry entry);

// Runs a program as its own process would run: with its own exit hooks and the BIOS timer
// vector, ending when its main returns or when it calls exitProgram. Returns its exit status.
int runProgram(ProgramEntry entry);

}  // namespace pc
