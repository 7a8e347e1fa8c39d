/*
 * Drives one page render. SetUpPage measures the page from its inherited crop or media box and
 * rotation, lowers the resolution until the raster fits the size limits, and builds the matrix
 * from page space to raster pixels. RenderPage then attaches a white raster to a surface, and
 * ProbePage attaches a sample region instead and turns any exception into null. Both read
 * resolution_, page_ and settings_, so the setters must run first. The free functions make a
 * renderer for a single call and apply the setters through SetUpRenderer.
 */
#include "render/Renderer.h"

#include <cairo.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <exception>

#include "colour/ColourSpaces.h"
#include "document/PageTree.h"
#include "font/FontCollection.h"
#include "image/ImageDecoder.h"
#include "objects/Objects.h"
#include "render/OptionalContent.h"
#include "render/RasterSurface.h"
#include "render/SampleRegion.h"

namespace {

// Page size in points, used when there is no page or its box lacks four finite numbers.
constexpr double kDefaultWidth = 612;
constexpr double kDefaultHeight = 792;

// Ceiling of extent x dpi / 72, computed as the rounded value grown by one when it falls short.
int64_t PixelExtent(double extent, double dpi) {
  const long double exact = static_cast<long double>(extent) * dpi;
  // For example, 1 point at 100 dpi gives 100 / 72 ≈ 1.39, which rounds to 1; since 1 × 72 < 100,
  // the extent grows to 2 pixels.
  int64_t pixels = RoundHalfEven(exact / 72.0L);
  if (static_cast<long double>(pixels) * 72.0L < exact) {
    ++pixels;
  }
  return pixels;
}

}  // namespace

void TPDFRenderer::TSurfaceDeleter::operator()(_cairo_surface* surface) const {
  cairo_surface_destroy(surface);
}

// imageCache_ takes *colorManager_, so colorManager_ must be declared first. images_ and fonts_
// point at the owned objects until SetPageShared or SetFonts replace them.
TPDFRenderer::TPDFRenderer()
    : colorManager_(std::make_unique<TPDFSimpleColorManager>()),
      imageCache_(std::make_unique<TPDFImageCache>(*colorManager_)),
      images_(imageCache_.get()),
      ownFonts_(std::make_unique<TPDFFontCollection>()),
      fonts_(ownFonts_.get()),
      scratch_(std::make_unique<TPDFStructure>()) {
  // Installs the static default so that optionalContent_ is non-null from construction.
  SetOptionalContent(nullptr);
}

TPDFRenderer::~TPDFRenderer() = default;

void TPDFRenderer::SetPageShared(TPageShared* shared) {
  shared_ = shared;
  // A shared cache keeps the images decoded by earlier renders of the page, together with the
  // manager they were decoded with.
  images_ = shared != nullptr ? &shared->images : imageCache_.get();
}

void TPDFRenderer::SetOptionalContent(const TOptionalContent* optionalContent) {
  static const TOptionalContent kUnconfigured;
  optionalContent_ = optionalContent != nullptr ? optionalContent : &kUnconfigured;
}

void TPDFRenderer::SetUpPage(bool makeRaster) {
  // A zero resolution would give a zero scale and a zero-pixel page, so 1 dpi is used instead.
  if (resolution_ == 0) {
    resolution_ = 1.0;
  }
  double x1 = 0;
  double y1 = 0;
  double x2 = kDefaultWidth;
  double y2 = kDefaultHeight;
  // The crop box when the page (or an ancestor) has one, even a malformed one; else the media box.
  const ByteView boxKey =
      page_ != nullptr && InheritingNode(*page_, "CropBox") != nullptr ? "CropBox" : "MediaBox";
  if (const auto* box =
          PDFCast<TPDFArray>(page_ == nullptr ? nullptr : InheritedPageEntry(*page_, boxKey))) {
    double values[4];
    bool valid = box->Count() >= 4;
    for (int32_t i = 0; valid && i < 4; ++i) {
      const auto* number = PDFCast<TPDFNumeric>(box->ItemAt(i));
      valid = number != nullptr && std::isfinite(number->Value());
      // An invalid entry stops the loop and writes only to values[0]; the values are read only
      // when all four entries are valid.
      values[valid ? i : 0] = valid ? number->Value() : 0;
    }
    if (valid) {
      // The corners are normalized, so [612 792 0 0] gives the same box as [0 0 612 792].
      x1 = std::fmin(values[0], values[2]);
      x2 = std::fmax(values[0], values[2]);
      y1 = std::fmin(values[1], values[3]);
      y2 = std::fmax(values[1], values[3]);
    }
  }
  double width = x2 - x1;
  double height = y2 - y1;
  // A flat box becomes one point wide or high, which keeps the raster non-empty and the fit
  // division below finite.
  if (width == 0) {
    width = 1.0;
  }
  if (height == 0) {
    height = 1.0;
  }
  int32_t rotate = 0;
  if (const auto* number =
          PDFCast<TPDFNumeric>(page_ == nullptr ? nullptr : InheritedPageEntry(*page_, "Rotate"))) {
    // Integer division truncates, so 100 becomes 90, 450 becomes 90, and -90 becomes -90, which is
    // then shifted to 270.
    rotate = (number->IntValue() / 90) % 4 * 90;
    if (rotate < 0) {
      rotate += 360;
    }
  }
  matrix_ = TPDFMatrix();
  if (rotate == 90 || rotate == 270) {
    // From here on, width and height are those of the rotated page; the rotation matrices below
    // rely on this.
    std::swap(width, height);
  }
  // A page too large for a raster of kMaxRasterPixels, or wider or taller than kMaxRasterSide
  // pixels, is drawn at the highest resolution that fits; the colour verdict samples the page far
  // more coarsely anyway.
  const long double pixelsAtDpi =
      static_cast<long double>(width) * height * resolution_ * resolution_ / (72.0L * 72.0L);
  // The fitted resolution is sqrt(limit × 72² / area), shrunk by 0.1% to absorb the rounding up in
  // PixelExtent. For a 14400 x 14400 page this gives about 50.86 dpi and roughly 10172 x 10172
  // pixels.
  if (!std::isfinite(static_cast<double>(pixelsAtDpi)) || pixelsAtDpi > kMaxRasterPixels) {
    const long double fit = std::sqrt(static_cast<long double>(kMaxRasterPixels) * 72.0L * 72.0L /
                                      (static_cast<long double>(width) * height));
    resolution_ = std::isfinite(static_cast<double>(fit)) ? static_cast<double>(fit) * 0.999 : 1.0;
  }
  const double longerSide = std::fmax(width, height);
  if (longerSide * resolution_ / 72.0 > kMaxRasterSide) {
    resolution_ = kMaxRasterSide * 72.0 / longerSide * 0.999;
  }
  const int64_t w = std::max<int64_t>(1, PixelExtent(width, resolution_));
  const int64_t h = std::max<int64_t>(1, PixelExtent(height, resolution_));
  // This is a final guard after the caps above; it allows twice the pixel limit as slack for
  // rounding.
  if (w > INT32_MAX / 4 || h > INT32_MAX / 4 || w * h > kMaxRasterPixels * 2) {
    throw EParvellError("the page is too large to render");
  }
  pixelWidth_ = static_cast<int32_t>(w);
  pixelHeight_ = static_cast<int32_t>(h);
  if (makeRaster) {
    raster_.reset(CreateWhiteRaster(pixelWidth_, pixelHeight_).release());
  }
  if (makeRaster && !raster_) {
    throw EParvellError("cannot create a raster of " + std::to_string(w) + " x " +
                        std::to_string(h) + " pixels");
  }

  const double scale = resolution_ / 72.0;
  // Scales points to pixels and flips y so that page space, which rises upward, meets raster rows
  // that run downward.
  matrix_.Concat({scale, 0, 0, -scale, 0, static_cast<double>(pixelHeight_)});
  switch (rotate) {
    case 90:
      matrix_.Concat({0, -1, 1, 0, 0, height});
      break;
    case 180:
      matrix_.Concat({-1, 0, 0, -1, width, height});
      break;
    case 270:
      matrix_.Concat({0, 1, -1, 0, width, 0});
      break;
    default:
      break;
  }
  // Moves the box's lower-left corner to the origin, so a box that does not start at 0,0 still
  // fills the raster.
  matrix_.Concat({1, 0, 0, 1, -x1, -y1});
}

