#include "codecs/Ccitt.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

// ---------------------------------------------------------------------------------------------
// Code tables of ITU-T T.4 (tables 2 and 3: terminating, make-up and extended make-up codes) and
// of the two-dimensional mode codes (table 4), as written in the standard.

struct TCodeText {
  const char* bits;
  uint16_t run;
};

constexpr TCodeText kWhiteTerminating[] = {
    {"00110101", 0},  {"000111", 1},    {"0111", 2},      {"1000", 3},      {"1011", 4},
    {"1100", 5},      {"1110", 6},      {"1111", 7},      {"10011", 8},     {"10100", 9},
    {"00111", 10},    {"01000", 11},    {"001000", 12},   {"000011", 13},   {"110100", 14},
    {"110101", 15},   {"101010", 16},   {"101011", 17},   {"0100111", 18},  {"0001100", 19},
    {"0001000", 20},  {"0010111", 21},  {"0000011", 22},  {"0000100", 23},  {"0101000", 24},
    {"0101011", 25},  {"0010011", 26},  {"0100100", 27},  {"0011000", 28},  {"00000010", 29},
    {"00000011", 30}, {"00011010", 31}, {"00011011", 32}, {"00010010", 33}, {"00010011", 34},
    {"00010100", 35}, {"00010101", 36}, {"00010110", 37}, {"00010111", 38}, {"00101000", 39},
    {"00101001", 40}, {"00101010", 41}, {"00101011", 42}, {"00101100", 43}, {"00101101", 44},
    {"00000100", 45}, {"00000101", 46}, {"00001010", 47}, {"00001011", 48}, {"01010010", 49},
    {"01010011", 50}, {"01010100", 51}, {"01010101", 52}, {"00100100", 53}, {"00100101", 54},
    {"01011000", 55}, {"01011001", 56}, {"01011010", 57}, {"01011011", 58}, {"01001010", 59},
    {"01001011", 60}, {"00110010", 61}, {"00110011", 62}, {"00110100", 63},
};

constexpr TCodeText kWhiteMakeup[] = {
    {"11011", 64},       {"10010", 128},      {"010111", 192},     {"0110111", 256},
    {"00110110", 320},   {"00110111", 384},   {"01100100", 448},   {"01100101", 512},
    {"01101000", 576},   {"01100111", 640},   {"011001100", 704},  {"011001101", 768},
    {"011010010", 832},  {"011010011", 896},  {"011010100", 960},  {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536},
    {"010011010", 1600}, {"011000", 1664},    {"010011011", 1728},
};

constexpr TCodeText kBlackTerminating[] = {
    {"0000110111", 0},
    {"010", 1},
    {"11", 2},
    {"10", 3},
    {"011", 4},
    {"0011", 5},
    {"0010", 6},
    {"00011", 7},
    {"000101", 8},
    {"000100", 9},
    {"0000100", 10},
    {"0000101", 11},
    {"0000111", 12},
    {"00000100", 13},
    {"00000111", 14},
    {"000011000", 15},
    {"0000010111", 16},
    {"0000011000", 17},
    {"0000001000", 18},
    {"00001100111", 19},
    {"00001101000", 20},
    {"00001101100", 21},
    {"00000110111", 22},
    {"00000101000", 23},
    {"00000010111", 24},
    {"00000011000", 25},
    {"000011001010", 26},
    {"000011001011", 27},
    {"000011001100", 28},
    {"000011001101", 29},
    {"000001101000", 30},
    {"000001101001", 31},
    {"000001101010", 32},
    {"000001101011", 33},
    {"000011010010", 34},
    {"000011010011", 35},
    {"000011010100", 36},
    {"000011010101", 37},
    {"000011010110", 38},
    {"000011010111", 39},
    {"000001101100", 40},
    {"000001101101", 41},
    {"000011011010", 42},
    {"000011011011", 43},
    {"000001010100", 44},
    {"000001010101", 45},
    {"000001010110", 46},
    {"000001010111", 47},
    {"000001100100", 48},
    {"000001100101", 49},
    {"000001010010", 50},
    {"000001010011", 51},
    {"000000100100", 52},
    {"000000110111", 53},
    {"000000111000", 54},
    {"000000100111", 55},
    {"000000101000", 56},
    {"000001011000", 57},
    {"000001011001", 58},
    {"000000101011", 59},
    {"000000101100", 60},
    {"000001011010", 61},
    {"000001100110", 62},
    {"000001100111", 63},
};

