#include "render/SampledFill.h"

#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "render/SampledFill_Grid.h"

using path_geometry::TPoint;
using namespace sampled_fill;

namespace {

constexpr double kToleranceSquared = 0.1 * 0.1;

// Rasters beyond this many pixels a side could overflow the 64-bit edge arithmetic.
constexpr int32_t kMaxSide = 1 << 14;

int32_t IntegerFloor(int32_t f) {
  return f >> kInputBits;
}

int32_t IntegerCeil(int32_t f) {
  if (f > 0) {
    return ((f - 1) >> kInputBits) + 1;
  }
  return -static_cast<int32_t>(static_cast<uint32_t>(-static_cast<uint32_t>(f)) >> kInputBits);
}

double FixedToDouble(int32_t f) {
  return static_cast<double>(f) / 256.0;
}

// A 24.8 value from a real: the low word of the real plus 1.5 * 2^44, which rounds to the
// nearest 1/256 with halves to even.
int32_t FixedFromDouble(double d) {
  const double shifted = d + static_cast<double>(1LL << (52 - kInputBits)) * 1.5;
  uint64_t bits = 0;
  std::memcpy(&bits, &shifted, sizeof bits);
  return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

struct TSlope {
  int32_t dx;
  int32_t dy;
};

bool SlopeEqual(const TSlope& a, const TSlope& b) {
  return static_cast<int64_t>(a.dy) * b.dx == static_cast<int64_t>(b.dy) * a.dx;
}

bool SlopeBackwards(const TSlope& a, const TSlope& b) {
  return static_cast<int64_t>(a.dx) * b.dx + static_cast<int64_t>(a.dy) * b.dy < 0;
}

}  // namespace

TSampledFill::TSampledFill() = default;
TSampledFill::~TSampledFill() = default;

bool TSampledFill::MatchesLinkedCairo() {
  const int version = cairo_version();
  return version >= CAIRO_VERSION_ENCODE(1, 16, 0) && version < CAIRO_VERSION_ENCODE(1, 17, 0);
}

void TSampledFill::Reset() {
  ops_.clear();
  points_.clear();
  current_ = lastMove_ = {0, 0};
  hasCurrent_ = false;
  needsMoveTo_ = true;
  hasBounds_ = false;
  strokeRectilinear_ = true;
  fillRectilinear_ = true;
  hasHull_ = false;
  polygon_.clear();
}

// ---- The path, kept as the library keeps it ----

TSampledFill::TFixed TSampledFill::Round(TPoint p) {
  return {FixedFromDouble(p.x), FixedFromDouble(p.y)};
}

void TSampledFill::AddToBounds(TFixed p) {
  if (p.x < boundsMin_.x) {
    boundsMin_.x = p.x;
  } else if (p.x > boundsMax_.x) {
    boundsMax_.x = p.x;
  }
  if (p.y < boundsMin_.y) {
    boundsMin_.y = p.y;
  } else if (p.y > boundsMax_.y) {
    boundsMax_.y = p.y;
  }
}

void TSampledFill::NewSubPath() {
  if (!needsMoveTo_) {
    if (fillRectilinear_) {
      // The implicit close of a fill.
      fillRectilinear_ = current_.x == lastMove_.x || current_.y == lastMove_.y;
    }
    needsMoveTo_ = true;
  }
  hasCurrent_ = false;
}

void TSampledFill::ApplyMoveTo() {
  if (!needsMoveTo_) {
    return;
  }
  needsMoveTo_ = false;
  if (hasBounds_) {
    AddToBounds(current_);
  } else {
    boundsMin_ = boundsMax_ = current_;
    hasBounds_ = true;
  }
  lastMove_ = current_;
  ops_.push_back(TOp::MoveTo);
  points_.push_back(current_);
}

void TSampledFill::DropLastLine() {
  ops_.pop_back();
  points_.pop_back();
}

void TSampledFill::MoveTo(TPoint p) {
  const TFixed point = Round(p);
  NewSubPath();
  hasCurrent_ = true;
  current_ = point;
  lastMove_ = point;
  AddToHull(point);
}

void TSampledFill::AddToHull(TFixed p) {
  if (!hasHull_) {
    hullMin_ = hullMax_ = p;
    hasHull_ = true;
  }
  hullMin_ = {std::min(hullMin_.x, p.x), std::min(hullMin_.y, p.y)};
  hullMax_ = {std::max(hullMax_.x, p.x), std::max(hullMax_.y, p.y)};
}

void TSampledFill::LineTo(TPoint p) {
  const TFixed point = Round(p);
  AddToHull(point);
  AddLine(point);
}

void TSampledFill::AddLine(TFixed point) {
  if (!hasCurrent_) {
    // A line without a current point starts a figure there.
    NewSubPath();
    hasCurrent_ = true;
    current_ = lastMove_ = point;
    return;
  }
  ApplyMoveTo();
  // A degenerate segment after anything but the figure's start is skipped.
  if (ops_.back() != TOp::MoveTo && point.x == current_.x && point.y == current_.y) {
    return;
  }
  // A segment continuing the previous line in the same direction extends it.
  if (ops_.back() == TOp::LineTo) {
    const TFixed before = points_[points_.size() - 2];
    if (before.x == current_.x && before.y == current_.y) {
      DropLastLine();
    } else {
      const TSlope previous{current_.x - before.x, current_.y - before.y};
      const TSlope self{point.x - current_.x, point.y - current_.y};
      if (SlopeEqual(previous, self) && !SlopeBackwards(previous, self)) {
        DropLastLine();
      }
    }
  }
  if (strokeRectilinear_) {
    strokeRectilinear_ = current_.x == point.x || current_.y == point.y;
    fillRectilinear_ = fillRectilinear_ && strokeRectilinear_;
  }
  current_ = point;
  AddToBounds(point);
  ops_.push_back(TOp::LineTo);
  points_.push_back(point);
}

void TSampledFill::CurveTo(TPoint c1, TPoint c2, TPoint p) {
  const TFixed b = Round(c1);
  const TFixed c = Round(c2);
  const TFixed d = Round(p);
  for (const TFixed point : {b, c, d}) {
    AddToHull(point);
  }
  AddCurve(b, c, d);
}

void TSampledFill::AddCurve(TFixed b, TFixed c, TFixed d) {
  // A curve that does not move is a line.
  if (current_.x == d.x && current_.y == d.y && b.x == d.x && c.x == d.x && b.y == d.y &&
      c.y == d.y) {
    AddLine(d);
    return;
  }
  if (!hasCurrent_) {
    NewSubPath();
    hasCurrent_ = true;
    current_ = lastMove_ = b;
  }
  ApplyMoveTo();
  if (ops_.back() == TOp::LineTo) {
    const TFixed before = points_[points_.size() - 2];
    if (before.x == current_.x && before.y == current_.y) {
      DropLastLine();
    }
  }
  AddCurveBounds(current_, b, c, d);
  current_ = d;
  strokeRectilinear_ = false;
  fillRectilinear_ = false;
  ops_.push_back(TOp::CurveTo);
  points_.push_back(b);
  points_.push_back(c);
  points_.push_back(d);
}

void TSampledFill::Close() {
  if (!hasCurrent_) {
    return;
  }
  // The closing line settles the flags and merges with a collinear last line; it is then
  // dropped again, the close standing for it.
  AddLine(lastMove_);
  if (ops_.back() == TOp::LineTo) {
    DropLastLine();
  }
  needsMoveTo_ = true;
  ops_.push_back(TOp::Close);
}

bool TSampledFill::FillIsRectilinear() const {
  if (!fillRectilinear_) {
    return false;
  }
  if (!hasCurrent_ || needsMoveTo_) {
    return true;
  }
  return current_.x == lastMove_.x || current_.y == lastMove_.y;
}

// The box of a curve from `a` (already in the box): its end point, and where a control point
// lies outside, the curve's extreme points.
void TSampledFill::AddCurveBounds(TFixed a, TFixed b, TFixed c, TFixed d) {
  AddToBounds(d);
  const auto inside = [&](TFixed p) {
    return boundsMin_.x <= p.x && p.x <= boundsMax_.x && boundsMin_.y <= p.y && p.y <= boundsMax_.y;
  };
  if (inside(b) && inside(c)) {
    return;
  }
  const double x0 = FixedToDouble(a.x), y0 = FixedToDouble(a.y);
  const double x1 = FixedToDouble(b.x), y1 = FixedToDouble(b.y);
  const double x2 = FixedToDouble(c.x), y2 = FixedToDouble(c.y);
  const double x3 = FixedToDouble(d.x), y3 = FixedToDouble(d.y);
  double t[4];
  int count = 0;
  const auto add = [&](double value) {
    if (0 < value && value < 1) {
      t[count++] = value;
    }
  };
  // Roots in (0, 1) of the derivative a t^2 + 2 b t + c.
  const auto extremes = [&](double qa, double qb, double qc) {
    if (qa == 0) {
      if (qb != 0) {
        add(-qc / (2 * qb));
      }
      return;
    }
    const double b2 = qb * qb;
    const double delta = b2 - qa * qc;
    if (delta > 0) {
      bool feasible;
      const double twoAB = 2 * qa * qb;
      if (twoAB >= 0) {
        feasible = delta > b2 && delta < qa * qa + b2 + twoAB;
      } else if (-qb / qa >= 1) {
        feasible = delta < b2 && delta > qa * qa + b2 + twoAB;
      } else {
        feasible = delta < b2 || delta < qa * qa + b2 + twoAB;
      }
      if (feasible) {
        const double root = std::sqrt(delta);
        add((-qb - root) / qa);
        add((-qb + root) / qa);
      }
    } else if (delta == 0) {
      add(-qb / qa);
    }
  };
  extremes(-x0 + 3 * x1 - 3 * x2 + x3, x0 - 2 * x1 + x2, -x0 + x1);
  extremes(-y0 + 3 * y1 - 3 * y2 + y3, y0 - 2 * y1 + y2, -y0 + y1);
  AddToBounds(a);
  for (int i = 0; i < count; ++i) {
    const double t10 = t[i];
    const double t01 = 1 - t10;
    const double t20 = t10 * t10;
    const double t02 = t01 * t01;
    const double t30 = t20 * t10;
    const double t213 = t20 * t01 * 3;
    const double t123 = t10 * t02 * 3;
    const double t03 = t01 * t02;
    const double x = x0 * t03 + x1 * t123 + x2 * t213 + x3 * t30;
    const double y = y0 * t03 + y1 * t123 + y2 * t213 + y3 * t30;
    AddToBounds({FixedFromDouble(x), FixedFromDouble(y)});
  }
  AddToBounds(d);
}

// ---- Flattening into a polygon ----

void TSampledFill::AddPolygonEdge(TFixed p1, TFixed p2) {
  if (p1.y == p2.y) {
    return;  // horizontal edges add nothing
  }
  int32_t dir = 1;
  if (p1.y > p2.y) {
    std::swap(p1, p2);
    dir = -1;
  }
  if (polygon_.empty()) {
    polygonMin_ = {INT32_MAX, INT32_MAX};
    polygonMax_ = {INT32_MIN, INT32_MIN};
  }
  polygon_.push_back({p1, p2, dir});
  polygonMin_.y = std::min(polygonMin_.y, p1.y);
  polygonMax_.y = std::max(polygonMax_.y, p2.y);
  for (const TFixed p : {p1, p2}) {
    if (p.x < polygonMin_.x || p.x > polygonMax_.x) {
      polygonMin_.x = std::min(polygonMin_.x, p.x);
      polygonMax_.x = std::max(polygonMax_.x, p.x);
    }
  }
}

void TSampledFill::FlattenLine(TFixed to) {
  AddPolygonEdge(flatCurrent_, to);
  flatCurrent_ = to;
}

struct TSampledFill::TKnots {
  int32_t ax, ay, bx, by, cx, cy, dx, dy;
};

namespace {

using TKnots = TSampledFill::TKnots;

int32_t LerpHalf(int32_t a, int32_t b) {
  return a + ((b - a) >> 1);
}

// Splits s1 at its middle: s1 keeps the first half, s2 receives the second.
void DeCasteljau(TKnots& s1, TKnots& s2) {
  const int32_t abx = LerpHalf(s1.ax, s1.bx), aby = LerpHalf(s1.ay, s1.by);
  const int32_t bcx = LerpHalf(s1.bx, s1.cx), bcy = LerpHalf(s1.by, s1.cy);
  const int32_t cdx = LerpHalf(s1.cx, s1.dx), cdy = LerpHalf(s1.cy, s1.dy);
  const int32_t abbcx = LerpHalf(abx, bcx), abbcy = LerpHalf(aby, bcy);
  const int32_t bccdx = LerpHalf(bcx, cdx), bccdy = LerpHalf(bcy, cdy);
  const int32_t fx = LerpHalf(abbcx, bccdx), fy = LerpHalf(abbcy, bccdy);
  s2 = {fx, fy, bccdx, bccdy, cdx, cdy, s1.dx, s1.dy};
  s1.bx = abx;
  s1.by = aby;
  s1.cx = abbcx;
  s1.cy = abbcy;
  s1.dx = fx;
  s1.dy = fy;
}

// Squared distance bound of the control points from the chord.
double ErrorSquared(const TKnots& k) {
  double bdx = FixedToDouble(k.bx - k.ax);
  double bdy = FixedToDouble(k.by - k.ay);
  double cdx = FixedToDouble(k.cx - k.ax);
  double cdy = FixedToDouble(k.cy - k.ay);
  if (k.ax != k.dx || k.ay != k.dy) {
    const double dx = FixedToDouble(k.dx - k.ax);
    const double dy = FixedToDouble(k.dy - k.ay);
    const double v = dx * dx + dy * dy;
    // From a control point's offset to its offset from the nearest point of the chord.
    const auto fromChord = [&](double& px, double& py) {
      const double u = px * dx + py * dy;
      if (u <= 0) {
        return;
      }
      if (u >= v) {
        px -= dx;
        py -= dy;
      } else {
        px -= u / v * dx;
        py -= u / v * dy;
      }
    };
    fromChord(bdx, bdy);
    fromChord(cdx, cdy);
  }
  const double berr = bdx * bdx + bdy * bdy;
  const double cerr = cdx * cdx + cdy * cdy;
  return berr > cerr ? berr : cerr;
}

}  // namespace

void TSampledFill::FlattenCurve(TFixed b, TFixed c, TFixed d) {
  const TFixed a = flatCurrent_;
  // Without tangents at both ends the curve is its chord.
  if (a.x == b.x && a.y == b.y && c.x == d.x && c.y == d.y) {
    FlattenLine(d);
    return;
  }
  const bool initial =
      (a.x != b.x || a.y != b.y) || (a.x != c.x || a.y != c.y) || (a.x != d.x || a.y != d.y);
  const bool final = (c.x != d.x || c.y != d.y) || (b.x != d.x || b.y != d.y);
  if (!initial || !final) {
    FlattenLine(d);
    return;
  }
  TFixed last = a;
  // Depth-first halving, first halves first; each piece flat enough adds its start point.
  std::vector<TKnots>& stack = curveStack_;
  stack.clear();
  stack.push_back({a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y});
  while (!stack.empty()) {
    TKnots s1 = stack.back();
    stack.pop_back();
    while (!(ErrorSquared(s1) < kToleranceSquared)) {
      TKnots s2;
      DeCasteljau(s1, s2);
      stack.push_back(s2);
    }
    if (s1.ax != last.x || s1.ay != last.y) {
      last = {s1.ax, s1.ay};
      FlattenLine(last);
    }
  }
  FlattenLine(d);
}

void TSampledFill::Flatten(const TTarget* target) {
  flatCurrent_ = flatMove_ = {0, 0};
  skipped_ = false;
  // The pixel rows and columns strictly inside the path's box.
  const int32_t innerLeft = (IntegerFloor(boundsMin_.x) + 1) * 256;
  const int32_t innerTop = (IntegerFloor(boundsMin_.y) + 1) * 256;
  const int32_t innerRight = (IntegerCeil(boundsMax_.x) - 1) * 256;
  const int32_t innerBottom = (IntegerCeil(boundsMax_.y) - 1) * 256;
  // Whether the curve from the current point can be left out.
  const auto unseen = [&](TFixed b, TFixed c, TFixed d) {
    const TFixed a = flatCurrent_;
    const int32_t x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
    const int32_t y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
    if (x0 < innerLeft || x1 > innerRight || y0 < innerTop || y1 > innerBottom) {
      return false;
    }
    // The pixel rows its edges can reach on the scan converter's grid.
    const int32_t gridTop = InputToGridY(y0);
    const int32_t gridBottom = InputToGridY(y1);
    if (gridBottom <= gridTop) {
      return true;  // no grid row: its edges would be dropped
    }
    for (int32_t row = gridTop / kGridY; row <= (gridBottom - 1) / kGridY; ++row) {
      if (row < 0 || row >= target->height || target->sampledRow[row] != 0) {
        return false;
      }
    }
    return true;
  };
  size_t point = 0;
  const auto closeFigure = [&] { FlattenLine(flatMove_); };
  for (const TOp op : ops_) {
    switch (op) {
      case TOp::MoveTo:
        closeFigure();
        flatCurrent_ = flatMove_ = points_[point++];
        break;
      case TOp::LineTo:
        FlattenLine(points_[point++]);
        break;
      case TOp::CurveTo:
        if (target != nullptr && unseen(points_[point], points_[point + 1], points_[point + 2])) {
          flatCurrent_ = points_[point + 2];
          skipped_ = true;
        } else {
          FlattenCurve(points_[point], points_[point + 1], points_[point + 2]);
        }
        point += 3;
        break;
      case TOp::Close:
        closeFigure();
        break;
    }
  }
  if (needsMoveTo_ && hasCurrent_) {
    closeFigure();
    flatCurrent_ = flatMove_ = current_;
  }
  closeFigure();
}

// Reads a path of only horizontal and vertical lines as Cairo reads it into boxes: figure by
// figure, each a start and three lines, closed by a fourth line back to the start, a close, the
// next start or the end (a start and one line closed make an empty box). False when a figure is
// not such a box, or when two boxes overlap (Cairo would merge them by the fill rule first).
// Boxes come out with the smaller corner first; empty ones are left out.
bool TSampledFill::CollectBoxes() {
  boxes_.clear();
  const size_t count = ops_.size();
  size_t op = 0;
  size_t point = 0;
  while (op < count) {
    if (ops_[op] != TOp::MoveTo || op + 1 >= count || ops_[op + 1] != TOp::LineTo) {
      return false;
    }
    const TFixed p0 = points_[point];
    const TFixed p1 = points_[point + 1];
    op += 2;
    point += 2;
    if (op >= count) {
      return false;
    }
    if (ops_[op] == TOp::Close || ops_[op] == TOp::MoveTo) {
      op += ops_[op] == TOp::Close ? 1 : 0;  // an empty box
      continue;
    }
    if (ops_[op] != TOp::LineTo || op + 1 >= count || ops_[op + 1] != TOp::LineTo) {
      return false;
    }
    const TFixed p2 = points_[point];
    const TFixed p3 = points_[point + 1];
    op += 2;
    point += 2;
    if (op < count) {
      if (ops_[op] == TOp::LineTo) {
        if (points_[point].x != p0.x || points_[point].y != p0.y) {
          return false;
        }
        ++op;
        ++point;
      } else if (ops_[op] == TOp::Close) {
        ++op;
      } else if (ops_[op] != TOp::MoveTo) {
        return false;
      }
    }
    TFixed a;
    TFixed b;
    if (p0.y == p1.y && p1.x == p2.x && p2.y == p3.y && p3.x == p0.x) {
      a = p0;
      b = p2;
    } else if (p0.x == p1.x && p1.y == p2.y && p2.x == p3.x && p3.y == p0.y) {
      a = p1;
      b = p3;
    } else {
      return false;
    }
    if (a.x == b.x || a.y == b.y) {
      continue;
    }
    boxes_.push_back(
        {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}});
  }
  // Overlaps, tested pairwise among boxes sorted by top; too many boxes are left to Cairo.
  constexpr size_t kMaxBoxes = 1024;
  if (boxes_.size() > kMaxBoxes) {
    return false;
  }
  std::sort(boxes_.begin(), boxes_.end(),
            [](const TBoxFixed& l, const TBoxFixed& r) { return l.min.y < r.min.y; });
  for (size_t i = 0; i < boxes_.size(); ++i) {
    for (size_t j = i + 1; j < boxes_.size() && boxes_[j].min.y < boxes_[i].max.y; ++j) {
      if (boxes_[j].min.x < boxes_[i].max.x && boxes_[i].min.x < boxes_[j].max.x) {
        return false;
      }
    }
  }
  return true;
}