void TPDFRenderer::RenderPage() {
  SetUpPage(true);
  TRasterSurface surface;
  if (settings_.useGraphicsLibrary) {
    surface.AttachLibrary(raster_.get(), settings_);
  } else {
    surface.AttachPlain(raster_.get());
  }
  RunPage(surface);
}

void TPDFRenderer::RunPage(TRasterSurface& surface) {
  // Recorded before the content changes matrix_.
  pageMatrix_ = matrix_;
  fonts_->BeginRender();
  // Without a page, nothing is drawn and the raster stays white.
  if (page_ != nullptr) {
    InterpretContent(surface, page_, nullptr, nullptr);
  }
}

std::shared_ptr<TSampleRegion> TPDFRenderer::ProbePage() {
  try {
    SetUpPage(false);
    // The widening to int64 keeps the product of the pixel counts from overflowing.
    if (int64_t{pixelWidth_} * pixelHeight_ > kMaxProbedPixels || settings_.sampledGrid <= 0 ||
        settings_.sampledGrid > kMaxProbedGrid) {
      return nullptr;
    }
    auto region = std::make_shared<TSampleRegion>(pixelWidth_, pixelHeight_, settings_.sampledGrid);
    TRasterSurface surface;
    surface.AttachProbe(*region);
    RunPage(surface);
    return region;
  } catch (const std::exception&) {
    return nullptr;
  }
}

TPageRaster TPDFRenderer::TakeRaster() {
  // raster_ is left empty, so a second call hands over no raster.
  return TPageRaster(raster_.release());
}

namespace {

void SetUpRenderer(TPDFRenderer& renderer, TPDFDictionary* page, const TRenderSettings& settings,
                   double resolution, TPDFFontCollection* fonts,
                   const TOptionalContent* optionalContent, TPageShared* shared) {
  renderer.SetFonts(fonts);
  renderer.SetPageShared(shared);
  renderer.SetOptionalContent(optionalContent);
  renderer.SetSettings(settings);
  renderer.SetResolution(resolution);
  renderer.SetPageDictionary(page);
}

}  // namespace

TPageRaster RenderPageRaster(TPDFDictionary* page, ByteString& message,
                             const TRenderSettings& settings, double resolution,
                             TPDFFontCollection* fonts, const TOptionalContent* optionalContent,
                             TPageShared* shared) {
  TPDFRenderer renderer;
  SetUpRenderer(renderer, page, settings, resolution, fonts, optionalContent, shared);
  renderer.RenderPage();
  // Page setup failures propagate out of RenderPage, so `message` is assigned only after setup
  // succeeds.
  message = renderer.MessageText();
  return renderer.TakeRaster();
}

std::shared_ptr<TSampleRegion> ProbePageColours(TPDFDictionary* page,
                                                const TRenderSettings& settings, double resolution,
                                                TPDFFontCollection* fonts,
                                                const TOptionalContent* optionalContent,
                                                TPageShared* shared) {
  TPDFRenderer renderer;
  SetUpRenderer(renderer, page, settings, resolution, fonts, optionalContent, shared);
  return renderer.ProbePage();
}
