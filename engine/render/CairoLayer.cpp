#include "render/CairoLayer.h"

#include <cairo.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "canvas/Canvas.h"
#include "render/CairoLayer_Geometry.h"
#include "render/CairoPaint.h"
#include "render/ImageSampling.h"
#include "render/SampledFill.h"

namespace {

using path_geometry::GuardBox;
using path_geometry::InsideGuard;
using path_geometry::IsAxisRectangle;
using path_geometry::kGuardMargin;
using path_geometry::kMaxPenWidth;
using path_geometry::TBox;
using path_geometry::TCostSink;
using path_geometry::TPieceRecorder;
using path_geometry::TPlainRasterizer;
using path_geometry::TPoint;
using path_geometry::TSink;
using path_geometry::TStrokeOutline;
using path_geometry::WalkPath;

// Work limits. Cairo keeps the edges on each scanline sorted, and a path of many long crossing
// edges costs it the square of their number (100 000 random lines take minutes). Its work is
// estimated as the pairs of edges sharing a row (TCostSink::Pairs); one painting order may
// spend kPairsPerOrder, a context kPairBudget in all, and after that each order kStarvedPairs.
// An order over its allowance is drawn by the plain rasteriser instead, with hard edges, whose
// work is linear: at most kPlainEdgeRows edge rows and kMaxPlainCells counters, reached by
// drawing at a coarser scale when needed; after kPlainBudget in all, kStarvedPlainEdgeRows.
constexpr double kPairsPerOrder = 1 << 29;
constexpr double kPairBudget = 8.0 * (1 << 30);
constexpr double kStarvedPairs = 1 << 22;
constexpr double kPlainEdgeRows = 1 << 26;
constexpr double kMaxPlainCells = 1 << 24;
constexpr double kPlainBudget = 2.0 * (1 << 30);
constexpr double kStarvedPlainEdgeRows = 1 << 18;

// Source pixels per device pixel that image sampling may step: Cairo's sampler fails past 32767
// (16.16 fixed point), and its smoothing filter builds kernels as wide as the step.
constexpr double kMaxSampleStep = 4096;
constexpr double kMaxSmoothStep = 16;

// Dashes one stroke may produce; a finer pattern is drawn as a solid line.
constexpr double kMaxDashes = 1 << 20;

struct TPatternDeleter {
  void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};
using TPatternPtr = std::unique_ptr<cairo_pattern_t, TPatternDeleter>;

// Emits geometry into a Cairo context's current path.
class TCairoSink : public TSink {
 public:
  explicit TCairoSink(cairo_t* context) : context_(context) {}
  void MoveTo(TPoint p) override { cairo_move_to(context_, p.x, p.y); }
  void LineTo(TPoint p) override { cairo_line_to(context_, p.x, p.y); }
  void CurveTo(TPoint c1, TPoint c2, TPoint p) override {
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

void SetSourceColor(cairo_t* context, TCairoColor color) {
  cairo_set_source_rgba(context, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                        (color & 0xFF) / 255.0, ((color >> 24) & 0xFF) / 255.0);
}

cairo_fill_rule_t FillRule(TCairoFillMode mode) {
  return mode == TCairoFillMode::Winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
}

// A copy of an image surface sampled down to width x height, nearest neighbour.
TCairoSurfacePtr SampleDown(cairo_surface_t* source, int32_t width, int32_t height) {
  cairo_surface_flush(source);
  const cairo_format_t format = cairo_image_surface_get_format(source);
  TCairoSurfacePtr target(cairo_image_surface_create(format, width, height));
  if (cairo_surface_status(target.get()) != CAIRO_STATUS_SUCCESS) {
    return nullptr;
  }
  const int64_t sourceWidth = cairo_image_surface_get_width(source);
  const int64_t sourceHeight = cairo_image_surface_get_height(source);
  const unsigned char* from = cairo_image_surface_get_data(source);
  const size_t fromStride = static_cast<size_t>(cairo_image_surface_get_stride(source));
  unsigned char* to = cairo_image_surface_get_data(target.get());
  const size_t toStride = static_cast<size_t>(cairo_image_surface_get_stride(target.get()));
  for (int64_t y = 0; y < height; ++y) {
    const int64_t sourceY = (2 * y + 1) * sourceHeight / (2 * int64_t{height});
    const uint32_t* sourceRow =
        reinterpret_cast<const uint32_t*>(from + static_cast<size_t>(sourceY) * fromStride);
    uint32_t* row = reinterpret_cast<uint32_t*>(to + static_cast<size_t>(y) * toStride);
    for (int64_t x = 0; x < width; ++x) {
      row[x] = sourceRow[(2 * x + 1) * sourceWidth / (2 * int64_t{width})];
    }
  }
  cairo_surface_mark_dirty(target.get());
  return target;
}

}  // namespace

struct TCairoRegion::TNode {
  std::shared_ptr<const TNode> parent;
  int32_t paths = 0;  // nodes other than boxes in the chain up to and including this one
  bool isBox = false;
  TBox box;                // for a box node
  TCairoPathDataPtr path;  // for any other node
  cairo_fill_rule_t rule = CAIRO_FILL_RULE_WINDING;
};

void TCairoSurfaceDeleter::operator()(_cairo_surface* surface) const {
  cairo_surface_destroy(surface);
}

void TCairoContextDeleter::operator()(_cairo* context) const {
  cairo_destroy(context);
}

void TCairoPathDataDeleter::operator()(cairo_path* path) const {
  cairo_path_destroy(path);
}

namespace {

const cairo_user_data_key_t kRasterPixelsKey{};

constexpr size_t kHugePage = size_t{2} << 20;

// Pixel memory for a raster. Rasters of a megabyte or more start on a 2 MiB boundary and ask the
// kernel for huge pages: a page at 72 dots per inch is about 2 MB, which otherwise arrives as some
// 500 small pages, each a fault when first written (a millisecond per page in all).
unsigned char* AllocateRasterPixels(size_t size) {
  if (size < kHugePage / 2) {
    return static_cast<unsigned char*>(std::malloc(size));
  }
  const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* pixels = std::aligned_alloc(kHugePage, rounded);
  if (pixels != nullptr) {
    madvise(pixels, rounded, MADV_HUGEPAGE);  // advice only: without it the pages are small
  }
  return static_cast<unsigned char*>(pixels);
}

// A raster's pixel memory, given back with its surface. The last one given back is kept for the
// next raster of the same size: pages follow each other at one size, and memory returned to the
// system costs a fault and a clearing when it is taken again.
struct TRasterPixels {
  unsigned char* data = nullptr;
  size_t size = 0;
};

struct TSpareRasterPixels {
  TRasterPixels pixels;
  ~TSpareRasterPixels() { std::free(pixels.data); }
};

thread_local TSpareRasterPixels spareRasterPixels;

TRasterPixels* TakeRasterPixels(size_t size) {
  auto taken = std::make_unique<TRasterPixels>();
  TRasterPixels& spare = spareRasterPixels.pixels;
  if (spare.data != nullptr && spare.size == size) {
    *taken = spare;
    spare = TRasterPixels();
  } else {
    taken->data = AllocateRasterPixels(size);
    taken->size = size;
  }
  if (taken->data == nullptr) {
    return nullptr;
  }
  return taken.release();
}

void ReleaseRasterPixels(void* data) {
  const std::unique_ptr<TRasterPixels> released(static_cast<TRasterPixels*>(data));
  TRasterPixels& spare = spareRasterPixels.pixels;
  std::free(spare.data);
  spare = *released;
}

}  // namespace

// The pixels are the engine's own: Cairo's surfaces come zeroed, which would clear every page
// twice. They are given back with the surface.
TCairoSurfacePtr CreateWhiteRaster(int32_t width, int32_t height) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  if (width <= 0 || height <= 0 || stride <= 0) {
    return nullptr;
  }
  const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
  std::unique_ptr<TRasterPixels, decltype(&ReleaseRasterPixels)> pixels(TakeRasterPixels(size),
                                                                        &ReleaseRasterPixels);
  if (!pixels) {
    return nullptr;
  }
  std::memset(pixels->data, 0xFF, size);
  TCairoSurfacePtr surface(
      cairo_image_surface_create_for_data(pixels->data, CAIRO_FORMAT_RGB24, width, height, stride));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface.get(), &kRasterPixelsKey, pixels.get(),
                                  &ReleaseRasterPixels) != CAIRO_STATUS_SUCCESS) {
    return nullptr;
  }
  pixels.release();  // the surface gives them back now
  return surface;
}

