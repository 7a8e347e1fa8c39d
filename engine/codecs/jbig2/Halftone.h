// Pattern dictionaries (ITU-T T.88 6.7) and halftone regions (6.6): a grid of cells, each drawn
// with the pattern that its grey value, decoded as Gray-coded bit planes, selects.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "codecs/jbig2/Jbig2Bitmap.h"
#include "codecs/jbig2/TextRegion.h"

// Decodes a pattern dictionary segment's data into its GRAYMAX + 1 patterns. Throws EParvellError
// for damaged data.
std::vector<TJBIG2Symbol> DecodePatternDictionary(std::span<const uint8_t> data,
                                                  TJBIG2Budget& budget);

// The halftone region fields after the region segment information field.
struct TJBIG2HalftoneParams {
  bool mmr = false;
  int hTemplate = 0;
  bool enableSkip = false;
  TJBIG2Combination combination = TJBIG2Combination::Or;
  uint8_t defaultPixel = 0;
  uint32_t gridWidth = 0;
  uint32_t gridHeight = 0;
  int32_t gridX = 0;
  int32_t gridY = 0;
  uint16_t vectorX = 0;
  uint16_t vectorY = 0;
};

// Reads the halftone region flags and grid from reader (positioned after the region information).
TJBIG2HalftoneParams ReadHalftoneParams(TJBIG2Reader& reader);

// Decodes a width x height halftone region from the coded grey-scale image (the rest of the
// segment data) with the given patterns. Throws EParvellError for damaged data, including a grey
// value past the patterns (the region is then not drawn).
TJBIG2Bitmap DecodeHalftoneRegion(int64_t width, int64_t height, const TJBIG2HalftoneParams& params,
                                  const std::vector<TJBIG2Symbol>& patterns,
                                  std::span<const uint8_t> data, TJBIG2Budget& budget);
