// The page colour classifier: renders one page of the engine's current document at 72 dpi into a
// BMP image in memory, samples it down to N x N pixels without blending and calls the page
// "color" as soon as one sampled pixel has unequal red, green and blue values.
#pragma once

#include "Base.h"

struct TRunState;

// Classifies page p (from 1) of the current document: updates the run state's counters and, in
// option E, appends the page's CSV line. Returns false, changing nothing, when the document has
// no page p. Failures of rendering or sampling propagate.
bool ClassifyPage(TRunState& state, int32_t page);

// The test at the heart of the classifier, on a BMP file image: true when every pixel of the N x N
// nearest-neighbour sample is exactly grey. An empty image (no bytes, or zero width or height)
// samples as grey. Throws EParvellError when the image cannot be read or N is too large for a
// sample bitmap.
bool SampledRasterIsGrey(ByteView bmpImage, int32_t sampleSize);
