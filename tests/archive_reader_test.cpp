// The archive reader against launcher files of its own making: the archive found at the end of
// files whose program part has other sizes, and the run-time error reports of a missing file, a
// short file and a file that was never opened (exit status and the one line a person reads).
#include <gtest/gtest.h>
#include <elf.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "pc/machine.h"
#include "tests/support/program_run.h"

namespace {

using testsupport::TempDir;

// The byte an archive of our making holds at a documented offset: varies with the position so
// any shift shows.
uint8_t markAt(uint32_t documentedOffset) {
  uint32_t i = documentedOffset - archive::documentedStart;
  return uint8_t((i * 7u) ^ (i >> 8) ^ (i >> 16));
}

// velmor.exe of `programBytes` of program (0xEE) and then `archiveBytes` of archive.
void writeLauncher(const TempDir& dir, uint32_t programBytes, uint32_t archiveBytes) {
  std::vector<char> bytes(programBytes, char(0xEE));
  for (uint32_t i = 0; i < archiveBytes; ++i) bytes.push_back(char(markAt(archive::documentedStart + i)));
  std::ofstream(dir.file("velmor.exe"), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

struct ChildResult {
  int status = -1;
  std::string out;
};

// Runs `body` in a child process inside `dir` on a machine of its own, standard output caught.
// A body that returns exits with status 0.
ChildResult inChild(const std::string& dir, const std::function<void()>& body) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    if (chdir(dir.c_str()) != 0) _exit(90);
    pc::bootMachine(pc::Role::tool);
    body();
    std::fflush(stdout);
    _exit(0);
  }
  close(pipeFds[1]);
  ChildResult result;
  char buffer[512];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, size_t(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Reads `count` bytes at each documented offset and prints them in hex, one line per read.
std::function<void()> readAndPrint(std::vector<std::pair<uint32_t, uint16_t>> reads) {
  return [reads] {
    for (auto [offset, count] : reads) {
      archive::openArchive();
      archive::seekArchive(offset);
      std::vector<uint8_t> data(count);
      archive::readArchive(data.data(), count);
      archive::closeArchive();
      for (uint8_t b : data) std::printf("%02x", b);
      std::printf("\n");
    }
  };
}

std::string expectedHex(uint32_t offset, uint16_t count) {
  std::string s;
  char hex[3];
  for (uint32_t i = 0; i < count; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", markAt(offset + i));
    s += hex;
  }
  return s + "\n";
}

TEST(ArchiveReader, FindsTheArchiveAtTheEndOfLaunchersOfAnySize) {
  // The documented layout's own launcher size, a larger and a smaller program part, and none.
  for (uint32_t programBytes : {archive::documentedStart, 300000u, 1000u, 0u}) {
    SCOPED_TRACE("program part of " + std::to_string(programBytes) + " bytes");
    TempDir dir;
    writeLauncher(dir, programBytes, archive::archiveLength);
    // First byte, a region in the middle, the whole last region, and a read that continues
    // from where the previous one stopped (two reads after one seek).
    const uint32_t lastByte = archive::documentedStart + archive::archiveLength - 1;
    ChildResult r = inChild(dir.path(), [&] {
      readAndPrint({{archive::endScreen.offset, 1},
                    {archive::scrollText.offset, 300},
                    {archive::endScrollText.offset, uint16_t(archive::endScrollText.size)},
                    {lastByte, 1}})();
      archive::openArchive();
      archive::seekArchive(archive::ballSprite.offset);
      uint8_t a[3], b[3];
      archive::readArchive(a, 3);
      archive::readArchive(b, 3);
      archive::closeArchive();
      std::printf("%02x%02x%02x %02x%02x%02x\n", a[0], a[1], a[2], b[0], b[1], b[2]);
    });
    ASSERT_EQ(r.status, 0) << r.out;
    std::string sequential;
    for (uint32_t i = 0; i < 6; ++i) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", markAt(archive::ballSprite.offset + i));
      sequential += hex;
      if (i == 2) sequential += ' ';
    }
    EXPECT_EQ(r.out, expectedHex(archive::endScreen.offset, 1) + expectedHex(archive::scrollText.offset, 300) +
                         expectedHex(archive::endScrollText.offset, archive::endScrollText.size) +
                         expectedHex(lastByte, 1) + sequential + "\n");
  }
}

TEST(ArchiveReader, ReportsRuntimeErrorsAndEndsWithTheirNumber) {
  struct Case {
    const char* name;
    uint32_t programBytes, archiveBytes;  // archiveBytes 0 with programBytes 0: no file at all
    std::vector<std::pair<uint32_t, uint16_t>> reads;
    int status;
    const char* message;
  };
  const uint32_t end = archive::documentedStart + archive::archiveLength;
  const std::vector<Case> cases = {
      {"missing file", 0, 0, {{archive::endScreen.offset, 1}}, 2, "Runtime error 2: velmor.exe: file not found"},
      {"read one byte past the end", archive::documentedStart, archive::archiveLength, {{end - 1, 2}}, 100,
       "Runtime error 100: velmor.exe: read past the end of the file"},
      {"short file: the last region is missing", archive::documentedStart, 1000000,
       {{archive::endScreen.offset, 16}, {archive::endScrollText.offset, 608}}, 100,
       "Runtime error 100: velmor.exe: read past the end of the file"},
      {"file smaller than the archive", 0, 5000, {{archive::endScreen.offset, 4}}, 100,
       "Runtime error 100: velmor.exe: read past the end of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.programBytes || c.archiveBytes) writeLauncher(dir, c.programBytes, c.archiveBytes);
    ChildResult r = inChild(dir.path(), readAndPrint(c.reads));
    EXPECT_EQ(r.status, c.status);
    // The reads before the failing one went through; the report is the last line.
    ASSERT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.find(c.message) + std::string(c.message).size()).find_first_not_of("\r\n"),
              std::string::npos)
        << r.out;
    if (c.reads.size() > 1) {
      EXPECT_EQ(r.out.rfind(expectedHex(c.reads[0].first, c.reads[0].second), 0), 0u) << r.out;
    }
  }
}

TEST(ArchiveReader, OperationsOnAnUnopenedArchiveReportFileNotOpen) {
  TempDir dir;
  writeLauncher(dir, archive::documentedStart, archive::archiveLength);
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"seek before open", [] { archive::seekArchive(archive::endScreen.offset); }},
      {"read after close",
       [] {
         archive::openArchive();
         archive::closeArchive();
         uint8_t b;
         archive::readArchive(&b, 1);
       }},
      {"close twice",
       [] {
         archive::openArchive();
         archive::closeArchive();
         archive::closeArchive();
       }},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    ChildResult r = inChild(dir.path(), body);
    EXPECT_EQ(r.status, 103);
    EXPECT_NE(r.out.find("Runtime error 103: velmor.exe: file not open"), std::string::npos) << r.out;
  }
}

