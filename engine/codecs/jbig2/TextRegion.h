// Text region decoding of ITU-T T.88 6.4: symbol instances placed along strips, Huffman or
// arithmetic coded, optionally refined, transposed, anchored at any reference corner.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/jbig2/ArithmeticDecoder.h"
#include "codecs/jbig2/Huffman.h"
#include "codecs/jbig2/Jbig2Bitmap.h"

// A decoded symbol; dictionaries hand their symbols on to later dictionaries and text regions, so
// one bitmap may belong to several of them.
using TJBIG2Symbol = std::shared_ptr<const TJBIG2Bitmap>;

// Reference corner of a symbol instance (T.88 Table 33, REFCORNER).
enum class TJBIG2Corner : uint8_t { BottomLeft = 0, TopLeft = 1, BottomRight = 2, TopRight = 3 };

// The parameters of one text region decoding (T.88 Table 9).
struct TJBIG2TextParams {
  bool huffman = false;
  bool refine = false;
  int64_t width = 0;
  int64_t height = 0;
  uint32_t instances = 0;
  int logStrips = 0;
  const std::vector<TJBIG2Symbol>* symbols = nullptr;
  // Huffman symbol ID table; null reads IDs as raw numbers of symbolCodeLength bits (text
  // regions inside Huffman-coded symbol dictionaries).
  const TJBIG2HuffmanTable* symbolCodes = nullptr;
  int symbolCodeLength = 0;
  uint8_t defaultPixel = 0;
  TJBIG2Combination combination = TJBIG2Combination::Or;
  bool transposed = false;
  TJBIG2Corner corner = TJBIG2Corner::TopLeft;
  int dsOffset = 0;
  // Huffman tables (used when huffman is set).
  const TJBIG2HuffmanTable* fs = nullptr;
  const TJBIG2HuffmanTable* ds = nullptr;
  const TJBIG2HuffmanTable* dt = nullptr;
  const TJBIG2HuffmanTable* rdw = nullptr;
  const TJBIG2HuffmanTable* rdh = nullptr;
  const TJBIG2HuffmanTable* rdx = nullptr;
  const TJBIG2HuffmanTable* rdy = nullptr;
  const TJBIG2HuffmanTable* rsize = nullptr;
  int refinementTemplate = 0;
  std::array<int8_t, 4> refinementAt{};
};

// What a text region reads with: the bit reader (Huffman coding, and the bytes of Huffman-coded
// refinements), the arithmetic decoder and its integer and refinement contexts. Borrowed from the
// segment or symbol dictionary that decodes the region.
struct TJBIG2TextCoders {
  TJBIG2Reader* reader = nullptr;
  TJBIG2ArithmeticDecoder* decoder = nullptr;
  TJBIG2IntegerContexts* integers = nullptr;
  TJBIG2Contexts* refinement = nullptr;
  TJBIG2Budget* budget = nullptr;
};

// Decodes the region. Throws EParvellError for damaged data: a symbol ID past the symbols, a
// missing value, a refined symbol of impossible size, data that ends.
TJBIG2Bitmap DecodeTextRegion(const TJBIG2TextParams& params, TJBIG2TextCoders& coders);
