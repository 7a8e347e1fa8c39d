// Shadings and patterns drawn by TPDFRenderer: the "sh" operator, shading patterns and tiling
// patterns as fill and stroke paints.
#include "render/ShadingDrawing.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "filters/FilterChain.h"
#include "objects/Objects.h"
#include "render/CairoPaint.h"
#include "render/RasterSurface.h"
#include "render/Renderer.h"
#include "shading/Pattern.h"
#include "shading/Shading.h"

namespace {

// Largest side, in pixels, of the picture a function-based shading is sampled into, and of a
// tiling pattern's rendered cell; a larger cell is rendered smaller and stretched.
constexpr double kMaxSampleSide = 256;
constexpr double kMaxTileSide = 2048;
constexpr double kMaxTilePixels = double{1 << 20};
// Copies of a cell drawn into its tile when its box is larger than one step (a cell drawn at
// y 64 in a box of 100 with steps of 15 needs five rows of copies: veraPDF's 6-2-4-3-t02).
constexpr int32_t kMaxCellCopies = 256;
// Paints kept for patterns used again on the same page, and the memory they may hold.
constexpr size_t kMaxCachedPaints = 32;
constexpr int64_t kMaxCachedBytes = int64_t{128} << 20;
// Work charged per mesh element drawn, on top of reading it.
constexpr int64_t kMeshElementWork = 64;

TCairoPoint ToDevice(const TPDFMatrix& m, double x, double y) {
  TCairoPoint p;
  m.Transform(x, y, p.x, p.y);
  return p;
}

bool InvertMatrix(const TPDFMatrix& m, TPDFMatrix& inverse) {
  const double det = m.a * m.d - m.b * m.c;
  if (!m.IsFinite() || !(std::fabs(det) > 1e-12) || !std::isfinite(1 / det)) {
    return false;
  }
  inverse = {m.d / det,
             -m.b / det,
             -m.c / det,
             m.a / det,
             (m.c * m.f - m.d * m.e) / det,
             (m.b * m.e - m.a * m.f) / det};
  return inverse.IsFinite();
}

// A closed polygon of device points.
std::unique_ptr<TCairoPath> Polygon(std::initializer_list<TCairoPoint> points) {
  auto path = std::make_unique<TCairoPath>(TCairoFillMode::Alternate);
  const TCairoPoint* previous = nullptr;
  for (const TCairoPoint& point : points) {
    if (previous != nullptr) {
      path->AddLine(previous->x, previous->y, point.x, point.y);
    }
    previous = &point;
  }
  path->CloseFigure();
  return path;
}

// The rectangle x0 y0 x1 y1 of a space mapped by `m`.
std::unique_ptr<TCairoPath> MappedBox(const TPDFMatrix& m, double x0, double y0, double x1,
                                      double y1) {
  return Polygon(
      {ToDevice(m, x0, y0), ToDevice(m, x1, y0), ToDevice(m, x1, y1), ToDevice(m, x0, y1)});
}

std::vector<TCairoPaint::TStop> PaintStops(const TShading& shading) {
  std::vector<TCairoPaint::TStop> stops;
  stops.reserve(shading.Stops().size());
  for (const TShadingStop& stop : shading.Stops()) {
    stops.push_back({stop.offset, stop.colour});
  }
  return stops;
}

// Axial: where only one end extends, the padded gradient is cut at the other end's line, by a
// band across the raster.
std::unique_ptr<TCairoPaint> AxialPaint(const TShading& shading, const TPDFMatrix& toDevice,
                                        const TPDFMatrix& fromDevice, int32_t width,
                                        int32_t height) {
  const auto& c = shading.Coords();
  const double dx = c[2] - c[0];
  const double dy = c[3] - c[1];
  const double length2 = dx * dx + dy * dy;
  if (!(length2 > 0) || !std::isfinite(length2)) {
    return TCairoPaint::CreateEmpty();
  }
  const bool start = shading.ExtendStart();
  const bool end = shading.ExtendEnd();
  auto paint = TCairoPaint::CreateLinear(
      c[0], c[1], c[2], c[3], PaintStops(shading),
      start || end ? TCairoPaint::TExtend::Pad : TCairoPaint::TExtend::None);
  if (start != end) {
    // The raster's corners in the shading's space, as t along the axis and s across it.
    double tMin = INFINITY, tMax = -INFINITY, sMin = INFINITY, sMax = -INFINITY;
    const double corners[4][2] = {
        {0, 0}, {double(width), 0}, {0, double(height)}, {double(width), double(height)}};
    for (const auto& corner : corners) {
      double x = 0, y = 0;
      fromDevice.Transform(corner[0], corner[1], x, y);
      const double t = ((x - c[0]) * dx + (y - c[1]) * dy) / length2;
      const double s = ((y - c[1]) * dx - (x - c[0]) * dy) / length2;
      tMin = std::min(tMin, t);
      tMax = std::max(tMax, t);
      sMin = std::min(sMin, s);
      sMax = std::max(sMax, s);
    }
    const double low = start ? tMin : std::max(0.0, tMin);
    const double high = end ? tMax : std::min(1.0, tMax);
    if (!(low < high)) {
      return TCairoPaint::CreateEmpty();
    }
    const auto at = [&](double t, double s) {
      return ToDevice(toDevice, c[0] + t * dx - s * dy, c[1] + t * dy + s * dx);
    };
    paint->AddRegion(Polygon({at(low, sMin), at(high, sMin), at(high, sMax), at(low, sMax)}));
  }
  return paint;
}

// A circle of a space mapped by `m` as a convex device polygon, fine enough that its edges stay
// within half a pixel of the curve.
std::vector<TCairoPoint> CirclePolygon(const TPDFMatrix& m, double cx, double cy, double r) {
  const double scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
  const double deviceRadius = r * scale;
  const int32_t count = static_cast<int32_t>(
      std::clamp(std::ceil(3.2 * std::sqrt(std::max(deviceRadius, 0.0))) + 8, 16.0, 4096.0));
  std::vector<TCairoPoint> points;
  points.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const double angle = 2 * std::numbers::pi * i / count;
    points.push_back(ToDevice(m, cx + r * std::cos(angle), cy + r * std::sin(angle)));
  }
  // A mirroring matrix turns the polygon clockwise; the clipping below wants one turning sense.
  if (m.a * m.d - m.b * m.c < 0) {
    std::reverse(points.begin(), points.end());
  }
  return points;
}

