#include "render/ParvellGDIPlus.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "render/ParvellGenericCanvas.h"

namespace {

// Work budget, in units of roughly one edge crossing one sub-scanline (see TCostSink). One
// painting order may spend kOperationBudget; a context spends at most kContextBudget in all,
// after which each order may spend kStarvedBudget. An order over its allowance is rasterised at
// a coarser scale (its mask is drawn 1/k times smaller and stretched back), which keeps pages
// with paths of millions of long crossing segments within seconds instead of hours.
constexpr double kOperationBudget = 1 << 30;
constexpr double kContextBudget = 16.0 * (1 << 30);
constexpr double kStarvedBudget = 1 << 22;

// Clip paths kept in a region chain before the chain is flattened into pixel boxes.
constexpr int32_t kMaxClipChain = 32;

// Dashes one stroke may produce; a finer pattern is drawn as a solid line.
constexpr double kMaxDashes = 1 << 20;

// Widest pen, in pixels: wider pens cover any raster Cairo can hold from every point the guard
// box lets through, and astronomic widths overflow Cairo's fixed-point coordinates.
constexpr double kMaxPenWidth = 1 << 20;

// Pixels of margin around the target kept by the guard box. Geometry beyond it is cut away; the
// margin leaves room for pen widths and miters without nearing Cairo's 24.8 fixed-point limit
// of about 8.3 million pixels.
constexpr double kGuardMargin = 1 << 21;

struct TPatternDeleter {
  void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};
using TPatternPtr = std::unique_ptr<cairo_pattern_t, TPatternDeleter>;

// ---- Geometry: walking a path into a sink, cut to the guard box ----

struct TPt {
  double x;
  double y;
};

struct TBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool Contains(TPt p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
  TBox Intersect(const TBox& other) const {
    TBox box{std::max(x0, other.x0), std::max(y0, other.y0), std::min(x1, other.x1),
             std::min(y1, other.y1)};
    box.x1 = std::max(box.x0, box.x1);
    box.y1 = std::max(box.y0, box.y1);
    return box;
  }
};

TBox Guard(int32_t width, int32_t height) {
  return {-kGuardMargin, -kGuardMargin, width + kGuardMargin, height + kGuardMargin};
}

// Receives geometry. A stroke walk announces every piece (a subpath, or the part of one left
// after cutting) with its length along the subpath before it.
class TSink {
 public:
  virtual ~TSink() = default;
  virtual void BeginPiece(double /*startLength*/) {}
  virtual void MoveTo(TPt p) = 0;
  virtual void LineTo(TPt p) = 0;
  virtual void CurveTo(TPt c1, TPt c2, TPt p) = 0;
  virtual void Close() = 0;
};

// One edge of a figure being cut: a line to `end`, or a cubic through c1 and c2 to `end`.
struct TEdge {
  TPt end;
  bool curve = false;
  TPt c1{0, 0};
  TPt c2{0, 0};
};

// Halvings of a curve that straddles the guard box before it is taken as its chord.
constexpr int kMaxSubdivision = 40;

TPt Mid(TPt a, TPt b) {
  return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

// Appends the curve p0..p3 as edges: pieces inside the guard box stay curves; pieces wholly
// beyond one side become their chord, which lies in the same outer region and so changes
// nothing inside the box.
void AddCurveEdges(TPt p0, TPt p1, TPt p2, TPt p3, const TBox& guard, int depth,
                   std::vector<TEdge>& out) {
  if (guard.Contains(p0) && guard.Contains(p1) && guard.Contains(p2) && guard.Contains(p3)) {
    out.push_back({p3, true, p1, p2});
    return;
  }
  const bool beyond = (p0.x < guard.x0 && p1.x < guard.x0 && p2.x < guard.x0 && p3.x < guard.x0) ||
                      (p0.x > guard.x1 && p1.x > guard.x1 && p2.x > guard.x1 && p3.x > guard.x1) ||
                      (p0.y < guard.y0 && p1.y < guard.y0 && p2.y < guard.y0 && p3.y < guard.y0) ||
                      (p0.y > guard.y1 && p1.y > guard.y1 && p2.y > guard.y1 && p3.y > guard.y1);
  if (beyond || depth >= kMaxSubdivision) {
    out.push_back({p3});
    return;
  }
  const TPt p01 = Mid(p0, p1);
  const TPt p12 = Mid(p1, p2);
  const TPt p23 = Mid(p2, p3);
  const TPt p012 = Mid(p01, p12);
  const TPt p123 = Mid(p12, p23);
  const TPt middle = Mid(p012, p123);
  AddCurveEdges(p0, p01, p012, middle, guard, depth + 1, out);
  AddCurveEdges(middle, p123, p23, p3, guard, depth + 1, out);
}

// Sutherland-Hodgman against one side of the box. The figure is closed: edge i runs from the
// end of edge i - 1 (cyclically) to the end of edge i. Curve edges lie inside the box, so they
// are always kept whole. Winding numbers of points on the kept side do not change.
std::vector<TEdge> ClipSide(const std::vector<TEdge>& in, int side, double limit) {
  auto inside = [side, limit](TPt p) {
    switch (side) {
      case 0:
        return p.x >= limit;
      case 1:
        return p.x <= limit;
      case 2:
        return p.y >= limit;
      default:
        return p.y <= limit;
    }
  };
  auto cross = [side, limit](TPt s, TPt e) {
    if (side < 2) {
      return TPt{limit, s.y + (e.y - s.y) * ((limit - s.x) / (e.x - s.x))};
    }
    return TPt{s.x + (e.x - s.x) * ((limit - s.y) / (e.y - s.y)), limit};
  };
  std::vector<TEdge> out;
  out.reserve(in.size() + 4);
  const size_t n = in.size();
  for (size_t i = 0; i < n; ++i) {
    const TPt s = in[(i + n - 1) % n].end;
    const TEdge& e = in[i];
    const bool sInside = inside(s);
    if (inside(e.end)) {
      if (!sInside) {
        out.push_back({cross(s, e.end)});
      }
      out.push_back(e);
    } else if (sInside) {
      out.push_back({cross(s, e.end)});
    }
  }
  return out;
}

// Liang-Barsky: the parameter range [t0, t1] of the segment a-b inside the box.
bool ClipLine(TPt a, TPt b, const TBox& box, double& t0, double& t1) {
  t0 = 0;
  t1 = 1;
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - box.x0, box.x1 - a.x, a.y - box.y0, box.y1 - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) {
        return false;
      }
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0) {
      if (r > t1) {
        return false;
      }
      t0 = std::max(t0, r);
    } else {
      if (r < t0) {
        return false;
      }
      t1 = std::min(t1, r);
    }
  }
  return true;
}

