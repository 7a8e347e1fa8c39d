// Pixel access and counting on Cairo image surfaces for the surface tests.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "canvas/Canvas.h"
#include "render/CairoLayer.h"

namespace surface_test {

struct TRgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const TRgb&) const = default;
  bool operator<(const TRgb& o) const {
    return (r << 16 | g << 8 | b) < (o.r << 16 | o.g << 8 | o.b);
  }
  bool IsGrey() const { return r == g && g == b; }
};

inline TRgb Pixel(_cairo_surface* surface, int x, int y) {
  cairo_surface_flush(surface);
  uint32_t value;
  std::memcpy(&value,
              cairo_image_surface_get_data(surface) +
                  static_cast<size_t>(y) * cairo_image_surface_get_stride(surface) + 4 * x,
              4);
  return {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value)};
}

// How many pixels of each colour the surface holds.
inline std::map<TRgb, int> Histogram(_cairo_surface* surface) {
  std::map<TRgb, int> colours;
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      ++colours[Pixel(surface, x, y)];
    }
  }
  return colours;
}

inline int CountOf(_cairo_surface* surface, TRgb colour) {
  const auto colours = Histogram(surface);
  const auto it = colours.find(colour);
  return it == colours.end() ? 0 : it->second;
}

// Every pixel has equal red, green and blue.
inline bool AllGrey(_cairo_surface* surface) {
  for (const auto& [colour, count] : Histogram(surface)) {
    if (!colour.IsGrey()) {
      return false;
    }
  }
  return true;
}

// The raster as text, one character per pixel: '#' for `ink`, '.' for white, '?' otherwise.
inline std::string Picture(_cairo_surface* surface, TRgb ink) {
  std::string text;
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const TRgb p = Pixel(surface, x, y);
      text += p == ink ? '#' : p == TRgb{255, 255, 255} ? '.' : '?';
    }
    text += '\n';
  }
  return text;
}

// Two surfaces of the same size hold the same pixels.
inline bool SamePixels(_cairo_surface* a, _cairo_surface* b) {
  const int width = cairo_image_surface_get_width(a);
  const int height = cairo_image_surface_get_height(a);
  if (width != cairo_image_surface_get_width(b) || height != cairo_image_surface_get_height(b)) {
    return false;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!(Pixel(a, x, y) == Pixel(b, x, y))) {
        return false;
      }
    }
  }
  return true;
}

// A 2 x 2 picture: red, green on the top row; blue, white below.
inline TPDFPicture CheckerPicture() {
  TPDFPicture picture;
  picture.width = 2;
  picture.height = 2;
  picture.rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  return picture;
}

}  // namespace surface_test