double Cross(const TCairoPoint& o, const TCairoPoint& a, const TCairoPoint& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The convex hull of points (Andrew's monotone chain), counter-clockwise.
std::vector<TCairoPoint> ConvexHull(std::vector<TCairoPoint> points) {
  std::sort(points.begin(), points.end(), [](const TCairoPoint& p, const TCairoPoint& q) {
    return p.x < q.x || (p.x == q.x && p.y < q.y);
  });
  std::vector<TCairoPoint> hull(2 * points.size() + 1);
  size_t k = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) {
      --k;
    }
    hull[k++] = points[i];
  }
  for (size_t i = points.size() - 1, lower = k + 1; i > 0; --i) {
    while (k >= lower && Cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0) {
      --k;
    }
    hull[k++] = points[i - 1];
  }
  hull.resize(k > 1 ? k - 1 : k);
  return hull;
}

// The part of convex polygon `subject` inside convex polygon `clip` (both counter-clockwise),
// by Sutherland and Hodgman's clipping.
std::vector<TCairoPoint> ClipConvex(std::vector<TCairoPoint> subject,
                                    const std::vector<TCairoPoint>& clip) {
  for (size_t i = 0; i < clip.size() && !subject.empty(); ++i) {
    const TCairoPoint& a = clip[i];
    const TCairoPoint& b = clip[(i + 1) % clip.size()];
    std::vector<TCairoPoint> kept;
    for (size_t j = 0; j < subject.size(); ++j) {
      const TCairoPoint& p = subject[j];
      const TCairoPoint& q = subject[(j + 1) % subject.size()];
      const double sp = Cross(a, b, p);
      const double sq = Cross(a, b, q);
      if (sp >= 0) {
        kept.push_back(p);
      }
      if ((sp >= 0) != (sq >= 0)) {
        const double f = sp / (sp - sq);
        kept.push_back({p.x + f * (q.x - p.x), p.y + f * (q.y - p.y)});
      }
    }
    subject = std::move(kept);
  }
  return subject;
}

void AddPolygon(TCairoPath& path, const std::vector<TCairoPoint>& points) {
  path.StartFigure();
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    path.AddLine(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
  }
  path.CloseFigure();
}

