// Fills drawn only into sampled rows must give those rows exactly the pixels of Cairo's own fill.
// Each case draws the same fills twice, once on graphics that draw every row and once on
// graphics told which rows are read, and compares the read rows byte for byte: glyph-like
// outlines at fractional positions, curves steep and flat, contours drawn twice (edges that
// share cells, whose order only the history of the scan decides), thin slivers, stars under both
// fill rules, tall shapes with long vertical edges, a pile of edges in one pixel, paths cut by
// the raster's edge or by a clip, and colours with alpha.
#include "render/SampledFill.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "render/CairoLayer.h"

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 180;

using TDraw = std::function<void(TCairoGraphics&, std::mt19937&)>;

struct TPair {
  TCairoSurfacePtr full;
  TCairoSurfacePtr sampled;
};

const uint32_t* Row(cairo_surface_t* surface, int y) {
  cairo_surface_flush(surface);
  return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                           static_cast<size_t>(y) *
                                               cairo_image_surface_get_stride(surface));
}

// Draws `draw` on both graphics with the same random numbers; rows[y] != 0 marks a read row.
TPair DrawBoth(const std::vector<uint8_t>& rows, const TDraw& draw, uint32_t seed) {
  TPair pair{CreateWhiteRaster(kWidth, kHeight), CreateWhiteRaster(kWidth, kHeight)};
  auto full = TCairoGraphics::Create(pair.full.get());
  auto sampled = TCairoGraphics::Create(pair.sampled.get());
  sampled->SetSampledRows(rows);
  std::mt19937 first(seed);
  std::mt19937 second(seed);
  draw(*full, first);
  draw(*sampled, second);
  return pair;
}

// The read rows that differ, and whether any unread row differs (the sampled drawing skipped it).
struct TComparison {
  int differingReadRows = 0;
  bool skippedSomething = false;
};

TComparison Compare(const TPair& pair, const std::vector<uint8_t>& rows) {
  TComparison result;
  for (int y = 0; y < kHeight; ++y) {
    const bool same = std::memcmp(Row(pair.full.get(), y), Row(pair.sampled.get(), y),
                                  sizeof(uint32_t) * kWidth) == 0;
    if (rows[static_cast<size_t>(y)] != 0) {
      result.differingReadRows += same ? 0 : 1;
    } else if (!same) {
      result.skippedSomething = true;
    }
  }
  return result;
}

double Uniform(std::mt19937& random, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(random);
}

TCairoColor OpaqueColour(std::mt19937& random) {
  return 0xFF000000 | (random() & 0xFFFFFF);
}

// A closed contour of `pieces` curves and lines around (cx, cy) within `radius`.
void AddContour(TCairoPath& path, std::mt19937& random, double cx, double cy, double radius,
                int pieces) {
  path.StartFigure();
  double angle = Uniform(random, 0, 6.28);
  const auto point = [&](double a, double r) {
    return std::pair{cx + r * std::cos(a), cy + r * std::sin(a)};
  };
  auto [x, y] = point(angle, radius * Uniform(random, 0.3, 1.0));
  const double first[2] = {x, y};
  for (int i = 0; i < pieces; ++i) {
    angle += 6.28 / pieces;
    auto [nx, ny] = i + 1 == pieces ? std::pair{first[0], first[1]}
                                    : point(angle, radius * Uniform(random, 0.3, 1.0));
    if (random() % 3 == 0) {
      path.AddLine(x, y, nx, ny);
    } else {
      auto [ax, ay] = point(angle - 2.0 / pieces, radius * Uniform(random, 0.2, 1.4));
      auto [bx, by] = point(angle - 1.0 / pieces, radius * Uniform(random, 0.2, 1.4));
      path.AddBezier(x, y, ax, ay, bx, by, nx, ny);
    }
    x = nx;
    y = ny;
  }
  path.CloseFigure();
}

// A line of "glyphs": one path of many small contours, as a text showing operator gives.
void TextLine(TCairoGraphics& graphics, std::mt19937& random, double y, double size) {
  TCairoPath path(random() % 2 == 0 ? TCairoFillMode::Winding : TCairoFillMode::Alternate);
  double x = Uniform(random, 4, 10);
  while (x < kWidth - size - 4) {
    std::mt19937 glyph(static_cast<uint32_t>(random()));
    AddContour(path, glyph, x + size / 2, y, size / 2, 3 + static_cast<int>(glyph() % 6));
    if (glyph() % 3 == 0) {
      AddContour(path, glyph, x + size / 2, y, size / 5, 4);  // a counter, like "o"
    }
    x += size * Uniform(random, 0.55, 0.9);
  }
  graphics.FillPath(OpaqueColour(random), path);
}

