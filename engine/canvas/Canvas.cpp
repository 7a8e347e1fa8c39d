#include "canvas/Canvas.h"

#include <cmath>
#include <cstring>

TPDFMatrix TPDFMatrix::Multiply(const TPDFMatrix& x, const TPDFMatrix& y) {
  return {x.a * y.a + x.b * y.c, x.a * y.b + x.b * y.d,       x.c * y.a + x.d * y.c,
          x.c * y.b + x.d * y.d, x.e * y.a + x.f * y.c + y.e, x.e * y.b + x.f * y.d + y.f};
}

void TPDFMatrix::Transform(double x, double y, double& outX, double& outY) const {
  outX = a * x + c * y + e;
  outY = b * x + d * y + f;
}

bool TPDFMatrix::IsFinite() const {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
         std::isfinite(e) && std::isfinite(f);
}

bool TPDFPicture::IsValid() const {
  if (width <= 0 || height <= 0) {
    return false;
  }
  if (source != nullptr) {
    return rgb.empty() && alpha.empty();
  }
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  return rgb.size() == pixels * 3 && (alpha.empty() || alpha.size() == pixels);
}

void TPDFPicture::Read(int32_t row, std::span<const int32_t> columns, uint8_t* rgbOut,
                       uint8_t* alphaOut) const {
  if (source != nullptr) {
    source->Read(row, columns, rgbOut, alphaOut);
    return;
  }
  const size_t start = static_cast<size_t>(row) * static_cast<size_t>(width);
  for (size_t i = 0; i < columns.size(); ++i) {
    const size_t pixel = start + static_cast<size_t>(columns[i]);
    std::memcpy(rgbOut + 3 * i, &rgb[3 * pixel], 3);
    if (alphaOut != nullptr && !alpha.empty()) {
      alphaOut[i] = alpha[pixel];
    }
  }
}

TPDFGenericShape::TPDFGenericShape() {
  commands_.reserve(20);
}

void TPDFGenericShape::Append(const TShapeCommand& command) {
  if (commands_.size() >= static_cast<size_t>(kMaxCommands)) {
    return;
  }
  int points = 0;
  switch (command.kind) {
    case TShapeCommandKind::MoveTo:
    case TShapeCommandKind::LineTo:
      points = 1;
      break;
    case TShapeCommandKind::CurveTo:
      points = 3;
      break;
    case TShapeCommandKind::QuadTo:
      points = 2;
      break;
    case TShapeCommandKind::ClosePath:
      break;
    default:
      boxUsable_ = false;
      break;
  }
  for (int i = 0; i < points; ++i) {
    const double x = command.p[i][0];
    const double y = command.p[i][1];
    if (!std::isfinite(x) || !std::isfinite(y)) {
      boxUsable_ = false;
    } else if (commands_.empty()) {
      minX_ = maxX_ = x;
      minY_ = maxY_ = y;
    } else {
      minX_ = std::fmin(minX_, x);
      maxX_ = std::fmax(maxX_, x);
      minY_ = std::fmin(minY_, y);
      maxY_ = std::fmax(maxY_, y);
    }
  }
  commands_.push_back(command);
}

void TPDFGenericShape::AddMoveTo(double x, double y) {
  Append({TShapeCommandKind::MoveTo, {{x, y}, {0, 0}, {0, 0}}});
}

void TPDFGenericShape::AddLineTo(double x, double y) {
  Append({TShapeCommandKind::LineTo, {{x, y}, {0, 0}, {0, 0}}});
}

void TPDFGenericShape::AddCurveTo(double x1, double y1, double x2, double y2, double x3,
                                  double y3) {
  Append({TShapeCommandKind::CurveTo, {{x3, y3}, {x2, y2}, {x1, y1}}});
}

void TPDFGenericShape::AddQuadTo(double cx, double cy, double x, double y) {
  Append({TShapeCommandKind::QuadTo, {{x, y}, {cx, cy}, {0, 0}}});
}

void TPDFGenericShape::AddClosePath() {
  Append({TShapeCommandKind::ClosePath, {}});
}

void TPDFGenericShape::AddCommand(TShapeCommandKind kind) {
  switch (kind) {
    case TShapeCommandKind::NewPath:
    case TShapeCommandKind::ClosePath:
    case TShapeCommandKind::StrokePath:
    case TShapeCommandKind::FillPath:
    case TShapeCommandKind::FillStrokePath:
      Append({kind, {}});
      break;
    default:
      // Kinds with points have their own operations.
      break;
  }
}

void TPDFGenericShape::Replay(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix) const {
  if (boxUsable_ && !commands_.empty() && canvas.OutlineBoxSuffices()) {
    double x[4];
    double y[4];
    matrix.Transform(minX_, minY_, x[0], y[0]);
    matrix.Transform(maxX_, minY_, x[1], y[1]);
    matrix.Transform(maxX_, maxY_, x[2], y[2]);
    matrix.Transform(minX_, maxY_, x[3], y[3]);
    canvas.MoveTo(x[0], y[0]);
    for (int i = 1; i < 4; ++i) {
      canvas.LineTo(x[i], y[i]);
    }
    canvas.ClosePath();
    return;
  }
  const long double a = matrix.a;
  const long double b = matrix.b;
  const long double c = matrix.c;
  const long double d = matrix.d;
  const long double e = matrix.e;
  const long double f = matrix.f;
  double x[3];
  double y[3];
  auto map = [&](const TShapeCommand& command, int count) {
    for (int i = 0; i < count; ++i) {
      const long double px = command.p[i][0];
      const long double py = command.p[i][1];
      x[i] = static_cast<double>(e + (a * px + c * py));
      y[i] = static_cast<double>(f + (b * px + d * py));
    }
  };
  for (const TShapeCommand& command : commands_) {
    switch (command.kind) {
      case TShapeCommandKind::NewPath:
        canvas.NewPath();
        break;
      case TShapeCommandKind::MoveTo:
        map(command, 1);
        canvas.MoveTo(x[0], y[0]);
        break;
      case TShapeCommandKind::LineTo:
        map(command, 1);
        canvas.LineTo(x[0], y[0]);
        break;
      case TShapeCommandKind::CurveTo:
        map(command, 3);
        canvas.CurveTo(x[2], y[2], x[1], y[1], x[0], y[0]);
        break;
      case TShapeCommandKind::QuadTo:
        map(command, 2);
        canvas.QuadTo(x[1], y[1], x[0], y[0]);
        break;
      case TShapeCommandKind::ClosePath:
        canvas.ClosePath();
        break;
      case TShapeCommandKind::StrokePath:
        canvas.StrokePath();
        break;
      case TShapeCommandKind::FillPath:
        canvas.FillPath();
        break;
      case TShapeCommandKind::FillStrokePath:
        canvas.FillStrokePath();
        break;
    }
  }
}