constexpr TCodeText kBlackMakeup[] = {
    {"0000001111", 64},      {"000011001000", 128},   {"000011001001", 192},
    {"000001011011", 256},   {"000000110011", 320},   {"000000110100", 384},
    {"000000110101", 448},   {"0000001101100", 512},  {"0000001101101", 576},
    {"0000001001010", 640},  {"0000001001011", 704},  {"0000001001100", 768},
    {"0000001001101", 832},  {"0000001110010", 896},  {"0000001110011", 960},
    {"0000001110100", 1024}, {"0000001110101", 1088}, {"0000001110110", 1152},
    {"0000001110111", 1216}, {"0000001010010", 1280}, {"0000001010011", 1344},
    {"0000001010100", 1408}, {"0000001010101", 1472}, {"0000001011010", 1536},
    {"0000001011011", 1600}, {"0000001100100", 1664}, {"0000001100101", 1728},
};

// Shared by both colours.
constexpr TCodeText kExtendedMakeup[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

enum class TRunKind : uint8_t { Invalid, Terminating, Makeup, EndOfLine };

struct TRunEntry {
  uint16_t run = 0;
  uint8_t length = 0;
  TRunKind kind = TRunKind::Invalid;
};

// Run codes are at most 13 bits long; a table indexed by the next 13 bits recognises every code
// in one look.
constexpr int kRunLookupBits = 13;
using TRunTable = std::array<TRunEntry, size_t{1} << kRunLookupBits>;

template <size_t N>
void AddCodes(TRunTable& table, const TCodeText (&codes)[N], TRunKind kind) {
  for (const TCodeText& code : codes) {
    const int length = static_cast<int>(std::strlen(code.bits));
    uint32_t value = 0;
    for (int i = 0; i < length; ++i) {
      value = (value << 1) | (code.bits[i] == '1' ? 1u : 0u);
    }
    const uint32_t first = value << (kRunLookupBits - length);
    const uint32_t last = (value + 1) << (kRunLookupBits - length);
    for (uint32_t index = first; index < last; ++index) {
      table[index] = {code.run, static_cast<uint8_t>(length), kind};
    }
  }
}

TRunTable BuildRunTable(bool white) {
  TRunTable table{};
  AddCodes(table, kExtendedMakeup, TRunKind::Makeup);
  if (white) {
    AddCodes(table, kWhiteTerminating, TRunKind::Terminating);
    AddCodes(table, kWhiteMakeup, TRunKind::Makeup);
  } else {
    AddCodes(table, kBlackTerminating, TRunKind::Terminating);
    AddCodes(table, kBlackMakeup, TRunKind::Makeup);
  }
  // The EOL code 000000000001, with any zero fill before it. A white code never begins with ten
  // zeros and a black code never with eleven, so that many zeros can only start an EOL.
  const int eolZeros = white ? 10 : 11;
  for (uint32_t index = 0; index < (1u << (kRunLookupBits - eolZeros)); ++index) {
    table[index] = {0, 12, TRunKind::EndOfLine};
  }
  return table;
}

const TRunTable& WhiteCodes() {
  static const TRunTable table = BuildRunTable(true);
  return table;
}

const TRunTable& BlackCodes() {
  static const TRunTable table = BuildRunTable(false);
  return table;
}

enum class TMode : uint8_t { Invalid, Pass, Horizontal, Vertical, Extension };

struct TModeEntry {
  TMode mode = TMode::Invalid;
  uint8_t length = 0;
  int8_t offset = 0;  // a1 - b1 of a vertical mode
};

// Mode codes are at most 7 bits long.
constexpr int kModeLookupBits = 7;
using TModeTable = std::array<TModeEntry, size_t{1} << kModeLookupBits>;

TModeTable BuildModeTable() {
  struct TModeText {
    const char* bits;
    TMode mode;
    int8_t offset;
  };
  static constexpr TModeText kModes[] = {
      {"0001", TMode::Pass, 0},         {"001", TMode::Horizontal, 0},
      {"1", TMode::Vertical, 0},        {"011", TMode::Vertical, 1},
      {"000011", TMode::Vertical, 2},   {"0000011", TMode::Vertical, 3},
      {"010", TMode::Vertical, -1},     {"000010", TMode::Vertical, -2},
      {"0000010", TMode::Vertical, -3}, {"0000001", TMode::Extension, 0},
  };
  TModeTable table{};
  for (const TModeText& code : kModes) {
    const int length = static_cast<int>(std::strlen(code.bits));
    uint32_t value = 0;
    for (int i = 0; i < length; ++i) {
      value = (value << 1) | (code.bits[i] == '1' ? 1u : 0u);
    }
    for (uint32_t index = value << (kModeLookupBits - length);
         index < ((value + 1) << (kModeLookupBits - length)); ++index) {
      table[index] = {code.mode, static_cast<uint8_t>(length), code.offset};
    }
  }
  return table;
}

const TModeTable& ModeCodes() {
  static const TModeTable table = BuildModeTable();
  return table;
}

uint8_t ReverseBits(uint8_t byte) {
  uint8_t result = 0;
  for (int i = 0; i < 8; ++i) {
    result = static_cast<uint8_t>((result << 1) | ((byte >> i) & 1));
  }
  return result;
}

// Extra room in a list of changing elements beyond one per pixel: a valid row records at most
// Columns + 2 elements (a leading white run of length 0 and the closing duplicate).
constexpr size_t kExtraElements = 16;

}  // namespace