// Fills the boxes of CollectBoxes into the sampled rows as Cairo fills boxes: each pixel takes
// the area the boxes cover of it, in units of 1/65536 pixel, as an 8-bit coverage (the area
// shifted down by 8 bits, 256 made 255), painted in the colour where full, blended elsewhere.
// Boxes on whole pixels thus fill their pixels with the colour.
void TSampledFill::FillBoxes(const TTarget& target, uint32_t pixel) {
  if (boxes_.empty()) {
    return;
  }
  int32_t top = INT32_MAX;
  int32_t bottom = INT32_MIN;
  int32_t left = INT32_MAX;
  int32_t right = INT32_MIN;
  for (const TBoxFixed& box : boxes_) {
    top = std::min(top, box.min.y >> 8);
    bottom = std::max(bottom, (box.max.y + 255) >> 8);
    left = std::min(left, box.min.x >> 8);
    right = std::max(right, (box.max.x + 255) >> 8);
  }
  rowArea_.assign(static_cast<size_t>(right - left), 0);
  for (int32_t y = top; y < bottom; ++y) {
    if (target.sampledRow[y] == 0) {
      continue;
    }
    const int32_t rowTop = y * 256;
    bool touched = false;
    for (const TBoxFixed& box : boxes_) {
      const int32_t height = std::min(box.max.y, rowTop + 256) - std::max(box.min.y, rowTop);
      if (height <= 0) {
        continue;
      }
      touched = true;
      for (int32_t x = box.min.x >> 8; x * 256 < box.max.x; ++x) {
        const int32_t width = std::min(box.max.x, x * 256 + 256) - std::max(box.min.x, x * 256);
        rowArea_[static_cast<size_t>(x - left)] += height * width;
      }
    }
    if (!touched) {
      continue;
    }
    auto* pixels =
        reinterpret_cast<uint32_t*>(target.data + target.stride * static_cast<size_t>(y));
    for (int32_t x = left; x < right; ++x) {
      int32_t& area = rowArea_[static_cast<size_t>(x - left)];
      const int32_t coverage = area >> 8;
      const auto alpha = static_cast<uint8_t>(coverage - (coverage >> 8));
      area = 0;
      if (alpha == 0xFF) {
        pixels[x] = pixel;
      } else if (alpha != 0) {
        pixels[x] = Lerp(pixel, alpha, pixels[x]);
      }
    }
  }
}

