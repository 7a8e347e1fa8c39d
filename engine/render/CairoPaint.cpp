/*
 * Turns paint descriptions into owned Cairo patterns: solid colours, linear and radial gradients,
 * meshes of patches and triangles, scaled pictures and repeating tiles. Each factory returns a
 * paint whose pattern stays null (IsEmpty) when its input is non-finite or unusable, so callers
 * never see a failed build. A mesh paint starts empty and takes AddPatch and AddTriangle calls
 * before use. SetMatrix then composes the device placement with whatever matrix the pattern
 * already holds, and empties the paint if that fails. Bytes sums the surface and per-patch
 * estimates, and the under chain and regions let one paint sit above others.
 */
#include "render/CairoPaint.h"

#include <cairo.h>

#include <cmath>
#include <cstring>

namespace {

// Largest coordinate a paint's points may have in device pixels; Cairo holds mesh geometry in
// fixed point and subdivides patches by their size, so farther points are not drawn.
constexpr double kMaxMeshCoordinate = 1 << 22;

// What Cairo keeps of one patch: 16 points and 4 colours in doubles.
constexpr int64_t kMeshElementBytes = 16 * 16 + 4 * 32;

// One 8-bit channel as 0..1: shift 0 is red, 8 green, 16 blue. For 0x0080FF, shift 0 gives 255/255
// = 1.0 and shift 8 gives 128/255 ≈ 0.502.
double Channel(uint32_t colour, int shift) {
  return ((colour >> shift) & 0xFF) / 255.0;
}

bool FinitePoint(const TCairoPoint& p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

// Stops are added in the order given and are always opaque: the colour carries no alpha.
void AddStops(cairo_pattern_t* pattern, const std::vector<TCairoPaint::TStop>& stops) {
  for (const TCairoPaint::TStop& stop : stops) {
    cairo_pattern_add_color_stop_rgb(pattern, stop.offset, Channel(stop.colour, 0),
                                     Channel(stop.colour, 8), Channel(stop.colour, 16));
  }
}

// None, and any value not listed, maps to CAIRO_EXTEND_NONE.
cairo_extend_t CairoExtend(TCairoPaint::TExtend extend) {
  switch (extend) {
    case TCairoPaint::TExtend::Pad:
      return CAIRO_EXTEND_PAD;
    case TCairoPaint::TExtend::Repeat:
      return CAIRO_EXTEND_REPEAT;
    default:
      return CAIRO_EXTEND_NONE;
  }
}

}  // namespace

TCairoPaint::TCairoPaint() = default;

// Drops the one pattern reference the paint holds.
TCairoPaint::~TCairoPaint() {
  if (pattern_ != nullptr) {
    cairo_pattern_destroy(pattern_);
  }
}

std::unique_ptr<TCairoPaint> TCairoPaint::CreateEmpty() {
  return std::make_unique<TCairoPaint>();
}

std::unique_ptr<TCairoPaint> TCairoPaint::CreateSolid(uint32_t colour) {
  auto paint = std::make_unique<TCairoPaint>();
  paint->pattern_ =
      cairo_pattern_create_rgb(Channel(colour, 0), Channel(colour, 8), Channel(colour, 16));
  return paint;
}

std::unique_ptr<TCairoPaint> TCairoPaint::CreateLinear(double x0, double y0, double x1, double y1,
                                                       const std::vector<TStop>& stops,
                                                       TExtend extend) {
  auto paint = std::make_unique<TCairoPaint>();
  // A non-finite end point or no stops leaves the paint empty rather than building a degenerate
  // gradient.
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) ||
      stops.empty()) {
    return paint;
  }
  paint->pattern_ = cairo_pattern_create_linear(x0, y0, x1, y1);
  AddStops(paint->pattern_, stops);
  cairo_pattern_set_extend(paint->pattern_, CairoExtend(extend));
  return paint;
}

std::unique_ptr<TCairoPaint> TCairoPaint::CreateRadial(double x0, double y0, double r0, double x1,
                                                       double y1, double r1,
                                                       const std::vector<TStop>& stops,
                                                       TExtend extend) {
  auto paint = std::make_unique<TCairoPaint>();
  const double values[] = {x0, y0, r0, x1, y1, r1};
  for (const double value : values) {
    if (!std::isfinite(value)) {
      return paint;
    }
  }
  // A negative radius leaves the paint empty, as do no stops.
  if (stops.empty() || r0 < 0 || r1 < 0) {
    return paint;
  }
  paint->pattern_ = cairo_pattern_create_radial(x0, y0, r0, x1, y1, r1);
  AddStops(paint->pattern_, stops);
  cairo_pattern_set_extend(paint->pattern_, CairoExtend(extend));
  return paint;
}

