// The 2-D graphics library layer of the raster surface, over Cairo's image backend: path objects
// with winding or alternate fill, solid colours with alpha, pens with width, dashes, caps, joins
// and miter limit, clipping by intersection with saved and restorable clip regions, and decoded
// images drawn onto parallelograms with nearest-neighbour or smooth sampling and an optional
// colour key, converted only where the sampling reads them. Cairo objects are held through
// unique_ptr with their own destroy functions.
//
// Anti-aliasing touches only edges: a fill's interior keeps its exact colour, and blending a grey
// over a grey gives a grey. Geometry that Cairo's fixed-point rasteriser cannot hold (non-finite
// numbers, coordinates millions of pixels away, astronomic pens, dash patterns of zeros or of
// billions of dashes, pictures shrunk thousands of times) is skipped, cut down, sampled down or
// drawn solid here, so no input can put Cairo into its error state or overflow its coordinates.
// Paths whose edges Cairo would spend minutes sorting are drawn with hard edges by a plain
// rasteriser of linear cost instead, within work budgets per painting order and per context.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Base.h"

struct _cairo;
struct _cairo_surface;
struct _cairo_matrix;
struct cairo_path;
struct TPDFPicture;
class TCairoPaint;
class TSampledFill;
class TSampleRegion;
namespace path_geometry {
class TCostSink;
struct TBox;
}  // namespace path_geometry

// How a drawing turns a picture into the pixels of a Cairo surface: only the picture's rows and
// columns that the drawing can read (the normal way), or every pixel. The third way is for tests:
// the rows and columns read, with every other pixel set to a colour that marks it, so that a
// drawing that reads one of them shows the mark.
enum class TImageConversion : uint8_t { Read = 0, Whole = 1, ReadAndMark = 2 };

// How a render draws. The facade always renders with these defaults; the plain mode (no
// graphics library: hard edges, no clips) and smooth image sampling are kept for the surface's
// fallback road and its tests, the image conversion for tests that compare its ways.
struct TRenderSettings {
  bool antiAlias = true;
  bool useGraphicsLibrary = true;
  bool smoothImages = false;
  TImageConversion imageConversion = TImageConversion::Read;
  // N > 0: only the pixel rows that an N x N sample of the raster reads (SamplePosition) need
  // be right; fills of one opaque colour then draw just those rows. 0: every row is drawn.
  int32_t sampledGrid = 0;
  // With a region (of the page's N x N sample), only its samples need be right: painting orders
  // that reach none of them are not drawn, and fills of one opaque colour draw only the rows of
  // its samples. The other samples must be grey in the page's raster (see TRasterSurface's probe
  // mode). Null: every sample counts.
  std::shared_ptr<const TSampleRegion> region;
};

// A saved clip region of a raster surface; 0 is no region.
using TPDFClipHandle = uint32_t;

// Colour with alpha: alpha << 24 | red << 16 | green << 8 | blue.
using TCairoColor = uint32_t;

enum class TCairoFillMode : uint8_t { Alternate = 0, Winding = 1 };
enum class TCairoSmoothingMode : uint8_t { None = 3, AntiAlias = 4 };
enum class TCairoInterpolationMode : uint8_t { Bicubic = 4, NearestNeighbor = 5 };
enum class TCairoLineJoin : uint8_t { Miter = 0, Bevel = 1, Round = 2 };
enum class TCairoLineCap : uint8_t { Flat = 0, Square = 1, Round = 2 };

struct TCairoSurfaceDeleter {
  void operator()(_cairo_surface* surface) const;
};
using TCairoSurfacePtr = std::unique_ptr<_cairo_surface, TCairoSurfaceDeleter>;

struct TCairoContextDeleter {
  void operator()(_cairo* context) const;
};
using TCairoContextPtr = std::unique_ptr<_cairo, TCairoContextDeleter>;

struct TCairoPathDataDeleter {
  void operator()(cairo_path* path) const;
};
using TCairoPathDataPtr = std::unique_ptr<cairo_path, TCairoPathDataDeleter>;

