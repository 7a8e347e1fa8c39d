// The working pieces every JBIG2 procedure shares: a bitmap of one byte per pixel, the combination
// operators that place one bitmap on another, the byte and bit reader over segment data and the
// work budget that bounds the decoding of one stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Base.h"

// Largest bitmap the decoder allocates (page, region, symbol, collective bitmap): 2^28 pixels at
// one byte each are 256 MiB, an A4 page scanned at 1600 dpi or A1 at 600 dpi. A page information
// or region segment asking for more (up to 2^32 x 2^32 in the data) is refused before allocation.
inline constexpr int64_t kMaxJBIG2Pixels = int64_t{1} << 28;

// Combination operators of T.88 (page information defaults, region flags, text regions).
enum class TJBIG2Combination : uint8_t { Or = 0, And = 1, Xor = 2, Xnor = 3, Replace = 4 };

// A bi-level bitmap, one byte per pixel (1 black, 0 white), row after row. Owns its pixels. The
// constructor throws EParvellError for negative sizes or more than kMaxJBIG2Pixels pixels.
class TJBIG2Bitmap {
 public:
  TJBIG2Bitmap() = default;
  TJBIG2Bitmap(int64_t width, int64_t height, uint8_t fill = 0);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }

  // The pixel at (x, y); 0 outside the bitmap.
  uint8_t Get(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
      return 0;
    }
    return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  }
  // Row y (0 <= y < Height()).
  uint8_t* Row(int32_t y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
  const uint8_t* Row(int32_t y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }
  void Fill(uint8_t value);

  // Places source with its top left corner at (x, y), combining each source pixel s with the pixel
  // d under it by op; source pixels outside this bitmap are dropped. Operators outside
  // TJBIG2Combination's values leave this bitmap unchanged.
  void Combine(const TJBIG2Bitmap& source, int64_t x, int64_t y, TJBIG2Combination op);

  // The width x height area at (x, y); pixels outside this bitmap read as 0.
  TJBIG2Bitmap Extract(int64_t x, int64_t y, int64_t width, int64_t height) const;

  // Adds rows filled with fill below the bitmap until it is height rows high (pages whose height
  // is not known in advance). Throws EParvellError past kMaxJBIG2Pixels.
  void GrowTo(int64_t height, uint8_t fill);

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint8_t> pixels_;
};

// A byte and bit reader over segment data; integers are big-endian, bits come most significant
// first. Reading past the end throws EParvellError (the segment is damaged).
class TJBIG2Reader {
 public:
  explicit TJBIG2Reader(std::span<const uint8_t> data) : data_(data) {}

  size_t Position() const { return position_; }
  size_t Size() const { return data_.size(); }
  size_t Remaining() const { return data_.size() - position_; }
  bool AtEnd() const { return position_ >= data_.size(); }
  std::span<const uint8_t> Data() const { return data_; }
  // The rest of the data from the current byte (a partly read byte is skipped first).
  std::span<const uint8_t> Rest() {
    AlignToByte();
    return data_.subspan(position_);
  }

  uint8_t ReadByte();
  int8_t ReadSignedByte() { return static_cast<int8_t>(ReadByte()); }
  uint16_t ReadUInt16();
  uint32_t ReadUInt32();
  int32_t ReadInt32() { return static_cast<int32_t>(ReadUInt32()); }
  // Takes count bytes as a span and moves past them.
  std::span<const uint8_t> ReadBytes(size_t count);
  void Skip(size_t count);

  int ReadBit();
  // count bits (0 to 32), most significant first.
  uint32_t ReadBits(int count);
  // Moves to the next byte boundary when a byte is partly read.
  void AlignToByte();

 private:
  std::span<const uint8_t> data_;
  size_t position_ = 0;
  int bitsUsed_ = 0;  // bits of data_[position_] already read
};

// Bounds the work of one decoding: every bitmap decoded or drawn and every loop step driven by the
// data is charged; when the budget runs out decoding stops with EParvellError, as for damaged
// data. The budget grows with the size of the data, so valid streams never meet it while damaged
// ones (an arithmetic decoder happily produces decisions from no data at all) cannot loop or
// allocate without end.
class TJBIG2Budget {
 public:
  explicit TJBIG2Budget(uint64_t units) : left_(units) {}
  // Units are about one arithmetic decision or one pixel drawn. Base: 2^23 decisions, a
  // 2500 x 3300 page decoded pixel by pixel from almost no data; per byte: real coding stays far
  // below 2^14 decisions per byte. Rows repeated by typical prediction and region fills cost 1/64
  // per pixel.
  static TJBIG2Budget ForDataSize(size_t bytes);

  void Charge(uint64_t units) {
    if (units > left_) {
      throw EParvellError("JBIG2 data asks for more work than it can justify");
    }
    left_ -= units;
  }

 private:
  uint64_t left_;
};
