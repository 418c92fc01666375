// Running programs for the tests and reading back what they captured.
#include "tests/support/program_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

// Runs a program as a child process with its output captured through two pipes, and gives the
// tests helpers to read what such a run leaves behind: lines of output, files, indexed PNG frames.
// startProgram forks and hands back a RunningProgram, which waitForOutput and finishProgram then
// pass to readOutput, so text read while waiting stays in the result. finishProgram comes last,
// since it reaps the child and sets the status. runProgram is the two joined, and
// privateTmpfsRefusal uses it on a script in a TempDir.
extern char** environ;

namespace testsupport {
namespace {

// Makes a single read, so after poll has reported the descriptor it does not wait for more. Zero
// bytes mean that the write ends are all closed; an interrupted or empty read leaves `open` as it
// was.
void drain(int fd, std::string& into, bool& open) {
  char buffer[65536];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) into.append(buffer, static_cast<size_t>(n));
  else if (n == 0 || (errno != EINTR && errno != EAGAIN)) open = false;
}

}  // namespace

RunningProgram startProgram(const std::string& program, const Environment& environment,
                            const std::string& directory) {
  // A start that fails returns this as it stands, with pid and descriptors at -1: waitForOutput
  // then gives false and finishProgram a status of -1.
  RunningProgram running;
  int out[2], err[2];
  if (pipe(out) != 0) return running;
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    return running;
  }
  pid_t child = fork();
  if (child < 0) return running;
  if (child == 0) {
    // Runs after the fork, so the test's own environment stays unchanged.
    for (const auto& [name, value] : environment) {
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    int input = open("/dev/null", O_RDONLY);
    dup2(input, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    if (chdir(directory.c_str()) != 0) _exit(126);
    setpgid(0, 0);  // its own group: a test never touches the terminal or its signals
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // Returns only on failure, which then shows as status 127; 126 stands for a directory that
    // could not be entered.
    execve(program.c_str(), argv, environ);
    _exit(127);
  }
  // While the parent held these write ends, its reads would never see the end of the output.
  close(out[1]);
  close(err[1]);
  running.pid = child;
  running.out = out[0];
  running.err = err[0];
  return running;
}

namespace {

// One pass of reading whatever output is ready, waiting at most `ms`.
void readOutput(RunningProgram& running, int ms) {
  bool outOpen = running.out >= 0, errOpen = running.err >= 0;
  // poll skips an entry whose descriptor is -1, so a closed stream needs no case of its own.
  pollfd fds[2] = {{outOpen ? running.out : -1, POLLIN, 0}, {errOpen ? running.err : -1, POLLIN, 0}};
  if (poll(fds, 2, ms) <= 0) return;
  // POLLHUP can come without POLLIN once the writer is gone; the read it leads to returns 0 and
  // closes our end.
  if (outOpen && (fds[0].revents & (POLLIN | POLLHUP))) {
    drain(running.out, running.result.out, outOpen);
    if (!outOpen) { close(running.out); running.out = -1; }
  }
  if (errOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
    drain(running.err, running.result.err, errOpen);
    if (!errOpen) { close(running.err); running.err = -1; }
  }
}

}  // namespace

bool waitForOutput(RunningProgram& running, const std::string& text, int timeoutSeconds) {
  time_t deadline = time(nullptr) + timeoutSeconds;
  // The search comes before the check for a closed pipe, so text that arrives with the program's
  // last output still counts.
  while (running.result.out.find(text) == std::string::npos) {
    if (running.out < 0 || time(nullptr) > deadline) return false;
    readOutput(running, 100);
  }
  return true;
}

RunResult finishProgram(RunningProgram& running, int timeoutSeconds) {
  if (running.pid < 0) return running.result;
  time_t deadline = time(nullptr) + timeoutSeconds;
  bool killed = false;
  // Output is read to its end before waitpid, because a child blocked on a full pipe would never
  // exit.
  while (running.out >= 0 || running.err >= 0) {
    readOutput(running, 200);
    if (!killed && time(nullptr) > deadline) {
      kill(-running.pid, SIGKILL);
      // The group exists only once the child has called setpgid, so the child is also killed by
      // its own pid.
      kill(running.pid, SIGKILL);
      killed = true;
    }
  }
  int status = 0;
  while (waitpid(running.pid, &status, 0) < 0 && errno == EINTR) {}
  running.pid = -1;
  if (WIFEXITED(status)) running.result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) running.result.status = 128 + WTERMSIG(status);
  return running.result;
}

