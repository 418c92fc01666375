// Going anywhere in the show: the chapters a run of the show measures, the start at a moment
// (VELMOR_START) and the window's seek keys. A run that starts at a moment T, or that seeks to T
// from elsewhere (forward, and back by starting the show again), shows exactly the frames of
// the uninterrupted run from T on; the music goes on from the sample the uninterrupted run plays
// at T.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "frame/frame.h"
#include "host/sound/clock_sound.h"
#include "host/start/host_hooks.h"
#include "pc/board/machine_state.h"
#include "pc/chapters.h"
#include "pc/hooks.h"
#include "pc/machine.h"
#include "host/window/screenshot_name.h"
#include "pc/sound_player.h"
#include "tests/support/program_run.h"
#include "tests/support/show_capture.h"
#include "tests/support/x_harness.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

const std::string showDir = VELMOR_SHOW_DIR;
constexpr const char* keyless = "1:5 650:x";  // the menu answered "5", a key for the end screen

struct Chapter {
  std::string name;
  double seconds;
  std::string what;
};

std::vector<Chapter> readChapters(const std::string& path) {
  std::vector<Chapter> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    out.push_back({line.substr(0, a), std::stod(line.substr(a + 1, b - a - 1)), line.substr(b + 1)});
  }
  return out;
}

std::vector<Chapter> measure(const std::string& keys) {
  TempDir dir;
  const RunResult r = runShow(showDir, keys, "", 20, {{"VELMOR_CHAPTERS", dir.file("chapters.txt")}});
  EXPECT_EQ(r.status, 0) << r.err;
  return readChapters(dir.file("chapters.txt"));
}

const std::vector<Chapter>& keylessChapters() {
  static const std::vector<Chapter> chapters = measure(keyless);
  return chapters;
}

double chapterSeconds(const std::string& name) {
  for (const Chapter& c : keylessChapters())
    if (c.name == name) return c.seconds;
  ADD_FAILURE() << "no chapter " << name;
  return 0;
}

std::string decimal(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// The captured files of a folder with their bytes, by name.
std::map<std::string, std::string> capturedFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : listFiles(dir, "frame-")) files[name] = readFile(dir + "/" + name);
  return files;
}

uint64_t retraceOf(const std::string& name) { return std::stoull(name.substr(6, 7)); }

TEST(ShowChapters, EveryMomentOfTheShowInOrderWithTheLabsNames) {
  std::vector<std::string> expected = {"menu"};
  for (int slot = frame::firstSlot; slot <= frame::lastSlot; slot++) expected.push_back(frame::slotTable[slot].name);
  for (const char* name : {"ending", "credits", "scroller", "endscreen"}) expected.push_back(name);
  const std::vector<Chapter>& chapters = keylessChapters();
  std::vector<std::string> names;
  for (const Chapter& c : chapters) names.push_back(c.name);
  EXPECT_EQ(names, expected);
  ASSERT_FALSE(chapters.empty());
  EXPECT_EQ(chapters.front().seconds, 0.0) << "the menu is the machine's first moment";
  for (size_t i = 1; i < chapters.size(); i++) {
    EXPECT_GT(chapters[i].seconds, chapters[i - 1].seconds) << chapters[i].name;
    EXPECT_FALSE(chapters[i].what.empty()) << chapters[i].name;
  }
  // the effects beside the text run their slot's length: 357 ticks, twice that for the long ones
  for (size_t i = 4; i + 1 < chapters.size() && i <= 20; i++) {
    const double ticks = (chapters[i + 1].seconds - chapters[i].seconds) * 1193182.0 / 65536.0;
    EXPECT_GE(ticks, frame::slotTable[i].endTick) << chapters[i].name;
  }
}

TEST(ShowChapters, AreMeasuredOnTheRunsOwnClock) {
  // the menu answered two seconds later (after its question is on the screen, where the first
  // answer waited for it): every chapter after the menu begins later by one same amount (within a
  // timer tick: part one's ticks keep the machine's own phase)
  const std::vector<Chapter> later = measure("3:5 652:x");
  const std::vector<Chapter>& chapters = keylessChapters();
  ASSERT_EQ(later.size(), chapters.size());
  ASSERT_GT(later.size(), 2u);
  const double shift = later[1].seconds - chapters[1].seconds;
  EXPECT_GT(shift, 0.5);
  EXPECT_LE(shift, 2.0);
  for (size_t i = 1; i < chapters.size(); i++)
    EXPECT_NEAR(later[i].seconds - chapters[i].seconds, shift, 0.06) << chapters[i].name;
}