double Distance(TPt a, TPt b) {
  return std::hypot(b.x - a.x, b.y - a.y);
}

double CurveLength(TPt p0, const TEdge& edge) {
  const double chord = Distance(p0, edge.end);
  const double polygon = Distance(p0, edge.c1) + Distance(edge.c1, edge.c2) +
                         Distance(edge.c2, edge.end);
  return (chord + polygon) / 2;
}

// A figure with a point outside the guard box, as a fill or clip outline: curves cut down, then
// the closed polygon clipped to the box.
void EmitFillGuarded(std::vector<TEdge> edges, const TBox& guard, TSink& sink) {
  edges = ClipSide(edges, 0, guard.x0);
  edges = ClipSide(edges, 1, guard.x1);
  edges = ClipSide(edges, 2, guard.y0);
  edges = ClipSide(edges, 3, guard.y1);
  if (edges.size() < 2) {
    return;
  }
  sink.MoveTo(edges.back().end);
  for (const TEdge& edge : edges) {
    if (edge.curve) {
      sink.CurveTo(edge.c1, edge.c2, edge.end);
    } else {
      sink.LineTo(edge.end);
    }
  }
  sink.Close();
}

// A figure with a point outside the guard box, as a stroke: the parts inside the box, each a
// piece of its own. Cut ends lie a guard margin away from the target, out of reach of any pen.
void EmitStrokeGuarded(const std::vector<TEdge>& edges, const TBox& guard, TSink& sink) {
  double length = 0;
  bool pieceOpen = false;
  TPt current = edges.front().end;
  for (size_t i = 1; i < edges.size(); ++i) {
    const TEdge& edge = edges[i];
    if (edge.curve) {
      if (!pieceOpen) {
        sink.BeginPiece(length);
        sink.MoveTo(current);
        pieceOpen = true;
      }
      sink.CurveTo(edge.c1, edge.c2, edge.end);
      length += CurveLength(current, edge);
    } else {
      const double segment = Distance(current, edge.end);
      double t0;
      double t1;
      if (!ClipLine(current, edge.end, guard, t0, t1)) {
        pieceOpen = false;
      } else {
        const double dx = edge.end.x - current.x;
        const double dy = edge.end.y - current.y;
        if (t0 > 0 || !pieceOpen) {
          sink.BeginPiece(length + t0 * segment);
          sink.MoveTo(t0 > 0 ? TPt{current.x + t0 * dx, current.y + t0 * dy} : current);
          pieceOpen = true;
        }
        sink.LineTo(t1 < 1 ? TPt{current.x + t1 * dx, current.y + t1 * dy} : edge.end);
        if (t1 < 1) {
          pieceOpen = false;
        }
      }
      length += segment;
    }
    current = edge.end;
  }
}

bool InsideGuard(const TGPPath& path, const TBox& guard) {
  return path.Points().empty() ||
         (path.MinX() >= guard.x0 && path.MaxX() <= guard.x1 && path.MinY() >= guard.y0 &&
          path.MaxY() <= guard.y1);
}

// Sends the path to `sink`: figures inside the guard box as they are, others cut to the box as
// a fill (closed polygons) or as a stroke (open pieces).
void WalkPath(const TGPPath& path, const TBox& guard, bool stroke, TSink& sink) {
  using TOp = TGPPath::TOp;
  const std::vector<TOp>& ops = path.Ops();
  const std::vector<TGPPath::TPointF>& points = path.Points();
  const bool allInside = InsideGuard(path, guard);
  auto point = [&points](size_t index) {
    return TPt{points[index].x, points[index].y};
  };
  size_t op = 0;
  size_t pt = 0;
  std::vector<TEdge> edges;
  while (op < ops.size()) {
    // Each figure is a MoveTo, segments, and possibly a Close.
    size_t opEnd = op + 1;
    size_t ptEnd = pt + 1;
    bool closed = false;
    while (opEnd < ops.size() && ops[opEnd] != TOp::MoveTo) {
      ptEnd += ops[opEnd] == TOp::LineTo ? 1 : ops[opEnd] == TOp::CurveTo ? 3 : 0;
      closed = closed || ops[opEnd] == TOp::Close;
      ++opEnd;
    }
    bool inside = true;
    for (size_t i = pt; !allInside && i < ptEnd; ++i) {
      if (!guard.Contains(point(i))) {
        inside = false;
        break;
      }
    }
    if (inside) {
      if (stroke) {
        sink.BeginPiece(0);
      }
      size_t index = pt;
      for (size_t i = op; i < opEnd; ++i) {
        switch (ops[i]) {
          case TOp::MoveTo:
            sink.MoveTo(point(index++));
            break;
          case TOp::LineTo:
            sink.LineTo(point(index++));
            break;
          case TOp::CurveTo:
            sink.CurveTo(point(index), point(index + 1), point(index + 2));
            index += 3;
            break;
          case TOp::Close:
            sink.Close();
            break;
        }
      }
    } else {
      edges.clear();
      edges.push_back({point(pt)});
      size_t index = pt + 1;
      for (size_t i = op + 1; i < opEnd; ++i) {
        if (ops[i] == TOp::LineTo) {
          edges.push_back({point(index++)});
        } else if (ops[i] == TOp::CurveTo) {
          AddCurveEdges(edges.back().end, point(index), point(index + 1), point(index + 2),
                        guard, 0, edges);
          index += 3;
        }
      }
      if (!stroke) {
        EmitFillGuarded(std::move(edges), guard, sink);
        edges = {};
      } else {
        if (closed) {
          edges.push_back({point(pt)});
        }
        EmitStrokeGuarded(edges, guard, sink);
      }
    }
    op = opEnd;
    pt = ptEnd;
  }
}

