// Starting a program in a child process (see spawn.h).
#include "pc/board/spawn.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace pc {

pid_t spawnProgram(const Spawn& spawn, int* execError) {
  std::vector<std::string> args = spawn.args;
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const char* file = spawn.file.empty() ? argv[0] : spawn.file.c_str();
  // made before the fork too: the child of a process with threads may not allocate
  std::vector<std::string> environment = spawn.environment;
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int report[2] = {-1, -1};
  if (execError) {
    *execError = 0;
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = spawn.forkWith ? spawn.forkWith() : fork();
  if (child == 0) {
    if (execError) close(report[0]);
    if (spawn.inChild && !spawn.inChild()) _exit(127);
    // read after the set-up, which may have changed this process's own environment for the child
    char** const childEnvironment = spawn.environment.empty() ? environ : envp.data();
    if (spawn.searchPath)
      execvpe(file, argv.data(), childEnvironment);
    else
      execve(file, argv.data(), childEnvironment);
    if (execError) {
      const int error = errno;
      ssize_t ignored = write(report[1], &error, sizeof error);
      (void)ignored;
    }
    _exit(127);
  }
  const int forkError = errno;
  if (child > 0 && spawn.forked) spawn.forked(child);
  if (!execError) {
    errno = forkError;
    return child;
  }
  close(report[1]);
  if (child < 0) {
    close(report[0]);
    errno = forkError;
    return -1;
  }
  int error = 0;
  ssize_t got;
  do got = read(report[0], &error, sizeof error);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) *execError = error;
  return child;
}

}  // namespace pc
