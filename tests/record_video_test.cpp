// Recording with VELMOR_RECORD: the file ffmpeg makes holds a picture and a sound stream of the
// run's length, the picture shows what the machine showed, picture and music start together,
// and a recording that cannot be made says why before anything runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/frame.h"
#include "platform/machine.h"
#include "platform/record_video.h"
#include "platform/sound_module.h"
#include "platform/sound_player.h"
#include "platform/video.h"
#include "tests/support/program_run.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

constexpr const char* standInVariable = "VELMOR_TEST_RECORD_STAND_IN";
constexpr double onsetSeconds = 1.0;  // when the stand-in shows white and starts the music
constexpr double standInSeconds = 3.0;

std::string selfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// What a shell command writes to its standard output.
std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

struct Stream {
  std::string type, codec;
  int width = 0, height = 0, sampleRate = 0, channels = 0;
  double seconds = 0;
};

std::vector<Stream> probeStreams(const std::string& file) {
  std::vector<Stream> streams;
  std::istringstream in(commandOutput(
      "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,sample_rate,"
      "channels,duration -of default=noprint_wrappers=0 '" + file + "'"));
  for (std::string line; std::getline(in, line);) {
    if (line == "[STREAM]") streams.emplace_back();
    if (streams.empty()) continue;
    Stream& s = streams.back();
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_type") s.type = value;
    else if (key == "codec_name") s.codec = value;
    else if (key == "width") s.width = std::atoi(value.c_str());
    else if (key == "height") s.height = std::atoi(value.c_str());
    else if (key == "sample_rate") s.sampleRate = std::atoi(value.c_str());
    else if (key == "channels") s.channels = std::atoi(value.c_str());
    else if (key == "duration") s.seconds = std::atof(value.c_str());
  }
  return streams;
}

const Stream* streamOf(const std::vector<Stream>& streams, const std::string& type) {
  for (const Stream& s : streams)
    if (s.type == type) return &s;
  return nullptr;
}

// The launcher run headless with keys, recording into `file` and capturing into `frames`.
testsupport::RunResult runLauncher(const std::string& keys, const std::string& file,
                                   const std::string& frames) {
  return testsupport::runProgram(std::string(VELMOR_SHOW_DIR) + "/velmor.exe",
                                 {{"VELMOR_KEYS", keys}, {"VELMOR_RECORD", file},
                                  {"VELMOR_CAPTURE", frames}, {"VELMOR_RECORD_PIPES", ""}},
                                 VELMOR_SHOW_DIR);
}

double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); i++) sum += std::abs(int(a[i]) - int(b[i]));
  return a.empty() ? 1e9 : sum / static_cast<double>(a.size());
}

// ---- the format of the file ----