// True when the path is one axis-parallel rectangle; `box` then holds it.
bool IsAxisRectangle(const TGPPath& path, TBox& box) {
  using TOp = TGPPath::TOp;
  const std::vector<TOp>& ops = path.Ops();
  const std::vector<TGPPath::TPointF>& p = path.Points();
  size_t count = ops.size();
  if (count > 0 && ops[count - 1] == TOp::Close) {
    --count;
  }
  if (count == 5 && (p[4].x != p[0].x || p[4].y != p[0].y)) {
    return false;
  }
  if (count != 4 && count != 5) {
    return false;
  }
  for (size_t i = 1; i < count; ++i) {
    if (ops[i] != TOp::LineTo) {
      return false;
    }
  }
  const bool horizontalFirst =
      p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
  const bool verticalFirst =
      p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
  if (!horizontalFirst && !verticalFirst) {
    return false;
  }
  box = {std::min(p[0].x, p[2].x), std::min(p[0].y, p[2].y), std::max(p[0].x, p[2].x),
         std::max(p[0].y, p[2].y)};
  return true;
}

// Estimates the rasterising work of the geometry it receives: edges times the scanlines they
// cross within the target, times the sub-scanlines of anti-aliasing, times the cost of keeping
// many active edges sorted. Strokes count both sides of every segment and the pen's extent.
class TCostSink : public TSink {
 public:
  TCostSink(int32_t height, double penWidth)
      : height_(height), penWidth_(penWidth), stroke_(penWidth > 0) {}

  void MoveTo(TPt p) override { current_ = start_ = p; }
  void LineTo(TPt p) override {
    Segment(current_, p);
    current_ = p;
  }
  void CurveTo(TPt c1, TPt c2, TPt p) override {
    const double before = length_;
    Segment(current_, c1);
    Segment(c1, c2);
    Segment(c2, p);
    // Flattening makes a few more edges; the control polygon bounds the curve's extent.
    edges_ += 8;
    length_ = before + CurveLength(current_, {p, true, c1, c2});
    current_ = p;
  }
  void Close() override {
    Segment(current_, start_);
    current_ = start_;
  }

  double Length() const { return length_; }
  void AddDashes(double count) {
    edges_ += 4 * count;
    edgeRows_ += 4 * count * std::min(penWidth_, static_cast<double>(height_));
  }
  double Units(bool antialias) const {
    const double subRows = antialias ? 15 : 1;
    return subRows * edgeRows_ * std::log2(edges_ + 2) + 64 * edges_;
  }

 private:
  void Segment(TPt a, TPt b) {
    length_ += Distance(a, b);
    const double reach = stroke_ ? penWidth_ / 2 : 0;
    const double low = std::max(std::min(a.y, b.y) - reach, 0.0);
    const double high = std::min(std::max(a.y, b.y) + reach, static_cast<double>(height_));
    const double rows = high > low ? high - low + 1 : 0;
    edges_ += stroke_ ? 2 : 1;
    edgeRows_ += stroke_ ? 2 * rows : rows;
  }

  int32_t height_;
  double penWidth_;
  bool stroke_;
  TPt start_{0, 0};
  TPt current_{0, 0};
  double length_ = 0;
  double edges_ = 0;
  double edgeRows_ = 0;
};

// Records stroke pieces so that each can be stroked with its own dash phase.
class TPieceRecorder : public TSink {
 public:
  void BeginPiece(double startLength) override {
    starts_.push_back(ops_.size());
    lengths_.push_back(startLength);
  }
  void MoveTo(TPt p) override { ops_.push_back({0, {p, p, p}}); }
  void LineTo(TPt p) override { ops_.push_back({1, {p, p, p}}); }
  void CurveTo(TPt c1, TPt c2, TPt p) override { ops_.push_back({2, {c1, c2, p}}); }
  void Close() override { ops_.push_back({3, {}}); }

  size_t Count() const { return starts_.size(); }
  double StartLength(size_t piece) const { return lengths_[piece]; }
  void Replay(size_t piece, TSink& sink) const {
    const size_t end = piece + 1 < starts_.size() ? starts_[piece + 1] : ops_.size();
    for (size_t i = starts_[piece]; i < end; ++i) {
      const TOp& op = ops_[i];
      switch (op.kind) {
        case 0:
          sink.MoveTo(op.p[0]);
          break;
        case 1:
          sink.LineTo(op.p[0]);
          break;
        case 2:
          sink.CurveTo(op.p[0], op.p[1], op.p[2]);
          break;
        default:
          sink.Close();
          break;
      }
    }
  }

 private:
  struct TOp {
    int kind;
    TPt p[3];
  };
  std::vector<TOp> ops_;
  std::vector<size_t> starts_;
  std::vector<double> lengths_;
};

