/*
 * Draws page content onto a raster through a graphics context, or only measures where it would
 * draw, in one of three modes that the Attach calls choose. Plain mode snaps points to whole
 * pixels and uses solid opaque pens and even-odd fills. Library mode adds fill rules, alpha,
 * dashes, joins, caps, paints, soft masks, saved clips and offscreen layers. Probe mode builds no
 * path: it tracks boxes of path points and of the clip, and marks in a sample region every area
 * that patterned or non-grey paint could reach. A path runs NewPath, MoveTo/LineTo/CurveTo, then
 * Paint or DiscardPath. A clip set by SetClip stays pending until its path ends and only then
 * takes effect.
 */
#include "render/RasterSurface.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/CairoPaint.h"
#include "render/PageRaster.h"
#include "render/SampleRegion.h"

namespace {

// An alpha of 0 to 1 as a byte (halves to even); out-of-range values are clamped and a value
// that is not a number counts as opaque.
uint32_t AlphaByte(double alpha) {
  // std::clamp would pass a NaN through unchanged, so NaN has to be caught before clamping.
  if (std::isnan(alpha)) {
    return 255;
  }
  // Example: alpha 0.5 gives 127.5, which rounds to the even 128; alpha 1.5 clamps to 1 and gives
  // 255; -0.2 gives 0.
  return static_cast<uint32_t>(RoundHalfEven(std::clamp(alpha, 0.0, 1.0) * 255.0L));
}

// A colour red + 256 green + 65536 blue with an alpha byte, for the graphics layer.
TCairoColor LibraryColor(uint32_t color, uint32_t alpha) {
  // Moves the input's low red byte to bits 16-23, keeps green in bits 8-15, moves blue to bits 0-7
  // and puts alpha on top. For example, red 0x0000FF with alpha 255 becomes 0xFFFF0000.
  return alpha << 24 | (color & 0xFF) << 16 | ((color >> 8) & 0xFF) << 8 | ((color >> 16) & 0xFF);
}

}  // namespace

TRasterSurface::TRasterSurface() {
  // Room for saved clip regions, so the first hundred SaveClip calls in Library mode do not
  // reallocate.
  savedRegions_.reserve(100);
}

TRasterSurface::~TRasterSurface() = default;

void TRasterSurface::AttachPlain(_cairo_surface* canvas) {
  // A path left open from an earlier attachment is dropped, so drawing begins with no path.
  path_.reset();
  canvas_ = canvas;
  mode_ = TRasterSurfaceMode::Plain;
  // Plain drawing is hard-edged and nearest-neighbour whatever the settings say. If no context can
  // be created, graphics_ stays null, and Paint and DrawBitmapRect then draw nothing.
  graphics_ = TCairoGraphics::Create(canvas);
  if (graphics_) {
    graphics_->SetSmoothingMode(TCairoSmoothingMode::None);
    graphics_->SetInterpolationMode(TCairoInterpolationMode::NearestNeighbor);
  }
}

void TRasterSurface::AttachLibrary(_cairo_surface* canvas, const TRenderSettings& settings) {
  path_.reset();
  // Kept before the context check, because SetQualityModes and the image drawing read these flags
  // later.
  antiAlias_ = settings.antiAlias;
  smoothImages_ = settings.smoothImages;
  canvas_ = canvas;
  mode_ = TRasterSurfaceMode::Library;
  graphics_ = TCairoGraphics::Create(canvas);
  if (!graphics_) {
    // The library cannot draw on this target: fall back to plain drawing.
    AttachPlain(canvas);
    return;
  }
  graphics_->SetImageConversion(settings.imageConversion);
  // With a region, Shows consults it and the context learns which rows are sampled. Without one,
  // region_ is null, so every area shows, and a positive sampled grid gives row flags computed
  // from the height alone.
  region_ = settings.region.get();
  if (region_ != nullptr) {
    graphics_->SetSampledRows(region_->RowFlags());
  } else if (settings.sampledGrid > 0) {
    graphics_->SetSampledRows(SampledRowFlags(graphics_->Height(), settings.sampledGrid));
  }
  // Comes last because it reads antiAlias_, which was set above.
  SetQualityModes();
}

void TRasterSurface::AttachProbe(TSampleRegion& region) {
  path_.reset();
  // Probe mode draws nothing. With no context and no canvas, the pixel-size queries return 0 and
  // every Library-only branch is skipped.
  graphics_.reset();
  canvas_ = nullptr;
  region_ = nullptr;
  mode_ = TRasterSurfaceMode::Probe;
  probeRegion_ = &region;
  probePath_ = TProbeBox();
  probePathOpen_ = false;
  // The clip starts unbounded. Handle 0 means nothing has been saved yet, so the first SaveClip
  // stores an entry.
  probeClip_ = TProbeBox::Everywhere();
  probeClips_.clear();
  probeClipHandle_ = 0;
}

