// The Debian package as a packager and a user meet it: `cpack -G DEB` from the build, its control
// fields and file list as dpkg-deb reads them, the icons and desktop entry it carries, and the
// installed commands (unpacked with dpkg -x into a scratch root) run from another folder.
#include <png.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

struct Shell {
  int status = -1;
  std::string out;  // standard output and error together
};

// Runs a shell command line: its exit status, and its output and errors together.
Shell shell(const std::string& command) {
  Shell result;
  std::FILE* pipe = popen(("exec 2>&1; " + command).c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string inQuotes(const std::string& path) { return "'" + path + "'"; }

// The project's version as the build was configured.
std::string configuredVersion() {
  std::ifstream cache(std::string(VELMOR_BINARY_DIR) + "/CMakeCache.txt");
  const std::string key = "CMAKE_PROJECT_VERSION:STATIC=";
  for (std::string line; std::getline(cache, line);)
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return "";
}

// The package, made in a scratch folder once for the tests of this program (about 7 s), and
// unpacked into a scratch root.
struct Made {
  std::unique_ptr<TempDir> work;
  std::string deb, root;
  Shell cpack;
} made;

std::string field(const std::string& name) {
  std::string value = shell("dpkg-deb -f " + inQuotes(made.deb) + " " + name).out;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    made.work = std::make_unique<TempDir>();
    made.cpack = shell("cpack -G DEB --config " + inQuotes(std::string(VELMOR_BINARY_DIR) + "/CPackConfig.cmake") +
                       " -B " + inQuotes(made.work->path()));
    for (const auto& entry : fs::directory_iterator(made.work->path()))
      if (entry.path().extension() == ".deb") made.deb = entry.path().string();
    made.root = made.work->file("root");
    if (!made.deb.empty()) shell("dpkg-deb -x " + inQuotes(made.deb) + " " + inQuotes(made.root));
  }
  static void TearDownTestSuite() { made.work.reset(); }

  void SetUp() override { ASSERT_FALSE(made.deb.empty()) << "cpack made no package:\n" << made.cpack.out; }
};

void expectControlFieldsNameTheShowItsVersionAndItsDependenciesByPackage() {
  EXPECT_EQ(fs::path(made.deb).filename().string(), "velmor_" + configuredVersion() + "_" + field("Architecture") + ".deb");
  EXPECT_EQ(field("Package"), "velmor");
  EXPECT_EQ(field("Version"), configuredVersion());
  EXPECT_FALSE(field("Maintainer").empty());
  EXPECT_FALSE(field("Description").empty());
  // every library the programs link comes from a package named in Depends, and the text
  // screen's fonts too; names are whole entries ("libpng16-16" may carry a suffix of the
  // distribution's, as in libpng16-16t64)
  std::set<std::string> depends;
  std::stringstream list(field("Depends"));
  for (std::string entry; std::getline(list, entry, ',');) {
    const size_t start = entry.find_first_not_of(' ');
    depends.insert(entry.substr(start, entry.find_first_of(" (", start) - start));
  }
  for (const char* wanted : {"libsdl2-2.0-0", "libopenmpt0", "libpng16-16", "zlib1g", "console-data"}) {
    bool found = false;
    for (const std::string& name : depends) found = found || name.rfind(wanted, 0) == 0;
    EXPECT_TRUE(found) << wanted << " is not in Depends: " << field("Depends");
  }
  EXPECT_NE(field("Recommends").find("ffmpeg"), std::string::npos);
}

void expectTheShowTheCommandsTheDesktopEntryAndTheIconsInEverySize() {
  std::set<std::string> files;
  const Shell listing = shell("dpkg-deb -c " + inQuotes(made.deb));
  ASSERT_EQ(listing.status, 0) << listing.out;
  std::stringstream lines(listing.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == 'd') continue;  // folders
    const size_t at = line.find("./");
    files.insert(line.substr(at + 1));
  }
  std::set<std::string> expected = {
      "/usr/bin/velmor",
      "/usr/bin/velmor-lab -> ../lib/velmor/velmor-lab",
      "/usr/lib/velmor/velmor.exe",
      "/usr/lib/velmor/velmor1.dat",
      "/usr/lib/velmor/velmor2.dat",
      "/usr/lib/velmor/velmor1.s3m",
      "/usr/lib/velmor/velmor2.s3m",
      "/usr/lib/velmor/velmor-lab",
      "/usr/share/applications/velmor.desktop",
      "/usr/share/doc/velmor/LICENSE",
      "/usr/share/doc/velmor/README.md",
  };
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    expected.insert("/usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/velmor.png");
  EXPECT_EQ(files, expected);
}

