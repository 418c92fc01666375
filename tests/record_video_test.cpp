// Recording with VELMOR_RECORD: the file ffmpeg makes holds a picture and a sound stream of the
// run's length, the picture shows what the machine showed, picture and music start together,
// and a recording that cannot be made says why before anything runs.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "gfx/gfx.h"
#include "gfx/palette.h"
#include "part2/part2.h"
#include "pc/frame.h"
#include "pc/machine.h"
#include "host/record/record_video.h"
#include "host/start/settings.h"
#include "pc/sound_module.h"
#include "pc/sound_player.h"
#include "pc/video.h"
#include "tests/part2_fixture.h"
#include "tests/support/program_run.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// A serial recording: most tests look at what one run and one ffmpeg make.
const std::pair<std::string, std::string> serialRun{"VELMOR_RECORD_SPANS", "1"};
// A file name as the recorder's lines show it.
std::string quoted(const std::string& name) { return host::quotedValue(name); }

constexpr const char* standInVariable = "VELMOR_TEST_RECORD_STAND_IN";
constexpr const char* cardVariable = "VELMOR_TEST_RECORD_CARD";
// when the stand-in shows white with music, black without, and white with music again
constexpr double onsetSeconds = 1.0, muteSeconds = 1.6, againSeconds = 2.2;
constexpr double standInSeconds = 3.0;
constexpr double standInSlack = 0.03;  // a retrace wait and a rounded delay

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
                                  {"VELMOR_CAPTURE", frames}, {"VELMOR_RECORD_PIPES", ""}, serialRun},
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
    host::RecordFormat format;
    ASSERT_EQ(host::recordFormatFor(c.name, format), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(format.file, c.file);
    EXPECT_NE(std::strstr(format.video, c.videoCodec), nullptr);
    EXPECT_NE(std::strstr(format.audio, c.audioCodec), nullptr);
  }
}

// ---- the picture ----

uint8_t lumaAt(const std::vector<uint8_t>& picture, int x, int y) {
  return picture[static_cast<size_t>(y) * host::recordWidth + x];
}
uint8_t blueAt(const std::vector<uint8_t>& picture, int x, int y) {
  return picture[static_cast<size_t>(host::recordWidth) * host::recordHeight +
                 static_cast<size_t>(y / 2) * (host::recordWidth / 2) + x / 2];
}
uint8_t redAt(const std::vector<uint8_t>& picture, int x, int y) {
  return picture[static_cast<size_t>(host::recordWidth) * host::recordHeight * 5 / 4 +
                 static_cast<size_t>(y / 2) * (host::recordWidth / 2) + x / 2];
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
    std::vector<uint8_t> picture(static_cast<size_t>(host::recordWidth) * host::recordHeight * 3 / 2);
    host::frameToRecordPicture(frame, picture.data());
    for (int y = 0; y < 12; y++)
      for (int x = 0; x < 10; x++) {
        bool white = x >= c.whiteX0 && x <= c.whiteX1 && y >= c.whiteY0 && y <= c.whiteY1;
        ASSERT_EQ(lumaAt(picture, x, y), white ? 235 : 16) << x << "," << y;
      }
    // studio-range BT.709 red in the bottom-right corner, neutral colour elsewhere
    EXPECT_EQ(lumaAt(picture, host::recordWidth - 1, host::recordHeight - 1), 63);
    EXPECT_EQ(redAt(picture, host::recordWidth - 1, host::recordHeight - 1), 240);
    EXPECT_EQ(blueAt(picture, host::recordWidth - 1, host::recordHeight - 1), 102);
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
    std::vector<uint8_t> picture(static_cast<size_t>(host::recordWidth) * host::recordHeight * 3 / 2, 99);
    host::frameToRecordPicture(*frame, picture.data());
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
  EXPECT_NE(run.err.find("recorded " + quoted(file)), std::string::npos) << run.err;

  std::vector<std::string> frames = testsupport::listFiles(dir.file("frames"), "frame-");
  ASSERT_FALSE(frames.empty());
  const uint64_t lastRetrace = std::strtoull(frames.back().c_str() + 6, nullptr, 10);
  const double lastSeconds = static_cast<double>(lastRetrace) / pc::vgaRetraceHz;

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
  const uint64_t retrace = static_cast<uint64_t>(0.8 * pc::vgaRetraceHz);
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

// The stand-in, run as a program of its own: black until about onsetSeconds, then white with
// the music starting, black and silent from about muteSeconds, white with the music starting
// again from about againSeconds, to standInSeconds. Each change of the picture is made before
// a retrace and the music follows it at that retrace, so on the machine's screen both change
// at the same instant. The sound card is VELMOR_TEST_RECORD_CARD ("s4" when unset).
TEST(RecordStandIn, DISABLED_FlashesWithMusic) {
  if (!std::getenv(standInVariable)) GTEST_SKIP();
  pc::bootMachine(pc::Role::tool);
  pc::biosSetMode(0x13);
  std::memset(pc::mode13hMemory(), 1, 64000);
  auto showAndHear = [](uint8_t level, bool music) {
    pc::outPort(0x3C8, 1);
    for (int c = 0; c < 3; c++) pc::outPort(0x3C9, level);
    gfx::waitRetrace();
    player::Error error = music ? player::playModule("velmor1.s3m") : player::stopModule();
    if (error != player::Error::none) {
      std::fprintf(stderr, "stand-in: %s\n", player::errorText(error));
      pc::exitProgram(1);
    }
  };
  showAndHear(0, false);
  player::setDefaults();
  const char* card = std::getenv(cardVariable);
  player::Error error = player::applyOption(card ? card : "s4");
  if (error == player::Error::none) error = player::init();
  if (error != player::Error::none) {
    std::fprintf(stderr, "stand-in: %s\n", player::errorText(error));
    pc::exitProgram(1);
  }
  auto waitUntil = [](double seconds) {
    pc::delayMs(static_cast<uint32_t>(std::lround(std::fmax(0.0, seconds - pc::machineSeconds()) * 1000)));
  };
  for (auto [seconds, level, music] : {std::tuple{onsetSeconds, 63, true}, std::tuple{muteSeconds, 0, false},
                                       std::tuple{againSeconds, 63, true}}) {
    waitUntil(seconds);
    showAndHear(static_cast<uint8_t>(level), music);
  }
  waitUntil(standInSeconds);
  pc::exitProgram(0);
}

// Runs the stand-in as a recorded program: the sound card's host output is a driver that does
// not exist, so only a recording that opens no host sound device has the music.
testsupport::RunResult recordStandIn(const TempDir& dir, const std::string& file, const std::string& rate,
                                     const std::string& card, const testsupport::Environment& extra = {}) {
  const std::string script = dir.file("stand-in");
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nexec env " << standInVariable << "=1 '" << selfPath()
        << "' --gtest_also_run_disabled_tests --gtest_filter=RecordStandIn.DISABLED_FlashesWithMusic\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  testsupport::Environment environment = {{"VELMOR_RECORD", file}, {"VELMOR_RECORD_PIPES", ""}, serialRun,
                                           {"VELMOR_RECORD_RATE", rate}, {cardVariable, card},
                                           {"SDL_AUDIODRIVER", "no-such-driver"}};
  environment.insert(environment.end(), extra.begin(), extra.end());
  return testsupport::runProgram(script, environment, VELMOR_SHOW_DIR);
}