// Emits geometry into a Cairo context's current path.
class TCairoSink : public TSink {
 public:
  explicit TCairoSink(cairo_t* context) : context_(context) {}
  void MoveTo(TPt p) override { cairo_move_to(context_, p.x, p.y); }
  void LineTo(TPt p) override { cairo_line_to(context_, p.x, p.y); }
  void CurveTo(TPt c1, TPt c2, TPt p) override {
    cairo_curve_to(context_, c1.x, c1.y, c2.x, c2.y, p.x, p.y);
  }
  void Close() override { cairo_close_path(context_); }

 private:
  cairo_t* context_;
};

// Clears the path and sets the state every painting order starts from.
void Prepare(cairo_t* context, bool antialias) {
  cairo_new_path(context);
  cairo_set_operator(context, CAIRO_OPERATOR_OVER);
  cairo_set_antialias(context, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  cairo_set_tolerance(context, 0.1);
}

void SetSourceColor(cairo_t* context, TGPColor color) {
  cairo_set_source_rgba(context, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                        (color & 0xFF) / 255.0, ((color >> 24) & 0xFF) / 255.0);
}

cairo_fill_rule_t FillRule(TGPFillMode mode) {
  return mode == TGPFillMode::Winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
}

// Largest integer factor worth using to shrink a raster of the given size.
int32_t CoarseFactor(double cost, double allowance, int32_t width, int32_t height) {
  if (!(cost > allowance)) {
    return 1;
  }
  const double factor = std::ceil(cost / allowance);
  const double largest = std::max(width, height);
  return static_cast<int32_t>(std::clamp(factor, 2.0, std::max(2.0, largest)));
}

// Premultiplies one channel by alpha, rounding to nearest: the classic exact division by 255.
uint8_t Premultiply(uint32_t channel, uint32_t alpha) {
  const uint32_t t = channel * alpha + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

}  // namespace

struct TGPRegion::TNode {
  std::shared_ptr<const TNode> parent;
  int32_t depth = 1;  // nodes in the chain up to and including this one
  bool isBox = false;
  TBox box;        // for a box node
  TGPPathDataPtr path;   // for any other node
  cairo_fill_rule_t rule = CAIRO_FILL_RULE_WINDING;
};

void TGPSurfaceDeleter::operator()(_cairo_surface* surface) const {
  cairo_surface_destroy(surface);
}

void TGPContextDeleter::operator()(_cairo* context) const {
  cairo_destroy(context);
}

void TGPPathDataDeleter::operator()(cairo_path* path) const {
  cairo_path_destroy(path);
}

TGPSurfacePtr CreateWhiteRaster(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) {
    return nullptr;
  }
  TGPSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return nullptr;
  }
  cairo_surface_flush(surface.get());
  std::memset(cairo_image_surface_get_data(surface.get()), 0xFF,
              static_cast<size_t>(cairo_image_surface_get_stride(surface.get())) *
                  static_cast<size_t>(height));
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// ---- Path objects ----

TGPPath::TGPPath(TGPFillMode fillMode) : fillMode_(fillMode) {}

bool TGPPath::Convert(double x, double y, TPointF& point) {
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  if (!(std::fabs(x) <= kFloatMax) || !(std::fabs(y) <= kFloatMax)) {
    usable_ = false;
    return false;
  }
  point = {static_cast<float>(x), static_cast<float>(y)};
  return std::isfinite(point.x) && std::isfinite(point.y);
}

void TGPPath::Push(const TPointF& point) {
  if (points_.empty()) {
    minX_ = maxX_ = point.x;
    minY_ = maxY_ = point.y;
  } else {
    minX_ = std::min(minX_, point.x);
    maxX_ = std::max(maxX_, point.x);
    minY_ = std::min(minY_, point.y);
    maxY_ = std::max(maxY_, point.y);
  }
  points_.push_back(point);
}

// Starts a figure at `start`, or joins `start` to the open figure's last point.
void TGPPath::Connect(const TPointF& start) {
  if (!figureOpen_) {
    ops_.push_back(TOp::MoveTo);
    Push(start);
    figureOpen_ = true;
    return;
  }
  const TPointF& last = points_.back();
  if (last.x != start.x || last.y != start.y) {
    ops_.push_back(TOp::LineTo);
    Push(start);
  }
}

void TGPPath::StartFigure() {
  figureOpen_ = false;
}

void TGPPath::AddLine(double x1, double y1, double x2, double y2) {
  TPointF p1;
  TPointF p2;
  if (!Convert(x1, y1, p1) || !Convert(x2, y2, p2) || pointCount_ + 2 > kMaxPoints) {
    return;
  }
  pointCount_ += 2;
  Connect(p1);
  ops_.push_back(TOp::LineTo);
  Push(p2);
}

void TGPPath::AddBezier(double x1, double y1, double x2, double y2, double x3, double y3,
                        double x4, double y4) {
  TPointF p[4];
  if (!Convert(x1, y1, p[0]) || !Convert(x2, y2, p[1]) || !Convert(x3, y3, p[2]) ||
      !Convert(x4, y4, p[3]) || pointCount_ + 4 > kMaxPoints) {
    return;
  }
  pointCount_ += 4;
  Connect(p[0]);
  ops_.push_back(TOp::CurveTo);
  Push(p[1]);
  Push(p[2]);
  Push(p[3]);
}

void TGPPath::CloseFigure() {
  if (figureOpen_) {
    ops_.push_back(TOp::Close);
    figureOpen_ = false;
  }
}

// ---- Images ----

std::unique_ptr<TGPImage> TGPImage::Create(const TPDFPicture& picture) {
  return Build(picture, true, false, 0, 0);
}

std::unique_ptr<TGPImage> TGPImage::CreateOpaque(const TPDFPicture& picture) {
  return Build(picture, false, false, 0, 0);
}

std::unique_ptr<TGPImage> TGPImage::CreateKeyed(const TPDFPicture& picture, uint32_t low,
                                                uint32_t high) {
  return Build(picture, true, true, low, high);
}

