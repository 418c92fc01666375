// The harnesses' shared set-up around the built show's velmor.exe.
#include "fuzz/fuzz_show.h"

#include <dirent.h>
#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "pc/machine.h"

std::string readShowArchive(const char* harness) {
  const char* show = std::getenv("VELMOR_FUZZ_SHOW");
  const std::string path = std::string(show ? show : VELMOR_SHOW_DIR) + "/velmor.exe";
  // as the programs read it: the launcher's file up to the end of its archive
  std::FILE* file = pc::dosOpenStream(path.c_str());
  if (!file) {
    std::fprintf(stderr, "%s: cannot read %s\n", harness, path.c_str());
    std::abort();
  }
  std::string bytes;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

namespace {

std::string scratchFolder;

void removeScratchFolder() {
  if (scratchFolder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(scratchFolder, ignored);
  scratchFolder.clear();
}

// Scratch folders are named /tmp/velmor-fuzz-HARNESS-PID-XXXXXX. A run that ended where no exit
// hook runs (killed, out of memory, timed out) leaves its folder behind: the next run of any
// harness removes those whose process is gone.
void removeOrphanedScratchFolders() {
  DIR* tmp = opendir("/tmp");
  if (!tmp) return;
  while (const dirent* entry = readdir(tmp)) {
    const std::string name = entry->d_name;
    if (name.rfind("velmor-fuzz-", 0) != 0) continue;
    const size_t suffix = name.rfind('-');
    const size_t pidStart = suffix == std::string::npos || suffix == 0 ? std::string::npos : name.rfind('-', suffix - 1);
    if (pidStart == std::string::npos) continue;
    const std::string pidText = name.substr(pidStart + 1, suffix - pidStart - 1);
    if (pidText.empty() || pidText.find_first_not_of("0123456789") != std::string::npos) continue;
    const long pid = std::strtol(pidText.c_str(), nullptr, 10);
    if (pid <= 0 || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
      std::error_code ignored;
      std::filesystem::remove_all("/tmp/" + name, ignored);
    }
  }
  closedir(tmp);
}

}  // namespace

void enterScratchFolder(const char* harness) {
  removeOrphanedScratchFolders();
  std::string pattern =
      std::string("/tmp/velmor-fuzz-") + harness + "-" + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) std::abort();
  scratchFolder = pattern;
  // The fuzzer's own end (time up, -runs reached) goes through exit; a sanitizer's report of a
  // fault through the death callback.
  std::atexit(removeScratchFolder);
  __sanitizer_set_death_callback(removeScratchFolder);
}

void writeShowFile(const std::string& bytes) {
  std::FILE* file = std::fopen("velmor.exe", "wb");
  if (!file) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}