std::vector<uint8_t> EveryNth(int n, int offset) {
  std::vector<uint8_t> rows(kHeight, 0);
  for (int y = offset; y < kHeight; y += n) {
    rows[static_cast<size_t>(y)] = 1;
  }
  return rows;
}

void ExpectExact(const TDraw& draw, bool expectSkipped) {
  for (const auto& rows : {EveryNth(6, 3), EveryNth(1, 0), EveryNth(17, 5)}) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      const TComparison comparison = Compare(DrawBoth(rows, draw, seed), rows);
      EXPECT_EQ(comparison.differingReadRows, 0) << "seed " << seed;
      if (expectSkipped && rows[1] == 0 && seed == 1 && TSampledFill::MatchesLinkedCairo()) {
        EXPECT_TRUE(comparison.skippedSomething) << "the sampled drawing drew every row";
      }
    }
  }
}

TEST(SampledFill, GlyphLikeOutlinesMatchCairo) {
  ExpectExact(
      [](TCairoGraphics& graphics, std::mt19937& random) {
        for (double y = 8; y < kHeight - 8; y += Uniform(random, 6, 14)) {
          TextLine(graphics, random, y + Uniform(random, 0, 1), Uniform(random, 4, 12));
        }
      },
      true);
}

TEST(SampledFill, LargeCurvedShapesAndStarsMatchCairo) {
  ExpectExact(
      [](TCairoGraphics& graphics, std::mt19937& random) {
        for (int i = 0; i < 8; ++i) {
          TCairoPath path(i % 2 == 0 ? TCairoFillMode::Winding : TCairoFillMode::Alternate);
          AddContour(path, random, Uniform(random, 60, 180), Uniform(random, 50, 130),
                     Uniform(random, 10, 48), 3 + i);
          // A star: its edges cross one another.
          path.StartFigure();
          const double cx = Uniform(random, 50, 190), cy = Uniform(random, 50, 130);
          const double r = Uniform(random, 10, 45);
          for (int k = 0; k < 5; ++k) {
            const double a = k * 2 * 6.2831853 / 5, b = (k + 1) * 2 * 6.2831853 / 5;
            path.AddLine(cx + r * std::cos(a), cy + r * std::sin(a), cx + r * std::cos(b),
                         cy + r * std::sin(b));
          }
          path.CloseFigure();
          graphics.FillPath(OpaqueColour(random), path);
        }
      },
      true);
}

// Contours drawn twice in one path, and copies shifted by less than a grid column: active edges
// share cells, and the order Cairo's scan left them in decides which pairs it fills.
TEST(SampledFill, EdgesSharingCellsMatchCairo) {
  ExpectExact(
      [](TCairoGraphics& graphics, std::mt19937& random) {
        for (int i = 0; i < 10; ++i) {
          TCairoPath path(i % 2 == 0 ? TCairoFillMode::Winding : TCairoFillMode::Alternate);
          const uint32_t seed = static_cast<uint32_t>(random());
          const double cx = Uniform(random, 40, 200), cy = Uniform(random, 30, 150);
          const double radius = Uniform(random, 3, 28);
          const double shift = i % 3 == 0 ? 0 : Uniform(random, 0, 1.0 / 256);
          for (int copy = 0; copy < 2; ++copy) {
            std::mt19937 same(seed);
            AddContour(path, same, cx + copy * shift, cy, radius, 5);
          }
          // A tall sliver beside a vertical edge.
          path.StartFigure();
          const double x = Uniform(random, 20, 220);
          path.AddLine(x, 10, x, 170);
          path.AddLine(x, 170, x + Uniform(random, 0.001, 0.02), 10);
          path.CloseFigure();
          // Two long, nearly parallel edges crossing: rounded to cells, they trade places back
          // and forth over many rows, among small curves that the sampled fill leaves out
          // between the read rows.
          const double left = Uniform(random, 30, 200);
          const double drift = Uniform(random, -0.02, 0.02);
          path.StartFigure();
          path.AddLine(left, 5, left + drift, 175);
          path.AddLine(left + drift, 175, left + 8, 175);
          path.AddLine(left + 8, 175, left + 8 + drift, 5);
          path.CloseFigure();
          path.StartFigure();
          path.AddLine(left + drift, 5, left, 175);
          path.AddLine(left, 175, left - 6, 175);
          path.AddLine(left - 6, 175, left - 6, 5);
          path.CloseFigure();
          for (double y = 12; y < 170; y += Uniform(random, 2, 5)) {
            AddContour(path, random, left + Uniform(random, -5, 12), y, Uniform(random, 0.3, 1.2),
                       4);
          }
          graphics.FillPath(OpaqueColour(random), path);
        }
      },
      false);
}

