// Types the rendering subsystem shares: the affine matrix with its multiplication and point
// transformation.
#pragma once

// An affine matrix [a b c d e f] in the PDF order: (x, y) maps to (a x + c y + e, b x + d y + f).
struct TPDFMatrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  // X x Y: the matrix that applies X first and then Y.
  static TPDFMatrix Multiply(const TPDFMatrix& x, const TPDFMatrix& y);
  // current := m x current, as the operator "cm" concatenates (m is applied to a point first).
  void Concat(const TPDFMatrix& m) { *this = Multiply(m, *this); }
  void Transform(double x, double y, double& outX, double& outY) const;
  bool operator==(const TPDFMatrix&) const = default;
};
