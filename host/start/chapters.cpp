// The host's side of the show's chapters: the chapters file written as the show passes them, the
// measured list (a run of the show itself, cached by the show files' sizes and times), the start
// at a moment and the show started again from power-on.
#include "host/start/chapters.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "host/sound/sound.h"
#include "host/start/host_hooks.h"
#include "host/start/settings.h"
#include "pc/board/machine_state.h"
#include "pc/board/spawn.h"
#include "pc/chapters.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// clang-format off
EM_JS(void, velmor_host_restart, (double seconds, const char* keys), {
  Module.velmorHost.restart(seconds, UTF8ToString(keys));
});
// The module that asked for its own start anew stops here: the page runs a new one.
EM_ASYNC_JS(void, velmor_host_halt, (), { await new Promise(() => {}); });
// clang-format on
#endif

extern char** environ;

namespace host {
namespace {

std::vector<Chapter> measured;
std::atomic<bool> measuredReady{false};  // `measured` is whole (a window measures in a thread)
bool rootLauncher = false;  // this process is the launcher that made the machine


void chapterBegins(const char* name, const char* what, int64_t ns) {
  const std::string& path = settings().chaptersFile;
  if (path.empty()) return;
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  char line[256];
  const int n = std::snprintf(line, sizeof line, "%s\t%.6f\t%s\n", name, static_cast<double>(ns) / 1e9, what);
  if (n > 0) {
    ssize_t ignored = write(fd, line, static_cast<size_t>(std::min(n, static_cast<int>(sizeof line) - 1)));
    (void)ignored;
  }
  close(fd);
}

#ifndef __EMSCRIPTEN__
constexpr const char* showFiles[] = {"velmor.exe", "velmor1.dat", "velmor2.dat", "velmor1.s3m", "velmor2.s3m"};

// What the cached list was measured for: the show files' sizes and times and the settings that
// change the show's course.
std::string showKey() {
  std::string key;
  for (const char* file : showFiles) {
    struct stat info {};
    if (stat(file, &info) != 0) return "";
    char part[96];
    std::snprintf(part, sizeof part, "%s:%lld:%lld.%09ld ", file, static_cast<long long>(info.st_size),
                  static_cast<long long>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec);
    key += part;
  }
  for (const char* name : {"VELMOR_BASE_MEMORY", "VELMOR_SVGA"}) {
    const char* v = std::getenv(name);
    key += std::string(name) + "=" + (v ? v : "") + " ";
  }
  return key;
}

// The cached list of these show files: one file for each (a machine with two copies of the show,
// say an installed one and a build, keeps both lists instead of measuring again at every change
// between them), named by a hash of the key, which its first line holds in full.
std::string cachePath(const std::string& key) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char name[48];
  std::snprintf(name, sizeof name, "/velmor/chapters-%016" PRIx64 ".txt", hash);
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + name;
  if (home && *home == '/') return std::string(home) + "/.cache" + name;
  return "";
}

bool readCache(const std::string& key, std::vector<Chapter>& chapters) {
  const std::string path = cachePath(key);
  if (path.empty() || key.empty()) return false;
  std::ifstream in(path);
  std::string first;
  if (!std::getline(in, first) || first != key) return false;
  chapters = readChaptersFile(path);
  chapters.erase(chapters.begin());  // the key line
  return !chapters.empty();
}

void writeCache(const std::string& key, const std::string& listPath) {
  const std::string path = cachePath(key);
  if (path.empty() || key.empty()) return;
  // the folders as mkdir -p makes them
  for (size_t at = 1; (at = path.find('/', at)) != std::string::npos; at++) mkdir(path.substr(0, at).c_str(), 0777);
  const std::string temporary = path + "." + std::to_string(getpid()) + ".new";
  std::ifstream list(listPath);
  std::ofstream out(temporary);
  out << key << "\n" << list.rdbuf();
  out.close();
  if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) std::remove(temporary.c_str());
}

