/*
 * Multiplies affine matrices and maps points through them, using the PDF [a b c d e f] order in
 * which points are row vectors.
 */
#include "render/ParvellGenericCanvas.h"

TPDFMatrix TPDFMatrix::Multiply(const TPDFMatrix& x, const TPDFMatrix& y) {
  return {x.a * y.a + x.b * y.c,       x.a * y.b + x.b * y.d,       x.c * y.a + x.d * y.c,
          x.c * y.b + x.d * y.d,       x.e * y.a + x.f * y.c + y.e, x.e * y.b + x.f * y.d + y.f};
}

void TPDFMatrix::Transform(double x, double y, double& outX, double& outY) const {
  outX = a * x + c * y + e;
  outY = b * x + d * y + f;
}