// Radial: with one end extended, where ISO 32000's radial shading paints: the points lying on
// some circle of the allowed range of t, in the colour of the largest such t. Circles
// interpolate linearly, so the union of those of a range is the convex hull of its end
// circles, less the points inside both end circles, which lie on none of them
// (|x - c(t)| - r(t) is convex in t). An extended end runs to where the radius shrinks to
// nothing, or far enough out to cover the raster.
// - End extended: Cairo's padded gradient takes the largest t, which is right wherever some
//   t >= 0 exists; it is cut to the union for t in [0, far].
// - Start extended: the gradient without extension paints t in [0, 1]; under it, the start
//   colour fills the union for t in [tip, 0].
std::unique_ptr<TCairoPaint> RadialPaint(const TShading& shading, const TPDFMatrix& toDevice,
                                         const TPDFMatrix& fromDevice, int32_t width,
                                         int32_t height) {
  const auto& c = shading.Coords();
  const bool start = shading.ExtendStart();
  const bool end = shading.ExtendEnd();
  auto paint =
      TCairoPaint::CreateRadial(c[0], c[1], c[2], c[3], c[4], c[5], PaintStops(shading),
                                end ? TCairoPaint::TExtend::Pad : TCairoPaint::TExtend::None);
  if (start == end) {
    return paint;
  }
  const double dx = c[3] - c[0];
  const double dy = c[4] - c[1];
  const double dr = c[5] - c[2];
  // The raster's reach in the shading's space, from the start centre.
  double reach = 0;
  const double corners[4][2] = {
      {0, 0}, {double(width), 0}, {0, double(height)}, {double(width), double(height)}};
  for (const auto& corner : corners) {
    double x = 0, y = 0;
    fromDevice.Transform(corner[0], corner[1], x, y);
    reach = std::max(reach, std::hypot(x - c[0], y - c[1]));
  }
  const double speed = std::max(std::hypot(dx, dy), std::fabs(dr));
  if (!(speed > 0) || !std::isfinite(reach)) {
    return paint;
  }
  const double far = 8 * (reach + c[2] + c[5]) / speed + 1;
  double low = 0;
  double high = 0;
  if (start) {
    low = dr > 0 ? -c[2] / dr : -far;
  } else {
    high = dr < 0 ? -c[2] / dr : far;
  }
  const auto circle = [&](double t, double grow) {
    return CirclePolygon(toDevice, c[0] + t * dx, c[1] + t * dy,
                         std::max(0.0, c[2] + t * dr) + grow);
  };
  // Under the gradient, the start colour reaches a pixel into the start circle, so that no seam
  // shows between the gradient's edge and the region's.
  const double pixel = 1 / std::sqrt(std::fabs(toDevice.a * toDevice.d - toDevice.b * toDevice.c));
  const std::vector<TCairoPoint> first = circle(low, 0);
  const std::vector<TCairoPoint> last = circle(high, start ? pixel : 0);
  std::vector<TCairoPoint> both = first;
  both.insert(both.end(), last.begin(), last.end());
  auto region = std::make_unique<TCairoPath>(TCairoFillMode::Alternate);
  AddPolygon(*region, ConvexHull(std::move(both)));
  if (const std::vector<TCairoPoint> lens = ClipConvex(first, last); lens.size() >= 3) {
    AddPolygon(*region, lens);
  }
  if (start) {
    const std::vector<TShadingStop>& stops = shading.Stops();
    auto under = TCairoPaint::CreateSolid(stops.empty() ? 0 : stops.front().colour);
    under->SetMatrix(TPDFMatrix());
    under->AddRegion(std::move(region));
    paint->SetUnder(std::move(under));
  } else {
    paint->AddRegion(std::move(region));
  }
  return paint;
}