// The recording's frames, each scaled to 8 x 6 grey pixels, one per frame as stored.
std::string greyFrames(const std::string& file) {
  return commandOutput("ffmpeg -v error -i '" + file +
                       "' -fps_mode passthrough -vf scale=8:6 -f rawvideo -pix_fmt gray -");
}

std::vector<int16_t> soundSamples(const std::string& file) {
  std::string sound = commandOutput("ffmpeg -v error -i '" + file + "' -f s16le -ac 2 -ar 48000 -");
  std::vector<int16_t> samples(sound.size() / 2);
  std::memcpy(samples.data(), sound.data(), samples.size() * 2);
  return samples;
}

// The first stereo frame from `from` on with a sample at least `level` loud.
size_t firstLoud(const std::vector<int16_t>& samples, size_t from, int level = 64) {
  for (size_t f = from; f < samples.size() / 2; f++)
    if (std::abs(samples[2 * f]) >= level || std::abs(samples[2 * f + 1]) >= level) return f;
  return SIZE_MAX;
}

// The first stereo frame from `from` on that begins `run` frames of digital silence.
size_t firstSilence(const std::vector<int16_t>& samples, size_t from, size_t run) {
  size_t zeros = 0;
  for (size_t f = from; f < samples.size() / 2; f++) {
    zeros = samples[2 * f] == 0 && samples[2 * f + 1] == 0 ? zeros + 1 : 0;
    if (zeros == run) return f + 1 - run;
  }
  return SIZE_MAX;
}

struct RateCase {
  const char* setting;
  double fps;
  double latestFrames;  // how many frames the picture may come after the music
};

class RecordSync : public ::testing::TestWithParam<RateCase> {};

// Where the picture turns white, black and white again, the music starts, stops and starts
// again: in the file each change of the picture lies within one video frame after the change
// of the music, at 60 frames a second and at the machine's rate.
TEST_P(RecordSync, PictureAndMusicChangeTogetherWithinOneFrame) {
  const RateCase rate = GetParam();
  TempDir dir;
  const std::string file = dir.file("flashes.mkv");
  testsupport::RunResult run = recordStandIn(dir, file, rate.setting, "s4");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err.find("Sound Device"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("with music"), std::string::npos) << run.err;

  std::vector<Stream> streams = probeStreams(file);
  const Stream* video = streamOf(streams, "video");
  const Stream* audio = streamOf(streams, "audio");
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->codec, "flac");

  // the picture: the frames where the middle of the screen turns white, black, white
  const std::string grey = greyFrames(file);
  const size_t frames = grey.size() / 48;
  ASSERT_GE(frames, static_cast<size_t>(rate.fps * 2.5));
  std::vector<double> pictureChanges;
  bool white = false;
  for (size_t f = 0; f < frames; f++) {
    const bool bright = static_cast<uint8_t>(grey[f * 48 + 20]) >= 128;
    if (bright != white) pictureChanges.push_back(static_cast<double>(f) / rate.fps);
    white = bright;
  }
  ASSERT_EQ(pictureChanges.size(), 3u);

  // the music: where the module's first sound lies from its start
  uint32_t moduleRate = 48000;
  std::vector<int16_t> module;
  ASSERT_TRUE(player::renderModuleFile((std::string(VELMOR_SHOW_DIR) + "/velmor1.s3m").c_str(), moduleRate,
                                       2.0, module));
  const size_t moduleFirst = firstLoud(module, 0);
  ASSERT_NE(moduleFirst, SIZE_MAX);
  const double moduleOnset = static_cast<double>(moduleFirst) / moduleRate;
  // the fixture: while it plays the module has no 10 ms of digital silence, so the first such
  // run in the file is where it was stopped
  const size_t tenMs = moduleRate / 100;
  const auto playedFrames = static_cast<size_t>((againSeconds - onsetSeconds) * moduleRate);
  ASSERT_GT(firstSilence(module, moduleFirst, tenMs), moduleFirst + playedFrames);

  const std::vector<int16_t> samples = soundSamples(file);
  const size_t started = firstLoud(samples, 0);
  ASSERT_NE(started, SIZE_MAX) << "the recording is silent";
  const size_t stopped = firstSilence(samples, started, 480);
  ASSERT_NE(stopped, SIZE_MAX) << "the music never stops";
  const size_t again = firstLoud(samples, stopped);
  ASSERT_NE(again, SIZE_MAX) << "the music never starts again";
  const double soundChanges[3] = {static_cast<double>(started) / 48000 - moduleOnset,
                                  static_cast<double>(stopped) / 48000,
                                  static_cast<double>(again) / 48000 - moduleOnset};
  const double expected[3] = {onsetSeconds, muteSeconds, againSeconds};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(soundChanges[i], expected[i], 0.03);
    // one sample of the 48 kHz resampling either way
    EXPECT_GE(pictureChanges[i] - soundChanges[i], -0.0005);
    EXPECT_LT(pictureChanges[i] - soundChanges[i], rate.latestFrames / rate.fps + 0.0005)
        << "the picture changes at " << pictureChanges[i] << " s, the music at " << soundChanges[i] << " s";
  }
  EXPECT_NEAR(static_cast<double>(samples.size() / 2) / 48000, static_cast<double>(frames) / rate.fps, 0.02);
  EXPECT_NEAR(static_cast<double>(frames) / rate.fps, standInSeconds, standInSlack);
}

INSTANTIATE_TEST_SUITE_P(Rates, RecordSync,
                         // at the machine's rate every retrace is a frame at its own time
                         ::testing::Values(RateCase{"60", 60.0, 1.0}, RateCase{"machine", 70.086, 0.1}),
                         [](const ::testing::TestParamInfo<RateCase>& rateInfo) {
                           return std::string(rateInfo.param.setting[0] == '6' ? "Sixty" : "MachineRate");
                         });

// "No sound" records the same picture with digital silence and says so at the end.
TEST(RecordRun, NoSoundCardRecordsSilenceAndSaysSo) {
  TempDir dir;
  const std::string file = dir.file("silent.mkv");
  testsupport::RunResult run = recordStandIn(dir, file, "", "s5");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.err.find("silent (\"No sound\" was chosen)"), std::string::npos) << run.err;
  const std::vector<int16_t> samples = soundSamples(file);
  ASSERT_GT(samples.size(), 2u * 48000 * 2);
  EXPECT_EQ(firstLoud(samples, 0, 1), SIZE_MAX);
  EXPECT_NEAR(static_cast<double>(greyFrames(file).size() / 48) / 60, standInSeconds, standInSlack);
}