// Long vertical edges with one slanted side (not a rectangle, so not boxes for Cairo): whole
// rows stepped at once and runs of rows that repeat.
TEST(SampledFill, TallShapesMatchCairo) {
  ExpectExact(
      [](TCairoGraphics& graphics, std::mt19937& random) {
        for (int i = 0; i < 6; ++i) {
          TCairoPath path(TCairoFillMode::Winding);
          const double x0 = Uniform(random, 5, 150), x1 = x0 + Uniform(random, 2, 80);
          const double y0 = Uniform(random, 2, 60), y1 = y0 + Uniform(random, 30, 110);
          path.StartFigure();
          path.AddLine(x0, y0, x1, y0 + Uniform(random, 0, 3));
          path.AddLine(x1, y0 + 1, x1, y1);
          path.AddLine(x1, y1, x0, y1);
          path.CloseFigure();
          graphics.FillPath(OpaqueColour(random), path);
        }
      },
      true);
}

// Forty copies of a small curved triangle inside one pixel: many edges and spans in one cell.
TEST(SampledFill, ManyEdgesInOnePixelMatchCairo) {
  ExpectExact(
      [](TCairoGraphics& graphics, std::mt19937& random) {
        TCairoPath path(random() % 2 == 0 ? TCairoFillMode::Winding : TCairoFillMode::Alternate);
        const double x = 100 + Uniform(random, 0, 0.5), y = 90 + Uniform(random, 0, 0.5);
        for (int i = 0; i < 40; ++i) {
          path.StartFigure();
          path.AddLine(x, y, x + 0.45, y + 0.1);
          path.AddBezier(x + 0.45, y + 0.1, x + 0.5, y + 0.3, x + 0.2, y + 0.4, x + 0.05, y + 0.45);
          path.CloseFigure();
        }
        graphics.FillPath(OpaqueColour(random), path);
      },
      false);
}

// Rectangles, Cairo's boxes: on whole pixels or not, thinner than a pixel, inside one pixel,
// drawn either way round, with or without the fourth side and the close.
TEST(SampledFill, RectanglesMatchCairo) {
  ExpectExact(
      [](TCairoGraphics& graphics, std::mt19937& random) {
        for (int i = 0; i < 80; ++i) {
          const auto coordinate = [&](double low, double high) {
            const double value = Uniform(random, low, high);
            return i % 4 == 0 ? std::round(value) : value;
          };
          const double x0 = coordinate(2, 200), y0 = coordinate(2, 150);
          // Some thinner than a pixel across, some down, some both.
          const double x1 = x0 + coordinate(0, i % 3 == 1 ? 0.6 : 40);
          const double y1 = y0 + coordinate(0, i % 5 < 2 ? 0.6 : 40);
          TCairoPath path(TCairoFillMode::Winding);
          path.StartFigure();
          if (i % 2 == 0) {
            path.AddLine(x0, y0, x1, y0);
            path.AddLine(x1, y0, x1, y1);
            path.AddLine(x1, y1, x0, y1);
          } else {
            path.AddLine(x0, y0, x0, y1);
            path.AddLine(x0, y1, x1, y1);
            path.AddLine(x1, y1, x1, y0);
          }
          if (i % 3 == 0) {
            path.AddLine(i % 2 == 0 ? x0 : x1, y1 == y0 ? y0 : (i % 2 == 0 ? y1 : y0), x0, y0);
          }
          if (i % 6 != 5) {
            path.CloseFigure();
          }
          graphics.FillPath(OpaqueColour(random), path);
        }
      },
      true);
}