TEST(RecordFormat, ExtensionChoosesContainerAndCodecs) {
  struct Case {
    const char* name;
    bool accepted;
    const char* file;
    const char* videoCodec;
    const char* audioCodec;
  };
  const Case cases[] = {
      {"show.mp4", true, "show.mp4", "libx264", "aac"},
      {"SHOW.MP4", true, "SHOW.MP4", "libx264", "aac"},
      {"show", true, "show.mp4", "libx264", "aac"},
      {"out.dir/show", true, "out.dir/show.mp4", "libx264", "aac"},
      {"show.mkv", true, "show.mkv", "libx264", "flac"},
      {"clips/show.webm", true, "clips/show.webm", "libvpx-vp9", "libopus"},
      {"show.avi", false, "", "", ""},
      {"show.mp4.txt", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::RecordFormat format;
    ASSERT_EQ(pc::recordFormatFor(c.name, format), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(format.file, c.file);
    EXPECT_NE(std::strstr(format.video, c.videoCodec), nullptr);
    EXPECT_NE(std::strstr(format.audio, c.audioCodec), nullptr);
  }
}

// ---- the picture ----

uint8_t lumaAt(const std::vector<uint8_t>& picture, int x, int y) {
  return picture[static_cast<size_t>(y) * pc::recordWidth + x];
}
uint8_t blueAt(const std::vector<uint8_t>& picture, int x, int y) {
  return picture[static_cast<size_t>(pc::recordWidth) * pc::recordHeight +
                 static_cast<size_t>(y / 2) * (pc::recordWidth / 2) + x / 2];
}
uint8_t redAt(const std::vector<uint8_t>& picture, int x, int y) {
  return picture[static_cast<size_t>(pc::recordWidth) * pc::recordHeight * 5 / 4 +
                 static_cast<size_t>(y / 2) * (pc::recordWidth / 2) + x / 2];
}

TEST(RecordPicture, EveryModeFillsTheFourByThreeFrameNearestNeighbour) {
  // a black screen with one white pixel at (1, 1) and a red 3 x 3 block in the bottom-right
  // corner, in each mode's size
  struct Case {
    uint16_t width, height;
    int whiteX0, whiteX1, whiteY0, whiteY1;  // the output rectangle of source pixel (1, 1)
  };
  const Case cases[] = {
      {320, 200, 4, 7, 5, 9},    // 4 columns, 4.8 rows a pixel
      {720, 400, 2, 3, 3, 4},    // text: 1.78 columns, 2.4 rows
      {800, 600, 2, 3, 2, 3},    // 1.6 both ways
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    pc::Frame frame;
    frame.width = c.width;
    frame.height = c.height;
    frame.pixels.assign(static_cast<size_t>(c.width) * c.height, 0);
    frame.pixels[c.width + 1] = 1;
    for (int y = c.height - 3; y < c.height; y++)
      for (int x = c.width - 3; x < c.width; x++) frame.pixels[static_cast<size_t>(y) * c.width + x] = 2;
    frame.palette[1][0] = frame.palette[1][1] = frame.palette[1][2] = 63;
    frame.palette[2][0] = 63;
    std::vector<uint8_t> picture(static_cast<size_t>(pc::recordWidth) * pc::recordHeight * 3 / 2);
    pc::frameToRecordPicture(frame, picture.data());
    for (int y = 0; y < 12; y++)
      for (int x = 0; x < 10; x++) {
        bool white = x >= c.whiteX0 && x <= c.whiteX1 && y >= c.whiteY0 && y <= c.whiteY1;
        ASSERT_EQ(lumaAt(picture, x, y), white ? 235 : 16) << x << "," << y;
      }
    // studio-range BT.709 red in the bottom-right corner, neutral colour elsewhere
    EXPECT_EQ(lumaAt(picture, pc::recordWidth - 1, pc::recordHeight - 1), 63);
    EXPECT_EQ(redAt(picture, pc::recordWidth - 1, pc::recordHeight - 1), 240);
    EXPECT_EQ(blueAt(picture, pc::recordWidth - 1, pc::recordHeight - 1), 102);
    EXPECT_EQ(redAt(picture, 100, 100), 128);
    EXPECT_EQ(blueAt(picture, 100, 100), 128);
  }
}

TEST(RecordPicture, BlankedScreenAndBrokenFrameAreBlack) {
  pc::Frame blanked;
  blanked.width = 320;
  blanked.height = 200;
  blanked.pixels.assign(64000, 1);
  blanked.palette[1][0] = blanked.palette[1][1] = blanked.palette[1][2] = 63;
  blanked.blanked = true;
  pc::Frame tooShort = blanked;
  tooShort.blanked = false;
  tooShort.pixels.resize(100);
  for (const pc::Frame* frame : {&blanked, &tooShort}) {
    std::vector<uint8_t> picture(static_cast<size_t>(pc::recordWidth) * pc::recordHeight * 3 / 2, 99);
    pc::frameToRecordPicture(*frame, picture.data());
    EXPECT_EQ(lumaAt(picture, 640, 480), 16);
    EXPECT_EQ(redAt(picture, 640, 480), 128);
    EXPECT_EQ(blueAt(picture, 1279, 959), 128);
  }
}

// ---- whole runs ----

TEST(RecordRun, LauncherQuitPathGivesVideoAndSoundOfTheRunsLength) {
  TempDir dir;
  fs::create_directories(dir.file("frames"));
  const std::string file = dir.file("menu.mp4");
  testsupport::RunResult run = runLauncher("1:6", file, dir.file("frames"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("recorded " + file), std::string::npos) << run.err;

  std::vector<std::string> frames = testsupport::listFiles(dir.file("frames"), "frame-");
  ASSERT_FALSE(frames.empty());
  const uint64_t lastRetrace = std::strtoull(frames.back().c_str() + 6, nullptr, 10);
  const double lastSeconds = static_cast<double>(lastRetrace) / 70.086;

  std::vector<Stream> streams = probeStreams(file);
  const Stream* video = streamOf(streams, "video");
  const Stream* audio = streamOf(streams, "audio");
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(video->codec, "h264");
  EXPECT_EQ(video->width, 1280);
  EXPECT_EQ(video->height, 960);
  EXPECT_EQ(audio->codec, "aac");
  EXPECT_EQ(audio->sampleRate, 48000);
  EXPECT_EQ(audio->channels, 2);
  EXPECT_GE(video->seconds, lastSeconds);
  EXPECT_LT(video->seconds, lastSeconds + 0.2);
  EXPECT_NEAR(audio->seconds, video->seconds, 0.05);

  // the menu as the capture saw it at 0.8 s, against the recording's frame of that instant
  const uint64_t retrace = static_cast<uint64_t>(0.8 * 70.086);
  testsupport::IndexedImage captured;
  ASSERT_TRUE(testsupport::readIndexedPng(dir.file("frames/" + testsupport::frameName(retrace)), captured));
  std::vector<uint8_t> expected, black(captured.width * captured.height * 3, 0);
  for (uint32_t y = 0; y < captured.height; y++)
    for (uint32_t x = 0; x < captured.width; x++)
      for (uint8_t v : captured.colourAt(x, y)) expected.push_back(v);
  char command[512];
  std::snprintf(command, sizeof command,
                "ffmpeg -v error -ss 0.8 -i '%s' -frames:v 1 -vf scale=%u:%u:flags=neighbor "
                "-f rawvideo -pix_fmt rgb24 -",
                file.c_str(), captured.width, captured.height);
  std::string decoded = commandOutput(command);
  std::vector<uint8_t> recorded(decoded.begin(), decoded.end());
  ASSERT_EQ(recorded.size(), expected.size());
  const double difference = meanDifference(recorded, expected);
  EXPECT_LT(difference, 6.0);
  EXPECT_LT(difference * 4, meanDifference(black, expected));
}

// The stand-in, run as a program of its own: black until onsetSeconds, then white with the
// music starting at the same instant, to standInSeconds.
TEST(RecordStandIn, DISABLED_WhiteWithMusic) {
  if (!std::getenv(standInVariable)) GTEST_SKIP();
  pc::bootMachine(pc::Role::tool);
  pc::biosSetMode(0x13);
  pc::delayMs(static_cast<uint32_t>(onsetSeconds * 1000));
  pc::outPort(0x3C8, 1);
  for (int c = 0; c < 3; c++) pc::outPort(0x3C9, 63);
  std::memset(pc::mode13hMemory(), 1, 64000);
  player::setDefaults();
  player::Error error = player::applyOption("s4");
  if (error == player::Error::none) error = player::init();
  if (error == player::Error::none) error = player::playModule("velmor1.s3m");
  if (error != player::Error::none) {
    std::fprintf(stderr, "stand-in: %s\n", player::errorText(error));
    pc::exitProgram(1);
  }
  pc::delayMs(static_cast<uint32_t>((standInSeconds - onsetSeconds) * 1000));
  pc::exitProgram(0);
}

TEST(RecordRun, PictureAndMusicStartTogether) {
  TempDir dir;
  const std::string script = dir.file("stand-in");
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nexec env " << standInVariable << "=1 '" << selfPath()
        << "' --gtest_also_run_disabled_tests --gtest_filter=RecordStandIn.DISABLED_WhiteWithMusic\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  const std::string file = dir.file("onset.mkv");
  testsupport::RunResult run = testsupport::runProgram(
      script, {{"VELMOR_RECORD", file}, {"VELMOR_RECORD_PIPES", ""}, {"SDL_AUDIODRIVER", "dummy"}},
      VELMOR_SHOW_DIR);
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  std::vector<Stream> streams = probeStreams(file);
  const Stream* video = streamOf(streams, "video");
  const Stream* audio = streamOf(streams, "audio");
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->codec, "flac");

  // the first bright output frame: the white screen is latched at the first retrace after the
  // onset and shown from the next 60 Hz frame
  std::string gray = commandOutput("ffmpeg -v error -i '" + file +
                                   "' -vf scale=8:6 -f rawvideo -pix_fmt gray -");
  ASSERT_GE(gray.size(), 48u * 170);
  size_t whiteFrame = 0;
  while (whiteFrame * 48 < gray.size() && static_cast<uint8_t>(gray[whiteFrame * 48 + 20]) < 128) whiteFrame++;
  const double pictureOnset = static_cast<double>(whiteFrame) / 60;
  EXPECT_GE(pictureOnset, onsetSeconds);
  EXPECT_LE(pictureOnset, onsetSeconds + 1.0 / 60 + 1.0 / 70);

  // the music's first sound, against where the module's first sound lies
  uint32_t rate = 48000;
  std::vector<int16_t> module;
  ASSERT_TRUE(player::renderModuleFile((std::string(VELMOR_SHOW_DIR) + "/velmor1.s3m").c_str(), rate,
                                       2.0, module));
  size_t first = 0;
  while (first < module.size() && std::abs(module[first]) < 64) first++;
  ASSERT_LT(first, module.size());
  const double moduleOnset = static_cast<double>(first / 2) / rate;
  std::string sound = commandOutput("ffmpeg -v error -i '" + file + "' -f s16le -ac 2 -ar 48000 -");
  std::vector<int16_t> samples(sound.size() / 2);
  std::memcpy(samples.data(), sound.data(), samples.size() * 2);
  size_t heard = 0;
  while (heard < samples.size() && std::abs(samples[heard]) < 64) heard++;
  ASSERT_LT(heard, samples.size()) << "the recording is silent";
  const double soundOnset = static_cast<double>(heard / 2) / 48000 - moduleOnset;
  EXPECT_NEAR(soundOnset, onsetSeconds, 0.02);
  EXPECT_NEAR(static_cast<double>(samples.size() / 2) / 48000, standInSeconds, 0.03);
  EXPECT_NEAR(static_cast<double>(gray.size() / 48) / 60, standInSeconds, 0.03);
}

TEST(RecordRun, RecordingThatCannotBeMadeSaysWhyAndWritesNothing) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string file;
    testsupport::Environment extra;
    const char* says;
  };
  const Case cases[] = {
      {"no ffmpeg", dir.file("a.mp4"), {{"PATH", dir.path()}}, "no ffmpeg on the PATH"},
      {"unknown extension", dir.file("a.avi"), {}, ".mp4, .mkv or .webm"},
      {"missing directory", dir.file("none/a.mp4"), {}, "writable directory"},
      {"real clock", dir.file("a.mp4"), {{"VELMOR_CLOCK", "real"}}, "virtual clock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::Environment environment = c.extra;
    environment.push_back({"VELMOR_RECORD", c.file});
    environment.push_back({"VELMOR_RECORD_PIPES", ""});
    environment.push_back({"VELMOR_KEYS", "1:6"});
    testsupport::RunResult run =
        testsupport::runProgram(std::string(VELMOR_SHOW_DIR) + "/velmor.exe", environment, VELMOR_SHOW_DIR);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(c.file));
  }
}

}  // namespace

