// Platform fonts for PDF fonts that carry no font program: recognition of the fourteen standard
// fonts by name, the choice of an installed face and style from a base font name, the lookup of
// that face's file through fontconfig, and a glyph rasterizer that draws from the file through
// FreeType (unhinted outlines in font units, scaled to the 1000-unit glyph space).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "Base.h"
#include "font/FontRasterizer.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

// Number of standard fonts (Courier, Helvetica and Times in four styles each, Symbol and
// ZapfDingbats); standard font numbers run from 1 to this value, 0 meaning none.
inline constexpr int32_t kStandardFontCount = 14;

// Bits of a font descriptor's /Flags that steer the choice of a face (ISO 32000-1, 9.8.2).
inline constexpr int32_t kFontFlagFixedPitch = 1;
inline constexpr int32_t kFontFlagSerif = 2;
inline constexpr int32_t kFontFlagItalic = 64;

// Platform font files above this size are not read; the face "Arial" is taken instead.
inline constexpr int64_t kMaxPlatformFontFileSize = 104857600;

// The standard font number (1..14) of a base font name, 0 when it names none: the number of the
// last pattern list that holds the name followed by "*" as a substring.
int32_t StandardFontNumber(ByteView baseFontName);

// The name that stands in for standard font `number` ("Arial,Bold" for 6); empty outside 1..14.
ByteView StandardFontSubstitute(int32_t number);

// A platform face and style chosen for a PDF font.
struct TPlatformFontChoice {
  ByteString face;
  bool bold = false;
  bool italic = false;

  bool operator==(const TPlatformFontChoice&) const = default;
};

// The face and style that draw standard font `number` itself: the PostScript family names
// "Courier", "Helvetica", "Times", "Symbol" and "ZapfDingbats", which fontconfig answers with
// the URW base 35 fonts made to their metrics and shapes. An empty face outside 1..14.
TPlatformFontChoice StandardFontChoice(int32_t number);

// Chooses a face and style for a font without a program from its base font name and its
// descriptor /Flags: the name is cleaned (subset tag, "MT", "-Bold"/"-Italic" suffixes), a
// standard font name is replaced by its substitute, and the family list is searched; without a
// match, the flags pick "Arial", "Courier" or "Times New Roman". Never throws.
TPlatformFontChoice ChoosePlatformFont(ByteView baseFontName, int32_t descriptorFlags);

// The same choice against a given family list (sorted or not; searched in order).
TPlatformFontChoice ChoosePlatformFont(ByteView baseFontName, int32_t descriptorFlags,
                                       std::span<const ByteString> families);

// For a base font name that starts with "HeiseiKakuGo-W5": the face "MS UI Gothic" with the
// style named by ",Bold", ",Italic" or ",BoldItalic" right after it. None for other names.
std::optional<TPlatformFontChoice> HeiseiKakuGoSubstitute(ByteView baseFontName);

// The installed font families as fontconfig reports them, plus the well-known names that
// fontconfig's aliases answer with an installed font ("Arial", "Times New Roman", "Symbol",
// "MS UI Gothic", ...). Sorted without regard to case, no duplicates; built once per process.
const std::vector<ByteString>& PlatformFamilyList();

// True for family names of Japanese fonts ("MS UI Gothic", "MS Mincho", "HeiseiKakuGo-W5",
// ...), which are looked up with the language "ja" so that a Japanese font answers them.
bool IsJapaneseFamilyName(ByteView face);

// Where fontconfig finds a face: only TrueType and CFF-flavoured OpenType files are chosen
// (never the Type 1 copies of the same fonts).
struct TPlatformFontLocation {
  ByteString path;
  ByteString family;  // the family of the file found, as fontconfig names it
  ByteString format;  // fontconfig's format name: "TrueType" or "CFF"
  int32_t index = 0;  // the face within a collection file, as FreeType numbers it

  bool operator==(const TPlatformFontLocation&) const = default;
};

// fontconfig's best match for a face with bold and italic (the language "ja" for Japanese family
// names), skipping files of other formats. None when no usable font is installed. Results are
// kept for the process, and from run to run while fontconfig's files stay as they were
// (font/PlatformFontAnswers.h).
std::optional<TPlatformFontLocation> FindPlatformFont(const TPlatformFontChoice& choice);

// A platform font file read whole. Empty data when the font could not be found or read.
struct TPlatformFontFile {
  TPlatformFontLocation location;
  ByteString data;
  // Offset of the face's own table directory inside a collection file (.ttc); 0 otherwise.
  // Table offsets of a collection count from the file start, so a reader handed FaceData()
  // subtracts this shift from every table offset.
  uint32_t collectionShift = 0;
  // The face is an OpenType font with a "CFF " table (PostScript outlines, no glyf table).
  bool cffFlavoured = false;

  // The bytes from the face's table directory to the end of the file.
  ByteView FaceData() const;
};

// Finds the face for `choice` and reads its file; a file above kMaxPlatformFontFileSize or one
// that cannot be read is replaced by the face "Arial". Never throws.
TPlatformFontFile LoadPlatformFont(const TPlatformFontChoice& choice);

