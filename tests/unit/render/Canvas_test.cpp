#include "canvas/Canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Writes every call it receives as one line of text.
class TRecordingCanvas : public TPDFGenericCanvas {
 public:
  std::vector<std::string> calls;

  void NewPath() override { calls.push_back("NewPath"); }
  void MoveTo(double x, double y) override { calls.push_back("MoveTo " + Points({x, y})); }
  void LineTo(double x, double y) override { calls.push_back("LineTo " + Points({x, y})); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    calls.push_back("CurveTo " + Points({x1, y1, x2, y2, x3, y3}));
  }
  void QuadTo(double cx, double cy, double x, double y) override {
    calls.push_back("QuadTo " + Points({cx, cy, x, y}));
  }
  void ClosePath() override { calls.push_back("ClosePath"); }
  void StrokePath() override { calls.push_back("StrokePath"); }
  void FillPath() override { calls.push_back("FillPath"); }
  void FillStrokePath() override { calls.push_back("FillStrokePath"); }
  void DrawPicture(const TPDFPicture&, double, double, double, double, double, double) override {
    calls.push_back("DrawPicture");
  }

 private:
  static std::string Points(std::initializer_list<double> values) {
    std::string text;
    for (const double value : values) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%s%g", text.empty() ? "" : " ", value);
      text += buffer;
    }
    return text;
  }
};

TEST(TPDFMatrix, MultiplyAppliesTheLeftMatrixFirst) {
  const TPDFMatrix identity;
  const TPDFMatrix m{2, 3, 5, 7, 11, 13};
  EXPECT_EQ(TPDFMatrix::Multiply(identity, m), m);
  EXPECT_EQ(TPDFMatrix::Multiply(m, identity), m);

  // X x Y maps a point as Y(X(point)).
  const TPDFMatrix x{2, 0, 1, 3, 4, 5};
  const TPDFMatrix y{0, -1, 1, 0, 10, 20};
  const TPDFMatrix product = TPDFMatrix::Multiply(x, y);
  EXPECT_EQ(product, (TPDFMatrix{0, -2, 3, -1, 15, 16}));
  double px, py, qx, qy, rx, ry;
  x.Transform(7, -3, px, py);
  y.Transform(px, py, qx, qy);
  product.Transform(7, -3, rx, ry);
  EXPECT_EQ(rx, qx);
  EXPECT_EQ(ry, qy);
}

TEST(TPDFMatrix, ConcatenationAppliesTheNewMatrixFirst) {
  // Translate, then scale: a point is scaled first and then moved.
  TPDFMatrix ctm;
  ctm.Concat({1, 0, 0, 1, 10, 20});
  ctm.Concat({2, 0, 0, 2, 0, 0});
  EXPECT_EQ(ctm, TPDFMatrix::Multiply({2, 0, 0, 2, 0, 0}, {1, 0, 0, 1, 10, 20}));
  double x, y;
  ctm.Transform(1, 1, x, y);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 22);
}

TEST(TPDFMatrix, IsFiniteRejectsInfinityAndNaN) {
  EXPECT_TRUE((TPDFMatrix{1, 2, 3, 4, 5, 6}.IsFinite()));
  EXPECT_FALSE((TPDFMatrix{1, 0, 0, 1, INFINITY, 0}.IsFinite()));
  EXPECT_FALSE((TPDFMatrix{NAN, 0, 0, 1, 0, 0}.IsFinite()));
}

TEST(TPDFPicture, IsValidChecksSizesAgainstBuffers) {
  const struct {
    const char* what;
    int32_t width, height;
    size_t rgb, alpha;
    bool valid;
  } cases[] = {
      {"opaque 2 x 3", 2, 3, 18, 0, true},        {"with alpha", 2, 3, 18, 6, true},
      {"short pixel buffer", 2, 3, 17, 0, false}, {"alpha of the wrong size", 2, 3, 18, 5, false},
      {"zero width", 0, 3, 0, 0, false},          {"negative height", 2, -3, 0, 0, false},
  };
  for (const auto& c : cases) {
    TPDFPicture picture;
    picture.width = c.width;
    picture.height = c.height;
    picture.rgb.resize(c.rgb);
    picture.alpha.resize(c.alpha);
    EXPECT_EQ(picture.IsValid(), c.valid) << c.what;
  }
}

