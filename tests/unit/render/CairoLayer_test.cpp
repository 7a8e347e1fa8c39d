#include "render/CairoLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "canvas/Canvas.h"
#include "render/CairoLayer_Geometry.h"
#include "unit/render/SurfaceTestUtil.h"

namespace {

using surface_test::AllGrey;
using surface_test::CheckerPicture;
using surface_test::CountOf;
using surface_test::Histogram;
using surface_test::Pixel;
using surface_test::SamePixels;
using surface_test::TRgb;

constexpr TRgb kWhite{255, 255, 255};
constexpr TRgb kBlack{0, 0, 0};
constexpr TRgb kRed{255, 0, 0};

TCairoColor Opaque(uint32_t rgb) {
  return 0xFF000000u | rgb;
}

TCairoPath Rectangle(double x, double y, double w, double h,
                     TCairoFillMode mode = TCairoFillMode::Winding) {
  TCairoPath path(mode);
  path.AddLine(x, y, x + w, y);
  path.AddLine(x + w, y, x + w, y + h);
  path.AddLine(x + w, y + h, x, y + h);
  path.CloseFigure();
  return path;
}

// A circle of four Bezier arcs.
TCairoPath Circle(double cx, double cy, double r) {
  const double k = 0.5522847498 * r;
  TCairoPath path(TCairoFillMode::Winding);
  path.AddBezier(cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r);
  path.AddBezier(cx, cy + r, cx - k, cy + r, cx - r, cy + k, cx - r, cy);
  path.AddBezier(cx - r, cy, cx - r, cy - k, cx - k, cy - r, cx, cy - r);
  path.AddBezier(cx, cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
  path.CloseFigure();
  return path;
}

struct TCanvas {
  TCairoSurfacePtr raster;
  std::unique_ptr<TCairoGraphics> graphics;
  _cairo_surface* Surface() const { return raster.get(); }
};

TCanvas MakeCanvas(int width, int height, bool antialias = true) {
  TCanvas canvas{CreateWhiteRaster(width, height), nullptr};
  canvas.graphics = TCairoGraphics::Create(canvas.raster.get());
  canvas.graphics->SetSmoothingMode(antialias ? TCairoSmoothingMode::AntiAlias
                                              : TCairoSmoothingMode::None);
  return canvas;
}

TEST(TCairoPath, CountsPointsAndJoinsSegmentsOfOneFigure) {
  TCairoPath path(TCairoFillMode::Alternate);
  path.AddLine(0, 0, 10, 0);
  EXPECT_EQ(path.PointCount(), 2);
  path.AddLine(10, 0, 10, 10);  // joined to the open figure: no new MoveTo
  path.AddBezier(10, 10, 5, 15, 0, 15, 0, 10);
  EXPECT_EQ(path.PointCount(), 8);
  path.CloseFigure();
  path.StartFigure();
  path.AddLine(20, 20, 30, 30);
  using TOp = TCairoPath::TOp;
  EXPECT_EQ(path.Ops(), (std::vector<TOp>{TOp::MoveTo, TOp::LineTo, TOp::LineTo, TOp::CurveTo,
                                          TOp::Close, TOp::MoveTo, TOp::LineTo}));
  EXPECT_TRUE(path.IsUsable());
  path.AddLine(30, 30, NAN, 0);
  EXPECT_FALSE(path.IsUsable());
}

TEST(TCairoGraphics, FillInteriorsKeepTheirExactColour) {
  TCanvas canvas = MakeCanvas(40, 40);
  // Every grey level and a few colours, each over a fresh white background, on a rectangle with
  // fractional edges so that its border is anti-aliased.
  std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFEDCBA, 0x010203};
  for (uint32_t v = 0; v < 256; ++v) {
    colours.push_back(v << 16 | v << 8 | v);
  }
  for (const uint32_t rgb : colours) {
    canvas.graphics->FillPath(Opaque(0xFFFFFF), Rectangle(0, 0, 40, 40));
    canvas.graphics->FillPath(Opaque(rgb), Rectangle(5.3, 5.7, 20.2, 20.4));
    const TRgb expected{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                        static_cast<uint8_t>(rgb)};
    EXPECT_EQ(Pixel(canvas.Surface(), 15, 15), expected) << std::hex << rgb;
    EXPECT_EQ(Pixel(canvas.Surface(), 35, 35), kWhite) << std::hex << rgb;
  }
}

TEST(TCairoGraphics, GreyOverGreyStaysGreyAtEveryEdgeAndAlpha) {
  const struct {
    uint32_t background, ink, alpha;
  } cases[] = {
      {0xFFFFFF, 0x000000, 255},  // black on white, anti-aliased edges only
      {0xFFFFFF, 0x000000, 128},  // half-transparent black
      {0x808080, 0x3C3C3C, 77},   // grey on grey
      {0x202020, 0xF0F0F0, 200},  // light on dark
      {0xFFFFFF, 0x7F7F7F, 1},    // nearly transparent
  };
  for (const auto& c : cases) {
    TCanvas canvas = MakeCanvas(60, 60);
    canvas.graphics->FillPath(Opaque(c.background), Rectangle(0, 0, 60, 60));
    canvas.graphics->FillPath(c.alpha << 24 | c.ink, Circle(30.3, 29.6, 21.7));
    TCairoPen pen;
    pen.color = c.alpha << 24 | c.ink;
    pen.width = 2.7;
    pen.cap = TCairoLineCap::Round;
    TCairoPath line(TCairoFillMode::Winding);
    line.AddLine(3.1, 57.2, 56.4, 4.9);
    canvas.graphics->DrawPath(pen, line);
    EXPECT_TRUE(AllGrey(canvas.Surface())) << std::hex << c.ink << " alpha " << c.alpha;
    if (c.alpha == 255) {
      EXPECT_GT(Histogram(canvas.Surface()).size(), 10u) << "edges are anti-aliased";
    }
  }
}

TEST(TCairoGraphics, HalfTransparentBlackOverWhiteIsMidGrey) {
  TCanvas canvas = MakeCanvas(20, 20);
  canvas.graphics->FillPath(128u << 24, Rectangle(0, 0, 20, 20));
  const TRgb pixel = Pixel(canvas.Surface(), 10, 10);
  EXPECT_TRUE(pixel.IsGrey());
  EXPECT_NEAR(pixel.r, 128, 1);
}

TEST(TCairoGraphics, HardEdgesShowOnlyTheTwoColours) {
  TCanvas canvas = MakeCanvas(50, 50, false);
  TCairoPath triangle(TCairoFillMode::Winding);
  triangle.AddLine(3.3, 2.1, 47.8, 20.6);
  triangle.AddLine(47.8, 20.6, 9.4, 46.2);
  triangle.CloseFigure();
  canvas.graphics->FillPath(Opaque(0xFF0000), triangle);
  const auto colours = Histogram(canvas.Surface());
  EXPECT_EQ(colours.size(), 2u);
  EXPECT_GT(colours.at(kRed), 500);
}

TEST(TCairoGraphics, FillModesDecideOverlaps) {
  // Two squares, the inner one drawn in the same direction: winding 2 inside it.
  for (const TCairoFillMode mode : {TCairoFillMode::Winding, TCairoFillMode::Alternate}) {
    TCanvas canvas = MakeCanvas(30, 30);
    TCairoPath path = Rectangle(0, 0, 30, 30, mode);
    path.StartFigure();
    path.AddLine(10, 10, 20, 10);
    path.AddLine(20, 10, 20, 20);
    path.AddLine(20, 20, 10, 20);
    path.CloseFigure();
    canvas.graphics->FillPath(Opaque(0), path);
    EXPECT_EQ(Pixel(canvas.Surface(), 5, 5), kBlack);
    EXPECT_EQ(Pixel(canvas.Surface(), 15, 15), mode == TCairoFillMode::Winding ? kBlack : kWhite);
  }
}

TEST(TCairoGraphics, PensDrawWidthCapsAndDashes) {
  using enum TCairoLineCap;
  const struct {
    const char* row;  // row 10 of a line from x = 4 to x = 36 on y = 10.25
    double width;
    TCairoLineCap cap;
    std::vector<float> dashes;
    double offset;
    const char* what;
  } cases[] = {
      {"....################################....", 2, Flat, {}, 0, "butt"},
      {"...##################################...", 2, Square, {}, 0, "square"},
      {"....####....####....####....####........", 2, Flat, {2, 2}, 0, "dash 2 2 in widths"},
      {"....##....####....####....####....##....", 2, Flat, {2, 2}, 1, "dash with offset"},
      {"....##....######..####......##....##....", 2, Flat, {1, 2, 3}, 0, "odd dash repeats"},
      {"....################################....", 2, Flat, {0, 0}, 0, "zeros draw solid"},
      {"....################################....", 2, Flat, {2, -1}, 0, "negative: solid"},
      {"....################################....", 2, Flat, {2, NAN}, 0, "NaN: solid"},
      {"....################################....", 2, Flat, {1e-9f, 1e-9f}, 0, "too many dashes"},
      {"....################################....", 0, Flat, {}, 0, "width 0 is one pixel"},
      {"....################################....", 0.1, Flat, {}, 0, "0.1 is one pixel"},
      {"....####....####....####....####........", 0.5, Flat, {8, 8}, 0, "thin pen's units"},
  };
  for (const auto& c : cases) {
    TCanvas canvas = MakeCanvas(40, 20, false);
    TCairoPen pen;
    pen.color = Opaque(0);
    pen.width = c.width;
    pen.cap = c.cap;
    pen.dashes = c.dashes;
    pen.dashOffset = c.offset;
    TCairoPath line(TCairoFillMode::Winding);
    line.AddLine(4, 10.25, 36, 10.25);
    canvas.graphics->DrawPath(pen, line);
    std::string row;
    for (int x = 0; x < 40; ++x) {
      row += Pixel(canvas.Surface(), x, 10) == kBlack ? '#' : '.';
    }
    EXPECT_EQ(row, c.row) << c.what;
    // The context still draws afterwards.
    canvas.graphics->FillPath(Opaque(0xFF0000), Rectangle(0, 0, 2, 2));
    EXPECT_EQ(Pixel(canvas.Surface(), 0, 0), kRed) << c.what;
  }
}

TEST(TCairoGraphics, ExtremeGeometryIsDrawnOrSkippedCleanly) {
  // The region y > 2x, given by a triangle whose far corners lie `far` pixels away; beyond a few
  // million pixels Cairo's fixed-point coordinates would wrap.
  auto wedge = [](double far) {
    TCanvas canvas = MakeCanvas(100, 100);
    TCairoPath path(TCairoFillMode::Winding);
    path.AddLine(0, 0, far, 2 * far);
    path.AddLine(far, 2 * far, 0, 2 * far);
    path.CloseFigure();
    canvas.graphics->FillPath(Opaque(0xFF0000), path);
    return CountOf(canvas.Surface(), kRed);
  };
  const int reference = wedge(1000);
  EXPECT_GT(reference, 2000);
  for (const double far : {1e7, 1e9, 1e20, 1e38}) {
    EXPECT_EQ(wedge(far), reference) << far;
  }

  // The same wedge through a curve with far control points.
  TCanvas curved = MakeCanvas(100, 100);
  TCairoPath curve(TCairoFillMode::Winding);
  curve.AddBezier(0, 0, 1e12, 2e12, 1e12, 2e12, 0, 4e12);
  curve.CloseFigure();
  curved.graphics->FillPath(Opaque(0xFF0000), curve);
  EXPECT_EQ(Pixel(curved.Surface(), 10, 90), kRed);
  EXPECT_EQ(Pixel(curved.Surface(), 90, 10), kWhite);

  // A stroke across the raster from a billion pixels away, and an astronomic pen.
  TCanvas stroked = MakeCanvas(100, 100);
  TCairoPen pen;
  pen.width = 10;
  TCairoPath across(TCairoFillMode::Winding);
  across.AddLine(-1e9, 50, 1e9, 50);
  stroked.graphics->DrawPath(pen, across);
  EXPECT_EQ(Pixel(stroked.Surface(), 0, 50), kBlack);
  EXPECT_EQ(Pixel(stroked.Surface(), 99, 52), kBlack);
  EXPECT_EQ(Pixel(stroked.Surface(), 50, 60), kWhite);
  pen.width = 1e300;
  pen.color = Opaque(0xFF0000);
  pen.join = TCairoLineJoin::Round;
  TCairoPath corner(TCairoFillMode::Winding);
  corner.AddLine(-5000, 50, 50, 50);
  corner.AddLine(50, 50, 50, 9000);
  stroked.graphics->DrawPath(pen, corner);
  EXPECT_EQ(CountOf(stroked.Surface(), kRed), 100 * 100);

  // Non-finite coordinates: nothing is drawn and the context keeps drawing.
  TCanvas broken = MakeCanvas(20, 20);
  TCairoPath nan = Rectangle(0, 0, 20, 20);
  nan.AddLine(0, 0, NAN, 5);
  broken.graphics->FillPath(Opaque(0), nan);
  TCairoPath infinite = Rectangle(0, 0, 20, 20);
  infinite.AddLine(0, 0, INFINITY, 5);
  broken.graphics->DrawPath(pen, infinite);
  broken.graphics->SetClipPath(infinite);
  EXPECT_EQ(CountOf(broken.Surface(), kWhite), 400);
  broken.graphics->FillPath(Opaque(0), Rectangle(0, 0, 20, 20));
  EXPECT_EQ(CountOf(broken.Surface(), kBlack), 400);
}

TEST(TCairoGraphics, DashesOfAPathCutAtTheGuardKeepTheirPhase) {
  // A dashed line starting ten million pixels to the left is cut; its dashes on the raster must
  // fall where those of the same line starting 20 000 pixels to the left fall (both distances
  // are whole periods of the pattern).
  auto dashedLine = [](double start) {
    TCanvas canvas = MakeCanvas(60, 10, false);
    TCairoPen pen;
    pen.width = 2;
    pen.dashes = {3, 2};
    pen.dashOffset = 0.5;
    TCairoPath line(TCairoFillMode::Winding);
    line.AddLine(start, 5, 60, 5);
    canvas.graphics->DrawPath(pen, line);
    return canvas;
  };
  const TCanvas near = dashedLine(-20000);
  const TCanvas far = dashedLine(-1e7);
  EXPECT_GT(CountOf(near.Surface(), kBlack), 50);
  EXPECT_GT(CountOf(near.Surface(), kWhite), 50);
  EXPECT_TRUE(SamePixels(near.Surface(), far.Surface()));
}

TEST(TCairoGraphics, PathsOfMillionsOfEdgesFinishAndKeepTheirColour) {
  // The raster's square plus 20 000 slivers of no area spanning the whole height: 40 000 edges
  // on every row, far more pairs than Cairo may sort, so the plain rasteriser draws it; the
  // square still fills every pixel with its exact colour.
  TCanvas canvas = MakeCanvas(200, 200);
  TCairoPath slivers = Rectangle(0, 0, 200, 200);
  for (int i = 0; i < 20000; ++i) {
    slivers.StartFigure();
    slivers.AddLine(i * 0.01, 0, i * 0.01, 200);
    slivers.CloseFigure();
  }
  canvas.graphics->FillPath(Opaque(0x0000FF), slivers);
  EXPECT_EQ(CountOf(canvas.Surface(), {0, 0, 255}), 200 * 200);

  TCairoPen pen;
  pen.color = Opaque(0xFF0000);
  pen.width = 1;
  pen.dashes = {1, 1};
  canvas.graphics->DrawPath(pen, slivers);
  EXPECT_GT(CountOf(canvas.Surface(), kRed), 100);
}

TEST(TCairoGraphics, ClipsIntersectAndRegionsRestore) {
  TCanvas canvas = MakeCanvas(40, 40);
  const TCairoRegion none = canvas.graphics->GetClip();
  EXPECT_TRUE(none.IsInfinite());
  canvas.graphics->SetClipPath(Rectangle(0, 0, 30, 30));
  canvas.graphics->SetClipPath(Rectangle(10, 10, 30, 30));
  const TCairoRegion square = canvas.graphics->GetClip();
  canvas.graphics->SetClipPath(Circle(20, 20, 8));
  canvas.graphics->FillPath(Opaque(0), Rectangle(0, 0, 40, 40));
  EXPECT_EQ(Pixel(canvas.Surface(), 20, 20), kBlack);
  EXPECT_EQ(Pixel(canvas.Surface(), 11, 11), kWhite);  // in the square, outside the circle
  // Clip edges are hard even with anti-aliasing on.
  EXPECT_EQ(Histogram(canvas.Surface()).size(), 2u);

  canvas.graphics->SetClipRegion(square);
  canvas.graphics->FillPath(Opaque(0xFF0000), Rectangle(0, 0, 40, 40));
  EXPECT_EQ(Pixel(canvas.Surface(), 11, 11), kRed);
  EXPECT_EQ(Pixel(canvas.Surface(), 29, 29), kRed);
  EXPECT_EQ(Pixel(canvas.Surface(), 5, 5), kWhite);
  EXPECT_EQ(Pixel(canvas.Surface(), 35, 35), kWhite);
  EXPECT_EQ(CountOf(canvas.Surface(), kRed), 20 * 20);

  canvas.graphics->SetClipRegion(none);
  canvas.graphics->FillPath(Opaque(0x00FF00), Rectangle(0, 0, 40, 40));
  EXPECT_EQ(CountOf(canvas.Surface(), {0, 255, 0}), 1600);
}

TEST(TCairoGraphics, ClipsOfEveryShapeOfFigure) {
  // Shapes near a rectangle, which clips treat apart: each covers the pixels its fill covers.
  auto twoClosedLines = [] {
    TCairoPath path(TCairoFillMode::Winding);
    path.AddLine(10, 10, 20, 20);
    path.CloseFigure();
    path.AddLine(30, 30, 40, 40);
    path.CloseFigure();
    return path;
  };
  auto returning = [] {
    TCairoPath path = Rectangle(5, 6, 20, 25);
    path.StartFigure();
    path.AddLine(0, 0, 1, 0);
    return path;
  };
  auto explicitReturn = [] {
    TCairoPath path(TCairoFillMode::Winding);
    path.AddLine(5, 6, 25, 6);
    path.AddLine(25, 6, 25, 31);
    path.AddLine(25, 31, 5, 31);
    path.AddLine(5, 31, 5, 6);
    return path;
  };
  auto skewed = [] {
    TCairoPath path(TCairoFillMode::Winding);
    path.AddLine(5, 6, 25, 6);
    path.AddLine(25, 6, 25, 31);
    path.AddLine(25, 31, 6, 31);
    path.CloseFigure();
    return path;
  };
  for (const TCairoPath& path : {twoClosedLines(), returning(), explicitReturn(), skewed(),
                                 Rectangle(5, 6, 20, 25), TCairoPath(TCairoFillMode::Winding)}) {
    TCanvas clipped = MakeCanvas(50, 50, false);
    TCanvas filled = MakeCanvas(50, 50, false);
    clipped.graphics->SetClipPath(path);
    clipped.graphics->FillPath(Opaque(0), Rectangle(0, 0, 50, 50));
    filled.graphics->FillPath(Opaque(0), path);
    EXPECT_TRUE(SamePixels(clipped.Surface(), filled.Surface()));
  }
}

TEST(TCairoGraphics, LongClipChainsStayExact) {
  // Forty nested diamonds, each a little smaller: more clip paths than a chain keeps before it
  // is turned into pixel boxes. The result must be the innermost diamond's pixels.
  TCanvas chained = MakeCanvas(80, 80);
  TCanvas single = MakeCanvas(80, 80);
  auto diamond = [](double r) {
    TCairoPath path(TCairoFillMode::Alternate);
    path.AddLine(40, 40 - r, 40 + r, 40);
    path.AddLine(40 + r, 40, 40, 40 + r);
    path.AddLine(40, 40 + r, 40 - r, 40);
    path.CloseFigure();
    return path;
  };
  for (int i = 0; i < 40; ++i) {
    chained.graphics->SetClipPath(diamond(39.3 - 0.5 * i));
  }
  single.graphics->SetClipPath(diamond(39.3 - 0.5 * 39));
  chained.graphics->FillPath(Opaque(0), Rectangle(0, 0, 80, 80));
  single.graphics->FillPath(Opaque(0), Rectangle(0, 0, 80, 80));
  EXPECT_GT(CountOf(single.Surface(), kBlack), 500);
  EXPECT_TRUE(SamePixels(chained.Surface(), single.Surface()));

  // Rectangles between the paths, and a region saved midway, restored later.
  TCanvas mixed = MakeCanvas(80, 80);
  TCanvas plain = MakeCanvas(80, 80);
  mixed.graphics->SetClipPath(diamond(39.3));
  mixed.graphics->SetClipPath(Rectangle(10, 12, 61, 50));
  const TCairoRegion saved = mixed.graphics->GetClip();
  mixed.graphics->SetClipPath(diamond(38));
  mixed.graphics->SetClipPath(Circle(40, 40, 25));
  mixed.graphics->SetClipPath(Rectangle(0, 0, 45, 80));
  plain.graphics->SetClipPath(Circle(40, 40, 25));
  plain.graphics->SetClipPath(Rectangle(10, 12, 35, 50));
  EXPECT_TRUE(mixed.graphics->GetClip().Top() != saved.Top());
  mixed.graphics->FillPath(Opaque(0xFF0000), Rectangle(0, 0, 80, 80));
  plain.graphics->FillPath(Opaque(0xFF0000), Rectangle(0, 0, 80, 80));
  EXPECT_GT(CountOf(plain.Surface(), kRed), 500);
  EXPECT_TRUE(SamePixels(mixed.Surface(), plain.Surface()));
  mixed.graphics->SetClipRegion(saved);
  mixed.graphics->FillPath(Opaque(0), Rectangle(0, 0, 80, 80));
  plain.graphics->SetClipRegion(TCairoRegion());
  plain.graphics->SetClipPath(diamond(39.3));
  plain.graphics->SetClipPath(Rectangle(10, 12, 61, 50));
  plain.graphics->FillPath(Opaque(0), Rectangle(0, 0, 80, 80));
  EXPECT_TRUE(SamePixels(mixed.Surface(), plain.Surface()));
}

TEST(TCairoGraphics, ImagesLandOnTheirParallelogram) {
  const TPDFPicture checker = CheckerPicture();
  const auto image = TCairoImage::Create(checker);
  ASSERT_TRUE(image);
  const struct {
    const char* what;
    double points[6];
    TRgb topLeft, topRight, bottomLeft, bottomRight;  // quadrants of the raster
  } cases[] = {
      {"upright", {0, 0, 40, 0, 0, 40}, kRed, {0, 255, 0}, {0, 0, 255}, kWhite},
      {"mirrored", {40, 0, 0, 0, 40, 40}, {0, 255, 0}, kRed, kWhite, {0, 0, 255}},
      {"turned a quarter clockwise", {40, 0, 40, 40, 0, 0}, {0, 0, 255}, kRed, kWhite, {0, 255, 0}},
      {"upside down", {0, 40, 40, 40, 0, 0}, {0, 0, 255}, kWhite, kRed, {0, 255, 0}},
  };
  for (const auto& c : cases) {
    TCanvas canvas = MakeCanvas(40, 40, false);
    canvas.graphics->SetInterpolationMode(TCairoInterpolationMode::NearestNeighbor);
    const double* p = c.points;
    canvas.graphics->DrawImagePoints(*image, p[0], p[1], p[2], p[3], p[4], p[5]);
    EXPECT_EQ(Pixel(canvas.Surface(), 10, 10), c.topLeft) << c.what;
    EXPECT_EQ(Pixel(canvas.Surface(), 30, 10), c.topRight) << c.what;
    EXPECT_EQ(Pixel(canvas.Surface(), 10, 30), c.bottomLeft) << c.what;
    EXPECT_EQ(Pixel(canvas.Surface(), 30, 30), c.bottomRight) << c.what;
    // Nearest-neighbour sampling and hard edges: only the picture's four colours.
    EXPECT_EQ(Histogram(canvas.Surface()).size(), 4u) << c.what;
  }
}

TEST(TCairoGraphics, ImageSamplingAlphaAndKeys) {
  // Smooth sampling of a grey picture gives greys only.
  TPDFPicture greys;
  greys.width = 3;
  greys.height = 1;
  greys.rgb = {0, 0, 0, 200, 200, 200, 90, 90, 90};
  TCanvas smooth = MakeCanvas(60, 20);
  smooth.graphics->SetInterpolationMode(TCairoInterpolationMode::Bicubic);
  smooth.graphics->DrawImagePoints(*TCairoImage::Create(greys), 0.4, 0.3, 59.2, 1.1, 0.2, 19.7);
  EXPECT_TRUE(AllGrey(smooth.Surface()));
  EXPECT_GT(Histogram(smooth.Surface()).size(), 6u);

  // Straight alpha: a half-transparent black pixel over white is mid grey; the opaque one black.
  TPDFPicture translucent;
  translucent.width = 2;
  translucent.height = 1;
  translucent.rgb = {0, 0, 0, 0, 0, 0};
  translucent.alpha = {128, 255};
  TCanvas blended = MakeCanvas(20, 10, false);
  blended.graphics->SetInterpolationMode(TCairoInterpolationMode::NearestNeighbor);
  blended.graphics->DrawImageRect(*TCairoImage::Create(translucent), 0, 0, 20, 10);
  EXPECT_TRUE(Pixel(blended.Surface(), 5, 5).IsGrey());
  EXPECT_NEAR(Pixel(blended.Surface(), 5, 5).r, 127, 1);
  EXPECT_EQ(Pixel(blended.Surface(), 15, 5), kBlack);
  // The same picture drawn opaque ignores its alpha.
  blended.graphics->DrawImageRect(*TCairoImage::CreateOpaque(translucent), 0, 0, 20, 10);
  EXPECT_EQ(CountOf(blended.Surface(), kBlack), 200);

  // A colour key from (0, 200, 0) to (10, 255, 10) hides the green pixel only.
  TCanvas keyed = MakeCanvas(40, 40, false);
  keyed.graphics->SetInterpolationMode(TCairoInterpolationMode::NearestNeighbor);
  const TPDFPicture checker = CheckerPicture();
  const auto key = TCairoImage::CreateKeyed(checker, 0x00C800, 0x0AFF0A);
  keyed.graphics->DrawImagePoints(*key, 0, 0, 40, 0, 0, 40);
  EXPECT_EQ(Pixel(keyed.Surface(), 10, 10), kRed);
  EXPECT_EQ(Pixel(keyed.Surface(), 30, 10), kWhite);
  EXPECT_EQ(Pixel(keyed.Surface(), 10, 30), (TRgb{0, 0, 255}));
}

TEST(TCairoGraphics, ImagesTooLargeOrBrokenAreHandled) {
  // Wider than a Cairo surface can be: sampled down, still drawn left black, right white.
  TPDFPicture wide;
  wide.width = 40000;
  wide.height = 1;
  wide.rgb.assign(3 * 40000, 255);
  std::fill(wide.rgb.begin(), wide.rgb.begin() + 3 * 20000, 0);
  const auto image = TCairoImage::Create(wide);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Width(), 40000);
  TCanvas canvas = MakeCanvas(40, 10, false);
  canvas.graphics->SetInterpolationMode(TCairoInterpolationMode::NearestNeighbor);
  canvas.graphics->DrawImagePoints(*image, 0, 0, 40, 0, 0, 10);
  EXPECT_EQ(Pixel(canvas.Surface(), 5, 5), kBlack);
  EXPECT_EQ(Pixel(canvas.Surface(), 35, 5), kWhite);

