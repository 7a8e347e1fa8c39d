#include "codecs/jbig2/GenericRegion.h"

#include <algorithm>
#include <vector>

#include "codecs/Ccitt.h"

namespace {

// The fixed pixels of a template as three windows that slide one pixel per step: two rows above
// (from r2From to r2To relative to x), one row above (r1From..r1To) and the current row (r0Bits
// pixels left of x). The bit positions are those of T.88 Figures 3 to 6 so that the contexts of
// typical prediction (SLTP) line up with the pixel contexts exactly as in the standard.
struct TTemplateShape {
  int r2From, r2To, r2Shift;
  int r1From, r1To, r1Shift;
  int r0Bits;
  int atCount;
  std::array<int, 4> atShift;
  uint32_t sltpContext;
};

constexpr TTemplateShape kShapes[4] = {
    {-1, 1, 12, -2, 2, 5, 4, 4, {4, 10, 11, 15}, 0x9B25},
    {-1, 2, 9, -2, 2, 4, 3, 1, {3, 0, 0, 0}, 0x0795},
    {-1, 1, 7, -2, 1, 3, 2, 1, {2, 0, 0, 0}, 0x00E5},
    {0, -1, 0, -3, 1, 5, 4, 1, {4, 0, 0, 0}, 0x0195},
};

inline uint32_t PixelAt(const uint8_t* row, int64_t x, int64_t width) {
  return (row != nullptr && x >= 0 && x < width) ? row[x] : 0;
}

// Bits of row from `from` to `to` (inclusive), the leftmost most significant.
inline uint32_t Window(const uint8_t* row, int64_t from, int64_t to, int64_t width) {
  uint32_t value = 0;
  for (int64_t x = from; x <= to; ++x) {
    value = (value << 1) | PixelAt(row, x, width);
  }
  return value;
}

template <int Template>
void DecodeArithmetic(TJBIG2Bitmap& bitmap, const TJBIG2GenericParams& params,
                      TJBIG2ArithmeticDecoder& decoder, TJBIG2Contexts& contexts,
                      TJBIG2Budget& budget) {
  constexpr TTemplateShape shape = kShapes[Template];
  constexpr uint32_t mask2 =
      shape.r2To >= shape.r2From ? (1u << (shape.r2To - shape.r2From + 1)) - 1 : 0;
  constexpr uint32_t mask1 = (1u << (shape.r1To - shape.r1From + 1)) - 1;
  constexpr uint32_t mask0 = (1u << shape.r0Bits) - 1;
  const int64_t width = bitmap.Width();
  const int32_t height = bitmap.Height();
  // Adaptive pixels that fall on the fixed windows' rows are still read directly: their offsets
  // are arbitrary, so they cannot share the sliding windows.
  std::array<int, 4> atX{};
  std::array<int, 4> atY{};
  for (int i = 0; i < shape.atCount; ++i) {
    atX[static_cast<size_t>(i)] = params.at[static_cast<size_t>(2 * i)];
    atY[static_cast<size_t>(i)] = params.at[static_cast<size_t>(2 * i + 1)];
  }
  bool typical = false;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap.Row(y);
    const uint8_t* row1 = y >= 1 ? bitmap.Row(y - 1) : nullptr;
    const uint8_t* row2 = y >= 2 ? bitmap.Row(y - 2) : nullptr;
    if (params.typicalPrediction) {
      // T.88 6.2.5.7: a 1 in the SLTP context toggles whether this row repeats the one above.
      if (decoder.DecodeBit(contexts[shape.sltpContext]) != 0) {
        typical = !typical;
      }
      if (typical) {
        if (row1 != nullptr) {
          std::copy(row1, row1 + width, row);
        }
        budget.Charge(static_cast<uint64_t>(width) / 64 + 1);
        continue;
      }
    }
    // Each decoded pixel is one arithmetic decision; typical rows above are only copied.
    budget.Charge(static_cast<uint64_t>(width) + 1);
    const uint8_t* skipRow =
        params.skip != nullptr && y < params.skip->Height() && params.skip->Width() >= width
            ? params.skip->Row(y)
            : nullptr;
    uint32_t w2 = mask2 != 0 ? Window(row2, shape.r2From, shape.r2To, width) : 0;
    uint32_t w1 = Window(row1, shape.r1From, shape.r1To, width);
    uint32_t w0 = 0;
    for (int64_t x = 0; x < width; ++x) {
      uint32_t pixel = 0;
      if (skipRow == nullptr || skipRow[x] == 0) {
        uint32_t context = (w2 << shape.r2Shift) | (w1 << shape.r1Shift) | w0;
        for (int i = 0; i < shape.atCount; ++i) {
          context |= static_cast<uint32_t>(bitmap.Get(x + atX[static_cast<size_t>(i)],
                                                      y + atY[static_cast<size_t>(i)]))
                     << shape.atShift[static_cast<size_t>(i)];
        }
        pixel = static_cast<uint32_t>(decoder.DecodeBit(contexts[context]));
        row[x] = static_cast<uint8_t>(pixel);
      }
      if constexpr (mask2 != 0) {
        w2 = ((w2 << 1) | PixelAt(row2, x + 1 + shape.r2To, width)) & mask2;
      }
      w1 = ((w1 << 1) | PixelAt(row1, x + 1 + shape.r1To, width)) & mask1;
      w0 = ((w0 << 1) | pixel) & mask0;
    }
  }
}

}  // namespace