// A small ELF file of one class (32 or 64 bits, this machine's byte order): `before` bytes, a
// section named `name` holding `data`, `after` bytes, then the string table and the section
// headers, as a linker lays them out.
template <typename Header, typename Section>
std::string elfFile(unsigned char elfClass, const std::string& name, const std::string& data, size_t before, size_t after) {
  const std::string names = std::string("\0.shstrtab\0", 11) + name + '\0';
  std::string file(sizeof(Header) + before, '\x11');
  const size_t dataAt = file.size();
  file += data + std::string(after, '\x22');
  const size_t namesAt = file.size();
  file += names;
  while (file.size() % 8) file += '\0';
  Header header {};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = elfClass;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_shoff = decltype(header.e_shoff)(file.size());
  header.e_shentsize = sizeof(Section);
  header.e_shnum = 3;
  header.e_shstrndx = 1;
  Section sections[3] {};
  sections[1].sh_name = 1;
  sections[1].sh_type = SHT_STRTAB;
  sections[1].sh_offset = decltype(sections[1].sh_offset)(namesAt);
  sections[1].sh_size = decltype(sections[1].sh_size)(names.size());
  sections[2].sh_name = 11;
  sections[2].sh_type = SHT_PROGBITS;
  sections[2].sh_flags = SHF_ALLOC;
  sections[2].sh_offset = decltype(sections[2].sh_offset)(dataAt);
  sections[2].sh_size = decltype(sections[2].sh_size)(data.size());
  file.replace(0, sizeof header, reinterpret_cast<const char*>(&header), sizeof header);
  file.append(reinterpret_cast<const char*>(sections), sizeof sections);
  return file;
}

