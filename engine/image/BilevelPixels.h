// Bi-level images kept as their bits: a fax or JBIG2 page, or a stencil, draws from one bit per
// pixel, and the colours of the pixels that a drawing reads are made as it reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "canvas/Canvas.h"

// A bitmap with the pixels of a picture that may be smaller: picture pixel (x, y) is bit
// columns[x] of row rows[y] (the pixel under its centre when the picture is reduced).
struct TBilevelBitmap {
  std::vector<uint8_t> bits;  // rows of rowBytes bytes, most significant bit first
  size_t rowBytes = 0;
  std::vector<int32_t> rows;
  std::vector<int32_t> columns;

  int32_t Width() const { return static_cast<int32_t>(columns.size()); }
  int32_t Height() const { return static_cast<int32_t>(rows.size()); }
  // Bytes held.
  size_t Size() const;
  // Rows x columns of bits packed from one byte per pixel (a pixel is 1 where its byte is not
  // 0), each kept picture pixel its own bit.
  static TBilevelBitmap Pack(std::span<const uint8_t> values, int32_t width, int32_t height);
  // The bits at rows x columns of a bitmap (rows of rowBytes bytes; bytes past the end of `bits`
  // read as 0), each kept picture pixel its own bit.
  static TBilevelBitmap Gather(std::span<const uint8_t> bits, size_t rowBytes,
                               std::span<const int32_t> rows, std::span<const int32_t> columns);
};

// The pixels of a picture drawn from a bitmap (which must outlive it): bits 0 and 1 each give
// a colour (red + 256 green + 65536 blue) and an opacity.
class TBilevelPixels : public TPDFPixelSource {
 public:
  TBilevelPixels(const TBilevelBitmap& bitmap, uint32_t color0, uint8_t alpha0, uint32_t color1,
                 uint8_t alpha1);

  bool HasAlpha() const override { return hasAlpha_; }
  void Read(int32_t row, std::span<const int32_t> columns, uint8_t* rgb,
            uint8_t* alpha) const override;

 private:
  const TBilevelBitmap& bitmap_;
  uint8_t rgb_[2][3] = {};
  uint8_t alpha_[2] = {};
  bool hasAlpha_ = false;
};