// Creates a Cairo RGB24 image surface filled with white; null when Cairo cannot create it (a
// side above 32767 pixels, no memory).
TCairoSurfacePtr CreateWhiteRaster(int32_t width, int32_t height);

// A box of whole raster pixels: columns left..right-1, rows top..bottom-1.
struct TPixelBox {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool IsEmpty() const { return right <= left || bottom <= top; }
  int64_t Area() const { return IsEmpty() ? 0 : int64_t{right - left} * int64_t{bottom - top}; }
  TPixelBox Intersect(const TPixelBox& other) const;
  // The whole pixels that the box x0..x1, y0..y1 touches, within `limit` (not-a-number
  // coordinates give an empty box).
  static TPixelBox Covering(double x0, double y0, double x1, double y1, const TPixelBox& limit);
};

// A layer: an ARGB surface over `box` of the raster, placed there by its device offset so that it
// is drawn on in raster pixels, filled with `fill` (transparent by default). Null when Cairo
// cannot create it.
TCairoSurfacePtr CreateLayerSurface(const TPixelBox& box, TCairoColor fill = 0);

// A soft mask: an A8 surface over a box of the raster, placed by its device offset; what is
// painted through it keeps mask / 255 of its alpha, and nothing outside the box. Copies share the
// surface. An unset mask masks nothing.
class TCairoSoftMask {
 public:
  TCairoSoftMask() = default;
  TCairoSoftMask(const TCairoSoftMask& other);
  TCairoSoftMask& operator=(const TCairoSoftMask& other);
  TCairoSoftMask(TCairoSoftMask&& other) noexcept = default;
  TCairoSoftMask& operator=(TCairoSoftMask&& other) noexcept = default;

  // The mask of a finished layer (see CreateLayerSurface): its luminosity (0.30 red + 0.59 green
  // + 0.11 blue, of a layer drawn over an opaque backdrop) or its alpha, each value then mapped by
  // `transfer`. Unset when Cairo cannot create it.
  static TCairoSoftMask FromLayer(_cairo_surface* layer, bool luminosity,
                                  const std::array<uint8_t, 256>& transfer);
  // A mask that lets nothing through.
  static TCairoSoftMask Closed();

  bool IsSet() const { return surface_ != nullptr; }
  _cairo_surface* Surface() const { return surface_.get(); }
  const TPixelBox& Box() const { return box_; }
  // The mask value at raster pixel (x, y): 0 outside the box and for an unset mask.
  uint8_t ValueAt(int32_t x, int32_t y) const;
  bool operator==(const TCairoSoftMask& other) const { return surface_ == other.surface_; }

 private:
  TCairoSurfacePtr surface_;
  TPixelBox box_;
};

// A path object: figures of straight and cubic Bezier segments in device pixels, held as 32-bit
// reals, and its fill mode. A figure starts with the first segment added after StartFigure (or
// after a closed figure); a segment added to an open figure is joined to its last point. A
// coordinate that is not finite as a 32-bit real marks the path unusable: it is then neither
// painted nor used as a clip. Points past kMaxPoints are dropped.
class TCairoPath {
 public:
  static constexpr int64_t kMaxPoints = int64_t{1} << 23;

  explicit TCairoPath(TCairoFillMode fillMode);
  // Empties the path for reuse (its storage is kept).
  void Reset(TCairoFillMode fillMode);

  void SetFillMode(TCairoFillMode fillMode) { fillMode_ = fillMode; }
  TCairoFillMode FillMode() const { return fillMode_; }
  void StartFigure();
  void AddLine(double x1, double y1, double x2, double y2);
  void AddBezier(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                 double y4);
  void CloseFigure();
  // Points added, counting both ends of every segment as the segments were given.
  int64_t PointCount() const { return pointCount_; }
  bool IsUsable() const { return usable_; }

  // Stored form: MoveTo and LineTo hold one point, CurveTo three, Close none.
  enum class TOp : uint8_t { MoveTo, LineTo, CurveTo, Close };
  struct TPointF {
    float x;
    float y;
  };
  const std::vector<TOp>& Ops() const { return ops_; }
  const std::vector<TPointF>& Points() const { return points_; }
  // Smallest box holding every point (meaningful when Points() is not empty).
  float MinX() const { return minX_; }
  float MinY() const { return minY_; }
  float MaxX() const { return maxX_; }
  float MaxY() const { return maxY_; }

