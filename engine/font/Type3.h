// Type 3 fonts: each glyph is a small content stream (a glyph procedure) of the font's CharProcs.
// The content interpreter runs a procedure itself whenever it shows a glyph, with the full
// operator set and the font's resources; this rasterizer holds the procedures and the font matrix
// and, for its DrawGlyph contract, draws a procedure's plain paths.
#pragma once

#include <map>

#include "Base.h"
#include "canvas/Canvas.h"
#include "font/FontRasterizer.h"

class TPDFDictionary;

// Owns the decoded glyph procedures by glyph name; borrows the font dictionary (the document's
// store keeps it). Never throws.
class TPDFType3Rasterizer : public TPDFFontRasterizer {
 public:
  // Procedures of one font kept at most, and bytes of procedure text: a font of thousands of
  // CharProcs, or of huge ones, keeps what fits and leaves the rest undrawn.
  static constexpr size_t kMaxGlyphs = 65536;
  static constexpr size_t kMaxProcedureBytes = size_t{64} << 20;

  // Reads /FontMatrix (six numbers; the identity when it is not an array of six) and /CharProcs
  // (each value that is a stream is decoded; any other value gives an empty procedure).
  void LoadType3(TPDFDictionary& font);

  TPDFDictionary* FontDictionary() const { return font_; }
  const TPDFMatrix& FontMatrix() const { return fontMatrix_; }
  // The procedure of a glyph name, nullptr when the font has none of that name.
  const ByteString* GlyphProcedure(ByteView name) const;

  // Draws the glyph's path operators (m, l, c, h, f, cm) onto the canvas under translate(x, y)
  // and `matrix`; false when the font has no glyph of that name.
  bool DrawGlyph(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix, ByteView selector, double y,
                 double x) override;

 private:
  TPDFDictionary* font_ = nullptr;
  TPDFMatrix fontMatrix_;
  std::map<ByteString, ByteString, std::less<>> procedures_;
};