  // Buffers that do not match the size make no image.
  TPDFPicture broken = CheckerPicture();
  broken.rgb.pop_back();
  EXPECT_FALSE(TCairoImage::Create(broken));

  // Flat, non-finite and astronomic parallelograms draw nothing or clean pixels.
  TCanvas flat = MakeCanvas(20, 20);
  const TPDFPicture checkerPicture = CheckerPicture();
  const auto checker = TCairoImage::Create(checkerPicture);
  flat.graphics->DrawImagePoints(*checker, 0, 0, 20, 20, 10, 10);
  flat.graphics->DrawImagePoints(*checker, 0, 0, NAN, 0, 0, 20);
  EXPECT_EQ(CountOf(flat.Surface(), kWhite), 400);
  // Each picture pixel two trillion pixels wide: the raster lies inside the red one.
  flat.graphics->DrawImagePoints(*checker, -1e12, -1e12, 3e12, -1e12, -1e12, 3e12);
  EXPECT_EQ(CountOf(flat.Surface(), kRed), 400);
  flat.graphics->DrawImagePoints(*checker, 0, 0, 1e-7, 0, 0, 1e-7);
  // Thousands of picture pixels per device pixel (a tiny or a nearly flat parallelogram) would
  // overflow Cairo's sampler and ruin the raster for good; they are sampled down or skipped.
  TPDFPicture large;
  large.width = 3000;
  large.height = 3000;
  large.rgb.assign(3 * 3000 * 3000, 0);
  const auto many = TCairoImage::Create(large);
  flat.graphics->SetInterpolationMode(TCairoInterpolationMode::Bicubic);
  flat.graphics->DrawImagePoints(*many, 5, 5, 5.01, 5, 5, 5.01);
  flat.graphics->DrawImagePoints(*many, 0, 0, 20, 0, 20, 0.001);
  flat.graphics->SetInterpolationMode(TCairoInterpolationMode::NearestNeighbor);
  flat.graphics->DrawImagePoints(*many, 5, 5, 5.0001, 5, 5, 5.0001);
  flat.graphics->DrawImagePoints(*many, 0, 0, 0.5, 0, 0, 0.5);
  flat.graphics->FillPath(Opaque(0x00FF00), Rectangle(0, 0, 20, 20));
  EXPECT_EQ(CountOf(flat.Surface(), {0, 255, 0}), 400);
}

}  // namespace

