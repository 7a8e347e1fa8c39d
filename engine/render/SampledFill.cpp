#include "render/SampledFill.h"

#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

using path_geometry::TPoint;

namespace {

// The sampling grid: 256 columns and 15 rows per pixel; coordinates arrive in 24.8 fixed point.
constexpr int32_t kInputBits = 8;
constexpr int32_t kGridXBits = 8;
constexpr int32_t kGridX = 1 << kGridXBits;
constexpr int32_t kGridY = 15;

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

// Grid rows of an input y: (15 y + 128) >> 8.
int32_t InputToGridY(int32_t in) {
  long long scaled = static_cast<long long>(kGridY) * in;
  scaled += 1 << (kInputBits - 1);
  scaled >>= kInputBits;
  return static_cast<int32_t>(scaled);
}

int16_t Wrap16(int32_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value)));
}

// Coverage (a signed area in units of 1/7680 pixel) as an 8-bit alpha; the byte is what is kept.
uint8_t AreaToAlpha(int16_t area) {
  const int32_t c = area;
  return static_cast<uint8_t>(static_cast<uint32_t>((c * 17 + 256) >> 9));
}

uint32_t Mul8x2(uint32_t a, uint8_t b) {
  const uint32_t t = (a & 0x00ff00ff) * b + 0x007f007f;
  return ((t + ((t >> 8) & 0x00ff00ff)) >> 8) & 0x00ff00ff;
}

uint32_t Add8x2(uint32_t a, uint32_t b) {
  uint32_t t = a + b;
  t |= 0x01000100 - ((t >> 8) & 0x00ff00ff);
  return t & 0x00ff00ff;
}

// src * a + dst * (255 - a), per byte, rounded as the library rounds.
uint32_t Lerp(uint32_t src, uint8_t a, uint32_t dst) {
  const auto inverse = static_cast<uint8_t>(~a);
  return Add8x2(Mul8x2(src, a), Mul8x2(dst, inverse)) |
         Add8x2(Mul8x2(src >> 8, a), Mul8x2(dst >> 8, inverse)) << 8;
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

// ---- The scan converter's edge ----

struct TQuorem {
  int32_t quo;
  int64_t rem;
};

struct TSampledFill::TEdge {
  TEdge* next;
  TEdge* prev;
  int32_t ytop;
  int32_t heightLeft;
  int32_t dir;
  int32_t cell;
  TQuorem x;
  TQuorem dxdy;
  TQuorem dxdyFull;
  int64_t dy;
  // Where the edge starts: its x on its first sub-row and its height.
  TQuorem x0;
  int32_t height0;
};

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
  unusable_ = false;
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
  const TFixed hull = point;
  if (!hasHull_) {
    hullMin_ = hullMax_ = hull;
    hasHull_ = true;
  }
  hullMin_ = {std::min(hullMin_.x, hull.x), std::min(hullMin_.y, hull.y)};
  hullMax_ = {std::max(hullMax_.x, hull.x), std::max(hullMax_.y, hull.y)};
}