// The measured list is kept for each copy of the show files: two copies used in turn (an
// installed show and a build) are measured once each, not again at every change between them.
TEST(ShowChapters, AreKeptForEachCopyOfTheShow) {
  TempDir cache, copy;
  copyShowFiles(showDir, copy, {"velmor.exe", "velmor1.dat", "velmor2.dat", "velmor1.s3m", "velmor2.s3m"});
  const Environment startAt = {{"XDG_CACHE_HOME", cache.path()}, {"VELMOR_START", "endscreen"}};
  const std::string lists = cache.file("velmor");
  ASSERT_EQ(runShow(showDir, keyless, "", 1, startAt).status, 0);
  const std::vector<std::string> first = listFiles(lists, "chapters-");
  ASSERT_EQ(first.size(), 1u);
  const auto measuredAt = std::filesystem::last_write_time(lists + "/" + first[0]);
  ASSERT_EQ(runShow(copy.path(), keyless, "", 1, startAt).status, 0);
  EXPECT_EQ(listFiles(lists, "chapters-").size(), 2u) << "a list for each copy";
  ASSERT_EQ(runShow(showDir, keyless, "", 1, startAt).status, 0);
  EXPECT_EQ(std::filesystem::last_write_time(lists + "/" + first[0]), measuredAt) << "the first copy's list was measured again";
  EXPECT_EQ(listFiles(lists, "chapters-").size(), 2u);
}

// A start at T captures nothing before T, and from T on exactly what the run from power-on shows.
struct Moment {
  const char* what;
  std::string start;  // VELMOR_START
  double seconds;     // where it is
};

TEST(ShowStart, FramesFromTheMomentOnAreTheUninterruptedRunsFrames) {
  const std::vector<Moment> moments = {
      {"inside the intro", "45.5", 45.5},
      {"in the middle of an effect", "269.25", 269.25},
      {"on a text page's fade before the next effect", decimal(chapterSeconds("cube") - 0.6),
       chapterSeconds("cube") - 0.6},
      {"in part two's credits", "521", 521},
      {"in the end scroller", "571.7", 571.7},
      {"an effect by its name", "torus", chapterSeconds("torus")},
      {"the end screen by its name", "endscreen", chapterSeconds("endscreen")},
  };
  constexpr double span = 1.5;  // seconds of frames compared, every retrace
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.what);
    TempDir reference, started;
    const std::string to = decimal(m.seconds + span);
    const RunResult r = runShow(showDir, keyless, reference.path(), 1,
                                {{"VELMOR_CAPTURE_FROM", decimal(m.seconds)}, {"VELMOR_CAPTURE_TO", to}});
    ASSERT_EQ(r.status, 0) << r.err;
    const RunResult s = runShow(showDir, keyless, started.path(), 1, {{"VELMOR_START", m.start}, {"VELMOR_CAPTURE_TO", to}});
    ASSERT_EQ(s.status, 0) << s.err;
    const auto want = capturedFiles(reference.path()), got = capturedFiles(started.path());
    ASSERT_GT(want.size(), 40u);
    EXPECT_EQ(got.size(), want.size());
    size_t same = 0;
    for (const auto& [name, bytes] : want) {
      const auto found = got.find(name);
      if (found != got.end() && found->second == bytes) same++;
    }
    EXPECT_EQ(same, want.size()) << "frames equal to the uninterrupted run's";
    // nothing of the replay was captured: the first frame is the first at or after T
    EXPECT_EQ(got.begin()->first, want.begin()->first);
  }
}

