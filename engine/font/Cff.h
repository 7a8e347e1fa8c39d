// Compact Font Format programs (Adobe Technical Note #5176) and their Type 2 charstrings
// (Technical Note #5177): a bare CFF program or the 'CFF ' table of an OpenType font, read into
// glyph names, charstrings, subroutines and font dictionaries, and glyphs built as outlines.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Base.h"
#include "canvas/Canvas.h"

// One CFF font program (the first font of the FontSet). Owns a copy of the program bytes; the
// charstrings and subroutines are views into it. Loading never throws: data that is not CFF gives
// no font, damaged structures are read as far as they are sound. Building a glyph never throws.
class TCFFFont {
 public:
  // An empty font; Load makes a font of a program.
  TCFFFont() = default;

  // Reads bare CFF data, or the 'CFF ' table of an OpenType font ("OTTO", or a TrueType version
  // number). Null when the data holds no CFF font with charstrings.
  static std::unique_ptr<TCFFFont> Load(ByteView data);

  // The glyph index a selector names: a glyph name of the charset; in a CID-keyed font "CID:n" or
  // "GID:n" for CID n through the charset; in any other font "GID:n" or "CID:n" for glyph n when
  // no glyph has that name. -1 when there is none.
  int32_t FindGlyph(ByteView selector) const;

  // Appends the outline of glyph `glyph` to `shape`, in charstring units. False, with `shape`
  // left empty, when the glyph does not exist or its charstring is damaged.
  bool BuildGlyph(int32_t glyph, TPDFGenericShape& shape) const;

  int32_t GlyphCount() const { return static_cast<int32_t>(charStrings_.size()); }
  bool IsCIDKeyed() const { return cidKeyed_; }
  // FontMatrix a x 1000: the factor from charstring units to the 1000-unit glyph space (in a
  // CID-keyed font, that of the first font dictionary joined with the Top DICT's).
  double UnitScale() const { return unitScale_; }
  // The glyph name of each code; empty names for CID-keyed fonts.
  const std::array<ByteString, 256>& BuiltInEncoding() const { return encoding_; }
  // The glyph name (or "CID:n") of glyph `glyph`; empty when out of range.
  ByteString GlyphName(int32_t glyph) const;

  // A Type 2 charstring interpreter's view of the font (used by the interpreter only).
  struct TSubroutines {
    std::vector<ByteView> items;
    int32_t bias = 107;
  };
  const TSubroutines& GlobalSubroutines() const { return globalSubrs_; }
  // The local subroutines that glyph `glyph` calls: its font dictionary's in a CID-keyed font.
  const TSubroutines& LocalSubroutines(int32_t glyph) const;
  ByteView CharString(int32_t glyph) const { return charStrings_[glyph]; }
  // The factor by which BuildGlyph scales glyph `glyph` so that UnitScale serves it: 1 but for
  // glyphs of a CID-keyed font's font dictionary whose FontMatrix differs from the first one's.
  double GlyphScale(int32_t glyph) const;
  // The glyph that StandardEncoding code `code` names (accented characters); -1 when none.
  int32_t StandardGlyph(int32_t code) const;

 private:
  // Reads the program in data_; false when it has no Top DICT or no charstrings.
  bool Read();

  ByteString data_;
  std::vector<ByteView> charStrings_;
  // Per glyph: its SID (or its CID in a CID-keyed font).
  std::vector<int32_t> charset_;
  std::vector<ByteString> strings_;
  std::unordered_map<ByteString, int32_t> glyphByName_;
  std::unordered_map<int32_t, int32_t> glyphByCID_;
  TSubroutines globalSubrs_;
  TSubroutines localSubrs_;
  std::vector<TSubroutines> fontDictSubrs_;
  // Per font dictionary: its unit scale (FontMatrix joined with the Top DICT's, times 1000).
  std::vector<double> fontDictScales_;
  std::vector<uint8_t> fdSelect_;
  std::array<ByteString, 256> encoding_;
  double unitScale_ = 1.0;
  bool cidKeyed_ = false;
};