// ---- Layers and soft masks ----

TPixelBox TPixelBox::Intersect(const TPixelBox& other) const {
  return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
          std::min(bottom, other.bottom)};
}

TPixelBox TPixelBox::Covering(double x0, double y0, double x1, double y1, const TPixelBox& limit) {
  if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1)) {
    return {};
  }
  const auto clampX = [&](double x) {
    return std::clamp(x, static_cast<double>(limit.left), static_cast<double>(limit.right));
  };
  const auto clampY = [&](double y) {
    return std::clamp(y, static_cast<double>(limit.top), static_cast<double>(limit.bottom));
  };
  return {static_cast<int32_t>(std::floor(clampX(std::min(x0, x1)))),
          static_cast<int32_t>(std::floor(clampY(std::min(y0, y1)))),
          static_cast<int32_t>(std::ceil(clampX(std::max(x0, x1)))),
          static_cast<int32_t>(std::ceil(clampY(std::max(y0, y1))))};
}

namespace {

// The box of the raster that an image surface placed by its device offset covers.
TPixelBox PlacedBox(cairo_surface_t* surface) {
  double offsetX = 0;
  double offsetY = 0;
  cairo_surface_get_device_offset(surface, &offsetX, &offsetY);
  const auto left = static_cast<int32_t>(-offsetX);
  const auto top = static_cast<int32_t>(-offsetY);
  return {left, top, left + cairo_image_surface_get_width(surface),
          top + cairo_image_surface_get_height(surface)};
}

// An image surface of `format` over `box`, placed there by its device offset.
TCairoSurfacePtr CreatePlacedSurface(cairo_format_t format, const TPixelBox& box) {
  if (box.IsEmpty()) {
    return nullptr;
  }
  TCairoSurfacePtr surface(
      cairo_image_surface_create(format, box.right - box.left, box.bottom - box.top));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return nullptr;
  }
  cairo_surface_set_device_offset(surface.get(), -box.left, -box.top);
  return surface;
}

}  // namespace

TCairoSurfacePtr CreateLayerSurface(const TPixelBox& box, TCairoColor fill) {
  TCairoSurfacePtr surface = CreatePlacedSurface(CAIRO_FORMAT_ARGB32, box);
  if (surface && (fill >> 24) != 0) {
    TCairoContextPtr context(cairo_create(surface.get()));
    cairo_set_operator(context.get(), CAIRO_OPERATOR_SOURCE);
    SetSourceColor(context.get(), fill);
    cairo_paint(context.get());
  }
  return surface;
}

TCairoSoftMask::TCairoSoftMask(const TCairoSoftMask& other)
    : surface_(other.surface_ ? cairo_surface_reference(other.surface_.get()) : nullptr),
      box_(other.box_) {}

TCairoSoftMask& TCairoSoftMask::operator=(const TCairoSoftMask& other) {
  if (this != &other) {
    surface_.reset(other.surface_ ? cairo_surface_reference(other.surface_.get()) : nullptr);
    box_ = other.box_;
  }
  return *this;
}

TCairoSoftMask TCairoSoftMask::FromLayer(cairo_surface_t* layer, bool luminosity,
                                         const std::array<uint8_t, 256>& transfer) {
  TCairoSoftMask mask;
  const TPixelBox box = PlacedBox(layer);
  TCairoSurfacePtr surface = CreatePlacedSurface(CAIRO_FORMAT_A8, box);
  if (!surface) {
    return mask;
  }
  cairo_surface_flush(layer);
  const unsigned char* from = cairo_image_surface_get_data(layer);
  const size_t fromStride = static_cast<size_t>(cairo_image_surface_get_stride(layer));
  unsigned char* to = cairo_image_surface_get_data(surface.get());
  const size_t toStride = static_cast<size_t>(cairo_image_surface_get_stride(surface.get()));
  const int32_t width = box.right - box.left;
  for (int32_t y = 0; y < box.bottom - box.top; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(from + static_cast<size_t>(y) * fromStride);
    unsigned char* out = to + static_cast<size_t>(y) * toStride;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t pixel = row[x];
      uint32_t value = pixel >> 24;
      if (luminosity) {
        // 77 + 151 + 28 = 256: a grey's luminosity is that grey.
        value = (77 * ((pixel >> 16) & 0xFF) + 151 * ((pixel >> 8) & 0xFF) + 28 * (pixel & 0xFF) +
                 128) >>
                8;
      }
      out[x] = transfer[value];
    }
  }
  cairo_surface_mark_dirty(surface.get());
  mask.surface_ = std::move(surface);
  mask.box_ = box;
  return mask;
}