bool TRasterSurface::ProbeGoesOn() const {
  // With no region the probe always goes on. Once the region is marked whole, further painting
  // cannot add anything, so it stops.
  return probeRegion_ == nullptr || !probeRegion_->IsEverything();
}

// ---- Boxes of the probe ----

TRasterSurface::TProbeBox TRasterSurface::TProbeBox::Everywhere() {
  // A non-empty box with infinite bounds; ProbeMark turns it into marking everything.
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  return {-kInfinity, -kInfinity, kInfinity, kInfinity, false};
}

void TRasterSurface::TProbeBox::Add(double x, double y) {
  // The first point makes a zero-size box, and later points only grow it.
  if (empty) {
    x0 = x1 = x;
    y0 = y1 = y;
    empty = false;
    return;
  }
  // A coordinate that is not a number stays one, and its box then reaches everywhere.
  x0 = std::isnan(x) ? x : std::min(x0, x);
  // Example: the points (1,2) and then (5,-3) give x0 1, x1 5, y0 -3, y1 2.
  x1 = std::isnan(x) ? x : std::max(x1, x);
  y0 = std::isnan(y) ? y : std::min(y0, y);
  y1 = std::isnan(y) ? y : std::max(y1, y);
}

TRasterSurface::TProbeBox TRasterSurface::TProbeBox::Widened(double reach) const {
  // An empty box stays empty, so a path without points marks nothing, even with a thick pen.
  // Example: x 10..20 widened by 2 becomes 8..22.
  return empty ? *this : TProbeBox{x0 - reach, y0 - reach, x1 + reach, y1 + reach, false};
}

TRasterSurface::TProbeBox TRasterSurface::TProbeBox::Intersect(const TProbeBox& other) const {
  // A box with a NaN bound is never used to narrow: the other box is returned as it is. Either
  // side empty gives an empty result.
  if (empty || other.empty) {
    return TProbeBox();
  }
  if (std::isnan(x0 + y0 + x1 + y1)) {
    return other;
  }
  if (std::isnan(other.x0 + other.y0 + other.x1 + other.y1)) {
    return *this;
  }
  const TProbeBox box{std::max(x0, other.x0), std::max(y0, other.y0), std::min(x1, other.x1),
                      std::min(y1, other.y1), false};
  // Disjoint boxes give an empty box, while boxes that share only an edge still meet. Example: x
  // 0..10 and x 5..20 (same y) give x 5..10.
  return box.x0 <= box.x1 && box.y0 <= box.y1 ? box : TProbeBox();
}

// Marks the samples a painting order within `box` may reach: within the clip's box as well.
void TRasterSurface::ProbeMark(const TProbeBox& box) {
  // Only the part inside the current probe clip can change any pixel.
  const TProbeBox within = box.Intersect(probeClip_);
  if (within.empty) {
    return;
  }
  // A box with a NaN bound, or with all four bounds infinite, cannot be passed on as coordinates,
  // so the whole region is marked instead.
  if (std::isnan(within.x0 + within.y0 + within.x1 + within.y1) ||
      (std::isinf(within.x0) && std::isinf(within.y0) && std::isinf(within.x1) &&
       std::isinf(within.y1))) {
    probeRegion_->AddEverything();
    return;
  }
  probeRegion_->AddBox(within.x0, within.y0, within.x1, within.y1);
}

void TRasterSurface::NoteUnknownPaint() {
  if (mode_ == TRasterSurfaceMode::Probe) {
    // Paint whose extent is not measured marks all of the current clip, since Everywhere
    // intersected with the clip is the clip box.
    ProbeMark(TProbeBox::Everywhere());
  }
}

void TRasterSurface::NoteUnmeasuredOutlines() {
  // The open path becomes unbounded, so its paint marks the whole clip. With no open path, nothing
  // changes.
  if (mode_ == TRasterSurfaceMode::Probe && probePathOpen_) {
    probePath_ = TProbeBox::Everywhere();
  }
}

void TRasterSurface::NotePaintBox(double x0, double y0, double x1, double y1) {
  if (mode_ == TRasterSurfaceMode::Probe) {
    // Add takes the minimum and maximum, so the corners may come in either order.
    TProbeBox box;
    box.Add(x0, y0);
    box.Add(x1, y1);
    ProbeMark(box);
  }
}