bool TSampledFill::Fill(const TTarget& target, uint32_t pixel, bool nonzero,
                        const TPixelBox& allowed) {
  if (ops_.empty() || !hasHull_ || !hasBounds_ || target.width > kMaxSide ||
      target.height > kMaxSide) {
    return false;
  }
  const bool rectilinear = FillIsRectilinear();
  if (rectilinear && !CollectBoxes()) {
    return false;  // Cairo cuts such paths into boxes of its own
  }
  // The path, with a pixel to spare, must lie inside the allowed box, so that the library would
  // neither cut its edges nor clip its pixels.
  const int32_t left = std::max(allowed.left, 0) + 1;
  const int32_t top = std::max(allowed.top, 0) + 1;
  const int32_t right = std::min(allowed.right, target.width) - 1;
  const int32_t bottom = std::min(allowed.bottom, target.height) - 1;
  if (right <= left || bottom <= top || hullMin_.x < left * 256 || hullMin_.y < top * 256 ||
      hullMax_.x > right * 256 || hullMax_.y > bottom * 256) {
    return false;
  }
  if (rectilinear) {
    FillBoxes(target, pixel);
    return true;
  }
  if (!(boundsMin_.x < boundsMax_.x && boundsMin_.y < boundsMax_.y)) {
    return false;
  }
  Flatten(&target);
  if (skipped_) {
    // The curves left out lie inside the path's box; the polygon's own box, rounded out, must
    // still reach the path's on every side, or they could have moved it.
    if (polygon_.empty() || IntegerFloor(polygonMin_.x) > IntegerFloor(boundsMin_.x) ||
        IntegerFloor(polygonMin_.y) > IntegerFloor(boundsMin_.y) ||
        IntegerCeil(polygonMax_.x) < IntegerCeil(boundsMax_.x) ||
        IntegerCeil(polygonMax_.y) < IntegerCeil(boundsMax_.y)) {
      polygon_.clear();
      Flatten(nullptr);
    }
  }
  if (polygon_.empty()) {
    return true;  // nothing to fill
  }
  // The scan converter's box: the path's box and the polygon's, both rounded out to pixels.
  const int32_t xmin = std::max(IntegerFloor(boundsMin_.x), IntegerFloor(polygonMin_.x));
  const int32_t ymin = std::max(IntegerFloor(boundsMin_.y), IntegerFloor(polygonMin_.y));
  const int32_t xmax = std::min(IntegerCeil(boundsMax_.x), IntegerCeil(polygonMax_.x));
  const int32_t ymax = std::min(IntegerCeil(boundsMax_.y), IntegerCeil(polygonMax_.y));
  if (xmin >= xmax || ymin >= ymax) {
    return true;
  }
  const int32_t tieRow = ScanConvert(target, pixel, nonzero, xmin, ymin, xmax, ymax, 0, skipped_);
  if (tieRow >= 0) {
    // The rows before `tieRow` must be stepped as Cairo steps them, with every edge.
    polygon_.clear();
    Flatten(nullptr);
    ScanConvert(target, pixel, nonzero, xmin, ymin, xmax, ymax, tieRow, false);
  }
  return true;
}
