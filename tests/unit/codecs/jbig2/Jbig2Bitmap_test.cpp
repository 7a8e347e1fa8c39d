#include "codecs/jbig2/Jbig2Bitmap.h"

#include <gtest/gtest.h>

#include "Base.h"

namespace {

TJBIG2Bitmap Filled(int64_t width, int64_t height, uint8_t value) {
  return TJBIG2Bitmap(width, height, value);
}

struct TCombinationCase {
  uint8_t source;
  uint8_t destination;
  uint8_t op;
  uint8_t expected;
};

// Every operator of T.88 on every pair of pixels; an undefined operator leaves the page.
const TCombinationCase kCombinations[] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1},  // OR
    {0, 0, 1, 0}, {0, 1, 1, 0}, {1, 0, 1, 0}, {1, 1, 1, 1},  // AND
    {0, 0, 2, 0}, {0, 1, 2, 1}, {1, 0, 2, 1}, {1, 1, 2, 0},  // XOR
    {0, 0, 3, 1}, {0, 1, 3, 0}, {1, 0, 3, 0}, {1, 1, 3, 1},  // XNOR: black on black stays black
    {0, 0, 4, 0}, {0, 1, 4, 0}, {1, 0, 4, 1}, {1, 1, 4, 1},  // REPLACE
    {1, 0, 5, 0}, {0, 1, 7, 1},                              // undefined operators
};

TEST(JBIG2Bitmap, CombinationOperators) {
  for (const TCombinationCase& c : kCombinations) {
    TJBIG2Bitmap page = Filled(1, 1, c.destination);
    page.Combine(Filled(1, 1, c.source), 0, 0, static_cast<TJBIG2Combination>(c.op));
    EXPECT_EQ(page.Get(0, 0), c.expected)
        << "source " << int{c.source} << " page " << int{c.destination} << " op " << int{c.op};
  }
}

TEST(JBIG2Bitmap, CombineClipsAtEveryEdge) {
  TJBIG2Bitmap page(4, 3);
  const TJBIG2Bitmap block = Filled(3, 3, 1);
  page.Combine(block, -2, -2, TJBIG2Combination::Or);  // only (0, 0) lands
  page.Combine(block, 3, 2, TJBIG2Combination::Or);    // only (3, 2) lands
  page.Combine(block, int64_t{1} << 40, -(int64_t{1} << 40), TJBIG2Combination::Or);
  int black = 0;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      black += page.Get(x, y);
    }
  }
  EXPECT_EQ(black, 2);
  EXPECT_EQ(page.Get(0, 0), 1);
  EXPECT_EQ(page.Get(3, 2), 1);
}

TEST(JBIG2Bitmap, SizesPastTheCapAreRefusedBeforeAllocation) {
  EXPECT_THROW(TJBIG2Bitmap(0xFFFFFFFFLL, 0xFFFFFFFFLL), EParvellError);
  EXPECT_THROW(TJBIG2Bitmap(int64_t{1} << 20, int64_t{1} << 20), EParvellError);
  EXPECT_THROW(TJBIG2Bitmap(-1, 4), EParvellError);
  // Zero pixels, but rows enough to keep a decoder looping: refused as well.
  EXPECT_THROW(TJBIG2Bitmap(0, kMaxJBIG2Pixels + 1), EParvellError);
  TJBIG2Bitmap growing(int64_t{1} << 14, 0);
  growing.GrowTo(4, 1);
  EXPECT_EQ(growing.Height(), 4);
  EXPECT_EQ(growing.Get(100, 3), 1);
  EXPECT_THROW(growing.GrowTo(int64_t{1} << 30, 0), EParvellError);
}

TEST(JBIG2Reader, ReadsBigEndianAndBitsAndStopsAtTheEnd) {
  const uint8_t data[] = {0x12, 0x34, 0xA5, 0xFF};
  TJBIG2Reader reader(data);
  EXPECT_EQ(reader.ReadUInt16(), 0x1234);
  EXPECT_EQ(reader.ReadBits(3), 5u);  // 101
  reader.AlignToByte();
  EXPECT_EQ(reader.ReadSignedByte(), -1);
  EXPECT_THROW(reader.ReadByte(), EParvellError);
  TJBIG2Reader shortReader(data);
  EXPECT_THROW(shortReader.ReadBytes(5), EParvellError);
}

TEST(JBIG2Budget, RefusesWorkPastItsLimit) {
  TJBIG2Budget budget(10);
  budget.Charge(10);
  EXPECT_THROW(budget.Charge(1), EParvellError);
}

}  // namespace
