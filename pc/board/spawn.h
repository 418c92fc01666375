// Starting a program in a child process, the one way the machine (DOS program execution) and its
// host (the recorder's encoder and runs) do it: the arguments for exec made before the fork, the
// standard streams flushed, the child's own set-up, exec, and a pipe closed by a successful exec
// that tells "could not be started" from "started".
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace pc {

struct Spawn {
  std::vector<std::string> args;    // the program's arguments, args[0] its name as it sees it
  std::string file;                 // the file to run (empty: args[0])
  bool searchPath = false;          // look the file up in PATH (execvp) instead of running it as a path
  std::vector<std::string> environment;  // the child's whole environment, NAME=VALUE (empty: the parent's)
  pid_t (*forkWith)() = nullptr;    // the fork to use (nullptr: fork())
  std::function<bool()> inChild;    // the child's set-up before exec; false ends it with status 127
  std::function<void(pid_t)> forked;  // in the parent at once after the fork, before the exec is known
};

// Starts the program and returns the child's pid, or -1 (errno) when it could not fork. With
// `execError`, waits until the child has run its program or failed to: then *execError is the
// child's errno when exec failed (the child has ended with status 127), else 0. The caller reaps
// the child either way.
pid_t spawnProgram(const Spawn& spawn, int* execError = nullptr);

}  // namespace pc
