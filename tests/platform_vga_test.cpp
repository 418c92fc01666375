// The VGA adapter and its BIOS inside one program on the virtual clock: DAC port sequences,
// the default palettes, the retrace seen through port 3DAh, the BIOS scroll of rows below the
// screen, the console output, the attribute controller, blanking, the VESA services and the
// planar read map.
#include <gtest/gtest.h>
#include <poll.h>

#include <array>
#include <cstring>
#include <cmath>
#include <string>
#include <vector>

#include "pc/board/machine_state.h"
#include "pc/frame.h"
#include "pc/machine.h"
#include "pc/svga.h"
#include "pc/video.h"

namespace {

class Vga : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pc::bootMachine(pc::Role::tool); }
  void SetUp() override { pc::biosSetMode(0x03); }
};

void waitRetrace() {
  while (pc::inPort(0x3DA) & 0x08) {}
  while (!(pc::inPort(0x3DA) & 0x08)) {}
}

std::array<uint8_t, 3> dacEntry(uint8_t index) {
  std::array<uint8_t, 3> rgb{};
  pc::biosReadDacBlock(index, 1, rgb.data());
  return rgb;
}

std::string cells(int row, int from, int count) {
  std::string s;
  for (int c = from; c < from + count; c++) s.push_back(static_cast<char>(pc::textMemory()[(row * 80 + c) * 2]));
  return s;
}