void TRasterSurface::NoteStencilPaint(uint32_t color, double x0, double y0, double x1, double y1) {
  // Follows the same test as ProbePaint: grey stencils without a fill paint leave the region
  // unmarked.
  if (fillPaint_ != nullptr || !IsGreyColour(color)) {
    NotePaintBox(x0, y0, x1, y1);
  }
}

void TRasterSurface::ProbePoint(double x, double y) {
  probePath_.Add(x, y);
}

void TRasterSurface::ProbePaint(uint32_t color, const TCairoPaint* paint, double reach) {
  // Only a paint, or a colour that IsGreyColour rejects, marks the region. The path box grows by
  // the given reach: the pen reach for strokes, 0 for fills.
  if (paint != nullptr || !IsGreyColour(color)) {
    ProbeMark(probePath_.Widened(reach));
  }
}

// The open path's end, as the graphics library would end it: a pending clip is intersected with
// the path (with the box of its points) when a path is open.
void TRasterSurface::ProbeEndPath(bool painted) {
  // The clip settles only when the path is painted or a path is open. A discard with no NewPath
  // before it leaves the clip pending for a later path. A painted end with no open path clears the
  // pending clip without narrowing it.
  if (clipPending_ && (painted || probePathOpen_)) {
    clipPending_ = false;
    if (probePathOpen_) {
      probeClip_ = probeClip_.Intersect(probePath_);
      probeClipChanged_ = true;
      // Both flags make the next SaveClip push the narrowed clip instead of handing back the old
      // handle.
      probeClipHandle_ = 0;
    }
  }
  // The path box is cleared on every end, so the next path starts empty.
  probePath_ = TProbeBox();
  probePathOpen_ = false;
}

double TRasterSurface::StrokeReach() const {
  // Pens thinner than a pixel draw one pixel wide. A miter joint sticks out at most the miter
  // limit times half the pen (joins other than round and bevel are miters); a square cap half
  // the pen's diagonal.
  const double half = std::max(penWidth_, 1.0) / 2;
  // Join codes 1 and 2 are round and bevel, as in Pen. Example: a pen of width 4 with a miter join
  // and limit 10 reaches 2 × 10 = 20. A round join reaches 2 × √2 ≈ 2.83, and the √2 floor covers
  // a square cap.
  const double miter = lineJoin_ == 1 || lineJoin_ == 2 ? 1.0 : miterLimit_;
  // std::max keeps a NaN width, so a NaN pen or miter limit gives an unbounded reach, and the
  // stroke marks or shows everywhere.
  if (std::isnan(half) || std::isnan(miter)) {
    return std::numeric_limits<double>::infinity();
  }
  return half * std::max(miter, std::sqrt(2.0));
}

bool TRasterSurface::Shows(double x0, double y0, double x1, double y1) const {
  // Without a region every area shows; otherwise Meets decides.
  return region_ == nullptr || region_->Meets(x0, y0, x1, y1);
}

bool TRasterSurface::PaintShows(double x0, double y0, double x1, double y1, bool stroke) const {
  // Strokes grow the path's box by the pen reach on every side, while fills use the box as it is.
  const double reach = stroke ? StrokeReach() : 0;
  return Shows(x0 - reach, y0 - reach, x1 + reach, y1 + reach);
}

bool TRasterSurface::ShowsParallelogram(const std::array<double, 6>& points) const {
  // Corners that are not finite cannot be boxed, so such images always count as showing.
  if (region_ == nullptr ||
      !std::all_of(points.begin(), points.end(), [](double v) { return std::isfinite(v); })) {
    return true;
  }
  // The fourth corner lies opposite the first.
  const double x4 = points[2] + points[4] - points[0];
  const double y4 = points[3] + points[5] - points[1];
  return Shows(std::min({points[0], points[2], points[4], x4}),
               std::min({points[1], points[3], points[5], y4}),
               std::max({points[0], points[2], points[4], x4}),
               std::max({points[1], points[3], points[5], y4}));
}

// The smoothing and interpolation of the settings: anti-aliased and smooth, or hard-edged and
// nearest-neighbour.
void TRasterSurface::SetQualityModes() {
  // Also restores the modes after image drawing has changed them for a while; it is reached only
  // in Library mode, where graphics_ is set.
  graphics_->SetSmoothingMode(antiAlias_ ? TCairoSmoothingMode::AntiAlias
                                         : TCairoSmoothingMode::None);
  graphics_->SetInterpolationMode(antiAlias_ ? TCairoInterpolationMode::Bicubic
                                             : TCairoInterpolationMode::NearestNeighbor);
}