TVrkCCITTDecoder::TVrkCCITTDecoder(int32_t columns, bool fillBits, bool byteAlign,
                                   int32_t fillOrder, int32_t rows)
    : columns_(columns),
      rows_(rows),
      rowBytes_(0),
      fillBits_(fillBits),
      byteAlign_(byteAlign),
      fillOrder_(fillOrder) {
  if (columns < 0 || rows < 0) {
    throw EParvellError("CCITT image with a negative size");
  }
  if (fillOrder != 1 && fillOrder != 2) {
    throw EParvellError("Unknown CCITT fill order");
  }
  if (columns > kMaxCCITTColumns) {
    throw EParvellError("CCITT image too wide");
  }
  rowBytes_ = (static_cast<size_t>(columns) + 7) / 8;
  if (rowBytes_ != 0 && static_cast<size_t>(rows) > kMaxCCITTOutputSize / rowBytes_) {
    throw EParvellError("CCITT image too large");
  }
}

void TVrkCCITTDecoder::Start(std::span<uint8_t> output, std::span<const uint8_t> data) {
  if (output.size() != OutputSize()) {
    throw EParvellError("CCITT output buffer of the wrong size");
  }
  output_ = output;
  if (fillOrder_ == 2) {
    reversedData_.resize(data.size());
    std::transform(data.begin(), data.end(), reversedData_.begin(), ReverseBits);
    data_ = reversedData_;
  } else {
    data_ = data;
  }
  bitPosition_ = 0;
  reference_.clear();
  current_.clear();
  searchIndex_ = 0;
  elementCapacity_ = static_cast<size_t>(columns_) + kExtraElements;
  elementsOverflowed_ = false;
  // Valid data paints every pixel at most once and searches each reference element a few
  // times; the factors leave ample room for that.
  workLeft_ = 2 * static_cast<uint64_t>(OutputSize()) + 16 * 8 * uint64_t{data.size()} +
              16 * static_cast<uint64_t>(rows_) + 4096;
}

uint32_t TVrkCCITTDecoder::PeekBits(int count) const {
  const uint64_t byteIndex = bitPosition_ >> 3;
  uint32_t window = 0;
  for (uint64_t i = 0; i < 4; ++i) {
    window <<= 8;
    if (byteIndex + i < data_.size()) {
      window |= data_[byteIndex + i];
    }
  }
  // 32 bits from the current byte: enough for 24 bits after any bit offset.
  const int offset = static_cast<int>(bitPosition_ & 7);
  return (window << offset) >> (32 - count);
}

uint32_t TVrkCCITTDecoder::ReadBits(int count) {
  const uint32_t bits = PeekBits(count);
  SkipBits(count);
  return bits;
}