std::unique_ptr<TGPImage> TGPImage::Build(const TPDFPicture& picture, bool useAlpha, bool keyed,
                                          uint32_t low, uint32_t high) {
  if (!picture.IsValid()) {
    return nullptr;
  }
  // A picture too large for one surface is sampled down to the largest size that fits.
  int64_t width = std::min<int64_t>(picture.width, kMaxSide);
  int64_t height = std::min<int64_t>(picture.height, kMaxSide);
  if (width * height > kMaxPixels) {
    const double shrink = std::sqrt(static_cast<double>(kMaxPixels) /
                                    (static_cast<double>(width) * static_cast<double>(height)));
    width = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(width) * shrink));
    height = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(height) * shrink));
  }
  const bool hasAlpha = keyed || (useAlpha && !picture.alpha.empty());
  TGPSurfacePtr surface(cairo_image_surface_create(
      hasAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, static_cast<int>(width),
      static_cast<int>(height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return nullptr;
  }
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface.get()));
  const uint8_t lowR = low & 0xFF, lowG = (low >> 8) & 0xFF, lowB = (low >> 16) & 0xFF;
  const uint8_t highR = high & 0xFF, highG = (high >> 8) & 0xFF, highB = (high >> 16) & 0xFF;
  const uint64_t sourceWidth = static_cast<uint64_t>(picture.width);
  const uint64_t sourceHeight = static_cast<uint64_t>(picture.height);
  for (int64_t row = 0; row < height; ++row) {
    // Nearest source row and column of a sampled-down picture: the one under the pixel centre.
    const uint64_t sourceRow = height == picture.height
                                   ? static_cast<uint64_t>(row)
                                   : (2 * static_cast<uint64_t>(row) + 1) * sourceHeight /
                                         (2 * static_cast<uint64_t>(height));
    uint32_t* target = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(row) * stride);
    for (int64_t column = 0; column < width; ++column) {
      const uint64_t sourceColumn = width == picture.width
                                        ? static_cast<uint64_t>(column)
                                        : (2 * static_cast<uint64_t>(column) + 1) * sourceWidth /
                                              (2 * static_cast<uint64_t>(width));
      const uint64_t index = sourceRow * sourceWidth + sourceColumn;
      const uint8_t r = picture.rgb[3 * index];
      const uint8_t g = picture.rgb[3 * index + 1];
      const uint8_t b = picture.rgb[3 * index + 2];
      uint32_t alpha = !useAlpha || picture.alpha.empty() ? 255 : picture.alpha[index];
      if (keyed && r >= lowR && r <= highR && g >= lowG && g <= highG && b >= lowB &&
          b <= highB) {
        alpha = 0;
      }
      if (!hasAlpha) {
        target[column] = 0xFF000000u | uint32_t{r} << 16 | uint32_t{g} << 8 | b;
      } else {
        target[column] = alpha << 24 | uint32_t{Premultiply(r, alpha)} << 16 |
                         uint32_t{Premultiply(g, alpha)} << 8 | Premultiply(b, alpha);
      }
    }
  }
  cairo_surface_mark_dirty(surface.get());
  auto image = std::unique_ptr<TGPImage>(new TGPImage());
  image->width_ = picture.width;
  image->height_ = picture.height;
  image->surface_ = std::move(surface);
  return image;
}

// ---- Graphics ----

std::unique_ptr<TGPGraphics> TGPGraphics::Create(_cairo_surface* surface) {
  if (surface == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
    return nullptr;
  }
  const int32_t width = cairo_image_surface_get_width(surface);
  const int32_t height = cairo_image_surface_get_height(surface);
  TGPContextPtr context(cairo_create(surface));
  if (width <= 0 || height <= 0 || cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
    return nullptr;
  }
  return std::unique_ptr<TGPGraphics>(new TGPGraphics(std::move(context), width, height));
}

TGPGraphics::TGPGraphics(TGPContextPtr context, int32_t width, int32_t height)
    : context_(std::move(context)),
      surface_(cairo_get_target(context_.get())),
      width_(width),
      height_(height) {}

TGPGraphics::~TGPGraphics() = default;

double TGPGraphics::Allowance() const {
  return spent_ < kContextBudget ? kOperationBudget : kStarvedBudget;
}

// A context that went into Cairo's error state draws nothing ever after; start a fresh one on
// the same surface with the same clip. A surface in error keeps its dead context.
void TGPGraphics::Recover() {
  if (cairo_status(context_.get()) == CAIRO_STATUS_SUCCESS) {
    return;
  }
  TGPContextPtr fresh(cairo_create(surface_));
  if (cairo_status(fresh.get()) != CAIRO_STATUS_SUCCESS) {
    return;
  }
  context_ = std::move(fresh);
  InstallClip(context_.get(), clip_.Top().get());
}

void TGPGraphics::FillPath(TGPColor color, const TGPPath& path) {
  if (!path.IsUsable() || path.Ops().empty()) {
    return;
  }
  const TBox guard = Guard(width_, height_);
  const bool antialias = smoothing_ == TGPSmoothingMode::AntiAlias;
  TCostSink cost(height_, 0);
  WalkPath(path, guard, false, cost);
  const double units = cost.Units(antialias);
  const double allowance = Allowance();
  const int32_t factor = CoarseFactor(units, allowance, width_, height_);
  spent_ += std::min(units, allowance);
  cairo_t* context = context_.get();
  if (factor == 1) {
    Prepare(context, antialias);
    TCairoSink sink(context);
    WalkPath(path, guard, false, sink);
    cairo_set_fill_rule(context, FillRule(path.FillMode()));
    SetSourceColor(context, color);
    cairo_fill(context);
  } else {
    TGPSurfacePtr mask = CreateMask(factor);
    if (mask) {
      TGPContextPtr maskContext(cairo_create(mask.get()));
      Prepare(maskContext.get(), antialias);
      cairo_scale(maskContext.get(), 1.0 / factor, 1.0 / factor);
      TCairoSink sink(maskContext.get());
      WalkPath(path, guard, false, sink);
      cairo_set_fill_rule(maskContext.get(), FillRule(path.FillMode()));
      cairo_fill(maskContext.get());
      PaintThroughMask(color, mask.get(), factor);
    }
  }
  Recover();
}