// Runs this program (the launcher) from power-on on the virtual clock without keys, writing the
// chapters to `listPath`.
bool runForChapters(const std::string& listPath) {
  if (std::getenv("VELMOR_CHAPTERS") != nullptr) return false;  // a measuring run measures nothing itself
  // the child's environment: the parent's without the settings of this run, for a keyless run
  static const char* const dropped[] = {"VELMOR_START", "VELMOR_CAPTURE", "VELMOR_CAPTURE_FROM",
                                        "VELMOR_CAPTURE_TO", "VELMOR_CAPTURE_EVERY", "VELMOR_RECORD",
                                        "VELMOR_MACHINE_FD", "VELMOR_PACE", "MIDAS", "VELMOR_VIDEO",
                                        "VELMOR_CLOCK", "VELMOR_KEYS", "VELMOR_CHAPTERS"};
  std::vector<std::string> entries;
  for (char** e = environ; *e; e++) {
    bool keep = true;
    for (const char* name : dropped) {
      const size_t n = std::strlen(name);
      if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=') keep = false;
    }
    if (keep) entries.emplace_back(*e);
  }
  entries.emplace_back("VELMOR_VIDEO=headless");
  entries.emplace_back("VELMOR_CLOCK=virtual");
  entries.emplace_back("VELMOR_KEYS=1:5");  // the menu answered without sound, nothing else
  entries.emplace_back("VELMOR_CHAPTERS=" + listPath);
  // the launcher of the show directory (the current one: the programs open their files by name),
  // not this process's own file, which in a test program would be the test program again
  pc::Spawn spawn;
  spawn.args = {"velmor.exe"};
  spawn.file = "./velmor.exe";
  spawn.environment = std::move(entries);
  spawn.inChild = [] {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    return true;
  };
  const pid_t child = pc::spawnProgram(spawn);
  if (child < 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

bool openSoundAt(uint32_t rate, pc::SoundRender render, void* context, int64_t firstFrameNs) {
  return startSoundOutputAt(rate, render, context, firstFrameNs);
}

// The keys of the show started again: VELMOR_KEYS as given, and the menu's answers the person
// gave, at their times.
std::string restartKeys() {
  const pc::MachineState& m = pc::machine();
  std::string keys;
  if (const char* given = std::getenv("VELMOR_KEYS")) keys = given;
  for (uint32_t i = 0; i < m.replay.menuKeyCount && i < std::size(m.replay.menuKeys); i++) {
    const pc::MenuKey& k = m.replay.menuKeys[i];
    char key[48];
    if (k.ascii > 32 && k.ascii < 127)
      std::snprintf(key, sizeof key, " %.6f:%c", static_cast<double>(k.ns) / 1e9, k.ascii);
    else if (k.ascii == 13)
      std::snprintf(key, sizeof key, " %.6f:ENTER", static_cast<double>(k.ns) / 1e9);
    else
      continue;
    keys += key;
  }
  return keys;
}

#ifdef __EMSCRIPTEN__
// Starts the show again from power-on, replaying up to `targetNs`: the page's programs are one
// module, so the page makes a new one with the same settings, the start at that moment and the
// menu's answers the person gave; this one stops where it stands (from any program: the
// launcher and the parts are calls of the one module).
void restartShow(int64_t targetNs) {
  const std::string keys = restartKeys();
  std::fflush(nullptr);
  velmor_host_restart(static_cast<double>(std::max<int64_t>(targetNs, 0)) / 1e9, keys.c_str());
  velmor_host_halt();
}
#else

// Starts the show again from power-on, replaying up to `targetNs`: the launcher that made the
// machine runs itself anew with the same settings, the start at that moment, and the menu's
// answers the person gave as keys at their times; a part hands the request to it by ending.
void restartShow(int64_t targetNs) {
  pc::MachineState& m = pc::machine();
  if (!rootLauncher) {
    m.replay.restartNs = targetNs + 1;
    // The part leaves at once: the launcher powers the machine on afresh, so nothing the part's
    // exit hooks put back matters, and the sound output's orderly close waits for its device's
    // thread (half a second with some drivers) before the new picture could come. The end of
    // the process lets go of the device.
    hostProgramEnding();
    std::fflush(nullptr);
    std::_Exit(0);
  }
  const std::string keys = restartKeys();
  char start[32];
  std::snprintf(start, sizeof start, "%.9f", static_cast<double>(std::max<int64_t>(targetNs, 0)) / 1e9);
  // a chapter's start by its name: the replay ends at its mark, exact whatever this run's timing
  const bool named = m.replay.restartName[0] != 0 && std::memchr(m.replay.restartName, 0, sizeof m.replay.restartName);
  setenv("VELMOR_START", named ? m.replay.restartName : start, 1);
  if (!keys.empty()) setenv("VELMOR_KEYS", keys.c_str(), 1);
  setenv("VELMOR_VIDEO", m.video == pc::VideoOut::fullscreen ? "fullscreen" : "window", 1);
  unsetenv("VELMOR_MACHINE_FD");
  setenv("VELMOR_RESTARTED", "1", 1);  // its window opens beside the replay (boot.cpp)
  // the program's own name, as it was started
  std::string name = "velmor.exe";
  if (std::FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
    char first[256] = {};
    if (std::fread(first, 1, sizeof first - 1, f) > 0 && first[0]) name = first;
    std::fclose(f);
  }
  // the program's file by its own path, so that the process keeps its name
  char self[4096] = "/proc/self/exe";
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) self[length] = 0;
  hostProgramEnding();
  std::fflush(nullptr);
  char* argv[] = {name.data(), nullptr};
  execve(self, argv, environ);
  std::fprintf(stderr, "velmor: the show could not be started again: %s\n", std::strerror(errno));
  std::_Exit(1);
}
#endif

}  // namespace