std::unique_ptr<TCairoPaint> TCairoPaint::CreateMesh() {
  auto paint = std::make_unique<TCairoPaint>();
  paint->pattern_ = cairo_pattern_create_mesh();
  return paint;
}

std::unique_ptr<TCairoPaint> TCairoPaint::CreatePicture(const TPDFPicture& picture,
                                                        TExtend extend) {
  auto paint = std::make_unique<TCairoPaint>();
  // Surface() converts every pixel on its first call and returns the same surface after that. The
  // pattern takes its own reference to that surface, so the surface outlives the image freed at
  // return.
  std::unique_ptr<TCairoImage> image = TCairoImage::Create(picture);
  if (!image || image->Surface() == nullptr) {
    return paint;
  }
  paint->pattern_ = cairo_pattern_create_for_surface(image->Surface());
  // The picture's memory estimate: an ARGB32 surface 100 pixels wide has stride 400, so at height
  // 50 this gives 20000 bytes.
  paint->bytes_ = int64_t{cairo_image_surface_get_stride(image->Surface())} *
                  cairo_image_surface_get_height(image->Surface());
  // The image may hold the picture sampled down: picture pixels to surface pixels.
  cairo_matrix_t scale;
  // Maps picture pixels to surface pixels. A picture 20000 wide sampled to 10000 gives 0.5, so
  // picture x = 100 reads surface x = 50.
  cairo_matrix_init_scale(
      &scale, static_cast<double>(cairo_image_surface_get_width(image->Surface())) / image->Width(),
      static_cast<double>(cairo_image_surface_get_height(image->Surface())) / image->Height());
  cairo_pattern_set_matrix(paint->pattern_, &scale);
  cairo_pattern_set_extend(paint->pattern_, CairoExtend(extend));
  cairo_pattern_set_filter(paint->pattern_, CAIRO_FILTER_BILINEAR);
  return paint;
}

