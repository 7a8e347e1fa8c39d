// Generic region decoding of ITU-T T.88 6.2: arithmetic coding with templates 0 to 3, typical
// prediction and adaptive template pixels, or MMR coding through the CCITT Group 4 decoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/jbig2/ArithmeticDecoder.h"
#include "codecs/jbig2/Jbig2Bitmap.h"

// The parameters of one generic region decoding (T.88 Table 2) besides its size.
struct TJBIG2GenericParams {
  int gbTemplate = 0;
  bool typicalPrediction = false;  // TPGDON
  // Adaptive template pixels as (x, y) pairs: four for template 0, one for the others.
  std::array<int, 8> at{};
  // Pixels set here are 0 and not decoded (halftone grey-scale planes); may be null.
  const TJBIG2Bitmap* skip = nullptr;
};

// Number of contexts a template needs (2^16, 2^13, 2^10, 2^10).
size_t GenericContextCount(int gbTemplate);

// Decodes bitmap (cleared to 0 by the caller, sized as the region) with arithmetic coding, the
// contexts sized by GenericContextCount. Charges the bitmap's pixels to the budget.
void DecodeGenericRegion(TJBIG2Bitmap& bitmap, const TJBIG2GenericParams& params,
                         TJBIG2ArithmeticDecoder& decoder, TJBIG2Contexts& contexts,
                         TJBIG2Budget& budget);

// Decodes bitmap from MMR data (T.88 6.2.6: ITU-T T.6 coding without EOL codes). Data that ends
// or breaks off leaves the remaining rows white. Throws EParvellError for a bitmap wider than the
// CCITT decoder accepts.
void DecodeGenericMMR(TJBIG2Bitmap& bitmap, std::span<const uint8_t> data, TJBIG2Budget& budget);

// The length of MMR data that ends with an end-of-facsimile-block code, up to the byte boundary
// after it; the whole data when no such code is found. Consecutive MMR bitmaps (halftone grey-scale
// planes) are cut apart with it.
size_t FindMMREnd(std::span<const uint8_t> data);
