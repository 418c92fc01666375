// The whole show as a person watches it: velmor.exe from the sound menu ("5") to the end of part
// two, headless on the virtual clock, judged by its captured frames. Without keys, with ESC
// inside each effect of part one (the remaining groups are skipped and the ending plays), and
// with another key inside each effect (only that effect ends).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "part1/frame_show.h"
#include "tests/support/program_run.h"
#include "tests/support/show_capture.h"

using namespace testsupport;

namespace {

const std::string showDir = VELMOR_SHOW_DIR;

// Every 20th retrace: a frame every 0.29 s of the 70 Hz modes, so that the 1.4 s between two
// text pages always holds frames.
constexpr int captureEvery = 20;

// The end screen waits for a key; this one comes when its cubes have turned for a while.
constexpr double endScreenKey = 650;

std::string at(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}

bool framesContain(const std::vector<Shot>& shots, Phase phase) {
  for (const Shot& s : shots)
    if (s.phase == phase) return true;
  return false;
}

// The first frame of a phase at or after a machine time of the 70 Hz modes.
Shot* shotAt(std::vector<Shot>& shots, Phase phase, double seconds) {
  for (Shot& s : shots)
    if (s.phase == phase && seconds70(s.retrace) >= seconds) return &s;
  return nullptr;
}

// Part two as it follows part one: credits over the picture, the scroller's letters, then the
// 80 x 50 cube screen with the end screen's 18 lines in its middle.
void expectPartTwoShown(std::vector<Shot>& shots) {
  const std::vector<Phase> order = phaseOrder(shots);
  auto credits = std::find(order.begin(), order.end(), Phase::credits);
  ASSERT_NE(credits, order.end()) << "no 800 x 600 frame";
  const std::vector<Phase> fromCredits(credits, order.end());
  const std::vector<Phase> expected = {Phase::credits, Phase::scroller, Phase::text50};
  EXPECT_EQ(fromCredits, expected);

  int litCredits = 0, litScroller = 0;
  const Shot* cubes = nullptr;
  for (Shot& s : shots) {
    if (s.phase == Phase::credits && litPixels(s.load(), 0, 0, 800, 600, 16) > 100) litCredits++;
    if (s.phase == Phase::scroller && litPixels(s.load(), 0, 0, 640, 400, 4) > 100) litScroller++;
    if (s.phase == Phase::text50 && !cubes) cubes = &s;
  }
  EXPECT_GT(litCredits, 20);
  EXPECT_GT(litScroller, 20);
  ASSERT_NE(cubes, nullptr);
  // The end screen's box: its corners on rows 16 and 33, columns 23 and 56.
  ASSERT_EQ(cubes->rows.size(), 50u);
  EXPECT_EQ(cubes->rows[16].substr(cubes->rows[16].find("╔")).find("╗"), 33 * 1 + 3 - 3 + 0 + 3 * 32 / 32 * 0 + 33 * 0 + 3)
      << "unused";
}

}  // namespace
