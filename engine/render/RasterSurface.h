// TRasterSurface, the raster drawing surface: the concrete TPDFGenericCanvas that draws into a
// Cairo image surface (the page raster, or an image decoder's private bitmap). The surface does not
// own its target; the target must outlive it. It owns its graphics context, its open path and every
// clip region it saved. Nothing here throws.
//
// Three modes: in library mode (the normal one) paths are path objects of the graphics layer,
// painted with colours and pens that carry alpha, with dashes, caps, joins, a clip stack and
// images. In plain mode (the fallback when the graphics library is switched off or cannot draw on
// the target) paths are drawn with whole-pixel coordinates and hard edges, solid colours, the
// even-odd rule and round pen ends; alpha, dashes, caps, joins, the miter limit and clips are
// ignored, and the only image operation that draws is DrawBitmapRect (a plain pixel copy). In
// probe mode nothing is drawn and no path is kept, only the box of its points: every painting
// order that may put a pixel that is not grey marks its box in a sample region (see AttachProbe).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "canvas/Canvas.h"
#include "render/CairoLayer.h"

class TCairoPaint;
class TSampleRegion;

enum class TRasterSurfaceMode : uint8_t { NotAttached = 0, Plain = 1, Library = 2, Probe = 3 };

// Whether a colour (red + 256 green + 65536 blue) is grey: red, green and blue all equal.
inline bool IsGreyColour(uint32_t color) {
  const uint32_t red = color & 0xFF;
  return red == (color >> 8 & 0xFF) && red == (color >> 16 & 0xFF);
}

// Layers open at once, and their pixels in all; a layer past either limit is not made.
inline constexpr size_t kMaxLayerDepth = 16;
inline constexpr int64_t kMaxLayerPixels = int64_t{1} << 27;

class TRasterSurface : public TPDFGenericCanvas {
 public:
  TRasterSurface();
  ~TRasterSurface() override;

  // Plain mode on `canvas`.
  void AttachPlain(_cairo_surface* canvas);
  // Library mode on `canvas` with the settings' anti-aliasing, image smoothing, sampled rows and
  // region (painting orders that reach none of the region's samples are then not drawn); plain
  // mode when the library cannot draw on it.
  void AttachLibrary(_cairo_surface* canvas, const TRenderSettings& settings);
  // Probe mode, on no target. A pixel that is not grey (red, green and blue not all equal) can
  // only come from a painting order that is not grey itself: painting orders mix colours channel
  // by channel, each channel by the same arithmetic, so grey orders keep grey pixels grey,
  // whatever their geometry, clips, opacities and masks. The probe marks in `region` (not owned;
  // it must outlive the surface) the box of every order that may not be grey: a fill or stroke
  // in a colour that is not grey or with a paint, its path's points widened by the pen's reach;
  // the box of any picture handed over (its pixels are not read); whatever the caller reports;
  // each within the box of the clip (of every clip path's points), which is saved and restored
  // as the clip is.
  void AttachProbe(TSampleRegion& region);
  // False once a probe's region holds every sample: nothing more is to be learnt. True in the
  // other modes.
  bool ProbeGoesOn() const;
  // Probe mode: a painting order whose colours the caller cannot tell, anywhere.
  void NoteUnknownPaint();
  // Probe mode: a painting order that may not be grey within the device box x0..x1, y0..y1.
  void NotePaintBox(double x0, double y0, double x1, double y1);
  // Probe mode: outlines joined the open path without being measured (glyphs of grey text):
  // the path may lie anywhere, should it be painted later in another colour.
  void NoteUnmeasuredOutlines();
  // Probe mode: a stencil painted in `color` (the fill colour of the image's graphics state,
  // which images do not hand to the surface), or with the fill paint when there is one, within
  // the device box.
  void NoteStencilPaint(uint32_t color, double x0, double y0, double x1, double y1);
  TRasterSurfaceMode Mode() const { return mode_; }
  // Library mode: whether only the samples of a region are drawn (the settings' region).
  bool HasRegion() const { return region_ != nullptr; }
  // Whether a fill (or, with `stroke`, a stroke with the current pen) of a path whose points lie
  // in the device box x0..x1, y0..y1 would be drawn: false when it reaches no sample of the
  // region.
  bool PaintShows(double x0, double y0, double x1, double y1, bool stroke) const;
  // Size of the target in pixels (0 when not attached).
  int32_t PixelWidth() const;
  int32_t PixelHeight() const;