namespace {

// Writes one premultiplied ARGB pixel of a layer at raster pixel (x, y) of its box.
void PutLayerPixel(_cairo_surface* layer, const TPixelBox& box, int x, int y, uint32_t argb) {
  cairo_surface_flush(layer);
  const uint32_t value = argb;
  std::memcpy(cairo_image_surface_get_data(layer) +
                  static_cast<size_t>(y - box.top) * cairo_image_surface_get_stride(layer) +
                  4 * static_cast<size_t>(x - box.left),
              &value, 4);
  cairo_surface_mark_dirty(layer);
}

TEST(TCairoSoftMask, MaskValuesFromLayersAreExact) {
  std::array<uint8_t, 256> identity;
  std::array<uint8_t, 256> inverse;
  for (int i = 0; i < 256; ++i) {
    identity[i] = static_cast<uint8_t>(i);
    inverse[i] = static_cast<uint8_t>(255 - i);
  }
  // A layer over columns 10..265 of row 20, one grey (or one alpha) per column.
  const TPixelBox box{10, 20, 266, 21};
  const TCairoSurfacePtr greys = CreateLayerSurface(box, 0xFF000000);
  const TCairoSurfacePtr alphas = CreateLayerSurface(box);
  ASSERT_TRUE(greys && alphas);
  for (uint32_t v = 0; v < 256; ++v) {
    PutLayerPixel(greys.get(), box, 10 + static_cast<int>(v), 20, 0xFF000000 | v * 0x010101);
    PutLayerPixel(alphas.get(), box, 10 + static_cast<int>(v), 20, v << 24);
  }
  const TCairoSoftMask luminosity = TCairoSoftMask::FromLayer(greys.get(), true, identity);
  const TCairoSoftMask inverted = TCairoSoftMask::FromLayer(greys.get(), true, inverse);
  const TCairoSoftMask alpha = TCairoSoftMask::FromLayer(alphas.get(), false, identity);
  ASSERT_TRUE(luminosity.IsSet() && inverted.IsSet() && alpha.IsSet());
  EXPECT_EQ(luminosity.Box().left, 10);
  EXPECT_EQ(luminosity.Box().bottom, 21);
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(luminosity.ValueAt(10 + v, 20), v);  // a grey's luminosity is that grey
    EXPECT_EQ(inverted.ValueAt(10 + v, 20), 255 - v);
    EXPECT_EQ(alpha.ValueAt(10 + v, 20), v);
  }
  // Outside its box a mask lets nothing through.
  EXPECT_EQ(luminosity.ValueAt(9, 20), 0);
  EXPECT_EQ(luminosity.ValueAt(100, 21), 0);
  EXPECT_EQ(TCairoSoftMask::Closed().ValueAt(0, 0), 0);
  // Saturated colours weigh 0.30, 0.59 and 0.11.
  PutLayerPixel(greys.get(), box, 10, 20, 0xFFFF0000);
  PutLayerPixel(greys.get(), box, 11, 20, 0xFF00FF00);
  PutLayerPixel(greys.get(), box, 12, 20, 0xFF0000FF);
  const TCairoSoftMask colours = TCairoSoftMask::FromLayer(greys.get(), true, identity);
  EXPECT_EQ(colours.ValueAt(10, 20), 77);
  EXPECT_EQ(colours.ValueAt(11, 20), 150);
  EXPECT_EQ(colours.ValueAt(12, 20), 28);
}