TCairoSoftMask TCairoSoftMask::Closed() {
  TCairoSoftMask mask;
  mask.surface_ = CreatePlacedSurface(CAIRO_FORMAT_A8, {0, 0, 1, 1});
  if (mask.surface_) {
    // A new A8 surface holds zeros: nothing passes.
    mask.box_ = {0, 0, 1, 1};
  }
  return mask;
}

uint8_t TCairoSoftMask::ValueAt(int32_t x, int32_t y) const {
  if (!surface_ || x < box_.left || x >= box_.right || y < box_.top || y >= box_.bottom) {
    return 0;
  }
  cairo_surface_flush(surface_.get());
  const unsigned char* data = cairo_image_surface_get_data(surface_.get());
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface_.get()));
  return data[static_cast<size_t>(y - box_.top) * stride + static_cast<size_t>(x - box_.left)];
}

// ---- Path objects ----

TCairoPath::TCairoPath(TCairoFillMode fillMode) : fillMode_(fillMode) {}

void TCairoPath::Reset(TCairoFillMode fillMode) {
  fillMode_ = fillMode;
  ops_.clear();
  points_.clear();
  pointCount_ = 0;
  figureOpen_ = false;
  usable_ = true;
  minX_ = minY_ = maxX_ = maxY_ = 0;
}

bool TCairoPath::Convert(double x, double y, TPointF& point) {
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  if (!(std::fabs(x) <= kFloatMax) || !(std::fabs(y) <= kFloatMax)) {
    usable_ = false;
    return false;
  }
  point = {static_cast<float>(x), static_cast<float>(y)};
  return std::isfinite(point.x) && std::isfinite(point.y);
}

void TCairoPath::Push(const TPointF& point) {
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
void TCairoPath::Connect(const TPointF& start) {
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

void TCairoPath::StartFigure() {
  figureOpen_ = false;
}

void TCairoPath::AddLine(double x1, double y1, double x2, double y2) {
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

void TCairoPath::AddBezier(double x1, double y1, double x2, double y2, double x3, double y3,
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

void TCairoPath::CloseFigure() {
  if (figureOpen_) {
    ops_.push_back(TOp::Close);
    figureOpen_ = false;
  }
}

// ---- Graphics ----

std::unique_ptr<TCairoGraphics> TCairoGraphics::Create(_cairo_surface* surface) {
  if (surface == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
    return nullptr;
  }
  const int32_t width = cairo_image_surface_get_width(surface);
  const int32_t height = cairo_image_surface_get_height(surface);
  TCairoContextPtr context(cairo_create(surface));
  if (width <= 0 || height <= 0 || cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
    return nullptr;
  }
  return std::make_unique<TCairoGraphics>(TKey(), std::move(context), width, height);
}

std::unique_ptr<TCairoGraphics> TCairoGraphics::CreateOnLayer(_cairo_surface* layer, int32_t width,
                                                              int32_t height) {
  std::unique_ptr<TCairoGraphics> graphics = Create(layer);
  if (graphics && width > 0 && height > 0) {
    // Geometry is cut and costed against the whole raster; the layer's device offset places it.
    graphics->width_ = width;
    graphics->height_ = height;
  }
  return graphics;
}

TCairoGraphics::TCairoGraphics(TKey /*key*/, TCairoContextPtr context, int32_t width,
                               int32_t height)
    : context_(std::move(context)),
      surface_(cairo_get_target(context_.get())),
      width_(width),
      height_(height) {}

TCairoGraphics::~TCairoGraphics() = default;

// Whether Cairo may draw an order of `pairs` (see kPairsPerOrder); charges it when so.
bool TCairoGraphics::TakeCairoTurn(double pairs) {
  const double allowance = spentPairs_ < kPairBudget ? kPairsPerOrder : kStarvedPairs;
  if (!(pairs <= allowance)) {
    return false;
  }
  spentPairs_ += pairs;
  return true;
}

// A context that went into Cairo's error state draws nothing ever after; start a fresh one on
// the same surface with the same clip. A surface in error keeps its dead context.
void TCairoGraphics::Recover() {
  if (cairo_status(context_.get()) == CAIRO_STATUS_SUCCESS) {
    return;
  }
  TCairoContextPtr fresh(cairo_create(surface_));
  if (cairo_status(fresh.get()) != CAIRO_STATUS_SUCCESS) {
    return;
  }
  context_ = std::move(fresh);
  InstallClip(context_.get(), clip_.Top().get());
}

// An A8 mask of the target's size.
TCairoSurfacePtr TCairoGraphics::CreateMask() const {
  TCairoSurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, width_, height_));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) {
    return nullptr;
  }
  return mask;
}

// Paints `color` through a mask.
void TCairoGraphics::PaintThroughMask(TCairoColor color, const TMask& mask,
                                      const TCairoPaint* paint) {
  cairo_t* context = context_.get();
  cairo_surface_flush(mask.surface.get());
  Prepare(context, false);
  TPatternPtr pattern(cairo_pattern_create_for_surface(mask.surface.get()));
  cairo_matrix_t matrix;
  cairo_matrix_init_scale(&matrix, 1.0 / mask.factor, 1.0 / mask.factor);
  cairo_matrix_translate(&matrix, -mask.left, -mask.top);
  cairo_pattern_set_matrix(pattern.get(), &matrix);
  cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_NEAREST);
  PaintWithSource(color, paint, [&] { cairo_mask(context, pattern.get()); });
}

