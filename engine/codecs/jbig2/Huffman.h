// Huffman tables of ITU-T T.88: the standard tables B.1 to B.15 (Annex B.5), tables coded in
// table segments (B.2) and tables built from code lengths (symbol ID tables, 7.4.3.1.7).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "codecs/jbig2/Jbig2Bitmap.h"

// One line of a table: codes of prefixLength bits followed by rangeLength bits added to (or, for
// the lower range line, taken from) rangeLow. A prefix length of 0 means the line has no code.
struct TJBIG2HuffmanLine {
  enum class TKind : uint8_t { Normal, Lower, Upper, OutOfBand };
  int prefixLength;
  int rangeLength;
  int32_t rangeLow;
  TKind kind = TKind::Normal;
};

// A prefix code table with the codes assigned from the lines' prefix lengths as in T.88 B.3.
// Decoding reads bits through a TJBIG2Reader; a code that is in no line, or data that ends,
// throws EParvellError. Holds its lines and the canonical code layout; copies freely.
class TJBIG2HuffmanTable {
 public:
  TJBIG2HuffmanTable() = default;
  // Throws EParvellError for prefix lengths above 32 or range lengths above 32.
  explicit TJBIG2HuffmanTable(std::vector<TJBIG2HuffmanLine> lines);

  // The standard table B.number (1 to 15); any other number gives B.1.
  static const TJBIG2HuffmanTable& Standard(int number);
  // A table segment's data (T.88 7.4.13 and B.2). Throws EParvellError for damaged data.
  static TJBIG2HuffmanTable FromSegment(std::span<const uint8_t> data);

  // The next value, or no value for the out-of-band code. Throws EParvellError for values that do
  // not fit in 32 bits.
  std::optional<int32_t> Decode(TJBIG2Reader& reader) const;
  // The index of the line whose code comes next (tables whose lines are symbols).
  size_t DecodeLine(TJBIG2Reader& reader) const;

  bool Empty() const { return lines_.empty(); }

 private:
  std::vector<TJBIG2HuffmanLine> lines_;
  // For each prefix length: the first code and the lines holding the codes from it, in order.
  std::vector<uint32_t> firstCode_;
  std::vector<std::vector<uint32_t>> linesByLength_;
};
