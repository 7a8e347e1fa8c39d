/*
 * Tests the two building blocks of a page verdict. ForEachSample walks an N x N sample grid over a
 * raster and hands each visited pixel to a callback, together with the number of grid cells that
 * pixel stands for. PixelIsColoured judges one packed pixel against a tolerance. The grid tests
 * add up the repeats and record the distinct columns visited.
 */
#include "PageVerdict.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PageVerdict, SamplesCoverTheSquareInColumnOrder) {
  const struct {
    const char* what;
    int64_t width, height;
    int32_t n;
    std::vector<int64_t> columns;  // distinct raster columns visited, in order
    int64_t firstRepeats;
  } cases[] = {
      {"raster larger than N: centres of equal strips", 8, 8, 4, {1, 3, 5, 7}, 1},
      {"raster smaller than N: pixels repeat", 3, 2, 6, {0, 1, 2}, 2 * 3},
      {"one-pixel raster stands for the whole square", 1, 1, 128, {0}, 128 * 128},
      {"N = 0 visits nothing", 5, 5, 0, {}, 0},
  };
  for (const auto& c : cases) {
    std::vector<int64_t> columns;
    int64_t total = 0;
    int64_t firstRepeats = 0;
    int64_t lastX = -1;
    int64_t lastY = -1;
    ForEachSample(c.width, c.height, c.n, [&](int64_t x, int64_t y, int64_t repeats) {
      if (total == 0) {
        firstRepeats = repeats;
      }
      // Column-major: x never goes back, y restarts with each column.
      EXPECT_TRUE(x > lastX || (x == lastX && y > lastY)) << c.what;
      if (x != lastX) {
        columns.push_back(x);
      }
      lastX = x;
      lastY = y;
      // Summing repeats proves that no cell is dropped or counted twice. On a 3 x 2 raster at N =
      // 6, each pixel stands for 2 x 3 = 6 cells, and the 6 pixels give 36 = 6 * 6.
      total += repeats;
      return true;
    });
    EXPECT_EQ(columns, c.columns) << c.what;
    EXPECT_EQ(total, int64_t{c.n} * c.n) << c.what;
    EXPECT_EQ(firstRepeats, c.firstRepeats) << c.what;
  }
  // A sample size of 30000 is refused with EParvellError, even on a 2 x 2 raster.
  EXPECT_THROW(ForEachSample(2, 2, 30000, [](int64_t, int64_t, int64_t) { return true; }),
               EParvellError);
}

TEST(PageVerdict, ColouredWhenTheChannelsSpreadBeyondTheTolerance) {
  // Packs red into the low byte, green into the next byte and blue into bits 16 to 23.
  const auto rgb = [](uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; };
  const struct {
    uint32_t pixel;
    int32_t tolerance;
    bool coloured;
  } cases[] = {
      {rgb(128, 128, 128), 0, false},  // exact grey
      {rgb(128, 128, 129), 0, true},   // one step off in blue
      {rgb(35, 31, 32), 0, true},      // CMYK black ink
      {rgb(35, 31, 32), 3, true},      // spread 4 > 3
      {rgb(35, 31, 32), 4, false},     // spread 4 is not > 4
      {rgb(255, 0, 0), 254, true},     // full red
      {rgb(255, 0, 0), 255, false},    // nothing is coloured at 255
  };
  // A pixel counts as coloured when its largest channel minus its smallest exceeds the tolerance.
  // For 35, 31, 32 the spread is 35 - 31 = 4, and no spread can exceed 255.
  for (const auto& c : cases) {
    EXPECT_EQ(PixelIsColoured(c.pixel, c.tolerance), c.coloured)
        << std::hex << c.pixel << " tolerance " << std::dec << c.tolerance;
  }
}

}  // namespace
