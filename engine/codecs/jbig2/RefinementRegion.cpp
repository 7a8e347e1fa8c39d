#include "codecs/jbig2/RefinementRegion.h"

namespace {

// Context numbering of T.88 Figures 12 and 13, the first template pixel most significant. With it
// the typical-prediction contexts of 6.3.5.6 (0x0010 and 0x0008) are the contexts in which only
// the reference pixel under the decoded one is set, as the standard intends.
uint32_t ContextTemplate0(const TJBIG2Bitmap& bitmap, const TJBIG2Bitmap& reference,
                          const std::array<int8_t, 4>& at, int64_t x, int64_t y, int64_t rx,
                          int64_t ry) {
  uint32_t context = bitmap.Get(x + at[0], y + at[1]);
  context = (context << 1) | bitmap.Get(x, y - 1);
  context = (context << 1) | bitmap.Get(x + 1, y - 1);
  context = (context << 1) | bitmap.Get(x - 1, y);
  context = (context << 1) | reference.Get(rx + at[2], ry + at[3]);
  context = (context << 1) | reference.Get(rx, ry - 1);
  context = (context << 1) | reference.Get(rx + 1, ry - 1);
  context = (context << 1) | reference.Get(rx - 1, ry);
  context = (context << 1) | reference.Get(rx, ry);
  context = (context << 1) | reference.Get(rx + 1, ry);
  context = (context << 1) | reference.Get(rx - 1, ry + 1);
  context = (context << 1) | reference.Get(rx, ry + 1);
  context = (context << 1) | reference.Get(rx + 1, ry + 1);
  return context;
}

uint32_t ContextTemplate1(const TJBIG2Bitmap& bitmap, const TJBIG2Bitmap& reference, int64_t x,
                          int64_t y, int64_t rx, int64_t ry) {
  uint32_t context = bitmap.Get(x - 1, y - 1);
  context = (context << 1) | bitmap.Get(x, y - 1);
  context = (context << 1) | bitmap.Get(x + 1, y - 1);
  context = (context << 1) | bitmap.Get(x - 1, y);
  context = (context << 1) | reference.Get(rx, ry - 1);
  context = (context << 1) | reference.Get(rx - 1, ry);
  context = (context << 1) | reference.Get(rx, ry);
  context = (context << 1) | reference.Get(rx + 1, ry);
  context = (context << 1) | reference.Get(rx, ry + 1);
  context = (context << 1) | reference.Get(rx + 1, ry + 1);
  return context;
}

// The value of the 3 x 3 reference neighbourhood around (rx, ry) when it is uniform, else -1.
int UniformNeighbourhood(const TJBIG2Bitmap& reference, int64_t rx, int64_t ry) {
  const uint8_t value = reference.Get(rx, ry);
  for (int64_t j = -1; j <= 1; ++j) {
    for (int64_t i = -1; i <= 1; ++i) {
      if (reference.Get(rx + i, ry + j) != value) {
        return -1;
      }
    }
  }
  return value;
}

}  // namespace

size_t RefinementContextCount(int grTemplate) {
  return grTemplate == 0 ? size_t{1} << 13 : size_t{1} << 10;
}

void DecodeRefinementRegion(TJBIG2Bitmap& bitmap, const TJBIG2RefinementParams& params,
                            TJBIG2ArithmeticDecoder& decoder, TJBIG2Contexts& contexts,
                            TJBIG2Budget& budget) {
  const int grTemplate = params.grTemplate & 1;
  if (contexts.size() < RefinementContextCount(grTemplate)) {
    contexts.resize(RefinementContextCount(grTemplate), 0);
  }
  const TJBIG2Bitmap& reference = *params.reference;
  const uint32_t typicalContext = grTemplate == 0 ? 0x0010 : 0x0008;
  bool typical = false;
  for (int64_t y = 0; y < bitmap.Height(); ++y) {
    if (params.typicalPrediction && decoder.DecodeBit(contexts[typicalContext]) != 0) {
      typical = !typical;
    }
    budget.Charge(static_cast<uint64_t>(bitmap.Width()) + 1);
    uint8_t* row = bitmap.Row(static_cast<int32_t>(y));
    const int64_t ry = y - params.dy;
    for (int64_t x = 0; x < bitmap.Width(); ++x) {
      const int64_t rx = x - params.dx;
      if (typical) {
        const int value = UniformNeighbourhood(reference, rx, ry);
        if (value >= 0) {
          row[x] = static_cast<uint8_t>(value);
          continue;
        }
      }
      const uint32_t context = grTemplate == 0
                                   ? ContextTemplate0(bitmap, reference, params.at, x, y, rx, ry)
                                   : ContextTemplate1(bitmap, reference, x, y, rx, ry);
      row[x] = static_cast<uint8_t>(decoder.DecodeBit(contexts[context]));
    }
  }
}
