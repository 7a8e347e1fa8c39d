// Generic refinement region decoding of ITU-T T.88 6.3: a bitmap coded relative to a reference
// bitmap, templates 0 and 1, typical prediction (TPGRON).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "codecs/jbig2/ArithmeticDecoder.h"
#include "codecs/jbig2/Jbig2Bitmap.h"

// The parameters of one refinement decoding (T.88 Table 6) besides its size.
struct TJBIG2RefinementParams {
  int grTemplate = 0;
  bool typicalPrediction = false;  // TPGRON
  // Adaptive pixels for template 0: (x, y) in the bitmap being decoded, then in the reference.
  std::array<int8_t, 4> at{};
  const TJBIG2Bitmap* reference = nullptr;
  // The reference pixel over (x, y) is the reference's pixel at (x - dx, y - dy).
  int64_t dx = 0;
  int64_t dy = 0;
};

// Number of contexts a refinement template needs (2^13 or 2^10).
size_t RefinementContextCount(int grTemplate);

// Decodes bitmap (cleared to 0 by the caller) against params.reference, which must not be null.
// Charges the bitmap's pixels to the budget.
void DecodeRefinementRegion(TJBIG2Bitmap& bitmap, const TJBIG2RefinementParams& params,
                            TJBIG2ArithmeticDecoder& decoder, TJBIG2Contexts& contexts,
                            TJBIG2Budget& budget);
