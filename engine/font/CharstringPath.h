// The pieces the Type 1 and Type 2 charstring interpreters share: the outline they build with its
// current point and contour rules, the limits that keep a hostile program bounded, and the
// glyph-name tables every PostScript-flavoured font refers to (CFF standard strings and Adobe
// StandardEncoding).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Base.h"
#include "canvas/Canvas.h"

// Subroutine calls and accented-character components nest at most this deep.
inline constexpr int32_t kMaxCharstringDepth = 10;
// Operators and operands one glyph may execute, subroutines and components included; real glyphs
// use a few thousand at most.
inline constexpr int32_t kMaxCharstringOperations = 1 << 16;

// Builds one glyph outline in charstring units from relative moves, lines and curves. A move
// only sets the current point; the contour begins at the first segment drawn after it. A new move
// and the end of the glyph close the open contour. Owns the shape it builds; never throws.
class TCharstringPath {
 public:
  // `scale` multiplies every point as it is recorded; the current point stays in charstring
  // units.
  explicit TCharstringPath(double scale = 1.0) : scale_(scale) {}

  void MoveTo(double x, double y) {
    Close();
    x_ = x;
    y_ = y;
  }
  void LineTo(double x, double y) {
    Begin();
    shape_.AddLineTo(x * scale_, y * scale_);
    x_ = x;
    y_ = y;
  }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    Begin();
    shape_.AddCurveTo(x1 * scale_, y1 * scale_, x2 * scale_, y2 * scale_, x3 * scale_, y3 * scale_);
    x_ = x3;
    y_ = y3;
  }
  // Closes the open contour without moving the current point (Type 1 closepath).
  void Close() {
    if (open_) {
      shape_.AddClosePath();
      open_ = false;
    }
  }
  double X() const { return x_; }
  double Y() const { return y_; }
  void SetPoint(double x, double y) {
    x_ = x;
    y_ = y;
  }
  TPDFGenericShape& Shape() { return shape_; }

 private:
  void Begin() {
    if (!open_) {
      shape_.AddMoveTo(x_ * scale_, y_ * scale_);
      open_ = true;
    }
  }

  TPDFGenericShape shape_;
  double scale_ = 1.0;
  double x_ = 0;
  double y_ = 0;
  bool open_ = false;
};

// The 391 CFF standard strings (SID 0 ".notdef" to SID 390 "Semibold"), read once from the
// resource table.
const std::vector<ByteString>& CFFStandardStrings();

// Adobe StandardEncoding (the CFF Standard Encoding): the glyph name of each code, ".notdef"
// where the encoding has none.
const std::array<ByteString, 256>& CFFStandardEncodingNames();
