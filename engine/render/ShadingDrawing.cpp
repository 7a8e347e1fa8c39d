// Shadings and patterns drawn by TPDFRenderer: the "sh" operator, shading patterns and tiling
// patterns as fill and stroke paints.
#include "render/ShadingDrawing.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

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
constexpr double kMaxSampleSide = 512;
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

// Adds the circle (cx, cy, r) of a space mapped by `m` to `path` as four Bezier arcs.
void AddCircle(TCairoPath& path, const TPDFMatrix& m, double cx, double cy, double r) {
  constexpr double k = 0.5522847498307936;  // 4/3 (sqrt 2 - 1): a quarter circle as a cubic
  const double offsets[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  path.StartFigure();
  for (int i = 0; i < 4; ++i) {
    const double* a = offsets[i];
    const double* b = offsets[(i + 1) % 4];
    const TCairoPoint p0 = ToDevice(m, cx + r * a[0], cy + r * a[1]);
    const TCairoPoint c1 = ToDevice(m, cx + r * (a[0] + k * b[0]), cy + r * (a[1] + k * b[1]));
    const TCairoPoint c2 = ToDevice(m, cx + r * (b[0] + k * a[0]), cy + r * (b[1] + k * a[1]));
    const TCairoPoint p1 = ToDevice(m, cx + r * b[0], cy + r * b[1]);
    path.AddBezier(p0.x, p0.y, c1.x, c1.y, c2.x, c2.y, p1.x, p1.y);
  }
  path.CloseFigure();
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

// Radial: where only one end extends and the start circle lies inside the end circle, the
// padded gradient is cut to the end circle or keeps out of the start circle; other cones with
// one extended end extend both or neither, as their larger end does.
std::unique_ptr<TCairoPaint> RadialPaint(const TShading& shading, const TPDFMatrix& toDevice,
                                         int32_t width, int32_t height) {
  const auto& c = shading.Coords();
  const bool start = shading.ExtendStart();
  const bool end = shading.ExtendEnd();
  const double centres = std::hypot(c[3] - c[0], c[4] - c[1]);
  const bool nested = centres + c[2] <= c[5];
  TCairoPaint::TExtend extend =
      start && end ? TCairoPaint::TExtend::Pad : TCairoPaint::TExtend::None;
  if (start != end) {
    extend = nested || (end ? c[5] >= c[2] : c[2] > c[5]) ? TCairoPaint::TExtend::Pad
                                                          : TCairoPaint::TExtend::None;
  }
  auto paint =
      TCairoPaint::CreateRadial(c[0], c[1], c[2], c[3], c[4], c[5], PaintStops(shading), extend);
  if (start != end && nested) {
    auto region = std::make_unique<TCairoPath>(TCairoFillMode::Alternate);
    if (!end) {
      AddCircle(*region, toDevice, c[3], c[4], c[5]);
    } else if (c[2] > 0) {
      region->AddLine(0, 0, width, 0);
      region->AddLine(width, 0, width, height);
      region->AddLine(width, height, 0, height);
      region->CloseFigure();
      AddCircle(*region, toDevice, c[0], c[1], c[2]);
    }
    if (!region->Ops().empty()) {
      paint->AddRegion(std::move(region));
    }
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
  work += int64_t{width} * height;
  auto paint = TCairoPaint::CreatePicture(picture, TCairoPaint::TExtend::Pad);
  const TPDFMatrix pictureToDomain{(d[1] - d[0]) / width, 0, 0, (d[3] - d[2]) / height, d[0], d[2]};
  paint->SetMatrix(TPDFMatrix::Multiply(pictureToDomain, domainToDevice));
  paint->AddRegion(MappedBox(domainToDevice, d[0], d[2], d[1], d[3]));
  return paint;
}

// True when the device box of `points` misses the raster.
template <size_t N>
bool OffRaster(const std::array<TCairoPoint, N>& points, size_t count, int32_t width,
               int32_t height) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (size_t i = 0; i < count; ++i) {
    x0 = std::min(x0, points[i].x);
    x1 = std::max(x1, points[i].x);
    y0 = std::min(y0, points[i].y);
    y1 = std::max(y1, points[i].y);
  }
  return x1 < 0 || y1 < 0 || x0 > width || y0 > height;
}

std::unique_ptr<TCairoPaint> MeshPaint(const TShading& shading, const TPDFMatrix& toDevice,
                                       int32_t width, int32_t height, int64_t& work) {
  auto paint = TCairoPaint::CreateMesh();
  for (const TShadingTriangle& triangle : shading.Triangles()) {
    std::array<TCairoPoint, 3> points;
    for (size_t i = 0; i < 3; ++i) {
      points[i] = ToDevice(toDevice, triangle.points[i].x, triangle.points[i].y);
    }
    if (!OffRaster(points, 3, width, height)) {
      paint->AddTriangle(points, triangle.colours);
    }
  }
  for (const TShadingPatch& patch : shading.Patches()) {
    std::array<TCairoPoint, 16> points;
    const size_t count = patch.hasInnerPoints ? 16 : 12;
    for (size_t i = 0; i < count; ++i) {
      points[i] = ToDevice(toDevice, patch.points[i].x, patch.points[i].y);
    }
    if (!OffRaster(points, count, width, height)) {
      paint->AddPatch(points, patch.hasInnerPoints, patch.colours);
    }
  }
  work += paint->MeshElements() * kMeshElementWork;
  if (paint->MeshElements() == 0) {
    return TCairoPaint::CreateEmpty();
  }
  return paint;
}

}  // namespace

std::unique_ptr<TCairoPaint> CreateShadingPaint(TShading& shading, const TPDFMatrix& toDevice,
                                                int32_t width, int32_t height, int64_t& work) {
  TPDFMatrix fromDevice;
  if (!InvertMatrix(toDevice, fromDevice)) {
    return TCairoPaint::CreateEmpty();
  }
  std::unique_ptr<TCairoPaint> paint;
  switch (shading.Type()) {
    case TShadingType::FunctionBased:
      return FunctionPaint(shading, toDevice, work);
    case TShadingType::Axial:
      paint = AxialPaint(shading, toDevice, fromDevice, width, height);
      paint->SetMatrix(toDevice);
      break;
    case TShadingType::Radial:
      paint = RadialPaint(shading, toDevice, width, height);
      paint->SetMatrix(toDevice);
      break;
    default:
      paint = MeshPaint(shading, toDevice, width, height, work);
      break;
  }
  if (const auto& box = shading.BBox(); box && !paint->IsEmpty()) {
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
                                 run.surface->PixelHeight(), work);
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
    TRasterSurface surface;
    surface.AttachLibrary(tile.get(), settings_);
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