TEST(RecordRun, RecordingThatCannotBeMadeSaysWhyAndWritesNothing) {
  TempDir dir;
  fs::create_directories(dir.file("folder.mp4"));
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
      {"a folder", dir.path(), {}, "not a folder"},
      {"a name ending in a slash", dir.file("a/"), {}, "not a folder"},
      {"a folder once .mp4 is added", dir.file("folder"), {}, "not a folder"},
      {"unknown frame rate", dir.file("a.mp4"), {{"VELMOR_RECORD_RATE", "70"}}, "60 or machine"},
      // the recorder's settings are read as every setting is: quoted, escaped, cut short
      {"a rate with an escape", dir.file("a.mp4"), {{"VELMOR_RECORD_RATE", "bad\033[31mred"}},
       "VELMOR_RECORD_RATE: bad value \"bad\\x1b[31mred\"; accepted: 60 or machine\n"},
      {"a long rate", dir.file("a.mp4"), {{"VELMOR_RECORD_RATE", std::string(200, '7')}},
       "\"... (200 bytes); accepted: 60 or machine"},
      {"a long name", dir.file(std::string(200, 'n') + ".avi"), {}, "... ("},
      {"unknown quality", dir.file("a.mp4"), {{"VELMOR_RECORD_QUALITY", "best"}}, "normal or lossless"},
      {"no spans", dir.file("a.mp4"), {{"VELMOR_RECORD_SPANS", "0"}}, "VELMOR_RECORD_SPANS: bad value \"0\""},
      {"too many spans", dir.file("a.mp4"), {{"VELMOR_RECORD_SPANS", "65"}}, "from 1 to 64"},
      {"a part of no recording", dir.file("a.mp4"), {{"VELMOR_RECORD_PART", "picture:5:5"}},
       "VELMOR_RECORD_PART: bad value \"picture:5:5\""},
      {"a length of nothing", dir.file("a.mp4"), {{"VELMOR_RECORD_LENGTH", "0"}}, "from 1 to 3600"},
      // in spans the refusals a serial recording gives come with its status and one line
      {"spans with bad keys", dir.file("a.mp4"), {{"VELMOR_RECORD_SPANS", "2"}, {"VELMOR_KEYS", "1:nokey"}},
       "VELMOR_KEYS: bad value \"1:nokey\""},
      {"spans without ffmpeg", dir.file("a.mp4"), {{"VELMOR_RECORD_SPANS", "2"}, {"PATH", dir.path()}},
       "no ffmpeg on the PATH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::Environment environment = {{"VELMOR_RECORD", c.file}, {"VELMOR_RECORD_PIPES", ""}, serialRun,
                                            {"VELMOR_KEYS", "1:6"}};
    environment.insert(environment.end(), c.extra.begin(), c.extra.end());
    testsupport::RunResult run =
        testsupport::runProgram(std::string(VELMOR_SHOW_DIR) + "/velmor.exe", environment, VELMOR_SHOW_DIR);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.find('\033'), std::string::npos) << run.err;
    // nothing was written: the folder holds only the folder made above
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) entries.push_back(entry.path().string());
    EXPECT_EQ(entries, std::vector<std::string>{dir.file("folder.mp4")});
  }
}

// A name that looks like an option or a protocol is a file name like any other, and an existing
// file of that name is replaced.
TEST(RecordRun, NamesThatLookLikeOptionsOrProtocolsAreFiles) {
  // the show's files beside the recording, so that the names are relative to the show's folder
  TempDir dir;
  for (const auto& entry : fs::directory_iterator(VELMOR_SHOW_DIR))
    fs::create_symlink(entry.path(), dir.file(entry.path().filename().string()));
  for (const char* name : {"-y.mp4", "x:y.mp4", "pipe:1.mkv", "-i.webm"}) {
    SCOPED_TRACE(name);
    { std::ofstream(dir.file(name)) << "an older file"; }
    testsupport::RunResult run = testsupport::runProgram(
        dir.file("velmor.exe"), {{"VELMOR_RECORD", name}, {"VELMOR_RECORD_PIPES", ""}, serialRun, {"VELMOR_KEYS", "1:6"}},
        dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("recorded " + quoted(name)), std::string::npos) << run.err;
    std::vector<Stream> streams = probeStreams(dir.file(name));
    EXPECT_NE(streamOf(streams, "video"), nullptr);
    EXPECT_NE(streamOf(streams, "audio"), nullptr);
  }
}