TEST(TCairoSoftMask, PaintingGoesThroughTheMask) {
  // A mask over the left half of a 60 x 60 raster: opaque on its left 20 columns, half on the
  // next 10; nothing passes elsewhere.
  const TPixelBox box{0, 0, 30, 60};
  const TCairoSurfacePtr layer = CreateLayerSurface(box);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 30; ++x) {
      PutLayerPixel(layer.get(), box, x, y, (x < 20 ? 255u : 128u) << 24);
    }
  }
  std::array<uint8_t, 256> identity;
  for (int i = 0; i < 256; ++i) {
    identity[i] = static_cast<uint8_t>(i);
  }
  const TCairoSoftMask mask = TCairoSoftMask::FromLayer(layer.get(), false, identity);
  TCanvas canvas = MakeCanvas(60, 60);
  canvas.graphics->SetSoftMask(mask);
  canvas.graphics->FillPath(Opaque(0xFF0000), Circle(30.3, 29.6, 25.7));
  EXPECT_EQ(Pixel(canvas.Surface(), 10, 30), kRed);
  const TRgb half = Pixel(canvas.Surface(), 25, 30);
  EXPECT_EQ(half.r, 255);
  EXPECT_NEAR(half.g, 127, 1);
  // Not one pixel of the anti-aliased circle passes where the mask is 0.
  for (int y = 0; y < 60; ++y) {
    for (int x = 30; x < 60; ++x) {
      EXPECT_EQ(Pixel(canvas.Surface(), x, y), kWhite) << x << ", " << y;
    }
  }
  // Greys stay grey through every mask value, for fills, strokes, images and layers.
  TCanvas grey = MakeCanvas(60, 60);
  grey.graphics->FillPath(Opaque(0x808080), Rectangle(0, 0, 60, 60));
  grey.graphics->SetSoftMask(mask);
  grey.graphics->FillPath(0xC0303030, Circle(30.3, 29.6, 25.7));
  TCairoPen pen;
  pen.color = Opaque(0xE0E0E0);
  pen.width = 3.3;
  TCairoPath line(TCairoFillMode::Winding);
  line.AddLine(1.3, 58.2, 57.4, 2.9);
  grey.graphics->DrawPath(pen, line);
  const TCairoSurfacePtr greyLayer = CreateLayerSurface({5, 5, 55, 55}, 0xFF555555);
  grey.graphics->PaintLayer(greyLayer.get(), 0.37);
  EXPECT_TRUE(AllGrey(grey.Surface()));
  EXPECT_GT(Histogram(grey.Surface()).size(), 10u);
}

