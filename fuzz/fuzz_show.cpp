// The harnesses' shared set-up around the built show's velmor.exe.
#include "fuzz/fuzz_show.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

std::string readShowArchive(const char* harness) {
  const char* show = std::getenv("VELMOR_FUZZ_SHOW");
  const std::string path = std::string(show ? show : VELMOR_SHOW_DIR) + "/velmor.exe";
  std::FILE* file = std::fopen(path.c_str(), "rb");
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

void enterScratchFolder(const char* harness) {
  std::string pattern = std::string("/tmp/velmor-fuzz-") + harness + "-XXXXXX";
  if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) std::abort();
}

void writeShowFile(const std::string& bytes) {
  std::FILE* file = std::fopen("velmor.exe", "wb");
  if (!file) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}