// Function-based: the function sampled over its domain at about the device resolution.
std::unique_ptr<TCairoPaint> FunctionPaint(TShading& shading, const TPDFMatrix& toDevice,
                                           int64_t& work) {
  const auto& d = shading.Domain();
  const TPDFMatrix domainToDevice = TPDFMatrix::Multiply(shading.Matrix(), toDevice);
  const TCairoPoint origin = ToDevice(domainToDevice, d[0], d[2]);
  const TCairoPoint xEnd = ToDevice(domainToDevice, d[1], d[2]);
  const TCairoPoint yEnd = ToDevice(domainToDevice, d[0], d[3]);
  const double xLength = std::hypot(xEnd.x - origin.x, xEnd.y - origin.y);
  const double yLength = std::hypot(yEnd.x - origin.x, yEnd.y - origin.y);
  if (!std::isfinite(xLength) || !std::isfinite(yLength) || d[0] == d[1] || d[2] == d[3]) {
    return TCairoPaint::CreateEmpty();
  }
  const auto width = static_cast<int32_t>(std::clamp(std::ceil(xLength), 1.0, kMaxSampleSide));
  const auto height = static_cast<int32_t>(std::clamp(std::ceil(yLength), 1.0, kMaxSampleSide));
  TPDFPicture picture;
  try {
    picture = shading.SampleFunction(width, height);
  } catch (const EParvellError&) {
    // A function that fails paints nothing.
    return TCairoPaint::CreateEmpty();
  }
  work += TShading::kColourWork * width * height;
  auto paint = TCairoPaint::CreatePicture(picture, TCairoPaint::TExtend::Pad);
  const TPDFMatrix pictureToDomain{(d[1] - d[0]) / width, 0, 0, (d[3] - d[2]) / height, d[0], d[2]};
  paint->SetMatrix(TPDFMatrix::Multiply(pictureToDomain, domainToDevice));
  paint->AddRegion(MappedBox(domainToDevice, d[0], d[2], d[1], d[3]));
  return paint;
}

// The device box of the first `count` points.
template <size_t N>
std::array<double, 4> BoxOf(const std::array<TShadingPoint, N>& points, size_t count) {
  std::array<double, 4> box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (size_t i = 0; i < count; ++i) {
    box[0] = std::min(box[0], points[i].x);
    box[1] = std::min(box[1], points[i].y);
    box[2] = std::max(box[2], points[i].x);
    box[3] = std::max(box[3], points[i].y);
  }
  return box;
}

// Mesh elements in device pixels go to the paint. Cairo draws a patch at a cost that grows with
// its size on the device, on the raster or not: an element much larger than the raster is cut
// into quarters, and the quarters that miss the raster are dropped. Each element's box charges
// the work.
class TMeshBuilder {
 public:
  TMeshBuilder(TCairoPaint& paint, int32_t width, int32_t height, int64_t& work)
      : paint_(paint),
        width_(width),
        height_(height),
        maxExtent_(2.0 * std::max(width, height) + 64),
        work_(work) {}

  void Add(const TShadingTriangle& triangle) {
    pieces_ = 0;
    AddPiece(triangle, 0, SplitTriangle, [this](const TShadingTriangle& piece) {
      paint_.AddTriangle({TCairoPoint{piece.points[0].x, piece.points[0].y},
                          TCairoPoint{piece.points[1].x, piece.points[1].y},
                          TCairoPoint{piece.points[2].x, piece.points[2].y}},
                         piece.colours);
    });
  }

  void Add(const TShadingPatch& patch) {
    pieces_ = 0;
    AddPiece(patch, 0, SplitPatch, [this](const TShadingPatch& piece) {
      std::array<TCairoPoint, 16> points;
      for (size_t i = 0; i < 16; ++i) {
        points[i] = {piece.points[i].x, piece.points[i].y};
      }
      paint_.AddPatch(points, piece.hasInnerPoints, piece.colours);
    });
  }

 private:
  static size_t PointCount(const TShadingTriangle&) { return 3; }
  static size_t PointCount(const TShadingPatch& patch) { return patch.hasInnerPoints ? 16 : 12; }

  // An element goes to the paint through `emit`, or, when far larger than the raster, in the
  // pieces `split` cuts it into.
  template <typename TElement, typename TSplit, typename TEmit>
  void AddPiece(const TElement& element, int32_t depth, TSplit split, TEmit emit) {
    const std::array<double, 4> box = BoxOf(element.points, PointCount(element));
    if (!Visible(box) || ++pieces_ > kMaxPieces || ++totalPieces_ > kMaxTotalPieces) {
      return;
    }
    if (TooLarge(box)) {
      if (depth < kMaxSplitDepth) {
        for (const TElement& piece : split(element)) {
          AddPiece(piece, depth + 1, split, emit);
        }
      }
      return;
    }
    Charge(box);
    emit(element);
  }

  // Quarters of quarters: a piece 2^16 times smaller than the element; what is still too large
  // then (an element of astronomic size) is dropped. An element whose pieces keep meeting the
  // raster (a patch folded over itself) is looked at in at most kMaxPieces pieces.
  static constexpr int32_t kMaxSplitDepth = 16;
  static constexpr int32_t kMaxPieces = 1024;
  // Pieces looked at for one paint, splitting included.
  static constexpr int64_t kMaxTotalPieces = int64_t{1} << 20;