template <typename TOrder>
void TCairoGraphics::PaintWithSource(TCairoColor color, const TCairoPaint* paint,
                                     TOrder paintOrder) {
  cairo_t* context = context_.get();
  if (paint == nullptr) {
    SetSourceColor(context, color);
    paintOrder();
    return;
  }
  // The paint and those under it, bottom first (a chain is at most a background, an extension
  // and the paint).
  std::vector<const TCairoPaint*> layers;
  for (const TCairoPaint* layer = paint; layer != nullptr && layers.size() < 4;
       layer = layer->Under()) {
    layers.insert(layers.begin(), layer);
  }
  if (std::all_of(layers.begin(), layers.end(),
                  [](const TCairoPaint* layer) { return layer->IsEmpty(); })) {
    cairo_new_path(context);
    return;
  }
  // Each layer paints the order's path anew, inside its own regions; a paint has no alpha of
  // its own, so layers and alpha go through a group painted at the alpha.
  TCairoPathDataPtr pending(cairo_copy_path(context));
  if (!pending || pending->status != CAIRO_STATUS_SUCCESS) {
    cairo_new_path(context);
    return;
  }
  const uint32_t alpha = color >> 24;
  const bool group = alpha != 255 || layers.size() > 1;
  if (group) {
    cairo_push_group(context);
  }
  for (const TCairoPaint* layer : layers) {
    if (layer->IsEmpty()) {
      continue;
    }
    cairo_save(context);
    const cairo_fill_rule_t rule = cairo_get_fill_rule(context);
    for (const std::unique_ptr<TCairoPath>& region : layer->Regions()) {
      cairo_new_path(context);
      if (region->IsUsable()) {
        TCairoSink sink(context);
        WalkPath(*region, GuardBox(width_, height_), false, sink);
      }
      cairo_set_fill_rule(context, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_clip(context);
    }
    cairo_set_fill_rule(context, rule);
    cairo_new_path(context);
    cairo_append_path(context, pending.get());
    cairo_set_source(context, layer->Pattern());
    paintOrder();
    cairo_restore(context);
  }
  if (group) {
    cairo_pop_group_to_source(context);
    cairo_paint_with_alpha(context, alpha / 255.0);
  }
  cairo_new_path(context);
  // Let go of the paint's pattern.
  cairo_set_source_rgb(context, 0, 0, 0);
}

// Rasterises the path with the plain rasteriser (as a fill, or as a stroke of `penWidth` when
// that is positive) into a mask over the part of the target it can touch, coarser when its
// work would pass the limits. No surface when there is nothing to draw.
TCairoGraphics::TMask TCairoGraphics::PlainMask(const TCairoPath& path, const TBox& bounds,
                                                double edgeRows, double penWidth) {
  TMask mask;
  mask.left = static_cast<int32_t>(std::floor(bounds.x0));
  mask.top = static_cast<int32_t>(std::floor(bounds.y0));
  const double width = std::ceil(bounds.x1) - mask.left;
  const double height = std::ceil(bounds.y1) - mask.top;
  if (!(width > 0 && height > 0)) {
    return mask;
  }
  const double allowance = spentPlain_ < kPlainBudget ? kPlainEdgeRows : kStarvedPlainEdgeRows;
  const double cells = (width + 1) * height;
  const double factor =
      std::max({1.0, std::ceil(edgeRows / allowance), std::ceil(std::sqrt(cells / kMaxPlainCells)),
                std::ceil(std::sqrt(cells / allowance))});
  mask.factor = static_cast<int32_t>(std::min(factor, std::max(width, height)));
  spentPlain_ += edgeRows / mask.factor + cells / (double(mask.factor) * mask.factor);
  const int32_t maskWidth = static_cast<int32_t>(std::ceil(width / mask.factor));
  const int32_t maskHeight = static_cast<int32_t>(std::ceil(height / mask.factor));
  mask.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, maskWidth, maskHeight));
  if (cairo_surface_status(mask.surface.get()) != CAIRO_STATUS_SUCCESS) {
    mask.surface.reset();
    return mask;
  }
  TPlainRasterizer rasterizer(maskWidth, maskHeight, mask.factor, mask.left, mask.top);
  const TBox guard = GuardBox(width_, height_);
  if (penWidth > 0) {
    // Hard edges sample pixel centres: a pen keeps at least a mask pixel's width.
    TStrokeOutline outline(std::max(penWidth, static_cast<double>(mask.factor)), rasterizer);
    WalkPath(path, guard, true, outline);
  } else {
    WalkPath(path, guard, false, rasterizer);
  }
  cairo_surface_flush(mask.surface.get());
  rasterizer.Render(cairo_image_surface_get_data(mask.surface.get()),
                    static_cast<size_t>(cairo_image_surface_get_stride(mask.surface.get())),
                    penWidth > 0 || path.FillMode() == TCairoFillMode::Winding);
  cairo_surface_mark_dirty(mask.surface.get());
  return mask;
}

template <typename TOrder>
void TCairoGraphics::Masked(double x0, double y0, double x1, double y1, TOrder order) {
  if (!softMask_.IsSet()) {
    order();
    Recover();
    return;
  }
  const TPixelBox box = TPixelBox::Covering(x0, y0, x1, y1, softMask_.Box());
  if (box.IsEmpty()) {
    return;  // the mask lets nothing of it through
  }
  // The order goes into a group no larger than its box, which is then painted through the mask;
  // the box's edges are whole pixels, so cutting at them changes no pixel.
  cairo_t* context = context_.get();
  cairo_save(context);
  cairo_new_path(context);
  cairo_rectangle(context, box.left, box.top, box.right - box.left, box.bottom - box.top);
  cairo_clip(context);
  cairo_push_group(context);
  order();
  cairo_pop_group_to_source(context);
  cairo_set_operator(context, CAIRO_OPERATOR_OVER);
  cairo_mask_surface(context, softMask_.Surface(), 0, 0);
  cairo_restore(context);
  Recover();
}

TPixelBox TCairoGraphics::ClipBox() {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  cairo_clip_extents(context_.get(), &x0, &y0, &x1, &y1);
  return TPixelBox::Covering(x0, y0, x1, y1, {0, 0, width_, height_});
}