 private:
  bool Convert(double x, double y, TPointF& point);
  void Connect(const TPointF& start);
  void Push(const TPointF& point);

  TCairoFillMode fillMode_;
  std::vector<TOp> ops_;
  std::vector<TPointF> points_;
  int64_t pointCount_ = 0;
  bool figureOpen_ = false;
  bool usable_ = true;
  float minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
};

// A pen: colour with alpha, width in pixels, dashes in units of the width, caps, join and miter
// limit. An empty dash array draws solid lines. A pen thinner than a pixel (0 included) draws
// one pixel wide; its dashes stay in units of its own width (of 1 for width 0).
struct TCairoPen {
  TCairoColor color = 0xFF000000;
  double width = 1;
  std::vector<float> dashes;
  double dashOffset = 0;
  TCairoLineJoin join = TCairoLineJoin::Miter;
  TCairoLineCap cap = TCairoLineCap::Flat;
  double miterLimit = 10;
};

// A decoded image ready to be drawn: a Cairo image surface for the picture's pixels (a colour
// key applied as transparency), of the picture's size or, for a picture too large for a Cairo
// surface, sampled down to a size that fits. Pixels are converted when they are needed: all of
// them for Surface(), only the rows and columns that a drawing reads for SurfaceFor(); a large
// surface's pixels that are never converted take no memory. The image refers to the picture,
// which must outlive it. Width() and Height() are the picture's own size, in which source
// rectangles are given.
class TCairoImage {
 public:
  // Largest number of pixels kept; a larger picture is sampled down (nearest neighbour).
  static constexpr int64_t kMaxPixels = int64_t{1} << 24;
  // Largest side kept: Cairo's sampler works in 16.16 fixed point and draws nothing from
  // sources near its 32767-pixel limit.
  static constexpr int32_t kMaxSide = 16384;

  // Null when the picture is not valid.
  static std::unique_ptr<TCairoImage> Create(const TPDFPicture& picture);
  // As Create, but pixels whose red, green and blue each lie between those of `low` and `high`
  // (colours red + 256 green + 65536 blue) become transparent.
  static std::unique_ptr<TCairoImage> CreateKeyed(const TPDFPicture& picture, uint32_t low,
                                                  uint32_t high);
  // As Create, but the picture's alpha is ignored: every pixel is opaque.
  static std::unique_ptr<TCairoImage> CreateOpaque(const TPDFPicture& picture);
  // The image refers to its picture: a temporary one would be gone before it is drawn.
  static std::unique_ptr<TCairoImage> Create(TPDFPicture&& picture) = delete;
  static std::unique_ptr<TCairoImage> CreateKeyed(TPDFPicture&& picture, uint32_t low,
                                                  uint32_t high) = delete;
  static std::unique_ptr<TCairoImage> CreateOpaque(TPDFPicture&& picture) = delete;

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // The surface's own size.
  int32_t SurfaceWidth() const { return surfaceWidth_; }
  int32_t SurfaceHeight() const { return surfaceHeight_; }
  // The surface with every pixel converted; null when no surface can be made.
  _cairo_surface* Surface();
  // The surface with at least the pixels in `rows` x `columns` (surface pixels, each list
  // increasing) converted; the others hold zero, or with `mark` a marking colour. Null when no
  // surface can be made.
  _cairo_surface* SurfaceFor(std::span<const int32_t> rows, std::span<const int32_t> columns,
                             bool mark);
  // Pixels converted so far, counting a pixel once per conversion.
  int64_t ConvertedPixels() const { return convertedPixels_; }

 private:
  static std::unique_ptr<TCairoImage> Build(const TPDFPicture& picture, bool useAlpha, bool keyed,
                                            uint32_t low, uint32_t high);
  // Makes the surface on first use: in memory of its own that stays untouched where it is not
  // written when `sparse`.
  bool Allocate(bool sparse);
  void Convert(std::span<const int32_t> rows, std::span<const int32_t> columns);

