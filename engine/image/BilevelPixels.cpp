#include "image/BilevelPixels.h"

#include <cstring>
#include <numeric>

size_t TBilevelBitmap::Size() const {
  return bits.size() + (rows.size() + columns.size()) * sizeof(int32_t);
}

TBilevelBitmap TBilevelBitmap::Pack(std::span<const uint8_t> values, int32_t width,
                                    int32_t height) {
  TBilevelBitmap bitmap;
  if (width <= 0 || height <= 0 ||
      values.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return bitmap;
  }
  bitmap.rowBytes = (static_cast<size_t>(width) + 7) / 8;
  bitmap.bits.assign(bitmap.rowBytes * static_cast<size_t>(height), 0);
  bitmap.rows.resize(static_cast<size_t>(height));
  bitmap.columns.resize(static_cast<size_t>(width));
  std::iota(bitmap.rows.begin(), bitmap.rows.end(), 0);
  std::iota(bitmap.columns.begin(), bitmap.columns.end(), 0);
  const uint8_t* value = values.data();
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    uint8_t* row = bitmap.bits.data() + y * bitmap.rowBytes;
    for (size_t x = 0; x < static_cast<size_t>(width); ++x, ++value) {
      if (*value != 0) {
        row[x / 8] = static_cast<uint8_t>(row[x / 8] | 0x80 >> (x % 8));
      }
    }
  }
  return bitmap;
}

TBilevelBitmap TBilevelBitmap::Gather(std::span<const uint8_t> bits, size_t rowBytes,
                                      std::span<const int32_t> rows,
                                      std::span<const int32_t> columns) {
  TBilevelBitmap bitmap;
  bitmap.rowBytes = (columns.size() + 7) / 8;
  bitmap.bits.assign(bitmap.rowBytes * rows.size(), 0);
  bitmap.rows.resize(rows.size());
  bitmap.columns.resize(columns.size());
  std::iota(bitmap.rows.begin(), bitmap.rows.end(), 0);
  std::iota(bitmap.columns.begin(), bitmap.columns.end(), 0);
  for (size_t y = 0; y < rows.size(); ++y) {
    const size_t from = static_cast<size_t>(rows[y]) * rowBytes;
    uint8_t* to = bitmap.bits.data() + y * bitmap.rowBytes;
    for (size_t x = 0; x < columns.size(); ++x) {
      const auto column = static_cast<size_t>(columns[x]);
      const size_t at = from + column / 8;
      if (at < bits.size() && (bits[at] >> (7 - column % 8) & 1) != 0) {
        to[x / 8] = static_cast<uint8_t>(to[x / 8] | 0x80 >> (x % 8));
      }
    }
  }
  return bitmap;
}

TBilevelPixels::TBilevelPixels(const TBilevelBitmap& bitmap, uint32_t color0, uint8_t alpha0,
                               uint32_t color1, uint8_t alpha1)
    : bitmap_(bitmap), alpha_{alpha0, alpha1}, hasAlpha_(alpha0 != 255 || alpha1 != 255) {
  const uint32_t colors[2] = {color0, color1};
  for (int bit = 0; bit < 2; ++bit) {
    rgb_[bit][0] = static_cast<uint8_t>(colors[bit]);
    rgb_[bit][1] = static_cast<uint8_t>(colors[bit] >> 8);
    rgb_[bit][2] = static_cast<uint8_t>(colors[bit] >> 16);
  }
}

void TBilevelPixels::Read(int32_t row, std::span<const int32_t> columns, uint8_t* rgb,
                          uint8_t* alpha) const {
  const uint8_t* bits =
      bitmap_.bits.data() +
      static_cast<size_t>(bitmap_.rows[static_cast<size_t>(row)]) * bitmap_.rowBytes;
  for (size_t i = 0; i < columns.size(); ++i) {
    const auto column = static_cast<size_t>(bitmap_.columns[static_cast<size_t>(columns[i])]);
    const unsigned bit = bits[column / 8] >> (7 - column % 8) & 1u;
    std::memcpy(rgb + 3 * i, rgb_[bit], 3);
    if (alpha != nullptr) {
      alpha[i] = alpha_[bit];
    }
  }
}