void TCairoGraphics::PaintLayer(_cairo_surface* layer, double alpha) {
  if (layer == nullptr || cairo_surface_status(layer) != CAIRO_STATUS_SUCCESS) {
    return;
  }
  const TPixelBox box = PlacedBox(layer);
  alpha = std::isnan(alpha) ? 1.0 : std::clamp(alpha, 0.0, 1.0);
  Masked(box.left, box.top, box.right, box.bottom, [&] {
    cairo_t* context = context_.get();
    cairo_save(context);
    Prepare(context, false);
    cairo_rectangle(context, box.left, box.top, box.right - box.left, box.bottom - box.top);
    cairo_clip(context);
    cairo_set_source_surface(context, layer, 0, 0);
    cairo_paint_with_alpha(context, alpha);
    cairo_restore(context);
  });
}

void TCairoGraphics::FillPath(TCairoColor color, const TCairoPath& path, const TCairoPaint* paint) {
  if (!path.IsUsable() || path.Ops().empty()) {
    return;
  }
  Masked(path.MinX() - 1, path.MinY() - 1, path.MaxX() + 1, path.MaxY() + 1,
         [&] { FillPathOrder(color, path, paint); });
}

void TCairoGraphics::FillPathOrder(TCairoColor color, const TCairoPath& path,
                                   const TCairoPaint* paint) {
  const TBox guard = GuardBox(width_, height_);
  // The estimate straight from the points when nothing is cut away (reading the path into the
  // sampled fill on the way when that may draw it); the walk otherwise.
  std::optional<TCostSink> cost;
  double pairs = 0;
  double edgeRows = 0;
  TPixelBox allowed;
  const bool inside = InsideGuard(path, guard);
  // The sampled fill takes only paths within the box the clip wholly lets through.
  const bool sampled = inside && paint == nullptr && SampledFillAllowed(color, allowed) &&
                       path.MinX() >= allowed.left && path.MinY() >= allowed.top &&
                       path.MaxX() <= allowed.right && path.MaxY() <= allowed.bottom;
  if (sampled) {
    sampledFill_->Reset();
    pairs = path_geometry::FillPairs(path, height_, pairRows_, sampledFill_.get(), &edgeRows);
  } else if (inside) {
    pairs = path_geometry::FillPairs(path, height_, pairRows_, nullptr, &edgeRows);
  } else {
    cost.emplace(width_, height_, 0, 0, costRows_);
    WalkPath(path, guard, false, *cost);
    pairs = cost->Pairs();
  }
  if (TakeCairoTurn(pairs)) {
    if (sampled && FillSampledRows(color, path, allowed)) {
      return;
    }
    cairo_t* context = context_.get();
    Prepare(context, smoothing_ == TCairoSmoothingMode::AntiAlias);
    TCairoSink sink(context);
    WalkPath(path, guard, false, sink);
    cairo_set_fill_rule(context, FillRule(path.FillMode()));
    PaintWithSource(color, paint, [context] { cairo_fill(context); });
  } else {
    // A fill's cost sink spans the box of all its points (nothing cut away from a path inside
    // the guard).
    const TBox bounds =
        cost ? cost->Bounds()
             : TBox{path.MinX(), path.MinY(), path.MaxX(), path.MaxY()}.Intersect(
                   {0, 0, static_cast<double>(width_), static_cast<double>(height_)});
    if (const TMask mask = PlainMask(path, bounds, cost ? cost->EdgeRows() : edgeRows, 0);
        mask.surface) {
      PaintThroughMask(color, mask, paint);
    }
  }
}

void TCairoGraphics::SetSampledRows(std::vector<uint8_t> rows) {
  if (rows.size() != static_cast<size_t>(height_) || !TSampledFill::MatchesLinkedCairo()) {
    rows.clear();
  }
  sampledRows_ = std::move(rows);
  if (!sampledRows_.empty() && !sampledFill_) {
    sampledFill_ = std::make_unique<TSampledFill>();
  }
}

// Whether fills in `color` may go to the sampled rows only, with the pixels Cairo's fill would
// give them: an opaque colour, anti-aliased, straight onto the target (not into a group), with
// no clip or one rectangle; `allowed` is then the box of pixels the clip wholly lets through.
bool TCairoGraphics::SampledFillAllowed(TCairoColor color, TPixelBox& allowed) {
  if (sampledRows_.empty() || (color >> 24) != 0xFF ||
      smoothing_ != TCairoSmoothingMode::AntiAlias ||
      cairo_get_group_target(context_.get()) != surface_ ||
      cairo_surface_get_type(surface_) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface_) != CAIRO_FORMAT_RGB24) {
    return false;
  }
  allowed = {0, 0, width_, height_};
  if (const TNode* top = clip_.Top().get(); top != nullptr) {
    if (!top->isBox || top->parent != nullptr) {
      return false;
    }
    // Pixels wholly inside the rectangle, however Cairo rounds its hard edges.
    const TBox& box = top->box;
    if (!(box.x0 > -1e9 && box.y0 > -1e9 && box.x1 < 1e9 && box.y1 < 1e9)) {
      return false;
    }
    allowed = allowed.Intersect(
        {static_cast<int32_t>(std::ceil(box.x0)), static_cast<int32_t>(std::ceil(box.y0)),
         static_cast<int32_t>(std::floor(box.x1)), static_cast<int32_t>(std::floor(box.y1))});
  }
  return true;
}

// Fills the path already read into the sampled fill; false when Cairo has to draw it.
bool TCairoGraphics::FillSampledRows(TCairoColor color, const TCairoPath& path,
                                     const TPixelBox& allowed) {
  cairo_surface_flush(surface_);
  const TSampledFill::TTarget target{cairo_image_surface_get_data(surface_),
                                     static_cast<size_t>(cairo_image_surface_get_stride(surface_)),
                                     cairo_image_surface_get_width(surface_),
                                     cairo_image_surface_get_height(surface_), sampledRows_.data()};
  if (target.data == nullptr || target.width != width_ || target.height != height_) {
    return false;
  }
  if (!sampledFill_->Fill(target, 0xFF000000 | (color & 0xFFFFFF),
                          path.FillMode() == TCairoFillMode::Winding, allowed)) {
    return false;
  }
  cairo_surface_mark_dirty(surface_);
  return true;
}

