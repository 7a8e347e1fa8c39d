// Internal to the graphics layer: an anti-aliased fill of one opaque colour that writes only the
// raster rows a reader samples, with the very pixel values Cairo's own fill gives those rows.
//
// Text pages spend most of their time in Cairo's scan conversion of glyph outlines, row after
// row, while the colour verdict reads one row in six. This fill repeats Cairo 1.16's arithmetic
// for the case the page raster meets most: path points rounded to 24.8 fixed point the way Cairo
// rounds them (collinear and degenerate segments merged as Cairo merges them), curves split by
// Cairo's integer de Casteljau steps at tolerance 0.1, edges snapped to its 256 x 15 sampling
// grid, each sampled row scanned exactly as its scan converter scans it (edge order, full-row
// and sub-row passes alike), and coverage blended into RGB24 pixels by its 8-bit interpolation.
// The scan state at a sampled row is worked out directly, or, where active edges tie, by
// stepping the rows before it as Cairo does; rows no one reads are never blended.
//
// A path of axis-parallel rectangles that do not overlap is filled as Cairo fills boxes. The fill
// declines (and leaves every pixel alone) where Cairo would take another way: other paths of
// only horizontal and vertical lines (Cairo cuts those into boxes by the fill rule), a path
// reaching outside the allowed box (Cairo would cut its edges), or a raster too large for its
// 64-bit arithmetic.
#pragma once

#include <cstdint>
#include <vector>

#include "render/CairoLayer_Geometry.h"

class TSampledFill final : public path_geometry::TSink {
 public:
  TSampledFill();
  ~TSampledFill() override;
  TSampledFill(const TSampledFill&) = delete;
  TSampledFill& operator=(const TSampledFill&) = delete;

  // The path, in device pixels, as it would be given to Cairo.
  void MoveTo(path_geometry::TPoint p) override;
  void LineTo(path_geometry::TPoint p) override;
  void CurveTo(path_geometry::TPoint c1, path_geometry::TPoint c2,
               path_geometry::TPoint p) override;
  void Close() override;

  struct TTarget {
    uint8_t* data;              // RGB24 pixels, rows from the top
    size_t stride;              // bytes per row
    int32_t width;              // pixels
    int32_t height;             // rows
    const uint8_t* sampledRow;  // one flag per row: nonzero where the row is read
  };
  // Fills the path received with `pixel` (0xFFrrggbb) by the nonzero or even-odd rule into the
  // sampled rows of `target`. The path must lie inside `allowed` (whole pixels, inside the
  // target). False, with nothing drawn, when the fill is not one this class reproduces.
  bool Fill(const TTarget& target, uint32_t pixel, bool nonzero, const TPixelBox& allowed);

  // Empties the path for the next fill (the working memory is kept).
  void Reset();

  // Whether the Cairo linked is the one whose arithmetic this class repeats (1.16); with any
  // other, Cairo draws every fill.
  static bool MatchesLinkedCairo();

  struct TKnots;  // a cubic's four points, in 24.8 fixed point
  struct TEdge;   // an edge as the scan converter steps it

 private:
  struct TFixed {
    int32_t x;
    int32_t y;
  };
  enum class TOp : uint8_t { MoveTo, LineTo, CurveTo, Close };
  struct TBoxFixed {
    TFixed min;
    TFixed max;
  };
  struct TPolygonEdge {
    TFixed p1;
    TFixed p2;
    int32_t dir;
  };

  static TFixed Round(path_geometry::TPoint p);
  void NewSubPath();
  void ApplyMoveTo();
  void AddLine(TFixed point);
  void AddCurve(TFixed b, TFixed c, TFixed d);
  void DropLastLine();
  bool FillIsRectilinear() const;
  bool CollectBoxes();
  void FillBoxes(const TTarget& target, uint32_t pixel);
  void AddCurveBounds(TFixed a, TFixed b, TFixed c, TFixed d);
  void AddToBounds(TFixed p);
  void AddToHull(TFixed p);

  // With `target`, curves that can touch no sampled row and lie inside the path's box (so that
  // they cannot move its pixel edges) are left out; skipped_ then tells whether any were.
  void Flatten(const TTarget* target);
  void FlattenLine(TFixed to);
  void FlattenCurve(TFixed b, TFixed c, TFixed d);
  void AddPolygonEdge(TFixed p1, TFixed p2);

  // Blends the sampled rows from `blendFrom` on. With `stopOnTie` it stops where the rows before
  // a sampled row would have to be stepped one by one and returns that row; else -1.
  int32_t ScanConvert(const TTarget& target, uint32_t pixel, bool nonzero, int32_t xmin,
                      int32_t ymin, int32_t xmax, int32_t ymax, int32_t blendFrom, bool stopOnTie);
  struct TScan;
  struct TFresh;

  // The path as Cairo keeps it.
  std::vector<TOp> ops_;
  std::vector<TFixed> points_;
  TFixed current_{0, 0};
  TFixed lastMove_{0, 0};
  bool hasCurrent_ = false;
  bool needsMoveTo_ = true;
  bool hasBounds_ = false;
  bool strokeRectilinear_ = true;
  bool fillRectilinear_ = true;
  TFixed boundsMin_{0, 0};
  TFixed boundsMax_{0, 0};
  // Every point given, control points included: the box the path cannot leave.
  TFixed hullMin_{0, 0};
  TFixed hullMax_{0, 0};
  bool hasHull_ = false;

  // A path of boxes, and the area they cover in each pixel of a row.
  std::vector<TBoxFixed> boxes_;
  std::vector<int32_t> rowArea_;

  // The polygon: edges with the top point first.
  std::vector<TPolygonEdge> polygon_;
  TFixed polygonMin_{0, 0};
  TFixed polygonMax_{0, 0};
  bool skipped_ = false;
  TFixed flatCurrent_{0, 0};
  TFixed flatMove_{0, 0};
  std::vector<TKnots> curveStack_;

  // Scan conversion.
  std::vector<TEdge> edges_;
  std::vector<TEdge*> buckets_;  // per pixel row, the edges starting in it
  std::vector<TEdge*> byStart_;  // every edge, by starting row
  std::vector<TEdge*> started_;  // edges started above the row in hand, not yet ended
  std::vector<TFresh> fresh_;
  std::vector<int16_t> coveredHeight_;
  std::vector<int16_t> uncoveredArea_;
};