TGPSurfacePtr TGPGraphics::CreateMask(int32_t factor) const {
  TGPSurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, (width_ + factor - 1) / factor,
                                                (height_ + factor - 1) / factor));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) {
    return nullptr;
  }
  return mask;
}

// Paints `color` through an A8 mask drawn `factor` times smaller than the target.
void TGPGraphics::PaintThroughMask(TGPColor color, _cairo_surface* mask, int32_t factor) {
  cairo_t* context = context_.get();
  cairo_surface_flush(mask);
  Prepare(context, false);
  TPatternPtr pattern(cairo_pattern_create_for_surface(mask));
  cairo_matrix_t matrix;
  cairo_matrix_init_scale(&matrix, 1.0 / factor, 1.0 / factor);
  cairo_pattern_set_matrix(pattern.get(), &matrix);
  cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_NEAREST);
  SetSourceColor(context, color);
  cairo_mask(context, pattern.get());
}

void TGPGraphics::DrawPath(const TGPPen& pen, const TGPPath& path) {
  if (!path.IsUsable() || path.Ops().empty() || std::isnan(pen.width)) {
    return;
  }
  // Pens thinner than a pixel draw the thinnest line the raster shows, one pixel wide (Cairo
  // would drop them, and with hard edges they would fall between pixel centres). Dash lengths
  // stay in units of the pen's own width.
  const double dashUnit = pen.width == 0 ? 1.0 : std::min(std::fabs(pen.width), kMaxPenWidth);
  const double width = std::clamp(std::fabs(pen.width), 1.0, kMaxPenWidth);
  const TBox guard = Guard(width_, height_);
  const bool antialias = smoothing_ == TGPSmoothingMode::AntiAlias;
  TCostSink cost(height_, width);
  WalkPath(path, guard, true, cost);

  // Dashes: lengths in units of the pen width. Negative or non-finite lengths, or a pattern of
  // only zeros, draw a solid line, as does a pattern that would cut the path into more dashes
  // than kMaxDashes.
  std::vector<double> dashes;
  double patternLength = 0;
  bool dashValid = !pen.dashes.empty();
  for (const float dash : pen.dashes) {
    if (!(std::isfinite(dash) && dash >= 0)) {
      dashValid = false;
      break;
    }
    dashes.push_back(static_cast<double>(dash) * dashUnit);
    patternLength += dashes.back();
  }
  if (dashes.size() % 2 == 1) {
    patternLength *= 2;
  }
  double dashOffset = std::isfinite(pen.dashOffset) ? pen.dashOffset * dashUnit : 0;
  if (dashValid && std::isfinite(patternLength) && patternLength > 0 &&
      cost.Length() / patternLength * static_cast<double>(dashes.size()) <= kMaxDashes) {
    dashOffset = std::fmod(dashOffset, patternLength);
    if (!std::isfinite(dashOffset)) {
      dashOffset = 0;
    }
    if (dashOffset < 0) {
      dashOffset += patternLength;
    }
    cost.AddDashes(cost.Length() / patternLength * static_cast<double>(dashes.size()));
  } else {
    dashes.clear();
  }

  const double units = cost.Units(antialias);
  const double allowance = Allowance();
  int32_t factor = CoarseFactor(units, allowance, width_, height_);
  spent_ += std::min(units, allowance);
  // A dashed path that had to be cut at the guard box is stroked piece by piece, each piece with
  // the dash phase it has at its start along the whole path, into a mask so that the pieces
  // overlap as one stroke would.
  const bool byPieces = !dashes.empty() && !InsideGuard(path, guard);

  // In a coarse mask a pen stays at least one mask pixel wide.
  auto setUp = [&](cairo_t* context, int32_t scale) {
    cairo_set_line_width(context, std::max(width, static_cast<double>(scale)));
    cairo_set_line_cap(context, pen.cap == TGPLineCap::Round    ? CAIRO_LINE_CAP_ROUND
                                : pen.cap == TGPLineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                                : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(context, pen.join == TGPLineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                                 : pen.join == TGPLineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                  : CAIRO_LINE_JOIN_MITER);
    // A miter never reaches further than the guard margin from its corner.
    double miterLimit = std::isnan(pen.miterLimit) ? 10.0 : pen.miterLimit;
    miterLimit = std::min(miterLimit, 2 * kGuardMargin / width);
    cairo_set_miter_limit(context, miterLimit);
    // Round joins and caps of huge pens need fewer segments; keeps their cost bounded.
    cairo_set_tolerance(context, std::max(0.1, width * 1e-5));
    if (!dashes.empty()) {
      cairo_set_dash(context, dashes.data(), static_cast<int>(dashes.size()), dashOffset);
    }
  };

  if (factor == 1 && !byPieces) {
    cairo_t* context = context_.get();
    Prepare(context, antialias);
    setUp(context, 1);
    TCairoSink sink(context);
    WalkPath(path, guard, true, sink);
    SetSourceColor(context, pen.color);
    cairo_stroke(context);
    cairo_set_dash(context, nullptr, 0, 0);
  } else if (TGPSurfacePtr mask = CreateMask(factor)) {
    TGPContextPtr maskContext(cairo_create(mask.get()));
    cairo_t* context = maskContext.get();
    Prepare(context, antialias);
    cairo_scale(context, 1.0 / factor, 1.0 / factor);
    setUp(context, factor);
    if (byPieces) {
      TPieceRecorder pieces;
      WalkPath(path, guard, true, pieces);
      for (size_t i = 0; i < pieces.Count(); ++i) {
        cairo_new_path(context);
        TCairoSink sink(context);
        pieces.Replay(i, sink);
        cairo_set_dash(context, dashes.data(), static_cast<int>(dashes.size()),
                       std::fmod(dashOffset + pieces.StartLength(i), patternLength));
        cairo_stroke(context);
      }
    } else {
      TCairoSink sink(context);
      WalkPath(path, guard, true, sink);
      cairo_stroke(context);
    }
    PaintThroughMask(pen.color, mask.get(), factor);
  }
  Recover();
}

// ---- Clipping ----

// Installs the clip chain ending in `top` (none: no clip) on `context`, replacing its clip.
void TGPGraphics::InstallClip(cairo_t* context, const TNode* top) {
  cairo_reset_clip(context);
  std::vector<const TNode*> chain;
  for (const TNode* node = top; node != nullptr; node = node->parent.get()) {
    chain.push_back(node);
  }
  cairo_new_path(context);
  cairo_set_antialias(context, CAIRO_ANTIALIAS_NONE);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const TNode* node = *it;
    if (node->isBox) {
      cairo_rectangle(context, node->box.x0, node->box.y0, node->box.x1 - node->box.x0,
                      node->box.y1 - node->box.y0);
    } else if (node->path) {
      cairo_append_path(context, node->path.get());
    }
    cairo_set_fill_rule(context, node->isBox ? CAIRO_FILL_RULE_WINDING : node->rule);
    cairo_clip(context);
  }
}

