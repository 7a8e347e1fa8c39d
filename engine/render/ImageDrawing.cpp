#include "render/ImageDrawing.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "image/ImageDecoder.h"
#include "image/InlineImage.h"
#include "render/RasterSurface.h"

namespace {

void DrawDecodedImage(TPDFImageDecoder& decoder, TRasterSurface& surface, const TPDFMatrix& matrix,
                      uint32_t fillColor) {
  try {
    const std::optional<TImagePlacement> placement = decoder.PlaceImage(matrix, fillColor);
    if (!placement) {
      return;
    }
    if (decoder.MaskKind() == TImageMaskKind::Stencil) {
      // A stencil paints in the fill colour, or with the fill pattern when there is one.
      surface.DrawStencilStream(*placement->picture, placement->x1, placement->y1, placement->x2,
                                placement->y2, placement->x3, placement->y3);
      return;
    }
    surface.DrawImageStream(*placement->picture, placement->x1, placement->y1, placement->x2,
                            placement->y2, placement->x3, placement->y3);
  } catch (const std::exception&) {
    // A picture that cannot be drawn leaves the page as it was.
  }
}

// A probe learns what an image paints from its dictionary (nothing is decoded) and where from
// `matrix`, which maps the unit square onto the image's place.
void ProbeImage(TRasterSurface& surface, TImageTone tone, const TPDFMatrix& matrix,
                uint32_t fillColor) {
  if (tone == TImageTone::Grey) {
    return;
  }
  double x[4];
  double y[4];
  matrix.Transform(0, 0, x[0], y[0]);
  matrix.Transform(1, 0, x[1], y[1]);
  matrix.Transform(0, 1, x[2], y[2]);
  matrix.Transform(1, 1, x[3], y[3]);
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
      surface.NoteUnknownPaint();
      return;
    }
  }
  const auto [x0, x1] = std::minmax({x[0], x[1], x[2], x[3]});
  const auto [y0, y1] = std::minmax({y[0], y[1], y[2], y[3]});
  if (tone == TImageTone::FillColour) {
    surface.NoteStencilPaint(fillColor, x0, y0, x1, y1);
  } else {
    surface.NotePaintBox(x0, y0, x1, y1);
  }
}

}  // namespace

int64_t DrawImageXObject(TPDFImageCache& cache, TRasterSurface& surface, const TPDFMatrix& matrix,
                         uint32_t fillColor, TPDFStream& stream, const TPDFIndRef* reference) {
  if (surface.Mode() == TRasterSurfaceMode::Probe) {
    ProbeImage(surface, TPDFImageDecoder::ToneOf(stream, cache.Manager()), matrix, fillColor);
    return 0;
  }
  TPDFImageDecoder& decoder = cache.Find(stream, reference);
  DrawDecodedImage(decoder, surface, matrix, fillColor);
  return decoder.PicturePixels();
}

int64_t DrawInlineImage(TPDFImageCache& cache, TRasterSurface& surface, const TPDFMatrix& matrix,
                        uint32_t fillColor, const TPDFInlineImage& image, TPDFStructure* store) {
  if (surface.Mode() == TRasterSurfaceMode::Probe) {
    ProbeImage(surface, TPDFImageDecoder::ToneOf(image, store, cache.Manager()), matrix, fillColor);
    return 0;
  }
  TPDFImageDecoder decoder;
  decoder.SetColorManager(&cache.Manager());
  decoder.LoadInlineImage(image, store);
  DrawDecodedImage(decoder, surface, matrix, fillColor);
  return decoder.PicturePixels();
}
