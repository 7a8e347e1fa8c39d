#include "render/RasterSurface.h"

#include <gtest/gtest.h>

#include <cmath>

#include "unit/render/SurfaceTestUtil.h"

namespace {

using surface_test::AllGrey;
using surface_test::CheckerPicture;
using surface_test::CountOf;
using surface_test::Histogram;
using surface_test::Picture;
using surface_test::Pixel;
using surface_test::SamePixels;
using surface_test::TRgb;

constexpr TRgb kWhite{255, 255, 255};
constexpr TRgb kBlack{0, 0, 0};
constexpr TRgb kRed{255, 0, 0};
constexpr TRgb kBlue{0, 0, 255};

// Device colours: red in the low byte, then green, then blue.
constexpr uint32_t kRedColour = 0x0000FF;
constexpr uint32_t kBlueColour = 0xFF0000;

struct TTarget {
  TCairoSurfacePtr raster;
  TRasterSurface surface;
  _cairo_surface* Raster() const { return raster.get(); }
};

std::unique_ptr<TTarget> Library(int width, int height, bool antiAlias = true,
                                 bool smoothImages = false) {
  auto target = std::make_unique<TTarget>();
  target->raster = CreateWhiteRaster(width, height);
  TRenderSettings settings;
  settings.antiAlias = antiAlias;
  settings.smoothImages = smoothImages;
  target->surface.AttachLibrary(target->raster.get(), settings);
  return target;
}

std::unique_ptr<TTarget> Plain(int width, int height) {
  auto target = std::make_unique<TTarget>();
  target->raster = CreateWhiteRaster(width, height);
  target->surface.AttachPlain(target->raster.get());
  return target;
}

void Rect(TRasterSurface& surface, double x, double y, double w, double h) {
  surface.NewPath();
  surface.MoveTo(x, y);
  surface.LineTo(x + w, y);
  surface.LineTo(x + w, y + h);
  surface.LineTo(x, y + h);
  surface.ClosePath();
}

TEST(TRasterSurface, FilledRectangleKeepsItsExactColour) {
  auto target = Library(50, 50);
  target->surface.SetFillAlpha(1.0);
  target->surface.SetFillRule(1);
  target->surface.SetFillColor(kRedColour);
  Rect(target->surface, 10.4, 10.6, 30, 30);
  target->surface.FillPath();
  EXPECT_EQ(Pixel(target->Raster(), 25, 25), kRed);
  EXPECT_EQ(Pixel(target->Raster(), 45, 45), kWhite);
  // The fourth byte of a colour is ignored.
  target->surface.SetFillColor(0xAB000000 | kBlueColour);
  Rect(target->surface, 0, 0, 5, 5);
  target->surface.FillPath();
  EXPECT_EQ(Pixel(target->Raster(), 2, 2), kBlue);
}

TEST(TRasterSurface, FillAlphaBlendsAndIsClamped) {
  const struct {
    double alpha;
    int grey;  // of black over white
  } cases[] = {
      {0.5, 127},   // alpha byte 128 (127.5 rounded to even)
      {1.0, 0},     // opaque
      {2.0, 0},     // clamped to 1
      {NAN, 0},     // not a number counts as opaque
      {-1.0, 255},  // clamped to 0
      {0.25, 191},  // alpha byte 64
  };
  for (const auto& c : cases) {
    auto target = Library(20, 20);
    target->surface.SetFillAlpha(c.alpha);
    target->surface.SetFillColor(0);
    Rect(target->surface, 0, 0, 20, 20);
    target->surface.FillPath();
    const TRgb pixel = Pixel(target->Raster(), 10, 10);
    EXPECT_TRUE(pixel.IsGrey()) << c.alpha;
    EXPECT_NEAR(pixel.r, c.grey, 1) << c.alpha;
  }
}

TEST(TRasterSurface, AntiAliasedGreysStayGreyAndHardEdgesHaveNoInBetweens) {
  for (const bool antiAlias : {true, false}) {
    auto target = Library(60, 60, antiAlias);
    TRasterSurface& s = target->surface;
    s.SetFillColor(0x505050);
    s.SetFillAlpha(0.7);
    s.NewPath();
    s.MoveTo(3.3, 2.1);
    s.CurveTo(70.2, 10.5, 20.8, 40.3, 50.5, 57.9);
    s.QuadTo(0.4, 60.1, 3.3, 2.1);
    s.ClosePath();
    s.FillPath();
    s.SetStrokeColor(0x202020);
    s.SetStrokeAlpha(0.6);
    s.SetPenWidth(3.3);
    s.SetLineCap(1);
    s.NewPath();
    s.MoveTo(1.7, 58.2);
    s.LineTo(58.3, 1.9);
    s.StrokePath();
    EXPECT_TRUE(AllGrey(target->Raster())) << antiAlias;
    if (antiAlias) {
      EXPECT_GT(Histogram(target->Raster()).size(), 10u);
    } else {
      // White, the fill, the stroke, and the stroke over the fill: nothing in between.
      EXPECT_EQ(Histogram(target->Raster()).size(), 4u);
    }
  }

  // A red triangle with hard edges: only red and white.
  auto target = Library(50, 50, false);
  target->surface.SetFillColor(kRedColour);
  target->surface.NewPath();
  target->surface.MoveTo(2.2, 3.7);
  target->surface.LineTo(47.1, 25.3);
  target->surface.LineTo(8.9, 46.6);
  target->surface.ClosePath();
  target->surface.FillPath();
  const auto colours = Histogram(target->Raster());
  EXPECT_EQ(colours.size(), 2u);
  EXPECT_GT(colours.at(kRed), 500);
}

TEST(TRasterSurface, QuadraticCurvesDrawAsTheirCubic) {
  auto quadratic = Library(40, 40);
  auto cubic = Library(40, 40);
  quadratic->surface.NewPath();
  quadratic->surface.MoveTo(2, 38);
  quadratic->surface.QuadTo(20, -30, 38, 38);
  quadratic->surface.FillPath();
  cubic->surface.NewPath();
  cubic->surface.MoveTo(2, 38);
  cubic->surface.CurveTo(2 + 2.0 / 3 * 18, 38 - 2.0 / 3 * 68, 20 + 1.0 / 3 * 18, -30 + 1.0 / 3 * 68,
                         38, 38);
  cubic->surface.FillPath();
  EXPECT_GT(CountOf(quadratic->Raster(), kBlack), 300);
  EXPECT_TRUE(SamePixels(quadratic->Raster(), cubic->Raster()));
}

TEST(TRasterSurface, StrokesHonourPenCapsJoinsAndDashes) {
  const struct {
    const char* what;
    int32_t cap;
    std::vector<float> dash;
    double offset;
    const char* row;  // a line from x = 4 to x = 36, 2 pixels wide
  } cases[] = {
      {"butt", 0, {}, 0, "....################################...."},
      {"projecting square", 2, {}, 0, "...##################################..."},
      {"dash in pen widths", 0, {2, 1}, 0, "....####..####..####..####..####..##...."},
      {"dash offset in pen widths", 0, {2, 1}, 1, "....##..####..####..####..####..####...."},
  };
  for (const auto& c : cases) {
    auto target = Library(40, 20, false);
    TRasterSurface& s = target->surface;
    s.SetPenWidth(2);
    s.SetLineCap(c.cap);
    s.SetDash(c.dash, c.offset);
    s.NewPath();
    s.MoveTo(4, 10.25);
    s.LineTo(36, 10.25);
    s.StrokePath();
    std::string row;
    for (int x = 0; x < 40; ++x) {
      row += Pixel(target->Raster(), x, 10) == kBlack ? '#' : '.';
    }
    EXPECT_EQ(row, c.row) << c.what;
  }

  // A round join covers the outer corner that a bevel cuts off.
  for (const int32_t join : {1, 2}) {
    auto target = Library(40, 40, false);
    TRasterSurface& s = target->surface;
    s.SetPenWidth(16);
    s.SetLineJoin(join);
    s.SetMiterLimit(10);
    s.NewPath();
    s.MoveTo(5, 20);
    s.LineTo(20, 20);
    s.LineTo(20, 35);
    s.StrokePath();
    EXPECT_EQ(Pixel(target->Raster(), 25, 15) == kBlack, join == 1) << join;
  }
}

TEST(TRasterSurface, FillStrokeStrokesOverTheFill) {
  auto target = Library(40, 40, false);
  TRasterSurface& s = target->surface;
  s.SetFillColor(kRedColour);
  s.SetStrokeColor(kBlueColour);
  s.SetPenWidth(4);
  s.SetStrokeAlpha(1);
  Rect(s, 10, 10, 20, 20);
  s.FillStrokePath();
  EXPECT_EQ(Pixel(target->Raster(), 20, 20), kRed);
  EXPECT_EQ(Pixel(target->Raster(), 11, 20), kBlue);  // inside the fill, under the pen
  EXPECT_EQ(Pixel(target->Raster(), 8, 20), kBlue);   // outside the fill, under the pen
  EXPECT_EQ(Pixel(target->Raster(), 5, 20), kWhite);
}

TEST(TRasterSurface, OneLinePathsGetTheirEndsDrawn) {
  // A move and a line: the extra zero-length segment must not change the drawing; round caps
  // appear at both ends.
  auto target = Library(40, 20, false);
  TRasterSurface& s = target->surface;
  s.SetPenWidth(6);
  s.SetLineCap(1);
  s.NewPath();
  s.MoveTo(10, 10);
  s.LineTo(30, 10);
  s.StrokePath();
  EXPECT_EQ(Pixel(target->Raster(), 8, 10), kBlack);
  EXPECT_EQ(Pixel(target->Raster(), 32, 10), kBlack);
  EXPECT_EQ(Pixel(target->Raster(), 34, 10), kWhite);
  EXPECT_EQ(Pixel(target->Raster(), 20, 13), kWhite);
}

TEST(TRasterSurface, FillRuleAppliesToTheOpenPath) {
  for (const int32_t rule : {1, 2, 0}) {
    auto target = Library(30, 30);
    TRasterSurface& s = target->surface;
    s.SetFillRule(2);
    s.NewPath();
    Rect(s, 0, 0, 30, 30);
    s.MoveTo(10, 10);
    s.LineTo(20, 10);
    s.LineTo(20, 20);
    s.LineTo(10, 20);
    s.ClosePath();
    s.SetFillRule(rule);  // after the path was opened
    s.FillPath();
    EXPECT_EQ(Pixel(target->Raster(), 15, 15), rule == 1 ? kBlack : kWhite) << rule;
  }
}

TEST(TRasterSurface, ClipsNarrowUntilRestored) {
  auto target = Library(40, 40);
  TRasterSurface& s = target->surface;
  const TPDFClipHandle outer = s.SaveClip();
  EXPECT_NE(outer, 0u);
  // Saving again without a change gives the same region.
  EXPECT_EQ(s.SaveClip(), outer);

  // "re W n": the clip follows the discarded path.
  s.SetClip(1);
  Rect(s, 10, 10, 20, 20);
  s.DiscardPath();
  const TPDFClipHandle inner = s.SaveClip();
  EXPECT_NE(inner, outer);
  EXPECT_EQ(s.SaveClip(), inner);
  Rect(s, 0, 0, 40, 40);
  s.FillPath();
  EXPECT_EQ(CountOf(target->Raster(), kBlack), 400);

  // A clip pending on a painted path applies after the painting.
  s.SetClip(2);
  s.SetFillColor(kRedColour);
  Rect(s, 0, 0, 20, 20);
  s.FillPath();
  EXPECT_EQ(CountOf(target->Raster(), kRed), 100);
  s.SetFillColor(kBlueColour);
  Rect(s, 0, 0, 40, 40);
  s.FillPath();
  EXPECT_EQ(CountOf(target->Raster(), kBlue), 100);

  s.RestoreClip(inner);
  s.SetFillColor(0x00FF00);
  Rect(s, 0, 0, 40, 40);
  s.FillPath();
  EXPECT_EQ(CountOf(target->Raster(), {0, 255, 0}), 400);

  s.RestoreClip(outer);
  s.RestoreClip(0);     // no region: nothing changes
  s.RestoreClip(9999);  // never given: nothing changes
  s.SetFillColor(0x808080);
  Rect(s, 0, 0, 40, 40);
  s.FillPath();
  EXPECT_EQ(CountOf(target->Raster(), {128, 128, 128}), 1600);
}

TEST(TRasterSurface, PaintingWithoutAPathOnlyConsumesThePendingClip) {
  auto target = Library(20, 20);
  TRasterSurface& s = target->surface;
  s.SetClip(1);
  s.FillPath();  // no path open
  s.DiscardPath();
  Rect(s, 0, 0, 20, 20);
  s.FillPath();
  EXPECT_EQ(CountOf(target->Raster(), kBlack), 400);
}

TEST(TRasterSurface, ImagesSampleByTheSettings) {
  // Nearest neighbour with hard edges unless smooth images are asked for, even with
  // anti-aliasing on.
  for (const bool smooth : {false, true}) {
    auto target = Library(40, 40, true, smooth);
    target->surface.DrawImageStream(CheckerPicture(), 0.3, 0.6, 39.4, 0.2, 0.5, 39.1);
    EXPECT_EQ(Pixel(target->Raster(), 3, 3), kRed) << smooth;
    EXPECT_EQ(Pixel(target->Raster(), 36, 36), kWhite) << smooth;
    const size_t colours = Histogram(target->Raster()).size();
    if (smooth) {
      EXPECT_GT(colours, 5u);
    } else {
      EXPECT_EQ(colours, 4u);
    }
    // Paths are still anti-aliased afterwards.
    target->surface.SetFillColor(0);
    target->surface.NewPath();
    target->surface.MoveTo(0, 0);
    target->surface.LineTo(40, 0.5);
    target->surface.LineTo(0, 1);
    target->surface.FillPath();
    EXPECT_NE(Pixel(target->Raster(), 20, 0), kBlack) << smooth;
  }
}

TEST(TRasterSurface, KeyedPicturesAndBitmapRects) {
  auto target = Library(40, 40);
  // Green lies between the keys (0, 250, 0) and (5, 255, 5) and is left out.
  target->surface.DrawImageStreamKeyed(CheckerPicture(), 2, 2, 0x00FA00, 0x05FF05, 0, 0, 40, 0, 0,
                                       40);
  EXPECT_EQ(Pixel(target->Raster(), 10, 10), kRed);
  EXPECT_EQ(Pixel(target->Raster(), 30, 10), kWhite);
  EXPECT_EQ(Pixel(target->Raster(), 10, 30), kBlue);

  auto rect = Library(40, 40, false);
  rect->surface.DrawBitmapRect(CheckerPicture(), 20, 20, 20, 20);
  EXPECT_EQ(Pixel(rect->Raster(), 25, 25), kRed);
  EXPECT_EQ(Pixel(rect->Raster(), 35, 35), kWhite);
  EXPECT_EQ(Pixel(rect->Raster(), 10, 10), kWhite);

  auto picture = Library(40, 40, false);
  picture->surface.DrawPicture(CheckerPicture(), 0, 0, 40, 0, 0, 40);
  EXPECT_EQ(Pixel(picture->Raster(), 30, 30), kWhite);
  EXPECT_EQ(Pixel(picture->Raster(), 30, 10), (TRgb{0, 255, 0}));
}

TEST(TRasterSurface, PlainModeDrawsPathsButNoClipsImagesOrAlpha) {
  auto target = Plain(40, 40);
  TRasterSurface& s = target->surface;
  EXPECT_EQ(s.Mode(), TRasterSurfaceMode::Plain);
  EXPECT_EQ(s.SaveClip(), 0u);
  s.SetClip(1);
  Rect(s, 0, 0, 10, 10);
  s.DiscardPath();
  s.DrawImageStream(CheckerPicture(), 0, 0, 40, 0, 0, 40);
  s.DrawPicture(CheckerPicture(), 0, 0, 40, 0, 0, 40);
  EXPECT_EQ(CountOf(target->Raster(), kWhite), 1600);

  // Half alpha is ignored, coordinates are whole pixels, and the fill rule is always even-odd.
  s.SetFillAlpha(0.5);
  s.SetFillRule(1);
  s.SetFillColor(kRedColour);
  Rect(s, 20.4, 20.4, 9.9, 9.9);  // rounds to 20..30
  s.MoveTo(22, 22);
  s.LineTo(28, 22);
  s.LineTo(28, 28);
  s.LineTo(22, 28);
  s.ClosePath();
  s.FillPath();
  EXPECT_EQ(CountOf(target->Raster(), kRed), 100 - 36);
  EXPECT_EQ(Pixel(target->Raster(), 25, 25), kWhite);

  // Strokes: whole-pixel width, opaque, no dashes, only two colours.
  s.SetStrokeAlpha(0.3);
  s.SetPenWidth(2.4);
  s.SetDash({1, 1}, 0);
  s.NewPath();
  s.MoveTo(2, 35);
  s.LineTo(18, 35);
  s.StrokePath();
  for (int x = 2; x < 18; ++x) {
    EXPECT_EQ(Pixel(target->Raster(), x, 35), kBlack) << x;
  }
  EXPECT_EQ(Histogram(target->Raster()).size(), 3u);

  // Bitmaps are copied into the rounded rectangle.
  s.DrawBitmapRect(CheckerPicture(), 0.4, 0.4, 9.8, 9.8);
  EXPECT_EQ(Pixel(target->Raster(), 0, 0), kRed);
  EXPECT_EQ(Pixel(target->Raster(), 9, 9), kWhite);
  EXPECT_EQ(Pixel(target->Raster(), 10, 10), kWhite);
  EXPECT_EQ(Pixel(target->Raster(), 9, 0), (TRgb{0, 255, 0}));
}

TEST(TRasterSurface, UnusableTargetsAndDetachedSurfacesDrawNothing) {
  // Cairo cannot make a surface this wide: library mode falls back to plain, and nothing breaks.
  TCairoSurfacePtr broken(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40000, 10));
  TRasterSurface fallback;
  fallback.AttachLibrary(broken.get(), TRenderSettings());
  EXPECT_EQ(fallback.Mode(), TRasterSurfaceMode::Plain);
  Rect(fallback, 0, 0, 10, 10);
  fallback.FillPath();
  fallback.DrawBitmapRect(CheckerPicture(), 0, 0, 10, 10);

  TRasterSurface detached;
  EXPECT_EQ(detached.Mode(), TRasterSurfaceMode::NotAttached);
  Rect(detached, 0, 0, 10, 10);
  detached.FillStrokePath();
  detached.DrawImageStream(CheckerPicture(), 0, 0, 1, 0, 0, 1);
  EXPECT_EQ(detached.SaveClip(), 0u);
}

TEST(TRasterSurface, NonFiniteCoordinatesSkipOnlyTheirPath) {
  auto target = Library(20, 20);
  TRasterSurface& s = target->surface;
  s.NewPath();
  s.MoveTo(0, 0);
  s.LineTo(NAN, 10);
  s.LineTo(20, 20);
  s.FillPath();
  s.NewPath();
  s.MoveTo(0, 0);
  s.CurveTo(INFINITY, 0, 20, 20, 0, 20);
  s.SetPenWidth(3);
  s.StrokePath();
  EXPECT_EQ(CountOf(target->Raster(), kWhite), 400);
  Rect(s, 0, 0, 20, 20);
  s.FillPath();
  EXPECT_EQ(CountOf(target->Raster(), kBlack), 400);
}

}  // namespace
