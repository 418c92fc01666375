// The Debian package as a packager and a user meet it: `cpack -G DEB` from the build, its control
// fields and file list as dpkg-deb reads them, lintian's verdict, the stripped programs and their
// debug symbols in the -dbgsym package, the manual pages against the commands' --help, the icons
// and desktop entry it carries, and the installed commands (unpacked with dpkg -x into a scratch
// root) run from another folder.
#include <png.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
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
  std::string deb, ddeb, root, debugRoot;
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
    for (const auto& entry : fs::directory_iterator(made.work->path())) {
      if (entry.path().extension() == ".deb") made.deb = entry.path().string();
      if (entry.path().extension() == ".ddeb") made.ddeb = entry.path().string();
    }
    made.root = made.work->file("root");
    made.debugRoot = made.work->file("debug-root");
    if (!made.deb.empty()) shell("dpkg-deb -x " + inQuotes(made.deb) + " " + inQuotes(made.root));
    if (!made.ddeb.empty()) shell("dpkg-deb -x " + inQuotes(made.ddeb) + " " + inQuotes(made.debugRoot));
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
  // every library the programs link comes from a package named in Depends; names are whole entries ("libpng16-16" may carry a suffix of the
  // distribution's, as in libpng16-16t64)
  std::set<std::string> depends;
  std::stringstream list(field("Depends"));
  for (std::string entry; std::getline(list, entry, ',');) {
    const size_t start = entry.find_first_not_of(' ');
    depends.insert(entry.substr(start, entry.find_first_of(" (", start) - start));
  }
  // (zlib comes with libpng: the programs no longer read gzip'd fonts themselves)
  for (const char* wanted : {"libsdl2-2.0-0", "libopenmpt0", "libpng16-16"}) {
    bool found = false;
    for (const std::string& name : depends) found = found || name.rfind(wanted, 0) == 0;
    EXPECT_TRUE(found) << wanted << " is not in Depends: " << field("Depends");
  }
  EXPECT_NE(field("Recommends").find("ffmpeg"), std::string::npos);
  // the text mode's fonts are the show's own: nothing asks for the console's fonts (whose
  // package asks a question about keymaps when it is installed)
  EXPECT_EQ(depends.count("console-data"), 0u) << field("Depends");
  EXPECT_EQ(field("Depends").find("console"), std::string::npos) << field("Depends");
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
      "/usr/share/doc/velmor/copyright",
      "/usr/share/doc/velmor/changelog.gz",
      "/usr/share/doc/velmor/README.md",
      "/usr/share/man/man6/velmor.6.gz",
      "/usr/share/man/man6/velmor-lab.6.gz",
      "/usr/share/metainfo/invalid.velmor.velmor.metainfo.xml",
      "/usr/share/velmor/screenshots/menu.png",
      "/usr/share/velmor/screenshots/effect.png",
      "/usr/share/velmor/screenshots/credits.png",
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

  const Shell help = shell(settings + velmor + " --help");
  EXPECT_EQ(help.status, 0);
  for (const char* wanted : {"Usage: velmor", "F12", "Esc", "Alt+Enter", "VELMOR_KEYS", "screenshot"})
    EXPECT_NE(help.out.find(wanted), std::string::npos) << wanted << " is not in:\n" << help.out;
  EXPECT_NE(help.out.find(made.root + "/usr/share/doc/velmor/README.md"), std::string::npos) << help.out;

  const Shell show = shell(settings + "VELMOR_KEYS=0.5:6 " + velmor + " </dev/null");
  EXPECT_EQ(show.status, 0) << show.out;
  EXPECT_NE(show.out.find("Choose sound device"), std::string::npos) << show.out;

  const Shell slots = shell(settings + lab);
  EXPECT_EQ(slots.status, 0) << slots.out;
  EXPECT_NE(slots.out.find(" 1 "), std::string::npos) << slots.out;
  EXPECT_NE(slots.out.find("20 "), std::string::npos) << slots.out;
}