  bool Visible(const std::array<double, 4>& box) const {
    // Non-finite boxes fail every comparison and are dropped.
    return box[2] >= 0 && box[3] >= 0 && box[0] <= width_ && box[1] <= height_;
  }
  bool TooLarge(const std::array<double, 4>& box) const {
    return box[2] - box[0] > maxExtent_ || box[3] - box[1] > maxExtent_;
  }
  void Charge(const std::array<double, 4>& box) {
    const double area =
        std::min(box[2] - box[0], maxExtent_) * std::min(box[3] - box[1], maxExtent_);
    work_ += kMeshElementWork + static_cast<int64_t>(area / 16);
  }

  TCairoPaint& paint_;
  int32_t width_;
  int32_t height_;
  double maxExtent_;
  int64_t& work_;
  int32_t pieces_ = 0;
  int64_t totalPieces_ = 0;
};

std::unique_ptr<TCairoPaint> MeshPaint(const TShading& shading, const TPDFMatrix& toDevice,
                                       int32_t width, int32_t height, int64_t& work) {
  auto paint = TCairoPaint::CreateMesh();
  TMeshBuilder builder(*paint, width, height, work);
  for (const TShadingTriangle& triangle : shading.Triangles()) {
    TShadingTriangle device = triangle;
    for (TShadingPoint& point : device.points) {
      toDevice.Transform(point.x, point.y, point.x, point.y);
    }
    builder.Add(device);
  }
  for (const TShadingPatch& patch : shading.Patches()) {
    TShadingPatch device = patch;
    for (TShadingPoint& point : device.points) {
      toDevice.Transform(point.x, point.y, point.x, point.y);
    }
    builder.Add(device);
  }
  if (paint->MeshElements() == 0) {
    return TCairoPaint::CreateEmpty();
  }
  return paint;
}

}  // namespace

std::unique_ptr<TCairoPaint> CreateShadingPaint(TShading& shading, const TPDFMatrix& toDevice,
                                                int32_t width, int32_t height, int64_t& work,
                                                bool withBackground) {
  TPDFMatrix fromDevice;
  if (!InvertMatrix(toDevice, fromDevice)) {
    return TCairoPaint::CreateEmpty();
  }
  std::unique_ptr<TCairoPaint> paint;
  switch (shading.Type()) {
    case TShadingType::FunctionBased:
      paint = FunctionPaint(shading, toDevice, work);
      break;
    case TShadingType::Axial:
      paint = AxialPaint(shading, toDevice, fromDevice, width, height);
      paint->SetMatrix(toDevice);
      break;
    case TShadingType::Radial:
      paint = RadialPaint(shading, toDevice, fromDevice, width, height);
      paint->SetMatrix(toDevice);
      break;
    default:
      paint = MeshPaint(shading, toDevice, width, height, work);
      break;
  }
  if (const auto& background = shading.Background(); withBackground && background) {
    // The background fills what the pattern paints outside the shading, within its box.
    auto bottom = TCairoPaint::CreateSolid(*background);
    bottom->SetMatrix(TPDFMatrix());
    paint->SetBottom(std::move(bottom));
  }
  if (const auto& box = shading.BBox(); box && (!paint->IsEmpty() || paint->Under() != nullptr)) {
    paint->AddRegion(MappedBox(toDevice, (*box)[0], (*box)[1], (*box)[2], (*box)[3]));
  }
  return paint;
}

// ---------------------------------------------------------------------------------------------
// The renderer's side

namespace {

TPDFObject* NamedResource(TPDFDictionary* resources, ByteView category, ByteView name) {
  auto* group =
      resources == nullptr ? nullptr : PDFCast<TPDFDictionary>(resources->Get(category, true));
  return group == nullptr ? nullptr : group->Get(name, true);
}

}  // namespace