void TSampledFill::LineTo(TPoint p) {
  const TFixed point = Round(p);
  if (!hasHull_) {
    hullMin_ = hullMax_ = point;
    hasHull_ = true;
  }
  hullMin_ = {std::min(hullMin_.x, point.x), std::min(hullMin_.y, point.y)};
  hullMax_ = {std::max(hullMax_.x, point.x), std::max(hullMax_.y, point.y)};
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
    if (!hasHull_) {
      hullMin_ = hullMax_ = point;
      hasHull_ = true;
    }
    hullMin_ = {std::min(hullMin_.x, point.x), std::min(hullMin_.y, point.y)};
    hullMax_ = {std::max(hullMax_.x, point.x), std::max(hullMax_.y, point.y)};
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
    double u = bdx * dx + bdy * dy;
    if (u <= 0) {
    } else if (u >= v) {
      bdx -= dx;
      bdy -= dy;
    } else {
      bdx -= u / v * dx;
      bdy -= u / v * dy;
    }
    u = cdx * dx + cdy * dy;
    if (u <= 0) {
    } else if (u >= v) {
      cdx -= dx;
      cdy -= dy;
    } else {
      cdx -= u / v * dx;
      cdy -= u / v * dy;
    }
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

// ---- Scan conversion ----

namespace {

using TEdge = TSampledFill::TEdge;

struct TActiveList {
  TEdge head;
  TEdge tail;
  int32_t minHeight;
  int32_t isVertical;
};

void Normalise(TQuorem& x, int64_t dy) {
  if (x.rem < 0) {
    --x.quo;
    x.rem += dy;
  } else if (x.rem >= dy) {
    ++x.quo;
    x.rem -= dy;
  }
}

// Moves an edge down one sub-row.
void Step(TEdge* edge) {
  if (edge->dy == 0) {
    return;
  }
  edge->x.quo += edge->dxdy.quo;
  edge->x.rem += edge->dxdy.rem;
  Normalise(edge->x, edge->dy);
  edge->cell = edge->x.quo + (edge->x.rem >= edge->dy / 2);
}

// Moves an edge down a whole pixel row.
void FullStep(TEdge* edge) {
  if (edge->dy == 0) {
    return;
  }
  edge->x.quo += edge->dxdyFull.quo;
  edge->x.rem += edge->dxdyFull.rem;
  Normalise(edge->x, edge->dy);
  edge->cell = edge->x.quo + (edge->x.rem >= edge->dy / 2);
}

// Merges two lists sorted by cell; on equal cells the first list's edges come first.
TEdge* MergeSorted(TEdge* headA, TEdge* headB) {
  TEdge* head = nullptr;
  TEdge** next = &head;
  TEdge* prev = headA->prev;
  bool startWithB = false;
  if (headA->cell <= headB->cell) {
    head = headA;
  } else {
    head = headB;
    headB->prev = prev;
    startWithB = true;
  }
  while (true) {
    if (!startWithB) {
      const int32_t x = headB->cell;
      while (headA != nullptr && headA->cell <= x) {
        prev = headA;
        next = &headA->next;
        headA = headA->next;
      }
      headB->prev = prev;
      *next = headB;
      if (headA == nullptr) {
        return head;
      }
    }
    startWithB = false;
    const int32_t x = headA->cell;
    while (headB != nullptr && headB->cell <= x) {
      prev = headB;
      next = &headB->next;
      headB = headB->next;
    }
    headA->prev = prev;
    *next = headA;
    if (headB == nullptr) {
      return head;
    }
  }
}

// Sorts the first 2^(level+1) edges of `list` into *headOut (stable, by cell); returns the rest.
TEdge* SortEdges(TEdge* list, unsigned level, TEdge** headOut) {
  TEdge* other = list->next;
  if (other == nullptr) {
    *headOut = list;
    return nullptr;
  }
  TEdge* remaining = other->next;
  if (list->cell <= other->cell) {
    *headOut = list;
    other->next = nullptr;
  } else {
    *headOut = other;
    other->prev = list->prev;
    other->next = list;
    list->prev = other;
    list->next = nullptr;
  }
  for (unsigned i = 0; i < level && remaining != nullptr; ++i) {
    remaining = SortEdges(remaining, i, &other);
    *headOut = MergeSorted(*headOut, other);
  }
  return remaining;
}

void MergeIntoActive(TActiveList& active, TEdge* unsorted) {
  SortEdges(unsorted, UINT_MAX, &unsorted);
  active.head.next = MergeSorted(active.head.next, unsorted);
}

// Spreads the edges starting in this pixel row over its sub-rows; returns the last sub-row used.
int32_t FillSubRows(TActiveList& active, TEdge* edge, int32_t y, TEdge** subRows) {
  int32_t minHeight = active.minHeight;
  int32_t isVertical = active.isVertical;
  int32_t maxSub = 0;
  while (edge != nullptr) {
    TEdge* next = edge->next;
    const int32_t sub = edge->ytop - y;
    if (subRows[sub] != nullptr) {
      subRows[sub]->prev = edge;
    }
    edge->next = subRows[sub];
    edge->prev = nullptr;
    subRows[sub] = edge;
    minHeight = std::min(minHeight, edge->heightLeft);
    isVertical &= edge->dy == 0 ? 1 : 0;
    edge = next;
    maxSub = std::max(maxSub, sub);
  }
  active.isVertical = isVertical;
  active.minHeight = minHeight;
  return maxSub;
}

// Whether every active edge can move down a whole row with no edge ending or crossing another.
bool CanDoFullRow(TActiveList& active) {
  if (active.minHeight <= 0) {
    int32_t minHeight = INT_MAX;
    int32_t isVertical = 1;
    for (const TEdge* e = active.head.next; e != nullptr; e = e->next) {
      minHeight = std::min(minHeight, e->heightLeft);
      isVertical &= e->dy == 0 ? 1 : 0;
    }
    active.isVertical = isVertical;
    active.minHeight = minHeight;
  }
  if (active.minHeight < kGridY) {
    return false;
  }
  int32_t previous = INT_MIN;
  for (const TEdge* e = active.head.next; e != &active.tail; e = e->next) {
    int32_t cell;
    if (e->dy != 0) {
      TQuorem x = e->x;
      x.quo += e->dxdyFull.quo;
      x.rem += e->dxdyFull.rem;
      Normalise(x, e->dy);
      cell = x.quo + (x.rem >= e->dy / 2);
    } else {
      cell = e->cell;
    }
    if (cell < previous) {
      return false;
    }
    previous = cell;
  }
  return true;
}

void Unlink(TEdge* edge) {
  edge->prev->next = edge->next;
  edge->next->prev = edge->prev;
}

void Decrease(TActiveList& active, TEdge* edge, int32_t height) {
  edge->heightLeft -= height;
  if (edge->heightLeft == 0) {
    Unlink(edge);
    active.minHeight = -1;
  }
}

// The coverage cells of one pixel row: per pixel, the height covered from its left side and the
// area left uncovered inside it, both wrapping at 16 bits.
class TCells {
 public:
  TCells(int16_t* heights, int16_t* areas, int32_t first, int32_t count)
      : heights_(heights), areas_(areas), first_(first), count_(count) {}

  void Add(int32_t cell, int32_t height, int32_t area) {
    const int32_t i = std::clamp(cell - first_, 0, count_ - 1);
    heights_[i] = Wrap16(heights_[i] + height);
    areas_[i] = Wrap16(areas_[i] + area);
    low_ = std::min(low_, i);
    high_ = std::max(high_, i);
  }
  int16_t Height(int32_t cell) const { return heights_[Index(cell)]; }
  int16_t Area(int32_t cell) const { return areas_[Index(cell)]; }
  int32_t First() const { return first_; }
  // The cells touched since the last Clear (Low() > High() when none).
  int32_t Low() const { return first_ + low_; }
  int32_t High() const { return first_ + high_; }
  // Zeroes the touched cells: the arrays are all zero between rows.
  void Clear() {
    if (low_ <= high_) {
      std::fill(heights_ + low_, heights_ + high_ + 1, 0);
      std::fill(areas_ + low_, areas_ + high_ + 1, 0);
    }
    low_ = count_;
    high_ = -1;
  }

 private:
  int32_t Index(int32_t cell) const { return std::clamp(cell - first_, 0, count_ - 1); }
  int16_t* heights_;
  int16_t* areas_;
  int32_t first_;
  int32_t count_;
  int32_t low_ = count_;
  int32_t high_ = -1;
};

// A sub-row span [x1, x2) in grid columns.
void AddSubSpan(TCells& cells, int32_t x1, int32_t x2) {
  if (x1 == x2) {
    return;
  }
  const int32_t ix1 = x1 >> kGridXBits, fx1 = x1 & (kGridX - 1);
  const int32_t ix2 = x2 >> kGridXBits, fx2 = x2 & (kGridX - 1);
  if (ix1 != ix2) {
    cells.Add(ix1, 1, 2 * fx1);
    cells.Add(ix2, -1, -2 * fx2);
  } else {
    cells.Add(ix1, 0, 2 * (fx1 - fx2));
  }
}

// Steps every active edge one sub-row, keeping the list sorted by cell; gathers the covered
// spans into `cells` when given.
void SubRow(TActiveList& active, TCells* cells, uint32_t mask) {
  TEdge* edge = active.head.next;
  int32_t xstart = INT_MIN;
  int32_t previous = INT_MIN;
  int32_t winding = 0;
  while (edge != &active.tail) {
    TEdge* next = edge->next;
    const int32_t xend = edge->cell;
    if (--edge->heightLeft != 0) {
      Step(edge);
      if (edge->cell < previous) {
        TEdge* pos = edge->prev;
        pos->next = next;
        next->prev = pos;
        do {
          pos = pos->prev;
        } while (edge->cell < pos->cell);
        pos->next->prev = edge;
        edge->next = pos->next;
        edge->prev = pos;
        pos->next = edge;
      } else {
        previous = edge->cell;
      }
      active.minHeight = -1;
    } else {
      Unlink(edge);
    }
    if (cells != nullptr) {
      winding += edge->dir;
      if ((static_cast<uint32_t>(winding) & mask) == 0) {
        if (next->cell != xend) {
          AddSubSpan(*cells, xstart, xend);
          xstart = INT_MIN;
        }
      } else if (xstart == INT_MIN) {
        xstart = xend;
      }
    }
    edge = next;
  }
}

// The exact coverage of an edge crossing a whole pixel row (no edge starts, ends or crosses
// another inside it); moves the edge to the next row.
void RenderEdge(TCells& cells, TEdge* edge, int32_t sign) {
  TQuorem x1 = edge->x;
  FullStep(edge);
  TQuorem x2 = edge->x;
  if (edge->dy != 0) {
    // From the sampling point half a sub-row down back to the row's top.
    x1.quo -= edge->dxdy.quo / 2;
    x1.rem -= edge->dxdy.rem / 2;
    Normalise(x1, edge->dy);
    x2.quo -= edge->dxdy.quo / 2;
    x2.rem -= edge->dxdy.rem / 2;
    Normalise(x2, edge->dy);
  }
  int32_t ix1 = x1.quo >> kGridXBits, fx1 = x1.quo & (kGridX - 1);
  int32_t ix2 = x2.quo >> kGridXBits, fx2 = x2.quo & (kGridX - 1);
  if (ix1 == ix2) {
    cells.Add(ix1, sign * kGridY, sign * (fx1 + fx2) * kGridY);
    return;
  }
  if (ix2 < ix1) {
    std::swap(ix1, ix2);
    std::swap(fx1, fx2);
    std::swap(x1, x2);
  }
  const int64_t dx = static_cast<int64_t>(x2.quo - x1.quo) * edge->dy + (x2.rem - x1.rem);
  int64_t tmp = static_cast<int64_t>((ix1 + 1) * kGridX) * edge->dy;
  tmp -= static_cast<int64_t>(x1.quo) * edge->dy + x1.rem;
  tmp *= kGridY;
  TQuorem y{static_cast<int32_t>(tmp / dx), tmp % dx};
  cells.Add(ix1, sign * y.quo, sign * y.quo * (kGridX + fx1));
  int32_t yLast = y.quo;
  if (ix1 + 1 < ix2) {
    const int64_t full = static_cast<int64_t>(kGridY) * kGridX * edge->dy;
    const TQuorem dydxFull{static_cast<int32_t>(full / dx), full % dx};
    int32_t ix = ix1 + 1;
    do {
      y.quo += dydxFull.quo;
      y.rem += dydxFull.rem;
      if (y.rem >= dx) {
        ++y.quo;
        y.rem -= dx;
      }
      cells.Add(ix, sign * (y.quo - yLast), sign * (y.quo - yLast) * kGridX);
      yLast = y.quo;
      ++ix;
    } while (ix != ix2);
  }
  cells.Add(ix2, sign * (kGridY - yLast), sign * (kGridY - yLast) * fx2);
}

// Moves the active edges down a whole pixel row, gathering the coverage of each span between
// an edge where the winding starts and one where it ends.
void FullRow(TActiveList& active, TCells& cells, uint32_t mask) {
  TEdge* left = active.head.next;
  while (left != &active.tail) {
    Decrease(active, left, kGridY);
    int32_t winding = left->dir;
    TEdge* right = left->next;
    while (right != &active.tail) {
      Decrease(active, right, kGridY);
      winding += right->dir;
      if ((static_cast<uint32_t>(winding) & mask) == 0 && right->next->cell != right->cell) {
        break;
      }
      FullStep(right);
      right = right->next;
    }
    if (right == &active.tail) {
      return;  // an unbalanced row (not from a closed polygon): nothing more to gather
    }
    RenderEdge(cells, left, +1);
    RenderEdge(cells, right, -1);
    left = right->next;
  }
}

// The same movement without gathering coverage.
void FullRowSteps(TActiveList& active) {
  for (TEdge* edge = active.head.next; edge != &active.tail;) {
    TEdge* next = edge->next;
    Decrease(active, edge, kGridY);
    FullStep(edge);
    edge = next;
  }
}

void StepEdges(TActiveList& active, int32_t rows) {
  const int32_t count = rows * kGridY;
  for (TEdge* edge = active.head.next; edge != &active.tail; edge = edge->next) {
    edge->heightLeft -= count;
    if (edge->heightLeft == 0) {
      Unlink(edge);
      active.minHeight = -1;
    }
  }
}

// Blends one row's coverage into the pixels of row `y` between columns xmin and xmax. Pixels
// before the first touched cell have no coverage; after the last one, the coverage reached.
void Blend(const TCells& cells, uint8_t* rowData, int32_t xmin, int32_t xmax, uint32_t pixel) {
  if (cells.Low() > cells.High()) {
    return;
  }
  auto* row = reinterpret_cast<uint32_t*>(rowData);
  int16_t cover = 0;
  for (int32_t x = cells.Low(); x < xmin; ++x) {
    cover = Wrap16(cover + cells.Height(x));
  }
  cover = Wrap16(cover * kGridX * 2);
  const auto blend = [&](int32_t x, int16_t area) {
    const uint8_t alpha = AreaToAlpha(area);
    if (alpha == 0xFF) {
      row[x] = pixel;
    } else if (alpha != 0) {
      row[x] = Lerp(pixel, alpha, row[x]);
    }
  };
  int32_t x = xmin;
  if (cover == 0) {
    x = std::max(xmin, cells.Low());
  }
  const int32_t touchedEnd = std::min(xmax, cells.High() + 1);
  for (; x < touchedEnd; ++x) {
    cover = Wrap16(cover + cells.Height(x) * kGridX * 2);
    blend(x, Wrap16(cover - cells.Area(x)));
  }
  if (cover != 0) {
    for (; x < xmax; ++x) {
      blend(x, cover);
    }
  }
}

}  // namespace

// The edge state of one edge at a row's top, worked out directly.
struct TSampledFill::TFresh {
  TEdge* edge;
  TQuorem x;
  int32_t height;
  int32_t cell;
};

// Scans the sampled rows of one fill. Cairo steps every edge through every sub-row, keeping the
// active edges sorted by cell with ties in the order they came; the state it reaches at a row's
// top is worked out here directly (the stepping is exact rational arithmetic) whenever no two
// active edges share a cell there, for then the order is the sort by cell whatever came before.
// Where two do, the rows since the last one scanned are stepped one by one as Cairo steps them.
struct TSampledFill::TScan {
  TSampledFill& fill;
  const TTarget& target;
  uint32_t pixel;
  uint32_t mask;
  int32_t xmin;
  int32_t xmax;
  int32_t ymin;
  int32_t rows;
  TCells& cells;
  TActiveList& active;
  int32_t blendFrom;
  bool stopOnTie;
  TEdge* subRows[kGridY] = {};
  int32_t cursor = 0;  // the active list holds Cairo's state at this row's top
  size_t startIndex = 0;
  int32_t tieRow = -1;

  bool Sampled(int32_t row) const { return target.sampledRow[ymin + row] != 0; }

  void Run() {
    fill.started_.clear();
    for (int32_t row = 0; row < rows; ++row) {
      if (!Sampled(row) || ymin + row < blendFrom) {
        continue;
      }
      if (row > cursor) {
        if (!Rebuild(row)) {
          if (stopOnTie) {
            tieRow = ymin + row;
            return;
          }
          while (cursor < row) {
            cursor = RowStep(cursor, row, false);
          }
        }
        cursor = row;
      }
      cursor = RowStep(row, row + 1, true);
    }
  }

  // Cairo's work on pixel row i, gathering and blending its coverage when `gather`; rows up to
  // `limit` that Cairo would settle together with it (empty rows, runs of vertical edges) are
  // settled too. Returns the next row.
  int32_t RowStep(int32_t i, int32_t limit, bool gather) {
    int32_t next = i + 1;
    bool fullRow = false;
    if (FillSubRows(active, fill.buckets_[static_cast<size_t>(i)], (i + ymin) * kGridY, subRows) ==
        0) {
      if (subRows[0] != nullptr) {
        MergeIntoActive(active, subRows[0]);
        subRows[0] = nullptr;
      }
      if (active.head.next == &active.tail) {
        active.minHeight = INT_MAX;
        active.isVertical = 1;
        while (next < limit && fill.buckets_[static_cast<size_t>(next)] == nullptr) {
          ++next;
        }
        return next;
      }
      fullRow = CanDoFullRow(active);
    }
    if (fullRow) {
      if (gather) {
        FullRow(active, cells, mask);
      } else {
        FullRowSteps(active);
      }
      if (active.isVertical != 0) {
        while (next < limit && fill.buckets_[static_cast<size_t>(next)] == nullptr &&
               active.minHeight >= 2 * kGridY) {
          active.minHeight -= kGridY;
          ++next;
        }
        if (next != i + 1) {
          StepEdges(active, next - (i + 1));
        }
      }
    } else {
      for (int32_t sub = 0; sub < kGridY; ++sub) {
        if (subRows[sub] != nullptr) {
          MergeIntoActive(active, subRows[sub]);
          subRows[sub] = nullptr;
        }
        SubRow(active, gather ? &cells : nullptr, mask);
      }
    }
    if (gather) {
      Blend(cells, target.data + target.stride * static_cast<size_t>(ymin + i), xmin, xmax, pixel);
      cells.Clear();
    }
    active.minHeight -= kGridY;
    return next;
  }

  // Sets the active list to Cairo's state at the top of `row` when no two active edges share a
  // cell there; false (nothing changed) when some do.
  bool Rebuild(int32_t row) {
    const int32_t top = (ymin + row) * kGridY;
    std::vector<TEdge*>& started = fill.started_;
    while (startIndex < fill.byStart_.size() && fill.byStart_[startIndex]->ytop < top) {
      started.push_back(fill.byStart_[startIndex++]);
    }
    std::erase_if(started, [&](const TEdge* e) { return e->ytop + e->height0 <= top; });
    std::vector<TFresh>& fresh = fill.fresh_;
    fresh.clear();
    for (TEdge* e : started) {
      const int32_t steps = top - e->ytop;
      TFresh state{e, e->x0, e->height0 - steps, e->x0.quo};
      if (e->dy != 0) {
        const __int128 dy = e->dy;
        const __int128 total = static_cast<__int128>(e->x0.quo) * dy + e->x0.rem +
                               static_cast<__int128>(steps) * (e->dxdy.quo * dy + e->dxdy.rem);
        __int128 quo = total / dy;
        __int128 rem = total % dy;
        if (rem < 0) {
          --quo;
          rem += dy;
        }
        state.x = {static_cast<int32_t>(quo), static_cast<int64_t>(rem)};
        state.cell = state.x.quo + (state.x.rem >= e->dy / 2);
      }
      fresh.push_back(state);
    }
    std::sort(fresh.begin(), fresh.end(),
              [](const TFresh& a, const TFresh& b) { return a.cell < b.cell; });
    for (size_t k = 1; k < fresh.size(); ++k) {
      if (fresh[k].cell == fresh[k - 1].cell) {
        return false;
      }
    }
    TEdge* previous = &active.head;
    for (const TFresh& state : fresh) {
      TEdge* e = state.edge;
      e->x = state.x;
      e->heightLeft = state.height;
      e->cell = state.cell;
      e->prev = previous;
      previous->next = e;
      previous = e;
    }
    previous->next = &active.tail;
    active.tail.prev = previous;
    active.minHeight = -1;  // worked out again from the edges before it is used
    active.isVertical = 1;
    return true;
  }
};

int32_t TSampledFill::ScanConvert(const TTarget& target, uint32_t pixel, bool nonzero, int32_t xmin,
                                  int32_t ymin, int32_t xmax, int32_t ymax, int32_t blendFrom,
                                  bool stopOnTie) {
  const int32_t gridYMin = ymin * kGridY;
  const int32_t gridYMax = ymax * kGridY;
  const int32_t rows = ymax - ymin;
  buckets_.assign(static_cast<size_t>(rows), nullptr);
  edges_.clear();
  edges_.reserve(polygon_.size());
  for (const TPolygonEdge& line : polygon_) {
    const int32_t ytop = std::max(InputToGridY(line.p1.y), gridYMin);
    const int32_t ybot = std::min(InputToGridY(line.p2.y), gridYMax);
    if (ybot <= ytop) {
      continue;
    }
    TEdge& e = edges_.emplace_back();
    e.ytop = ytop;
    e.heightLeft = ybot - ytop;
    e.dir = line.dir;
    const TFixed p1 = line.p1;
    const TFixed p2 = line.p2;
    if (p2.x == p1.x) {
      e.cell = p1.x;
      e.x = {p1.x, 0};
      e.dxdy = {0, 0};
      e.dxdyFull = {0, 0};
      e.dy = 0;
    } else {
      const int64_t ex = static_cast<int64_t>(p2.x - p1.x) * kGridX;
      const int64_t ey = static_cast<int64_t>(p2.y - p1.y) * kGridY * (2 << kInputBits);
      e.dxdy = {static_cast<int32_t>(ex * (2 << kInputBits) / ey), ex * (2 << kInputBits) % ey};
      int64_t tmp = static_cast<int64_t>(2 * ytop + 1) << kInputBits;
      tmp -= static_cast<int64_t>(p1.y) * kGridY * 2;
      tmp *= ex;
      e.x = {static_cast<int32_t>(tmp / ey), tmp % ey};
      e.x.quo += p1.x;
      Normalise(e.x, ey);
      if (e.heightLeft >= kGridY) {
        tmp = ex * (2 * kGridY << kInputBits);
        e.dxdyFull = {static_cast<int32_t>(tmp / ey), tmp % ey};
      } else {
        e.dxdyFull = {0, 0};
      }
      e.cell = e.x.quo + (e.x.rem >= ey / 2);
      e.dy = ey;
    }
    e.x0 = e.x;
    e.height0 = e.heightLeft;
    TEdge*& bucket = buckets_[static_cast<size_t>((ytop - gridYMin) / kGridY)];
    e.next = bucket;
    bucket = &e;
  }
  // The edges by starting row, read before any row is scanned.
  byStart_.clear();
  for (TEdge* first : buckets_) {
    for (TEdge* e = first; e != nullptr; e = e->next) {
      byStart_.push_back(e);
    }
  }

  // Coverage cells for every column the path can reach, with room for the neighbours.
  const int32_t firstCell = (hullMin_.x >> kInputBits) - 2;
  const int32_t cellCount = (hullMax_.x >> kInputBits) + 3 - firstCell;
  // Zero between uses: each row clears the cells it touched.
  if (coveredHeight_.size() < static_cast<size_t>(cellCount)) {
    coveredHeight_.resize(static_cast<size_t>(cellCount), 0);
    uncoveredArea_.resize(static_cast<size_t>(cellCount), 0);
  }
  TCells cells(coveredHeight_.data(), uncoveredArea_.data(), firstCell, cellCount);

  TActiveList active;
  active.head = {};
  active.tail = {};
  active.head.heightLeft = INT_MAX;
  active.head.cell = INT_MIN;
  active.head.next = &active.tail;
  active.tail.prev = &active.head;
  active.tail.cell = INT_MAX;
  active.tail.heightLeft = INT_MAX;
  active.minHeight = 0;
  active.isVertical = 1;

  TScan scan{*this, target, pixel,  nonzero ? ~0u : 1u, xmin,     xmax, ymin,
             rows,  cells,  active, blendFrom,          stopOnTie};
  scan.Run();
  return scan.tieRow;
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
  if (unusable_ || ops_.empty() || !hasHull_ || !hasBounds_ || target.width > kMaxSide ||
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
