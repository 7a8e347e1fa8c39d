// Drawing decoded images on the raster surface: the image layer decodes an image and says where it
// lands; these put its picture on the surface.
#pragma once

#include <cstdint>

#include "canvas/Canvas.h"

class TPDFImageCache;
class TPDFIndRef;
class TPDFStream;
class TPDFStructure;
class TRasterSurface;
struct TPDFInlineImage;

// "Do" of an image XObject: finds or loads its decoder in `cache` and draws it onto `surface`
// under `matrix`, stencils in `fillColor`. Returns the pixels of the picture handed to the surface
// (0 when nothing was drawn), which every drawing converts once more: a measure of its cost.
// Load failures propagate as EParvellError.
int64_t DrawImageXObject(TPDFImageCache& cache, TRasterSurface& surface, const TPDFMatrix& matrix,
                         uint32_t fillColor, TPDFStream& stream, const TPDFIndRef* reference);

// "BI ... ID ... EI": decodes an inline image read by ParseInlineImage with a fresh decoder and
// draws it once. `store` is the document's object store (nullptr for none). Returns the pixels
// drawn as DrawImageXObject does. Load failures propagate as EParvellError.
int64_t DrawInlineImage(TPDFImageCache& cache, TRasterSurface& surface, const TPDFMatrix& matrix,
                        uint32_t fillColor, const TPDFInlineImage& image, TPDFStructure* store);