int32_t TRasterSurface::PixelWidth() const {
  // Zero when no canvas is attached, as in Probe mode.
  return canvas_ == nullptr ? 0 : cairo_image_surface_get_width(canvas_);
}

int32_t TRasterSurface::PixelHeight() const {
  return canvas_ == nullptr ? 0 : cairo_image_surface_get_height(canvas_);
}

void TRasterSurface::SetDash(const std::vector<float>& dashes, double offset) {
  // Only Library pens use these; Plain pens are always solid.
  dashes_ = dashes;
  dashOffset_ = offset;
}

void TRasterSurface::SetFillRule(int32_t rule) {
  fillRule_ = rule;
  // An open Library path takes the new rule at once. Rule 1 is nonzero winding, and any other
  // value is even-odd.
  if (mode_ == TRasterSurfaceMode::Library && path_) {
    path_->SetFillMode(rule == 1 ? TCairoFillMode::Winding : TCairoFillMode::Alternate);
  }
}

void TRasterSurface::SetClip(int32_t rule) {
  // The clip uses the fill rule of the path that forms it. clipChanged_ makes the next Library
  // SaveClip store a new region.
  SetFillRule(rule);
  clipPending_ = true;
  clipChanged_ = true;
}

TPDFClipHandle TRasterSurface::SaveClip() {
  if (mode_ == TRasterSurfaceMode::Probe) {
    // A new entry is pushed only if the clip has changed or nothing has been saved; otherwise the
    // last handle is reused. Handles are 1-based indices into probeClips_. Once the handle type's
    // maximum is reached, the list stops growing and the last handle comes back.
    if ((probeClipChanged_ || probeClipHandle_ == 0) &&
        probeClips_.size() < std::numeric_limits<TPDFClipHandle>::max()) {
      probeClips_.push_back(probeClip_);
      probeClipHandle_ = static_cast<TPDFClipHandle>(probeClips_.size());
      probeClipChanged_ = false;
    }
    return probeClipHandle_;
  }
  if (mode_ != TRasterSurfaceMode::Library) {
    // Plain mode saves no clip, and the handle 0 it returns never restores anything.
    return 0;
  }
  // An unchanged clip, or a full list, returns the handle already in force, so repeated saves do
  // not pile up copies.
  if (!clipChanged_ || savedRegions_.size() >= std::numeric_limits<TPDFClipHandle>::max()) {
    return currentClipRegion_;
  }
  clipChanged_ = false;
  // Handle n refers to savedRegions_[n - 1], so the first save returns 1.
  savedRegions_.push_back(graphics_->GetClip());
  currentClipRegion_ = static_cast<TPDFClipHandle>(savedRegions_.size());
  return currentClipRegion_;
}

void TRasterSurface::RestoreClip(TPDFClipHandle handle) {
  if (mode_ == TRasterSurfaceMode::Probe) {
    // A handle of 0, or one beyond the saved list, is ignored and the clip stays as it is.
    if (handle != 0 && handle <= probeClips_.size()) {
      probeClip_ = probeClips_[handle - 1];
      probeClipHandle_ = handle;
      probeClipChanged_ = false;
    }
    return;
  }
  // Restoring the handle already in force is skipped, which avoids resetting the clip on the
  // context.
  if (mode_ != TRasterSurfaceMode::Library || handle == currentClipRegion_ || handle == 0 ||
      handle > savedRegions_.size()) {
    return;
  }
  currentClipRegion_ = handle;
  graphics_->SetClipRegion(savedRegions_[handle - 1]);
}

// ---- Path building ----

void TRasterSurface::NewPath() {
  // The probe starts a fresh empty box, which MoveTo, LineTo and CurveTo then fill.
  if (mode_ == TRasterSurfaceMode::Probe) {
    probePath_ = TProbeBox();
    probePathOpen_ = true;
    return;
  }
  if (mode_ == TRasterSurfaceMode::NotAttached) {
    return;
  }
  // Plain drawing always fills by the even-odd rule.
  const TCairoFillMode fillMode = mode_ == TRasterSurfaceMode::Library && fillRule_ == 1
                                      ? TCairoFillMode::Winding
                                      : TCairoFillMode::Alternate;
  // The previous path is parked as the spare and reused just below, so a new path is allocated
  // only the first time.
  ClosePathObject();
  if (sparePath_) {
    path_ = std::move(sparePath_);
    path_->Reset(fillMode);
  } else {
    path_ = std::make_unique<TCairoPath>(fillMode);
  }
}