TEST(TPDFGenericShape, ReplaysEveryCommandInOrderUnderTheMatrix) {
  TPDFGenericShape shape;
  // 25 commands: more than the first allocation holds.
  for (int i = 0; i < 6; ++i) {
    shape.AddMoveTo(i, 0);
    shape.AddLineTo(i, 1);
    shape.AddCurveTo(1, 2, 3, 4, 5, 6);
    shape.AddQuadTo(7, 8, 9, 10);
  }
  shape.AddClosePath();
  ASSERT_EQ(shape.Count(), 25);
  // Stored points of a curve: end point, second control point, first control point.
  EXPECT_EQ(shape.CommandAt(2).kind, TShapeCommandKind::CurveTo);
  EXPECT_EQ(shape.CommandAt(2).p[0][0], 5);
  EXPECT_EQ(shape.CommandAt(2).p[2][0], 1);

  TRecordingCanvas canvas;
  shape.Replay(canvas, {2, 0, 0, -1, 100, 50});
  ASSERT_EQ(canvas.calls.size(), 25u);
  EXPECT_EQ(canvas.calls[0], "MoveTo 100 50");
  EXPECT_EQ(canvas.calls[1], "LineTo 100 49");
  EXPECT_EQ(canvas.calls[2], "CurveTo 102 48 106 46 110 44");
  EXPECT_EQ(canvas.calls[3], "QuadTo 114 42 118 40");
  EXPECT_EQ(canvas.calls[20], "MoveTo 110 50");
  EXPECT_EQ(canvas.calls[24], "ClosePath");
}

TEST(TPDFGenericShape, ReplaysAccumulateInOnePath) {
  TPDFGenericShape shape;
  shape.AddMoveTo(0, 0);
  shape.AddLineTo(1, 0);
  TRecordingCanvas canvas;
  shape.Replay(canvas, {1, 0, 0, 1, 0, 0});
  shape.Replay(canvas, {1, 0, 0, 1, 10, 0});
  // Two figures, and no call that would start a new path or paint.
  EXPECT_EQ(canvas.calls,
            (std::vector<std::string>{"MoveTo 0 0", "LineTo 1 0", "MoveTo 10 0", "LineTo 11 0"}));
}

TEST(TPDFGenericShape, CommandsWithoutPointsReplayAsPathOrders) {
  TPDFGenericShape shape;
  shape.AddCommand(TShapeCommandKind::NewPath);
  shape.AddCommand(TShapeCommandKind::StrokePath);
  shape.AddCommand(TShapeCommandKind::FillPath);
  shape.AddCommand(TShapeCommandKind::FillStrokePath);
  shape.AddCommand(TShapeCommandKind::LineTo);  // needs a point: ignored
  TRecordingCanvas canvas;
  shape.Replay(canvas, {});
  EXPECT_EQ(canvas.calls,
            (std::vector<std::string>{"NewPath", "StrokePath", "FillPath", "FillStrokePath"}));
}

TEST(TPDFGenericShape, ReplayRoundsOnceFromExtendedPrecision) {
  // a x = (1 + 2^-30)^2 = 1 + 2^-29 + 2^-60 and c y = 2^-53. In extended precision the sum keeps
  // the 2^-60 and rounds up to 1 + 2^-29 + 2^-52; rounding every step to 64 bits loses it first
  // and then ties to the even 1 + 2^-29.
  const double a = 1 + std::ldexp(1.0, -30);
  const double c = std::ldexp(1.0, -53);
  TPDFGenericShape shape;
  shape.AddMoveTo(a, 1);

  class TPointCanvas : public TRecordingCanvas {
   public:
    double x = 0;
    void MoveTo(double px, double) override { x = px; }
  } canvas;
  shape.Replay(canvas, {a, 0, c, 1, 0, 0});
  EXPECT_EQ(canvas.x, 1 + std::ldexp(1.0, -29) + std::ldexp(1.0, -52));
}

}  // namespace