// lintian, as Debian's archive runs it on every upload: no error, no warning, and none of the
// hardening tags (the programs built with the checked functions and bound at start-up) nor the
// informational ones about the package's own files.
void expectLintianToFindNothingWrong() {
  const Shell lintian = shell("lintian --info --display-info --pedantic --no-tag-display-limit " + inQuotes(made.deb) +
                              " " + inQuotes(made.ddeb));
  std::stringstream lines(lintian.out);
  std::vector<std::string> tags;
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 2 && line[1] == ':' && std::string("EWIP").find(line[0]) != std::string::npos) tags.push_back(line);
  EXPECT_TRUE(tags.empty()) << lintian.out;
  EXPECT_EQ(lintian.status, 0) << lintian.out;
}

// The programs as the package ships them: stripped, each with the link to its debug symbols,
// which the -dbgsym package holds under the program's build ID.
void expectStrippedProgramsWithTheirDebugSymbolsApart() {
  ASSERT_FALSE(made.ddeb.empty()) << made.cpack.out;
  EXPECT_EQ(shell("dpkg-deb -f " + inQuotes(made.ddeb) + " Package").out, "velmor-dbgsym\n");
  EXPECT_EQ(shell("dpkg-deb -f " + inQuotes(made.ddeb) + " Depends").out, "velmor (= " + configuredVersion() + ")\n");
  for (const char* program : {"velmor.exe", "velmor1.dat", "velmor2.dat", "velmor-lab"}) {
    SCOPED_TRACE(program);
    const std::string file = made.root + "/usr/lib/velmor/" + program;
    const Shell kind = shell("file -b " + inQuotes(file));
    EXPECT_NE(kind.out.find("ELF"), std::string::npos) << kind.out;
    EXPECT_NE(kind.out.find(", stripped"), std::string::npos) << kind.out;
    const Shell sections = shell("readelf -SW " + inQuotes(file));
    EXPECT_EQ(sections.out.find(".symtab"), std::string::npos);
    EXPECT_EQ(sections.out.find(".debug_"), std::string::npos);
    EXPECT_NE(sections.out.find(".gnu_debuglink"), std::string::npos);
    const Shell notes = shell("readelf -n " + inQuotes(file) + " | sed -n 's/.*Build ID: //p'");
    ASSERT_GT(notes.out.size(), 3u) << notes.out;
    const std::string id = notes.out.substr(0, notes.out.size() - 1);
    const std::string debug = made.debugRoot + "/usr/lib/debug/.build-id/" + id.substr(0, 2) + "/" + id.substr(2) + ".debug";
    ASSERT_TRUE(fs::exists(debug)) << debug;
    EXPECT_NE(shell("readelf -SW " + inQuotes(debug)).out.find(".debug_info"), std::string::npos);
  }
  // the launcher keeps its data archive: the section is there, as large as before stripping
  const Shell built = shell("readelf -SW " + inQuotes(std::string(VELMOR_SHOW_DIR) + "/velmor.exe") + " | grep velmor.appended");
  const Shell shipped = shell("readelf -SW " + inQuotes(made.root + "/usr/lib/velmor/velmor.exe") + " | grep velmor.appended");
  ASSERT_EQ(shipped.status, 0) << shipped.out;
  EXPECT_EQ(shipped.out.substr(shipped.out.find("PROGBITS")), built.out.substr(built.out.find("PROGBITS")));
}

// A manual page's text as a reader of its source sees it: roff's escapes undone, requests left out.
std::string manPageText(const std::string& page) {
  const Shell source = shell("zcat " + inQuotes(page));
  std::string text;
  std::stringstream lines(source.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(".TH", 0) == 0 || line == ".PP" || line == ".nf" || line == ".fi" || line == ".br") continue;
    if (line.rfind(".SH ", 0) == 0) line = line.substr(4);
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{{"\\-", "-"}, {"\\&", ""}, {"\\e", "\\"}})
      for (size_t at; (at = line.find(from)) != std::string::npos;) line.replace(at, from.size(), to);
    text += line + "\n";
  }
  return text;
}

