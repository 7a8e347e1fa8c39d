#include "render/ImageDrawing.h"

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

// A probe learns what an image paints from its dictionary: nothing is decoded.
void ProbeImage(TRasterSurface& surface, TImageTone tone, uint32_t fillColor) {
  if (tone == TImageTone::FillColour) {
    surface.NoteStencilPaint(fillColor);
  } else if (tone != TImageTone::Grey) {
    surface.NoteUnknownPaint();
  }
}

}  // namespace

int64_t DrawImageXObject(TPDFImageCache& cache, TRasterSurface& surface, const TPDFMatrix& matrix,
                         uint32_t fillColor, TPDFStream& stream, const TPDFIndRef* reference) {
  if (surface.Mode() == TRasterSurfaceMode::Probe) {
    ProbeImage(surface, TPDFImageDecoder::ToneOf(stream, cache.Manager()), fillColor);
    return 0;
  }
  TPDFImageDecoder& decoder = cache.Find(stream, reference);
  DrawDecodedImage(decoder, surface, matrix, fillColor);
  return decoder.PicturePixels();
}

int64_t DrawInlineImage(TPDFImageCache& cache, TRasterSurface& surface, const TPDFMatrix& matrix,
                        uint32_t fillColor, const TPDFInlineImage& image, TPDFStructure* store) {
  if (surface.Mode() == TRasterSurfaceMode::Probe) {
    ProbeImage(surface, TPDFImageDecoder::ToneOf(image, store, cache.Manager()), fillColor);
    return 0;
  }
  TPDFImageDecoder decoder;
  decoder.SetColorManager(&cache.Manager());
  decoder.LoadInlineImage(image, store);
  DrawDecodedImage(decoder, surface, matrix, fillColor);
  return decoder.PicturePixels();
}
