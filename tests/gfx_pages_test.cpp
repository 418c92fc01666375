// Pages, pixels and block operations on the off-screen pages: hand-checked small blocks, and the
// guard bytes past a page's 64000 bytes, which no operation may touch whatever it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/gfx.h"

namespace {

constexpr uint8_t guard = 0xAB;

// Keeps two pages ready, zeroed and guarded, with page 4 selected: one to draw on and one to copy
// from. Both are checked after each test, so calls without an expectation of their own are still
// tested.
class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint8_t n = 4; n <= 5; ++n) {
      if (gfx::pageMemory(n) == nullptr) gfx::allocPage(n);
      // Zeroes the guard area too, so the guard fill has to come second.
      std::memset(gfx::pageMemory(n), 0, gfx::pageBlockBytes);
      std::memset(gfx::pageMemory(n) + gfx::pageBytes, guard, gfx::pageBlockBytes - gfx::pageBytes);
    }
    // The selection outlasts a test, and several tests leave another page selected or switch in
    // between.
    gfx::selectPage(4);
  }
  void TearDown() override {
    for (uint8_t n = 4; n <= 5; ++n) {
      // Fetched by number, so the check does not depend on the page a test left selected.
      const uint8_t* p = gfx::pageMemory(n);
      for (uint32_t i = gfx::pageBytes; i < gfx::pageBlockBytes; ++i)
        ASSERT_EQ(p[i], guard) << "page " << int(n) << " written past its end at " << i;
    }
  }
  static uint8_t* page4() { return gfx::pageMemory(4); }

  // The block of w x h bytes at offset, row by row.
  static std::vector<uint8_t> block(uint16_t offset, uint16_t w, uint16_t h) {
    // Reads page 4's memory directly, whichever page is selected. The offset is y x 320 + x, so 0
    // starts at the top left corner.
    std::vector<uint8_t> out;
    for (uint16_t r = 0; r < h; ++r)
      for (uint16_t c = 0; c < w; ++c) out.push_back(page4()[offset + r * 320 + c]);
    return out;
  }
  // A 4 x 3 block at (1, 1) holding 1..12 row by row, inside a border of 0.
  static void drawFixture() {
    // Draws on the selected page, so page 4 must be selected for block() to see it. The values run
    // from 1 at (1, 1) to 12 at (4, 3), leaving 0 to mean border or cleared.
    for (uint8_t r = 0; r < 3; ++r)
      for (uint8_t c = 0; c < 4; ++c) gfx::putPixel(1 + c, 1 + r, static_cast<uint8_t>(r * 4 + c + 1));
  }
};

TEST_F(PagesTest, PixelsAddressRowsOf320AndIgnoreOffsetsPastThePage) {
  gfx::putPixel(3, 2, 9);
  EXPECT_EQ(page4()[2 * 320 + 3], 9);
  EXPECT_EQ(gfx::getPixel(3, 2), 9);
  gfx::putPixel(319, 199, 5);
  EXPECT_EQ(page4()[63999], 5);
  // x past the row's end runs on into the next row, as the linear page does.
  gfx::putPixel(320, 0, 7);
  EXPECT_EQ(gfx::getPixel(0, 1), 7);
  // Offsets from 64000 on are ignored and read as 0.
  gfx::putPixel(0, 200, 1);
  gfx::putPixel(320, 199, 1);  // offset 64000
  // The offset is far beyond 16 bits; even cut to 16 bits it would be 65215, still past the page.
  gfx::putPixel(65535, 65535, 1);
  // The byte at offset 64000 really holds the guard value, so a 0 here shows that getPixel did not
  // read it.
  EXPECT_EQ(gfx::getPixel(0, 200), 0);
}

TEST_F(PagesTest, DrawingGoesOnlyToTheSelectedPage) {
  gfx::selectPage(5);
  gfx::putPixel(10, 10, 3);
  // Row 10, column 10: 10 x 320 + 10 = 3210.
  EXPECT_EQ(gfx::pageMemory(5)[3210], 3);
  EXPECT_EQ(page4()[3210], 0);
  gfx::selectPage(42);  // not a page: the selection stays
  EXPECT_EQ(gfx::currentPage, 5);
}