TEST(ShowStart, BadValuesAreRefusedBeforeTheShowRuns) {
  struct Case { std::string value; std::string shown; };
  const std::vector<Case> cases = {
      {"nosuchchapter", "\"nosuchchapter\""}, {"-3", "\"-3\""}, {"3601", "\"3601\""},
      {"Torus", "\"Torus\""}, {"1e2", "\"1e2\""}, {"torus\x1b[2J", "\"torus\\x1b[2J\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TempDir capture;
    const RunResult r = runShow(showDir, keyless, capture.path(), 1, {{"VELMOR_START", c.value}});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("VELMOR_START: bad value " + c.shown), std::string::npos) << r.err;
    EXPECT_TRUE(listFiles(capture.path(), "frame-").empty()) << "the show did not run";
  }
  // a name of the show names the chapters it accepts
  const RunResult r = runShow(showDir, keyless, "", 1, {{"VELMOR_START", "nosuchchapter"}});
  EXPECT_NE(r.err.find("torus"), std::string::npos) << r.err;
}

// A show started again for a seek back opens its window beside its replay; should the window not
// open after all (here: no X server where the display says), one line says so and the show goes
// on to its end without a picture, its frames captured as ever.
TEST(ShowStart, AShowStartedAgainWithoutItsWindowGoesOn) {
  TempDir capture;
  const RunResult r = runShow(showDir, keyless, capture.path(), 1,
                              {{"VELMOR_RESTARTED", "1"}, {"VELMOR_VIDEO", "window"}, {"DISPLAY", ":59999"},
                               {"VELMOR_START", "endscreen"}, {"VELMOR_CAPTURE_FROM", decimal(chapterSeconds("endscreen"))}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("velmor: no window could be opened; going on without a picture\n"), std::string::npos) << r.err;
  EXPECT_FALSE(listFiles(capture.path(), "frame-").empty()) << "the show went on to its end screen";
}

// The music after a start goes on where the uninterrupted run's music stands: the output's pacer,
// started at the module's start and first asked at T, plays the module's frames from T on.
TEST(ShowStart, MusicGoesOnFromTheSampleOfTheMoment) {
  const std::string module = showDir + "/velmor1.s3m";
  std::vector<int16_t> whole;
  constexpr double wholeSeconds = 8;
  const std::vector<double> moments = {0.5, 3.25, 6.0};
  auto play = [&] {
    player::setDefaults();
    ASSERT_EQ(player::applyOption("s1"), player::Error::none);
    ASSERT_EQ(player::init(), player::Error::none);
    ASSERT_EQ(player::playModule(module.c_str()), player::Error::none);
  };
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("MIDAS");
  host::connectHost();  // the player checks the host's sound output, as after start-up
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(showDir.c_str()), 0);
  play();
  const uint32_t rate = player::outputRate();
  whole.assign(static_cast<size_t>(wholeSeconds * rate) * 2, 0);
  for (size_t done = 0; done < whole.size() / 2; done += 1024)
    ASSERT_TRUE(player::renderNext(whole.data() + 2 * done, static_cast<uint32_t>(std::min<size_t>(1024, whole.size() / 2 - done))));
  player::close();
  for (double t : moments) {
    SCOPED_TRACE(t);
    play();
    host::SoundPacer pacer(rate, [](int16_t* s, uint32_t n, void*) { player::renderNext(s, n); }, nullptr);
    const int64_t startNs = 2'000'000'000;  // the module started at machine time 2 s
    pacer.start(startNs);
    std::vector<int16_t> out(2 * 4096);
    pacer.fill(out.data(), 4096, startNs + std::llround(t * 1e9), 0, false);
    const auto first = static_cast<size_t>(std::llround(t * rate));
    size_t equal = 0;
    for (size_t i = 0; i < out.size(); i++) equal += out[i] == whole[2 * first + i];
    EXPECT_EQ(equal, out.size()) << "samples equal to the uninterrupted music's from T on";
    player::close();
  }
  ASSERT_EQ(chdir(cwd), 0);
}