// Lets go of the open path, keeping its storage for the next (text draws a path per string).
void TRasterSurface::ClosePathObject() {
  if (path_) {
    // Moving into an occupied spare frees the older path, so at most one spare is kept.
    sparePath_ = std::move(path_);
  }
}

void TRasterSurface::MoveTo(double x, double y) {
  currentX_ = x;
  currentY_ = y;
  // A drawn path only starts a new figure here. The point itself enters the path with the next
  // LineTo or CurveTo, which read currentX_ and currentY_.
  if (path_) {
    path_->StartFigure();
  } else if (mode_ == TRasterSurfaceMode::Probe) {
    // A lone move still adds its point, so it takes part in the probe box.
    ProbePoint(x, y);
  }
}

// Plain drawing works on whole pixels.
void TRasterSurface::PlainPoint(double& x, double& y) const {
  // Non-finite coordinates pass through unrounded. Example: 2.5 rounds to 2 and 3.5 to 4.
  if (mode_ == TRasterSurfaceMode::Plain && std::isfinite(x) && std::isfinite(y)) {
    x = static_cast<double>(RoundHalfEven(x));
    y = static_cast<double>(RoundHalfEven(y));
  }
}

void TRasterSurface::LineTo(double x, double y) {
  if (path_) {
    // Copies are snapped, so the stored current point stays unrounded for the next segment.
    double x0 = currentX_;
    double y0 = currentY_;
    double x1 = x;
    double y1 = y;
    PlainPoint(x0, y0);
    PlainPoint(x1, y1);
    path_->AddLine(x0, y0, x1, y1);
  } else if (mode_ == TRasterSurfaceMode::Probe) {
    ProbePoint(currentX_, currentY_);
    ProbePoint(x, y);
  }
  currentX_ = x;
  currentY_ = y;
}

void TRasterSurface::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (path_) {
    // The segment starts at the current point, and in Plain mode all four points are snapped.
    double points[8] = {currentX_, currentY_, x1, y1, x2, y2, x3, y3};
    for (int i = 0; i < 8; i += 2) {
      PlainPoint(points[i], points[i + 1]);
    }
    path_->AddBezier(points[0], points[1], points[2], points[3], points[4], points[5], points[6],
                     points[7]);
  } else if (mode_ == TRasterSurfaceMode::Probe) {
    // The curve lies within the box of its control points.
    ProbePoint(currentX_, currentY_);
    ProbePoint(x1, y1);
    ProbePoint(x2, y2);
    ProbePoint(x3, y3);
  }
  // The end point becomes current even when no path is open.
  currentX_ = x3;
  currentY_ = y3;
}

void TRasterSurface::QuadTo(double cx, double cy, double x, double y) {
  // The cubic with the same curve: control points two thirds of the way to the quadratic's.
  const double x0 = currentX_;
  const double y0 = currentY_;
  // Example: from (0,0) with control (3,3) to (6,0), the cubic controls are (2,2) and (4,2).
  CurveTo(x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0), cx + 1.0 / 3.0 * (x - cx),
          cy + 1.0 / 3.0 * (y - cy), x, y);
}

void TRasterSurface::ClosePath() {
  // Closing adds no point outside the probe box, so Probe mode has nothing to do.
  if (path_) {
    path_->CloseFigure();
  }
}

// ---- Painting ----

// A path of exactly one line gets a zero-length line at the current point, so that its ends are
// drawn like those of any other path.
void TRasterSurface::BeforePainting() {
  if (path_ && path_->PointCount() == 2) {
    path_->AddLine(currentX_, currentY_, currentX_, currentY_);
  }
}

void TRasterSurface::ApplyPendingClip() {
  if (!clipPending_) {
    return;
  }
  clipPending_ = false;
  // Outside Library mode the flag is still cleared, so Plain drawing never clips.
  if (mode_ != TRasterSurfaceMode::Library) {
    return;
  }
  if (path_) {
    graphics_->SetClipPath(*path_);
  }
  // The context's clip now matches no saved region, and handle 0 makes sure the next RestoreClip
  // of any saved handle is not skipped as a no-op.
  currentClipRegion_ = 0;
}

TCairoColor TRasterSurface::FillColor() const {
  // Plain fills are always opaque; only Library fills carry the fill alpha.
  return LibraryColor(fillColor_,
                      mode_ == TRasterSurfaceMode::Library ? AlphaByte(fillAlpha_) : 255);
}