std::unique_ptr<TCairoPaint> TCairoPaint::CreateTile(TCairoSurfacePtr tile) {
  auto paint = std::make_unique<TCairoPaint>();
  // A missing tile or one in error status leaves the paint empty. Otherwise the pattern keeps its
  // own reference once the tile pointer is released.
  if (!tile || cairo_surface_status(tile.get()) != CAIRO_STATUS_SUCCESS) {
    return paint;
  }
  paint->pattern_ = cairo_pattern_create_for_surface(tile.get());
  paint->bytes_ = int64_t{cairo_image_surface_get_stride(tile.get())} *
                  cairo_image_surface_get_height(tile.get());
  cairo_pattern_set_extend(paint->pattern_, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(paint->pattern_, CAIRO_FILTER_BILINEAR);
  return paint;
}

void TCairoPaint::AddPatch(const std::array<TCairoPoint, 16>& points, bool innerPoints,
                           const std::array<uint32_t, 4>& colours) {
  // Only mesh patterns take patches; on an empty or other paint the call does nothing.
  if (pattern_ == nullptr || cairo_pattern_get_type(pattern_) != CAIRO_PATTERN_TYPE_MESH) {
    return;
  }
  // Without inner points, points 12–15 are neither checked nor used.
  const size_t count = innerPoints ? 16 : 12;
  for (size_t i = 0; i < count; ++i) {
    // One bad point drops the whole patch, so a mesh never holds a partial patch.
    if (!FinitePoint(points[i]) || std::fabs(points[i].x) > kMaxMeshCoordinate ||
        std::fabs(points[i].y) > kMaxMeshCoordinate) {
      return;
    }
  }
  cairo_mesh_pattern_begin_patch(pattern_);
  cairo_mesh_pattern_move_to(pattern_, points[0].x, points[0].y);
  // Side k uses points 3k+1 and 3k+2 as controls and ends at 3k+3. The last side ends at 12 % 12 =
  // 0, closing the patch at its start.
  for (size_t side = 0; side < 4; ++side) {
    const TCairoPoint& c1 = points[3 * side + 1];
    const TCairoPoint& c2 = points[3 * side + 2];
    const TCairoPoint& end = points[(3 * side + 3) % 12];
    cairo_mesh_pattern_curve_to(pattern_, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
  }
  // Without these, Cairo derives the inner control points from the sides.
  if (innerPoints) {
    for (unsigned int i = 0; i < 4; ++i) {
      cairo_mesh_pattern_set_control_point(pattern_, i, points[12 + i].x, points[12 + i].y);
    }
  }
  for (unsigned int i = 0; i < 4; ++i) {
    cairo_mesh_pattern_set_corner_color_rgb(pattern_, i, Channel(colours[i], 0),
                                            Channel(colours[i], 8), Channel(colours[i], 16));
  }
  cairo_mesh_pattern_end_patch(pattern_);
  // Each patch adds 16·16 + 4·32 = 384 bytes to the estimate.
  ++meshElements_;
  bytes_ += kMeshElementBytes;
}

// A triangle is a patch whose fourth corner is its first: with both corners of one colour the
// bilinear colour of the patch is the Gouraud colour of the triangle.
void TCairoPaint::AddTriangle(const std::array<TCairoPoint, 3>& points,
                              const std::array<uint32_t, 3>& colours) {
  if (pattern_ == nullptr || cairo_pattern_get_type(pattern_) != CAIRO_PATTERN_TYPE_MESH) {
    return;
  }
  for (const TCairoPoint& point : points) {
    if (!FinitePoint(point) || std::fabs(point.x) > kMaxMeshCoordinate ||
        std::fabs(point.y) > kMaxMeshCoordinate) {
      return;
    }
  }
  cairo_mesh_pattern_begin_patch(pattern_);
  cairo_mesh_pattern_move_to(pattern_, points[0].x, points[0].y);
  cairo_mesh_pattern_line_to(pattern_, points[1].x, points[1].y);
  cairo_mesh_pattern_line_to(pattern_, points[2].x, points[2].y);
  cairo_mesh_pattern_line_to(pattern_, points[0].x, points[0].y);
  // The fourth corner repeats the first corner's colour, so the degenerate side carries one
  // colour.
  const uint32_t corners[4] = {colours[0], colours[1], colours[2], colours[0]};
  for (unsigned int i = 0; i < 4; ++i) {
    cairo_mesh_pattern_set_corner_color_rgb(pattern_, i, Channel(corners[i], 0),
                                            Channel(corners[i], 8), Channel(corners[i], 16));
  }
  cairo_mesh_pattern_end_patch(pattern_);
  ++meshElements_;
  bytes_ += kMeshElementBytes;
}

void TCairoPaint::AddRegion(std::unique_ptr<TCairoPath> region) {
  // The region is copied to the paint under this one, which forwards it down its own chain, while
  // the original stays here. A paint set under later does not receive regions added before it.
  if (under_) {
    under_->AddRegion(std::make_unique<TCairoPath>(*region));
  }
  regions_.push_back(std::move(region));
}

void TCairoPaint::SetBottom(std::unique_ptr<TCairoPaint> bottom) {
  // Walks to the last paint of the chain. Bottom fills the empty slot there, so any chain under
  // bottom is kept.
  TCairoPaint* paint = this;
  while (paint->under_) {
    paint = paint->under_.get();
  }
  paint->under_ = std::move(bottom);
}

void TCairoPaint::SetMatrix(const TPDFMatrix& toDevice) {
  if (pattern_ == nullptr) {
    return;
  }
  // Cairo's pattern matrix maps device pixels to the pattern's space; it composes with the
  // matrix the pattern already holds (a picture's sampling scale).
  cairo_matrix_t inverse;
  // Filled with the device matrix and then inverted below, because Cairo wants device-to-pattern.
  cairo_matrix_init(&inverse, toDevice.a, toDevice.b, toDevice.c, toDevice.d, toDevice.e,
                    toDevice.f);
  const double det = toDevice.a * toDevice.d - toDevice.b * toDevice.c;
  // Written as !(… > 1e-12) so that a NaN determinant also fails. For example, a = d = 1e-7 with b
  // = c = 0 gives det 1e-14, which empties the paint.
  if (!toDevice.IsFinite() || !(std::fabs(det) > 1e-12) ||
      cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) {
    cairo_pattern_destroy(pattern_);
    pattern_ = nullptr;
    return;
  }
  cairo_matrix_t own;
  cairo_pattern_get_matrix(pattern_, &own);
  cairo_matrix_t combined;
  // Device pixels go to paint space through the inverse, then through the pattern's own matrix.
  // For a picture, that means device to picture pixels to surface pixels.
  cairo_matrix_multiply(&combined, &inverse, &own);
  const double entries[] = {combined.xx, combined.yx, combined.xy,
                            combined.yy, combined.x0, combined.y0};
  // Finite factors can still multiply into infinities; such a product empties the paint.
  for (const double value : entries) {
    if (!std::isfinite(value)) {
      cairo_pattern_destroy(pattern_);
      pattern_ = nullptr;
      return;
    }
  }
  cairo_pattern_set_matrix(pattern_, &combined);
  // A matrix Cairo refuses puts the pattern in error, so it is dropped and the paint becomes
  // empty.
  if (cairo_pattern_status(pattern_) != CAIRO_STATUS_SUCCESS) {
    cairo_pattern_destroy(pattern_);
    pattern_ = nullptr;
  }
}