size_t GenericContextCount(int gbTemplate) {
  return gbTemplate == 0 ? size_t{1} << 16 : gbTemplate == 1 ? size_t{1} << 13 : size_t{1} << 10;
}

void DecodeGenericRegion(TJBIG2Bitmap& bitmap, const TJBIG2GenericParams& params,
                         TJBIG2ArithmeticDecoder& decoder, TJBIG2Contexts& contexts,
                         TJBIG2Budget& budget) {
  const int gbTemplate = params.gbTemplate & 3;
  if (contexts.size() < GenericContextCount(gbTemplate)) {
    contexts.resize(GenericContextCount(gbTemplate), 0);
  }
  switch (gbTemplate) {
    case 0:
      DecodeArithmetic<0>(bitmap, params, decoder, contexts, budget);
      break;
    case 1:
      DecodeArithmetic<1>(bitmap, params, decoder, contexts, budget);
      break;
    case 2:
      DecodeArithmetic<2>(bitmap, params, decoder, contexts, budget);
      break;
    default:
      DecodeArithmetic<3>(bitmap, params, decoder, contexts, budget);
      break;
  }
}

void DecodeGenericMMR(TJBIG2Bitmap& bitmap, std::span<const uint8_t> data, TJBIG2Budget& budget) {
  // MMR decodes runs, not pixels; unpacking the rows is the work that grows with the size.
  budget.Charge(static_cast<uint64_t>(bitmap.Width()) * static_cast<uint64_t>(bitmap.Height()) / 8 +
                1);
  if (bitmap.Empty()) {
    return;
  }
  TVrkCCITTDecoder decoder(bitmap.Width(), false, false, 1, bitmap.Height());
  std::vector<uint8_t> packed(decoder.OutputSize(), 0);
  decoder.DecodeGroup4(packed, data);
  const size_t rowBytes = decoder.RowBytes();
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* source = packed.data() + static_cast<size_t>(y) * rowBytes;
    uint8_t* row = bitmap.Row(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      row[x] = static_cast<uint8_t>((source[x >> 3] >> (7 - (x & 7))) & 1);
    }
  }
}

size_t FindMMREnd(std::span<const uint8_t> data) {
  // The end-of-facsimile-block is two EOL codes, 000000000001 twice. No run of eleven zero bits
  // occurs inside T.6 mode and run codes, so the first eleven zeros followed by a one start it.
  const uint64_t totalBits = static_cast<uint64_t>(data.size()) * 8;
  int zeros = 0;
  int eolCount = 0;
  for (uint64_t bit = 0; bit < totalBits; ++bit) {
    const int value = (data[bit >> 3] >> (7 - (bit & 7))) & 1;
    if (value == 0) {
      ++zeros;
      continue;
    }
    if (zeros >= 11) {
      ++eolCount;
      if (eolCount == 2) {
        return static_cast<size_t>((bit + 1 + 7) / 8);
      }
    } else {
      eolCount = 0;
    }
    zeros = 0;
  }
  return data.size();
}
