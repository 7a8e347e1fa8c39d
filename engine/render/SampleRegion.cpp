/*
 * Keeps a grid of marks over the distinct pixel columns and rows an N x N sampling picks from a
 * raster. AddBox and AddEverything set marks, and marked_ stays equal to the number of set cells.
 * Meets answers box queries from prefix sums, which Recount rebuilds lazily whenever marks have
 * changed since the last rebuild. RowFlags, DensestRows and VisitMarked read the grid back in
 * raster coordinates.
 */
#include "render/SampleRegion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "render/PageRaster.h"

namespace {

// Pixels a painting order's box is widened by on each side before samples are looked up:
// anti-aliased edges reach into the pixels the box touches, and smooth pictures a pixel past them.
constexpr double kMargin = 2;

// Keeps a position only when it differs from the one before it, so repeated positions from a small
// extent collapse. An extent of zero or less gives no positions, and so an empty grid.
std::vector<int32_t> DistinctPositions(int32_t extent, int32_t n) {
  std::vector<int32_t> positions;
  for (int32_t i = 0; extent > 0 && i < n; ++i) {
    const auto position = static_cast<int32_t>(SamplePosition(extent, n, i));
    if (positions.empty() || positions.back() != position) {
      positions.push_back(position);
    }
  }
  return positions;
}

}  // namespace

TSampleRegion::TSampleRegion(int32_t width, int32_t height, int32_t n)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      columns_(DistinctPositions(width, n)),
      rows_(DistinctPositions(height, n)),
      grid_(columns_.size() * rows_.size(), 0) {}

// Binary searches keep the positions p with low - kMargin - 1 <= p <= high + kMargin. For example,
// low 10.5 and high 12 keep pixels 8 through 14. An empty span has begin equal to end.
TSampleRegion::TSpan TSampleRegion::Within(const std::vector<int32_t>& positions, double low,
                                           double high) {
  // Pixel p's square p..p+1 lies within kMargin of low..high.
  const auto begin = std::lower_bound(positions.begin(), positions.end(), low - kMargin - 1,
                                      [](int32_t p, double x) { return p < x; });
  const auto end = std::upper_bound(begin, positions.end(), high + kMargin,
                                    [](double x, int32_t p) { return x < p; });
  return {static_cast<int32_t>(begin - positions.begin()),
          static_cast<int32_t>(end - positions.begin())};
}

bool TSampleRegion::Spans(double x0, double y0, double x1, double y1, TSpan& columns,
                          TSpan& rows) const {
  // Non-finite corners yield no spans; AddBox and Meets then treat the box as reaching every
  // sample.
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
    return false;
  }
  // Taking the min and max lets the corners come in either order.
  columns = Within(columns_, std::min(x0, x1), std::max(x0, x1));
  rows = Within(rows_, std::min(y0, y1), std::max(y0, y1));
  return true;
}

void TSampleRegion::AddBox(double x0, double y0, double x1, double y1) {
  TSpan columns;
  TSpan rows;
  if (!Spans(x0, y0, x1, y1, columns, rows)) {
    AddEverything();
    return;
  }
  for (int32_t r = rows.begin; r < rows.end; ++r) {
    uint8_t* row = grid_.data() + static_cast<size_t>(r) * columns_.size();
    for (int32_t c = columns.begin; c < columns.end; ++c) {
      // Counts only cells not yet marked, so overlapping boxes never count a cell twice.
      marked_ += row[c] == 0 ? 1 : 0;
      row[c] = 1;
    }
  }
  // The marks changed, so Meets must rebuild the prefix sums before its next query.
  sumsCurrent_ = false;
}

void TSampleRegion::AddEverything() {
  unbounded_ = true;
  std::fill(grid_.begin(), grid_.end(), uint8_t{1});
  marked_ = static_cast<int64_t>(grid_.size());
  sumsCurrent_ = false;
}