bool TVrkCCITTDecoder::FindNextOne(uint64_t& position) const {
  uint64_t bit = bitPosition_;
  uint64_t byteIndex = bit >> 3;
  if (byteIndex >= data_.size()) {
    return false;
  }
  // The rest of the current byte, then whole bytes.
  uint8_t rest = static_cast<uint8_t>(data_[byteIndex] << (bit & 7));
  if (rest != 0) {
    int shift = 0;
    while ((rest & 0x80) == 0) {
      rest = static_cast<uint8_t>(rest << 1);
      ++shift;
    }
    position = bit + static_cast<uint64_t>(shift);
    return true;
  }
  for (++byteIndex; byteIndex < data_.size(); ++byteIndex) {
    const uint8_t byte = data_[byteIndex];
    if (byte != 0) {
      int shift = 0;
      while (((byte << shift) & 0x80) == 0) {
        ++shift;
      }
      position = byteIndex * 8 + static_cast<uint64_t>(shift);
      return true;
    }
  }
  return false;
}

void TVrkCCITTDecoder::Charge(uint64_t work) {
  if (work > workLeft_) {
    throw EParvellError("Damaged CCITT data: decoding exceeds its work bound");
  }
  workLeft_ -= work;
}

void TVrkCCITTDecoder::Record(int64_t position) {
  if (current_.size() < elementCapacity_) {
    current_.push_back(position);
  } else {
    elementsOverflowed_ = true;
  }
}

void TVrkCCITTDecoder::Paint(uint8_t* row, int64_t from, int64_t to) {
  from = std::max<int64_t>(from, 0);
  to = std::min<int64_t>(to, columns_);
  if (from >= to) {
    return;
  }
  const size_t first = static_cast<size_t>(from);
  const size_t last = static_cast<size_t>(to) - 1;
  Charge((last >> 3) - (first >> 3) + 1);
  const uint8_t headMask = static_cast<uint8_t>(0xFF >> (first & 7));
  const uint8_t tailMask = static_cast<uint8_t>(0xFF << (7 - (last & 7)));
  if ((first >> 3) == (last >> 3)) {
    row[first >> 3] |= headMask & tailMask;
    return;
  }
  row[first >> 3] |= headMask;
  std::memset(row + (first >> 3) + 1, 0xFF, (last >> 3) - (first >> 3) - 1);
  row[last >> 3] |= tailMask;
}

TVrkCCITTDecoder::TRun TVrkCCITTDecoder::ReadRun(bool white) {
  const TRunTable& table = white ? WhiteCodes() : BlackCodes();
  TRun run;
  // Make-up codes add up until a terminating code closes the run.
  for (;;) {
    const TRunEntry& entry = table[PeekBits(kRunLookupBits)];
    switch (entry.kind) {
      case TRunKind::Terminating:
        SkipBits(entry.length);
        run.length += entry.run;
        return run;
      case TRunKind::Makeup:
        SkipBits(entry.length);
        run.length += entry.run;
        break;
      case TRunKind::EndOfLine:
        run.endOfLine = true;
        return run;
      case TRunKind::Invalid:
        throw EParvellError("Invalid code encountered.");
    }
  }
}

void TVrkCCITTDecoder::DecodeOneDRow(uint8_t* row, bool align) {
  current_.clear();
  int64_t position = 0;
  bool white = true;
  while (position < columns_) {
    const TRun run = ReadRun(white);
    // A run that passes the end of the row is cut there.
    const int64_t end = std::min<int64_t>(position + run.length, columns_);
    if (!white) {
      Paint(row, position, end);
    }
    position = end;
    if (run.endOfLine) {
      // The EOL belongs to the next row; this one ends short.
      break;
    }
    Record(position);
    if (position == columns_) {
      if (align) {
        AlignToByte();
      }
      break;
    }
    white = !white;
  }
  Record(position);
}

void TVrkCCITTDecoder::FindB1B2(int64_t a0, bool white, int64_t& b1, int64_t& b2) {
  // Even elements of the reference row start black runs, odd ones start white runs; b1 changes
  // to the colour opposite the current one. The search resumes one before where it last stopped.
  size_t index = searchIndex_ > 0 ? searchIndex_ - 1 : 0;
  if (white) {
    index &= ~size_t{1};
  } else {
    index |= 1;
  }
  const size_t count = reference_.size();
  const size_t start = index;
  b1 = columns_;
  for (; index < count; index += 2) {
    if (reference_[index] > a0) {
      searchIndex_ = index;
      b1 = reference_[index];
      break;
    }
  }
  Charge((std::min(index, count) - std::min(start, count)) / 2 + 1);
  b2 = index + 1 < count ? reference_[index + 1] : columns_;
}

