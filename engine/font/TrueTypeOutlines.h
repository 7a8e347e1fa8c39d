// Glyph outlines of TrueType fonts held in memory: a glyph selector (a glyph name, "CID:n" or
// "GID:n") is resolved to a glyph index through the font's character maps and post names, and
// the glyph's quadratic contours, composite glyphs included, become a recorded outline in the
// 1000-unit glyph space.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "Base.h"
#include "canvas/Canvas.h"
#include "font/FontRasterizer.h"
#include "font/TrueTypeParser.h"

// Answers the Unicode value of a glyph name from the glyph list (Adobe Glyph List), 0 for a name
// the list lacks. The font loader hands the engine's glyph-list table in; without one, glyph
// names are not looked up in a (3,1) character map.
using TGlyphNameToUnicode = std::function<uint32_t(ByteView name)>;

// The MacRomanEncoding code of a glyph name of the PDF Latin character set (ISO 32000-1,
// Annex D), or -1 when the name has none.
int32_t MacRomanCodeOfName(ByteView name);

// Glyph rasterizer for a TrueType font file held in memory: an embedded FontFile2, the engine's
// dingbats font or a platform font's file. Owns its parser (the font) and a cache of built
// outlines by selector, which grows for the rasterizer's life within a memory cap. The effort of
// building outlines is capped per outline and per render, so that a hostile font costs bounded
// time. DrawGlyph never throws; a font without glyph records draws nothing.
class TPDFTrueTypeRasterizer2 : public TPDFFontRasterizer {
 public:
  TPDFTrueTypeRasterizer2() = default;

  // Loads the font data (dropping the outlines built so far). Load through here rather than
  // through Parser(), which serves to set the collection shift and to query the font.
  void LoadFont(ByteView data);
  TPDFTrueTypeParser& Parser() { return parser_; }
  const TPDFTrueTypeParser& Parser() const { return parser_; }
  // The Symbolic bit of the font descriptor's Flags: "CID:n" selectors then look up code n
  // through the (3,0), (1,0) and (3,1) character maps.
  void SetSymbolic(bool symbolic) { symbolic_ = symbolic; }
  bool Symbolic() const { return symbolic_; }
  void SetGlyphNameToUnicode(TGlyphNameToUnicode lookup) {
    glyphNameToUnicode_ = std::move(lookup);
  }

  bool DrawGlyph(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix, ByteView selector, double y,
                 double x) override;
  double UnitScale() const override { return 1.0; }
  void BeginRender() override;

  // The glyph index a selector draws; 0 (.notdef) when nothing maps it. "GID:n" is taken as
  // given (an index past the glyphs draws nothing); turning a CID into "GID:n" through a
  // CIDToGIDMap, and what a CID past the map's end draws, is the text drawing's business.
  int64_t GlyphIndexOfSelector(ByteView selector) const;
  // The outline of glyph `index` in the 1000-unit glyph space, y up, origin at 0, 0.
  TPDFGenericShape BuildOutline(int64_t index) const;

 private:
  int64_t LookUpCode(int32_t cmapIndex, int64_t lowByte) const;
  // BuildOutline within `workLimit` effort, adding the effort taken to `work`.
  TPDFGenericShape BuildOutline(int64_t index, int64_t workLimit, int64_t& work) const;

  bool symbolic_ = false;
  TPDFTrueTypeParser parser_;
  TGlyphNameToUnicode glyphNameToUnicode_;
  // Hashes selectors given as byte strings or views alike.
  struct TSelectorHash {
    using is_transparent = void;
    size_t operator()(ByteView selector) const { return std::hash<ByteView>{}(selector); }
  };

  // A built outline (an empty one is kept as no shape), the effort it took, whether it was built
  // within its effort limit (an outline cut short by the limit is built again by the next render
  // that uses it), and the last render that used it.
  struct TBuiltOutline {
    std::unique_ptr<TPDFGenericShape> shape;
    int64_t work = 0;
    bool complete = false;
    uint64_t render = 0;
  };
  std::unordered_map<ByteString, TBuiltOutline, TSelectorHash, std::equal_to<>> shapes_;
  int64_t cachedCommands_ = 0;
  // Effort spent on building outlines in the current render, within a cap. A cached outline
  // counts its effort again at its first use in each render, so that every render draws what it
  // would draw with an empty cache.
  int64_t work_ = 0;
  uint64_t render_ = 0;
};