void TSampleRegion::Recount() const {
  // A leading row and column of zeros let MarksBefore(0, c) and MarksBefore(r, 0) read zero.
  const size_t stride = columns_.size() + 1;
  sums_.assign(stride * (rows_.size() + 1), 0);
  for (size_t r = 0; r < rows_.size(); ++r) {
    int64_t inRow = 0;
    for (size_t c = 0; c < columns_.size(); ++c) {
      inRow += grid_[r * columns_.size() + c];
      // Each entry is the one above plus this row's running count, so entry (r+1, c+1) counts the
      // marks in rows 0..r and columns 0..c.
      sums_[(r + 1) * stride + c + 1] = sums_[r * stride + c + 1] + inRow;
    }
  }
  sumsCurrent_ = true;
}

int64_t TSampleRegion::MarksBefore(int32_t r, int32_t c) const {
  return sums_[static_cast<size_t>(r) * (columns_.size() + 1) + static_cast<size_t>(c)];
}

bool TSampleRegion::Meets(double x0, double y0, double x1, double y1) const {
  TSpan columns;
  TSpan rows;
  if (!Spans(x0, y0, x1, y1, columns, rows)) {
    return true;
  }
  // With no marks or an empty span, the prefix sums are never rebuilt.
  if (marked_ == 0 || columns.begin >= columns.end || rows.begin >= rows.end) {
    return false;
  }
  if (!sumsCurrent_) {
    Recount();
  }
  // Inclusion-exclusion over the span. For rows 2..5 and columns 1..4, take the marks before
  // (5,4), subtract those before (2,4) and (5,1), then add back those before (2,1), which were
  // subtracted twice.
  return MarksBefore(rows.end, columns.end) - MarksBefore(rows.begin, columns.end) -
             MarksBefore(rows.end, columns.begin) + MarksBefore(rows.begin, columns.begin) >
         0;
}

std::vector<uint8_t> TSampleRegion::RowFlags() const {
  std::vector<uint8_t> flags(static_cast<size_t>(height_), 0);
  for (size_t r = 0; r < rows_.size(); ++r) {
    const uint8_t* row = grid_.data() + r * columns_.size();
    if (std::find(row, row + columns_.size(), uint8_t{1}) != row + columns_.size()) {
      // Flags are indexed by the raster row a sample row stands for, not by the sample row index.
      flags[static_cast<size_t>(rows_[r])] = 1;
    }
  }
  return flags;
}

TSampleRegion TSampleRegion::DensestRows(int32_t rows) const {
  std::vector<std::pair<int64_t, size_t>> counts;  // (-marks, row) to sort the densest first
  for (size_t r = 0; r < rows_.size(); ++r) {
    const uint8_t* row = grid_.data() + r * columns_.size();
    const auto marks = std::count(row, row + columns_.size(), uint8_t{1});
    if (marks > 0) {
      counts.emplace_back(-static_cast<int64_t>(marks), r);
    }
  }
  // Sorting ascending on negated counts puts the most marks first; equal counts fall back to the
  // lower row index.
  std::sort(counts.begin(), counts.end());
  // The copy keeps the positions and raster size; its marks, count and unbounded flag are then
  // cleared.
  TSampleRegion densest = *this;
  std::fill(densest.grid_.begin(), densest.grid_.end(), uint8_t{0});
  densest.marked_ = 0;
  densest.unbounded_ = false;
  densest.sumsCurrent_ = false;
  for (size_t i = 0; i < counts.size() && i < static_cast<size_t>(std::max(rows, 0)); ++i) {
    const size_t r = counts[i].second;
    std::copy_n(grid_.begin() + static_cast<ptrdiff_t>(r * columns_.size()), columns_.size(),
                densest.grid_.begin() + static_cast<ptrdiff_t>(r * columns_.size()));
    // Subtracting the negated count adds the row's marks. A rows argument of zero or less selects
    // no row.
    densest.marked_ -= counts[i].first;
  }
  return densest;
}