void TVrkCCITTDecoder::DecodeUncompressed(uint8_t* row, int64_t& position, bool& white) {
  // ITU-T T.4 table 5: n zero bits and a 1 give n white pixels and a black one (n < 5) or five
  // white pixels (n = 5); 6 to 10 zeros give n - 6 white pixels and leave uncompressed mode, and
  // the bit after them tells the colour of the next run (1 black).
  auto emit = [&](bool pixelWhite) {
    if (pixelWhite != white) {
      Record(position);
      white = pixelWhite;
    }
    if (position < columns_) {
      if (!pixelWhite) {
        Paint(row, position, position + 1);
      }
      ++position;
    }
  };
  for (;;) {
    int zeros = 0;
    while (PeekBits(1) == 0) {
      SkipBits(1);
      if (++zeros > 10) {
        throw EParvellError("Invalid code encountered while decoding 2D group 4 compressed data.");
      }
    }
    SkipBits(1);
    Charge(1);
    if (zeros < 5) {
      for (int i = 0; i < zeros; ++i) {
        emit(true);
      }
      emit(false);
    } else if (zeros == 5) {
      for (int i = 0; i < 5; ++i) {
        emit(true);
      }
    } else {
      for (int i = 0; i < zeros - 6; ++i) {
        emit(true);
      }
      const bool nextWhite = ReadBits(1) == 0;
      if (nextWhite != white) {
        Record(position);
        white = nextWhite;
      }
      return;
    }
  }
}

void TVrkCCITTDecoder::DecodeTwoDRow(uint8_t* row, bool group4) {
  current_.clear();
  searchIndex_ = 0;
  // a0 starts just before the first pixel; `position` is where the next run starts.
  int64_t a0 = -1;
  int64_t position = 0;
  bool white = true;
  auto clip = [&](int64_t value) { return group4 ? std::min<int64_t>(value, columns_) : value; };
  while (position < columns_) {
    int64_t b1 = 0;
    int64_t b2 = 0;
    FindB1B2(a0, white, b1, b2);
    const TModeEntry& entry = ModeCodes()[PeekBits(kModeLookupBits)];
    switch (entry.mode) {
      case TMode::Pass:
        SkipBits(entry.length);
        if (!white) {
          Paint(row, position, b2);
        }
        position = a0 = clip(b2);
        break;
      case TMode::Horizontal: {
        SkipBits(entry.length);
        for (int part = 0; part < 2; ++part) {
          const bool runWhite = (part == 0) == white;
          const TRun run = ReadRun(runWhite);
          if (run.endOfLine) {
            throw EParvellError(runWhite ? "EOL code word encountered in White run."
                                         : "EOL code word encountered in Black run.");
          }
          const int64_t end = std::min<int64_t>(position + run.length, columns_);
          if (!runWhite) {
            Paint(row, position, end);
          }
          position = end;
          Record(position);
        }
        a0 = position;
        break;
      }
      case TMode::Vertical: {
        SkipBits(entry.length);
        const int64_t a1 = clip(b1 + entry.offset);
        Record(a1);
        if (!white) {
          Paint(row, position, a1);
        }
        position = a0 = a1;
        white = !white;
        break;
      }
      case TMode::Extension:
        if (!group4) {
          throw EParvellError(
              "Invalid code encountered while decoding 2D group 3 compressed data.");
        }
        SkipBits(entry.length);
        if (ReadBits(3) != 7) {
          throw EParvellError(
              "Invalid code encountered while decoding 2D group 4 compressed data.");
        }
        DecodeUncompressed(row, position, white);
        a0 = position;
        break;
      case TMode::Invalid:
        if (!group4) {
          throw EParvellError(
              "Invalid code encountered while decoding 2D group 3 compressed data.");
        }
        // The end-of-facsimile block or data that ran out: the row ends here and the zeros stay
        // for the next row, which ends the same way.
        position = a0 = columns_;
        break;
    }
    Charge(1);
  }
  Record(position);
}