std::vector<Chapter> readChaptersFile(const std::string& path) {
  std::vector<Chapter> chapters;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t a = line.find('\t');
    const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    Chapter c;
    c.name = line.substr(0, a);
    if (b != std::string::npos) {
      c.ns = std::llround(std::strtod(line.substr(a + 1, b - a - 1).c_str(), nullptr) * 1e9);
      c.what = line.substr(b + 1);
    }
    chapters.push_back(c);
  }
  return chapters;
}

bool measureChapters(std::vector<Chapter>& chapters) {
#ifdef __EMSCRIPTEN__
  // the page's data holds the list a run of the same show measured when the page was made
  // (web/CMakeLists.txt): the page's programs are one module, with no process to run it in
  chapters = readChaptersFile("/show/chapters.txt");
  return !chapters.empty();
#else
  const std::string key = showKey();
  if (readCache(key, chapters)) return true;
  char listPath[] = "/tmp/velmor-chapters-XXXXXX";
  const int fd = mkstemp(listPath);
  if (fd < 0) return false;
  close(fd);
  const bool ran = runForChapters(listPath);
  if (ran) {
    chapters = readChaptersFile(listPath);
    writeCache(key, listPath);
  }
  std::remove(listPath);
  return ran && !chapters.empty();
#endif
}

const std::vector<Chapter>& windowChapters() {
  static const std::vector<Chapter> none;
  return measuredReady.load() ? measured : none;
}

void connectChapters(pc::HostHooks& hooks) {
  hooks.chapterBegins = chapterBegins;
  hooks.openSoundAt = openSoundAt;
  hooks.restartShow = restartShow;
}

void checkStart(pc::Role role) {
  const Settings& s = settings();
  if (role != pc::Role::launcher) return;
  if (s.startName.empty()) {
    // the window's chapter keys need the list; it comes while the show begins
#ifndef __EMSCRIPTEN__
    if (s.video != pc::VideoOut::headless)
      std::thread([] {
        if (measureChapters(measured)) measuredReady.store(true);
      }).detach();
#endif
    return;
  }
  if (!measureChapters(measured))
    refuseSetting("VELMOR_START", s.startName, "a chapter of the show, but the show's chapters could not be measured");
  measuredReady.store(true);
  for (const Chapter& c : measured)
    if (c.name == s.startName) return;
  std::string names;
  for (const Chapter& c : measured) names += (names.empty() ? "" : ", ") + c.name;
  static std::string accepts;
  accepts = "machine seconds from 0 to 3600, or a chapter's name: " + names;
  refuseSetting("VELMOR_START", s.startName, accepts.c_str());
}

void armStart(bool inherited) {
  const Settings& s = settings();
  pc::MachineState& m = pc::machine();
  if (!inherited) {
    rootLauncher = true;
    if (!s.chaptersFile.empty()) {
      const int fd = open(s.chaptersFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd >= 0) close(fd);
    }
  }
  if (!s.startGiven || inherited) return;
  pc::armReplay(s.startName.empty(), s.startNs, s.startName.c_str());
  (void)m;
}

}  // namespace host
