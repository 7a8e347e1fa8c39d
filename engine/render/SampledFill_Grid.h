// Internal to the sampled fill (SampledFill.h): the fixed-point grid and the pixel arithmetic that
// its path half (SampledFill.cpp) and its scan half (SampledFill_Scan.cpp) share, and the edge
// as the scan converter steps it.
#pragma once

#include <cstdint>

#include "render/SampledFill.h"

namespace sampled_fill {

// The sampling grid: 256 columns and 15 rows per pixel; coordinates arrive in 24.8 fixed point.
inline constexpr int32_t kInputBits = 8;
inline constexpr int32_t kGridXBits = 8;
inline constexpr int32_t kGridX = 1 << kGridXBits;
inline constexpr int32_t kGridY = 15;

// Grid rows of an input y: (15 y + 128) >> 8.
inline int32_t InputToGridY(int32_t in) {
  long long scaled = static_cast<long long>(kGridY) * in;
  scaled += 1 << (kInputBits - 1);
  scaled >>= kInputBits;
  return static_cast<int32_t>(scaled);
}

inline int16_t Wrap16(int32_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value)));
}

// Coverage (a signed area in units of 1/7680 pixel) as an 8-bit alpha; the byte is what is kept.
inline uint8_t AreaToAlpha(int16_t area) {
  const int32_t c = area;
  return static_cast<uint8_t>(static_cast<uint32_t>((c * 17 + 256) >> 9));
}

inline uint32_t Mul8x2(uint32_t a, uint8_t b) {
  const uint32_t t = (a & 0x00ff00ff) * b + 0x007f007f;
  return ((t + ((t >> 8) & 0x00ff00ff)) >> 8) & 0x00ff00ff;
}

inline uint32_t Add8x2(uint32_t a, uint32_t b) {
  uint32_t t = a + b;
  t |= 0x01000100 - ((t >> 8) & 0x00ff00ff);
  return t & 0x00ff00ff;
}

// src * a + dst * (255 - a), per byte, rounded as the library rounds.
inline uint32_t Lerp(uint32_t src, uint8_t a, uint32_t dst) {
  const auto inverse = static_cast<uint8_t>(~a);
  return Add8x2(Mul8x2(src, a), Mul8x2(dst, inverse)) |
         Add8x2(Mul8x2(src >> 8, a), Mul8x2(dst >> 8, inverse)) << 8;
}

// A grid position as a whole part and a remainder over the edge's denominator.
struct TQuorem {
  int32_t quo;
  int64_t rem;
};

}  // namespace sampled_fill

struct TSampledFill::TEdge {
  TEdge* next;
  TEdge* prev;
  int32_t ytop;
  int32_t heightLeft;
  int32_t dir;
  int32_t cell;
  sampled_fill::TQuorem x;
  sampled_fill::TQuorem dxdy;
  sampled_fill::TQuorem dxdyFull;
  int64_t dy;
  // Where the edge starts: its x on its first sub-row and its height.
  sampled_fill::TQuorem x0;
  int32_t height0;
};

// The state of one edge at a row's top, worked out directly.
struct TSampledFill::TFresh {
  TEdge* edge;
  sampled_fill::TQuorem x;
  int32_t height;
  int32_t cell;
};
