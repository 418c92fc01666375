// Capture into files, with VELMOR_CAPTURE: frame-NNNNNNN.png (8-bit indexed at the mode's own
// size with the DAC as palette) and, in text modes, frame-NNNNNNN.txt with the visible rows in
// UTF-8; and the PNG writer and whole-file writer that screenshots and tests use too.
//
// A file is written whole under a temporary name in its folder and then renamed into place, so
// that a failed write leaves nothing half-written and a symlink put in the folder under a frame's
// name (by someone who can write there) is never followed: it is refused and left alone.
#include "host/capture/capture.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/start/settings.h"
#include "pc/board/machine_state.h"

namespace host {
namespace {

// The last PNG written, reused while the picture stays the same.
std::vector<uint8_t> lastPng;
pc::FramePicture lastPngPicture;

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

bool encodePng(const pc::Frame& frame, std::vector<uint8_t>& out) {
  out.clear();
  if (frame.width == 0 || frame.height == 0 ||
      frame.pixels.size() != static_cast<size_t>(frame.width) * frame.height)
    return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &out, appendBytes, nullptr);
  png_set_compression_level(png, 1);  // captures are many; speed before size
  png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  for (int i = 0; i < 256; i++)
    palette[i] = {pc::dacTo8(frame.palette[i][0]), pc::dacTo8(frame.palette[i][1]), pc::dacTo8(frame.palette[i][2])};
  png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  for (uint16_t y = 0; y < frame.height; y++)
    png_write_row(png, const_cast<png_bytep>(frame.pixels.data() + static_cast<size_t>(y) * frame.width));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool writeToEnd(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Writes `path` anew: a file created in the same folder (O_EXCL | O_NOFOLLOW, so nothing that is
// there already is opened), filled, then renamed over `path` unless `path` is a symlink or other
// non-file. On failure errno says why and nothing is left of the write.
bool writeWholeFile(const std::string& path, const void* data, size_t size) {
  static unsigned counter = 0;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
    temporary = folder + ".velmor-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = writeToEnd(fd, data, size);
  int error = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  struct stat existing {};
  if (ok && lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    ok = false;
    error = S_ISLNK(existing.st_mode) ? ELOOP : EEXIST;
  }
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    errno = error;
  }
  return ok;
}

namespace {

// A capture file that cannot be written (a full disk, a symlink in its place) stops capturing for
// the whole machine with one line; the run that made the machine then ends with status 1.
void captureFailed(const std::string& path) {
  const int error = errno;
  std::fprintf(stderr, "velmor: cannot write %s: %s; capturing stopped\n", path.c_str(),
               error == ELOOP ? "a symlink is in its place" : std::strerror(error));
  pc::machine().captureFailed.store(1);
}

}  // namespace

void captureFrame(const pc::Frame& frame) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%07llu", static_cast<unsigned long long>(frame.retrace));
  std::string base = settings().captureDir + name;
  if (lastPng.empty() || !lastPngPicture.sameAs(frame)) {
    if (!encodePng(frame, lastPng)) return;
    lastPngPicture.remember(frame);
  }
  if (!writeWholeFile(base + ".png", lastPng.data(), lastPng.size())) {
    captureFailed(base + ".png");
    return;
  }
  if (!frame.textRows.empty()) {
    std::string text;
    for (const std::string& row : frame.textRows) text += row + "\n";
    // the frame is whole only with its text: without it, its picture goes too
    if (!writeWholeFile(base + ".txt", text.data(), text.size())) {
      const int error = errno;
      unlink((base + ".png").c_str());
      errno = error;
      captureFailed(base + ".txt");
    }
  }
}

bool captureWanted(uint64_t retrace, double seconds) {
  const Settings& s = settings();
  return !s.captureDir.empty() && retrace % s.captureEvery == 0 && seconds >= s.captureFrom &&
         seconds <= s.captureTo && pc::machine().captureFailed.load() == 0;
}

bool writeFramePng(const pc::Frame& frame, const std::string& path) {
  std::vector<uint8_t> bytes;
  return encodePng(frame, bytes) && writeWholeFile(path, bytes.data(), bytes.size());
}

}  // namespace host