// --help and --version of both installed commands by the GNU conventions, and each one's manual
// page in section 6 saying what its --help says, line by line.
void expectHelpVersionAndManualPagesThatAgree() {
  const std::string settings = "cd / && env VELMOR_VIDEO=headless SDL_AUDIODRIVER=dummy VELMOR_MACHINE_FD= ";
  for (const char* command : {"velmor", "velmor-lab"}) {
    SCOPED_TRACE(command);
    const std::string program = inQuotes(made.root + "/usr/bin/" + command);
    const Shell help = shell(settings + program + " --help");
    EXPECT_EQ(help.status, 0) << help.out;
    const Shell shortHelp = shell(settings + program + " -h");
    EXPECT_EQ(shortHelp.out, help.out);
    for (const std::string& wanted : {std::string("Usage: ") + command, std::string("-h, --help"), std::string("--version"),
                                     std::string("Exit status:"), std::string("Report problems to <")})
      EXPECT_NE(help.out.find(wanted), std::string::npos) << wanted << " is not in:\n" << help.out;
    std::stringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
      const bool path = line.rfind("More: ", 0) == 0;  // the README's place may be long
      EXPECT_TRUE(path || line.size() <= 80) << line;
    }

    const Shell version = shell(settings + program + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind(std::string(command) + " " + configuredVersion() + " (commit ", 0), 0u) << version.out;
    for (const char* wanted : {"\nCopyright (C) ", "MIT", "CC BY 4.0", "NO WARRANTY"})
      EXPECT_NE(version.out.find(wanted), std::string::npos) << wanted << " is not in:\n" << version.out;

    const Shell unknown = shell(settings + program + " --fast");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.out.find("--fast"), std::string::npos) << unknown.out;

    // the page: its NAME line, and every line of --help (headings without their colon, in capitals)
    const std::string page = manPageText(made.root + "/usr/share/man/man6/" + command + ".6.gz");
    EXPECT_NE(page.find(std::string("NAME\n") + command + " - "), std::string::npos) << page;
    std::stringstream helpLines(help.out);
    for (std::string line; std::getline(helpLines, line);) {
      if (line.empty() || line.rfind("Usage: ", 0) == 0 || line.rfind("  or:  ", 0) == 0) continue;
      if (line.rfind("More: ", 0) == 0) line = "More: /usr/share/doc/velmor/README.md";
      if (line.back() == ':' && line[0] != ' ') {
        line.pop_back();
        for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        line = "\"" + line + "\"";
      }
      if (page.find(line + "\n") == std::string::npos) {
        // the summary line starts the NAME line without its capital and full stop
        std::string summary = line;
        summary[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(summary[0])));
        if (summary.back() == '.') summary.pop_back();
        EXPECT_NE(page.find(" - " + summary + "\n"), std::string::npos) << "not in the manual page: " << line << "\n" << page;
      }
    }
  }
  // a man reader shows both pages without a complaint
  for (const char* command : {"velmor", "velmor-lab"}) {
    const Shell rendered = shell("MANWIDTH=80 man --warnings -l " + inQuotes(made.root + "/usr/share/man/man6/" + command + ".6.gz") +
                                 " 2>&1 >/dev/null");
    EXPECT_EQ(rendered.status, 0);
    EXPECT_EQ(rendered.out, "") << command;
  }
}

