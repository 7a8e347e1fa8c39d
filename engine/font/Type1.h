// The rasterizer of PostScript-flavoured embedded fonts: Type 1 programs (FontFile, Adobe Type 1
// Font Format) and CFF programs (FontFile3, or the 'CFF ' table of an OpenType font), drawing
// glyphs from their charstrings.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Base.h"
#include "canvas/Canvas.h"
#include "font/FontRasterizer.h"

class TCFFFont;

// Glyph rasterizer over one Type 1 or CFF font program, loaded once by the font collection. Owns
// the program's parts, its subroutines and charstrings, and a cache of built glyph outlines keyed
// by selector. Loading and drawing never throw: damaged programs are read as far as they are
// sound, and a glyph whose charstring is damaged draws nothing.
class TPDFType1Decoder : public TPDFFontRasterizer {
 public:
  TPDFType1Decoder();
  ~TPDFType1Decoder() override;

  // Type 1: takes the decoded FontFile data and its Length1, Length2 and Length3. A PFB file
  // (segments with 0x80 headers) is taken apart by its segments; otherwise the clear part ends
  // after "eexec" and the encrypted part runs to the end of the data, so wrong lengths do not cut
  // the program. True when the PFB segments were sound, or when Length1 and Length2 are positive
  // and the three lengths fit in the data.
  bool LoadType1Stream(ByteView data, int64_t length1, int64_t length2, int64_t length3);
  // Reads the clear part: the built-in encoding and the FontMatrix. False when it defines
  // neither a font dictionary nor an encoding.
  bool ParseClearText();
  // Decrypts the encrypted part (binary or hexadecimal eexec) and collects lenIV, the Subrs and
  // the CharStrings.
  void ParsePrivate();

  // CFF: a bare CFF program or an OpenType font with a 'CFF ' table. False when the data holds
  // no CFF font.
  bool LoadCFFData(ByteView data);

  // The glyph name the program gives each code (StandardEncoding until the program says
  // otherwise).
  const std::array<ByteString, 256>& BuiltInEncoding() const { return encoding_; }
  // A CID-keyed CFF program: glyphs are selected by "CID:n" or "GID:n".
  bool IsCIDKeyed() const;
  // Number of charstrings read.
  int32_t GlyphCount() const;

  bool DrawGlyph(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix, ByteView selector, double y,
                 double x) override;
  double UnitScale() const override { return unitScale_; }

 private:
  struct TGlyph {
    TPDFGenericShape shape;
    bool drawn = false;
  };
  // Builds the outline of a selector in program units; false when nothing names it.
  bool BuildGlyph(ByteView selector, TGlyph& glyph) const;

  ByteString clear_;
  ByteString encrypted_;
  int32_t lenIV_ = 4;
  // Type 1 Subrs and CharStrings, decrypted; glyphByName_ indexes charStrings_.
  std::vector<ByteString> subrs_;
  std::vector<ByteString> charStrings_;
  std::unordered_map<ByteString, int32_t> glyphByName_;
  std::unique_ptr<TCFFFont> cff_;
  std::array<ByteString, 256> encoding_;
  double unitScale_ = 1.0;
  std::map<ByteString, TGlyph, std::less<>> cache_;
  int64_t cachedCommands_ = 0;
};
