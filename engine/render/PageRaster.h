// A rendered page: the raster the render driver drew, handed over whole to whoever asked for the
// render. The colour verdict samples it in place; tinctor-render writes it as a BMP or PNG file.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base.h"

struct _cairo_surface;

// The raster pixel that sample i of n evenly spread samples takes across `extent` pixels: the
// one under the sample's centre, (2i + 1) * extent / 2n.
inline int64_t SamplePosition(int64_t extent, int32_t n, int64_t i) {
  return (2 * i + 1) * extent / (2 * static_cast<int64_t>(n));
}

// One flag per row of a raster `height` rows tall, nonzero where an N x N sample reads the row.
std::vector<uint8_t> SampledRowFlags(int32_t height, int32_t n);

// width x height pixels, each one 32-bit word of the graphics library's RGB24 layout (red in bits
// 16-23, green in 8-15, blue in 0-7), rows from the top. Owns the pixels; movable, not copyable.
// An empty raster (no render) has width and height 0.
class TPageRaster {
 public:
  TPageRaster();
  // Takes over a Cairo image surface of the RGB24 format (null: an empty raster).
  explicit TPageRaster(_cairo_surface* surface);
  ~TPageRaster();
  TPageRaster(TPageRaster&&) noexcept;
  TPageRaster& operator=(TPageRaster&&) noexcept;
  TPageRaster(const TPageRaster&) = delete;
  TPageRaster& operator=(const TPageRaster&) = delete;

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // The pixel at (x, y), y counted from the top, as red + 256 green + 65536 blue; (x, y) must lie
  // inside the raster.
  uint32_t PixelAt(int32_t x, int32_t y) const {
    uint32_t pixel;
    std::memcpy(&pixel, data_ + static_cast<size_t>(y) * stride_ + 4 * static_cast<size_t>(x), 4);
    return (pixel >> 16 & 0xFF) | (pixel & 0xFF00) | (pixel & 0xFF) << 16;
  }

  // Paints white every row that no sample of an N x N grid reads (SamplePosition), so that two
  // renders can be compared on the rows the colour verdict reads.
  void KeepSampledRows(int32_t n);

  // Appends the raster as an uncompressed 24-bit bottom-up BMP file image (a 14-byte file header,
  // a 40-byte information header, no colour table, rows padded to 4 bytes, blue-green-red).
  // Throws EParvellError when the image would pass 4 GiB.
  void AppendBmp(ByteString& out) const;
  // Writes the raster as a PNG file; false when it cannot be written.
  bool WritePng(const std::string& fileName) const;

 private:
  struct TSurfaceDeleter {
    void operator()(_cairo_surface* surface) const;
  };
  std::unique_ptr<_cairo_surface, TSurfaceDeleter> surface_;
  const uint8_t* data_ = nullptr;
  size_t stride_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
};