TCairoPen TRasterSurface::Pen() const {
  TCairoPen pen;
  if (mode_ == TRasterSurfaceMode::Plain) {
    // Plain pens: solid, opaque, round ends and joins, a whole number of pixels wide.
    pen.color = LibraryColor(strokeColor_, 255);
    // Example: width 0.3 gives 1, 2.5 gives 2 (half to even) and -3 gives 3. A NaN or infinite
    // width passes through.
    pen.width = std::isfinite(penWidth_)
                    ? std::max<double>(1, static_cast<double>(RoundHalfEven(std::fabs(penWidth_))))
                    : penWidth_;
    pen.cap = TCairoLineCap::Round;
    pen.join = TCairoLineJoin::Round;
    return pen;
  }
  pen.color = LibraryColor(strokeColor_, AlphaByte(strokeAlpha_));
  pen.width = penWidth_;
  // Join and cap codes 0 to 2 choose the styles below, and any other code leaves the pen's own
  // default.
  pen.dashes = dashes_;
  pen.dashOffset = dashOffset_;
  switch (lineJoin_) {
    case 0:
      pen.join = TCairoLineJoin::Miter;
      break;
    case 1:
      pen.join = TCairoLineJoin::Round;
      break;
    case 2:
      pen.join = TCairoLineJoin::Bevel;
      break;
    default:
      break;
  }
  switch (lineCap_) {
    case 0:
      pen.cap = TCairoLineCap::Flat;
      break;
    case 1:
      pen.cap = TCairoLineCap::Round;
      break;
    case 2:
      pen.cap = TCairoLineCap::Square;
      break;
    default:
      break;
  }
  pen.miterLimit = miterLimit_;
  return pen;
}

void TRasterSurface::Paint(bool fill, bool stroke) {
  // The probe draws nothing and marks fill and stroke separately, the stroke grown by its pen
  // reach; then the path ends as painted.
  if (mode_ == TRasterSurfaceMode::Probe) {
    if (fill) {
      ProbePaint(fillColor_, fillPaint_.get(), 0);
    }
    if (stroke) {
      ProbePaint(strokeColor_, strokePaint_.get(), StrokeReach());
    }
    ProbeEndPath(true);
    return;
  }
  // Pads a one-line path before the box test, so the test sees the extra segment.
  BeforePainting();
  // Only when there is a region: a painting whose box (grown by the pen reach when stroking)
  // misses every sample is dropped, but the pending clip below still applies.
  if (path_ && graphics_ && path_->PointCount() > 0 && region_ != nullptr) {
    // A painting order that reaches no sample of the region changes no pixel the verdict reads
    // that is not grey anyway.
    if (!PaintShows(path_->MinX(), path_->MinY(), path_->MaxX(), path_->MaxY(), stroke)) {
      fill = stroke = false;
    }
  }
  if (path_ && graphics_) {
    // The fill is drawn first, so the stroke lies over it. Paints such as patterns are used only
    // in Library mode.
    const bool library = mode_ == TRasterSurfaceMode::Library;
    if (fill) {
      graphics_->FillPath(FillColor(), *path_, library ? fillPaint_.get() : nullptr);
    }
    if (stroke) {
      graphics_->DrawPath(Pen(), *path_, library ? strokePaint_.get() : nullptr);
    }
  }
  // The clip is applied after painting, so the path does not clip its own paint; only then is the
  // path parked.
  ApplyPendingClip();
  ClosePathObject();
}

void TRasterSurface::StrokePath() {
  Paint(false, true);
}

void TRasterSurface::FillPath() {
  Paint(true, false);
}

void TRasterSurface::FillStrokePath() {
  Paint(true, true);
}

void TRasterSurface::DiscardPath() {
  // Ends the probe path unpainted, so a pending clip is taken only if a path was opened.
  if (mode_ == TRasterSurfaceMode::Probe) {
    ProbeEndPath(false);
    return;
  }
  BeforePainting();
  // Without an open path, a pending clip stays pending for the next path.
  if (path_) {
    ApplyPendingClip();
    ClosePathObject();
  }
}

// ---- Layers ----

TPixelBox TRasterSurface::LayerBox(double x0, double y0, double x1, double y1) {
  // Other modes get an empty box, which BeginLayer refuses.
  if (mode_ != TRasterSurfaceMode::Library) {
    return {};
  }
  return TPixelBox::Covering(x0, y0, x1, y1, graphics_->ClipBox());
}