  // Colours are red + 256 green + 65536 blue; the fourth byte is ignored.
  void SetFillColor(uint32_t color) { fillColor_ = color; }
  void SetStrokeColor(uint32_t color) { strokeColor_ = color; }
  // A gradient, mesh or tile that fills or strokes instead of the colour (nullptr: the colour).
  // Shared with the graphics states that hold it; plain mode ignores it.
  void SetFillPaint(std::shared_ptr<const TCairoPaint> paint) { fillPaint_ = std::move(paint); }
  void SetStrokePaint(std::shared_ptr<const TCairoPaint> paint) { strokePaint_ = std::move(paint); }
  // Paints `paint` over the whole current clip at the fill alpha (the "sh" operator).
  void PaintEverywhere(const TCairoPaint& paint);
  void SetPenWidth(double width) { penWidth_ = width; }
  // PDF codes: 0 butt, 1 round, 2 projecting square.
  void SetLineCap(int32_t cap) { lineCap_ = cap; }
  // PDF codes: 0 miter, 1 round, 2 bevel.
  void SetLineJoin(int32_t join) { lineJoin_ = join; }
  void SetMiterLimit(double limit) { miterLimit_ = limit; }
  // Dash lengths and offset in units of the pen width; an empty array draws solid lines.
  void SetDash(const std::vector<float>& dashes, double offset);
  // 0 to 1; other values are clamped, and a value that is not a number counts as 1.
  void SetStrokeAlpha(double alpha) { strokeAlpha_ = alpha; }
  void SetFillAlpha(double alpha) { fillAlpha_ = alpha; }
  // 1 nonzero winding, 2 (or anything else) even-odd; also sets the fill mode of an open path.
  void SetFillRule(int32_t rule);
  // SetFillRule(rule), and the next painting order or DiscardPath also intersects the clip with
  // the path.
  void SetClip(int32_t rule);

  // Saves the current clip and returns its handle (0 in plain mode). Saving again without a clip
  // change in between returns the same handle. Handles stay valid until the surface is destroyed.
  TPDFClipHandle SaveClip();
  // Makes a saved clip current again. 0 and handles this surface never gave change nothing.
  void RestoreClip(TPDFClipHandle handle);

  void NewPath() override;
  void MoveTo(double x, double y) override;
  void LineTo(double x, double y) override;
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
  void QuadTo(double cx, double cy, double x, double y) override;
  void ClosePath() override;
  void StrokePath() override;
  void FillPath() override;
  void FillStrokePath() override;
  // Ends the current path without painting it; a pending clip is applied.
  void DiscardPath();

  // Transparency groups and soft masks (library mode only). A layer is an offscreen surface over
  // part of the raster that takes every painting order until it ends; layers nest, each starting
  // with the clip of what lies below and no soft mask.
  //
  // The pixels of the device box x0..x1, y0..y1 that the clip may let through, within the raster.
  TPixelBox LayerBox(double x0, double y0, double x1, double y1);
  // Starts a layer over `box`: transparent, or filled with the opaque colour `*backdrop` (red +
  // 256 green + 65536 blue). False (nothing started) for an empty box, in plain mode, past
  // kMaxLayerDepth or kMaxLayerPixels, or when no surface can be made.
  bool BeginLayer(const TPixelBox& box, const uint32_t* backdrop);
  // Ends the innermost layer and paints it with `alpha` onto what lies below, through `mask`,
  // which stays the soft mask of the painting orders that follow.
  void EndLayer(double alpha, const TCairoSoftMask& mask);
  // Ends the innermost layer and returns it as a soft mask (TCairoSoftMask::FromLayer).
  TCairoSoftMask EndLayerAsMask(bool luminosity, const std::array<uint8_t, 256>& transfer);
  // Ends the innermost layer without painting it.
  void DiscardLayer();
  size_t LayerDepth() const { return layers_.size(); }
  // Painting orders from now on go through `mask` (unset: unmasked).
  void SetSoftMask(const TCairoSoftMask& mask);
  // The clip now in force, for telling whether two moments share it.
  TCairoRegion CurrentClip() const;

  // Images arrive decoded. The parallelogram operations draw with nearest-neighbour sampling and
  // hard edges unless the settings ask for smooth images; all of them do nothing in plain mode.
  void DrawPicture(const TPDFPicture& picture, double x1, double y1, double x2, double y2,
                   double x3, double y3) override;
  // A probe needs only where outlines lie.
  bool OutlineBoxSuffices() const override { return mode_ == TRasterSurfaceMode::Probe; }
  // `image` onto the parallelogram: top-left corner on (x1, y1), top-right on (x2, y2),
  // bottom-left on (x3, y3).
  void DrawImageStream(const TPDFPicture& image, double x1, double y1, double x2, double y2,
                       double x3, double y3);
  // As DrawImageStream for a stencil mask: with a fill paint set, the picture's alpha is the
  // mask through which the paint is painted.
  void DrawStencilStream(const TPDFPicture& image, double x1, double y1, double x2, double y2,
                         double x3, double y3);
  // As DrawImageStream, but only the source rectangle (0, 0, sourceWidth, sourceHeight) of the
  // image is drawn, and pixels whose red, green and blue each lie between those of `lowKey` and
  // `highKey` are left out.
  void DrawImageStreamKeyed(const TPDFPicture& image, int32_t sourceWidth, int32_t sourceHeight,
                            uint32_t lowKey, uint32_t highKey, double x1, double y1, double x2,
                            double y2, double x3, double y3);
  // The bitmap stretched into the rectangle; in plain mode a copy of its pixels (alpha ignored)
  // into the rectangle rounded to whole pixels.
  void DrawBitmapRect(const TPDFPicture& bitmap, double x, double y, double width, double height);

