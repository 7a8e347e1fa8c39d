#include "TinctorClassifier.h"

#include <functional>
#include <vector>

#include "Engine.h"
#include "TinctorDriver.h"
#include "TinctorPlatform.h"

namespace {

// A sample bitmap of N x N 24-bit pixels larger than this cannot be made; such an N ends the run
// as an unexpected failure instead of testing billions of pixels per page.
constexpr uint64_t kMaxSampleBytes = uint64_t{1} << 31;

// The resolution at which pages are rendered: one pixel per point.
constexpr int32_t kClassifyDpi = 72;

// The source pixel of each of the n sample positions across `extent` raster pixels: the raster
// pixel under the sample's centre, floor((2i + 1) * extent / 2n). Consecutive repeats are
// dropped, since a repeated source pixel cannot change the verdict.
std::vector<int64_t> SourcePositions(int64_t extent, int32_t n) {
  std::vector<int64_t> positions;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t source = (2 * i + 1) * extent / (2 * static_cast<int64_t>(n));
    if (positions.empty() || positions.back() != source) {
      positions.push_back(source);
    }
  }
  return positions;
}

}  // namespace

bool SampledRasterIsGrey(int64_t width, int64_t height, int32_t sampleSize,
                         const std::function<bool(int64_t x, int64_t y)>& isGrey) {
  if (sampleSize < 0) {
    sampleSize = 0;
  }
  const uint64_t n = static_cast<uint64_t>(sampleSize);
  const uint64_t rowBytes = (n * 3 + 3) / 4 * 4;
  if (n != 0 && rowBytes > kMaxSampleBytes / n) {
    throw EParvellError("the sample size " + std::to_string(sampleSize) +
                        " is too large for a sample bitmap");
  }
  if (sampleSize == 0 || width <= 0 || height <= 0) {
    return true;
  }
  const std::vector<int64_t> columns = SourcePositions(width, sampleSize);
  const std::vector<int64_t> rows = SourcePositions(height, sampleSize);
  for (const int64_t y : rows) {
    for (const int64_t x : columns) {
      if (!isGrey(x, y)) {
        return false;
      }
    }
  }
  return true;
}

bool SampledRasterIsGrey(const TPageRaster& raster, int32_t sampleSize) {
  return SampledRasterIsGrey(
      raster.Width(), raster.Height(), sampleSize, [&raster](int64_t x, int64_t y) {
        const uint32_t pixel = raster.PixelAt(static_cast<int32_t>(x), static_cast<int32_t>(y));
        const uint32_t red = pixel & 0xFF;
        return red == (pixel >> 8 & 0xFF) && red == (pixel >> 16);
      });
}

bool ClassifyPage(TRunState& state, int32_t page) {
  TEngine& engine = *state.engine;
  if (engine.GoToPage(page) == 0) {
    return false;
  }
  const bool grey = SampledRasterIsGrey(engine.RasterizePage(kClassifyDpi, page), state.sampleSize);
  ByteView verdict;
  if (grey) {
    verdict = "bw/gray";
    ++state.greyPages;
  } else {
    verdict = "color";
    ++state.colourPages;
  }
  if (state.PageMode()) {
    state.csvText += state.DocumentName();
    state.csvText += ';';
    state.csvText += std::to_string(page);
    state.csvText += ';';
    state.csvText += std::to_string(RoundHalfEven(engine.CurrentPageHeight()));
    state.csvText += ';';
    state.csvText += std::to_string(RoundHalfEven(engine.CurrentPageWidth()));
    state.csvText += ';';
    state.csvText += verdict;
    state.csvText += ";  \r\n";
  }
  return true;
}
