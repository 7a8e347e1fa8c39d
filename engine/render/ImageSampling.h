// Which pixels of an image surface Cairo's sampler can read when it draws the surface under an
// axis-aligned placement: a drawing converts only those rows and columns of a large picture.
//
// For a device pixel (x, y) the sampler takes the surface position u = xx (x + 0.5) +
// xy (y + 0.5) + x0, v = yx (x + 0.5) + yy (y + 0.5) + y0, computed in 16.16 fixed point after
// Cairo moves part of the translation into an integer offset. Nearest-neighbour sampling reads
// the pixel whose cell holds the position (a position on a cell edge goes to the lower one);
// bilinear sampling reads the 2 x 2 pixels around the position less half a pixel; edge padding
// clamps both to the surface. When u depends on only one device coordinate and v on only one
// (scales, flips, translations, quarter turns), rows and columns separate, and the pixels read
// are the rows read x the columns read. The positions are taken with a margin that covers the
// fixed-point rounding several times over, so the result is a superset of what is read.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "render/CairoLayer.h"

struct TSamplingPlacement {
  // Device to surface pixels, in Cairo's order: u = xx x + xy y + x0, v = yx x + yy y + y0.
  double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
  bool bilinear = false;  // else nearest neighbour
  // The device pixels that the drawing can paint.
  TPixelBox box;
  // The surface's size.
  int32_t width = 0;
  int32_t height = 0;
  // Bounds of the device coordinates the sampler may work in: the width plus the height of the
  // raster, and how far from the raster's origin the target's (and any group's) device offset
  // may move the origin, in pixels along both axes together.
  double span = 0;
  double offsetReach = 0;
  // When set, only these device rows (one flag per row from 0) are read afterwards: rows of the
  // box that are not flagged need nothing.
  const std::vector<uint8_t>* readRows = nullptr;
};

// Surface rows and columns, each increasing.
struct TSampledPixels {
  std::vector<int32_t> rows;
  std::vector<int32_t> columns;
};

// The rows and columns of the surface that sampling can read for the pixels of the box; nothing
// when the placement is not axis-aligned or lies beyond the sampler's fixed-point range (then
// any pixel may be read).
std::optional<TSampledPixels> SampledPixels(const TSamplingPlacement& placement);