// From a terminal: while the menu waits for a person the status line says so, and a key typed
// on the terminal answers it; the run then ends by itself with the file's last line.
TEST(RecordRun, StatusLineSaysWhenTheMenuWaitsForAKeyFromTheTerminal) {
  TempDir dir;
  const std::string file = dir.file("menu.mkv");
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(VELMOR_SHOW_DIR) != 0) _exit(126);
    setenv("VELMOR_RECORD", file.c_str(), 1);
    unsetenv("VELMOR_RECORD_PIPES");
    unsetenv("VELMOR_KEYS");
    execl((std::string(VELMOR_SHOW_DIR) + "/velmor.exe").c_str(), "velmor.exe", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  auto readUntil = [&](const std::string& text, int seconds) {
    for (int waited = 0; waited < seconds * 10 && seen.find(text) == std::string::npos; waited++) {
      pollfd p{terminal, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(terminal, buffer, sizeof buffer);
      if (n <= 0) break;
      seen.append(buffer, static_cast<size_t>(n));
    }
    return seen.find(text) != std::string::npos;
  };
  EXPECT_TRUE(readUntil("waiting for a key", 30)) << seen;
  ASSERT_EQ(write(terminal, "6", 1), 1);
  EXPECT_TRUE(readUntil("velmor: recorded " + quoted(file), 30)) << seen;
  // the rest of the output, then the end of the run (killed when it does not come)
  int status = 0;
  pid_t ended = 0;
  for (int waited = 0; waited < 100 && (ended = waitpid(child, &status, WNOHANG)) == 0; waited++) {
    char buffer[4096];
    pollfd p{terminal, POLLIN, 0};
    if (poll(&p, 1, 100) > 0 && read(terminal, buffer, sizeof buffer) > 0) continue;
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  EXPECT_NE(streamOf(probeStreams(file), "video"), nullptr);
  // the status line never shares a terminal line with the menu (written over it or after it)
  std::istringstream lines(seen);
  for (std::string line; std::getline(lines, line);)
    EXPECT_FALSE(line.find("velmor: recording") != std::string::npos &&
                 (line.find("Choose") != std::string::npos || line.find("6.Quit") != std::string::npos))
        << line;
}

// ---- a recording in spans ----

// The decoded frames' hashes, one per frame, and which frames are key frames.
std::vector<std::string> frameHashes(const std::string& file) {
  std::vector<std::string> hashes;
  std::istringstream in(commandOutput("ffmpeg -v error -i '" + file + "' -map 0:v -f framemd5 -"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
  return hashes;
}

// The picture's packets' times in the file's own time base, in time order.
std::vector<std::string> packetTimes(const std::string& file) {
  std::vector<std::string> times;
  std::istringstream in(commandOutput("ffprobe -v error -select_streams v -show_entries packet=pts -of csv=p=0 '" +
                                      file + "' | sort -n"));
  for (std::string line; std::getline(in, line);) times.push_back(line);
  return times;
}

std::vector<size_t> keyFrames(const std::string& file) {
  std::vector<size_t> keys;
  std::istringstream in(commandOutput("ffprobe -v error -select_streams v -show_entries frame=key_frame '" + file + "'"));
  size_t frames = 0;
  for (std::string line; std::getline(in, line);) {
    if (line == "[FRAME]") frames++;
    if (line == "key_frame=1") keys.push_back(frames - 1);
  }
  return keys;
}

// Spans made side by side and joined give the serial recording's frames (exactly, when the
// picture is kept without loss) and its sound, with a key frame where each span begins.
TEST(RecordSpans, JoinedSpansEqualTheSerialRecording) {
  struct Case {
    const char* extension;
    const char* quality;
    const char* rate;
    bool sameFrames;  // a lossy picture is encoded differently in spans; its frames are not compared
  };
  for (const Case c : {Case{".mkv", "lossless", "", true}, Case{".mp4", "normal", "", false},
                       Case{".mp4", "lossless", "machine", true}}) {
    SCOPED_TRACE(std::string(c.extension) + " " + c.rate);
    TempDir dir;
    const std::string serial = dir.file(std::string("serial") + c.extension);
    const std::string spans = dir.file(std::string("spans") + c.extension);
    testsupport::Environment quality = {{"VELMOR_RECORD_QUALITY", c.quality}};
    testsupport::RunResult run = recordStandIn(dir, serial, c.rate, "s4", quality);
    ASSERT_EQ(run.status, 0) << run.err;
    // the stand-in's length, so that its three spans are cut where it runs
    quality.push_back({"VELMOR_RECORD_SPANS", "3"});
    quality.push_back({"VELMOR_RECORD_LENGTH", "3"});
    run = recordStandIn(dir, spans, c.rate, "s4", quality);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("recorded " + quoted(spans)), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("with music"), std::string::npos) << run.err;

    const std::vector<std::string> serialFrames = frameHashes(serial), spanFrames = frameHashes(spans);
    ASSERT_GT(serialFrames.size(), 150u);
    ASSERT_EQ(spanFrames.size(), serialFrames.size());
    if (c.sameFrames) {
      for (size_t f = 0; f < serialFrames.size(); f++) ASSERT_EQ(spanFrames[f], serialFrames[f]) << "frame " << f;
    }
    const size_t n = serialFrames.size();
    const std::vector<size_t> keys = keyFrames(spans);
    for (size_t start : {size_t{0}, n / 3, 2 * n / 3})
      EXPECT_NE(std::find(keys.begin(), keys.end(), start), keys.end()) << "no key frame at " << start;
    const std::vector<int16_t> serialSound = soundSamples(serial), spanSound = soundSamples(spans);
    ASSERT_FALSE(serialSound.empty());
    EXPECT_TRUE(serialSound == spanSound) << serialSound.size() << " samples against " << spanSound.size();
    // every frame at the serial file's time, also at the joins
    EXPECT_EQ(packetTimes(spans), packetTimes(serial));
    // nothing of the spans is left beside the file
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) entries += entry.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 0u);
  }
}

std::string launcher() { return std::string(VELMOR_SHOW_DIR) + "/velmor.exe"; }

// The sound of the whole show as one run makes it for a recording in spans, once with ffmpeg and
// once with an ffmpeg that starts reading a second late: the launcher's menu hands the machine to
// part one while the sound it mixed still waits for the pipe, and the part's music must still
// come after that sound, where it comes with a prompt ffmpeg.
TEST(RecordSpans, SlowStartingEncoderKeepsTheSoundInOrder) {
  TempDir dir;
  const std::string real = commandOutput("command -v ffmpeg");
  ASSERT_FALSE(real.empty());
  fs::create_directories(dir.file("slow"));
  std::ofstream(dir.file("slow/ffmpeg")) << "#!/bin/sh\nsleep 1\nexec " << real.substr(0, real.find('\n'))
                                        << " \"$@\"\n";
  fs::permissions(dir.file("slow/ffmpeg"), fs::perms::owner_all);
  std::vector<int16_t> sound[2];
  for (int slow = 0; slow < 2; slow++) {
    SCOPED_TRACE(slow ? "slow ffmpeg" : "ffmpeg");
    const std::string file = dir.file(slow ? "slow.mkv" : "prompt.mkv");
    testsupport::Environment environment = {{"VELMOR_RECORD", file},
                                            {"VELMOR_RECORD_PART", "sound:" + file + ".length"},
                                            {"VELMOR_RECORD_PIPES", ""},
                                            {"VELMOR_KEYS", "1:1 1.5:1 2:1"}};
    if (slow) environment.push_back({"PATH", dir.file("slow") + ":" + std::getenv("PATH")});
    const testsupport::RunResult run = testsupport::runProgram(launcher(), environment, VELMOR_SHOW_DIR);
    ASSERT_EQ(run.status, 0) << run.err;
    sound[slow] = soundSamples(file);
  }
  // part one starts its music some seconds after the menu's last answer
  ASSERT_FALSE(sound[0].empty());
  EXPECT_GT(firstLoud(sound[0], 0), 5u * 48000) << "the music begins before part one could have started it";
  EXPECT_EQ(firstLoud(sound[1], 0), firstLoud(sound[0], 0));
  EXPECT_TRUE(sound[1] == sound[0]) << sound[1].size() << " samples against " << sound[0].size();
}

// The launcher's environment for a recording into `file` in `spans` spans with `keys`.
testsupport::Environment inSpans(const std::string& file, int spans, const std::string& keys) {
  return {{"VELMOR_RECORD", file}, {"VELMOR_RECORD_PIPES", ""}, {"VELMOR_RECORD_SPANS", std::to_string(spans)},
          {"VELMOR_KEYS", keys}};
}

// The runs of spans have no terminal: a menu their keys do not answer ends the recording with
// status 3 and a line that says where the answers must come from.
TEST(RecordSpans, MenuWithoutItsAnswersEndsWithStatusThree) {
  TempDir dir;
  const std::string file = dir.file("menu.mp4");
  testsupport::RunResult run = testsupport::runProgram(launcher(), inSpans(file, 2, "1:1"), VELMOR_SHOW_DIR);
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("must come from VELMOR_KEYS"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A signal to the program that runs the spans ends its runs too: one line, status 1, no file
// and no parts left.
TEST(RecordSpans, SignalEndsEveryRunAndLeavesNothing) {
  TempDir dir;
  const std::string file = dir.file("show.mp4");
  testsupport::RunningProgram running = testsupport::startProgram(launcher(), inSpans(file, 2, "1:5"), VELMOR_SHOW_DIR);
  ASSERT_GT(running.pid, 0);
  // the sound of the whole show is made first, then the spans: stop it while they run
  bool spansRunning = false;
  for (int waited = 0; waited < 600 && !spansRunning; waited++) {
    usleep(50000);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir.path(), error))
      for (const auto& part : fs::directory_iterator(entry.path(), error))
        spansRunning |= part.path().filename().string().rfind("span-", 0) == 0;
  }
  ASSERT_TRUE(spansRunning);
  usleep(500000);
  kill(running.pid, SIGTERM);
  testsupport::RunResult run = testsupport::finishProgram(running, 60);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("the show was stopped before its end"), std::string::npos) << run.err;
  size_t lines = 0;
  for (size_t at = run.err.find("velmor: recording"); at != std::string::npos; at = run.err.find("velmor: recording", at + 1))
    lines++;
  EXPECT_EQ(lines, 1u) << run.err;
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// ---- a recording that cannot be made whole ----

// An ffmpeg that goes wrong while the show records, as a script put first on the PATH (the real
// ffmpeg behind it), or a file that cannot take what ffmpeg writes.
struct FaultCase {
  const char* name;
  const char* ffmpeg;  // the script's body ("FFMPEG" the real one), or nullptr for the real ffmpeg
  const char* says;
  bool keepsSomething;  // ffmpeg wrote a playable part of the show before it went wrong
};

class RecordFault : public ::testing::TestWithParam<FaultCase> {};

// The show does not wait for ever: one line says why, the status is not 0, and what ffmpeg
// wrote is left.
TEST_P(RecordFault, EndsWithOneLineAndAFailingStatus) {
  const FaultCase c = GetParam();
  TempDir dir;
  testsupport::Environment environment = {{"VELMOR_RECORD_PIPES", ""}, serialRun, {"VELMOR_KEYS", "1:5"}};
  std::string file = dir.file("show.mkv");
  if (c.ffmpeg) {
    fs::create_directories(dir.file("bin"));
    std::string body = c.ffmpeg;
    if (body.find("FFMPEG") != std::string::npos) {
      std::string real = commandOutput("command -v ffmpeg");
      ASSERT_FALSE(real.empty());
      body.replace(body.find("FFMPEG"), 6, real.substr(0, real.find('\n')));
    }
    std::ofstream(dir.file("bin/ffmpeg")) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(dir.file("bin/ffmpeg"), fs::perms::owner_all);
    environment.push_back({"PATH", dir.file("bin") + ":" + std::getenv("PATH")});
  }
  environment.push_back({"VELMOR_RECORD", file});
  testsupport::RunResult run =
      testsupport::runProgram(std::string(VELMOR_SHOW_DIR) + "/velmor.exe", environment, VELMOR_SHOW_DIR, 90);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  size_t lines = 0;
  for (size_t at = run.err.find("velmor: recording "); at != std::string::npos;
       at = run.err.find("velmor: recording ", at + 1))
    lines += run.err.compare(at, 29, "velmor: recording incomplete:") == 0 ||
             run.err.compare(at, 25, "velmor: recording failed:") == 0;
  EXPECT_EQ(lines, 1u) << run.err;
  EXPECT_EQ(run.err.find("velmor: recorded"), std::string::npos) << run.err;
  if (c.keepsSomething) {
    EXPECT_NE(run.err.find("is kept, with what ffmpeg wrote of the first"), std::string::npos) << run.err;
    const std::string grey = greyFrames(file);
    EXPECT_GT(grey.size() / 48, 60u) << "less than a second of the show is left";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RecordFault,
    ::testing::Values(
        FaultCase{"StopsReading", "exec sleep 60", "ffmpeg has taken nothing for 10 s", false},
        FaultCase{"EndsAtOnce", "exit 1", "ffmpeg ended before the show did", false},
        // what ffmpeg says of why it failed is in the one line, escaped
        FaultCase{"SaysWhy", "printf 'no such codec \\033[31mred\\n' >&2; exit 1", "ffmpeg said \"no such codec \\x1b[31mred\"", false},
        // the real ffmpeg, told to end once it has encoded 200 frames of the show (as it reports
        // them, not after a time, which a loaded host may fill with far fewer)
        FaultCase{"TerminatedHalfWay",
                  "p=$(mktemp); FFMPEG -progress \"$p\" \"$@\" & "
                  "until grep -Eq '^frame=([2-9][0-9]{2}|[0-9]{4,})$' \"$p\" || ! kill -0 $! 2>/dev/null; "
                  "do sleep 0.1; done; kill -TERM $!; wait; rm -f \"$p\"",
                  "velmor: recording incomplete: ", true}),
    [](const ::testing::TestParamInfo<FaultCase>& faultInfo) { return std::string(faultInfo.param.name); });

// A menu nobody can answer (the keys end in the middle of it, no terminal) ends with status 3
// and the menu as far as it went in a playable file.
TEST(RecordRun, MenuThatCannotBeAnsweredEndsWithStatusThree) {
  TempDir dir;
  const std::string file = dir.file("menu.mkv");
  testsupport::RunResult run = testsupport::runProgram(
      std::string(VELMOR_SHOW_DIR) + "/velmor.exe",
      {{"VELMOR_RECORD", file}, {"VELMOR_RECORD_PIPES", ""}, serialRun, {"VELMOR_KEYS", "1:1"}}, VELMOR_SHOW_DIR);
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.out.find("Choose port"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("the show could not go on (status 3)"), std::string::npos) << run.err;
  const double seconds = static_cast<double>(greyFrames(file).size() / 48) / 60;
  EXPECT_GT(seconds, 1.0);
  EXPECT_LT(seconds, 10.0);
}

// The end screen, run as a program of its own on an archive of zeros.
TEST(RecordStandIn, DISABLED_EndScreen) {
  if (!std::getenv(standInVariable)) GTEST_SKIP();
  part2test::FakeArchive archiveFile;
  archiveFile.install();
  pc::bootMachine(pc::Role::tool);
  gfx::setMode13h();
  for (uint8_t n = 4; n <= 6; n++) gfx::allocPage(n);
  part2::animateEndBlocks();
  pc::exitProgram(0);
}

// While recording, the end screen ends ten seconds after it appears even though a key could
// still come; a key that comes sooner ends it sooner.
TEST(RecordRun, EndScreenEndsByItselfWhileRecording) {
  struct Case {
    const char* keys;
    double seconds;
  };
  for (const Case c : {Case{"100:x", 10.0}, Case{"3:x", 3.0}}) {
    SCOPED_TRACE(c.keys);
    TempDir dir;
    const std::string script = dir.file("stand-in");
    {
      std::ofstream out(script);
      out << "#!/bin/sh\nexec env " << standInVariable << "=1 '" << selfPath()
          << "' --gtest_also_run_disabled_tests --gtest_filter=RecordStandIn.DISABLED_EndScreen\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    const std::string file = dir.file("end.mkv");
    testsupport::RunResult run = testsupport::runProgram(
        script, {{"VELMOR_RECORD", file}, {"VELMOR_RECORD_PIPES", ""}, serialRun, {"VELMOR_KEYS", c.keys}}, VELMOR_SHOW_DIR);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("recorded " + quoted(file)), std::string::npos) << run.err;
    EXPECT_NEAR(static_cast<double>(greyFrames(file).size() / 48) / 60, c.seconds, 0.1);
  }
}


// ---- how the recorder behaves around the recording ----

// A script put first on the PATH as ffmpeg: `body` with FFMPEG for the real one, LOG for a file
// it may write to. Returns the PATH to run with.
std::string fakeFfmpeg(const TempDir& dir, std::string body) {
  const std::string real = commandOutput("command -v ffmpeg");
  for (size_t at; (at = body.find("FFMPEG")) != std::string::npos;) body.replace(at, 6, real.substr(0, real.find('\n')));
  for (size_t at; (at = body.find("LOG")) != std::string::npos;) body.replace(at, 3, dir.file("log"));
  fs::create_directories(dir.file("bin"));
  std::ofstream(dir.file("bin/ffmpeg")) << "#!/bin/bash\n" << body << "\n";
  fs::permissions(dir.file("bin/ffmpeg"), fs::perms::owner_all);
  return dir.file("bin") + ":" + std::getenv("PATH");
}

std::vector<std::string> logLines(const TempDir& dir) {
  std::vector<std::string> lines;
  std::ifstream in(dir.file("log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Whether any of the processes whose pids are in the log still lives, after up to two seconds.
// Whether process `pid` still runs: a zombie has ended, only its parent has not collected it yet.
bool stillRuns(const std::string& pid) {
  if (kill(std::atoi(pid.c_str()), 0) != 0) return false;
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t name = line.rfind(')');
  return name == std::string::npos || line.compare(name + 1, 2, " Z") != 0;
}

// Whether any of the processes runs on after ten seconds: dying one after another along a chain
// of parents takes a loaded host a while, and a process that outlives its parent runs for good.
bool anyAlive(const std::vector<std::string>& pids) {
  for (int waited = 0; waited < 200; waited++) {
    bool alive = false;
    for (const std::string& pid : pids) alive |= stillRuns(pid);
    if (!alive) return false;
    usleep(50000);
  }
  return true;
}

bool partsLeft(const TempDir& dir) {
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename().string().rfind(".velmor-spans-", 0) == 0) return true;
  return false;
}

size_t failureLines(const std::string& err) {
  size_t lines = 0;
  for (size_t at = err.find("velmor: recording "); at != std::string::npos; at = err.find("velmor: recording ", at + 1))
    lines += err.compare(at, 29, "velmor: recording incomplete:") == 0 || err.compare(at, 25, "velmor: recording failed:") == 0;
  return lines;
}

// Without VELMOR_RECORD_SPANS a recording whose menu VELMOR_KEYS answer is made in as many spans
// as the cores this process may run on, serially on one core or without keys (only a serial
// recording reads the terminal); the fake ffmpeg counts the encoders: one serially, and for N
// spans the sound, N spans and the join.
TEST(RecordSpans, DefaultIsAsManySpansAsTheUsableCores) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 3; cpu++)
    if (CPU_ISSET(cpu, &before)) cpus.push_back(cpu);
  if (cpus.size() < 3) GTEST_SKIP() << "this process may use fewer than three cores";
  struct Case {
    size_t cores;
    const char* spans;
    const char* keys;
    size_t encoders;
  };
  for (const Case c : {Case{1, "", "1:1", 1}, Case{2, "", "1:1", 4}, Case{3, "", "1:1", 5}, Case{3, "1", "1:1", 1},
                       Case{3, "", "", 1}}) {
    SCOPED_TRACE(std::to_string(c.cores) + " cores, spans \"" + c.spans + "\", keys \"" + c.keys + "\"");
    TempDir dir;
    const std::string path = fakeFfmpeg(dir, "echo \"$*\" >> LOG; exec FFMPEG \"$@\"");
    cpu_set_t set;
    CPU_ZERO(&set);
    for (size_t k = 0; k < c.cores; k++) CPU_SET(cpus[k], &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    const std::string file = dir.file("cores.mkv");
    testsupport::RunResult run = recordStandIn(
        dir, file, "", "s4",
        {{"PATH", path}, {"VELMOR_RECORD_SPANS", c.spans}, {"VELMOR_KEYS", c.keys}, {"VELMOR_RECORD_LENGTH", "3"}});
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(logLines(dir).size(), c.encoders) << run.err;
    EXPECT_NE(run.err.find("recorded " + quoted(file)), std::string::npos) << run.err;
  }
}

// A span whose encoder fails stops the others at once (theirs never read, so waiting for them
// would take the ten seconds of a stalled encoder): one line names the span and why, no encoder
// is left running and no parts are left.
TEST(RecordSpans, FailedSpanStopsTheOthersAtOnce) {
  TempDir dir;
  const std::string path = fakeFfmpeg(dir, "case \"$*\" in *span-001*) exit 1;; *span-*) echo $$ >> LOG; exec sleep 1000;; esac\n"
                                           "exec FFMPEG \"$@\"");
  const std::string file = dir.file("spans.mkv");
  testsupport::RunResult run = recordStandIn(
      dir, file, "", "s4", {{"PATH", path}, {"VELMOR_RECORD_SPANS", "3"}, {"VELMOR_RECORD_LENGTH", "3"}});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("velmor: recording failed: the run of span 2 failed: ffmpeg ended before the show did"),
            std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("taken nothing"), std::string::npos) << run.err;
  EXPECT_EQ(failureLines(run.err), 1u) << run.err;
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(partsLeft(dir));
  EXPECT_FALSE(anyAlive(logLines(dir)));
}

// The program running the spans killed with SIGKILL, which it cannot see: its runs and their
// encoders die with it and the folder of the parts goes too.
TEST(RecordSpans, KilledWithSigkillLeavesNoRunsAndNoParts) {
  TempDir dir;
  const std::string path = fakeFfmpeg(dir, "case \"$*\" in *span-*) echo $$ >> LOG; exec sleep 1000;; esac\n"
                                           "exec FFMPEG \"$@\"");
  const std::string script = dir.file("stand-in");
  std::ofstream(script) << "#!/bin/sh\nexec env " << standInVariable << "=1 '" << selfPath()
                        << "' --gtest_also_run_disabled_tests --gtest_filter=RecordStandIn.DISABLED_FlashesWithMusic\n";
  fs::permissions(script, fs::perms::owner_all);
  testsupport::RunningProgram running = testsupport::startProgram(
      script, {{"VELMOR_RECORD", dir.file("killed.mkv")}, {"VELMOR_RECORD_PIPES", ""}, {"VELMOR_RECORD_SPANS", "3"},
               {"VELMOR_RECORD_LENGTH", "3"}, {"PATH", path}, {cardVariable, "s4"}},
      VELMOR_SHOW_DIR);
  ASSERT_GT(running.pid, 0);
  for (int waited = 0; waited < 600 && logLines(dir).size() < 3; waited++) usleep(50000);
  ASSERT_EQ(logLines(dir).size(), 3u);
  ASSERT_TRUE(partsLeft(dir));
  kill(running.pid, SIGKILL);
  testsupport::finishProgram(running, 30);
  EXPECT_FALSE(anyAlive(logLines(dir)));
  for (int waited = 0; waited < 40 && partsLeft(dir); waited++) usleep(50000);
  EXPECT_FALSE(partsLeft(dir));
}

// An encoder that does not take the picture because the machine is busy is not a stalled one:
// one that spends twelve seconds computing before it reads is waited for (a stalled one, which
// sleeps, ends the recording after ten; see RecordFault).
TEST(RecordRun, BusyEncoderIsWaitedFor) {
  TempDir dir;
  const std::string path = fakeFfmpeg(dir, "while [ $SECONDS -lt 12 ]; do :; done\nexec FFMPEG \"$@\"");
  const std::string file = dir.file("busy.mkv");
  testsupport::RunResult run = recordStandIn(dir, file, "", "s4", {{"PATH", path}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("recorded " + quoted(file)), std::string::npos) << run.err;
}

// An encoder that takes all of the input and then never ends: left alone it is killed once it
// has done nothing for ten seconds, a signal ends the wait at once, and the line says what was
// waited for; it does not outlive the run either way.
TEST(RecordRun, EncoderThatNeverEndsDoesNotHangTheRun) {
  for (const bool signalled : {false, true}) {
    SCOPED_TRACE(signalled ? "a signal" : "left alone");
    TempDir dir;
    const std::string path =
        fakeFfmpeg(dir, "echo $$ >> LOG; cat <&3 > /dev/null & cat <&4 > /dev/null; wait; echo ended >> LOG; exec sleep 1000");
    const std::string script = dir.file("stand-in");
    std::ofstream(script) << "#!/bin/sh\nexec env " << standInVariable << "=1 '" << selfPath()
                          << "' --gtest_also_run_disabled_tests --gtest_filter=RecordStandIn.DISABLED_FlashesWithMusic\n";
    fs::permissions(script, fs::perms::owner_all);
    testsupport::RunningProgram running = testsupport::startProgram(
        script, {{"VELMOR_RECORD", dir.file("never.mkv")}, {"VELMOR_RECORD_PIPES", ""}, serialRun, {"PATH", path},
                 {cardVariable, "s4"}},
        VELMOR_SHOW_DIR);
    ASSERT_GT(running.pid, 0);
    if (signalled) {
      for (int waited = 0; waited < 600 && logLines(dir).size() < 2; waited++) usleep(50000);
      ASSERT_EQ(logLines(dir).size(), 2u);
      usleep(1500000);
      kill(running.pid, SIGTERM);
    }
    testsupport::RunResult run = testsupport::finishProgram(running, signalled ? 5 : 30);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("velmor: waiting for ffmpeg to finish " + quoted(dir.file("never.mkv"))), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(signalled ? "a signal stopped ffmpeg while it finished the file" : "ffmpeg did not finish the file"),
              std::string::npos) << run.err;
    EXPECT_EQ(failureLines(run.err), 1u) << run.err;
    std::vector<std::string> pids = logLines(dir);
    ASSERT_FALSE(pids.empty());
    EXPECT_FALSE(anyAlive({pids[0]}));
  }
}

// A symbolic link is refused, as the capture refuses one, and what it points to is untouched;
// a name with control characters is shown escaped in the last line.
TEST(RecordRun, LinkIsRefusedAndNamesAreShownEscaped) {
  TempDir dir;
  std::ofstream(dir.file("target.txt")) << "not a video";
  fs::create_symlink(dir.file("target.txt"), dir.file("link.mp4"));
  testsupport::RunResult run = testsupport::runProgram(
      launcher(), {{"VELMOR_RECORD", dir.file("link.mp4")}, {"VELMOR_RECORD_PIPES", ""}, {"VELMOR_KEYS", "1:6"}},
      VELMOR_SHOW_DIR);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("not a symbolic link"), std::string::npos) << run.err;
  std::ifstream in(dir.file("target.txt"));
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "not a video");

  const std::string odd = dir.file("odd\033[31m\nname.mkv");
  run = recordStandIn(dir, odd, "", "s4");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("odd\\x1b[31m\\nname.mkv\""), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\033'), std::string::npos) << run.err;
  EXPECT_TRUE(fs::exists(odd));
}

