// The font cache of one page render: each font dictionary the page's text selects is read once
// into an entry that text drawing uses (glyph selectors and advance widths per character code,
// the code splitting of composite fonts, and one glyph rasterizer), chosen from the embedded
// font program when there is a readable one and from a platform font otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Base.h"
#include "font/Encodings.h"
#include "font/FontRasterizer.h"

class TPDFObject;
class TPDFDictionary;
class TPDFIndRef;

// One loaded font. Simple fonts use `widths` and `glyphNames` per one-byte code; composite fonts
// (Type0 with their descendant) split strings into CIDs, draw "GID:n" selectors through the
// CIDToGIDMap and take widths from the CID width ranges. Owns its rasterizer.
struct TPDFFontCollectionData {
  // A run of CIDs with one width ("W" entries); earlier runs win over later ones.
  struct TCIDWidth {
    uint32_t first = 0;
    uint32_t last = 0;
    int32_t width = 0;
  };

  int32_t objectNumber = 0;          // of the font's indirect reference, 0 for a direct dictionary
  std::array<double, 256> widths{};  // thousandths of text space per code
  TPDFCharsetNames glyphNames;
  ByteString baseFontName = "Arial";
  std::unique_ptr<TPDFFontRasterizer> rasterizer;
  bool isComposite = false;
  bool hasCIDWidths = false;  // a CIDFontType0 or CIDFontType2 read its DW and W
  int32_t defaultCIDWidth = 1000;
  std::vector<TCIDWidth> cidWidths;
  double ascent = 0;
  double descent = 0;
  int32_t firstChar = 0;
  int32_t lastChar = 0;
  ByteString cidToGIDMap;  // decoded CIDToGIDMap stream of a CIDFontType2, else empty
  bool oneByteCodes = false;
  bool hasToUnicode = false;  // a ToUnicode CMap with ranges was read
  ByteString encodingName;    // the Type0 font's Encoding name ("Identity-H")
  ByteString cidSystemInfo;   // Registry-Ordering-Supplement of a CIDFont
  uint64_t render = 0;        // the last render of the collection that selected it

  // The advance width of a CID of a composite font: the first W run holding it, else the default
  // width; none when the font read no CID widths.
  std::optional<int32_t> CIDWidth(uint32_t cid) const;
};

// Fonts loaded for page renders of one document, keyed by the object numbers of their
// references. Owns every entry. A render sees the collection as if it were its own and empty at
// the start: it selects only the fonts it names, and its limit counts the fonts it selects; a
// font that an earlier render of the document loaded is taken again without being read. Reading
// a font never throws: a font that cannot be read gives an entry that draws nothing (or draws
// with a platform font).
class TPDFFontCollection {
 public:
  // Fonts a render loads at most; further font dictionaries select the last entry without being
  // read (a hostile page can name thousands, each with a program to parse).
  static constexpr size_t kMaxFonts = 4096;
  // Entries kept from one render to the next at most; a larger collection starts afresh.
  static constexpr size_t kMaxKeptFonts = 512;

  TPDFFontCollection();
  ~TPDFFontCollection();
  TPDFFontCollection(const TPDFFontCollection&) = delete;
  TPDFFontCollection& operator=(const TPDFFontCollection&) = delete;

  // Starts a render: no font is current and none counts as selected. Entries of direct font
  // dictionaries, which no later render can name, are dropped.
  void BeginRender();
  // The font behind an indirect reference: loaded on first use, then taken from the cache.
  void SelectFontByReference(const TPDFIndRef& reference);
  // Makes the entry with that object number current when there is one.
  void SelectFontByNumber(int32_t objectNumber);
  // Makes a loaded entry current again (after a Type 3 glyph's procedure selected others).
  void RestoreCurrentFont(TPDFFontCollectionData* entry) { current_ = entry; }
  // A direct font dictionary: loaded again on every selection.
  void SelectFontDictionary(TPDFDictionary& dictionary);

  TPDFFontCollectionData* CurrentFont() const { return current_; }
  // True when a font of that object number was selected in this render.
  bool HasFont(int32_t objectNumber) const;

  // The CIDs of a string of the current composite font: single bytes when its encoding CMap or
  // ToUnicode codespace is one byte wide; the CIDs of the codes of the predefined CMap its
  // Encoding names when it has no ToUnicode ranges and a CIDSystemInfo; else big-endian byte
  // pairs (an odd last byte dropped).
  std::vector<uint32_t> SplitCodes(ByteView bytes) const;

  size_t Count() const { return entries_.size(); }

 private:
  // Reads one font dictionary and appends its entry (for a Type0 font: the descendant's entry,
  // then marks it composite). `depth` is 1 for a descendant, which may not be a Type0 font.
  void LoadFont(TPDFObject* font, int32_t objectNumber, int depth);

  // Marks an entry selected by this render, as a render of its own would have appended it.
  void Use(TPDFFontCollectionData* entry);

  std::vector<std::unique_ptr<TPDFFontCollectionData>> entries_;
  std::map<int32_t, TPDFFontCollectionData*> byNumber_;
  TPDFFontCollectionData* current_ = nullptr;
  uint64_t render_ = 1;
  size_t selected_ = 0;                         // entries this render has selected
  TPDFFontCollectionData* lastUsed_ = nullptr;  // the last of them
};