TEST(TPlainRasterizer, CoversExactlyThePixelCentresInside) {
  // A random polygon of 60 crossing edges, filled by both rules, against a direct winding count
  // at every pixel centre (the crossing-number test of each edge against the point).
  std::srand(7);
  auto random = [](double range) { return range * (std::rand() % 100000) / 100000.0 + 0.013; };
  std::vector<std::pair<double, double>> corners;
  for (int i = 0; i < 60; ++i) {
    corners.emplace_back(static_cast<float>(random(90)), static_cast<float>(random(70)));
  }
  TCairoPath path(TCairoFillMode::Winding);
  for (size_t i = 0; i + 1 < corners.size(); ++i) {
    path.AddLine(corners[i].first, corners[i].second, corners[i + 1].first, corners[i + 1].second);
  }
  path.CloseFigure();
  auto winding = [&corners](double px, double py) {
    int count = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
      const auto [ax, ay] = corners[i];
      const auto [bx, by] = corners[(i + 1) % corners.size()];
      const double side = (bx - ax) * (py - ay) - (px - ax) * (by - ay);
      if (ay <= py && by > py && side > 0) {
        ++count;
      } else if (by <= py && ay > py && side < 0) {
        --count;
      }
    }
    return count;
  };
  for (const bool nonzero : {true, false}) {
    path_geometry::TPlainRasterizer rasterizer(90, 70, 1, 0, 0);
    path_geometry::WalkPath(path, path_geometry::GuardBox(90, 70), false, rasterizer);
    std::vector<unsigned char> mask(90 * 70);
    rasterizer.Render(mask.data(), 90, nonzero);
    int differences = 0;
    int covered = 0;
    for (int y = 0; y < 70; ++y) {
      for (int x = 0; x < 90; ++x) {
        const int w = winding(x + 0.5, y + 0.5);
        const bool inside = nonzero ? w != 0 : w % 2 != 0;
        covered += inside;
        differences += inside != (mask[y * 90 + x] != 0);
      }
    }
    EXPECT_GT(covered, 1000);
    EXPECT_EQ(differences, 0) << nonzero;
  }
}