void TGPGraphics::SetClipPath(const TGPPath& path) {
  if (!path.IsUsable()) {
    return;
  }
  const TBox guard = Guard(width_, height_);
  auto node = std::make_shared<TNode>();
  node->parent = clip_.Top();
  node->depth = clip_.Top() ? clip_.Top()->depth + 1 : 1;
  TBox box;
  if (IsAxisRectangle(path, box)) {
    // Rectangles intersect into one rectangle, so nested rectangular clips keep a short chain.
    box = box.Intersect(guard);
    node->isBox = true;
    node->box = box;
    if (const TNode* top = clip_.Top().get(); top != nullptr && top->isBox) {
      node->box = box.Intersect(top->box);
      node->parent = top->parent;
      node->depth = top->depth;
    }
  } else {
    TCostSink cost(height_, 0);
    WalkPath(path, guard, false, cost);
    const double units = cost.Units(false);
    const double allowance = Allowance();
    const int32_t factor = CoarseFactor(units, allowance, width_, height_);
    spent_ += std::min(units, allowance);
    cairo_t* context = context_.get();
    if (factor == 1) {
      cairo_new_path(context);
      TCairoSink sink(context);
      WalkPath(path, guard, false, sink);
      node->path.reset(cairo_copy_path(context));
      node->rule = FillRule(path.FillMode());
    } else {
      // Too costly to clip by at full scale: clip by the path's coarse pixel blocks instead.
      node->path = CoarseBoxes(path, factor);
      node->rule = CAIRO_FILL_RULE_WINDING;
    }
    cairo_new_path(context);
    if (!node->path || node->path->status != CAIRO_STATUS_SUCCESS) {
      return;
    }
  }
  if (node->depth > kMaxClipChain) {
    Flatten(*node);
  }
  clip_ = TGPRegion(std::move(node));
  InstallClip(context_.get(), clip_.Top().get());
  Recover();
}

// Rasterises `path` (filled, hard edges) at 1/factor scale and returns the covered blocks as a
// path of factor x factor squares, one rectangle per run of blocks.
TGPPathDataPtr TGPGraphics::CoarseBoxes(const TGPPath& path, int32_t factor) {
  TGPSurfacePtr mask = CreateMask(factor);
  if (!mask) {
    return nullptr;
  }
  {
    TGPContextPtr maskContext(cairo_create(mask.get()));
    Prepare(maskContext.get(), false);
    cairo_scale(maskContext.get(), 1.0 / factor, 1.0 / factor);
    TCairoSink sink(maskContext.get());
    WalkPath(path, Guard(width_, height_), false, sink);
    cairo_set_fill_rule(maskContext.get(), FillRule(path.FillMode()));
    cairo_fill(maskContext.get());
  }
  return BoxesOfMask(mask.get(), factor);
}

// The covered pixels of an A8 mask (value above half) as rectangles, each mask pixel standing
// for a factor x factor block of the target. Rows with the same runs as the row above extend the
// rectangles of that row.
TGPPathDataPtr TGPGraphics::BoxesOfMask(_cairo_surface* mask, int32_t factor) {
  cairo_surface_flush(mask);
  const int32_t maskWidth = cairo_image_surface_get_width(mask);
  const int32_t maskHeight = cairo_image_surface_get_height(mask);
  const unsigned char* data = cairo_image_surface_get_data(mask);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(mask));
  cairo_t* context = context_.get();
  cairo_new_path(context);
  std::vector<int32_t> runs;  // begin, end pairs of the current band
  int32_t bandStart = 0;
  auto flush = [&](int32_t bandEnd) {
    for (size_t i = 0; i + 1 < runs.size(); i += 2) {
      cairo_rectangle(context, static_cast<double>(runs[i]) * factor,
                      static_cast<double>(bandStart) * factor,
                      static_cast<double>(runs[i + 1] - runs[i]) * factor,
                      static_cast<double>(bandEnd - bandStart) * factor);
    }
  };
  std::vector<int32_t> rowRuns;
  for (int32_t y = 0; y < maskHeight; ++y) {
    rowRuns.clear();
    const unsigned char* row = data + static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < maskWidth;) {
      if (row[x] < 128) {
        ++x;
        continue;
      }
      const int32_t begin = x;
      while (x < maskWidth && row[x] >= 128) {
        ++x;
      }
      rowRuns.push_back(begin);
      rowRuns.push_back(x);
    }
    if (rowRuns != runs) {
      flush(y);
      runs.swap(rowRuns);
      bandStart = y;
    }
  }
  flush(maskHeight);
  TGPPathDataPtr boxes(cairo_copy_path(context));
  cairo_new_path(context);
  if (boxes && boxes->num_data == 0) {
    // No covered pixel: an empty rectangle clips everything away.
    cairo_rectangle(context, 0, 0, 0, 0);
    boxes.reset(cairo_copy_path(context));
    cairo_new_path(context);
  }
  return boxes;
}

