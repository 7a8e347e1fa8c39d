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

namespace {

// Sample rows of a large colour region that are drawn first, on their own.
constexpr int32_t kFirstRows = 3;

// The verdict on page `page`. Only the samples that coloured painting orders can reach may be
// coloured: a page where none is within their reach needs no raster, and the others need only
// those samples drawn. When many are, the few rows that hold the most of them are drawn first:
// one coloured sample there decides the page. Not when an unbounded painting order (a shading)
// reaches them all: it costs as much for a few rows as for all of them.
bool PageIsGrey(TEngine& engine, int32_t page, int32_t sampleSize) {
  const std::shared_ptr<const TSampleRegion> region =
      SampleSizeFits(sampleSize) ? engine.ColourRegion(kVerdictDpi, page, sampleSize) : nullptr;
  if (region != nullptr && region->IsEmpty()) {
    return true;
  }
  if (region != nullptr && !region->Unbounded()) {
    const auto first = std::make_shared<const TSampleRegion>(region->DensestRows(kFirstRows));
    if (first->Count() < region->Count()) {
      const TPageRaster raster = engine.RasterizePage(kVerdictDpi, page, sampleSize, first);
      const bool colourFound = !first->VisitMarked([&](int32_t x, int32_t y) {
        return x >= raster.Width() || y >= raster.Height() ||
               !PixelIsColoured(raster.PixelAt(x, y), 0);
      });
      if (colourFound) {
        return false;
      }
    }
  }
  return SampledRasterIsGrey(engine.RasterizePage(kVerdictDpi, page, sampleSize, region),
                             sampleSize);
}

}  // namespace

bool ClassifyPage(TRunState& state, int32_t page) {
  TEngine& engine = *state.engine;
  if (engine.GoToPage(page) == 0) {
    return false;
  }
  const bool grey = PageIsGrey(engine, page, state.sampleSize);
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