TEST_F(PagesTest, ClearAndCopyPageMoveAll64000Bytes) {
  std::memset(page4(), 0x11, gfx::pageBytes);
  gfx::selectPage(5);
  // Copies from the given page to the selected one. Page 5 was zero before, so equality with the
  // 0x11 fill can only come from the copy.
  gfx::copyPage(4);
  EXPECT_EQ(std::memcmp(gfx::pageMemory(5), page4(), gfx::pageBytes), 0);
  gfx::clearPage();
  for (uint32_t i = 0; i < gfx::pageBytes; ++i) ASSERT_EQ(gfx::pageMemory(5)[i], 0) << i;
}

TEST_F(PagesTest, CopyRectCopiesTheEffectWindowAndNothingElse) {
  gfx::selectPage(5);
  // Fills only the page's own bytes; a longer fill would overwrite the guard.
  std::memset(gfx::pageMemory(5), 0x22, gfx::pageBytes);
  gfx::selectPage(4);
  gfx::copyRect(3210, 140, 180, 5);
  for (uint16_t y = 0; y < 200; ++y)
    for (uint16_t x = 0; x < 320; ++x) {
      // Offset 3210 is (10, 10). A width of 140 ends at x = 149 and a height of 180 at y = 189,
      // both included.
      bool inWindow = x >= 10 && x <= 149 && y >= 10 && y <= 189;
      ASSERT_EQ(gfx::getPixel(x, y), inWindow ? 0x22 : 0) << x << "," << y;
    }
  // From the current page onto itself: nothing changes.
  gfx::putPixel(20, 20, 9);
  gfx::copyRect(3210, 140, 180, 4);
  EXPECT_EQ(gfx::getPixel(20, 20), 9);
}

TEST_F(PagesTest, BlocksReachingPastThePageAreCutAtItsEnd) {
  gfx::fillRect(63990, 20, 3, 7);  // the first row runs 10 bytes into the page, the rest outside
  // 63990 + 10 is 64000, so only half of the 20-byte first row fits. The second row would start at
  // 64310.
  for (uint32_t i = 63990; i < 64000; ++i) EXPECT_EQ(page4()[i], 7);
  EXPECT_EQ(page4()[63989], 0);
  gfx::fillRect(3210, 140, 400, 1);  // 400 rows from row 10: rows 10..199 only
  EXPECT_EQ(gfx::getPixel(149, 199), 1);
  gfx::selectPage(5);
  // The calls from here on carry no expectation of their own; the guard check on both pages judges
  // them. This one writes to page 5, with a first row that would run from 63000 to 65000.
  gfx::copyRect(63000, 2000, 10, 4);
  gfx::selectPage(4);
  // Row 12 starts at 63840 and crosses the page's end part way, while row 13 would start at 64160,
  // wholly outside. Both kinds of row occur in one call.
  gfx::scrollBlockUp(60000, 400, 30, 2);
  gfx::scrollBlockDown(60000, 400, 30, 2);
  gfx::scrollBlockLeft(63900, 300, 2, 10);
  gfx::scrollBlockRight(63900, 300, 2, 10);
  gfx::frameRect(63900, 300, 5, 4);
}

TEST_F(PagesTest, FillRectAndFrameRect) {
  // Offset 321 is (1, 1), so the area read below shows one untouched pixel on each side of the
  // figure.
  gfx::fillRect(321, 3, 2, 5);
  EXPECT_EQ(block(0, 5, 4), (std::vector<uint8_t>{0, 0, 0, 0, 0,  //
                                                  0, 5, 5, 5, 0,  //
                                                  0, 5, 5, 5, 0,  //
                                                  0, 0, 0, 0, 0}));
  gfx::clearPage();
  gfx::frameRect(321, 4, 4, 8);
  EXPECT_EQ(block(0, 6, 6), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0,  //
                                                  0, 8, 8, 8, 8, 0,  //
                                                  0, 8, 0, 0, 8, 0,  //
                                                  0, 8, 0, 0, 8, 0,  //
                                                  0, 8, 8, 8, 8, 0,  //
                                                  0, 0, 0, 0, 0, 0}));
  gfx::clearPage();
  gfx::frameRect(321, 3, 1, 8);  // one row: only the top row
  EXPECT_EQ(block(0, 5, 3), (std::vector<uint8_t>{0, 0, 0, 0, 0,  //
                                                  0, 8, 8, 8, 0,  //
                                                  0, 0, 0, 0, 0}));
}

