// Drawing a picture converts only the rows and columns that Cairo's sampler reads. Each drawing
// is made twice: once with the whole picture converted, once with only what the sampling analysis
// names converted and every other pixel of the image surface marked in magenta; the rasters must
// match byte for byte, over placements of every kind (shrunk, enlarged, flipped, turned, cut by
// the raster's edges), both samplers, clips, soft masks, layers, paints, colour keys and opacity.
#include "render/ImageSampling.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "canvas/Canvas.h"
#include "render/CairoLayer.h"
#include "render/CairoPaint.h"

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 150;

// Pixels made from their position: neighbours differ in every channel, green is never 0 (so no
// pixel is the marking magenta), and opacities run through every value.
class TPatternPixels : public TPDFPixelSource {
 public:
  explicit TPatternPixels(bool alpha) : alpha_(alpha) {}
  bool HasAlpha() const override { return alpha_; }
  void Read(int32_t row, std::span<const int32_t> columns, uint8_t* rgb,
            uint8_t* alpha) const override {
    const auto y = static_cast<uint32_t>(row);
    for (size_t i = 0; i < columns.size(); ++i) {
      const auto x = static_cast<uint32_t>(columns[i]);
      rgb[3 * i] = static_cast<uint8_t>(x * 7 + y * 3);
      rgb[3 * i + 1] = static_cast<uint8_t>(1 + (x * 13 ^ y * 5) % 254);
      rgb[3 * i + 2] = static_cast<uint8_t>(x * 3 + y * 11);
      if (alpha != nullptr) {
        alpha[i] = static_cast<uint8_t>(x * 5 + y * 9);
      }
    }
  }

 private:
  bool alpha_;
};

TPDFPicture SourcePicture(int32_t width, int32_t height, bool alpha) {
  TPDFPicture picture;
  picture.width = width;
  picture.height = height;
  picture.source = std::make_unique<TPatternPixels>(alpha);
  return picture;
}

// The same pixels held in buffers.
TPDFPicture BufferPicture(int32_t width, int32_t height, bool alpha) {
  const TPDFPicture source = SourcePicture(width, height, alpha);
  TPDFPicture picture;
  picture.width = width;
  picture.height = height;
  picture.rgb.resize(3 * static_cast<size_t>(width) * static_cast<size_t>(height));
  picture.alpha.resize(alpha ? picture.rgb.size() / 3 : 0);
  std::vector<int32_t> columns(static_cast<size_t>(width));
  for (int32_t x = 0; x < width; ++x) {
    columns[static_cast<size_t>(x)] = x;
  }
  for (int32_t y = 0; y < height; ++y) {
    const size_t start = static_cast<size_t>(y) * static_cast<size_t>(width);
    source.Read(y, columns, picture.rgb.data() + 3 * start,
                alpha ? picture.alpha.data() + start : nullptr);
  }
  return picture;
}

TCairoPath Rectangle(double x, double y, double w, double h) {
  TCairoPath path(TCairoFillMode::Winding);
  path.AddLine(x, y, x + w, y);
  path.AddLine(x + w, y, x + w, y + h);
  path.AddLine(x + w, y + h, x, y + h);
  path.CloseFigure();
  return path;
}

TCairoPath Diamond(double cx, double cy, double r) {
  TCairoPath path(TCairoFillMode::Winding);
  path.AddLine(cx, cy - r, cx + r, cy);
  path.AddLine(cx + r, cy, cx, cy + r);
  path.AddLine(cx, cy + r, cx - r, cy);
  path.CloseFigure();
  return path;
}