  const TPDFPicture* picture_ = nullptr;
  bool useAlpha_ = true;
  bool keyed_ = false;
  uint32_t low_ = 0;
  uint32_t high_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t surfaceWidth_ = 0;
  int32_t surfaceHeight_ = 0;
  bool argb_ = false;   // pixels with alpha (else opaque)
  bool whole_ = false;  // every pixel converted
  int64_t convertedPixels_ = 0;
  TCairoSurfacePtr surface_;
};

// A saved clip: the chain of paths whose intersection it is (empty: no clip). Shared between
// the saved regions and the graphics' current clip; never changed once made.
class TCairoRegion {
 public:
  struct TNode;
  TCairoRegion() = default;
  explicit TCairoRegion(std::shared_ptr<const TNode> top) : top_(std::move(top)) {}
  const std::shared_ptr<const TNode>& Top() const { return top_; }
  bool IsInfinite() const { return top_ == nullptr; }

 private:
  std::shared_ptr<const TNode> top_;
};

// A drawing context on a Cairo image surface, in pixels (pixel centres at half-integers). Holds
// its own reference to the surface. Source-over blending; the fill and draw results are ignored
// by callers, as a failed drawing leaves the raster as it was.
class TCairoGraphics {
  // Only Create makes graphics.
  struct TKey {
    explicit TKey() = default;
  };

 public:
  // Null when Cairo cannot draw on `surface`.
  static std::unique_ptr<TCairoGraphics> Create(_cairo_surface* surface);
  // Graphics on a layer surface (CreateLayerSurface) that draw in the pixels of a raster of
  // width x height, of which the layer covers its box.
  static std::unique_ptr<TCairoGraphics> CreateOnLayer(_cairo_surface* layer, int32_t width,
                                                       int32_t height);
  TCairoGraphics(TKey key, TCairoContextPtr context, int32_t width, int32_t height);
  ~TCairoGraphics();
  TCairoGraphics(const TCairoGraphics&) = delete;
  TCairoGraphics& operator=(const TCairoGraphics&) = delete;

  void SetSmoothingMode(TCairoSmoothingMode mode) { smoothing_ = mode; }
  TCairoSmoothingMode SmoothingMode() const { return smoothing_; }
  void SetInterpolationMode(TCairoInterpolationMode mode) { interpolation_ = mode; }
  TCairoInterpolationMode InterpolationMode() const { return interpolation_; }
  // The raster's size in pixels.
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

  // With a paint, the path is painted with it at the alpha of the colour (or the pen's colour);
  // an empty paint paints nothing.
  void FillPath(TCairoColor color, const TCairoPath& path, const TCairoPaint* paint = nullptr);
  void DrawPath(const TCairoPen& pen, const TCairoPath& path, const TCairoPaint* paint = nullptr);
  // Clip := clip intersected with the path's interior under its fill mode. Clip edges are hard
  // (a pixel is inside when its centre is), whatever the smoothing mode.
  void SetClipPath(const TCairoPath& path);
  TCairoRegion GetClip() const { return clip_; }
  // Clip := region (replace).
  void SetClipRegion(const TCairoRegion& region);
  // Draws the whole image onto the parallelogram whose top-left, top-right and bottom-left
  // corners are the three points. Collinear or non-finite points draw nothing.
  void DrawImagePoints(TCairoImage& image, double x1, double y1, double x2, double y2, double x3,
                       double y3);
  // Draws the source rectangle (in the image's pixels) onto the parallelogram.
  // With a paint, the image's alpha is a mask through which the paint is painted.
  // Only the image's pixels that the drawing reads are converted (see SetImageConversion).
  void DrawImagePointsRect(TCairoImage& image, double x1, double y1, double x2, double y2,
                           double x3, double y3, double srcX, double srcY, double srcWidth,
                           double srcHeight, const TCairoPaint* paint = nullptr);
  // Draws the whole image stretched into the rectangle.
  void DrawImageRect(TCairoImage& image, double x, double y, double width, double height);
  void SetImageConversion(TImageConversion conversion) { imageConversion_ = conversion; }
  TImageConversion ImageConversion() const { return imageConversion_; }
  // Only these rows of the target (one flag per row, nonzero: read later) need be right from now
  // on: anti-aliased fills of one opaque colour straight onto the target then write only them.
  // Empty: every row is drawn.
  void SetSampledRows(std::vector<uint8_t> rows);

