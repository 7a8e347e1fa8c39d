// The glyph rasterizer interface shared by every font technology (TrueType, Type 1, CFF, Type 3
// and platform fonts): a rasterizer appends the outline of one glyph to a canvas's current path,
// and the text drawing code fills, strokes or clips the accumulated path after a whole string.
#pragma once

#include "Base.h"
#include "canvas/Canvas.h"

// Abstract glyph rasterizer. A font entry owns its rasterizer; a rasterizer owns its font program
// and its per-glyph outline cache. Drawing never throws: a glyph that cannot be drawn appends
// nothing and answers false.
class TPDFFontRasterizer {
 public:
  TPDFFontRasterizer() = default;
  TPDFFontRasterizer(const TPDFFontRasterizer&) = delete;
  TPDFFontRasterizer& operator=(const TPDFFontRasterizer&) = delete;
  virtual ~TPDFFontRasterizer() = default;

  // Appends the outline of the glyph named by `selector` (a glyph name, "CID:n" or "GID:n") to
  // the current path of `canvas`, transformed by translate(x, y), then by UnitScale(), then by
  // `matrix`, which maps the 1000-unit glyph space to device space. x and y are offsets in the
  // 1000-unit glyph space (the advance along the line and the text rise). True when something
  // could be drawn.
  virtual bool DrawGlyph(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix, ByteView selector,
                         double y, double x) = 0;

  // The factor by which the font program's glyph space differs from the 1000-unit glyph space.
  virtual double UnitScale() const { return 1.0; }

  // A new page render starts using the rasterizer. Effort limits count per render; outlines
  // built before stay cached wherever a render of its own would build them alike.
  virtual void BeginRender() {}
};
