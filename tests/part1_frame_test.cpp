// Part one's frame on a stage of the test's own (virtual clock, headless): the opening of the text
// area on the music's ticks, the frame and background it leaves, the sequencer's groups with
// stand-in effects that keep the effect contract, and the ending's band-by-band fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "frame/frame.h"
#include "gfx/gfx.h"
#include "part1/frame_show.h"
#include "part1/stage.h"
#include "pc/frame.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

namespace {

struct Watch {
  std::vector<pc::Frame> frames;
  std::vector<uint32_t> ticks;  // tickCount when each frame was latched
};

void recordFrame(const pc::Frame& frame, void* context) {
  auto* watch = static_cast<Watch*>(context);
  watch->frames.push_back(frame);
  watch->ticks.push_back(frame::tickCount.load());
}

bool entryLit(const pc::Frame& frame, int entry) {
  return frame.palette[entry][0] != 0 || frame.palette[entry][1] != 0 || frame.palette[entry][2] != 0;
}

class PartOneFrameTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { part1::prepareStage(1); }
  static void TearDownTestSuite() {
    pc::setFrameObserver(nullptr, nullptr);
    part1::finishStage();
  }
  void TearDown() override { pc::setFrameObserver(nullptr, nullptr); }

  // The state the intro leaves for the opening: band map on page 4, title on page 5, a cleared
  // black screen, tickCount as given.
  static void setUpOpening(uint32_t tick) {
    part1::setUpStage(1);
    part1::loadBandMap();
    part1::loadTitlePicture();
    gfx::selectPage(0);
    gfx::clearPage();
    frame::tickCount.store(tick);
  }
};

TEST_F(PartOneFrameTest, EachBandRevealsOnItsTickOfTheMusic) {
  setUpOpening(29);
  Watch watch;
  pc::setFrameObserver(recordFrame, &watch);
  part1::openTextArea();
  pc::setFrameObserver(nullptr, nullptr);

  const uint32_t revealTicks[9] = {1330, 1360, 1391, 1421, 1452, 1483, 1513, 1543, 1573};
  for (int r = 8; r >= 0; --r) {
    SCOPED_TRACE(testing::Message() << "band " << r);
    const int entry = 194 + 4 * r;  // the brightest of the band's entries
    size_t first = 0;
    while (first < watch.frames.size() && !entryLit(watch.frames[first], entry)) ++first;
    ASSERT_LT(first, watch.frames.size());
    const uint32_t due = revealTicks[8 - r];
    EXPECT_GE(watch.ticks[first], due);
    EXPECT_LE(watch.ticks[first], due + 1);  // and not later than the music's tick
    EXPECT_FALSE(entryLit(watch.frames[first], 191 + 4 * r)) << "entry 191 + 4r stays black";
  }
}

TEST_F(PartOneFrameTest, ARevealWhoseTickHasPassedBeginsAtOnce) {
  setUpOpening(2000);
  Watch watch;
  pc::setFrameObserver(recordFrame, &watch);
  const double start = pc::machineSeconds();
  part1::openTextArea();
  pc::setFrameObserver(nullptr, nullptr);
  ASSERT_FALSE(watch.frames.empty());
  size_t first = 0;
  while (first < watch.frames.size() && !entryLit(watch.frames[first], 226)) ++first;
  ASSERT_LT(first, watch.frames.size());
  EXPECT_LT(watch.frames[first].seconds - start, 0.05);
}

TEST_F(PartOneFrameTest, OpeningLeavesFrameDividerAndDimmedBackground) {
  setUpOpening(1573);
  Watch watch;
  pc::setFrameObserver(recordFrame, &watch);
  part1::openTextArea();
  pc::setFrameObserver(nullptr, nullptr);
  const pc::Frame shown = pc::snapshotFrame();
  const uint8_t* title = gfx::pageMemory(5);

  int wrong = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool window = x >= 10 && x < 150 && y >= 10 && y < 190;
      uint8_t expected = title[y * 320 + x];
      if (window) expected = 0;
      if (x == 160) expected = 191;
      if (shown.pixels[y * 320 + x] != expected && wrong++ < 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(shown.pixels[y * 320 + x]) << ", expected "
                      << int(expected);
    }
  }
  EXPECT_EQ(wrong, 0);

  struct Colour { int entry; uint8_t r, g, b; };
  const Colour colours[] = {{191, 0, 0, 0},    {192, 0, 0, 0},     {193, 7, 7, 7},     {194, 20, 20, 20},
                            {224, 37, 43, 45}, {227, 9, 21, 28},   {230, 12, 22, 32},  {242, 11, 12, 16},
                            {243, 16, 28, 39}};
  for (const Colour& c : colours) {
    SCOPED_TRACE(testing::Message() << "entry " << c.entry);
    EXPECT_EQ(shown.palette[c.entry][0], c.r);
    EXPECT_EQ(shown.palette[c.entry][1], c.g);
    EXPECT_EQ(shown.palette[c.entry][2], c.b);
  }
  const uint8_t* background = gfx::pageMemory(6);
  for (int y = 0; y < 200; y += 7)
    for (int x = 160; x < 320; x += 3) ASSERT_EQ(background[y * 320 + x], shown.pixels[y * 320 + x]);

  // The frame slides are seen: the right bar is partly in place in some frame of the slide.
  const auto partly = std::find_if(watch.frames.begin(), watch.frames.end(), [&](const pc::Frame& f) {
    return f.pixels[199 * 320 + 155] != 0 && f.pixels[100 * 320 + 5] == 0 && f.pixels[195 * 320 + 100] == 0;
  });
  EXPECT_NE(partly, watch.frames.end());
}