// Geometry beside a small mask (curves and lines right of it, left of it, above and below) gives
// the mask the same pixels as a mask over all of it gives those pixels.
TEST(TPlainRasterizer, GeometryBesideTheMaskCountsAsWithinIt) {
  std::srand(5);
  auto random = [](double low, double high) {
    return low + (high - low) * (std::rand() % 100000) / 100000.0;
  };
  for (int round = 0; round < 40; ++round) {
    TCairoPath path(TCairoFillMode::Winding);
    for (int f = 0; f < 6; ++f) {
      path.StartFigure();
      double x = random(-60, 160);
      double y = random(-60, 120);
      const double x0 = x, y0 = y;
      for (int k = 0; k < 5; ++k) {
        const double nx = random(-60, 160), ny = random(-60, 120);
        if (k % 2 == 0) {
          path.AddBezier(x, y, random(-60, 160), random(-60, 120), random(-60, 160),
                         random(-60, 120), nx, ny);
        } else {
          path.AddLine(x, y, nx, ny);
        }
        x = nx;
        y = ny;
      }
      path.AddLine(x, y, x0, y0);
      path.CloseFigure();
    }
    for (const bool nonzero : {true, false}) {
      path_geometry::TPlainRasterizer small(40, 30, 1, 20, 15);
      path_geometry::TPlainRasterizer large(240, 200, 1, -70, -70);
      const path_geometry::TBox guard = path_geometry::GuardBox(300, 300);
      path_geometry::WalkPath(path, guard, false, small);
      path_geometry::WalkPath(path, guard, false, large);
      std::vector<unsigned char> smallMask(40 * 30);
      std::vector<unsigned char> largeMask(240 * 200);
      small.Render(smallMask.data(), 40, nonzero);
      large.Render(largeMask.data(), 240, nonzero);
      int differences = 0;
      for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
          differences += smallMask[y * 40 + x] != largeMask[(y + 85) * 240 + (x + 90)];
        }
      }
      EXPECT_EQ(differences, 0) << round << " " << nonzero;
    }
  }
}