// The DOS file layer opens a program file that carries its archive in its own ELF section as
// its bytes up to that section's end, and any other file whole: one that is no ELF file, one
// without the section, and one whose section headers are cut off or damaged.
TEST(ArchiveReader, TheDosFileOfAProgramEndsWithItsArchiveSection) {
  const std::string built = std::string(VELMOR_SHOW_DIR) + "/velmor.exe";
  std::ifstream in(built, std::ios::binary);
  const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ifstream archiveIn(std::string(VELMOR_BINARY_DIR) + "/assets/velmor-archive.bin", std::ios::binary);
  const std::string archiveBytes((std::istreambuf_iterator<char>(archiveIn)), std::istreambuf_iterator<char>());
  ASSERT_EQ(archiveBytes.size(), archive::archiveLength);
  const size_t archiveAt = program.find(archiveBytes);
  ASSERT_NE(archiveAt, std::string::npos);
  const size_t sectionEnd = archiveAt + archiveBytes.size();
  ASSERT_LT(sectionEnd, program.size());

  // the section header table's offset (e_shoff, 8 bytes at 40) and the string table's index
  // (e_shstrndx, 2 bytes at 62) of the 64-bit ELF header
  auto withBytes = [&](size_t at, std::string bytes) { return program.substr(0, at) + bytes + program.substr(at + bytes.size()); };
  std::ifstream other(std::string(VELMOR_SHOW_DIR) + "/velmor1.dat", std::ios::binary);
  const std::string partOne((std::istreambuf_iterator<char>(other)), std::istreambuf_iterator<char>());
  struct Case {
    const char* what;
    std::string bytes;
    size_t dosSize;
  };
  std::vector<Case> cases = {
      {"the built launcher", program, sectionEnd},
      {"a part's program, without the section", partOne, partOne.size()},
      {"no ELF file", std::string(5000, 'x') + archiveBytes, 5000 + archiveBytes.size()},
      {"cut inside the section headers", program.substr(0, program.size() - 100), program.size() - 100},
      {"cut inside the archive", program.substr(0, sectionEnd - 10), sectionEnd - 10},
      {"section headers past the end", withBytes(40, std::string("\xff\xff\xff\xff\xff\xff\x00\x00", 8)), program.size()},
      {"no string table", withBytes(62, std::string("\xff\xff", 2)), program.size()},
  };
  // files of both classes made here, as a 32-bit or a 64-bit build lays them out
  std::string carried(3000, 'a');
  for (size_t i = 0; i < carried.size(); ++i) carried[i] = char(i * 7 % 251);
  const std::string small32 = elfFile<Elf32_Ehdr, Elf32_Shdr>(ELFCLASS32, ".velmor.appended", carried, 100, 500);
  const std::string small64 = elfFile<Elf64_Ehdr, Elf64_Shdr>(ELFCLASS64, ".velmor.appended", carried, 100, 500);
  const std::string other32 = elfFile<Elf32_Ehdr, Elf32_Shdr>(ELFCLASS32, ".rodata.other", carried, 100, 500);
  cases.push_back({"a 32-bit program", small32, sizeof(Elf32_Ehdr) + 100 + carried.size()});
  cases.push_back({"a 64-bit program", small64, sizeof(Elf64_Ehdr) + 100 + carried.size()});
  cases.push_back({"a 32-bit program without the section", other32, other32.size()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::ofstream(dir.file("velmor.exe"), std::ios::binary).write(c.bytes.data(), std::streamsize(c.bytes.size()));
    std::FILE* file = pc::dosOpenStream(dir.file("velmor.exe").c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fseek(file, 0, SEEK_END), 0);
    EXPECT_EQ(size_t(std::ftell(file)), c.dosSize);
    // the last bytes read back are the file's own at those offsets, and nothing follows them
    const size_t tail = std::min<size_t>(c.dosSize, 3000);
    ASSERT_EQ(std::fseek(file, -long(tail), SEEK_CUR), 0);
    std::string read(tail + 10, '\0');
    read.resize(std::fread(read.data(), 1, read.size(), file));
    EXPECT_EQ(read, c.bytes.substr(c.dosSize - tail, tail));
    std::fclose(file);
  }
}

}  // namespace
