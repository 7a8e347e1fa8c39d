#include "render/ImageSampling.h"

#include <algorithm>
#include <cmath>

namespace {

// A position whose dependence on a device coordinate spans at most this much over the box is
// taken as not depending on it (the span joins the margin).
constexpr double kFlat = 1.0 / 64;
// The unit of the sampler's 16.16 fixed-point numbers, and their range.
constexpr double kFixedUnit = 1.0 / 65536;
constexpr double kFixedRange = 32768;

// Marks in `read` the surface positions along one axis that sampling can read where the position
// is slope (p + 0.5) + offset for the device coordinates p = first ... end - 1 (those flagged in
// `only`, when given), each within `margin` of the sampler's own. False when a position is not
// finite.
bool MarkAxis(double slope, double offset, int32_t first, int32_t end, double margin, bool bilinear,
              const std::vector<uint8_t>* only, std::vector<uint8_t>& read) {
  const double last = static_cast<double>(read.size()) - 1;
  // Nearest neighbour reads the cell that holds the position; bilinear sampling the pixel whose
  // cell holds the position less half a pixel, and the next one.
  const double shift = bilinear ? 0.5 : 0.0;
  const double extra = bilinear ? 1.0 : 0.0;
  for (int32_t p = first; p < end; ++p) {
    if (only != nullptr &&
        (p < 0 || static_cast<size_t>(p) >= only->size() || (*only)[static_cast<size_t>(p)] == 0)) {
      continue;
    }
    const double position = slope * (static_cast<double>(p) + 0.5) + offset;
    if (!std::isfinite(position)) {
      return false;
    }
    // Edge padding clamps to the surface; without it, positions outside read nothing.
    const double low = std::clamp(std::floor(position - margin - shift), 0.0, last);
    const double high = std::clamp(std::floor(position + margin - shift) + extra, 0.0, last);
    for (auto i = static_cast<size_t>(low); i <= static_cast<size_t>(high); ++i) {
      read[i] = 1;
    }
  }
  return true;
}

// One surface axis, whose position is along (x + 0.5) + across (y + 0.5) + offset for device
// pixel (x, y): marks what the box's pixels (in the rows read) read, when the position follows
// only one of x and y.
bool ReadAxis(double along, double across, double offset, const TPixelBox& box, double margin,
              bool bilinear, const std::vector<uint8_t>* readRows, std::vector<uint8_t>& read) {
  const double middleX = 0.5 * (box.left + box.right);
  const double middleY = 0.5 * (box.top + box.bottom);
  const double spreadAcross = std::fabs(across) * (box.bottom - box.top);
  if (spreadAcross <= kFlat) {
    return MarkAxis(along, across * middleY + offset, box.left, box.right,
                    margin + spreadAcross / 2, bilinear, nullptr, read);
  }
  const double spreadAlong = std::fabs(along) * (box.right - box.left);
  if (spreadAlong <= kFlat) {
    return MarkAxis(across, along * middleX + offset, box.top, box.bottom, margin + spreadAlong / 2,
                    bilinear, readRows, read);
  }
  return false;  // turned or sheared: the position follows both
}

std::vector<int32_t> Marked(const std::vector<uint8_t>& read) {
  std::vector<int32_t> positions;
  for (size_t i = 0; i < read.size(); ++i) {
    if (read[i] != 0) {
      positions.push_back(static_cast<int32_t>(i));
    }
  }
  return positions;
}

}  // namespace

std::optional<TSampledPixels> SampledPixels(const TSamplingPlacement& placement) {
  const TSamplingPlacement& p = placement;
  const double values[] = {p.xx, p.yx, p.xy, p.yy, p.x0, p.y0, p.span, p.offsetReach};
  for (const double value : values) {
    if (!std::isfinite(value)) {
      return std::nullopt;
    }
  }
  if (p.width <= 0 || p.height <= 0 || p.span < 0 || p.offsetReach < 0) {
    return std::nullopt;
  }
  TSampledPixels pixels;
  if (p.box.IsEmpty()) {
    return pixels;
  }
  // Cairo moves the matrix's translation (as the target's device offset changes it) into an
  // integer offset of the device coordinates, of at most the larger translation, and rounds each
  // entry to the fixed-point unit, adjusting the translation so that the rounded matrix is exact
  // at the middle of the drawing's extents (given before the offset). A position's error is then
  // at most a unit per entry times the distance of its device coordinates from that point, plus
  // a few units of rounding: at most a unit x (3 (span + offset reach) + 2 translation + 4). The
  // margin is well over that. Coordinates beyond the fixed-point range are not reasoned about.
  const double slopes = std::fabs(p.xx) + std::fabs(p.xy) + std::fabs(p.yx) + std::fabs(p.yy);
  const double translation =
      std::max(std::fabs(p.x0), std::fabs(p.y0)) + slopes * p.offsetReach + 1;
  if (!(translation < kFixedRange && p.span + p.offsetReach < kFixedRange)) {
    return std::nullopt;
  }
  const double margin = kFixedUnit * (16 + 4 * (p.span + p.offsetReach) + 4 * translation);
  std::vector<uint8_t> columns(static_cast<size_t>(p.width), 0);
  std::vector<uint8_t> rows(static_cast<size_t>(p.height), 0);
  if (!ReadAxis(p.xx, p.xy, p.x0, p.box, margin, p.bilinear, p.readRows, columns) ||
      !ReadAxis(p.yx, p.yy, p.y0, p.box, margin, p.bilinear, p.readRows, rows)) {
    return std::nullopt;
  }
  pixels.columns = Marked(columns);
  pixels.rows = Marked(rows);
  return pixels;
}