void TPDFRenderer::PaintShading(TPDFContentRun& run, ByteView operand) {
  if (!run.visible) {
    return;
  }
  const ByteString name = ParsedName(operand);
  TPDFObject* object =
      NamedResource(run.resources, "Shading", name.starts_with('/') ? name.substr(1) : name);
  if (object == nullptr) {
    return;
  }
  ChargeWork(kRunWork);
  if (run.surface->Mode() == TRasterSurfaceMode::Probe) {
    run.surface->NoteUnknownPaint();
    return;
  }
  std::unique_ptr<TShading> shading = TShading::Load(object, *colorManager_);
  if (shading == nullptr) {
    return;
  }
  int64_t work = shading->Work();
  const std::unique_ptr<TCairoPaint> paint = CreateShadingPaint(
      *shading, matrix_, run.surface->PixelWidth(), run.surface->PixelHeight(), work);
  ChargeWork(work);
  run.surface->SetFillAlpha(run.state.fillAlpha);
  run.surface->SetSoftMask(run.state.softMask);
  run.surface->PaintEverywhere(*paint);
}

std::shared_ptr<const TCairoPaint> TPDFRenderer::PatternPaint(TPDFContentRun& run, ByteView operand,
                                                              uint32_t colour) {
  if (run.surface->Mode() == TRasterSurfaceMode::Probe) {
    // Not made: whatever paints with it counts as not grey.
    return TCairoPaint::CreateEmpty();
  }
  const ByteString name = ParsedName(operand);
  TPDFObject* object =
      NamedResource(run.resources, "Pattern", name.starts_with('/') ? name.substr(1) : name);
  if (object == nullptr) {
    // An unknown pattern paints nothing.
    return TCairoPaint::CreateEmpty();
  }
  for (const TPaintCacheEntry& entry : paintCache_) {
    if (entry.pattern == object && entry.base == run.baseMatrix && entry.colour == colour) {
      return entry.paint;
    }
  }
  ChargeWork(kRunWork);
  std::unique_ptr<TPattern> pattern = TPattern::Load(object, *colorManager_);
  std::shared_ptr<const TCairoPaint> paint;
  if (pattern == nullptr) {
    paint = TCairoPaint::CreateEmpty();
  } else {
    // Pattern space maps to the default space of the page or form the pattern is used in.
    const TPDFMatrix toDevice = TPDFMatrix::Multiply(pattern->Matrix(), run.baseMatrix);
    if (pattern->Type() == TPatternType::Shading) {
      int64_t work = pattern->Shading()->Work();
      paint = CreateShadingPaint(*pattern->Shading(), toDevice, run.surface->PixelWidth(),
                                 run.surface->PixelHeight(), work, true);
      ChargeWork(work);
    } else {
      paint = TilingPaint(run, *pattern, toDevice, colour);
    }
  }
  // The oldest paints go first when the cache is full or holds too much memory.
  int64_t bytes = paint->Bytes();
  for (const TPaintCacheEntry& entry : paintCache_) {
    bytes += entry.paint->Bytes();
  }
  while (!paintCache_.empty() &&
         (paintCache_.size() >= kMaxCachedPaints || bytes > kMaxCachedBytes)) {
    bytes -= paintCache_.front().paint->Bytes();
    paintCache_.erase(paintCache_.begin());
  }
  if (paint->Bytes() <= kMaxCachedBytes) {
    paintCache_.push_back({object, run.baseMatrix, colour, paint});
  }
  return paint;
}

