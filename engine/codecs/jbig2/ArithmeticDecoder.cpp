#include "codecs/jbig2/ArithmeticDecoder.h"

#include "Base.h"

namespace {

// Probability estimation table of T.88 Table E.1: Qe, next index after an MPS, after an LPS, and
// whether an LPS switches the sense of the MPS.
struct TQeEntry {
  uint32_t qe;
  uint8_t nextMps;
  uint8_t nextLps;
  uint8_t switchMps;
};

constexpr TQeEntry kQeTable[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

}  // namespace

void TJBIG2ArithmeticDecoder::Start(std::span<const uint8_t> data) {
  data_ = data;
  position_ = 0;
  // T.88 Figure E.20 (INITDEC), with C holding the complemented code bits.
  const uint32_t first = data_.empty() ? 0xFF : data_[0];
  c_ = (first ^ 0xFF) << 16;
  ReadByte();
  c_ <<= 7;
  ct_ -= 7;
  a_ = 0x8000;
}

// BYTEIN of T.88 Figure E.19: after a 0xFF, a byte above 0x8F is a marker and is left unread;
// ones are fed instead (as the complement, nothing is added to C).
void TJBIG2ArithmeticDecoder::ReadByte() {
  const uint32_t current = position_ < data_.size() ? data_[position_] : 0xFF;
  if (current == 0xFF) {
    const uint32_t next = position_ + 1 < data_.size() ? data_[position_ + 1] : 0xFF;
    if (next > 0x8F) {
      ct_ = 8;
    } else {
      ++position_;
      c_ += 0xFE00 - (next << 9);
      ct_ = 7;
    }
  } else {
    ++position_;
    const uint32_t next = position_ < data_.size() ? data_[position_] : 0xFF;
    c_ += 0xFF00 - (next << 8);
    ct_ = 8;
  }
}

void TJBIG2ArithmeticDecoder::Renormalise() {
  do {
    if (ct_ == 0) {
      ReadByte();
    }
    a_ <<= 1;
    c_ <<= 1;
    --ct_;
  } while ((a_ & 0x8000) == 0);
}

// DECODE of T.88 Figures E.15 to E.18.
int TJBIG2ArithmeticDecoder::DecodeBit(uint8_t& cx) {
  const TQeEntry& entry = kQeTable[(cx >> 1) < 47 ? (cx >> 1) : 0];
  int mps = cx & 1;
  int decision;
  a_ -= entry.qe;
  if ((c_ >> 16) < a_) {
    if ((a_ & 0x8000) != 0) {
      return mps;
    }
    // MPS_EXCHANGE
    if (a_ < entry.qe) {
      decision = 1 - mps;
      if (entry.switchMps != 0) {
        mps = 1 - mps;
      }
      cx = static_cast<uint8_t>((entry.nextLps << 1) | mps);
    } else {
      decision = mps;
      cx = static_cast<uint8_t>((entry.nextMps << 1) | mps);
    }
  } else {
    c_ -= a_ << 16;
    // LPS_EXCHANGE
    if (a_ < entry.qe) {
      decision = mps;
      cx = static_cast<uint8_t>((entry.nextMps << 1) | mps);
    } else {
      decision = 1 - mps;
      if (entry.switchMps != 0) {
        mps = 1 - mps;
      }
      cx = static_cast<uint8_t>((entry.nextLps << 1) | mps);
    }
    a_ = entry.qe;
  }
  Renormalise();
  return decision;
}

TJBIG2IntegerContexts::TJBIG2IntegerContexts(int codeLength) : idCodeLength(codeLength) {
  if (codeLength < 0 || codeLength > kMaxIdCodeLength) {
    throw EParvellError("JBIG2 symbol code length too large");
  }
  iaid.assign(size_t{1} << (codeLength + 1), 0);
}

std::optional<int32_t> DecodeJBIG2Integer(TJBIG2ArithmeticDecoder& decoder,
                                          TJBIG2IntegerContexts::TSet& contexts) {
  // PREV keeps the last bits decoded, with a leading 1; past eight bits it keeps bit 8 set.
  uint32_t prev = 1;
  auto bit = [&]() {
    const int d = decoder.DecodeBit(contexts[prev]);
    prev = prev < 256 ? ((prev << 1) | d) : ((((prev << 1) | d) & 511) | 256);
    return d;
  };
  auto bits = [&](int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      value = (value << 1) | static_cast<uint32_t>(bit());
    }
    return value;
  };
  const int sign = bit();
  int64_t value;
  if (bit() == 0) {
    value = bits(2);
  } else if (bit() == 0) {
    value = bits(4) + 4;
  } else if (bit() == 0) {
    value = bits(6) + 20;
  } else if (bit() == 0) {
    value = bits(8) + 84;
  } else if (bit() == 0) {
    value = bits(12) + 340;
  } else {
    value = int64_t{bits(32)} + 4436;
  }
  if (sign != 0) {
    if (value == 0) {
      return std::nullopt;
    }
    value = -value;
  }
  if (!FitsIn<int32_t>(value)) {
    throw EParvellError("JBIG2 integer out of range");
  }
  return static_cast<int32_t>(value);
}

uint32_t DecodeJBIG2SymbolId(TJBIG2ArithmeticDecoder& decoder, TJBIG2IntegerContexts& contexts) {
  uint32_t prev = 1;
  for (int i = 0; i < contexts.idCodeLength; ++i) {
    prev = (prev << 1) | static_cast<uint32_t>(decoder.DecodeBit(contexts.iaid[prev]));
  }
  return prev - (uint32_t{1} << contexts.idCodeLength);
}