// Collection shift and CFF flavour of font file bytes, for face `index` of a collection. A
// shift outside the data gives 0; damaged data gives no CFF flavour.
uint32_t CollectionShift(ByteView data, int32_t index);
bool HasCffTable(ByteView data, uint32_t shift);

// How the numbers of "GID:n" and "CID:n" selectors are read by TPDFPlatformFontRasterizer.
enum class TPlatformGlyphNumbers {
  // "GID:n" is glyph index n; "CID:n" is character code n of a symbolic font, looked up in the
  // font's character maps: the Microsoft symbol map at 0xF000 + n and at n, the Macintosh map,
  // then the Unicode map.
  GlyphIndex,
  // "GID:n" and "CID:n" are both character code n, turned into Unicode by the code map (when
  // one is set) and looked up in the Unicode character map.
  CharacterCode,
};

// Glyph rasterizer over a platform font file read through FreeType. Owns the file bytes, the
// FreeType library and face (behind unique_ptrs with FreeType's destructors) and a per-selector
// cache of outlines built in the 1000-unit glyph space. Selectors are glyph names (looked up by
// the font's own glyph names, then by Unicode), "GID:n" or "CID:n"; glyph 0 (.notdef) is never
// drawn. Construction throws EParvellError only when FreeType cannot start; a file FreeType
// rejects gives a rasterizer that draws nothing.
class TPDFPlatformFontRasterizer : public TPDFFontRasterizer {
 public:
  // Gives the Unicode value of a glyph name, 0 when unknown.
  using TGlyphNameToUnicode = std::function<uint32_t(ByteView glyphName)>;
  // Gives the Unicode value of a character code, 0 when unknown.
  using TCodeToUnicode = std::function<uint32_t(uint32_t code)>;

  explicit TPDFPlatformFontRasterizer(
      TPlatformFontFile file, TPlatformGlyphNumbers numbers = TPlatformGlyphNumbers::GlyphIndex);
  // LoadPlatformFont(choice), then a rasterizer over the file read.
  static std::unique_ptr<TPDFPlatformFontRasterizer> Load(
      const TPlatformFontChoice& choice,
      TPlatformGlyphNumbers numbers = TPlatformGlyphNumbers::GlyphIndex);

  ~TPDFPlatformFontRasterizer() override;

  bool DrawGlyph(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix, ByteView selector, double y,
                 double x) override;

  // Advance width of the glyph `selector` names, in thousandths of an em; none when the font
  // lacks the glyph.
  std::optional<double> AdvanceWidth(ByteView selector);

  // True when the font has a glyph of that name in its own glyph names (post table or CFF
  // charset), without looking at Unicode.
  bool HasGlyphName(ByteView glyphName) const;

  // Replaces the glyph-name-to-Unicode lookup. Without one, only "uniXXXX", "uXXXX[XX]" and the
  // one-letter names "A".."Z", "a".."z" have Unicode values.
  void SetGlyphNameToUnicode(TGlyphNameToUnicode lookup);
  // Sets the code-to-Unicode map used in TPlatformGlyphNumbers::CharacterCode mode (for example
  // a CID-to-Unicode table); without one the code is taken as Unicode.
  void SetCodeToUnicode(TCodeToUnicode lookup);

  // Number of glyphs of the face; 0 when the file could not be opened.
  int32_t GlyphCount() const;
  const TPlatformFontFile& File() const { return file_; }

 private:
  struct TFreeTypeLibraryDeleter {
    void operator()(FT_LibraryRec_* library) const;
  };
  struct TFreeTypeFaceDeleter {
    void operator()(FT_FaceRec_* face) const;
  };
  // A glyph as built once: found or not, its outline and its advance.
  struct TCachedGlyph {
    bool found = false;
    TPDFGenericShape shape;
    double advance = 0;
  };

  const TCachedGlyph& Glyph(ByteView selector);
  uint32_t GlyphIndexOf(ByteView selector) const;
  // The glyph of a name in the font's own glyph names (0: none), as FreeType's name lookup finds
  // it: the first glyph so named.
  uint32_t NamedGlyph(const ByteString& name) const;
  uint32_t CharIndexIn(int platformId, int encodingId, uint32_t code) const;
  uint32_t UnicodeIndex(uint32_t unicode) const;

  TPlatformFontFile file_;
  TPlatformGlyphNumbers numbers_;
  std::unique_ptr<FT_LibraryRec_, TFreeTypeLibraryDeleter> library_;
  std::unique_ptr<FT_FaceRec_, TFreeTypeFaceDeleter> face_;
  TGlyphNameToUnicode glyphNameToUnicode_;
  TCodeToUnicode codeToUnicode_;
  std::map<ByteString, TCachedGlyph, std::less<>> cache_;
  // The glyph names of a TrueType face by name, first glyph of each name; built at the first
  // lookup. Empty (and not used) for CFF faces and when a name could be longer than the buffer
  // that reads it.
  mutable std::unordered_map<ByteString, uint32_t> namedGlyphs_;
  mutable bool namedGlyphsBuilt_ = false;
  mutable bool namedGlyphsUsable_ = false;
};
