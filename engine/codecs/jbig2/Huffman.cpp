#include "codecs/jbig2/Huffman.h"

#include <algorithm>
#include <array>

#include "Base.h"

namespace {

using TKind = TJBIG2HuffmanLine::TKind;

// The standard tables of T.88 Annex B.5, written as table lines in the order B.2 builds custom
// tables: the ordinary lines, then the lower range line, the upper range line and out-of-band.
// With that order the assignment of B.3 yields exactly the codes the standard prints.
std::vector<TJBIG2HuffmanLine> StandardLines(int number) {
  switch (number) {
    case 2:
      return {{1, 0, 0},
              {2, 0, 1},
              {3, 0, 2},
              {4, 3, 3},
              {5, 6, 11},
              {6, 32, 75, TKind::Upper},
              {6, 0, 0, TKind::OutOfBand}};
    case 3:
      return {{8, 8, -256},
              {1, 0, 0},
              {2, 0, 1},
              {3, 0, 2},
              {4, 3, 3},
              {5, 6, 11},
              {8, 32, -257, TKind::Lower},
              {7, 32, 75, TKind::Upper},
              {6, 0, 0, TKind::OutOfBand}};
    case 4:
      return {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}, {5, 32, 76, TKind::Upper}};
    case 5:
      return {{7, 8, -255},
              {1, 0, 1},
              {2, 0, 2},
              {3, 0, 3},
              {4, 3, 4},
              {5, 6, 12},
              {7, 32, -256, TKind::Lower},
              {6, 32, 76, TKind::Upper}};
    case 6:
      return {{5, 10, -2048},
              {4, 9, -1024},
              {4, 8, -512},
              {4, 7, -256},
              {5, 6, -128},
              {5, 5, -64},
              {4, 5, -32},
              {2, 7, 0},
              {3, 7, 128},
              {3, 8, 256},
              {4, 9, 512},
              {4, 10, 1024},
              {6, 32, -2049, TKind::Lower},
              {6, 32, 2048, TKind::Upper}};
    case 7:
      return {{4, 9, -1024},
              {3, 8, -512},
              {4, 7, -256},
              {5, 6, -128},
              {5, 5, -64},
              {4, 5, -32},
              {4, 5, 0},
              {5, 5, 32},
              {5, 6, 64},
              {4, 7, 128},
              {3, 8, 256},
              {3, 9, 512},
              {3, 10, 1024},
              {5, 32, -1025, TKind::Lower},
              {5, 32, 2048, TKind::Upper}};
    case 8:
      return {{8, 3, -15},
              {9, 1, -7},
              {8, 1, -5},
              {9, 0, -3},
              {7, 0, -2},
              {4, 0, -1},
              {2, 1, 0},
              {5, 0, 2},
              {6, 0, 3},
              {3, 4, 4},
              {6, 1, 20},
              {4, 4, 22},
              {4, 5, 38},
              {5, 6, 70},
              {5, 7, 134},
              {6, 7, 262},
              {7, 8, 390},
              {6, 10, 646},
              {9, 32, -16, TKind::Lower},
              {9, 32, 1670, TKind::Upper},
              {2, 0, 0, TKind::OutOfBand}};
    case 9:
      return {{8, 4, -31},
              {9, 2, -15},
              {8, 2, -11},
              {9, 1, -7},
              {7, 1, -5},
              {4, 1, -3},
              {3, 1, -1},
              {3, 1, 1},
              {5, 1, 3},
              {6, 1, 5},
              {3, 5, 7},
              {6, 2, 39},
              {4, 5, 43},
              {4, 6, 75},
              {5, 7, 139},
              {5, 8, 267},
              {6, 8, 523},
              {7, 9, 779},
              {6, 11, 1291},
              {9, 32, -32, TKind::Lower},
              {9, 32, 3339, TKind::Upper},
              {2, 0, 0, TKind::OutOfBand}};
    case 10:
      return {{7, 4, -21},
              {8, 0, -5},
              {7, 0, -4},
              {5, 0, -3},
              {2, 2, -2},
              {5, 0, 2},
              {6, 0, 3},
              {7, 0, 4},
              {8, 0, 5},
              {2, 6, 6},
              {5, 5, 70},
              {6, 5, 102},
              {6, 6, 134},
              {6, 7, 198},
              {6, 8, 326},
              {6, 9, 582},
              {6, 10, 1094},
              {7, 11, 2118},
              {8, 32, -22, TKind::Lower},
              {8, 32, 4166, TKind::Upper},
              {2, 0, 0, TKind::OutOfBand}};
    case 11:
      return {{1, 0, 1},
              {2, 1, 2},
              {4, 0, 4},
              {4, 1, 5},
              {5, 1, 7},
              {5, 2, 9},
              {6, 2, 13},
              {7, 2, 17},
              {7, 3, 21},
              {7, 4, 29},
              {7, 5, 45},
              {7, 6, 77},
              {7, 32, 141, TKind::Upper}};
    case 12:
      return {{1, 0, 1},
              {2, 0, 2},
              {3, 1, 3},
              {5, 0, 5},
              {5, 1, 6},
              {6, 1, 8},
              {7, 0, 10},
              {7, 1, 11},
              {7, 2, 13},
              {7, 3, 17},
              {7, 4, 25},
              {8, 5, 41},
              {8, 32, 73, TKind::Upper}};
    case 13:
      return {{1, 0, 1},
              {3, 0, 2},
              {4, 0, 3},
              {5, 0, 4},
              {4, 1, 5},
              {3, 3, 7},
              {6, 1, 15},
              {6, 2, 17},
              {6, 3, 21},
              {6, 4, 29},
              {6, 5, 45},
              {7, 6, 77},
              {7, 32, 141, TKind::Upper}};
    case 14:
      return {{3, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {3, 0, 2}};
    case 15:
      return {{7, 4, -24},
              {6, 2, -8},
              {5, 1, -4},
              {4, 0, -2},
              {3, 0, -1},
              {1, 0, 0},
              {3, 0, 1},
              {4, 0, 2},
              {5, 1, 3},
              {6, 2, 5},
              {7, 4, 9},
              {7, 32, -25, TKind::Lower},
              {7, 32, 25, TKind::Upper}};
    default:
      return {{1, 4, 0}, {2, 8, 16}, {3, 16, 272}, {3, 32, 65808, TKind::Upper}};
  }
}

}  // namespace