// The disk fills while recording (a small tmpfs of its own, in a user and mount namespace): one
// line says so at once, and what is left plays (Matroska) or is not left (MP4, whose index never
// got written). A folder without room for the whole show is refused before anything runs.
TEST(RecordRun, FullDiskSaysSoAndLeavesOnlyWhatPlays) {
  if (std::system("unshare -Urm sh -c 'mount -t tmpfs -o size=1m tmpfs /mnt' 2> /dev/null") != 0)
    GTEST_SKIP() << "no tmpfs in a mount namespace here (unshare -Urm is refused)";
  struct Case {
    const char* name;
    const char* length;  // the show's length the room is checked for
    int status;
    const char* says;
    bool kept;
  };
  for (const Case c : {Case{"full.mkv", "2", 1, "no space left on device; ", true},
                       Case{"full.mp4", "2", 1, "no space left on device; nothing usable was written, and there is no", false},
                       Case{"room.mkv", "", 2, "needs about", false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directories(dir.file("disk"));
    // inside the namespace: the tmpfs, the recording, and a copy of what it left
    const std::string inner = dir.file("inner"), outer = dir.file("outer");
    std::ofstream(inner) << "mount -t tmpfs -o size=12m tmpfs '" << dir.file("disk") << "' || exit 99\n'" << launcher()
                         << "'\nstatus=$?\ncp '" << dir.file("disk/") << c.name << "' '" << dir.file("kept")
                         << "' 2> /dev/null\nexit $status\n";
    std::ofstream(outer) << "#!/bin/sh\nexec unshare -Urm sh '" << inner << "'\n";
    fs::permissions(outer, fs::perms::owner_all);
    testsupport::RunResult run = testsupport::runProgram(
        outer,
        {{"VELMOR_RECORD", dir.file("disk/") + c.name}, {"VELMOR_RECORD_PIPES", ""}, serialRun,
         {"VELMOR_RECORD_QUALITY", "lossless"}, {"VELMOR_RECORD_LENGTH", c.length}, {"VELMOR_KEYS", "1:5"}},
        VELMOR_SHOW_DIR, 120);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("taken nothing"), std::string::npos) << run.err;
    if (c.status == 1) {
      EXPECT_EQ(failureLines(run.err), 1u) << run.err;
    }
    EXPECT_EQ(fs::exists(dir.file("kept")), c.kept);
    if (c.kept) {
      EXPECT_NE(run.err.find("is kept, with what ffmpeg wrote of the first"), std::string::npos) << run.err;
      EXPECT_GT(greyFrames(dir.file("kept")).size() / 48, 30u) << "less than half a second of the show plays";
    }
    EXPECT_EQ(run.status, c.status) << run.err;
  }
}


// A program run on a terminal of its own (a pty) with `environment`: what it wrote there, and its
// status. `type` is written to the terminal once `when` has appeared.
struct TerminalRun {
  std::string seen;
  int status = -1;
};

TerminalRun runOnTerminal(const std::string& program, const testsupport::Environment& environment,
                          const std::string& when = "", const std::string& type = "") {
  TerminalRun result;
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) return result;
  if (child == 0) {
    if (chdir(VELMOR_SHOW_DIR) != 0) _exit(126);
    for (const auto& [name, value] : environment) {
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  bool typed = type.empty();
  int status = 0;
  for (int waited = 0; waited < 1200; waited++) {
    pollfd p{terminal, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t n = read(terminal, buffer, sizeof buffer);
      if (n <= 0) break;
      result.seen.append(buffer, static_cast<size_t>(n));
    }
    if (!typed && result.seen.find(when) != std::string::npos)
      typed = write(terminal, type.data(), type.size()) == static_cast<ssize_t>(type.size());
  }
  // a run still going after two minutes is killed (and fails)
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(terminal);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string endScreenScript(const TempDir& dir) {
  const std::string script = dir.file("end-screen");
  std::ofstream(script) << "#!/bin/sh\nexec env " << standInVariable << "=1 '" << selfPath()
                        << "' --gtest_also_run_disabled_tests --gtest_filter=RecordStandIn.DISABLED_EndScreen\n";
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// A key typed on the terminal while a serial recording runs and the show waits for none ends the
// end screen early: the status line and the last line say so and when; the file is shorter.
TEST(RecordRun, StrayKeyFromTheTerminalIsNamed) {
  TempDir dir;
  const std::string file = dir.file("stray.mkv");
  const TerminalRun run = runOnTerminal(endScreenScript(dir),
                                        {{"VELMOR_RECORD", file}, {"VELMOR_RECORD_PIPES", ""}, {"VELMOR_KEYS", ""}},
                                        "velmor: recording", " ");
  ASSERT_EQ(run.status, 0) << run.seen;
  EXPECT_NE(run.seen.find(", a key typed at "), std::string::npos) << run.seen;
  const size_t last = run.seen.find("velmor: recorded " + quoted(file));
  ASSERT_NE(last, std::string::npos) << run.seen;
  EXPECT_NE(run.seen.find("(SPACE) went to the show and may have ended an effect early", last), std::string::npos)
      << run.seen;
  EXPECT_LT(static_cast<double>(greyFrames(file).size() / 48) / 60, 9.5);
}

// The spans are cut from the run's expected length: a program that does not say it (the stand-in,
// unlike the launcher) and no VELMOR_RECORD_LENGTH is recorded serially, with a line that says why.
TEST(RecordSpans, AProgramThatSaysNoLengthIsRecordedSerially) {
  TempDir dir;
  const std::string file = dir.file("serial.mkv");
  testsupport::RunResult run = recordStandIn(dir, file, "", "s4", {{"VELMOR_RECORD_SPANS", "3"}});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("velmor: recording serially: this program does not say how long it runs"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find(" in 3 spans"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("velmor: recorded " + quoted(file)), std::string::npos) << run.err;
  EXPECT_NE(streamOf(probeStreams(file), "video"), nullptr);
  EXPECT_FALSE(partsLeft(dir));
}

// On a terminal a recording in spans says once that it does not read the terminal, and then
// shows one line for the whole recording, rewritten in place: how much of the show is done
// across the spans, the rate and the time left.
TEST(RecordSpans, ProgressIsOneLineForTheWholeRecording) {
  TempDir dir;
  const std::string file = dir.file("progress.mkv");
  const std::string script = dir.file("stand-in");
  std::ofstream(script) << "#!/bin/sh\nexec env " << standInVariable << "=1 '" << selfPath()
                        << "' --gtest_also_run_disabled_tests --gtest_filter=RecordStandIn.DISABLED_FlashesWithMusic\n";
  fs::permissions(script, fs::perms::owner_all);
  const TerminalRun run = runOnTerminal(script, {{"VELMOR_RECORD", file}, {"VELMOR_RECORD_PIPES", ""},
                                                 {"VELMOR_RECORD_SPANS", "2"}, {"VELMOR_RECORD_LENGTH", "3"},
                                                 {"VELMOR_RECORD_QUALITY", "lossless"}, {cardVariable, "s4"}});
  ASSERT_EQ(run.status, 0) << run.seen;
  EXPECT_NE(run.seen.find("recording in 2 spans: the terminal is not read; the menu's answers come from VELMOR_KEYS"),
            std::string::npos) << run.seen;
  const size_t line = run.seen.find("\rvelmor: recording " + quoted(file) + " in 2 spans: ");
  ASSERT_NE(line, std::string::npos) << run.seen;
  const std::string status = run.seen.substr(line, run.seen.find('\033', line) - line);
  EXPECT_NE(status.find(" s of about 3 s, "), std::string::npos) << status;
  EXPECT_NE(status.find("x real time"), std::string::npos) << status;
  EXPECT_NE(run.seen.find("velmor: recorded " + quoted(file)), std::string::npos) << run.seen;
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
      command, {{"VELMOR_RECORD", "menu.mkv"}, {"VELMOR_RECORD_PIPES", ""}, serialRun, {"VELMOR_KEYS", "1:6"},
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