  // Painting orders (fills, strokes, images, layers) are drawn through the soft mask; an unset
  // mask draws them as they are.
  void SetSoftMask(const TCairoSoftMask& mask) { softMask_ = mask; }
  const TCairoSoftMask& SoftMask() const { return softMask_; }
  // The pixels the clip lets through may lie only within this box of the raster.
  TPixelBox ClipBox();
  // Paints a layer surface (CreateLayerSurface) over the target with `alpha` (0 to 1), through
  // the clip and the soft mask.
  void PaintLayer(_cairo_surface* layer, double alpha);

 private:
  using TNode = TCairoRegion::TNode;

  // How Cairo samples a drawn image: one pixel, 2 x 2 pixels, or a kernel of any size.
  enum class TSampling : uint8_t { Nearest, Bilinear, Kernel };
  _cairo_surface* ImageSource(TCairoImage& image, const _cairo_matrix& toSurface,
                              TSampling sampling, const TCairoPath& outline, bool painted);

  bool TakeCairoTurn(double pairs);
  void Recover();
  static void InstallClip(_cairo* context, const TNode* top);
  // An A8 mask whose pixel (0, 0) covers the factor x factor block at (left, top).
  struct TMask {
    TCairoSurfacePtr surface;
    int32_t factor = 1;
    int32_t left = 0;
    int32_t top = 0;
  };
  TCairoSurfacePtr CreateMask() const;
  // `bounds` and `edgeRows` as a cost sink gives them for the path.
  TMask PlainMask(const TCairoPath& path, const path_geometry::TBox& bounds, double edgeRows,
                  double penWidth);
  void PaintThroughMask(TCairoColor color, const TMask& mask, const TCairoPaint* paint = nullptr);
  // Runs `paintOrder` (a fill, stroke or mask of the current path) with the colour as source, or
  // with the paint at the colour's alpha inside the paint's region.
  template <typename TOrder>
  void PaintWithSource(TCairoColor color, const TCairoPaint* paint, TOrder paintOrder);
  TCairoPathDataPtr BoxesOfMask(_cairo_surface* mask, int32_t factor, int32_t left, int32_t top);
  void Flatten(TNode& node);
  void FillPathOrder(TCairoColor color, const TCairoPath& path, const TCairoPaint* paint);
  bool SampledFillAllowed(TCairoColor color, TPixelBox& allowed);
  bool FillSampledRows(TCairoColor color, const TCairoPath& path, const TPixelBox& allowed);
  void DrawPathOrder(const TCairoPen& pen, const TCairoPath& path, double width,
                     const TCairoPaint* paint);
  // Runs a drawing order that touches at most the box x0..x1, y0..y1: through the soft mask when
  // one is set (drawn into a group cut to the box, then masked onto the target), and recovers
  // the context afterwards.
  template <typename TOrder>
  void Masked(double x0, double y0, double x1, double y1, TOrder order);

  TCairoContextPtr context_;
  _cairo_surface* surface_ = nullptr;  // referenced by the context
  int32_t width_;
  int32_t height_;
  TCairoSmoothingMode smoothing_ = TCairoSmoothingMode::AntiAlias;
  TCairoInterpolationMode interpolation_ = TCairoInterpolationMode::Bicubic;
  TImageConversion imageConversion_ = TImageConversion::Read;
  TCairoRegion clip_;
  TCairoSoftMask softMask_;
  double spentPairs_ = 0;          // Cairo's estimated work so far
  double spentPlain_ = 0;          // the plain rasteriser's work so far
  std::vector<double> costRows_;   // scratch of the cost estimate
  std::vector<int32_t> pairRows_;  // scratch of the fill estimate from a path's points
  std::vector<uint8_t> sampledRows_;
  std::unique_ptr<TSampledFill> sampledFill_;
};
