// The samples of the colour verdict that a page's coloured painting orders can reach. A probe of
// the page's content marks, for every painting order that may not be grey, the samples of an
// N x N grid (SamplePosition) whose pixels the order's box may touch. Every other sample is
// grey in the page's raster, whatever else is drawn: only the marked ones need drawing, and only
// the painting orders that reach one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TSampleRegion {
 public:
  // No sample marked, for an N x N sample of a width x height raster.
  TSampleRegion(int32_t width, int32_t height, int32_t n);

  // Marks the samples whose pixel squares lie within a pixel of the device box x0..x1, y0..y1
  // (a box that is not finite marks every sample).
  void AddBox(double x0, double y0, double x1, double y1);
  // Marks every sample: a painting order that may reach any (unbounded, as a shading over the
  // whole clip).
  void AddEverything();
  // Whether AddEverything was called (or a box that is not finite added).
  bool Unbounded() const { return unbounded_; }
  bool IsEmpty() const { return marked_ == 0; }
  bool IsEverything() const { return marked_ == static_cast<int64_t>(grid_.size()); }

  // Whether a mark lies within a pixel of the device box (true for a box that is not finite).
  bool Meets(double x0, double y0, double x1, double y1) const;
  // One flag per raster row, nonzero where a marked sample lies.
  std::vector<uint8_t> RowFlags() const;
  // The raster size the region is for.
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Marked samples (distinct pixels).
  int64_t Count() const { return marked_; }
  // The marks of the `rows` sample rows that hold the most of them (the higher rows first among
  // equals).
  TSampleRegion DensestRows(int32_t rows) const;
  // Calls visit(x, y) with the raster pixel of every marked sample until it returns false; false
  // when it did.
  template <typename TVisit>
  bool VisitMarked(const TVisit& visit) const {
    for (size_t r = 0; r < rows_.size(); ++r) {
      for (size_t c = 0; c < columns_.size(); ++c) {
        if (grid_[r * columns_.size() + c] != 0 && !visit(columns_[c], rows_[r])) {
          return false;
        }
      }
    }
    return true;
  }

 private:
  // The positions of `positions` (increasing) within the pixels first..last: [begin, end).
  struct TSpan {
    int32_t begin = 0;
    int32_t end = 0;
  };
  static TSpan Within(const std::vector<int32_t>& positions, double low, double high);
  // False (and no spans) for a box that is not finite.
  bool Spans(double x0, double y0, double x1, double y1, TSpan& columns, TSpan& rows) const;
  // Marked samples in the rows and columns before row r and column c.
  int64_t MarksBefore(int32_t r, int32_t c) const;
  void Recount() const;

  int32_t width_ = 0;
  int32_t height_ = 0;
  // The distinct pixel columns and rows the samples take, increasing.
  std::vector<int32_t> columns_;
  std::vector<int32_t> rows_;
  // One byte per (row, column) of the distinct positions, row by row; nonzero when marked.
  std::vector<uint8_t> grid_;
  int64_t marked_ = 0;
  bool unbounded_ = false;
  // Prefix sums of the grid for Meets, rebuilt after marks were added.
  mutable std::vector<int64_t> sums_;
  mutable bool sumsCurrent_ = false;
};
