/*
 * Wraps a Cairo RGB24 image surface as an owned page raster and turns it into outputs: rows whited
 * out for render comparison, an in-memory 24-bit BMP, or a PNG file. The constructor takes
 * ownership, flushes the surface and caches its data pointer, stride and size; the other methods
 * read pixels through that cache, and a null, failed or data-less surface shows as 0 x 0.
 * KeepSampledRows writes the pixels and marks the surface dirty, so it must run before the output
 * it should affect.
 */
#include "render/PageRaster.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace {

// `value` as `bytes` little-endian bytes.
void PutLE(ByteString& out, uint32_t value, int bytes) {
  // Least significant byte first: the value 54 as 4 bytes gives 0x36, 0, 0, 0.
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

}  // namespace

void TPageRaster::TSurfaceDeleter::operator()(_cairo_surface* surface) const {
  cairo_surface_destroy(surface);
}

TPageRaster::TPageRaster() = default;

TPageRaster::TPageRaster(_cairo_surface* surface) : surface_(surface) {
  // A null or failed surface is released here, leaving an empty raster.
  if (surface_ == nullptr || cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS) {
    surface_.reset();
    return;
  }
  // Flushing puts drawing that Cairo still holds into memory before the pixels are read directly.
  cairo_surface_flush(surface_.get());
  data_ = cairo_image_surface_get_data(surface_.get());
  stride_ = static_cast<size_t>(cairo_image_surface_get_stride(surface_.get()));
  width_ = cairo_image_surface_get_width(surface_.get());
  height_ = cairo_image_surface_get_height(surface_.get());
  // With no image data, the size is 0 x 0, so PixelAt callers and AppendBmp read no rows.
  if (data_ == nullptr) {
    width_ = height_ = 0;
  }
}

TPageRaster::~TPageRaster() = default;
TPageRaster::TPageRaster(TPageRaster&&) noexcept = default;
TPageRaster& TPageRaster::operator=(TPageRaster&&) noexcept = default;

std::vector<uint8_t> SampledRowFlags(int32_t height, int32_t n) {
  // A non-positive height gives an empty vector and skips the loop; height 10 with n 3 flags rows
  // 1, 5 and 8 (10/6, 30/6, 50/6 rounded down).
  std::vector<uint8_t> read(static_cast<size_t>(std::max(height, 0)), 0);
  for (int32_t i = 0; i < n && height > 0; ++i) {
    read[static_cast<size_t>(SamplePosition(height, n, i))] = 1;
  }
  return read;
}

void TPageRaster::KeepSampledRows(int32_t n) {
  if (data_ == nullptr || n <= 0) {
    return;
  }
  const std::vector<uint8_t> read = SampledRowFlags(height_, n);
  // A writable pointer, since data_ is const.
  uint8_t* pixels = cairo_image_surface_get_data(surface_.get());
  for (int32_t y = 0; y < height_; ++y) {
    if (read[static_cast<size_t>(y)] == 0) {
      // 0xFF in all four bytes of a word is white in RGB24.
      std::memset(pixels + stride_ * static_cast<size_t>(y), 0xFF, static_cast<size_t>(width_) * 4);
    }
  }
  // Tells Cairo the pixels were changed outside it.
  cairo_surface_mark_dirty(surface_.get());
}

void TPageRaster::AppendBmp(ByteString& out) const {
  // Five pixels take 15 bytes, padded here to 16.
  const uint32_t rowBytes = (static_cast<uint32_t>(width_) * 3 + 3) / 4 * 4;
  const uint64_t dataSize = static_cast<uint64_t>(rowBytes) * static_cast<uint32_t>(height_);
  if (dataSize + 54 > UINT32_MAX) {
    throw EParvellError("the page raster is too large for a BMP image");
  }
  out.reserve(out.size() + 54 + dataSize);
  out += "BM";
  PutLE(out, static_cast<uint32_t>(54 + dataSize), 4);
  PutLE(out, 0, 4);
  PutLE(out, 54, 4);
  PutLE(out, 40, 4);
  PutLE(out, static_cast<uint32_t>(width_), 4);
  // A positive height marks the rows as bottom-up.
  PutLE(out, static_cast<uint32_t>(height_), 4);
  PutLE(out, 1, 2);
  PutLE(out, 24, 2);
  // Compression 0: uncompressed.
  PutLE(out, 0, 4);
  PutLE(out, static_cast<uint32_t>(dataSize), 4);
  out.append(16, '\0');  // resolution, colours used, important colours
  // The rows go bottom-up, 3 bytes a pixel (blue, green, red), each padded to 4 bytes with zeros.
  const size_t start = out.size();
  // Resizing with zeros supplies the padding bytes.
  out.resize(start + static_cast<size_t>(dataSize), '\0');
  auto* target = reinterpret_cast<uint8_t*>(out.data() + start);
  const int32_t width = width_;  // a local, which stores through `target` cannot change
  for (int32_t y = height_ - 1; y >= 0; --y, target += rowBytes) {
    const uint8_t* source = data_ + static_cast<size_t>(y) * stride_;
    uint8_t* to = target;
    int32_t x = 0;
    // Four pixels (16 bytes, the fourth of each unused) pack into three words of 12 bytes; the
    // words are stored in memory order, which is byte order only on little-endian machines.
    for (; std::endian::native == std::endian::little && x + 4 <= width;
         x += 4, source += 16, to += 12) {
      uint32_t p[4];
      std::memcpy(p, source, 16);
      // First holds blue, green and red of pixel 0 and blue of pixel 1; second holds green and red
      // of 1 and blue and green of 2; third holds red of 2 and all three of 3.
      const uint32_t first = (p[0] & 0xFFFFFF) | p[1] << 24;
      const uint32_t second = (p[1] >> 8 & 0xFFFF) | p[2] << 16;
      const uint32_t third = (p[2] >> 16 & 0xFF) | p[3] << 8;
      std::memcpy(to, &first, 4);
      std::memcpy(to + 4, &second, 4);
      std::memcpy(to + 8, &third, 4);
    }
    for (; x < width; ++x, source += 4, to += 3) {
      uint32_t pixel;
      std::memcpy(&pixel, source, 4);
      // The word's low byte is blue.
      to[0] = static_cast<uint8_t>(pixel);
      to[1] = static_cast<uint8_t>(pixel >> 8);
      to[2] = static_cast<uint8_t>(pixel >> 16);
    }
  }
}

bool TPageRaster::WritePng(const std::string& fileName) const {
  // An empty raster returns false without writing anything.
  return surface_ != nullptr &&
         cairo_surface_write_to_png(surface_.get(), fileName.c_str()) == CAIRO_STATUS_SUCCESS;
}