// The package's documents: the changelog's latest entry is this version, the copyright file is
// in Debian's machine-readable format with both licences.
void expectChangelogAndCopyright() {
  const Shell changelog = shell("zcat " + inQuotes(made.root + "/usr/share/doc/velmor/changelog.gz") + " | head -1");
  EXPECT_EQ(changelog.out.rfind("velmor (" + configuredVersion() + ") ", 0), 0u) << changelog.out;
  std::ifstream copyrightFile(made.root + "/usr/share/doc/velmor/copyright");
  const std::string copyright((std::istreambuf_iterator<char>(copyrightFile)), std::istreambuf_iterator<char>());
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
  for (const char* wanted : {"\nFiles: *\n", "\nLicense: Expat\n", "\nLicense: CC-BY-4.0\n", "\nLicense: Expat\n Permission",
                             "\nLicense: CC-BY-4.0\n Copyright"})
    EXPECT_NE(copyright.find(wanted), std::string::npos) << wanted;
}

// The software centres' entry: appstreamcli finds nothing wrong with it (no error, no warning),
// it names the desktop entry, both licences, a content rating and three screenshots, and the
// screenshots the package carries are the show's pictures at 4:3.
void expectASoftwareCentreEntryWithScreenshotsOfTheShow() {
  const std::string metainfo = made.root + "/usr/share/metainfo/invalid.velmor.velmor.metainfo.xml";
  const Shell validate = shell("appstreamcli validate --no-net --pedantic " + inQuotes(metainfo));
  EXPECT_EQ(validate.status, 0) << validate.out;
  std::stringstream lines(validate.out);
  for (std::string line; std::getline(lines, line);)
    EXPECT_FALSE(line.rfind("E:", 0) == 0 || line.rfind("W:", 0) == 0) << line;
  std::ifstream in(metainfo);
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const std::string& wanted : {std::string("<launchable type=\"desktop-id\">velmor.desktop</launchable>"),
                                    std::string("<project_license>MIT AND CC-BY-4.0</project_license>"),
                                    std::string("<content_rating type=\"oars-1.1\""),
                                    std::string("<release version=\"") + configuredVersion() + "\""})
    EXPECT_NE(xml.find(wanted), std::string::npos) << wanted;
  size_t screenshots = 0;
  for (size_t at = 0; (at = xml.find("<screenshot", at)) != std::string::npos; ++at)
    screenshots += xml.compare(at, 12, "<screenshots") != 0;
  EXPECT_EQ(screenshots, 3u);
  struct Expected {
    const char* name;
    size_t atLeastColours;  // the menu is grey text on black; the others are pictures
  };
  for (const Expected& e : {Expected{"menu", 2}, Expected{"effect", 16}, Expected{"credits", 64}}) {
    SCOPED_TRACE(e.name);
    Icon picture;
    ASSERT_TRUE(readRgbaPng(made.root + "/usr/share/velmor/screenshots/" + e.name + ".png", picture));
    EXPECT_EQ(picture.width, 960u);
    EXPECT_EQ(picture.height, 720u);
    std::set<uint32_t> colours;
    for (png_uint_32 y = 0; y < picture.height; y += 3)
      for (png_uint_32 x = 0; x < picture.width; x += 3) {
        const uint8_t* p = picture.at(x, y);
        colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
      }
    EXPECT_GE(colours.size(), e.atLeastColours);
  }
  EXPECT_NE(xml.find("<caption>The sound menu"), std::string::npos);
}

// Each test makes the package once (about 7 s): the checks are grouped by who meets them.
TEST_F(Package, APackagerFindsTheControlFieldsAndEveryFileInItsPlace) {
  expectControlFieldsNameTheShowItsVersionAndItsDependenciesByPackage();
  expectTheShowTheCommandsTheDesktopEntryAndTheIconsInEverySize();
}

TEST_F(Package, DebiansChecksFindNothingWrongAndTheProgramsAreStripped) {
  expectLintianToFindNothingWrong();
  expectStrippedProgramsWithTheirDebugSymbolsApart();
  expectChangelogAndCopyright();
}

TEST_F(Package, EachCommandAnswersHelpAndVersionAndHasAManualPage) { expectHelpVersionAndManualPagesThatAgree(); }

TEST_F(Package, ASoftwareCentreShowsItsDescriptionAndScreenshotsOfTheShow) {
  expectASoftwareCentreEntryWithScreenshotsOfTheShow();
}

