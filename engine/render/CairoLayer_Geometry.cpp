#include "render/CairoLayer_Geometry.h"

#include <algorithm>
#include <cmath>

namespace path_geometry {

namespace {

// One edge of a figure being cut: a line to `end`, or a cubic through c1 and c2 to `end`.
struct TCutEdge {
  TPoint end;
  bool curve = false;
  TPoint c1{0, 0};
  TPoint c2{0, 0};
};

// Halvings of a curve that straddles the guard box before it is taken as its chord.
constexpr int kMaxSubdivision = 40;

// Pieces the plain rasteriser cuts one curve into at most.
constexpr int32_t kMaxFlattenPieces = 256;

TPoint Mid(TPoint a, TPoint b) {
  return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

double Distance(TPoint a, TPoint b) {
  return std::hypot(b.x - a.x, b.y - a.y);
}

TPoint BezierPoint(TPoint p0, TPoint c1, TPoint c2, TPoint p3, double t) {
  const double u = 1 - t;
  const double a = u * u * u;
  const double b = 3 * u * u * t;
  const double c = 3 * u * t * t;
  const double d = t * t * t;
  return {a * p0.x + b * c1.x + c * c2.x + d * p3.x, a * p0.y + b * c1.y + c * c2.y + d * p3.y};
}

// Appends the curve p0..p3 as edges: pieces inside the guard box stay curves; pieces wholly
// beyond one side become their chord, which lies in the same outer region and so changes
// nothing inside the box.
void AddCurveEdges(TPoint p0, TPoint p1, TPoint p2, TPoint p3, const TBox& guard, int depth,
                   std::vector<TCutEdge>& out) {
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
  const TPoint p01 = Mid(p0, p1);
  const TPoint p12 = Mid(p1, p2);
  const TPoint p23 = Mid(p2, p3);
  const TPoint p012 = Mid(p01, p12);
  const TPoint p123 = Mid(p12, p23);
  const TPoint middle = Mid(p012, p123);
  AddCurveEdges(p0, p01, p012, middle, guard, depth + 1, out);
  AddCurveEdges(middle, p123, p23, p3, guard, depth + 1, out);
}

// Sutherland-Hodgman against one side of the box. The figure is closed: edge i runs from the
// end of edge i - 1 (cyclically) to the end of edge i. Curve edges lie inside the box, so they
// are always kept whole. Winding numbers of points on the kept side do not change.
std::vector<TCutEdge> ClipSide(const std::vector<TCutEdge>& in, int side, double limit) {
  auto inside = [side, limit](TPoint p) {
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
  auto cross = [side, limit](TPoint s, TPoint e) {
    if (side < 2) {
      return TPoint{limit, s.y + (e.y - s.y) * ((limit - s.x) / (e.x - s.x))};
    }
    return TPoint{s.x + (e.x - s.x) * ((limit - s.y) / (e.y - s.y)), limit};
  };
  std::vector<TCutEdge> out;
  out.reserve(in.size() + 4);
  const size_t n = in.size();
  for (size_t i = 0; i < n; ++i) {
    const TPoint s = in[(i + n - 1) % n].end;
    const TCutEdge& e = in[i];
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
bool ClipLine(TPoint a, TPoint b, const TBox& box, double& t0, double& t1) {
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

// A figure with a point outside the guard box, as a fill or clip outline: curves cut down, then
// the closed polygon clipped to the box.
void EmitFillGuarded(std::vector<TCutEdge> edges, const TBox& guard, TSink& sink) {
  edges = ClipSide(edges, 0, guard.x0);
  edges = ClipSide(edges, 1, guard.x1);
  edges = ClipSide(edges, 2, guard.y0);
  edges = ClipSide(edges, 3, guard.y1);
  if (edges.size() < 2) {
    return;
  }
  sink.MoveTo(edges.back().end);
  for (const TCutEdge& edge : edges) {
    if (edge.curve) {
      sink.CurveTo(edge.c1, edge.c2, edge.end);
    } else {
      sink.LineTo(edge.end);
    }
  }
  sink.Close();
}

// A figure with a point outside the guard box, as a stroke: the parts inside the box, each a
// piece of its own, announced with the length of the figure before it.
void EmitStrokeGuarded(const std::vector<TCutEdge>& edges, const TBox& guard, TSink& sink) {
  double length = 0;
  bool pieceOpen = false;
  TPoint current = edges.front().end;
  for (size_t i = 1; i < edges.size(); ++i) {
    const TCutEdge& edge = edges[i];
    if (edge.curve) {
      if (!pieceOpen) {
        sink.BeginPiece(length);
        sink.MoveTo(current);
        pieceOpen = true;
      }
      sink.CurveTo(edge.c1, edge.c2, edge.end);
      length += CurveLength(current, edge.c1, edge.c2, edge.end);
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
          sink.MoveTo(t0 > 0 ? TPoint{current.x + t0 * dx, current.y + t0 * dy} : current);
          pieceOpen = true;
        }
        sink.LineTo(t1 < 1 ? TPoint{current.x + t1 * dx, current.y + t1 * dy} : edge.end);
        if (t1 < 1) {
          pieceOpen = false;
        }
      }
      length += segment;
    }
    current = edge.end;
  }
}

}  // namespace

TBox TBox::Intersect(const TBox& other) const {
  TBox box{std::max(x0, other.x0), std::max(y0, other.y0), std::min(x1, other.x1),
           std::min(y1, other.y1)};
  box.x1 = std::max(box.x0, box.x1);
  box.y1 = std::max(box.y0, box.y1);
  return box;
}

TBox GuardBox(int32_t width, int32_t height) {
  return {-kGuardMargin, -kGuardMargin, width + kGuardMargin, height + kGuardMargin};
}

double CurveLength(TPoint p0, TPoint c1, TPoint c2, TPoint p3) {
  const double chord = Distance(p0, p3);
  const double polygon = Distance(p0, c1) + Distance(c1, c2) + Distance(c2, p3);
  return (chord + polygon) / 2;
}

// A cubic cut into n straight pieces strays from its chords by at most 3/4 of its largest
// second difference over n squared.
int32_t FlattenCount(TPoint p0, TPoint c1, TPoint c2, TPoint p3, double tolerance) {
  const double d1 = std::hypot(p0.x - 2 * c1.x + c2.x, p0.y - 2 * c1.y + c2.y);
  const double d2 = std::hypot(c1.x - 2 * c2.x + p3.x, c1.y - 2 * c2.y + p3.y);
  const double pieces = std::ceil(std::sqrt(0.75 * std::max(d1, d2) / tolerance));
  return pieces >= kMaxFlattenPieces ? kMaxFlattenPieces
                                     : std::max<int32_t>(1, static_cast<int32_t>(pieces));
}

bool InsideGuard(const TCairoPath& path, const TBox& guard) {
  return path.Points().empty() || (path.MinX() >= guard.x0 && path.MaxX() <= guard.x1 &&
                                   path.MinY() >= guard.y0 && path.MaxY() <= guard.y1);
}

void WalkPath(const TCairoPath& path, const TBox& guard, bool stroke, TSink& sink) {
  using TOp = TCairoPath::TOp;
  const std::vector<TOp>& ops = path.Ops();
  const std::vector<TCairoPath::TPointF>& points = path.Points();
  const bool allInside = InsideGuard(path, guard);
  auto point = [&points](size_t index) { return TPoint{points[index].x, points[index].y}; };
  size_t op = 0;
  size_t pt = 0;
  std::vector<TCutEdge> edges;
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
          AddCurveEdges(edges.back().end, point(index), point(index + 1), point(index + 2), guard,
                        0, edges);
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

bool IsAxisRectangle(const TCairoPath& path, TBox& box) {
  using TOp = TCairoPath::TOp;
  const std::vector<TOp>& ops = path.Ops();
  const std::vector<TCairoPath::TPointF>& p = path.Points();
  size_t count = ops.size();
  if (count > 0 && ops[count - 1] == TOp::Close) {
    --count;
  }
  if (count != 4 && count != 5) {
    return false;
  }
  for (size_t i = 1; i < count; ++i) {
    if (ops[i] != TOp::LineTo) {
      return false;
    }
  }
  if (count == 5 && (p[4].x != p[0].x || p[4].y != p[0].y)) {
    return false;
  }
  const bool horizontalFirst =
      p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
  const bool verticalFirst =
      p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
  if (!horizontalFirst && !verticalFirst) {
    return false;
  }
  box = {std::min<double>(p[0].x, p[2].x), std::min<double>(p[0].y, p[2].y),
         std::max<double>(p[0].x, p[2].x), std::max<double>(p[0].y, p[2].y)};
  return true;
}

// ---- Cost estimate ----

TCostSink::TCostSink(int32_t width, int32_t height, double penWidth, double capsPerLength,
                     std::vector<double>& rows)
    : width_(width),
      height_(height),
      penWidth_(penWidth),
      reach_(penWidth / 2),
      stroke_(penWidth > 0),
      capsPerLength_(capsPerLength),
      rows_(rows),
      firstRow_(height),
      endRow_(0) {
  rows_.resize(static_cast<size_t>(height) + 1);
}

// `count` edges spanning the heights low to high, clipped to the target's rows.
void TCostSink::Edges(double low, double high, double count) {
  low = std::max(low, 0.0);
  high = std::min(high, static_cast<double>(height_));
  if (!(high > low) || !(count > 0)) {
    return;
  }
  const int32_t first = static_cast<int32_t>(std::floor(low));
  const int32_t end = std::min(static_cast<int32_t>(std::ceil(high)), height_);
  rows_[first] += count;
  rows_[end] -= count;
  firstRow_ = std::min(firstRow_, first);
  endRow_ = std::max(endRow_, end);
  edgeRows_ += count * (end - first);
}

// A segment of the given length from a to b: one edge for a fill, two sides widened by the pen
// for a stroke, plus the ends of the dashes on the part of it near the target.
void TCostSink::Segment(TPoint a, TPoint b, double length) {
  length_ += length;
  const TBox box{std::min(a.x, b.x) - reach_, std::min(a.y, b.y) - reach_,
                 std::max(a.x, b.x) + reach_, std::max(a.y, b.y) + reach_};
  if (empty_) {
    bounds_ = box;
    empty_ = false;
  } else {
    bounds_ = {std::min(bounds_.x0, box.x0), std::min(bounds_.y0, box.y0),
               std::max(bounds_.x1, box.x1), std::max(bounds_.y1, box.y1)};
  }
  const double low = std::min(a.y, b.y) - reach_;
  const double high = std::max(a.y, b.y) + reach_;
  Edges(low, high, stroke_ ? 2 : 1);
  double t0;
  double t1;
  const TBox near{-reach_, -reach_, width_ + reach_, height_ + reach_};
  if (capsPerLength_ > 0 && high > low && ClipLine(a, b, near, t0, t1)) {
    // The caps, each a pen wide, spread evenly over the segment's rows.
    const double caps = (t1 - t0) * length * capsPerLength_;
    Edges(low, high, caps * std::min(penWidth_, high - low) / (high - low));
  }
}

void TCostSink::MoveTo(TPoint p) {
  start_ = current_ = p;
  // A lone point still reaches the pen around it.
  Segment(p, p, 0);
}

TBox TCostSink::Bounds() const {
  const TBox target{0, 0, static_cast<double>(width_), static_cast<double>(height_)};
  return empty_ ? TBox{} : bounds_.Intersect(target);
}

void TCostSink::LineTo(TPoint p) {
  Segment(current_, p, stroke_ ? Distance(current_, p) : 0);
  current_ = p;
}

void TCostSink::CurveTo(TPoint c1, TPoint c2, TPoint p) {
  // The control polygon bounds the curve's rows.
  const double share = stroke_ ? CurveLength(current_, c1, c2, p) / 3 : 0;
  Segment(current_, c1, share);
  Segment(c1, c2, share);
  Segment(c2, p, share);
  current_ = p;
}

void TCostSink::Close() {
  LineTo(start_);
}

TCostSink::~TCostSink() {
  ClearRows();
}

void TCostSink::ClearRows() {
  if (firstRow_ <= endRow_) {
    std::fill(rows_.begin() + firstRow_, rows_.begin() + endRow_ + 1, 0.0);
  }
  firstRow_ = height_;
  endRow_ = 0;
}

double TCostSink::Pairs() {
  double pairs = 0;
  double active = 0;
  for (int32_t row = firstRow_; row < endRow_; ++row) {
    active += rows_[row];
    pairs += active * active;
  }
  ClearRows();
  return pairs;
}

double FillPairs(const TCairoPath& path, int32_t height, std::vector<int32_t>& rows, TSink* sink,
                 double* edgeRows) {
  using TOp = TCairoPath::TOp;
  rows.resize(static_cast<size_t>(height) + 1);
  if (edgeRows != nullptr) {
    *edgeRows = 0;
  }
  if (path.Points().empty()) {
    return 0;
  }
  int64_t spanned = 0;
  // Every edge lies within the path's rows; rows there without an edge add nothing.
  const auto heightF = static_cast<float>(height);
  const float top = std::clamp(path.MinY(), 0.0f, heightF);
  const float bottom = std::clamp(path.MaxY(), 0.0f, heightF);
  const auto firstRow = static_cast<int32_t>(top);
  const auto bottomWhole = static_cast<int32_t>(bottom);
  const int32_t endRow = std::min(bottomWhole + (bottomWhole < bottom ? 1 : 0), height);
  // One edge over the rows from a to b, clipped to the target's, as TCostSink::Edges counts it
  // (the same comparisons: a float converts to double exactly).
  const auto edge = [&](float a, float b) {
    const float low = std::max(std::min(a, b), 0.0f);
    const float high = std::min(std::max(a, b), heightF);
    if (!(high > low)) {
      return;
    }
    // Both lie in 0..height here, where truncation is the floor.
    const auto first = static_cast<int32_t>(low);
    const auto whole = static_cast<int32_t>(high);
    const int32_t end = std::min(whole + (whole < high ? 1 : 0), height);
    ++rows[static_cast<size_t>(first)];
    --rows[static_cast<size_t>(end)];
    spanned += end - first;
  };
  const std::vector<TCairoPath::TPointF>& points = path.Points();
  size_t index = 0;
  float startY = 0;
  float currentY = 0;
  const auto point = [&points](size_t at) { return TPoint{points[at].x, points[at].y}; };
  for (const TOp op : path.Ops()) {
    switch (op) {
      case TOp::MoveTo:
        if (sink != nullptr) {
          sink->MoveTo(point(index));
        }
        startY = currentY = points[index++].y;
        break;
      case TOp::LineTo:
        if (sink != nullptr) {
          sink->LineTo(point(index));
        }
        edge(currentY, points[index].y);
        currentY = points[index++].y;
        break;
      case TOp::CurveTo:
        if (sink != nullptr) {
          sink->CurveTo(point(index), point(index + 1), point(index + 2));
        }
        // The control polygon bounds the curve's rows.
        edge(currentY, points[index].y);
        edge(points[index].y, points[index + 1].y);
        edge(points[index + 1].y, points[index + 2].y);
        currentY = points[index + 2].y;
        index += 3;
        break;
      case TOp::Close:
        if (sink != nullptr) {
          sink->Close();
        }
        edge(currentY, startY);
        currentY = startY;
        break;
    }
  }
  double pairs = 0;
  double active = 0;
  for (int32_t row = firstRow; row < endRow; ++row) {
    active += rows[static_cast<size_t>(row)];
    pairs += active * active;
  }
  std::fill(rows.begin() + firstRow, rows.begin() + endRow + 1, 0);
  if (edgeRows != nullptr) {
    *edgeRows = static_cast<double>(spanned);
  }
  return pairs;
}

// ---- Plain rasteriser ----

TPlainRasterizer::TPlainRasterizer(int32_t maskWidth, int32_t maskHeight, int32_t factor,
                                   int32_t left, int32_t top)
    : width_(maskWidth),
      height_(maskHeight),
      factor_(factor),
      scale_(1.0 / factor),
      left_(left),
      top_(top),
      cells_(static_cast<size_t>(maskWidth + 1) * static_cast<size_t>(maskHeight), 0) {}

void TPlainRasterizer::AddEdge(TPoint a, TPoint b) {
  double x0 = (a.x - left_) * scale_;
  double y0 = (a.y - top_) * scale_;
  double x1 = (b.x - left_) * scale_;
  double y1 = (b.y - top_) * scale_;
  // Edges right of the mask only reach the cell past its last column, which no row reads.
  if (!(y0 != y1) || (x0 > width_ + 1 && x1 > width_ + 1)) {
    return;
  }
  int32_t direction = 1;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    direction = -1;
  }
  // Rows whose centre r + 0.5 lies in [y0, y1).
  const double first = std::max(std::ceil(y0 - 0.5), 0.0);
  const double last = std::min(std::ceil(y1 - 0.5) - 1, static_cast<double>(height_ - 1));
  const double slope = (x1 - x0) / (y1 - y0);
  const size_t stride = static_cast<size_t>(width_) + 1;
  for (double row = first; row <= last; ++row) {
    const double x = x0 + (row + 0.5 - y0) * slope;
    // The first pixel whose centre lies right of x.
    const double column = std::floor(x - 0.5) + 1;
    const size_t cell = column <= 0        ? 0
                        : column >= width_ ? static_cast<size_t>(width_)
                                           : static_cast<size_t>(column);
    cells_[static_cast<size_t>(row) * stride + cell] += direction;
  }
}

void TPlainRasterizer::MoveTo(TPoint p) {
  if (open_) {
    AddEdge(current_, start_);
  }
  start_ = current_ = p;
  open_ = true;
}

void TPlainRasterizer::LineTo(TPoint p) {
  AddEdge(current_, p);
  current_ = p;
}

void TPlainRasterizer::CurveTo(TPoint c1, TPoint c2, TPoint p) {
  // A curve whose control points lie wholly beside the mask adds nothing to its cells, or, left
  // of it, only to the first cell of each row it crosses, as much as its chord adds (the
  // directions of the pieces crossing a row add up to the chord's).
  const double minX = (std::min({current_.x, c1.x, c2.x, p.x}) - left_) * scale_;
  const double maxX = (std::max({current_.x, c1.x, c2.x, p.x}) - left_) * scale_;
  const double minY = (std::min({current_.y, c1.y, c2.y, p.y}) - top_) * scale_;
  const double maxY = (std::max({current_.y, c1.y, c2.y, p.y}) - top_) * scale_;
  if (maxY < -1 || minY > height_ + 1 || minX > width_ + 1) {
    current_ = p;
    return;
  }
  if (maxX < -1) {
    AddEdge(current_, p);
    current_ = p;
    return;
  }
  const int32_t pieces = FlattenCount(current_, c1, c2, p, 0.25 * factor_);
  TPoint previous = current_;
  for (int32_t i = 1; i <= pieces; ++i) {
    const TPoint next = i == pieces ? p : BezierPoint(current_, c1, c2, p, double(i) / pieces);
    AddEdge(previous, next);
    previous = next;
  }
  current_ = p;
}

void TPlainRasterizer::Close() {
  AddEdge(current_, start_);
  current_ = start_;
}

void TPlainRasterizer::Render(unsigned char* data, size_t stride, bool nonzero) {
  if (open_) {
    AddEdge(current_, start_);
    open_ = false;
  }
  const size_t cellStride = static_cast<size_t>(width_) + 1;
  for (int32_t row = 0; row < height_; ++row) {
    const int32_t* cells = cells_.data() + static_cast<size_t>(row) * cellStride;
    unsigned char* target = data + static_cast<size_t>(row) * stride;
    int32_t winding = 0;
    for (int32_t column = 0; column < width_; ++column) {
      winding += cells[column];
      target[column] = (nonzero ? winding != 0 : (winding & 1) != 0) ? 255 : 0;
    }
  }
}

// ---- Stroke outline ----

TStrokeOutline::TStrokeOutline(double width, TPlainRasterizer& rasterizer)
    : half_(width / 2), rasterizer_(rasterizer) {}

// An octagon around the vertex, wound like the segment quadrilaterals.
void TStrokeOutline::Vertex(TPoint p) {
  constexpr double kCos = 0.70710678118654752;
  const double r = half_;
  const TPoint corners[8] = {{p.x + r, p.y}, {p.x + r * kCos, p.y - r * kCos},
                             {p.x, p.y - r}, {p.x - r * kCos, p.y - r * kCos},
                             {p.x - r, p.y}, {p.x - r * kCos, p.y + r * kCos},
                             {p.x, p.y + r}, {p.x + r * kCos, p.y + r * kCos}};
  for (int i = 0; i < 8; ++i) {
    rasterizer_.AddEdge(corners[i], corners[(i + 1) % 8]);
  }
}

void TStrokeOutline::MoveTo(TPoint p) {
  start_ = current_ = p;
  Vertex(p);
}

void TStrokeOutline::LineTo(TPoint p) {
  const double length = Distance(current_, p);
  if (length > 0) {
    // a + n, b + n, b - n, a - n with n the normal (-dy, dx) scaled to half the width: the
    // signed area is negative for every direction, as is the octagon's.
    const double nx = -(p.y - current_.y) / length * half_;
    const double ny = (p.x - current_.x) / length * half_;
    const TPoint quad[4] = {{current_.x + nx, current_.y + ny},
                            {p.x + nx, p.y + ny},
                            {p.x - nx, p.y - ny},
                            {current_.x - nx, current_.y - ny}};
    for (int i = 0; i < 4; ++i) {
      rasterizer_.AddEdge(quad[i], quad[(i + 1) % 4]);
    }
  }
  current_ = p;
  Vertex(p);
}

void TStrokeOutline::CurveTo(TPoint c1, TPoint c2, TPoint p) {
  const TPoint from = current_;
  const int32_t pieces = FlattenCount(from, c1, c2, p, 0.25);
  for (int32_t i = 1; i <= pieces; ++i) {
    LineTo(i == pieces ? p : BezierPoint(from, c1, c2, p, double(i) / pieces));
  }
}

void TStrokeOutline::Close() {
  LineTo(start_);
}

// ---- Stroke pieces ----

void TPieceRecorder::BeginPiece(double startLength) {
  starts_.push_back(ops_.size());
  lengths_.push_back(startLength);
}

void TPieceRecorder::MoveTo(TPoint p) {
  ops_.push_back({0, {p, p, p}});
}

void TPieceRecorder::LineTo(TPoint p) {
  ops_.push_back({1, {p, p, p}});
}

void TPieceRecorder::CurveTo(TPoint c1, TPoint c2, TPoint p) {
  ops_.push_back({2, {c1, c2, p}});
}

void TPieceRecorder::Close() {
  ops_.push_back({3, {}});
}

void TPieceRecorder::Replay(size_t piece, TSink& sink) const {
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

}  // namespace path_geometry