TEST_F(Vga, DacWritesAdvanceTheIndexAndKeepSixBits) {
  pc::outPort(0x3C8, 254);
  const uint8_t values[] = {1, 2, 3, 4, 5, 0xFF, 7, 8, 9};  // entries 254, 255, then 0
  for (uint8_t v : values) pc::outPort(0x3C9, v);
  EXPECT_EQ(dacEntry(254), (std::array<uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(dacEntry(255), (std::array<uint8_t, 3>{4, 5, 63}));
  EXPECT_EQ(dacEntry(0), (std::array<uint8_t, 3>{7, 8, 9}));
  pc::outPort(0x3C7, 255);
  std::vector<uint8_t> read;
  for (int i = 0; i < 6; i++) read.push_back(pc::inPort(0x3C9));
  EXPECT_EQ(read, (std::vector<uint8_t>{4, 5, 63, 7, 8, 9}));
  uint8_t block[6];
  pc::biosReadDacBlock(255, 2, block);  // wraps from 255 to 0
  EXPECT_EQ(std::vector<uint8_t>(block, block + 6), read);
}

TEST_F(Vga, ModeSetsLoadTheirDefaultPalettes) {
  struct Case { uint8_t mode, index; std::array<uint8_t, 3> rgb; } cases[] = {
      {0x03, 0x00, {0, 0, 0}},    {0x03, 0x07, {42, 42, 42}}, {0x03, 0x14, {42, 21, 0}},
      {0x03, 0x38, {21, 21, 21}}, {0x03, 0x3F, {63, 63, 63}}, {0x03, 0x3C, {63, 21, 21}},
      {0x13, 0x06, {42, 21, 0}},  {0x13, 0x08, {21, 21, 21}}, {0x13, 0x17, {24, 24, 24}},
      {0x13, 0x24, {63, 0, 63}},  {0x13, 0x34, {0, 63, 63}},  {0x13, 0x37, {0, 16, 63}},
      {0x13, 0x38, {31, 31, 63}}, {0x13, 0xF7, {11, 12, 16}}, {0x13, 0xF8, {0, 0, 0}}};
  for (const Case& c : cases) {
    pc::outPort(0x3C8, c.index);  // spoil the entry: the mode set must load it again
    for (int i = 0; i < 3; i++) pc::outPort(0x3C9, 33);
    pc::biosSetMode(c.mode);
    EXPECT_EQ(dacEntry(c.index), c.rgb) << int(c.mode) << " " << int(c.index);
  }
}

TEST_F(Vga, RetracesComeAtTheModesRate) {
  struct Case { bool svga; double hz; } cases[] = {{false, 70.086}, {true, 60.317}};
  for (const Case& c : cases) {
    if (c.svga) pc::graphInit(pc::installUserDriver("svga256"), 3, "");
    else pc::biosSetMode(0x13);
    waitRetrace();
    double start = pc::machineSeconds();
    for (int i = 0; i < 100; i++) waitRetrace();
    EXPECT_NEAR((pc::machineSeconds() - start) * c.hz, 100.0, 1e-6) << c.hz;
    // a wait that begins inside the retrace pulse still waits for the next retrace
    waitRetrace();
    double before = pc::machineSeconds();
    waitRetrace();
    EXPECT_NEAR((pc::machineSeconds() - before) * c.hz, 1.0, 1e-6);
  }
}

TEST_F(Vga, RetraceBitIsSetOnlyBrieflyOncePerFrame) {
  int set = 0, reads = 0;
  double start = pc::machineSeconds();
  while (pc::machineSeconds() - start < 1.0) {
    set += (pc::inPort(0x3DA) & 0x08) != 0;
    reads++;
  }
  // each read moves to the next change of the bit, so reads alternate between the states
  EXPECT_NEAR(set, 70, 1);
  EXPECT_NEAR(reads, 140, 2);
}

TEST_F(Vga, BiosScrollMovesRowsBelowTheScreenAndFillsWithTheAttribute) {
  pc::biosSetCursor(26, 0);
  pc::consoleSetAttribute(0x07);
  pc::consoleWrite("menu line");
  pc::textMemory()[(32 * 80) * 2] = 'X';  // row 32: outside the window
  pc::biosScrollUp(0, 0, 31, 79, 1, 0x07);
  EXPECT_EQ(cells(25, 0, 9), "menu line");
  EXPECT_EQ(cells(26, 0, 9), "         ");
  EXPECT_EQ(pc::textMemory()[(31 * 80) * 2 + 1], 0x07);
  EXPECT_EQ(cells(32, 0, 1), "X");
  pc::biosScrollUp(0, 0, 31, 79, 1, 0x07);
  EXPECT_EQ(cells(24, 0, 9), "menu line");
  // a window of some columns; 0 lines clears it in the fill attribute
  pc::biosScrollUp(24, 2, 24, 4, 0, 0x1F);
  EXPECT_EQ(cells(24, 0, 9), "me   line");
  EXPECT_EQ(pc::textMemory()[(24 * 80 + 3) * 2 + 1], 0x1F);
  EXPECT_EQ(pc::textMemory()[(24 * 80 + 5) * 2 + 1], 0x07);
}

TEST_F(Vga, ConsoleWritesAtTheCursorWrapsAndScrollsTheVisibleRows) {
  pc::consoleSetAttribute(0x1E);
  pc::biosSetCursor(24, 78);
  pc::textMemory()[0] = 'T';
  pc::consoleWrite("abc");  // wraps past column 79 and scrolls rows 0..24
  EXPECT_EQ(cells(23, 78, 2), "ab");
  EXPECT_EQ(cells(24, 0, 1), "c");
  EXPECT_EQ(pc::textMemory()[(24 * 80) * 2 + 1], 0x1E);
  EXPECT_NE(cells(0, 0, 1), "T");
  uint8_t row, column;
  row = pc::machine().cursorRow, column = pc::machine().cursorColumn;
  EXPECT_EQ(row, 24);
  EXPECT_EQ(column, 1);
  // below the screen nothing scrolls: the launcher's menu lines are written on row 26
  pc::biosSetCursor(26, 0);
  pc::consoleWriteLine("x");
  row = pc::machine().cursorRow, column = pc::machine().cursorColumn;
  EXPECT_EQ(row, 27);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(cells(24, 0, 1), "c");
  pc::consoleSetAttribute(0x30);
  pc::consoleClearScreen();
  EXPECT_EQ(cells(24, 0, 1), " ");
  EXPECT_EQ(pc::textMemory()[1], 0x30);
}

// The text screen as a terminal gets it when a program with a window ends: one line a row
// however the text was placed, no glyph for a line end, blanks where nothing can be seen, and no
// blank rows around the text.
TEST_F(Vga, TheTextScreenReadsAsPlainLines) {
  using Rows = std::vector<std::string>;
  // lines placed by moving the cursor, as the sound menu places them, and a message that ends
  // with CR LF: each its own line, the line end not shown as a character
  pc::consoleSetAttribute(0x07);
  pc::biosSetCursor(3, 0);
  pc::consoleWrite("1.First");
  pc::biosSetCursor(4, 0);
  pc::consoleWrite("2.Second   ");
  pc::biosSetCursor(6, 4);
  pc::consoleWriteLine("Error: x");
  const Rows written = {"1.First", "2.Second", "", "    Error: x"};
  EXPECT_EQ(pc::readableTextRows(), written);

  // black on black (the launch mailbox) cannot be seen; code-page characters come as UTF-8
  pc::biosSetCursor(0, 0);
  pc::consoleSetAttribute(0x00);
  pc::consoleWrite("#s5#");
  pc::biosSetCursor(8, 0);
  pc::consoleSetAttribute(0x1F);
  pc::consoleWrite("\xC9\xCD\xBB \x01");
  Rows withFrame = written;
  withFrame.insert(withFrame.end(), {"", "\u2554\u2550\u2557 \u263A"});
  EXPECT_EQ(pc::readableTextRows(), withFrame);

  // text whose colour the DAC has faded to its background's is gone too
  pc::outPort(0x3C8, 7);
  for (int i = 0; i < 3; i++) pc::outPort(0x3C9, 0);
  EXPECT_EQ(pc::readableTextRows(), (Rows{"\u2554\u2550\u2557 \u263A"}));

  // a blanked display and a graphics mode leave nothing
  pc::outPort(0x3C4, 0x01);
  pc::outPort(0x3C5, static_cast<uint8_t>(pc::inPort(0x3C5) | 0x20));
  EXPECT_TRUE(pc::readableTextRows().empty());
  pc::biosSetMode(0x13);
  EXPECT_TRUE(pc::readableTextRows().empty());
  pc::biosSetMode(0x03);
  EXPECT_TRUE(pc::readableTextRows().empty());
}

TEST_F(Vga, OverscanColourAndBlankingReachTheFrame) {
  pc::biosSetMode(0x13);
  pc::inPort(0x3DA);          // resets the flip-flop to the index state
  pc::outPort(0x3C0, 0x31);   // overscan register with the palette source bit
  pc::outPort(0x3C0, 1);
  pc::outPort(0x3C4, 0x01);
  pc::outPort(0x3C5, static_cast<uint8_t>(pc::inPort(0x3C5) | 0x20));
  pc::Frame blank = pc::snapshotFrame();
  EXPECT_EQ(blank.border, 1);
  EXPECT_TRUE(blank.blanked);
  pc::outPort(0x3C4, 0x01);
  pc::outPort(0x3C5, static_cast<uint8_t>(pc::inPort(0x3C5) & ~0x20));
  EXPECT_FALSE(pc::snapshotFrame().blanked);
  EXPECT_EQ(pc::snapshotFrame().mode, 0x13);
}

TEST_F(Vga, VesaServicesDescribeAndSetThePlanarMode) {
  uint8_t info[256];
  ASSERT_TRUE(pc::vesaGetModeInfo(0x100, info));
  uint16_t granularity = static_cast<uint16_t>(info[4] | info[5] << 8);
  ASSERT_GT(granularity, 0);
  EXPECT_EQ(64 % granularity, 0);
  EXPECT_EQ(info[18] | info[19] << 8, 640);
  EXPECT_EQ(info[20] | info[21] << 8, 400);
  EXPECT_FALSE(pc::vesaGetModeInfo(0x101, info));
  EXPECT_FALSE(pc::vesaSetMode(0x105));
  EXPECT_EQ(pc::videoMode(), 0x03);
  ASSERT_TRUE(pc::vesaSetMode(0x100));
  EXPECT_EQ(pc::videoMode(), 0x100);
  // unchained: a write reaches the planes of the map mask, a read the plane of the read map
  pc::outPortWord(0x3C4, 0x0604);
  pc::outPortWord(0x3C4, 0x0502);  // planes 0 and 2
  pc::vesaSetWindow(64 / granularity);
  pc::vgaWrite(10, 0x5A);
  const uint8_t expected[4] = {0x5A, 0, 0x5A, 0};
  for (uint8_t plane = 0; plane < 4; plane++) {
    pc::outPortWord(0x3CE, static_cast<uint16_t>(0x04 | plane << 8));
    EXPECT_EQ(pc::vgaRead(10), expected[plane]) << int(plane);
  }
  pc::vesaSetWindow(0);
  pc::outPortWord(0x3CE, 0x0204);
  EXPECT_EQ(pc::vgaRead(10), 0);
  // writes beyond the 128000 bytes of a plane are dropped
  pc::vesaSetWindow(static_cast<uint16_t>(2 * 64 / granularity));
  pc::vgaWrite(0xFFFF, 1);
}

TEST_F(Vga, FrameObserverSeesEveryPassedRetrace) {
  std::vector<uint64_t> seen;
  pc::setFrameObserver([](const pc::Frame& f, void* c) { static_cast<std::vector<uint64_t>*>(c)->push_back(f.retrace); },
                       &seen);
  pc::delayMs(100);  // seven retraces pass in one wait
  pc::setFrameObserver(nullptr, nullptr);
  ASSERT_GE(seen.size(), 7u);
  for (size_t i = 1; i < seen.size(); i++) EXPECT_EQ(seen[i], seen[i - 1] + 1);
}

TEST_F(Vga, TimeOfDayFollowsMachineTime) {
  pc::TimeOfDay a = pc::dosGetTime();
  pc::delayMs(1000);
  pc::TimeOfDay b = pc::dosGetTime();
  int ha = ((a.hour * 60 + a.minute) * 60 + a.second) * 100 + a.hundredths;
  int hb = ((b.hour * 60 + b.minute) * 60 + b.second) * 100 + b.hundredths;
  EXPECT_EQ(hb - ha, 100);
}

}  // namespace

#include "host/window/presenter.h"

namespace {

TEST_F(Vga, PresenterGetsTheFrameLatchedAtTheRetraceOnce) {
  pc::machine().presenterActive.store(1);
  pc::biosSetMode(0x13);
  pc::mode13hMemory()[5] = 42;
  waitRetrace();
  pc::Frame shown;
  uint64_t sequence = 0;
  ASSERT_TRUE(host::latchedFrame(shown, sequence));
  pc::Frame now = pc::snapshotFrame();
  EXPECT_EQ(shown.pixels, now.pixels);
  EXPECT_EQ(std::memcmp(shown.palette, now.palette, sizeof now.palette), 0);
  EXPECT_EQ(shown.width, 320);
  EXPECT_EQ(shown.retrace + 1, now.retrace);  // the retrace just passed
  EXPECT_FALSE(host::latchedFrame(shown, sequence));  // nothing new since
  pc::mode13hMemory()[5] = 43;                       // drawing alone latches nothing
  EXPECT_FALSE(host::latchedFrame(shown, sequence));
  waitRetrace();
  ASSERT_TRUE(host::latchedFrame(shown, sequence));
  EXPECT_EQ(shown.pixels[5], 43);
  pc::machine().presenterActive.store(0);
}

// On the virtual clock a window keeps machine time from running ahead of the host's. A host held
// up for a second (loading a part, a busy page) leaves the machine behind: it goes on from there
// at the host's pace, neither rushing to catch up nor falling further behind at each retrace.
TEST_F(Vga, AWindowFarBehindTheHostGoesOnAtTheHostsPaceFromThere) {
  pc::MachineState& m = pc::machine();
  m.presenterActive.store(1);
  const auto lead = [&m] { return pc::machineNs() - (pc::hostMonotonicNs() - m.clockRecord.epochNs.load()); };
  pc::delayMs(20);
  EXPECT_GT(lead(), -100000000) << "in step with the host to begin with";
  m.clockRecord.epochNs.fetch_sub(1000000000);  // the host took a second more than the machine
  for (int i = 0; i < 5; i++) pc::delayMs(20);
  EXPECT_GT(lead(), -300000000) << "the machine was left behind";
  EXPECT_LT(lead(), 50000000) << "the machine ran ahead of the host";
  m.presenterActive.store(0);
}

// Whatever part of the display changes alone, in each mode, the window gets the new picture at the
// next retrace (a pixel at the start and one at the end of the picture, a colour of the DAC, the
// border, a glyph of the font), and a retrace with nothing changed hands it nothing.
TEST_F(Vga, PresenterGetsEveryChangeOfTheDisplayOnce) {
  struct Change {
    const char* what;
    void (*apply)();
    bool textOnly = false;
  };
  const Change changes[] = {
      {"first pixel or cell", [] {
         pc::MachineState& m = pc::machine();
         if (m.mode == 0x13) m.frame13h[0] ^= 1;
         else if (m.mode == 0x100) m.planes[0][0] ^= 1;
         else m.text[0] ^= 1;
       }},
      {"last pixel or cell", [] {
         pc::MachineState& m = pc::machine();
         if (m.mode == 0x13) m.frame13h[sizeof m.frame13h - 1] ^= 1;
         else if (m.mode == 0x100) m.planes[3][399 * 160 + 159] ^= 1;
         else m.text[(24 * 80 + 79) * 2] ^= 1;
       }},
      {"a colour", [] { pc::machine().dac[200][1] ^= 1; }},
      {"the border", [] { pc::machine().attribute[0x11] ^= 1; }},
      {"a glyph", [] { pc::machine().font[0x41][3] ^= 0x10; }, true},
  };
  pc::machine().presenterActive.store(1);
  for (const uint16_t mode : {0x03, 0x13, 0x100}) {
    SCOPED_TRACE(mode);
    if (mode == 0x100) ASSERT_TRUE(pc::vesaSetMode(0x100));
    else pc::biosSetMode(static_cast<uint8_t>(mode));
    pc::Frame shown;
    uint64_t sequence = 0;
    waitRetrace();
    ASSERT_TRUE(host::latchedFrame(shown, sequence));
    for (const Change& change : changes) {
      if (change.textOnly && mode != 0x03) continue;
      SCOPED_TRACE(change.what);
      change.apply();
      waitRetrace();
      ASSERT_TRUE(host::latchedFrame(shown, sequence));
      const pc::Frame now = pc::snapshotFrame();
      EXPECT_EQ(shown.pixels, now.pixels);
      EXPECT_EQ(std::memcmp(shown.palette, now.palette, sizeof now.palette), 0);
      EXPECT_EQ(shown.border, now.border);
      waitRetrace();
      EXPECT_FALSE(host::latchedFrame(shown, sequence));
    }
  }
  pc::machine().presenterActive.store(0);
}

// The window may look for a retrace's frame by itself at that retrace: the program then writes
// no signal for that frame, but for any other, and for it too once the window stops awaiting it.
TEST_F(Vga, AFrameTheWindowAwaitsIsNotSignalledAndOthersAre) {
  pc::machine().presenterActive.store(1);
  const int signal = host::latchedFrameSignal();
  ASSERT_GE(signal, 0);
  const auto signalled = [signal] {
    pollfd ready{signal, POLLIN, 0};
    const bool set = poll(&ready, 1, 0) == 1;
    host::clearLatchedFrameSignal();
    return set;
  };
  pc::biosSetMode(0x13);
  uint8_t colour = 1;
  const auto drawAndWait = [&colour] {
    pc::mode13hMemory()[7] = colour++;
    waitRetrace();
  };
  pc::Frame first, next;
  uint64_t sequence = 0;
  drawAndWait();
  EXPECT_TRUE(signalled());
  ASSERT_TRUE(host::latchedFrame(first, sequence));
  EXPECT_NEAR(static_cast<double>(first.retraceNs) / 1e9, first.seconds, 1e-9);  // latched as it began

  host::awaitRetraceFrame(first.retrace + 1);
  drawAndWait();
  EXPECT_FALSE(signalled());
  ASSERT_TRUE(host::latchedFrame(next, sequence));  // there for the window to take all the same
  EXPECT_EQ(next.retrace, first.retrace + 1);
  EXPECT_EQ(next.pixels[7], colour - 1);
  EXPECT_NEAR(static_cast<double>(next.retraceNs - first.retraceNs) / 1e9 * pc::modeRetraceHz(0x13), 1.0, 1e-6);

  drawAndWait();  // not the awaited retrace
  EXPECT_TRUE(signalled());
  host::awaitRetraceFrame(next.retrace + 2);
  host::stopAwaitingFrame();
  drawAndWait();
  EXPECT_TRUE(signalled());
  pc::machine().presenterActive.store(0);
}

}  // namespace

#include "pc/timer.h"

namespace {

TEST_F(Vga, StartAddressChoosesTheFirstShownRow) {
  pc::biosSetCursor(1, 0);
  pc::consoleWrite("second");
  pc::biosSetCursor(26, 0);
  pc::consoleWrite("below");
  struct Case { uint16_t start; const char* firstRow; size_t belowRow; } cases[] = {
      {0, "", 26}, {80, "second", 25}, {2 * 80, "", 24}};
  for (const Case& c : cases) {
    pc::outPortWord(0x3D4, static_cast<uint16_t>(0x0C | (c.start & 0xFF00)));
    pc::outPortWord(0x3D4, static_cast<uint16_t>(0x0D | (c.start & 0xFF) << 8));
    pc::Frame f = pc::snapshotFrame();
    ASSERT_EQ(f.textRows.size(), 25u);
    EXPECT_EQ(f.textRows[0], c.firstRow) << c.start;
    bool belowShown = c.belowRow < 25 && f.textRows[c.belowRow] == "below";
    EXPECT_EQ(belowShown, c.belowRow < 25) << c.start;
  }
}

TEST_F(Vga, ThePlanarModeShowsTheFourPlanesInTurnAndWrapsAtTheirEnd) {
  ASSERT_TRUE(pc::vesaSetMode(0x100));
  auto& planes = pc::machine().planes;
  for (uint32_t plane = 0; plane < 4; plane++)
    for (uint32_t i = 0; i < pc::planeBytes; i++) planes[plane][i] = static_cast<uint8_t>(plane * 37 + i * 11);
  // from 65000 on, row 393 starts 120 bytes before the planes' end and row 394 40 bytes after
  // their start
  const uint16_t start = 65000;
  pc::outPortWord(0x3D4, static_cast<uint16_t>(0x0C | (start & 0xFF00)));
  pc::outPortWord(0x3D4, static_cast<uint16_t>(0x0D | (start & 0xFF) << 8));
  const pc::Frame f = pc::snapshotFrame();
  ASSERT_EQ(f.width, 640);
  ASSERT_EQ(f.height, 400);
  struct Case { int x, y, plane; uint32_t byte; } cases[] = {
      {0, 0, 0, 65000},     {5, 0, 1, 65001},   {639, 0, 3, 65159}, {3, 1, 3, 65160},
      {479, 393, 3, 127999}, {480, 393, 0, 0}, {639, 393, 3, 39},  {0, 394, 0, 40},
  };
  for (const Case& c : cases)
    EXPECT_EQ(f.pixels[static_cast<size_t>(c.y) * 640 + static_cast<size_t>(c.x)], planes[c.plane][c.byte])
        << c.x << "," << c.y;
}

TEST_F(Vga, WaitsMoveTheClockToTheirEvents) {
  // endFrame paces to the next retrace start; idle goes to the next event of any kind
  pc::biosSetMode(0x13);
  pc::endFrame();
  double frameStart = pc::machineSeconds();
  pc::endFrame();
  EXPECT_NEAR((pc::machineSeconds() - frameStart) * pc::vgaRetraceHz, 1.0, 1e-6);
  double before = pc::machineSeconds();
  uint64_t ticks = pc::machineTicks();
  pc::idle();
  double step = pc::machineSeconds() - before;
  EXPECT_GT(step, 0.0);
  EXPECT_LE(step, 1 / pc::vgaRetraceHz + 1e-9);
  // idling until the tick count moves takes less than one tick period
  before = pc::machineSeconds();
  while (pc::machineTicks() == ticks) pc::idle();
  EXPECT_LE(pc::machineSeconds() - before, 65536.0 / 1193182.0);
  double beforeDelay = pc::machineSeconds();
  pc::delayMs(250);
  EXPECT_NEAR(pc::machineSeconds() - beforeDelay, 0.25, 1e-9);
}

}  // namespace