// Replaces a long chain by one node holding the chain's clip as pixel boxes. Clips have hard
// edges (pixel centres decide), so the boxes are exact.
void TGPGraphics::Flatten(TNode& node) {
  TGPSurfacePtr mask = CreateMask(1);
  if (!mask) {
    return;
  }
  {
    TGPContextPtr maskContext(cairo_create(mask.get()));
    InstallClip(maskContext.get(), &node);
    cairo_set_source_rgba(maskContext.get(), 1, 1, 1, 1);
    cairo_paint(maskContext.get());
  }
  spent_ += static_cast<double>(width_) * height_;
  TGPPathDataPtr boxes = BoxesOfMask(mask.get(), 1);
  if (!boxes || boxes->status != CAIRO_STATUS_SUCCESS) {
    return;
  }
  node.parent.reset();
  node.depth = 1;
  node.isBox = false;
  node.path = std::move(boxes);
  node.rule = CAIRO_FILL_RULE_WINDING;
}

void TGPGraphics::SetClipRegion(const TGPRegion& region) {
  if (region.Top() == clip_.Top()) {
    return;
  }
  clip_ = region;
  InstallClip(context_.get(), clip_.Top().get());
  Recover();
}

// ---- Images ----

void TGPGraphics::DrawImagePoints(const TGPImage& image, double x1, double y1, double x2,
                                  double y2, double x3, double y3) {
  DrawImagePointsRect(image, x1, y1, x2, y2, x3, y3, 0, 0, image.Width(), image.Height());
}

void TGPGraphics::DrawImageRect(const TGPImage& image, double x, double y, double width,
                                double height) {
  DrawImagePointsRect(image, x, y, x + width, y, x, y + height, 0, 0, image.Width(),
                      image.Height());
}

void TGPGraphics::DrawImagePointsRect(const TGPImage& image, double x1, double y1, double x2,
                                      double y2, double x3, double y3, double srcX, double srcY,
                                      double srcWidth, double srcHeight) {
  const double values[] = {x1, y1, x2, y2, x3, y3, srcX, srcY, srcWidth, srcHeight};
  for (const double value : values) {
    if (!std::isfinite(value)) {
      return;
    }
  }
  // The parallelogram must have an area; a flat one draws nothing.
  const double area = (x2 - x1) * (y3 - y1) - (y2 - y1) * (x3 - x1);
  if (!(std::fabs(area) > 1e-9) || !(srcWidth > 0) || !(srcHeight > 0)) {
    return;
  }
  // Device -> picture pixels -> surface pixels (the surface may hold the picture sampled down).
  cairo_matrix_t toDevice;
  cairo_matrix_init(&toDevice, (x2 - x1) / srcWidth, (y2 - y1) / srcWidth, (x3 - x1) / srcHeight,
                    (y3 - y1) / srcHeight, x1, y1);
  cairo_matrix_t translate;
  cairo_matrix_init_translate(&translate, -srcX, -srcY);
  cairo_matrix_multiply(&toDevice, &translate, &toDevice);
  cairo_matrix_t toPicture = toDevice;
  if (cairo_matrix_invert(&toPicture) != CAIRO_STATUS_SUCCESS) {
    return;
  }
  cairo_matrix_t toSurface;
  cairo_matrix_init_scale(
      &toSurface,
      static_cast<double>(cairo_image_surface_get_width(image.Surface())) / image.Width(),
      static_cast<double>(cairo_image_surface_get_height(image.Surface())) / image.Height());
  cairo_matrix_multiply(&toSurface, &toPicture, &toSurface);
  const double entries[] = {toSurface.xx, toSurface.yx, toSurface.xy,
                            toSurface.yy, toSurface.x0, toSurface.y0};
  for (const double value : entries) {
    if (!std::isfinite(value)) {
      return;
    }
  }

  // The parallelogram as a path, cut to the guard box like any fill.
  TGPPath outline(TGPFillMode::Winding);
  outline.AddLine(x1, y1, x2, y2);
  outline.AddLine(x2, y2, x2 + x3 - x1, y2 + y3 - y1);
  outline.AddLine(x2 + x3 - x1, y2 + y3 - y1, x3, y3);
  outline.CloseFigure();
  if (!outline.IsUsable()) {
    return;
  }
  cairo_t* context = context_.get();
  Prepare(context, smoothing_ == TGPSmoothingMode::AntiAlias);
  TCairoSink sink(context);
  WalkPath(outline, Guard(width_, height_), false, sink);
  TPatternPtr pattern(cairo_pattern_create_for_surface(image.Surface()));
  cairo_pattern_set_matrix(pattern.get(), &toSurface);
  cairo_pattern_set_filter(pattern.get(), interpolation_ == TGPInterpolationMode::NearestNeighbor
                                              ? CAIRO_FILTER_NEAREST
                                              : CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
  cairo_set_source(context, pattern.get());
  cairo_fill(context);
  Recover();
}