TEST_F(Package, AUserFindsTheShowInTheMenuWithItsIconAndRunsItFromAnyFolder) {
  expectADesktopEntryThatStartsTheCommandWithTheIconAndTheWindowsClass();
  expectIconsOfTheLogosRedLetterOnAClearSquare();
  expectTheInstalledCommandsToRunFromAnotherFolder();
}

// `cmake --install` to a prefix of one's own: the programs are stripped there too, each with its
// debug symbols under lib/debug/.build-id, and the installed show starts.
TEST(Install, PutsStrippedProgramsAndTheirDebugSymbolsApart) {
  TempDir prefix;
  const Shell install = shell("cmake --install " + inQuotes(VELMOR_BINARY_DIR) + " --prefix " + inQuotes(prefix.path()));
  ASSERT_EQ(install.status, 0) << install.out;
  for (const char* program : {"velmor.exe", "velmor1.dat", "velmor2.dat", "velmor-lab"}) {
    SCOPED_TRACE(program);
    const std::string file = prefix.file(std::string("lib/velmor/") + program);
    EXPECT_NE(shell("file -b " + inQuotes(file)).out.find(", stripped"), std::string::npos);
    const Shell id = shell("readelf -n " + inQuotes(file) + " | sed -n 's/.*Build ID: //p'");
    ASSERT_GT(id.out.size(), 3u);
    const std::string debug = prefix.file("lib/debug/.build-id/" + id.out.substr(0, 2) + "/" +
                                          id.out.substr(2, id.out.size() - 3) + ".debug");
    EXPECT_TRUE(fs::exists(debug)) << debug;
  }
  const Shell show = shell("cd / && env VELMOR_VIDEO=headless SDL_AUDIODRIVER=dummy VELMOR_MACHINE_FD= VELMOR_KEYS=0.5:6 " +
                           inQuotes(prefix.file("bin/velmor")) + " </dev/null");
  EXPECT_EQ(show.status, 0) << show.out;
  EXPECT_NE(show.out.find("Choose sound device"), std::string::npos) << show.out;
}

// The README's first screen shows the show: its picture is the one the build makes from the
// show's frames (the menu, an effect beside its page, the credits), pixel for pixel, so it
// cannot fall behind the show; and the README shows it, says how to watch and what test.sh
// installs.
TEST(FirstScreen, TheReadmesPictureIsTheOneTheBuildMakesFromTheShow) {
  Icon committed, built;
  ASSERT_TRUE(readRgbaPng(std::string(VELMOR_SOURCE_DIR) + "/packaging/velmor-show.png", committed));
  ASSERT_TRUE(readRgbaPng(std::string(VELMOR_BINARY_DIR) + "/screenshots/velmor-show.png", built));
  EXPECT_EQ(committed.width, 960u);
  EXPECT_EQ(committed.height, 240u);
  EXPECT_TRUE(committed.width == built.width && committed.height == built.height && committed.rgba == built.rgba)
      << "packaging/velmor-show.png is not the build's screenshots/velmor-show.png: copy it over";
  EXPECT_LT(fs::file_size(std::string(VELMOR_SOURCE_DIR) + "/packaging/velmor-show.png"), 200u * 1024);

  std::ifstream in(std::string(VELMOR_SOURCE_DIR) + "/README.md");
  std::string firstScreen;
  // read as one paragraph: where the text's lines break does not matter
  for (std::string line; std::getline(in, line) && line.rfind("## ", 0) != 0;) firstScreen += line + " ";
  for (const char* wanted : {"](packaging/velmor-show.png)", "press 1 to 4", "5 for silence", "about ten minutes",
                             "first build takes", "emscripten", "chromium", "clang", "ffmpeg", "pulseaudio"})
    EXPECT_NE(firstScreen.find(wanted), std::string::npos) << wanted << " is not on the README's first screen";
}

}  // namespace