void TCairoGraphics::DrawPath(const TCairoPen& pen, const TCairoPath& path,
                              const TCairoPaint* paint) {
  if (!path.IsUsable() || path.Ops().empty() || std::isnan(pen.width)) {
    return;
  }
  // Pens thinner than a pixel draw the thinnest line the raster shows, one pixel wide (Cairo
  // would drop them, and with hard edges they would fall between pixel centres).
  const double width = std::clamp(std::fabs(pen.width), 1.0, kMaxPenWidth);
  // A stroke reaches half its width from the path, a miter up to the miter limit times that, a
  // square cap about 1.5 times.
  const double miter = std::isnan(pen.miterLimit) ? 10.0 : std::max(pen.miterLimit, 1.5);
  const double reach = width / 2 * miter + 2;
  Masked(path.MinX() - reach, path.MinY() - reach, path.MaxX() + reach, path.MaxY() + reach,
         [&] { DrawPathOrder(pen, path, width, paint); });
}

void TCairoGraphics::DrawPathOrder(const TCairoPen& pen, const TCairoPath& path, double width,
                                   const TCairoPaint* paint) {
  // Dash lengths stay in units of the pen's own width.
  const double dashUnit = pen.width == 0 ? 1.0 : std::min(std::fabs(pen.width), kMaxPenWidth);
  const TBox guard = GuardBox(width_, height_);

  // Dashes: lengths in units of the pen width. Negative or non-finite lengths, or a pattern of
  // only zeros, draw a solid line, as does a pattern that would cut the path into more dashes
  // than kMaxDashes (Cairo walks every dash, on the target or not).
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
  if (!dashValid || !std::isfinite(patternLength) || !(patternLength > 0)) {
    dashes.clear();
  }
  std::optional<TCostSink> cost;
  cost.emplace(width_, height_, width, 0, costRows_);
  WalkPath(path, guard, true, *cost);
  double dashOffset = 0;
  if (!dashes.empty()) {
    const double perLength = static_cast<double>(dashes.size()) / patternLength;
    if (cost->Length() * perLength > kMaxDashes) {
      dashes.clear();
    } else {
      // Again, counting the two ends of every dash.
      cost.reset();
      cost.emplace(width_, height_, width, 2 * perLength, costRows_);
      WalkPath(path, guard, true, *cost);
      dashOffset = std::isfinite(pen.dashOffset) ? pen.dashOffset * dashUnit : 0;
      dashOffset = std::fmod(dashOffset, patternLength);
      if (dashOffset < 0) {
        dashOffset += patternLength;
      }
    }
  }

  if (!TakeCairoTurn(cost->Pairs())) {
    if (const TMask mask = PlainMask(path, cost->Bounds(), cost->EdgeRows(), width); mask.surface) {
      PaintThroughMask(pen.color, mask, paint);
    }
    return;
  }

  auto setUp = [&](cairo_t* context) {
    Prepare(context, smoothing_ == TCairoSmoothingMode::AntiAlias);
    cairo_set_line_width(context, width);
    cairo_set_line_cap(context, pen.cap == TCairoLineCap::Round    ? CAIRO_LINE_CAP_ROUND
                                : pen.cap == TCairoLineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                                   : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(context, pen.join == TCairoLineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                                 : pen.join == TCairoLineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                     : CAIRO_LINE_JOIN_MITER);
    // A miter never reaches further than the guard margin from its corner.
    double miterLimit = std::isnan(pen.miterLimit) ? 10.0 : pen.miterLimit;
    miterLimit = std::min(miterLimit, 2 * kGuardMargin / width);
    cairo_set_miter_limit(context, miterLimit);
    // Round joins and caps of huge pens need fewer segments; keeps their cost bounded.
    cairo_set_tolerance(context, std::max(0.1, width * 1e-5));
  };

  if (dashes.empty() || InsideGuard(path, guard)) {
    cairo_t* context = context_.get();
    setUp(context);
    if (!dashes.empty()) {
      cairo_set_dash(context, dashes.data(), static_cast<int>(dashes.size()), dashOffset);
    }
    TCairoSink sink(context);
    WalkPath(path, guard, true, sink);
    PaintWithSource(pen.color, paint, [context] { cairo_stroke(context); });
    cairo_set_dash(context, nullptr, 0, 0);
  } else if (TCairoSurfacePtr surface = CreateMask()) {
    // A dashed path cut at the guard box is stroked piece by piece, each piece with the dash
    // phase it has at its start along the whole figure, into a mask so that the pieces overlap
    // as one stroke would.
    TCairoContextPtr maskContext(cairo_create(surface.get()));
    cairo_t* context = maskContext.get();
    setUp(context);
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
    maskContext.reset();
    PaintThroughMask(pen.color, {std::move(surface), 1, 0, 0}, paint);
  }
}

// ---- Clipping ----

// Installs the clip chain ending in `top` (none: no clip) on `context`, replacing its clip.
void TCairoGraphics::InstallClip(cairo_t* context, const TNode* top) {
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

void TCairoGraphics::SetClipPath(const TCairoPath& path) {
  if (!path.IsUsable()) {
    return;
  }
  const TBox guard = GuardBox(width_, height_);
  auto node = std::make_shared<TNode>();
  node->parent = clip_.Top();
  node->paths = clip_.Top() ? clip_.Top()->paths : 0;
  TBox box;
  if (IsAxisRectangle(path, box)) {
    // Rectangles intersect into one rectangle, so nested rectangular clips keep a short chain.
    box = box.Intersect(guard);
    node->isBox = true;
    node->box = box;
    if (const TNode* top = clip_.Top().get(); top != nullptr && top->isBox) {
      node->box = box.Intersect(top->box);
      node->parent = top->parent;
      node->paths = top->paths;
    }
  } else {
    TCostSink cost(width_, height_, 0, 0, costRows_);
    WalkPath(path, guard, false, cost);
    cairo_t* context = context_.get();
    if (TakeCairoTurn(cost.Pairs())) {
      cairo_new_path(context);
      TCairoSink sink(context);
      WalkPath(path, guard, false, sink);
      node->path.reset(cairo_copy_path(context));
      node->rule = FillRule(path.FillMode());
    } else {
      // Too costly for Cairo: clip by the pixels the plain rasteriser covers, as boxes.
      if (const TMask mask = PlainMask(path, cost.Bounds(), cost.EdgeRows(), 0); mask.surface) {
        node->path = BoxesOfMask(mask.surface.get(), mask.factor, mask.left, mask.top);
      } else {
        node->path = BoxesOfMask(nullptr, 1, 0, 0);
      }
      node->rule = CAIRO_FILL_RULE_WINDING;
    }
    cairo_new_path(context);
    if (!node->path || node->path->status != CAIRO_STATUS_SUCCESS) {
      return;
    }
  }
  // Cairo intersects the paths of a clip anew for every drawing, at a cost that grows fast with
  // their number; a second path turns the whole clip into pixel boxes, which it handles cheaply.
  if (!node->isBox && ++node->paths > 1) {
    Flatten(*node);
  }
  clip_ = TCairoRegion(std::move(node));
  InstallClip(context_.get(), clip_.Top().get());
  Recover();
}

// The covered pixels of an A8 mask (value above half; no mask covers nothing) as rectangles,
// each mask pixel standing for a factor x factor block of the target, the mask's origin at
// (left, top). Rows with the same runs as the row above extend the rectangles of that row.
TCairoPathDataPtr TCairoGraphics::BoxesOfMask(_cairo_surface* mask, int32_t factor, int32_t left,
                                              int32_t top) {
  int32_t maskWidth = 0;
  int32_t maskHeight = 0;
  const unsigned char* data = nullptr;
  size_t stride = 0;
  if (mask != nullptr) {
    cairo_surface_flush(mask);
    maskWidth = cairo_image_surface_get_width(mask);
    maskHeight = cairo_image_surface_get_height(mask);
    data = cairo_image_surface_get_data(mask);
    stride = static_cast<size_t>(cairo_image_surface_get_stride(mask));
  }
  cairo_t* context = context_.get();
  cairo_new_path(context);
  std::vector<int32_t> runs;  // begin, end pairs of the current band
  int32_t bandStart = 0;
  auto flush = [&](int32_t bandEnd) {
    for (size_t i = 0; i + 1 < runs.size(); i += 2) {
      cairo_rectangle(context, static_cast<double>(runs[i]) * factor + left,
                      static_cast<double>(bandStart) * factor + top,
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
  TCairoPathDataPtr boxes(cairo_copy_path(context));
  cairo_new_path(context);
  if (boxes && boxes->num_data == 0) {
    // No covered pixel: an empty rectangle clips everything away.
    cairo_rectangle(context, 0, 0, 0, 0);
    boxes.reset(cairo_copy_path(context));
    cairo_new_path(context);
  }
  return boxes;
}

// Replaces a chain by one node holding its clip as pixel boxes. Clips have hard edges (pixel
// centres decide), so the boxes are exact.
void TCairoGraphics::Flatten(TNode& node) {
  // Only the clip's extents need a mask.
  cairo_t* context = context_.get();
  InstallClip(context, &node);
  double x0, y0, x1, y1;
  cairo_clip_extents(context, &x0, &y0, &x1, &y1);
  InstallClip(context, clip_.Top().get());
  const int32_t left = static_cast<int32_t>(std::clamp(std::floor(x0), 0.0, double(width_)));
  const int32_t top = static_cast<int32_t>(std::clamp(std::floor(y0), 0.0, double(height_)));
  const int32_t right = static_cast<int32_t>(std::clamp(std::ceil(x1), 0.0, double(width_)));
  const int32_t bottom = static_cast<int32_t>(std::clamp(std::ceil(y1), 0.0, double(height_)));
  TCairoSurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(right - left, 1),
                                                   std::max(bottom - top, 1)));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) {
    return;
  }
  cairo_surface_set_device_offset(mask.get(), -left, -top);
  if (right > left && bottom > top) {
    TCairoContextPtr maskContext(cairo_create(mask.get()));
    InstallClip(maskContext.get(), &node);
    cairo_set_source_rgba(maskContext.get(), 1, 1, 1, 1);
    cairo_paint(maskContext.get());
  }
  TCairoPathDataPtr boxes = BoxesOfMask(mask.get(), 1, left, top);
  if (!boxes || boxes->status != CAIRO_STATUS_SUCCESS) {
    return;
  }
  node.parent.reset();
  node.paths = 1;
  node.isBox = false;
  node.path = std::move(boxes);
  node.rule = CAIRO_FILL_RULE_WINDING;
}

void TCairoGraphics::SetClipRegion(const TCairoRegion& region) {
  if (region.Top() == clip_.Top()) {
    return;
  }
  clip_ = region;
  InstallClip(context_.get(), clip_.Top().get());
  Recover();
}

// ---- Images ----

// The image's surface with the pixels converted that drawing it through `toSurface` with
// `sampling` inside `outline` can read: with nearest-neighbour or bilinear sampling of an
// axis-aligned placement, only the rows and columns read; else every pixel. A group that a soft
// mask or a paint puts the drawing in moves the device origin by at most the raster's size.
_cairo_surface* TCairoGraphics::ImageSource(TCairoImage& image, const cairo_matrix_t& toSurface,
                                            TSampling sampling, const TCairoPath& outline,
                                            bool painted) {
  if (imageConversion_ == TImageConversion::Whole || sampling == TSampling::Kernel) {
    return image.Surface();
  }
  double offsetX = 0;
  double offsetY = 0;
  cairo_surface_get_device_offset(surface_, &offsetX, &offsetY);
  TSamplingPlacement placement;
  placement.xx = toSurface.xx;
  placement.yx = toSurface.yx;
  placement.xy = toSurface.xy;
  placement.yy = toSurface.yy;
  placement.x0 = toSurface.x0;
  placement.y0 = toSurface.y0;
  placement.bilinear = sampling == TSampling::Bilinear;
  placement.box = TPixelBox::Covering(outline.MinX() - 2, outline.MinY() - 2, outline.MaxX() + 2,
                                      outline.MaxY() + 2, ClipBox());
  placement.width = image.SurfaceWidth();
  placement.height = image.SurfaceHeight();
  placement.span = static_cast<double>(width_) + height_;
  placement.offsetReach = std::fabs(offsetX) + std::fabs(offsetY) +
                          (softMask_.IsSet() || painted ? placement.span : 0.0);
  // Drawn straight onto the raster, only the sampled rows need their pixels.
  if (!sampledRows_.empty() && placement.offsetReach == 0 &&
      cairo_get_group_target(context_.get()) == surface_) {
    placement.readRows = &sampledRows_;
  }
  const std::optional<TSampledPixels> read = SampledPixels(placement);
  if (!read) {
    return image.Surface();
  }
  return image.SurfaceFor(read->rows, read->columns,
                          imageConversion_ == TImageConversion::ReadAndMark);
}

void TCairoGraphics::DrawImagePoints(TCairoImage& image, double x1, double y1, double x2, double y2,
                                     double x3, double y3) {
  DrawImagePointsRect(image, x1, y1, x2, y2, x3, y3, 0, 0, image.Width(), image.Height());
}

void TCairoGraphics::DrawImageRect(TCairoImage& image, double x, double y, double width,
                                   double height) {
  DrawImagePointsRect(image, x, y, x + width, y, x, y + height, 0, 0, image.Width(),
                      image.Height());
}

void TCairoGraphics::DrawImagePointsRect(TCairoImage& image, double x1, double y1, double x2,
                                         double y2, double x3, double y3, double srcX, double srcY,
                                         double srcWidth, double srcHeight,
                                         const TCairoPaint* paint) {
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
  cairo_matrix_init_scale(&toSurface, static_cast<double>(image.SurfaceWidth()) / image.Width(),
                          static_cast<double>(image.SurfaceHeight()) / image.Height());
  cairo_matrix_multiply(&toSurface, &toPicture, &toSurface);
  const double entries[] = {toSurface.xx, toSurface.yx, toSurface.xy,
                            toSurface.yy, toSurface.x0, toSurface.y0};
  for (const double value : entries) {
    if (!std::isfinite(value)) {
      return;
    }
  }
  // Cairo's sampler holds the surface pixels per device pixel in 16.16 fixed point; past that
  // it fails and puts the target surface itself into an error state for good. A picture drawn
  // that much smaller is sampled down first; one too small even as a single pixel is skipped.
  _cairo_surface* source = nullptr;
  TCairoSurfacePtr sampled;
  const double stepX = std::max(std::fabs(toSurface.xx), std::fabs(toSurface.xy));
  const double stepY = std::max(std::fabs(toSurface.yx), std::fabs(toSurface.yy));
  if (stepX > kMaxSampleStep || stepY > kMaxSampleStep) {
    const int32_t sourceWidth = image.SurfaceWidth();
    const int32_t sourceHeight = image.SurfaceHeight();
    const double shrinkX = std::max(1.0, std::ceil(stepX / kMaxSampleStep));
    const double shrinkY = std::max(1.0, std::ceil(stepY / kMaxSampleStep));
    const int32_t width = std::max(1, static_cast<int32_t>(sourceWidth / shrinkX));
    const int32_t height = std::max(1, static_cast<int32_t>(sourceHeight / shrinkY));
    const double scaleX = static_cast<double>(width) / sourceWidth;
    const double scaleY = static_cast<double>(height) / sourceHeight;
    if (stepX * scaleX > kMaxSampleStep || stepY * scaleY > kMaxSampleStep) {
      return;
    }
    _cairo_surface* whole = image.Surface();
    sampled = whole != nullptr ? SampleDown(whole, width, height) : nullptr;
    if (!sampled) {
      return;
    }
    source = sampled.get();
    cairo_matrix_t shrink;
    cairo_matrix_init_scale(&shrink, scaleX, scaleY);
    cairo_matrix_multiply(&toSurface, &toSurface, &shrink);
  }
  // Smoothing over many source pixels per device pixel makes Cairo build wide filter kernels.
  const bool wideStep = std::max(stepX, stepY) > kMaxSmoothStep;
  const cairo_filter_t filter = interpolation_ == TCairoInterpolationMode::NearestNeighbor
                                    ? CAIRO_FILTER_NEAREST
                                : wideStep ? CAIRO_FILTER_BILINEAR
                                           : CAIRO_FILTER_GOOD;

  // The parallelogram as a path, cut to the guard box like any fill.
  TCairoPath outline(TCairoFillMode::Winding);
  outline.AddLine(x1, y1, x2, y2);
  outline.AddLine(x2, y2, x2 + x3 - x1, y2 + y3 - y1);
  outline.AddLine(x2 + x3 - x1, y2 + y3 - y1, x3, y3);
  outline.CloseFigure();
  if (!outline.IsUsable()) {
    return;
  }
  if (source == nullptr) {
    const TSampling sampling = filter == CAIRO_FILTER_NEAREST    ? TSampling::Nearest
                               : filter == CAIRO_FILTER_BILINEAR ? TSampling::Bilinear
                                                                 : TSampling::Kernel;
    source = ImageSource(image, toSurface, sampling, outline, paint != nullptr);
    if (source == nullptr) {
      return;
    }
  }
  Masked(outline.MinX() - 1, outline.MinY() - 1, outline.MaxX() + 1, outline.MaxY() + 1, [&] {
    cairo_t* context = context_.get();
    Prepare(context, smoothing_ == TCairoSmoothingMode::AntiAlias);
    TCairoSink sink(context);
    WalkPath(outline, GuardBox(width_, height_), false, sink);
    TPatternPtr pattern(cairo_pattern_create_for_surface(source));
    cairo_pattern_set_matrix(pattern.get(), &toSurface);
    cairo_pattern_set_filter(pattern.get(), filter);
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    if (paint != nullptr) {
      // A stencil painted with a pattern: the picture's alpha masks the paint inside the
      // parallelogram.
      cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_NONE);
      cairo_save(context);
      cairo_clip(context);
      PaintWithSource(0xFF000000, paint, [&] { cairo_mask(context, pattern.get()); });
      cairo_restore(context);
    } else {
      cairo_set_source(context, pattern.get());
      cairo_fill(context);
    }
    // Let go of the picture's pixels.
    cairo_set_source_rgb(context, 0, 0, 0);
  });
}