int TVrkCCITTDecoder::ReadEndOfLine(bool firstEndOfLine) {
  // Skip forward to the next 000000000001, however far: eleven zeros and a one.
  uint64_t searchFrom = bitPosition_;
  for (;;) {
    uint64_t one = 0;
    if (!FindNextOne(one)) {
      throw EParvellError("EOL not found");
    }
    Charge((one - bitPosition_) / 8 + 1);
    if (one - searchFrom >= 11) {
      bitPosition_ = one - 11;
      break;
    }
    bitPosition_ = one + 1;
    searchFrom = bitPosition_;
  }
  if (!fillBits_) {
    const uint32_t code = ReadBits(12);
    if (firstEndOfLine && code == 0) {
      // Fill bits used though not announced: twelve zeros and 0001 count as the EOL.
      if (ReadBits(4) == 1) {
        fillBits_ = true;
        return 1;
      }
    }
    if (code != 1) {
      throw EParvellError("Scanline must begin with EOL code word.");
    }
  } else {
    // Fill bits pad the EOL so that it ends on a byte boundary: the rest of this byte, and the
    // next one when fewer than four bits were left, must be zero, then zero bytes up to 00000001.
    const int bitsLeft = 8 - static_cast<int>(bitPosition_ & 7);
    if (ReadBits(bitsLeft) != 0) {
      throw EParvellError("All fill bits preceding EOL code must be 0.");
    }
    if (bitsLeft < 4 && ReadBits(8) != 0) {
      throw EParvellError("All fill bits preceding EOL code must be 0.");
    }
    for (;;) {
      const uint32_t byte = ReadBits(8);
      if (byte == 1) {
        break;
      }
      if (byte != 0) {
        throw EParvellError("0 bits expected before EOL");
      }
    }
  }
  // The tag bit: 1 for a one-dimensional row, 0 for a two-dimensional one.
  return static_cast<int>(ReadBits(1));
}

void TVrkCCITTDecoder::FinishRow() {
  std::swap(reference_, current_);
}

void TVrkCCITTDecoder::DecodeGroup3OneD(std::span<uint8_t> output, std::span<const uint8_t> data) {
  Start(output, data);
  if (columns_ == 0) {
    return;
  }
  try {
    for (int32_t row = 0; row < rows_; ++row) {
      const uint32_t next = PeekBits(8);
      if (next == 0) {
        // An EOL with any zero fill before it.
        uint64_t one = 0;
        if (!FindNextOne(one)) {
          return;
        }
        Charge((one - bitPosition_) / 8 + 1);
        bitPosition_ = one + 1;
      } else if (next == 1 && byteAlign_ && (bitPosition_ & 7) == 0) {
        // The last byte of an EOL that ends on a byte boundary, its first zeros skipped by the
        // alignment of the previous row. Without alignment an EOL always starts with all of its
        // zeros; there 00000001 begins a white run of 1792 or more (a blank row of a wide page).
        SkipBits(8);
      }
      DecodeOneDRow(RowAt(static_cast<size_t>(row)), byteAlign_);
      Charge(1);
      if (elementsOverflowed_) {
        return;
      }
    }
  } catch (const EParvellError&) {
    // Damaged data ends decoding; the rows decoded so far stay.
  }
}

void TVrkCCITTDecoder::DecodeGroup3TwoD(std::span<uint8_t> output, std::span<const uint8_t> data) {
  Start(output, data);
  if (columns_ == 0 || rows_ == 0) {
    return;
  }
  if (ReadEndOfLine(true) != 1) {
    throw EParvellError("First scanline must be 1D encoded.");
  }
  // Every row begins with an EOL, which ReadEndOfLine finds wherever it starts; skipping to a
  // byte boundary after a row could only cut off the first zeros of an EOL that was padded to
  // end on one, so EncodedByteAlign needs no skipping here.
  DecodeOneDRow(RowAt(0), false);
  FinishRow();
  for (int32_t row = 1; row < rows_ && !elementsOverflowed_; ++row) {
    if (ReadEndOfLine(false) == 1) {
      DecodeOneDRow(RowAt(static_cast<size_t>(row)), false);
    } else {
      DecodeTwoDRow(RowAt(static_cast<size_t>(row)), false);
    }
    FinishRow();
  }
}

void TVrkCCITTDecoder::DecodeGroup4(std::span<uint8_t> output, std::span<const uint8_t> data) {
  Start(output, data);
  if (columns_ == 0) {
    return;
  }
  // The row above the first is white: its changing elements lie at the end of the row.
  reference_ = {columns_, columns_};
  try {
    for (int32_t row = 0; row < rows_ && !elementsOverflowed_; ++row) {
      DecodeTwoDRow(RowAt(static_cast<size_t>(row)), true);
      if (byteAlign_) {
        AlignToByte();
      }
      FinishRow();
      Charge(1);
    }
  } catch (const EParvellError&) {
    std::fill(output.begin(), output.end(), uint8_t{0});
  }
}