// A soft mask over most of the raster: its value rises across it.
const TCairoSoftMask& RampMask() {
  static const TCairoSoftMask mask = [] {
    const TPixelBox box{7, 4, 191, 139};
    TCairoSurfacePtr layer = CreateLayerSurface(box);
    cairo_surface_flush(layer.get());
    unsigned char* data = cairo_image_surface_get_data(layer.get());
    const int stride = cairo_image_surface_get_stride(layer.get());
    for (int y = box.top; y < box.bottom; ++y) {
      for (int x = box.left; x < box.right; ++x) {
        const uint32_t value = static_cast<uint32_t>((x + y) % 256) << 24;
        std::memcpy(data + (y - box.top) * stride + 4 * (x - box.left), &value, 4);
      }
    }
    cairo_surface_mark_dirty(layer.get());
    std::array<uint8_t, 256> identity;
    for (int i = 0; i < 256; ++i) {
      identity[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    }
    return TCairoSoftMask::FromLayer(layer.get(), false, identity);
  }();
  return mask;
}

enum class TScene { Plain, Clipped, SoftMasked, OnLayer, Painted, Keyed, Opaque };

struct TSampler {
  const char* name;
  TCairoInterpolationMode interpolation;
  TCairoSmoothingMode smoothing;
};

struct TOutcome {
  std::string pixels;
  int64_t converted = 0;
  int64_t surfacePixels = 0;
};

std::string Bytes(_cairo_surface* surface) {
  cairo_surface_flush(surface);
  const size_t size = static_cast<size_t>(cairo_image_surface_get_stride(surface)) *
                      static_cast<size_t>(cairo_image_surface_get_height(surface));
  return {reinterpret_cast<const char*>(cairo_image_surface_get_data(surface)), size};
}

// Draws the picture onto the parallelogram of the three points in a fresh scene.
// With `readRows`, the graphics are told that only those raster rows are read.
TOutcome Draw(const TPDFPicture& picture, const std::array<double, 6>& p, const TSampler& sampler,
              TScene scene, TImageConversion conversion,
              const std::vector<uint8_t>* readRows = nullptr) {
  TCairoSurfacePtr raster = CreateWhiteRaster(kWidth, kHeight);
  std::unique_ptr<TCairoGraphics> graphics = TCairoGraphics::Create(raster.get());
  if (readRows != nullptr) {
    graphics->SetSampledRows(*readRows);
  }
  TCairoSurfacePtr layer;
  if (scene == TScene::OnLayer) {
    layer = CreateLayerSurface({13, 9, 171, 133}, 0xFF204060);
    graphics = TCairoGraphics::CreateOnLayer(layer.get(), kWidth, kHeight);
  }
  graphics->SetSmoothingMode(sampler.smoothing);
  graphics->SetInterpolationMode(sampler.interpolation);
  graphics->SetImageConversion(conversion);
  if (scene == TScene::Clipped) {
    graphics->SetClipPath(Diamond(97.3, 71.6, 66.2));
    graphics->SetClipPath(Rectangle(20.5, 10.25, 150, 118.5));
  }
  if (scene == TScene::SoftMasked) {
    graphics->SetSoftMask(RampMask());
  }
  const std::unique_ptr<TCairoImage> image =
      scene == TScene::Keyed    ? TCairoImage::CreateKeyed(picture, 0x204000, 0xFFFFA0)
      : scene == TScene::Opaque ? TCairoImage::CreateOpaque(picture)
                                : TCairoImage::Create(picture);
  if (scene == TScene::Painted) {
    const auto paint = TCairoPaint::CreateLinear(10, 5, 180, 140, {{0, 0x1020F0}, {1, 0xF02010}},
                                                 TCairoPaint::TExtend::Pad);
    graphics->DrawImagePointsRect(*image, p[0], p[1], p[2], p[3], p[4], p[5], 0, 0, picture.width,
                                  picture.height, paint.get());
  } else {
    graphics->DrawImagePoints(*image, p[0], p[1], p[2], p[3], p[4], p[5]);
  }
  graphics.reset();
  TOutcome outcome;
  outcome.pixels = Bytes(layer ? layer.get() : raster.get());
  outcome.converted = image->ConvertedPixels();
  outcome.surfacePixels = int64_t{image->SurfaceWidth()} * image->SurfaceHeight();
  return outcome;
}

struct TPlacement {
  const char* name;
  std::array<double, 6> points;  // top-left, top-right, bottom-left corners
  // Rows and columns are converted apart: an axis-aligned placement whose coordinates the
  // analysis can follow in the sampler's fixed-point numbers.
  bool inPart;
};

// Placements of a picture of about 400 x 300 pixels on the 200 x 150 raster.
const TPlacement kPlacements[] = {
    {"shrunk", {0, 0, 200, 0, 0, 150}, true},
    {"shrunk at fractional edges", {-3.37, 2.61, 190.2, 2.61, -3.37, 147.9}, true},
    {"shrunk past the smoothing step", {20.3, 15.7, 41.9, 15.7, 20.3, 31.2}, true},
    {"mirrored", {190.5, 5.25, 7.75, 5.25, 190.5, 140.5}, true},
    {"upside down", {10.125, 144.5, 180.875, 144.5, 10.125, 3.5}, true},
    {"both flips, shrunk past the smoothing step", {71.7, 60.1, 50.3, 60.1, 71.7, 44.9}, true},
    {"cut by every edge", {-100.2, -80.7, 300.6, -80.7, -100.2, 230.1}, true},
    {"enlarged", {-1203.3, -901.6, 1799.4, -901.6, -1203.3, 1349.1}, true},
    {"one to one", {-100, -70, 303, -70, -100, 227}, true},
    {"one to one off the pixel grid", {-99.5, -70.25, 303.5, -70.25, -99.5, 226.75}, true},
    {"a quarter turn", {190.5, 10.5, 190.5, 140.25, 20.75, 10.5}, true},
    {"three quarter turns, cut", {-140.2, 160.3, -140.2, -120.6, 230.9, 160.3}, true},
    // Each device pixel steps 600 picture rows, so that the translation leaves the fixed-point
    // range: the analysis gives up.
    {"a sliver", {50.5, 70.25, 150.5, 70.25, 50.5, 70.75}, false},
    {"slightly sheared", {10, 10, 190, 12, 12, 140}, false},
    {"turned", {100, 5, 180, 70, 35, 60}, false},
    {"thousands of pixels per device pixel", {60, 60, 60.05, 60, 60, 60.05}, false},
};

const TSampler kSamplers[] = {
    {"nearest", TCairoInterpolationMode::NearestNeighbor, TCairoSmoothingMode::None},
    {"nearest, anti-aliased edges", TCairoInterpolationMode::NearestNeighbor,
     TCairoSmoothingMode::AntiAlias},
    {"smooth", TCairoInterpolationMode::Bicubic, TCairoSmoothingMode::AntiAlias},
};

const struct {
  const char* name;
  TScene scene;
} kScenes[] = {
    {"plain", TScene::Plain},
    {"clipped", TScene::Clipped},
    {"soft mask", TScene::SoftMasked},
    {"on a layer", TScene::OnLayer},
    {"through a paint", TScene::Painted},
    {"colour key", TScene::Keyed},
    {"opaque", TScene::Opaque},
};

TEST(ImageConversion, DrawingsOfWhatIsReadMatchDrawingsOfTheWholePicture) {
  const TPDFPicture held = BufferPicture(403, 297, true);
  const TPDFPicture made = SourcePicture(403, 297, true);
  const TPDFPicture opaque = BufferPicture(411, 301, false);
  for (const TPlacement& placement : kPlacements) {
    for (const TSampler& sampler : kSamplers) {
      for (const auto& [sceneName, scene] : kScenes) {
        // Pictures made by a source and opaque pictures in the plain scenes.
        for (const TPDFPicture* picture : {&held, &made, &opaque}) {
          if (picture != &held && scene != TScene::Plain && scene != TScene::Opaque) {
            continue;
          }
          const std::string what = std::string(placement.name) + ", " + sampler.name + ", " +
                                   sceneName + (picture == &made ? ", made pixels" : "") +
                                   (picture == &opaque ? ", no alpha" : "");
          const TOutcome whole =
              Draw(*picture, placement.points, sampler, scene, TImageConversion::Whole);
          const TOutcome read =
              Draw(*picture, placement.points, sampler, scene, TImageConversion::ReadAndMark);
          ASSERT_EQ(whole.converted, whole.surfacePixels) << what;
          ASSERT_TRUE(read.pixels == whole.pixels) << what;
          // Smoothing kernels (the smooth sampler within 16 pixels a step) read everything.
          const auto& q = placement.points;
          const double step = std::max(picture->width / std::hypot(q[2] - q[0], q[3] - q[1]),
                                       picture->height / std::hypot(q[4] - q[0], q[5] - q[1]));
          const bool kernel =
              sampler.interpolation == TCairoInterpolationMode::Bicubic && !(step > 16);
          if (placement.inPart && !kernel) {
            EXPECT_LT(read.converted, read.surfacePixels / 2) << what;
          } else {
            EXPECT_EQ(read.converted, read.surfacePixels) << what;
          }
        }
      }
    }
  }
}

// Told which raster rows are read, a drawing straight onto the raster converts only what those
// rows read (every pixel read is marked otherwise), and those rows match the whole drawing.
TEST(ImageConversion, OnlyWhatTheReadRowsReadIsConverted) {
  const TPDFPicture held = BufferPicture(403, 297, true);
  std::vector<uint8_t> rows(kHeight, 0);
  for (int y = 2; y < kHeight; y += 7) {
    rows[static_cast<size_t>(y)] = 1;
  }
  const size_t rowBytes = 4 * kWidth;
  for (const TPlacement& placement : kPlacements) {
    for (const TSampler& sampler : kSamplers) {
      for (const TScene scene :
           {TScene::Plain, TScene::Clipped, TScene::SoftMasked, TScene::Painted}) {
        const std::string what = std::string(placement.name) + ", " + sampler.name + ", scene " +
                                 std::to_string(static_cast<int>(scene));
        const TOutcome whole =
            Draw(held, placement.points, sampler, scene, TImageConversion::Whole);
        const TOutcome all =
            Draw(held, placement.points, sampler, scene, TImageConversion::ReadAndMark);
        const TOutcome some =
            Draw(held, placement.points, sampler, scene, TImageConversion::ReadAndMark, &rows);
        for (int y = 0; y < kHeight; ++y) {
          if (rows[static_cast<size_t>(y)] != 0) {
            ASSERT_EQ(whole.pixels.substr(y * rowBytes, rowBytes),
                      some.pixels.substr(y * rowBytes, rowBytes))
                << what << ", row " << y;
          }
        }
        EXPECT_LE(some.converted, all.converted) << what;
        // Where picture rows are no taller than raster rows, fewer rows are read (smoothing
        // kernels read every pixel).
        const std::string name = placement.name;
        if (scene == TScene::Plain && sampler.interpolation != TCairoInterpolationMode::Bicubic &&
            (name == "shrunk" || name == "one to one")) {
          EXPECT_LT(some.converted, all.converted) << what;
        }
      }
    }
  }
}

TEST(ImageConversion, PicturesLargerThanASurfaceAreReadWhereSampledDown) {
  // 7000 x 5000 pixels are kept as about 4840 x 3457: each surface pixel takes the picture pixel
  // under its centre.
  const TPDFPicture picture = SourcePicture(7000, 5000, false);
  const TSampler nearest = kSamplers[0];
  for (const TPlacement& placement : {kPlacements[3], kPlacements[10]}) {
    const TOutcome whole =
        Draw(picture, placement.points, nearest, TScene::Plain, TImageConversion::Whole);
    const TOutcome read =
        Draw(picture, placement.points, nearest, TScene::Plain, TImageConversion::ReadAndMark);
    EXPECT_LT(whole.surfacePixels, int64_t{7000} * 5000) << placement.name;
    EXPECT_TRUE(read.pixels == whole.pixels) << placement.name;
    EXPECT_LT(read.converted, whole.surfacePixels / 8) << placement.name;
  }
}

TEST(ImageConversion, AnImageDrawnTwiceHasWhatBothDrawingsRead) {
  // One image drawn at two placements that read different rows and columns.
  const TPDFPicture picture = BufferPicture(640, 480, false);
  const auto twice = [&](TImageConversion conversion) {
    TCairoSurfacePtr raster = CreateWhiteRaster(kWidth, kHeight);
    auto graphics = TCairoGraphics::Create(raster.get());
    graphics->SetSmoothingMode(TCairoSmoothingMode::None);
    graphics->SetInterpolationMode(TCairoInterpolationMode::NearestNeighbor);
    graphics->SetImageConversion(conversion);
    const auto image = TCairoImage::Create(picture);
    graphics->DrawImagePoints(*image, 0, 0, 100, 0, 0, 75);
    graphics->DrawImagePoints(*image, 199.5, 149.25, 60.3, 149.25, 199.5, 40.7);
    return Bytes(raster.get());
  };
  EXPECT_TRUE(twice(TImageConversion::Read) == twice(TImageConversion::Whole));
}

// A placement with the device-to-surface matrix given in Cairo's order.
TSamplingPlacement Placed(double xx, double yx, double xy, double yy, double x0, double y0) {
  TSamplingPlacement placement;
  placement.xx = xx;
  placement.yx = yx;
  placement.xy = xy;
  placement.yy = yy;
  placement.x0 = x0;
  placement.y0 = y0;
  return placement;
}

TEST(SampledPixels, RowsAndColumnsOfAxisAlignedPlacements) {
  using TList = std::vector<int32_t>;
  const struct {
    const char* name;
    double xx, yx, xy, yy, x0, y0;
    bool bilinear;
    TPixelBox box;
    TList rows, columns;
  } cases[] = {
      // Positions in the middle of source pixels read exactly those.
      {"one to one", 1, 0, 0, 1, 0, 0, false, {0, 0, 4, 2}, {0, 1}, {0, 1, 2, 3}},
      {"shrunk four times", 4, 0, 0, 4, 0.5, 0.5, false, {0, 0, 3, 2}, {2, 6}, {2, 6, 10}},
      // Bilinear sampling reads the pixel below the position less a half and the next one.
      {"shrunk four times, bilinear",
       4,
       0,
       0,
       4,
       0.25,
       0.25,
       true,
       {0, 0, 2, 1},
       {1, 2},
       {1, 2, 5, 6}},
      // A position on a pixel edge goes to the lower pixel, or by rounding to the upper: both.
      {"on edges", 2, 0, 0, 2, 1, 0.5, false, {0, 0, 2, 1}, {1}, {1, 2, 3, 4}},
      {"mirrored", -4, 0, 0, 4, 19.5, 0.5, false, {0, 0, 3, 1}, {2}, {9, 13, 17}},
      // A quarter turn: surface columns follow device rows, surface rows device columns.
      {"quarter turn", 0, 3, 3, 0, 0, 0, false, {0, 0, 2, 3}, {1, 4}, {1, 4, 7}},
      // Positions past the surface's edges read the edge pixels.
      {"cut", 1, 0, 0, 1, -3, 18, false, {0, 0, 5, 4}, {18, 19}, {0, 1}},
  };
  for (const auto& c : cases) {
    TSamplingPlacement placement = Placed(c.xx, c.yx, c.xy, c.yy, c.x0, c.y0);
    placement.bilinear = c.bilinear;
    placement.box = c.box;
    placement.width = 20;
    placement.height = 20;
    placement.span = 10;
    const std::optional<TSampledPixels> pixels = SampledPixels(placement);
    ASSERT_TRUE(pixels) << c.name;
    EXPECT_EQ(pixels->rows, c.rows) << c.name;
    EXPECT_EQ(pixels->columns, c.columns) << c.name;
  }
}

TEST(SampledPixels, PlacementsThatMayReadAnyPixel) {
  const struct {
    const char* name;
    double xx, yx, xy, yy, x0, y0, offsetReach;
  } cases[] = {
      {"turned", 0.8, 0.6, -0.6, 0.8, 0, 0, 0},
      {"sheared", 1, 0, 0.1, 1, 0, 0, 0},
      // Translations far beyond the fixed-point range: the sampler's rounding is unknown.
      {"far away", 1, 0, 0, 1, 3e6, 0, 0},
      {"far away by the device offset", 1, 0, 0, 1, 0, 0, 3e6},
      {"not finite", NAN, 0, 0, 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    TSamplingPlacement placement = Placed(c.xx, c.yx, c.xy, c.yy, c.x0, c.y0);
    placement.offsetReach = c.offsetReach;
    placement.box = {0, 0, 50, 40};
    placement.width = 100;
    placement.height = 100;
    placement.span = 90;
    EXPECT_FALSE(SampledPixels(placement)) << c.name;
  }
}

}  // namespace