// The fill estimate summed straight from a path's points (pairs and edge rows) equals the walk
// through the cost sink,
// for paths of lines and curves reaching past the raster's top and bottom, edges on row
// boundaries, flat edges and figures left open, and it leaves its scratch rows zeroed.
TEST(FillPairs, EqualsTheCostSinkWalk) {
  std::srand(11);
  auto random = [](double low, double high) {
    return low + (high - low) * (std::rand() % 100000) / 100000.0;
  };
  std::vector<double> costRows;
  std::vector<int32_t> pairRows;
  for (int round = 0; round < 200; ++round) {
    TCairoPath path(TCairoFillMode::Winding);
    const int figures = 1 + std::rand() % 5;
    for (int f = 0; f < figures; ++f) {
      path.StartFigure();
      double x = random(-20, 120);
      double y = round % 4 == 0 ? std::floor(random(-20, 100)) : random(-20, 100);
      for (int k = 0; k < 1 + std::rand() % 8; ++k) {
        const double nx = random(-20, 120);
        const double ny = k % 3 == 2 ? y : random(-20, 100);
        if (std::rand() % 2 == 0) {
          path.AddLine(x, y, nx, ny);
        } else {
          path.AddBezier(x, y, random(-20, 120), random(-30, 110), random(-20, 120),
                         random(-30, 110), nx, ny);
        }
        x = nx;
        y = ny;
      }
      if (std::rand() % 3 != 0) {
        path.CloseFigure();
      }
    }
    const path_geometry::TBox guard = path_geometry::GuardBox(100, 80);
    ASSERT_TRUE(path_geometry::InsideGuard(path, guard));
    path_geometry::TCostSink cost(100, 80, 0, 0, costRows);
    path_geometry::WalkPath(path, guard, false, cost);
    double edgeRows = -1;
    EXPECT_EQ(path_geometry::FillPairs(path, 80, pairRows, nullptr, &edgeRows), cost.Pairs())
        << round;
    EXPECT_EQ(edgeRows, cost.EdgeRows()) << round;
    EXPECT_TRUE(std::all_of(pairRows.begin(), pairRows.end(), [](int32_t v) { return v == 0; }));
  }
}

}  // namespace