// The cell is drawn once into a tile covering one step in each direction, at about the device
// resolution, and repeated by Cairo. A cell whose box reaches past one step is drawn again
// shifted by whole steps, so what spills over wraps round into the tile.
std::shared_ptr<const TCairoPaint> TPDFRenderer::TilingPaint(TPDFContentRun& run, TPattern& pattern,
                                                             const TPDFMatrix& toDevice,
                                                             uint32_t colour) {
  TPDFStream* cell = pattern.Cell();
  if (std::find(patternsInProgress_.begin(), patternsInProgress_.end(), cell) !=
          patternsInProgress_.end() ||
      runDepth_ >= kMaxRunDepth) {
    // A cell that paints with its own pattern.
    return TCairoPaint::CreateEmpty();
  }
  TPDFMatrix inverse;
  if (!InvertMatrix(toDevice, inverse)) {
    return TCairoPaint::CreateEmpty();
  }
  const double xStep = std::fabs(pattern.XStep());
  const double yStep = std::fabs(pattern.YStep());
  const double xLength = xStep * std::hypot(toDevice.a, toDevice.b);
  const double yLength = yStep * std::hypot(toDevice.c, toDevice.d);
  if (!std::isfinite(xLength) || !std::isfinite(yLength) || !(xLength > 0) || !(yLength > 0)) {
    return TCairoPaint::CreateEmpty();
  }
  double tileWidth = std::clamp(std::ceil(xLength), 1.0, kMaxTileSide);
  double tileHeight = std::clamp(std::ceil(yLength), 1.0, kMaxTileSide);
  if (tileWidth * tileHeight > kMaxTilePixels) {
    const double shrink = std::sqrt(kMaxTilePixels / (tileWidth * tileHeight));
    tileWidth = std::max(1.0, std::floor(tileWidth * shrink));
    tileHeight = std::max(1.0, std::floor(tileHeight * shrink));
  }
  ChargeWork(kRunWork + static_cast<int64_t>(tileWidth * tileHeight));
  TCairoSurfacePtr tile(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(tileWidth),
                                                   static_cast<int>(tileHeight)));
  if (cairo_surface_status(tile.get()) != CAIRO_STATUS_SUCCESS) {
    return TCairoPaint::CreateEmpty();
  }
  const auto& box = pattern.BBox();
  // Pattern space to tile pixels: the step rectangle from the box's corner fills the tile.
  const TPDFMatrix toTile{
      tileWidth / xStep,           0, 0, tileHeight / yStep, -box[0] * tileWidth / xStep,
      -box[1] * tileHeight / yStep};
  const ByteString content = DecodeStreamFilters(*cell);
  ChargeWork(static_cast<int64_t>(content.size()));
  {
    // The tile is drawn whole: the page's sample says nothing about its pixels.
    TRenderSettings tileSettings = settings_;
    tileSettings.sampledGrid = 0;
    tileSettings.region = nullptr;
    TRasterSurface surface;
    surface.AttachLibrary(tile.get(), tileSettings);
    patternsInProgress_.push_back(cell);
    struct TPopPattern {
      std::vector<const TPDFStream*>& patterns;
      ~TPopPattern() { patterns.pop_back(); }
    } popPattern{patternsInProgress_};
    const TPDFMatrix savedMatrix = matrix_;
    const ByteString savedMessage = messageText_;
    const int32_t copiesX = static_cast<int32_t>(
        std::clamp(std::ceil((box[2] - box[0]) / xStep), 1.0, double(kMaxCellCopies)));
    const int32_t copiesY = static_cast<int32_t>(
        std::clamp(std::ceil((box[3] - box[1]) / yStep), 1.0, double(kMaxCellCopies / copiesX)));
    for (int32_t i = 0; i < copiesX; ++i) {
      for (int32_t j = 0; j < copiesY; ++j) {
        matrix_ = TPDFMatrix::Multiply({1, 0, 0, 1, -i * xStep, -j * yStep}, toTile);
        // The cell is clipped to its box.
        const TPDFClipHandle clip = surface.SaveClip();
        surface.NewPath();
        const std::unique_ptr<TCairoPath> boxPath =
            MappedBox(matrix_, box[0], box[1], box[2], box[3]);
        surface.MoveTo(boxPath->Points()[0].x, boxPath->Points()[0].y);
        for (size_t k = 1; k < boxPath->Points().size(); ++k) {
          surface.LineTo(boxPath->Points()[k].x, boxPath->Points()[k].y);
        }
        surface.ClosePath();
        surface.SetClip(1);
        surface.DiscardPath();
        // A fresh graphics state; an uncoloured cell paints only in the pattern's colour.
        savedState_ = TPDFGraphicsState();
        savedState_.matrixCopy = matrix_;
        if (pattern.Uncoloured()) {
          savedState_.fillColor = colour;
          savedState_.strokeColor = colour;
          uncolouredNextRun_ = true;
        }
        useSavedState_ = true;
        fallbackResources_ = run.resources;
        InterpretContent(surface, cell, &content, nullptr);
        uncolouredNextRun_ = false;
        surface.RestoreClip(clip);
      }
    }
    matrix_ = savedMatrix;
    // What goes wrong inside a cell stays with the cell.
    messageText_ = savedMessage;
  }
  cairo_surface_flush(tile.get());
  auto paint = TCairoPaint::CreateTile(std::move(tile));
  TPDFMatrix fromTile;
  if (!InvertMatrix(toTile, fromTile)) {
    return TCairoPaint::CreateEmpty();
  }
  paint->SetMatrix(TPDFMatrix::Multiply(fromTile, toDevice));
  return paint;
}
