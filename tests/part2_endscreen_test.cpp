// The end text screen as it appears: 80 x 50 cells tiled with blocks that all show the same
// rotating cube, the end screen standing on rows 16..33, and the plain 80 x 25 screen at the end.
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "part2/part2.h"
#include "part2_fixture.h"
#include "pc/keyboard.h"
#include "pc/video.h"

using namespace part2test;

namespace {

// End-screen line i (1..18): 34 characters that differ from line to line and from the cube
// characters (91..171), then CR LF.
std::string endScreenLine(int i) {
  std::string line = "*" + std::string(32, static_cast<char>('A' + i - 1)) + "*";
  return line + "\r\n";
}

class EndScreenTest : public ::testing::Test {
 protected:
  FakeArchive archiveFile;
  void SetUp() override {
    for (int i = 1; i <= 18; i++) archiveFile.put(endScreenAt + 36 * (i - 1), endScreenLine(i));
    archiveFile.install();
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);   // no terminal to type on
    bootOnce();
    gfx::setMode13h();
    for (uint8_t n = 4; n <= 6; n++) gfx::allocPage(n);
  }
};

// The 9 x 8 pixels of text cell (column, row) in an 80 x 50 frame.
std::vector<uint8_t> cellPixels(const pc::Frame& frame, int column, int row) {
  std::vector<uint8_t> out;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 9; x++) out.push_back(pixel(frame, column * 9 + x, row * 8 + y));
  return out;
}

bool inEndScreen(int column, int row) { return row >= 16 && row <= 33 && column >= 23 && column <= 56; }

// Every visible cell of every block shows what the same cell of the last block (columns 71..79,
// rows 40..48, never overlapped) shows; that block shows the cube's bitmap.
void expectSameCubeInEveryBlock(const pc::Frame& frame) {
  ASSERT_EQ(frame.textRows.size(), 50u);
  const uint8_t background = pixel(frame, 0, 49 * 8);   // row 49 stays empty
  int lit = 0;
  const gfx::Page bitmap = gfx::pageMemory(4);
  for (int r = 1; r <= 9; r++)
    for (int c = 1; c <= 9; c++)
      for (int y = 0; y < 8; y++)
        for (int b = 0; b < 8; b++) {
          const bool on = pixel(frame, (71 + c - 1) * 9 + b, (40 + r - 1) * 8 + y) != background;
          lit += on;
          ASSERT_EQ(on, bitmap[(8 * (r - 1) + y) * 320 + 8 * (c - 1) + b] != 10) << c << "," << r;
        }
  EXPECT_GT(lit, 60);
  int differing = 0;
  for (int bx = 0; bx <= 9; bx++)
    for (int by = 0; by <= 5; by++)
      for (int r = 1; r <= (by == 5 ? 9 : 8); r++)
        for (int c = 1; c <= (bx == 9 ? 9 : 8); c++) {
          const int column = 8 * bx + c - 2, row = 8 * by + r - 1;
          if (column < 0 || inEndScreen(column, row)) continue;
          differing += cellPixels(frame, column, row) != cellPixels(frame, 71 + c - 1, 40 + r - 1);
        }
  EXPECT_EQ(differing, 0);
}

void expectEndScreenAt(const pc::Frame& frame, int firstRow) {
  for (int i = 1; i <= 18; i++) {
    const auto row = cells(frame.textRows.at(firstRow + i - 1));
    EXPECT_EQ(cellText(row, 23, 34), endScreenLine(i).substr(0, 34)) << "line " << i;
  }
}

