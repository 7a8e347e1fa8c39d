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
// Misses of the rows that decided a document's page before, after which they are not tried.
constexpr int32_t kRowMisses = 1;

// Whether a pixel of the raster under a marked sample of `rows` is coloured. A raster of
// another size than the one the marks were made for tells nothing.
bool ColourUnder(const TPageRaster& raster, const TSampleRegion& rows) {
  if (raster.Width() != rows.Width() || raster.Height() != rows.Height()) {
    return false;
  }
  return !rows.VisitMarked(
      [&](int32_t x, int32_t y) { return !PixelIsColoured(raster.PixelAt(x, y), 0); });
}

// The verdict on page `page`. Only the samples that coloured painting orders can reach may be
// coloured: a page where none is within their reach needs no raster, and the others need only
// those samples drawn. When many are, the few rows that hold the most of them are drawn first:
// one coloured sample there decides the page. Not when an unbounded painting order (a shading)
// reaches them all: it costs as much for a few rows as for all of them. Pages of one document
// tend to look alike: the rows that decided the page before are drawn first, before any probe,
// until they have missed kRowMisses times.
bool PageIsGrey(TRunState& state, int32_t page) {
  TEngine& engine = *state.engine;
  const int32_t sampleSize = state.sampleSize;
  if (state.colourRows != nullptr) {
    if (ColourUnder(engine.RasterizePage(kVerdictDpi, page, sampleSize, state.colourRows),
                    *state.colourRows)) {
      return false;
    }
    // After kRowMisses misses the document's pages do not look alike: they are probed from now on.
    state.colourRows.reset();
    ++state.rowMisses;
  }
  const std::shared_ptr<const TSampleRegion> region =
      SampleSizeFits(sampleSize) ? engine.ColourRegion(kVerdictDpi, page, sampleSize) : nullptr;
  if (region != nullptr && region->IsEmpty()) {
    return true;
  }
  if (region != nullptr && !region->Unbounded()) {
    const auto first = std::make_shared<const TSampleRegion>(region->DensestRows(kFirstRows));
    if (first->Count() < region->Count() &&
        ColourUnder(engine.RasterizePage(kVerdictDpi, page, sampleSize, first), *first)) {
      if (state.rowMisses < kRowMisses) {
        state.colourRows = first;
      }
      return false;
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
  const bool grey = PageIsGrey(state, page);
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
