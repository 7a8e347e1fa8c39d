#include "TinctorClassifier.h"

#include <gtest/gtest.h>

#include <functional>

#include "Parvell0726.h"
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
  const auto redCorner = [](int x, int y) { return x == 0 && y == 0 ? TRgb{255, 0, 0} : Grey(x, y); };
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

TEST(SampledRasterIsGrey, EmptyImagesAreGreyAndBrokenOnesFail) {
  EXPECT_TRUE(SampledRasterIsGrey("", 128));
  EXPECT_TRUE(SampledRasterIsGrey(MakeBmp(0, 0, Grey), 128));
  EXPECT_THROW(SampledRasterIsGrey("not a bitmap at all, but long enough to hold a header......",
                                   128),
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
  state.engine = std::make_unique<TParvell0726>();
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