TEST_F(EndScreenTest, BlocksAnimateTheSameCubeAroundTheFixedEndScreen) {
  struct Seen {
    int frames = 0, moved = 0;
    std::vector<uint8_t> lastPixels;
  } seen;
  FrameWatch watch([&](const pc::Frame& frame) {
    if (frame.textRows.size() != 50) return;
    seen.frames++;
    expectEndScreenAt(frame, 16);
    // The CR LF after each line never shows: column 57 keeps its block character.
    const auto row16 = cells(frame.textRows.at(16));
    EXPECT_NE(row16.at(57), "\u266A");
    EXPECT_NE(row16.at(58), "\u25D9");
    if (!seen.lastPixels.empty() && seen.lastPixels != frame.pixels) seen.moved++;
    seen.lastPixels = frame.pixels;
    if (seen.frames == 20) pc::pushKey(' ', 0x39);
  });
  part2::animateEndBlocks();
  const pc::Frame frame = pc::snapshotFrame();
  EXPECT_GE(seen.frames, 20);
  EXPECT_GE(seen.moved, 15);
  EXPECT_EQ(frame.width, 720);
  EXPECT_EQ(frame.height, 400);
  expectSameCubeInEveryBlock(frame);
  expectEndScreenAt(frame, 16);
  EXPECT_FALSE(pc::keyPressed());   // the key that ended it was read
}

TEST_F(EndScreenTest, AKeyPressedBeforeTheLoopEndsItAfterTheFirstFrame) {
  pc::pushKey(' ', 0x39);
  part2::animateEndBlocks();
  const pc::Frame frame = pc::snapshotFrame();
  expectSameCubeInEveryBlock(frame);
  EXPECT_FALSE(pc::keyPressed());
}

TEST_F(EndScreenTest, FinalScreenIs80x25WithOnlyTheEndScreenOnRows1To18) {
  pc::pushKey(' ', 0x39);
  part2::animateEndBlocks();
  part2::showFinalEndScreen();
  const pc::Frame frame = pc::snapshotFrame();
  ASSERT_EQ(frame.textRows.size(), 25u);
  EXPECT_EQ(frame.height, 400);
  expectEndScreenAt(frame, 1);
  for (int row = 0; row < 25; row++) {
    const auto line = cells(frame.textRows[row]);
    const bool endRow = row >= 1 && row <= 18;
    for (size_t column = 0; column < line.size(); column++) {
      if (endRow && column >= 23 && column <= 56) continue;
      EXPECT_EQ(line[column], " ") << row << "," << column;
    }
  }
}

// What the end screen leaves on a terminal: during the animation the cube blocks are pictures,
// not text, so only the end screen's 18 lines read (at column 23, the screen's blank rows above
// and below left out); after the key the plain screen reads the same lines, and nothing else.
TEST_F(EndScreenTest, TheTerminalReadsOnlyTheEndScreenLinesDuringAndAfterTheAnimation) {
  std::vector<std::string> expected;
  for (int i = 1; i <= 18; i++) expected.push_back(std::string(23, ' ') + endScreenLine(i).substr(0, 34));
  std::vector<std::string> duringAnimation;
  FrameWatch watch([&](const pc::Frame& frame) {
    if (frame.textRows.size() != 50 || !duringAnimation.empty()) return;
    duringAnimation = pc::readableTextRows();
    pc::pushKey(' ', 0x39);
  });
  part2::animateEndBlocks();
  EXPECT_EQ(duringAnimation, expected);
  part2::showFinalEndScreen();
  EXPECT_EQ(pc::readableTextRows(), expected);
}

// Nobody can press a key (headless, stdin not a terminal, no scripted keys): the cubes spin for
// ten seconds of machine time and the show goes on to its end.
TEST_F(EndScreenTest, UnattendedTheCubesSpinTenSecondsThenEnd) {
  ASSERT_FALSE(pc::keyCanArrive());
  int frames = 0;
  FrameWatch watch([&](const pc::Frame& frame) { frames += frame.textRows.size() == 50; });
  const double start = pc::machineSeconds();
  part2::animateEndBlocks();
  EXPECT_GE(pc::machineSeconds() - start, 10.0);
  EXPECT_LT(pc::machineSeconds() - start, 10.2);
  EXPECT_GT(frames, 600);
}

}  // namespace