struct ScrollCase {
  const char* name;
  // The four scroll functions share this signature: offset, width, height and distance, which lets
  // one loop run them all.
  void (*scroll)(uint16_t, uint16_t, uint16_t, uint16_t);
  uint16_t n;
  std::vector<uint8_t> expected;  // the 6 x 5 area around the 4 x 3 block at (1, 1)
};

TEST_F(PagesTest, ScrollsMoveTheBlockInPlaceAndClearTheUncoveredStrip) {
  const std::vector<uint8_t> unchanged = {0, 0, 0,  0,  0,  0,  //
                                          0, 1, 2,  3,  4,  0,  //
                                          0, 5, 6,  7,  8,  0,  //
                                          0, 9, 10, 11, 12, 0,  //
                                          0, 0, 0,  0,  0,  0};
  // 30 is the 6 x 5 area: block and border all 0, the result when the distance reaches or exceeds
  // the block's size.
  std::vector<uint8_t> cleared(30, 0);
  // Each list is read in rows of six. In "left 3" only the last column, 4, 8 and 12, survives and
  // moves to x = 1. Any byte pushed out of the block would show up in the border.
  const ScrollCase cases[] = {
      {"left 1", gfx::scrollBlockLeft, 1,
       {0, 0, 0, 0, 0, 0, 0, 2, 3, 4, 0, 0, 0, 6, 7, 8, 0, 0, 0, 10, 11, 12, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"left 3", gfx::scrollBlockLeft, 3,
       {0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"left 0", gfx::scrollBlockLeft, 0, unchanged},
      {"left w", gfx::scrollBlockLeft, 4, cleared},
      {"left past w", gfx::scrollBlockLeft, 9, cleared},
      {"right 1", gfx::scrollBlockRight, 1,
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 5, 6, 7, 0, 0, 0, 9, 10, 11, 0, 0, 0, 0, 0, 0, 0}},
      {"right w", gfx::scrollBlockRight, 4, cleared},
      {"up 1", gfx::scrollBlockUp, 1,
       {0, 0, 0, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 9, 10, 11, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"up h", gfx::scrollBlockUp, 3, cleared},
      {"down 1", gfx::scrollBlockDown, 1,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0}},
      {"down 2", gfx::scrollBlockDown, 2,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0}},
      {"down 0", gfx::scrollBlockDown, 0, unchanged},
      {"down past h", gfx::scrollBlockDown, 7, cleared},
  };
  for (const ScrollCase& c : cases) {
    // Drawing the fixture rewrites only its own 12 pixels, so a border pixel spoilt by one case
    // would otherwise fail the following ones.
    gfx::clearPage();
    drawFixture();
    c.scroll(321, 4, 3, c.n);
    EXPECT_EQ(block(0, 6, 5), c.expected) << c.name;
  }
}

TEST_F(PagesTest, FreedPageIsNotDrawnOn) {
  gfx::allocPage(7);
  ASSERT_NE(gfx::pageMemory(7), nullptr);
  gfx::freePage(7);
  EXPECT_EQ(gfx::pageMemory(7), nullptr);
  // Page 7 now has no memory. Had the selection stayed on page 4, the pixel written below would
  // read back as 1; the expected 0 means that the write is dropped.
  gfx::selectPage(7);
  gfx::clearPage();
  gfx::putPixel(1, 1, 1);
  EXPECT_EQ(gfx::getPixel(1, 1), 0);
  // Back to a page with memory, so that copyPage has a real target and only its source is absent.
  gfx::selectPage(4);
  gfx::copyPage(7);  // from a page without memory: nothing to copy
  EXPECT_EQ(gfx::getPixel(0, 0), 0);
}

}  // namespace
