#include "TinctorClassifier.h"

#include <gtest/gtest.h>

#include <functional>

#include "Engine.h"
#include "TinctorDriver.h"

namespace {

struct TRgb {
  uint8_t r, g, b;
};

void PutLE(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF));
  }
}

// A 24-bit bottom-up BMP file image; `pixel` is asked for (x, y) with y counted from the top.
std::string MakeBmp(int width, int height, const std::function<TRgb(int, int)>& pixel) {
  const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;
  const uint32_t dataSize = stride * static_cast<uint32_t>(height);
  std::string bmp = "BM";
  PutLE(bmp, 54 + dataSize, 4);
  PutLE(bmp, 0, 4);
  PutLE(bmp, 54, 4);
  PutLE(bmp, 40, 4);
  PutLE(bmp, static_cast<uint32_t>(width), 4);
  PutLE(bmp, static_cast<uint32_t>(height), 4);
  PutLE(bmp, 1, 2);
  PutLE(bmp, 24, 2);
  PutLE(bmp, 0, 4);
  PutLE(bmp, dataSize, 4);
  bmp.append(16, '\0');
  for (int row = height - 1; row >= 0; --row) {
    std::string line;
    for (int x = 0; x < width; ++x) {
      const TRgb p = pixel(x, row);
      line.push_back(static_cast<char>(p.b));
      line.push_back(static_cast<char>(p.g));
      line.push_back(static_cast<char>(p.r));
    }
    line.resize(stride, '\0');
    bmp += line;
  }
  return bmp;
}

TRgb Grey(int x, int y) {
  const auto level = static_cast<uint8_t>((x * 37 + y * 11) % 256);
  return {level, level, level};
}

TEST(SampledRasterIsGrey, JudgesTheSampledPixels) {
  const auto oneOff = [](int x, int y) {
    return x == 2 && y == 1 ? TRgb{100, 100, 101} : Grey(x, y);
  };
  const auto redCorner = [](int x, int y) {
    return x == 0 && y == 0 ? TRgb{255, 0, 0} : Grey(x, y);
  };
  const struct {
    const char* what;
    int width, height, n;
    std::function<TRgb(int, int)> pixel;
    bool grey;
  } cases[] = {
      {"grey shades only", 4, 4, 4, Grey, true},
      {"one pixel one step off in blue", 4, 4, 4, oneOff, false},
      {"non-square raster, every pixel sampled", 8, 2, 8, oneOff, false},
      {"raster smaller than N is enlarged", 3, 2, 128, oneOff, false},
      {"raster smaller than N, grey", 3, 2, 128, Grey, true},
      {"N = 0 samples nothing", 4, 4, 0, redCorner, true},
      {"colour outside the sampled pixels", 64, 64, 4, redCorner, true},
      {"colour under a sampled pixel", 2, 2, 2, redCorner, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SampledRasterIsGrey(MakeBmp(c.width, c.height, c.pixel), c.n), c.grey) << c.what;
  }
}

// A BMP file image of the given depth whose pixel data (rows as stored, padding included) and
// colour table are given as they are to be stored; a negative height stores rows top-down.
std::string MakeRawBmp(int width, int height, int bits, const std::string& palette,
                       const std::string& rows) {
  std::string bmp = "BM";
  PutLE(bmp, static_cast<uint32_t>(54 + palette.size() + rows.size()), 4);
  PutLE(bmp, 0, 4);
  PutLE(bmp, static_cast<uint32_t>(54 + palette.size()), 4);
  PutLE(bmp, 40, 4);
  PutLE(bmp, static_cast<uint32_t>(width), 4);
  PutLE(bmp, static_cast<uint32_t>(height), 4);
  PutLE(bmp, 1, 2);
  PutLE(bmp, static_cast<uint32_t>(bits), 2);
  PutLE(bmp, 0, 4);
  PutLE(bmp, static_cast<uint32_t>(rows.size()), 4);
  PutLE(bmp, 0, 8);
  PutLE(bmp, static_cast<uint32_t>(palette.size() / 4), 4);  // colours used
  PutLE(bmp, 0, 4);
  return bmp + palette + rows;
}

TEST(SampledRasterIsGrey, ReadsEveryBmpDepth) {
  using namespace std::string_literals;
  // Palette entries are blue, green, red, unused.
  const std::string greys = "\0\0\0\0\x80\x80\x80\0\xFF\xFF\xFF\0"s;
  const std::string withRed = greys + "\0\0\xFF\0"s;
  const std::string redThenGrey = "\0\0\xFF\0\x10\x10\x10\0"s;  // two 32-bit rows
  const struct {
    const char* what;
    std::string bmp;
    int n;
    bool grey;
  } cases[] = {
      {"8 bits, grey entries", MakeRawBmp(2, 2, 8, greys, "\0\1\0\0\2\1\0\0"s), 2, true},
      {"8 bits, one pixel on a red entry", MakeRawBmp(2, 2, 8, withRed, "\0\1\0\0\2\3\0\0"s), 2,
       false},
      {"8 bits, index past the colour table reads black", MakeRawBmp(2, 1, 8, greys, "\0\7\0\0"s),
       2, true},
      {"4 bits, red in the low half of a byte", MakeRawBmp(2, 1, 4, withRed, "\x13\0\0\0"s), 2,
       false},
      {"1 bit, black and white", MakeRawBmp(9, 1, 1, greys, "\xA5\x80\0\0"s), 2, true},
      // A sample of one takes the lower of two rows: the stored first row when rows run bottom-up.
      {"32 bits, bottom-up", MakeRawBmp(1, 2, 32, "", redThenGrey), 1, false},
      {"32 bits, top-down", MakeRawBmp(1, -2, 32, "", redThenGrey), 1, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SampledRasterIsGrey(c.bmp, c.n), c.grey) << c.what;
  }
}

TEST(SampledRasterIsGrey, EmptyImagesAreGreyAndBrokenOnesFail) {
  EXPECT_TRUE(SampledRasterIsGrey("", 128));
  EXPECT_TRUE(SampledRasterIsGrey(MakeBmp(0, 0, Grey), 128));
  EXPECT_THROW(
      SampledRasterIsGrey("not a bitmap at all, but long enough to hold a header......", 128),
      EParvellError);
  std::string cut = MakeBmp(10, 10, Grey);
  cut.resize(cut.size() - 5);
  EXPECT_THROW(SampledRasterIsGrey(cut, 16), EParvellError);
}

TEST(SampledRasterIsGrey, SampleTooLargeForABitmapFails) {
  EXPECT_THROW(SampledRasterIsGrey(MakeBmp(2, 2, Grey), 2147483647), EParvellError);
  EXPECT_TRUE(SampledRasterIsGrey(MakeBmp(2, 2, Grey), 4096));
}

TEST(ClassifyPage, WritesThePageLineInOptionE) {
  TRunState state;
  state.engine = std::make_unique<TEngine>();
  state.documentPath = "/data/blank.pdf";
  state.modeLetter = "e";
  EXPECT_TRUE(ClassifyPage(state, 1));
  EXPECT_EQ(state.csvText, "/data/blank.pdf;1;792;612;bw/gray;  \r\n");
  EXPECT_EQ(state.greyPages, 1);
  EXPECT_EQ(state.colourPages, 0);

  state.modeLetter = "S";
  state.csvText.clear();
  ClassifyPage(state, 1);
  EXPECT_EQ(state.csvText, "");
  EXPECT_EQ(state.greyPages, 2);

  EXPECT_FALSE(ClassifyPage(state, 2));  // the blank document has one page
  EXPECT_EQ(state.greyPages, 2);
}

}  // namespace