RunResult runProgram(const std::string& program, const Environment& environment,
                     const std::string& directory, int timeoutSeconds) {
  RunningProgram running = startProgram(program, environment, directory);
  return finishProgram(running, timeoutSeconds);
}

std::string privateTmpfsRefusal() {
  TempDir dir;
  const std::string script = dir.file("probe");
  {
    // The stream closes with this block, before the run: the text is flushed, and Linux will not
    // execute a file still open for writing.
    std::ofstream out(script);
    out << "#!/bin/sh\nexec unshare --user --map-root-user --mount sh -c 'mount -t tmpfs -o size=16k tmpfs \"$0\"' "
        << dir.path() << "\n";
  }
  chmod(script.c_str(), 0755);
  const RunResult probe = runProgram(script, {}, dir.path(), 60);
  if (probe.status == 0) return "";
  std::string why = probe.err.empty() ? "exit status " + std::to_string(probe.status) : probe.err;
  while (!why.empty() && why.back() == '\n') why.pop_back();
  return why;
}

std::string outputValue(const std::string& output, const std::string& name) {
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(at, end - at);
    // The space must follow the name directly: for "frames", the line "frames 12" gives "12" while
    // "frames2 5" is passed over. The first match wins.
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ' ')
      return line.substr(name.size() + 1);
    at = end + 1;
  }
  return "";
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmor-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated buffer. If it
  // fails, path_ stays empty and the destructor removes nothing.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  if (mkdtemp(name.data())) path_ = name.data();
}

void endServer(int pid) {
  kill(pid, SIGTERM);
  // Each turn sleeps 10 ms: SIGTERM is repeated at turns 49, 99 and so on, and turn 300 is the
  // three-second limit.
  for (int waited = 0; waitpid(pid, nullptr, WNOHANG) == 0; ++waited) {
    if (waited == 300) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return;
    }
    if (waited % 50 == 49) kill(pid, SIGTERM);
    usleep(10000);
  }
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // depth first, without following links: the directory and everything below it
  nftw(path_.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
       FTW_DEPTH | FTW_PHYS);
}

bool readIndexedPng(const std::string& path, IndexedImage& image) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back here, so a damaged file also ends in this branch,
  // possibly with `image` partly filled.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  bool ok = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8;
  if (ok) {
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    // Filled up to 256 entries, so that any 8-bit pixel is a valid index even when the file's
    // palette is shorter.
    image.palette.assign(256, {0, 0, 0});
    for (int i = 0; i < count && i < 256; i++) image.palette[i] = {colours[i].red, colours[i].green, colours[i].blue};
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    for (uint32_t y = 0; y < image.height; y++) png_read_row(png, image.pixels.data() + y * image.width, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return ok;
}

std::string readFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return "";
  std::string data;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, n);
  std::fclose(file);
  return data;
}

std::vector<std::string> listFiles(const std::string& directory, const std::string& prefix) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order; with the zero-padded numbers of frameName, sorting by name also
  // sorts by retrace, up to seven digits.
  std::sort(names.begin(), names.end());
  return names;
}

std::string frameName(uint64_t retrace, const char* extension) {
  char name[40];
  std::snprintf(name, sizeof name, "frame-%07llu.%s", static_cast<unsigned long long>(retrace), extension);
  return name;
}

// Adding 31, just under half of 63, rounds to the nearest value: 32 gives 8191 / 63 = 130, and 63
// gives 255.
uint8_t dacTo8(uint8_t v) { return static_cast<uint8_t>((v * 255 + 31) / 63); }

}  // namespace testsupport
