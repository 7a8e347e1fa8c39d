#include "TinctorClassifier.h"

#include "Engine.h"
#include "PageVerdict.h"
#include "TinctorDriver.h"
#include "TinctorPlatform.h"
#include "render/SampleRegion.h"

bool SampledRasterIsGrey(int64_t width, int64_t height, int32_t sampleSize,
                         const std::function<bool(int64_t x, int64_t y)>& isGrey) {
  bool grey = true;
  ForEachSample(width, height, sampleSize, [&](int64_t x, int64_t y, int64_t) {
    grey = isGrey(x, y);
    return grey;
  });
  return grey;
}

bool SampledRasterIsGrey(const TPageRaster& raster, int32_t sampleSize) {
  return !JudgeRaster(raster, sampleSize, 0, false).coloured;
}

bool ClassifyPage(TRunState& state, int32_t page) {
  TEngine& engine = *state.engine;
  if (engine.GoToPage(page) == 0) {
    return false;
  }
  // Only the samples that coloured painting orders can reach may be coloured: a page where no
  // sample is within their reach needs no raster, and the others only those samples drawn.
  const std::shared_ptr<const TSampleRegion> region =
      engine.ColourRegion(kVerdictDpi, page, state.sampleSize);
  const bool grey =
      (region != nullptr && region->IsEmpty()) ||
      SampledRasterIsGrey(engine.RasterizePage(kVerdictDpi, page, state.sampleSize, region),
                          state.sampleSize);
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