 private:
  void SetQualityModes();
  void PlainPoint(double& x, double& y) const;
  void BeforePainting();
  void ClosePathObject();
  void ApplyPendingClip();
  void Paint(bool fill, bool stroke);
  // A box of the probe: empty, or x0..x1, y0..y1 (a coordinate that is not a number: anywhere).
  struct TProbeBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty = true;
    static TProbeBox Everywhere();
    void Add(double x, double y);
    TProbeBox Widened(double reach) const;
    TProbeBox Intersect(const TProbeBox& other) const;
  };
  void ProbeMark(const TProbeBox& box);
  void ProbeEndPath(bool painted);
  // Probe mode: the open path's box takes in (x, y).
  void ProbePoint(double x, double y);
  // Probe mode: a painting order of the open path in `color`, or with `paint` when there is one,
  // reaching `reach` pixels past the path's points.
  void ProbePaint(uint32_t color, const TCairoPaint* paint, double reach);
  // Pixels a stroke reaches past its path's points: half the pen, times the longest a join or
  // cap can stick out.
  double StrokeReach() const;
  // Library mode with a region: false when a painting order within the device box reaches no
  // sample of the region, and needs no drawing.
  bool Shows(double x0, double y0, double x1, double y1) const;
  // Shows for the parallelogram of a picture's top-left, top-right and bottom-left corners.
  bool ShowsParallelogram(const std::array<double, 6>& points) const;
  TCairoColor FillColor() const;
  TCairoPen Pen() const;
  void DrawOnPoints(TCairoImage& image, const std::array<double, 6>& points, int32_t sourceWidth,
                    int32_t sourceHeight);
  // Takes the innermost layer off the stack: the graphics below become current again.
  TCairoSurfacePtr PopLayer();

  // An open layer: the graphics it will be painted onto, and the clip bookkeeping of the time it
  // started.
  struct TLayer {
    std::unique_ptr<TCairoGraphics> below;
    TCairoSurfacePtr surface;
    TPDFClipHandle clipRegion = 0;
    bool clipChanged = false;
    int64_t pixels = 0;
  };

  double currentX_ = 0;
  double currentY_ = 0;
  bool antiAlias_ = false;
  bool smoothImages_ = false;
  uint32_t fillColor_ = 0;
  uint32_t strokeColor_ = 0;
  std::shared_ptr<const TCairoPaint> fillPaint_;
  std::shared_ptr<const TCairoPaint> strokePaint_;
  double penWidth_ = 0;
  int32_t lineCap_ = 0;
  int32_t lineJoin_ = 0;
  double miterLimit_ = 0;
  std::vector<float> dashes_;
  double dashOffset_ = 0;
  TRasterSurfaceMode mode_ = TRasterSurfaceMode::NotAttached;
  _cairo_surface* canvas_ = nullptr;  // not owned
  double strokeAlpha_ = 1.0;
  double fillAlpha_ = 1.0;
  int32_t fillRule_ = 0;
  bool clipPending_ = false;
  bool clipChanged_ = true;
  TPDFClipHandle currentClipRegion_ = 0;
  std::unique_ptr<TCairoGraphics> graphics_;
  std::unique_ptr<TCairoPath> path_;        // null when no path is open
  std::unique_ptr<TCairoPath> sparePath_;   // the last path, emptied, for the next one's storage
  std::vector<TCairoRegion> savedRegions_;  // handle n is savedRegions_[n - 1]
  std::vector<TLayer> layers_;              // innermost last
  int64_t layerPixels_ = 0;
  // Probe mode: the region marked; the box of the open path's points; the box the clip lies in
  // (the box of every clip path's points), the saved ones (handle n is probeClips_[n - 1]) and
  // the handle of the current one (0: changed since it was saved).
  TSampleRegion* probeRegion_ = nullptr;
  TProbeBox probePath_;
  bool probePathOpen_ = false;
  TProbeBox probeClip_ = TProbeBox::Everywhere();
  std::vector<TProbeBox> probeClips_;
  TPDFClipHandle probeClipHandle_ = 0;
  bool probeClipChanged_ = true;
  // Library mode: the samples the page's colours can reach (null: every sample).
  const TSampleRegion* region_ = nullptr;
};