TJBIG2HuffmanTable::TJBIG2HuffmanTable(std::vector<TJBIG2HuffmanLine> lines)
    : lines_(std::move(lines)) {
  // Code assignment of T.88 B.3: codes of one length are consecutive, in line order, and the first
  // code of each length follows from the counts of the shorter ones.
  int maxLength = 0;
  for (const TJBIG2HuffmanLine& line : lines_) {
    if (line.prefixLength < 0 || line.prefixLength > 32 || line.rangeLength < 0 ||
        line.rangeLength > 32) {
      throw EParvellError("JBIG2 Huffman table line out of range");
    }
    maxLength = std::max(maxLength, line.prefixLength);
  }
  firstCode_.assign(static_cast<size_t>(maxLength) + 1, 0);
  linesByLength_.assign(static_cast<size_t>(maxLength) + 1, {});
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].prefixLength > 0) {
      linesByLength_[static_cast<size_t>(lines_[i].prefixLength)].push_back(
          static_cast<uint32_t>(i));
    }
  }
  uint64_t code = 0;
  for (int length = 1; length <= maxLength; ++length) {
    code = (code + linesByLength_[static_cast<size_t>(length) - 1].size()) << 1;
    // An over-full table (more codes than the length allows) keeps working as far as its codes
    // are distinct; codes past the range simply never match.
    firstCode_[static_cast<size_t>(length)] =
        static_cast<uint32_t>(std::min<uint64_t>(code, UINT32_MAX));
  }
}

const TJBIG2HuffmanTable& TJBIG2HuffmanTable::Standard(int number) {
  static const std::array<TJBIG2HuffmanTable, 16> tables = [] {
    std::array<TJBIG2HuffmanTable, 16> built;
    for (int i = 1; i <= 15; ++i) {
      built[static_cast<size_t>(i)] = TJBIG2HuffmanTable(StandardLines(i));
    }
    return built;
  }();
  return tables[number >= 1 && number <= 15 ? static_cast<size_t>(number) : 1];
}

TJBIG2HuffmanTable TJBIG2HuffmanTable::FromSegment(std::span<const uint8_t> data) {
  TJBIG2Reader reader(data);
  const uint8_t flags = reader.ReadByte();
  const bool hasOutOfBand = (flags & 1) != 0;
  const int prefixBits = ((flags >> 1) & 7) + 1;
  const int rangeBits = ((flags >> 4) & 7) + 1;
  const int64_t low = reader.ReadInt32();
  const int64_t high = reader.ReadInt32();
  if (low >= high) {
    throw EParvellError("JBIG2 table segment with an empty range");
  }
  std::vector<TJBIG2HuffmanLine> lines;
  // Every line takes at least two bits, so the data bounds this loop.
  for (int64_t current = low; current < high;) {
    const int prefixLength = static_cast<int>(reader.ReadBits(prefixBits));
    const int rangeLength = static_cast<int>(reader.ReadBits(rangeBits));
    if (rangeLength > 32) {
      throw EParvellError("JBIG2 table line range too long");
    }
    lines.push_back({prefixLength, rangeLength, static_cast<int32_t>(current)});
    current += int64_t{1} << rangeLength;
  }
  lines.push_back({static_cast<int>(reader.ReadBits(prefixBits)), 32, static_cast<int32_t>(low - 1),
                   TKind::Lower});
  lines.push_back({static_cast<int>(reader.ReadBits(prefixBits)), 32, static_cast<int32_t>(high),
                   TKind::Upper});
  if (hasOutOfBand) {
    lines.push_back({static_cast<int>(reader.ReadBits(prefixBits)), 0, 0, TKind::OutOfBand});
  }
  return TJBIG2HuffmanTable(std::move(lines));
}

size_t TJBIG2HuffmanTable::DecodeLine(TJBIG2Reader& reader) const {
  uint32_t code = 0;
  for (size_t length = 1; length < linesByLength_.size(); ++length) {
    code = (code << 1) | static_cast<uint32_t>(reader.ReadBit());
    const std::vector<uint32_t>& candidates = linesByLength_[length];
    if (code >= firstCode_[length] && code - firstCode_[length] < candidates.size()) {
      return candidates[code - firstCode_[length]];
    }
  }
  throw EParvellError("JBIG2 Huffman code not in its table");
}

std::optional<int32_t> TJBIG2HuffmanTable::Decode(TJBIG2Reader& reader) const {
  const TJBIG2HuffmanLine& line = lines_[DecodeLine(reader)];
  if (line.kind == TKind::OutOfBand) {
    return std::nullopt;
  }
  const int64_t offset = reader.ReadBits(line.rangeLength);
  const int64_t value =
      line.kind == TKind::Lower ? int64_t{line.rangeLow} - offset : int64_t{line.rangeLow} + offset;
  if (!FitsIn<int32_t>(value)) {
    throw EParvellError("JBIG2 Huffman value out of range");
  }
  return static_cast<int32_t>(value);
}