bool TRasterSurface::BeginLayer(const TPixelBox& box, const uint32_t* backdrop) {
  // Refused in other modes, for an empty box, past kMaxLayerDepth nested layers, or when the
  // pixels of all open layers would pass kMaxLayerPixels.
  if (mode_ != TRasterSurfaceMode::Library || box.IsEmpty() || layers_.size() >= kMaxLayerDepth ||
      layerPixels_ + box.Area() > kMaxLayerPixels) {
    return false;
  }
  TCairoSurfacePtr surface =
      CreateLayerSurface(box, backdrop != nullptr ? LibraryColor(*backdrop, 255) : 0);
  if (!surface) {
    return false;
  }
  std::unique_ptr<TCairoGraphics> graphics =
      TCairoGraphics::CreateOnLayer(surface.get(), graphics_->Width(), graphics_->Height());
  if (!graphics) {
    return false;
  }
  graphics->SetSmoothingMode(graphics_->SmoothingMode());
  graphics->SetInterpolationMode(graphics_->InterpolationMode());
  graphics->SetImageConversion(graphics_->ImageConversion());
  graphics->SetClipRegion(graphics_->GetClip());
  // The parent context, its clip handle and flag, and the layer's area are stacked so that
  // PopLayer can restore them.
  layers_.push_back(
      {std::move(graphics_), std::move(surface), currentClipRegion_, clipChanged_, box.Area()});
  layerPixels_ += box.Area();
  graphics_ = std::move(graphics);
  return true;
}

TCairoSurfacePtr TRasterSurface::PopLayer() {
  if (layers_.empty()) {
    return nullptr;
  }
  TLayer layer = std::move(layers_.back());
  layers_.pop_back();
  // The layer's pixels go back to the budget that BeginLayer checks.
  layerPixels_ -= layer.pixels;
  // The layer's own context goes first, so that everything drawn has reached its surface.
  graphics_ = std::move(layer.below);
  // The clip handle and flag from the time of BeginLayer return along with the parent context.
  currentClipRegion_ = layer.clipRegion;
  clipChanged_ = layer.clipChanged;
  return std::move(layer.surface);
}

void TRasterSurface::EndLayer(double alpha, const TCairoSoftMask& mask) {
  if (const TCairoSurfacePtr surface = PopLayer()) {
    // The popped surface is composited onto the parent with the given constant alpha under the
    // mask.
    graphics_->SetSoftMask(mask);
    graphics_->PaintLayer(surface.get(), alpha);
  }
}

TCairoSoftMask TRasterSurface::EndLayerAsMask(bool luminosity,
                                              const std::array<uint8_t, 256>& transfer) {
  // When no layer is open, an empty mask comes back.
  const TCairoSurfacePtr surface = PopLayer();
  return surface ? TCairoSoftMask::FromLayer(surface.get(), luminosity, transfer)
                 : TCairoSoftMask();
}

void TRasterSurface::DiscardLayer() {
  // The layer's drawing is thrown away: its surface is released without being painted.
  PopLayer();
}

void TRasterSurface::SetSoftMask(const TCairoSoftMask& mask) {
  // The mask is set only when it differs from the current one, and only in Library mode.
  if (mode_ == TRasterSurfaceMode::Library && !(graphics_->SoftMask() == mask)) {
    graphics_->SetSoftMask(mask);
  }
}

TCairoRegion TRasterSurface::CurrentClip() const {
  // Other modes report an empty region.
  return mode_ == TRasterSurfaceMode::Library ? graphics_->GetClip() : TCairoRegion();
}

// ---- Images ----

void TRasterSurface::DrawPicture(const TPDFPicture& picture, double x1, double y1, double x2,
                                 double y2, double x3, double y3) {
  // Pictures take the same route as image streams.
  DrawImageStream(picture, x1, y1, x2, y2, x3, y3);
}

void TRasterSurface::DrawImageStream(const TPDFPicture& image, double x1, double y1, double x2,
                                     double y2, double x3, double y3) {
  // The image area is not measured, so the probe marks all of the clip; only Library mode draws
  // images.
  NoteUnknownPaint();
  if (mode_ != TRasterSurfaceMode::Library) {
    return;
  }
  if (const auto decoded = TCairoImage::Create(image)) {
    DrawOnPoints(*decoded, {x1, y1, x2, y2, x3, y3}, image.width, image.height);
  }
}

void TRasterSurface::DrawStencilStream(const TPDFPicture& image, double x1, double y1, double x2,
                                       double y2, double x3, double y3) {
  NoteUnknownPaint();
  if (mode_ != TRasterSurfaceMode::Library) {
    return;
  }
  // Without a fill paint the stencil is drawn as an ordinary image; with one, the paint is handed
  // to the drawing call.
  if (!fillPaint_) {
    DrawImageStream(image, x1, y1, x2, y2, x3, y3);
    return;
  }
  if (!ShowsParallelogram({x1, y1, x2, y2, x3, y3})) {
    return;
  }
  if (const auto decoded = TCairoImage::Create(image)) {
    if (!smoothImages_) {
      graphics_->SetSmoothingMode(TCairoSmoothingMode::None);
      graphics_->SetInterpolationMode(TCairoInterpolationMode::NearestNeighbor);
    }
    graphics_->DrawImagePointsRect(*decoded, x1, y1, x2, y2, x3, y3, 0, 0, image.width,
                                   image.height, fillPaint_.get());
    // Puts back the modes that the lines above may have switched.
    SetQualityModes();
  }
}

