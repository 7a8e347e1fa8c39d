// Internal to the graphics layer: walking a path's geometry into sinks with everything outside a
// guard box around the target cut away, estimating what rasterising it will cost, and a plain
// scanline rasteriser for the paths too costly for Cairo. Used by CairoLayer.cpp only.
#pragma once

#include <cstdint>
#include <vector>

#include "render/CairoLayer.h"

namespace path_geometry {

struct TPoint {
  double x;
  double y;
};

struct TBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool Contains(TPoint p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
  // The common part (an empty box at the corner when there is none).
  TBox Intersect(const TBox& other) const;
};

// Pixels of margin around the target kept by the guard box. Geometry beyond it is cut away; the
// margin leaves room for pen widths and miters without nearing Cairo's 24.8 fixed-point limit
// of about 8.3 million pixels.
inline constexpr double kGuardMargin = 1 << 21;

// Widest pen, in pixels: wider pens cover any raster from every point the guard box lets
// through, and astronomic widths overflow Cairo's fixed-point coordinates.
inline constexpr double kMaxPenWidth = 1 << 20;

TBox GuardBox(int32_t width, int32_t height);

// Receives geometry. A stroke walk announces every piece (a figure, or the part of one left
// after cutting) with its length along the figure before it.
class TSink {
 public:
  virtual ~TSink() = default;
  virtual void BeginPiece(double /*startLength*/) {}
  virtual void MoveTo(TPoint p) = 0;
  virtual void LineTo(TPoint p) = 0;
  virtual void CurveTo(TPoint c1, TPoint c2, TPoint p) = 0;
  virtual void Close() = 0;
};

// True when every point of the path lies in the guard box.
bool InsideGuard(const TCairoPath& path, const TBox& guard);

// Sends the path to `sink`: figures inside the guard box as they are, others cut to the box as
// a fill (closed polygons whose winding inside the box is unchanged) or as a stroke (open pieces
// whose cut ends lie a guard margin away from the target).
void WalkPath(const TCairoPath& path, const TBox& guard, bool stroke, TSink& sink);

// True when the path is one axis-parallel rectangle; `box` then holds it.
bool IsAxisRectangle(const TCairoPath& path, TBox& box);

// Straight pieces a curve is flattened into by the plain rasteriser, at `tolerance` pixels.
int32_t FlattenCount(TPoint p0, TPoint c1, TPoint c2, TPoint p3, double tolerance);

double CurveLength(TPoint p0, TPoint c1, TPoint c2, TPoint p3);

// Estimates the rasterising work of the geometry it receives. Cairo keeps the edges crossing
// each scanline sorted, so its work grows with the pairs of edges that share a scanline: Pairs()
// is the sum over the target's rows of the square of the edges on that row. EdgeRows() is the
// work of a rasteriser that does not sort. Strokes count both sides of each segment over the
// rows the pen reaches, and for a dashed pen the ends of the dashes on the target, of which
// there are `capsPerLength` per pixel of length. `rows` is scratch space, left zeroed.
class TCostSink : public TSink {
 public:
  TCostSink(int32_t width, int32_t height, double penWidth, double capsPerLength,
            std::vector<double>& rows);
  ~TCostSink();
  TCostSink(const TCostSink&) = delete;
  TCostSink& operator=(const TCostSink&) = delete;

  void MoveTo(TPoint p) override;
  void LineTo(TPoint p) override;
  void CurveTo(TPoint c1, TPoint c2, TPoint p) override;
  void Close() override;

  // Length of all the geometry received; measured for strokes only (0 for a fill).
  double Length() const { return length_; }
  // The part of the target the geometry can touch (pen included); may be empty.
  TBox Bounds() const;
  double EdgeRows() const { return edgeRows_; }
  // Sums the rows; may be called once.
  double Pairs();

 private:
  void Segment(TPoint a, TPoint b, double length);
  void Edges(double low, double high, double count);
  void ClearRows();

