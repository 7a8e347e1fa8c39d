#include "codecs/jbig2/Jbig2Bitmap.h"

#include <algorithm>

namespace {

inline uint8_t CombinePixel(uint8_t s, uint8_t d, TJBIG2Combination op) {
  switch (op) {
    case TJBIG2Combination::Or:
      return s | d;
    case TJBIG2Combination::And:
      return s & d;
    case TJBIG2Combination::Xor:
      return s ^ d;
    case TJBIG2Combination::Xnor:
      return s == d ? 1 : 0;
    case TJBIG2Combination::Replace:
      return s;
  }
  return d;
}

// Sizes come straight from the data (32-bit fields); the division keeps the product check itself
// free of overflow.
void CheckSize(int64_t width, int64_t height) {
  // Each side is bounded on its own too: loops over the rows of a bitmap zero pixels wide would
  // otherwise run on for a height the data merely states.
  if (width < 0 || height < 0 || width > kMaxJBIG2Pixels || height > kMaxJBIG2Pixels ||
      (width > 0 && height > kMaxJBIG2Pixels / width)) {
    throw EParvellError("JBIG2 bitmap too large");
  }
}

}  // namespace

TJBIG2Bitmap::TJBIG2Bitmap(int64_t width, int64_t height, uint8_t fill) {
  CheckSize(width, height);
  width_ = static_cast<int32_t>(width);
  height_ = static_cast<int32_t>(height);
  pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
}

void TJBIG2Bitmap::Fill(uint8_t value) {
  std::fill(pixels_.begin(), pixels_.end(), value);
}

void TJBIG2Bitmap::Combine(const TJBIG2Bitmap& source, int64_t x, int64_t y, TJBIG2Combination op) {
  if (static_cast<uint8_t>(op) > static_cast<uint8_t>(TJBIG2Combination::Replace)) {
    return;
  }
  // The part of the source that lands inside this bitmap.
  const int64_t fromX = std::max<int64_t>(0, -x);
  const int64_t fromY = std::max<int64_t>(0, -y);
  const int64_t toX = std::min<int64_t>(source.width_, int64_t{width_} - x);
  const int64_t toY = std::min<int64_t>(source.height_, int64_t{height_} - y);
  if (fromX >= toX || fromY >= toY) {
    return;
  }
  const size_t count = static_cast<size_t>(toX - fromX);
  // OR (symbols onto a region) and REPLACE (regions onto a page) are by far the most frequent:
  // they get loops the compiler can vectorise.
  for (int64_t j = fromY; j < toY; ++j) {
    const uint8_t* s = source.Row(static_cast<int32_t>(j)) + fromX;
    uint8_t* d = Row(static_cast<int32_t>(y + j)) + (x + fromX);
    switch (op) {
      case TJBIG2Combination::Or:
        for (size_t i = 0; i < count; ++i) {
          d[i] |= s[i];
        }
        break;
      case TJBIG2Combination::Replace:
        std::copy(s, s + count, d);
        break;
      default:
        for (size_t i = 0; i < count; ++i) {
          d[i] = CombinePixel(s[i], d[i], op);
        }
        break;
    }
  }
}

TJBIG2Bitmap TJBIG2Bitmap::Extract(int64_t x, int64_t y, int64_t width, int64_t height) const {
  TJBIG2Bitmap part(width, height);
  part.Combine(*this, -x, -y, TJBIG2Combination::Replace);
  return part;
}

void TJBIG2Bitmap::GrowTo(int64_t height, uint8_t fill) {
  if (height <= height_) {
    return;
  }
  CheckSize(width_, height);
  pixels_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height), fill);
  height_ = static_cast<int32_t>(height);
}

// Byte reads after bit reads start at the next whole byte, as every byte-aligned field of T.88
// follows its bit fields.
uint8_t TJBIG2Reader::ReadByte() {
  AlignToByte();
  if (position_ >= data_.size()) {
    throw EParvellError("JBIG2 segment data ends early");
  }
  return data_[position_++];
}

uint16_t TJBIG2Reader::ReadUInt16() {
  const uint16_t high = ReadByte();
  return static_cast<uint16_t>((high << 8) | ReadByte());
}

uint32_t TJBIG2Reader::ReadUInt32() {
  const uint32_t high = ReadUInt16();
  return (high << 16) | ReadUInt16();
}

std::span<const uint8_t> TJBIG2Reader::ReadBytes(size_t count) {
  AlignToByte();
  if (count > Remaining()) {
    throw EParvellError("JBIG2 segment data ends early");
  }
  const std::span<const uint8_t> bytes = data_.subspan(position_, count);
  position_ += count;
  return bytes;
}

void TJBIG2Reader::Skip(size_t count) {
  ReadBytes(count);
}

int TJBIG2Reader::ReadBit() {
  if (position_ >= data_.size()) {
    throw EParvellError("JBIG2 segment data ends early");
  }
  const int bit = (data_[position_] >> (7 - bitsUsed_)) & 1;
  if (++bitsUsed_ == 8) {
    bitsUsed_ = 0;
    ++position_;
  }
  return bit;
}

uint32_t TJBIG2Reader::ReadBits(int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    value = (value << 1) | static_cast<uint32_t>(ReadBit());
  }
  return value;
}

void TJBIG2Reader::AlignToByte() {
  if (bitsUsed_ != 0) {
    bitsUsed_ = 0;
    ++position_;
  }
}

// The limit keeps the multiplication in range for any data size; 2^36 units are far more than
// any page the bitmap cap admits.
TJBIG2Budget TJBIG2Budget::ForDataSize(size_t bytes) {
  const uint64_t perByte = uint64_t{1} << 14;
  const uint64_t limit = uint64_t{1} << 36;
  const uint64_t grown = std::min<uint64_t>(bytes, limit / perByte) * perByte;
  return TJBIG2Budget((uint64_t{1} << 23) + grown);
}
