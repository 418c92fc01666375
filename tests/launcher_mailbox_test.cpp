// The launch mailbox on the text screen of a machine of the test's own: what the writer leaves in
// rows 0 to 2, what the reader makes of rows as the launcher or anything else left them, and the
// back channel's 49-character comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mailbox/mailbox.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "pc/board/machine_state.h"

namespace {

constexpr char delim = static_cast<char>(254);

class LaunchMailboxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pc::bootMachine(pc::Role::tool); }
  void SetUp() override { pc::biosSetMode(0x03); }

  // Rows from the top, written straight into the text buffer over the blank screen.
  static void putRows(const std::vector<std::string>& rows) {
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c) {
        pc::textMemory()[(r * 80 + c) * 2] = static_cast<uint8_t>(rows[r][c]);
        pc::textMemory()[(r * 80 + c) * 2 + 1] = 0x00;
      }
  }
  static std::string rowText(int row, int from, int count) {
    std::string s;
    for (int c = from; c < from + count; ++c) s += static_cast<char>(pc::textMemory()[(row * 80 + c) * 2]);
    return s;
  }
};

std::string boxed(const std::string& option) { return delim + option + delim; }

struct ReadCase {
  const char* what;
  std::vector<std::string> rows;
  bool found;
  std::string sound, port, irq;
};

TEST_F(LaunchMailboxTest, ReaderTakesRowsAsTheyStand) {
  const std::string blanks3 = "   ";
  const ReadCase cases[] = {
      {"three options", {boxed("s3"), boxed("p240"), boxed("i5")}, true, "s3", "p240", "i5"},
      {"two-digit irq", {boxed("s1"), boxed("p220"), boxed("i15")}, true, "s1", "p220", "i15"},
      {"value cut to four characters", {boxed("s4"), boxed("p1234"), boxed("i7")}, true, "s4", "p123", "i7"},
      // After "5.No sound" the letter is the delimiter itself and the scan runs on over the
      // blanks; the values are never used, but reading them must stay inside the buffer.
      {"no sound", {boxed("s5"), boxed(""), boxed("")}, true, "s5", delim + blanks3, delim + blanks3},
      {"only cell 0 is checked", {delim + std::string("xyz"), delim + std::string("q"), delim + std::string("")}, true,
       "xyz ", "q   ", "    "},
      {"row 1 without delimiter", {boxed("s3"), "p240" + std::string(1, delim), boxed("i5")}, false, "", "", ""},
      {"row 2 without delimiter", {boxed("s3"), boxed("p240"), "i5"}, false, "", "", ""},
      {"blank screen", {}, false, "", "", ""},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    pc::biosSetMode(0x03);
    putRows(c.rows);
    mailbox::LaunchOptions options;
    ASSERT_EQ(mailbox::readMailbox(options), c.found);
    if (!c.found) continue;
    EXPECT_EQ(std::string(options.soundOption), c.sound);
    EXPECT_EQ(std::string(options.portOption), c.port);
    EXPECT_EQ(std::string(options.irqOption), c.irq);
  }
}

TEST_F(LaunchMailboxTest, WriterLeavesThreeHiddenRowsAndTheRestOfTheScreen) {
  putRows({"", "", "", "menu text stays"});
  mailbox::LaunchOptions options;
  std::strcpy(options.soundOption, "s1");
  std::strcpy(options.portOption, "p220");
  std::strcpy(options.irqOption, "i15");
  pc::consoleSetAttribute(0x07);
  mailbox::writeMailbox(options);

  EXPECT_EQ(rowText(0, 0, 4), boxed("s1"));
  EXPECT_EQ(rowText(1, 0, 6), boxed("p220"));
  EXPECT_EQ(rowText(2, 0, 5), boxed("i15"));
  EXPECT_EQ(rowText(0, 4, 3), "   ");  // cells behind the closing delimiter are untouched
  EXPECT_EQ(rowText(3, 0, 15), "menu text stays");
  for (int cell = 0; cell < 4; ++cell) EXPECT_EQ(pc::textMemory()[cell * 2 + 1], 0x00) << "cell " << cell;
  uint8_t row = 0, column = 0;
  row = pc::machine().cursorRow, column = pc::machine().cursorColumn;
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 0);

  mailbox::LaunchOptions back;
  ASSERT_TRUE(mailbox::readMailbox(back));
  EXPECT_STREQ(back.soundOption, "s1");
  EXPECT_STREQ(back.portOption, "p220");
  EXPECT_STREQ(back.irqOption, "i15");
}

TEST_F(LaunchMailboxTest, NoSoundRowsHoldJustTheDelimiters) {
  mailbox::LaunchOptions options;
  std::strcpy(options.soundOption, "s5");
  mailbox::writeMailbox(options);
  EXPECT_EQ(rowText(0, 0, 4), boxed("s5"));
  EXPECT_EQ(rowText(1, 0, 3), boxed("") + " ");
  EXPECT_EQ(rowText(2, 0, 3), boxed("") + " ");
}

TEST_F(LaunchMailboxTest, BackChannelComparesExactlyFortyNineCells) {
  const std::string message = mailbox::lowMemoryMessage;
  ASSERT_EQ(message.size(), 49u);
  std::string lowerCase = message;
  lowerCase[0] = 'n';
  std::string lastCellChanged = message;
  lastCellChanged[48] = '!';
  struct Case { const char* what; std::string row0; bool low; };
  const Case cases[] = {
      {"the message", message, true},
      {"the message and more behind it", message + " 123456", true},
      {"different case", lowerCase, false},
      {"last cell differs", lastCellChanged, false},
      {"shifted by one cell", " " + message, false},
      {"the mailbox", boxed("s3"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::biosSetMode(0x03);
    putRows({c.row0});
    EXPECT_EQ(mailbox::partOneReportedLowMemory(), c.low);
  }
}

}  // namespace