namespace {

// cmake --install into a prefix; the start command runs the show from any folder, and a
// recording named relative to that folder lands there, not in the show directory.
TEST(RecordInstall, StartCommandRunsTheShowFromAnywhereAndRecordsInTheCallersFolder) {
  TempDir prefix, caller;
  const std::string install = std::string("cmake --install '") + VELMOR_BINARY_DIR + "' --prefix '" +
                              prefix.path() + "' > /dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0);
  const std::string command = prefix.file("bin/velmor");
  ASSERT_TRUE(fs::exists(command));
  testsupport::RunResult run = testsupport::runProgram(
      command, {{"VELMOR_RECORD", "menu.mkv"}, {"VELMOR_RECORD_PIPES", ""}, {"VELMOR_KEYS", "1:6"},
                {"VELMOR_VIDEO", "headless"}},
      caller.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Choose sound device"), std::string::npos);
  std::vector<Stream> streams = probeStreams(caller.file("menu.mkv"));
  EXPECT_NE(streamOf(streams, "video"), nullptr);
  EXPECT_NE(streamOf(streams, "audio"), nullptr);

  // without the show beside it, the command says so
  fs::remove_all(prefix.file("lib"));
  run = testsupport::runProgram(command, {}, caller.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("not installed"), std::string::npos);
}

}  // namespace
