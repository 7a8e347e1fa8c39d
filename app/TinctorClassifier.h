// The page colour classifier: renders one page of the engine's current document at 72 dpi into a
// raster, samples it down to N x N pixels without blending and calls the page "color" as soon as
// one sampled pixel has unequal red, green and blue values.
#pragma once

#include <cstdint>
#include <functional>

#include "Base.h"

class TPageRaster;

struct TRunState;

// Classifies page p (from 1) of the current document: updates the run state's counters and, in
// option E, appends the page's CSV line. Returns false, changing nothing, when the document has
// no page p. Failures of rendering or sampling propagate.
bool ClassifyPage(TRunState& state, int32_t page);

// The test at the heart of the classifier: true when every pixel of the N x N nearest-neighbour
// sample of a width x height raster is exactly grey, as `isGrey` answers for a raster pixel (x from
// the left, y from the top). Sample i of n takes the raster pixel under its centre. An empty raster
// samples as grey. Throws EParvellError when N is too large for a sample bitmap.
bool SampledRasterIsGrey(int64_t width, int64_t height, int32_t sampleSize,
                         const std::function<bool(int64_t x, int64_t y)>& isGrey);
// The same test on a rendered page.
bool SampledRasterIsGrey(const TPageRaster& raster, int32_t sampleSize);