  int32_t width_;
  int32_t height_;
  double penWidth_;
  double reach_;
  bool stroke_;
  double capsPerLength_;
  std::vector<double>& rows_;
  int32_t firstRow_;
  int32_t endRow_;
  TPoint start_{0, 0};
  TPoint current_{0, 0};
  double length_ = 0;
  double edgeRows_ = 0;
  TBox bounds_;
  bool empty_ = true;
};

// TCostSink's Pairs() of a fill of a path lying wholly inside the guard box, worked out straight
// from the path's points: the same sum of integers. `rows` is scratch space, left zeroed. With
// `sink`, the path also goes to it in the same pass, as WalkPath would send it; `edgeRows`
// receives the cost sink's EdgeRows() too.
double FillPairs(const TCairoPath& path, int32_t height, std::vector<int32_t>& rows,
                 TSink* sink = nullptr, double* edgeRows = nullptr);

// A scanline rasteriser that does not sort: every edge adds its direction, on every row it
// crosses, to the cell of the first pixel whose centre lies right of it; a running sum along
// each row then gives every pixel's winding number. Its work is the rows the edges span plus
// the cells, whatever the crossings, and its memory one counter per mask pixel. Hard edges: a
// pixel is covered when its centre is. Receives geometry in target pixels and draws it
// `1 / factor` times smaller into an A8 mask.
class TPlainRasterizer : public TSink {
 public:
  // The mask's pixel (0, 0) is the block at (left, top) of the target.
  TPlainRasterizer(int32_t maskWidth, int32_t maskHeight, int32_t factor, int32_t left,
                   int32_t top);

  // Fill geometry: every figure is closed.
  void MoveTo(TPoint p) override;
  void LineTo(TPoint p) override;
  void CurveTo(TPoint c1, TPoint c2, TPoint p) override;
  void Close() override;

  // An edge in target pixels.
  void AddEdge(TPoint a, TPoint b);
  // Writes 255 where the winding number is nonzero (or odd), 0 elsewhere.
  void Render(unsigned char* data, size_t stride, bool nonzero);

 private:
  int32_t width_;
  int32_t height_;
  int32_t factor_;
  double scale_;
  double left_;
  double top_;
  std::vector<int32_t> cells_;  // (width + 1) per row
  TPoint start_{0, 0};
  TPoint current_{0, 0};
  bool open_ = false;
};

// Turns stroke geometry into an outline for the plain rasteriser: a quadrilateral along every
// segment and an octagon of the pen's width at every vertex (standing for joins and caps), all
// of one orientation so that the nonzero rule unites them. Dashes are not drawn.
class TStrokeOutline : public TSink {
 public:
  TStrokeOutline(double width, TPlainRasterizer& rasterizer);

  void MoveTo(TPoint p) override;
  void LineTo(TPoint p) override;
  void CurveTo(TPoint c1, TPoint c2, TPoint p) override;
  void Close() override;

 private:
  void Vertex(TPoint p);

  double half_;
  TPlainRasterizer& rasterizer_;
  TPoint start_{0, 0};
  TPoint current_{0, 0};
};

// Records stroke pieces so that each can be stroked with its own dash phase.
class TPieceRecorder : public TSink {
 public:
  void BeginPiece(double startLength) override;
  void MoveTo(TPoint p) override;
  void LineTo(TPoint p) override;
  void CurveTo(TPoint c1, TPoint c2, TPoint p) override;
  void Close() override;

  size_t Count() const { return starts_.size(); }
  double StartLength(size_t piece) const { return lengths_[piece]; }
  void Replay(size_t piece, TSink& sink) const;

 private:
  struct TOp {
    int kind;
    TPoint p[3];
  };
  std::vector<TOp> ops_;
  std::vector<size_t> starts_;
  std::vector<double> lengths_;
};

}  // namespace path_geometry