void TRasterSurface::PaintEverywhere(const TCairoPaint& paint) {
  NoteUnknownPaint();
  // Covers the whole canvas with the paint, using colour bytes 0 and the fill alpha.
  if (mode_ != TRasterSurfaceMode::Library || !graphics_) {
    return;
  }
  const double width = cairo_image_surface_get_width(canvas_);
  const double height = cairo_image_surface_get_height(canvas_);
  // A rectangle the pixel size of the canvas, filled by nonzero winding.
  TCairoPath whole(TCairoFillMode::Winding);
  whole.AddLine(0, 0, width, 0);
  whole.AddLine(width, 0, width, height);
  whole.AddLine(width, height, 0, height);
  whole.CloseFigure();
  graphics_->FillPath(LibraryColor(0, AlphaByte(fillAlpha_)), whole, &paint);
}

void TRasterSurface::DrawImageStreamKeyed(const TPDFPicture& image, int32_t sourceWidth,
                                          int32_t sourceHeight, uint32_t lowKey, uint32_t highKey,
                                          double x1, double y1, double x2, double y2, double x3,
                                          double y3) {
  NoteUnknownPaint();
  if (mode_ != TRasterSurfaceMode::Library) {
    return;
  }
  // The key range goes to CreateKeyed, and the caller's source size, not the image's, sets the
  // rectangle that is sampled.
  if (const auto decoded = TCairoImage::CreateKeyed(image, lowKey, highKey)) {
    DrawOnPoints(*decoded, {x1, y1, x2, y2, x3, y3}, sourceWidth, sourceHeight);
  }
}

// Parallelogram drawing: hard edges and nearest-neighbour sampling unless smooth images are
// asked for, then back to the modes of the settings.
void TRasterSurface::DrawOnPoints(TCairoImage& image, const std::array<double, 6>& points,
                                  int32_t sourceWidth, int32_t sourceHeight) {
  // Images that miss every sample of the region are skipped without drawing.
  if (!ShowsParallelogram(points)) {
    return;
  }
  if (!smoothImages_) {
    graphics_->SetSmoothingMode(TCairoSmoothingMode::None);
    graphics_->SetInterpolationMode(TCairoInterpolationMode::NearestNeighbor);
  }
  // The whole source rectangle, from 0,0 to its width and height, is mapped onto the
  // parallelogram.
  graphics_->DrawImagePointsRect(image, points[0], points[1], points[2], points[3], points[4],
                                 points[5], 0, 0, sourceWidth, sourceHeight);
  SetQualityModes();
}

void TRasterSurface::DrawBitmapRect(const TPDFPicture& bitmap, double x, double y, double width,
                                    double height) {
  NoteUnknownPaint();
  // Library mode draws the bitmap scaled into the rectangle as given.
  if (mode_ == TRasterSurfaceMode::Library) {
    if (const auto decoded = TCairoImage::Create(bitmap)) {
      graphics_->DrawImageRect(*decoded, x, y, width, height);
    }
    return;
  }
  // Plain copying needs a context and finite coordinates, and other modes draw nothing.
  if (mode_ != TRasterSurfaceMode::Plain || !graphics_ || !std::isfinite(x) || !std::isfinite(y) ||
      !std::isfinite(width) || !std::isfinite(height)) {
    return;
  }
  // A plain copy of the pixels into the rectangle rounded to whole pixels.
  if (const auto decoded = TCairoImage::CreateOpaque(bitmap)) {
    // Each edge is rounded on its own, so the size follows the rounded edges. Example: x 0.5 with
    // width 1 gives left 0 and right 2 (1.5 rounds to 2), a copy two pixels wide.
    const double left = static_cast<double>(RoundHalfEven(x));
    const double top = static_cast<double>(RoundHalfEven(y));
    const double right = static_cast<double>(RoundHalfEven(static_cast<long double>(x) + width));
    const double bottom = static_cast<double>(RoundHalfEven(static_cast<long double>(y) + height));
    graphics_->DrawImageRect(*decoded, left, top, right - left, bottom - top);
  }
}