// The music a replay passes is mixed beside it: the output opened where the replay ends (on
// the real clock) begins at the module's frame the replay's time has reached, much of the way
// from the module's start (not minutes of music to mix before anything is heard), and from the
// moment on it plays exactly the uninterrupted music's samples.
[[noreturn]] void musicAlongAReplay() {
  constexpr double moment = 6.0;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("VELMOR_CLOCK", "virtual", 1);
  setenv("VELMOR_VIDEO", "headless", 1);
  unsetenv("MIDAS");
  unsetenv("VELMOR_START");
  if (chdir(showDir.c_str()) != 0) std::_Exit(10);
  pc::bootMachine(pc::Role::tool);
  auto play = [] {
    player::setDefaults();
    if (player::applyOption("s1") != player::Error::none || player::init() != player::Error::none ||
        player::playModule("velmor1.s3m") != player::Error::none)
      std::_Exit(11);
  };
  play();
  const uint32_t rate = player::outputRate();
  std::vector<int16_t> whole(static_cast<size_t>((moment + 1) * rate) * 2);
  for (size_t done = 0; done < whole.size() / 2; done += 1024)
    player::renderNext(whole.data() + 2 * done, static_cast<uint32_t>(std::min<size_t>(1024, whole.size() / 2 - done)));
  player::close();

  static pc::SoundRender opened = nullptr;
  static int64_t firstFrameNs = -1;
  pc::hostHooks().openSoundAt = [](uint32_t, pc::SoundRender render, void*, int64_t first) {
    opened = render;
    firstFrameNs = first;
    return true;
  };
  const int64_t startNs = pc::machineNs();
  const int64_t targetNs = startNs + std::llround(moment * 1e9);
  pc::armReplay(true, targetNs, nullptr);
  pc::machine().replay.clockAfter = pc::ClockMode::realClock;
  play();
  // the replay's time moves as a program's waits move it, the mixing beside it
  for (int64_t t = startNs; t < targetNs; t += 250'000'000) {
    pc::waitUntilNs(t);
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(200ms);  // (the mixing needs a few milliseconds a second of music)
  pc::waitUntilNs(targetNs);  // the replay ends: the output opens
  if (opened == nullptr || pc::replaying()) std::_Exit(12);
  // the mixing kept up with the replay to within a second, and never went past its moment
  if (firstFrameNs < targetNs - 1'000'000'000 || firstFrameNs > targetNs) std::_Exit(13);
  host::SoundPacer pacer(rate, opened, nullptr);
  pacer.start(firstFrameNs);
  std::vector<int16_t> out(2 * 4096);
  pacer.fill(out.data(), 4096, targetNs, 0, false);
  const auto first = static_cast<size_t>(std::llround(moment * rate));
  for (size_t i = 0; i < out.size(); i++)
    if (out[i] != whole[2 * first + i]) std::_Exit(14);
  std::_Exit(3);
}

TEST(ShowStart, TheMusicAReplayPassesIsMixedBesideIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(musicAlongAReplay(), ::testing::ExitedWithCode(3), "");
}

// A screenshot's name: the chapter (as a file's name takes it), the show's time in minutes and
// seconds, the date and time it was taken.
TEST(ScreenshotName, CarriesTheChapterAndTheShowsTime) {
  std::tm taken{};
  taken.tm_year = 2027 - 1900;
  taken.tm_mon = 0;
  taken.tm_mday = 4;
  taken.tm_hour = 10;
  taken.tm_min = 45;
  taken.tm_sec = 46;
  struct Case {
    const char* chapter;
    int64_t ns;
    const char* stem;
  };
  const Case cases[] = {
      {"torus", 95'400'000'000, "velmor-torus-1m35s-20270104-104546"},
      {"ripple", 59'999'999'999, "velmor-ripple-0m59s-20270104-104546"},    // whole seconds, not rounded up
      {"menu", 0, "velmor-menu-0m00s-20270104-104546"},
      {"endscreen", 3'600'000'000'000, "velmor-endscreen-60m00s-20270104-104546"},
      {"", 5'000'000'000, "velmor-0m05s-20270104-104546"},                  // no chapter: left out
      {nullptr, 5'000'000'000, "velmor-0m05s-20270104-104546"},
      {"a/b c", 61'000'000'000, "velmor-a-b-c-1m01s-20270104-104546"},     // no folder made of a name
      {"Cube", -1, "velmor-cube-0m00s-20270104-104546"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    EXPECT_EQ(host::present::screenshotStem(c.chapter, c.ns, taken), c.stem);
  }
}

// The window's seek keys on a paced virtual clock (deterministic frames in a window): Page Down
// runs on to the next chapter, Left starts the show again from power-on and replays to ten
// seconds back; the frames after each jump are the uninterrupted run's.
class SeekWindow : public XDisplayTest {};

TEST_F(SeekWindow, NextChapterAndTenSecondsBackShowTheUninterruptedRunsFrames) {
  const double torus = chapterSeconds("torus");
  TempDir capture;
  Environment env = windowSettings();
  env.push_back({"VELMOR_CLOCK", "virtual"});
  env.push_back({"VELMOR_KEYS", keyless});
  env.push_back({"VELMOR_START", "cloudlogo"});
  env.push_back({"VELMOR_CAPTURE", capture.path()});
  env.push_back({"VELMOR_CAPTURE_EVERY", "1"});
  env.push_back({"VELMOR_CAPTURE_TO", decimal(torus + 3)});
  TempDir shots;
  env.push_back({"VELMOR_SCREENSHOTS", shots.path()});
  Process p;
  start(p, {showDir + "/velmor.exe"}, env, showDir);
  ::Window w = x.find("Velmor - cloudlogo at 0:58", 30s);
  ASSERT_NE(w, 0u) << "the title names the moment started at\n" << p.output;
  std::this_thread::sleep_for(1s);
  x.type(w, XK_Next);
  ASSERT_NE(x.find("Velmor - torus at 1:33", 10s), 0u) << p.output;
  // a screenshot taken there, once the show stands in it, is named by the chapter and the show's
  // time
  const std::string inTorus = capture.file(frameName(static_cast<uint64_t>((torus + 0.5) * 70.086)));
  for (int k = 0; k < 100 && readFile(inTorus).empty(); k++) std::this_thread::sleep_for(50ms);
  x.type(w, XK_F12);
  ASSERT_TRUE(p.waitForOutput(".png\n", 10s)) << p.output;
  const size_t shotAt = p.output.find(shots.path() + "/velmor-torus-1m3");
  ASSERT_NE(shotAt, std::string::npos) << p.output;
  const std::string shot = p.output.substr(shotAt, p.output.find(".png\n", shotAt) + 4 - shotAt);
  const int shotSecond = shot[shots.path().size() + 17] - '0';
  EXPECT_TRUE(shotSecond >= 3 && shotSecond <= 5) << shot;
  EXPECT_FALSE(readFile(shot).empty()) << shot;
  std::this_thread::sleep_for(2s);
  const auto beforeBack = capturedFiles(capture.path());
  x.type(w, XK_Left);  // back: the show starts again and replays to ten seconds before
  bool named = false;  // ten seconds before the moment the key came, about 1:35
  for (int k = 0; k < 30 && !named; k++)
    for (const char* t : {"Velmor - cloudlogo at 1:24", "Velmor - cloudlogo at 1:25", "Velmor - cloudlogo at 1:26"})
      if (!named && x.find(t, 150ms) != 0) named = true;
  EXPECT_TRUE(named) << p.output;
  // the show runs on at its own pace to the end of the capture; then the window is closed
  const std::string last = capture.file(frameName(static_cast<uint64_t>((torus + 3) * 70.086) - 1));
  for (int k = 0; k < 300 && readFile(last).empty(); k++) std::this_thread::sleep_for(100ms);
  if (const ::Window now = x.find("Velmor", 5s)) x.close(now);
  EXPECT_EQ(p.wait(30s), 0) << p.output;

  // the frames of the run seeked to, against the uninterrupted run's over the same retraces
  TempDir reference;
  const RunResult r = runShow(showDir, keyless, reference.path(), 1,
                              {{"VELMOR_CAPTURE_FROM", decimal(chapterSeconds("cloudlogo"))},
                               {"VELMOR_CAPTURE_TO", decimal(torus + 3)}});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto want = capturedFiles(reference.path());
  const auto got = capturedFiles(capture.path());
  const uint64_t torusRetrace = static_cast<uint64_t>(std::ceil(torus * 70.086));
  size_t compared = 0, same = 0;
  for (const auto& [name, bytes] : got) {
    const auto found = want.find(name);
    compared++;
    if (found != want.end() && found->second == bytes) same++;
  }
  EXPECT_EQ(same, compared) << "every frame shown is the uninterrupted run's frame of its retrace";
  // the seek forward skipped frames: the rest of cloudlogo was never shown
  EXPECT_LT(beforeBack.size(), want.size()) << "the forward seek skipped the rest of cloudlogo";
  // after the seek back the show ran on to the capture's end: the last seconds are all there
  size_t lastSeconds = 0;
  for (const auto& [name, bytes] : got) lastSeconds += retraceOf(name) >= torusRetrace;
  EXPECT_GE(lastSeconds, 3u * 70 - 2);
}

// A chapter is gone to by its name: the replay ends at the chapter's start however far this run's
// timing is from the measured list (on the real clock a part's start-up takes the host's own
// time, so part two begins later than in the virtual run the list comes from). Here the list says
// the credits begin three seconds before they do: Page Down in the ending still shows the credits
// from their first frame, and nothing of the seconds before them.
TEST_F(SeekWindow, NextChapterGoesToTheChaptersStartWhereverTheListPutsIt) {
  const double credits = chapterSeconds("credits");
  TempDir cache;
  // the list measured into a cache of the test's own (a start by a name measures it) ...
  const RunResult made = runShow(showDir, keyless, "", 1, {{"XDG_CACHE_HOME", cache.path()}, {"VELMOR_START", "endscreen"}});
  ASSERT_EQ(made.status, 0) << made.err;
  // ... and moved: the credits three seconds early
  const std::vector<std::string> lists = listFiles(cache.file("velmor"), "chapters-");
  ASSERT_EQ(lists.size(), 1u);
  const std::string list = cache.file("velmor/" + lists[0]);
  std::string text = readFile(list), moved;
  ASSERT_NE(text.find("\ncredits\t"), std::string::npos) << text;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("credits\t", 0) == 0) line = "credits\t" + decimal(credits - 3) + line.substr(line.find('\t', 8));
    moved += line + "\n";
  }
  std::ofstream(list, std::ios::trunc) << moved;

  TempDir capture;
  Environment env = windowSettings();
  env.push_back({"XDG_CACHE_HOME", cache.path()});
  env.push_back({"VELMOR_CLOCK", "virtual"});
  env.push_back({"VELMOR_KEYS", keyless});
  env.push_back({"VELMOR_START", "ending"});
  env.push_back({"VELMOR_CAPTURE", capture.path()});
  env.push_back({"VELMOR_CAPTURE_EVERY", "1"});
  env.push_back({"VELMOR_CAPTURE_TO", decimal(credits + 1.5)});
  Process p;
  start(p, {showDir + "/velmor.exe"}, env, showDir);
  const ::Window w = x.find("Velmor - ending at 8:10", 30s);
  ASSERT_NE(w, 0u) << p.output;
  std::this_thread::sleep_for(1s);
  const auto beforeKey = capturedFiles(capture.path());
  x.type(w, XK_Next);
  // the show runs on to the capture's end
  TempDir reference;
  const RunResult r = runShow(showDir, keyless, reference.path(), 1,
                              {{"VELMOR_CAPTURE_FROM", decimal(credits)}, {"VELMOR_CAPTURE_TO", decimal(credits + 1.5)}});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto want = capturedFiles(reference.path());
  ASSERT_FALSE(want.empty());
  const std::string last = capture.file(want.rbegin()->first);
  for (int k = 0; k < 300 && readFile(last).empty(); k++) std::this_thread::sleep_for(100ms);
  if (const ::Window now = x.find("Velmor", 5s)) x.close(now);
  EXPECT_EQ(p.wait(30s), 0) << p.output;

  const uint64_t first = retraceOf(want.begin()->first);  // the credits' first frame
  const auto got = capturedFiles(capture.path());
  size_t skippedShown = 0, same = 0, after = 0;
  for (const auto& [name, bytes] : got) {
    if (retraceOf(name) < first) {
      skippedShown += beforeKey.count(name) == 0;
      continue;
    }
    after++;
    const auto found = want.find(name);
    if (found != want.end() && found->second == bytes) same++;
  }
  // (the frames latched while the key travels to the program: a few at most)
  EXPECT_LE(skippedShown, 20u) << "frames shown between the key and the credits";
  EXPECT_EQ(same, after) << "every frame from the credits on is the uninterrupted run's";
  EXPECT_EQ(after, want.size()) << "the credits are shown from their first frame";
}

}  // namespace