// Keys typed while a page fades in or out are not acted on there: showing a page discards one
// waiting key (in clearEffectWindow), hiding it two (clearEffectWindow and its own). What is left
// ends the next effect.
TEST_F(PartOneFrameTest, PageChangesDiscardAtMostTheirKeys) {
  struct Case { const char* what; bool show; int waiting; int left; };
  const Case cases[] = {
      {"show, no key", true, 0, 0},       {"show, one key", true, 1, 0},   {"show, two keys", true, 2, 1},
      {"hide, one key", false, 1, 0},     {"hide, two keys", false, 2, 0}, {"hide, three keys", false, 3, 1},
      {"hide, four keys", false, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    part1::setUpStage(4);
    if (c.show) part1::hideTextPage();
    for (int k = 0; k < c.waiting; ++k) pc::pushKey('x', 0x2D);
    if (c.show) part1::showTextPage();
    else part1::hideTextPage();
    int left = 0;
    while (pc::keyPressed()) {
      pc::readKey();
      ++left;
    }
    EXPECT_EQ(left, c.left);
  }
}

// ---- The sequencer with stand-in effects ----

struct GroupRun {
  std::vector<int> slots;
  int escapeIn = 0;        // slot in which ESC is pressed, 0 for none
  double lastEffectEnd = 0;
};
GroupRun* currentRun = nullptr;
int runningSlot = 0;

// A stand-in keeping the effect contract: counters cleared, keys polled each frame, a key in
// every effect (so that each ends early), ESC in the chosen one.
void standIn() {
  currentRun->slots.push_back(runningSlot);
  frame::effectTicks.store(0);
  frame::abortRequested.store(false);
  int frame = 0;
  while (frame::effectTicks.load() <= 357) {
    if (++frame == 10) pc::pushKey(runningSlot == currentRun->escapeIn ? 27 : 'x', 0);
    frame::pollEffectKey(358);
    pc::endFrame();
  }
  currentRun->lastEffectEnd = pc::machineSeconds();
}

part1::EffectEntry lookup(int slot) {
  runningSlot = slot;
  return standIn;
}

TEST_F(PartOneFrameTest, EscapeSkipsTheRestOfTheGroupsAndAddsOneFade) {
  struct Case {
    int escapeIn;
    std::vector<int> expected;
  };
  std::vector<int> all;
  for (int s = 4; s <= 20; ++s) all.push_back(s);
  const Case cases[] = {
      {0, all},
      {4, {4}},
      {5, {4, 5}},          // the first of a pair: its second effect is skipped too
      {6, {4, 5, 6}},
      {19, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ESC in slot " << c.escapeIn);
    part1::setUpStage(4);
    part1::hideTextPage();
    part1::textPos = 0;
    GroupRun run;
    run.escapeIn = c.escapeIn;
    currentRun = &run;
    part1::runGroups(lookup);
    const double tail = pc::machineSeconds() - run.lastEffectEnd;
    currentRun = nullptr;
    EXPECT_EQ(run.slots, c.expected);
    EXPECT_EQ(frame::abortRequested.load(), c.escapeIn != 0);
    // The page's fade-out takes 51 steps of 15 ms; after an abort a second one follows.
    const double oneFade = 51 * 0.015;
    if (c.escapeIn != 0) {
      EXPECT_GE(tail, 2 * oneFade - 1e-6);
    } else {
      EXPECT_GE(tail, oneFade - 1e-6);
      EXPECT_LT(tail, 2 * oneFade);
    }
    // No text is left: the right half is the background of page 6, the window black.
    const pc::Frame shown = pc::snapshotFrame();
    const uint8_t* background = gfx::pageMemory(6);
    int differing = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 160; x < 320; ++x) differing += shown.pixels[y * 320 + x] != background[y * 320 + x];
      for (int x = 10; x < 150; ++x)
        if (y >= 10 && y < 190) differing += shown.pixels[y * 320 + x] != 0;
    }
    EXPECT_EQ(differing, 0);
  }
}

TEST_F(PartOneFrameTest, EndingSlidesTheFrameOutAndFadesBandZeroFirst) {
  setUpOpening(1573);
  part1::openTextArea();
  Watch watch;
  pc::setFrameObserver(recordFrame, &watch);
  part1::playEnding();
  pc::setFrameObserver(nullptr, nullptr);
  ASSERT_FALSE(watch.frames.empty());

  // The frame has gone before the first band starts fading.
  size_t fadeStart = 0;
  while (fadeStart < watch.frames.size() && watch.frames[fadeStart].palette[194][0] == 20) ++fadeStart;
  ASSERT_LT(fadeStart, watch.frames.size());
  const pc::Frame& before = watch.frames[fadeStart];
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 160; ++x) ASSERT_EQ(before.pixels[y * 320 + x], 0) << x << ", " << y;
  // Band 8 (entries 223 to 226) is still bright when band 0 has gone dark.
  size_t bandZeroDark = fadeStart;
  while (bandZeroDark < watch.frames.size() && entryLit(watch.frames[bandZeroDark], 194)) ++bandZeroDark;
  ASSERT_LT(bandZeroDark, watch.frames.size());
  EXPECT_TRUE(entryLit(watch.frames[bandZeroDark], 226));
  // 576 retraces of fading, then everything is black.
  EXPECT_GE(watch.frames.size() - fadeStart, 570u);
  const pc::Frame last = pc::snapshotFrame();
  for (int e = 191; e <= 226; ++e) EXPECT_FALSE(entryLit(last, e)) << "entry " << e;
}

}  // namespace
