#include "codecs/jbig2/TextRegion.h"

#include <optional>

#include "codecs/jbig2/RefinementRegion.h"

namespace {

// Reads one value with the region's Huffman table or arithmetic context set; out-of-band gives no
// value.
std::optional<int32_t> ReadValue(const TJBIG2TextParams& params, TJBIG2TextCoders& coders,
                                 const TJBIG2HuffmanTable* table,
                                 TJBIG2IntegerContexts::TSet& contexts) {
  if (params.huffman) {
    if (table == nullptr) {
      throw EParvellError("JBIG2 text region without its Huffman table");
    }
    return table->Decode(*coders.reader);
  }
  return DecodeJBIG2Integer(*coders.decoder, contexts);
}

int64_t Required(std::optional<int32_t> value) {
  if (!value) {
    throw EParvellError("JBIG2 text region value missing (out-of-band)");
  }
  return *value;
}

// The refined instance bitmap of T.88 6.4.11 (R_I = 1).
TJBIG2Bitmap RefineSymbol(const TJBIG2TextParams& params, TJBIG2TextCoders& coders,
                          const TJBIG2Bitmap& symbol) {
  TJBIG2IntegerContexts& ints = *coders.integers;
  const int64_t rdw = Required(ReadValue(params, coders, params.rdw, ints.iardw));
  const int64_t rdh = Required(ReadValue(params, coders, params.rdh, ints.iardh));
  const int64_t rdx = Required(ReadValue(params, coders, params.rdx, ints.iardx));
  const int64_t rdy = Required(ReadValue(params, coders, params.rdy, ints.iardy));
  TJBIG2Bitmap refined(int64_t{symbol.Width()} + rdw, int64_t{symbol.Height()} + rdh);
  TJBIG2RefinementParams refinement;
  refinement.grTemplate = params.refinementTemplate;
  refinement.at = params.refinementAt;
  refinement.reference = &symbol;
  // Arithmetic shifts: the standard halves the size change rounding toward minus infinity.
  refinement.dx = (rdw >> 1) + rdx;
  refinement.dy = (rdh >> 1) + rdy;
  if (params.huffman) {
    // The refinement is arithmetic-coded in the next RSIZE bytes, from a byte boundary.
    const int64_t size = Required(ReadValue(params, coders, params.rsize, ints.iardx));
    coders.reader->AlignToByte();
    if (size < 0) {
      throw EParvellError("JBIG2 refinement size negative");
    }
    TJBIG2ArithmeticDecoder decoder(coders.reader->ReadBytes(static_cast<size_t>(size)));
    DecodeRefinementRegion(refined, refinement, decoder, *coders.refinement, *coders.budget);
  } else {
    DecodeRefinementRegion(refined, refinement, *coders.decoder, *coders.refinement,
                           *coders.budget);
  }
  return refined;
}

}  // namespace

TJBIG2Bitmap DecodeTextRegion(const TJBIG2TextParams& params, TJBIG2TextCoders& coders) {
  TJBIG2Bitmap region(params.width, params.height, params.defaultPixel);
  // Filling the region is cheap; the instances drawn into it are charged one by one.
  coders.budget->Charge(
      static_cast<uint64_t>(region.Width()) * static_cast<uint64_t>(region.Height()) / 64 + 1);
  TJBIG2IntegerContexts& ints = *coders.integers;
  const std::vector<TJBIG2Symbol>& symbols = *params.symbols;
  const int64_t strips = int64_t{1} << params.logStrips;
  const bool cornerRight =
      params.corner == TJBIG2Corner::TopRight || params.corner == TJBIG2Corner::BottomRight;
  const bool cornerBottom =
      params.corner == TJBIG2Corner::BottomLeft || params.corner == TJBIG2Corner::BottomRight;

  // T.88 6.4.5: coordinates stay within 64 bits however the data adds them up, since each step
  // adds a 32-bit value and the number of steps is bounded by the budget.
  int64_t stripT = -Required(ReadValue(params, coders, params.dt, ints.iadt)) * strips;
  int64_t firstS = 0;
  uint32_t decoded = 0;
  while (decoded < params.instances) {
    coders.budget->Charge(1);
    stripT += Required(ReadValue(params, coders, params.dt, ints.iadt)) * strips;
    bool first = true;
    int64_t curS = 0;
    // A strip ends only with its out-of-band S difference, also after the last instance: inside
    // aggregate symbols the decoding goes on after the region, so that decision must be read.
    while (true) {
      coders.budget->Charge(16);
      if (first) {
        if (decoded >= params.instances) {
          break;
        }
        firstS += Required(ReadValue(params, coders, params.fs, ints.iafs));
        curS = firstS;
        first = false;
      } else {
        const std::optional<int32_t> ds = ReadValue(params, coders, params.ds, ints.iads);
        if (!ds || decoded >= params.instances) {
          break;  // more instances than the region declares: the rest are not drawn
        }
        curS += int64_t{*ds} + params.dsOffset;
      }
      int64_t curT = 0;
      if (strips != 1) {
        curT = params.huffman ? static_cast<int64_t>(coders.reader->ReadBits(params.logStrips))
                              : Required(DecodeJBIG2Integer(*coders.decoder, ints.iait));
      }
      const int64_t t = stripT + curT;
      uint32_t id;
      if (!params.huffman) {
        id = DecodeJBIG2SymbolId(*coders.decoder, ints);
      } else if (params.symbolCodes != nullptr) {
        id = static_cast<uint32_t>(params.symbolCodes->DecodeLine(*coders.reader));
      } else {
        id = coders.reader->ReadBits(params.symbolCodeLength);
      }
      if (id >= symbols.size() || symbols[id] == nullptr) {
        throw EParvellError("JBIG2 symbol ID past the symbols");
      }
      bool refineThis = false;
      if (params.refine) {
        refineThis = params.huffman ? coders.reader->ReadBit() != 0
                                    : Required(DecodeJBIG2Integer(*coders.decoder, ints.iari)) != 0;
      }
      std::optional<TJBIG2Bitmap> refined;
      if (refineThis) {
        refined = RefineSymbol(params, coders, *symbols[id]);
      }
      const TJBIG2Bitmap& instance = refined ? *refined : *symbols[id];
      const int64_t w = instance.Width();
      const int64_t h = instance.Height();
      coders.budget->Charge(static_cast<uint64_t>(w * h) + 1);
      // Advance S to the instance's reference corner, place it, then to its far edge.
      if (!params.transposed && cornerRight) {
        curS += w - 1;
      } else if (params.transposed && cornerBottom) {
        curS += h - 1;
      }
      int64_t x;
      int64_t y;
      if (!params.transposed) {
        x = cornerRight ? curS - w + 1 : curS;
        y = cornerBottom ? t - h + 1 : t;
      } else {
        x = cornerRight ? t - w + 1 : t;
        y = cornerBottom ? curS - h + 1 : curS;
      }
      region.Combine(instance, x, y, params.combination);
      if (!params.transposed && !cornerRight) {
        curS += w - 1;
      } else if (params.transposed && !cornerBottom) {
        curS += h - 1;
      }
      ++decoded;
    }
  }
  return region;
}