// Paths of many rectangles, as tables draw their cells: side by side, touching (sharing the
// pixels of their common side), apart, and sometimes overlapping (which Cairo merges by the fill
// rule, and the sampled fill leaves to it).
TEST(SampledFill, PathsOfRectanglesMatchCairo) {
  ExpectExact(
      [](TCairoGraphics& graphics, std::mt19937& random) {
        for (int i = 0; i < 12; ++i) {
          TCairoPath path(i % 2 == 0 ? TCairoFillMode::Winding : TCairoFillMode::Alternate);
          const double x0 = Uniform(random, 2, 60), y0 = Uniform(random, 2, 60);
          const double cell = Uniform(random, 3, 20);
          const double gap = i % 3 == 0 ? 0 : Uniform(random, 0, 2);
          const int columns = 1 + static_cast<int>(random() % 6);
          const int rows = 1 + static_cast<int>(random() % 5);
          for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
              const double x = x0 + c * (cell + gap), y = y0 + r * (cell * 0.6 + gap);
              const double w = i % 4 == 1 ? cell + Uniform(random, 0, 3) : cell;  // may overlap
              path.StartFigure();
              path.AddLine(x, y, x + w, y);
              path.AddLine(x + w, y, x + w, y + cell * 0.6);
              path.AddLine(x + w, y + cell * 0.6, x, y + cell * 0.6);
              path.CloseFigure();
            }
          }
          graphics.FillPath(OpaqueColour(random), path);
        }
      },
      true);
}

// What the sampled fill declines is drawn by Cairo: paths past the raster's edge, inside a clip
// that cuts them, translucent colours, rectangles. The read rows still match.
TEST(SampledFill, DeclinedFillsAreDrawnByCairo) {
  ExpectExact(
      [](TCairoGraphics& graphics, std::mt19937& random) {
        TCairoPath clip(TCairoFillMode::Winding);
        clip.StartFigure();
        clip.AddLine(30.5, 20.25, 200.75, 20.25);
        clip.AddLine(200.75, 20.25, 200.75, 160.5);
        clip.AddLine(200.75, 160.5, 30.5, 160.5);
        clip.CloseFigure();
        graphics.SetClipPath(clip);
        for (int i = 0; i < 12; ++i) {
          TCairoPath path(TCairoFillMode::Winding);
          AddContour(path, random, Uniform(random, 0, kWidth), Uniform(random, 0, kHeight),
                     Uniform(random, 5, 40), 5);
          const TCairoColor colour =
              i % 3 == 0 ? (OpaqueColour(random) & 0x80FFFFFF) : OpaqueColour(random);
          graphics.FillPath(colour, path);
        }
      },
      true);
}

TEST(SampledFill, DeclinesRectilinearPathsAndPathsOutsideTheBox) {
  std::vector<uint8_t> rows(kHeight, 1);
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight, 0xFFFFFFFF);
  const TSampledFill::TTarget target{reinterpret_cast<uint8_t*>(pixels.data()), kWidth * 4, kWidth,
                                     kHeight, rows.data()};
  TSampledFill fill;
  // Two overlapping rectangles: Cairo merges them by the fill rule into boxes of its own.
  for (const double x : {10.5, 30.5}) {
    fill.MoveTo({x, 10.5});
    fill.LineTo({x + 40, 10.5});
    fill.LineTo({x + 40, 40.5});
    fill.LineTo({x, 40.5});
    fill.Close();
  }
  EXPECT_FALSE(fill.Fill(target, 0xFF000000, true, {0, 0, kWidth, kHeight}));
  fill.Reset();
  // An L shape: straight axis-parallel lines, but not boxes.
  fill.MoveTo({10.5, 10.5});
  fill.LineTo({50.5, 10.5});
  fill.LineTo({50.5, 20.5});
  fill.LineTo({20.5, 20.5});
  fill.LineTo({20.5, 40.5});
  fill.LineTo({10.5, 40.5});
  fill.Close();
  EXPECT_FALSE(fill.Fill(target, 0xFF000000, true, {0, 0, kWidth, kHeight}));
  fill.Reset();
  fill.MoveTo({10.5, 10.5});
  fill.CurveTo({30, 2}, {40, 60}, {50.5, 40.5});
  fill.Close();
  EXPECT_FALSE(fill.Fill(target, 0xFF000000, true, {20, 0, kWidth, kHeight}));
  EXPECT_TRUE(
      std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == 0xFFFFFFFF; }));
  EXPECT_TRUE(fill.Fill(target, 0xFF000000, true, {0, 0, kWidth, kHeight}));
  EXPECT_FALSE(
      std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == 0xFFFFFFFF; }));
}

}  // namespace
