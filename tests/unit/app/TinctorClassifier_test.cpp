#include "TinctorClassifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Engine.h"
#include "TinctorDriver.h"
#include "render/PageRaster.h"
#include "support/PdfBuilder.h"

namespace {

struct TRgb {
  uint8_t r, g, b;
};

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
    const auto isGrey = [&c](int64_t x, int64_t y) {
      const TRgb p = c.pixel(static_cast<int>(x), static_cast<int>(y));
      return p.r == p.g && p.g == p.b;
    };
    EXPECT_EQ(SampledRasterIsGrey(c.width, c.height, c.n, isGrey), c.grey) << c.what;
  }
}

TEST(SampledRasterIsGrey, SampleTooLargeForABitmapFails) {
  const auto allGrey = [](int64_t, int64_t) { return true; };
  EXPECT_THROW(SampledRasterIsGrey(2, 2, 2147483647, allGrey), EParvellError);
  EXPECT_TRUE(SampledRasterIsGrey(2, 2, 4096, allGrey));
  // An empty raster samples as grey without asking for a pixel.
  const auto noPixel = [](int64_t, int64_t) -> bool { throw EParvellError("no pixel"); };
  EXPECT_TRUE(SampledRasterIsGrey(0, 0, 128, noPixel));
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

// Pages judged through the samples their coloured painting orders can reach, and the few densest
// rows of those first: every verdict is that of the whole rendered page.
TEST(ClassifyPage, JudgesTheSamplesColourCanReach) {
  // A 200 x 200 point page sampled 8 x 8 reads pixels 12, 37, 62, ..., 187 of each axis; a band
  // over page heights 80 to 150 holds three whole sample rows, the densest of the colour region.
  const std::string band = "1 0 0 rg 0 80 200 70 re f ";
  const std::string greyOverBand = "0.5 g 0 80 200 70 re f ";
  const std::string redOnOneSample = "1 0 0 rg 8 34 8 8 re f ";
  const struct {
    const char* what;
    std::string content;
    const char* verdict;
  } cases[] = {
      {"red band", band, "color"},
      {"red band under grey", band + greyOverBand, "bw/gray"},
      {"red band under grey, red on a sample of a sparse row", band + greyOverBand + redOnOneSample,
       "color"},
      {"red on a sample of a sparse row", redOnOneSample, "color"},
      {"red between samples", "1 0 0 rg 20 20 10 10 re f", "bw/gray"},
      {"grey only", greyOverBand, "bw/gray"},
  };
  for (const auto& c : cases) {
    TRunState state;
    state.engine = std::make_unique<TEngine>();
    ASSERT_EQ(state.engine->OpenDocumentStream(PageDocument(c.content)), TOpenResult::Succeeded);
    state.documentPath = "page.pdf";
    state.modeLetter = "E";
    state.sampleSize = 8;
    ASSERT_TRUE(ClassifyPage(state, 1)) << c.what;
    EXPECT_EQ(state.csvText, std::string("page.pdf;1;200;200;") + c.verdict + ";  \r\n") << c.what;
    const bool grey = SampledRasterIsGrey(state.engine->RasterizePage(72, 1), 8);
    EXPECT_EQ(grey ? "bw/gray" : "color", std::string(c.verdict)) << c.what;
  }
}

// The pages of a document after a coloured one first draw the rows that found it coloured; a
// page that is coloured elsewhere, or grey, is still judged as the whole rendered page.
TEST(ClassifyPage, PagesAfterAColouredOneTryItsRowsFirst) {
  const std::string band = "1 0 0 rg 0 80 200 70 re f ";
  const std::string greyOverBand = "0.5 g 0 80 200 70 re f ";
  const std::string redOnOneSample = "1 0 0 rg 8 34 8 8 re f ";
  // Band and sample make four sample rows of colour region, so its three densest rows, those of
  // the band, are drawn first and found coloured.
  const std::vector<std::pair<std::string, const char*>> pages = {
      {band + redOnOneSample, "color"},
      {band + redOnOneSample, "color"},
      {band + greyOverBand + redOnOneSample, "color"},
      {greyOverBand, "bw/gray"},
      {band + redOnOneSample, "color"},
      {band + greyOverBand, "bw/gray"},
  };
  std::vector<TPageSpec> specs;
  for (const auto& [content, verdict] : pages) {
    specs.push_back({"/MediaBox [0 0 200 200]", content});
  }
  TRunState state;
  state.engine = std::make_unique<TEngine>();
  ASSERT_EQ(state.engine->OpenDocumentStream(MakePagesPdf(specs)), TOpenResult::Succeeded);
  state.documentPath = "pages.pdf";
  state.modeLetter = "E";
  state.sampleSize = 8;
  std::string expected;
  for (size_t i = 0; i < pages.size(); ++i) {
    const auto page = static_cast<int32_t>(i + 1);
    ASSERT_TRUE(ClassifyPage(state, page));
    expected += "pages.pdf;" + std::to_string(page) + ";200;200;" + pages[i].second + ";  \r\n";
    const bool grey = SampledRasterIsGrey(state.engine->RasterizePage(72, page), 8);
    EXPECT_EQ(grey ? "bw/gray" : "color", std::string(pages[i].second)) << page;
  }
  EXPECT_EQ(state.csvText, expected);
}

}  // namespace