void expectADesktopEntryThatStartsTheCommandWithTheIconAndTheWindowsClass() {
  std::ifstream entry(made.root + "/usr/share/applications/velmor.desktop");
  std::set<std::string> lines;
  for (std::string line; std::getline(entry, line);) lines.insert(line);
  for (const char* wanted : {"[Desktop Entry]", "Type=Application", "Name=Velmor", "Exec=velmor", "Icon=velmor",
                             "Terminal=false", "StartupWMClass=velmor"})
    EXPECT_EQ(lines.count(wanted), 1u) << wanted;
  bool category = false;
  for (const std::string& line : lines) category = category || line.rfind("Categories=", 0) == 0;
  EXPECT_TRUE(category);
}

// An icon as a person sees it: its size, a clear background and the logo's red metal.
struct Icon {
  png_uint_32 width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* at(png_uint_32 x, png_uint_32 y) const { return &rgba[(y * width + x) * 4]; }
};

bool readRgbaPng(const std::string& path, Icon& icon) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  icon.width = image.width;
  icon.height = image.height;
  icon.rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr) != 0;
}

void expectIconsOfTheLogosRedLetterOnAClearSquare() {
  for (png_uint_32 size : {16u, 22u, 24u, 32u, 48u, 64u, 128u, 256u}) {
    SCOPED_TRACE(size);
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    Icon icon;
    ASSERT_TRUE(readRgbaPng(made.root + "/usr/share/icons/hicolor/" + name + "/apps/velmor.png", icon));
    EXPECT_EQ(icon.width, size);
    EXPECT_EQ(icon.height, size);
    for (png_uint_32 corner : {0u, size - 1})
      for (png_uint_32 y : {0u, size - 1}) EXPECT_EQ(icon.at(corner, y)[3], 0) << corner << "," << y;
    int opaque = 0, red = 0;
    for (png_uint_32 y = 0; y < size; ++y)
      for (png_uint_32 x = 0; x < size; ++x) {
        const uint8_t* p = icon.at(x, y);
        if (p[3] < 255) continue;
        ++opaque;
        red += p[0] > p[1] + 40 && p[0] > p[2] + 40;
      }
    // the letter fills a good part of the square, and most of it is red metal
    EXPECT_GT(opaque, static_cast<int>(size * size / 5));
    EXPECT_GT(red, opaque / 2);
  }
}

// The unpacked commands run from the root folder: help, version, the show itself (its menu,
// headless, quit at once) and velmor-lab's list of slots.
void expectTheInstalledCommandsToRunFromAnotherFolder() {
  const std::string settings = "cd / && env VELMOR_VIDEO=headless SDL_AUDIODRIVER=dummy VELMOR_MACHINE_FD= ";
  const std::string velmor = inQuotes(made.root + "/usr/bin/velmor");
  const std::string lab = inQuotes(made.root + "/usr/bin/velmor-lab");

  const Shell version = shell(settings + velmor + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("velmor " + configuredVersion() + " (commit ", 0), 0u) << version.out;

  const Shell help = shell(settings + velmor + " --help");
  EXPECT_EQ(help.status, 0);
  for (const char* wanted : {"Usage: velmor", "F12", "Esc", "Alt+Enter", "VELMOR_KEYS", "screenshot"})
    EXPECT_NE(help.out.find(wanted), std::string::npos) << wanted << " is not in:\n" << help.out;
  EXPECT_NE(help.out.find(made.root + "/usr/share/doc/velmor/README.md"), std::string::npos) << help.out;

  const Shell unknown = shell(settings + velmor + " --fast");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.out.find("--fast"), std::string::npos);

  const Shell show = shell(settings + "VELMOR_KEYS=0.5:6 " + velmor + " </dev/null");
  EXPECT_EQ(show.status, 0) << show.out;
  EXPECT_NE(show.out.find("Choose sound device"), std::string::npos) << show.out;

  const Shell slots = shell(settings + lab);
  EXPECT_EQ(slots.status, 0) << slots.out;
  EXPECT_NE(slots.out.find(" 1 "), std::string::npos) << slots.out;
  EXPECT_NE(slots.out.find("20 "), std::string::npos) << slots.out;
}

// Each test makes the package once (about 7 s): the checks are grouped by who meets them.
TEST_F(Package, APackagerFindsTheControlFieldsAndEveryFileInItsPlace) {
  expectControlFieldsNameTheShowItsVersionAndItsDependenciesByPackage();
  expectTheShowTheCommandsTheDesktopEntryAndTheIconsInEverySize();
}

TEST_F(Package, AUserFindsTheShowInTheMenuWithItsIconAndRunsItFromAnyFolder) {
  expectADesktopEntryThatStartsTheCommandWithTheIconAndTheWindowsClass();
  expectIconsOfTheLogosRedLetterOnAClearSquare();
  expectTheInstalledCommandsToRunFromAnotherFolder();
}

}  // namespace
