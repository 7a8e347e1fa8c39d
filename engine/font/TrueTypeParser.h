// Reading TrueType and OpenType font files held in memory: the table directory, head, maxp, loca,
// glyf, post, cmap, hhea and hmtx tables, as Apple's TrueType reference and OpenType
// define them. The glyph rasterizer and the font loader query the result; the CFF
// decoder asks where an OpenType font's "CFF " table starts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Base.h"

// One entry of the table directory. `offset` already has the collection shift subtracted.
struct TPDFTTDirectoryEntry {
  uint32_t tag = 0;
  ByteString tagText;
  uint32_t checkSum = 0;
  int64_t offset = 0;
  uint32_t length = 0;
  // Where the entry's offset field lies in the font data.
  int64_t offsetFieldPosition = 0;
};

// The head table's fields. unitsPerEm is 2048 for a font without head table and 1000 when the
// table holds 0 (every scaling divides by it). The dates keep the low halves of their 64 bits.
struct TPDFTTHeadTable {
  double version = 0;
  double fontRevision = 0;
  uint16_t flags = 0;
  uint16_t unitsPerEm = 2048;
  uint32_t created = 0;
  uint32_t modified = 0;
  int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  uint16_t macStyle = 0;
  int32_t indexToLocFormat = 0;
  int32_t glyphDataFormat = 0;
};

// One component of a composite glyph. The transform is [xScale scale01 scale10 yScale] in the PDF
// matrix order: a component point (x, y) maps to (xScale x + scale10 y, scale01 x + yScale y).
struct TPDFTTComponent {
  uint32_t flags = 0;
  uint32_t glyphIndex = 0;
  int32_t argument1 = 0;
  int32_t argument2 = 0;
  double xScale = 1;
  double yScale = 1;
  double scale01 = 0;
  double scale10 = 0;
};

// A point of a simple glyph in font units, absolute.
struct TPDFTTPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// One glyph of the glyf table. numberOfContours is 0 for an empty glyph and for a composite glyph
// (which then has components). pointFlags bit 0 marks an on-curve point.
struct TPDFTTglyfTable {
  int32_t numberOfContours = 0;
  int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::vector<uint16_t> endPtsOfContours;
  std::vector<TPDFTTPoint> points;
  std::vector<uint8_t> pointFlags;
  std::vector<TPDFTTComponent> components;
};

// One cmap subtable: codes[k] maps to glyphs[k]. The arrays view storage of the parser and stay
// valid until the parser is loaded again or destroyed.
struct TPDFTTEncodingRecord {
  uint16_t platformID = 0;
  uint16_t encodingID = 0;
  uint32_t offset = 0;
  uint16_t language = 0;
  uint16_t format = 0;
  std::span<const uint16_t> codes;
  std::span<const uint16_t> glyphs;
};

// The post table's header values (the glyph names are queried one by one).
struct TPDFTTpostTable {
  double version = 0;
  double italicAngle = 0;
  int32_t underlinePosition = 0;
  int32_t underlineThickness = 0;
  uint32_t isFixedPitch = 0;
};

// The hhea metrics; the first seven in thousandths of an em, the caret values as stored.
struct TPDFTThheaTable {
  int32_t ascender = 0, descender = 0, lineGap = 0, advanceWidthMax = 0;
  int32_t minLeftSideBearing = 0, minRightSideBearing = 0, xMaxExtent = 0;
  int32_t caretSlopeRise = 0, caretSlopeRun = 0, caretOffset = 0;
  int32_t numberOfHMetrics = 0;
};

// The standard Macintosh glyph name `index` (0...257) of post table formats 1 and 2; empty
// outside that range.
ByteView StandardMacGlyphName(int32_t index);

// A TrueType or OpenType font read from bytes. Owns a copy of the font data; the table directory,
// head, maxp, post, cmap, hhea and hmtx are read when the font is loaded, glyph records on demand
// from the kept data (so that a claimed glyph count costs nothing the data does not hold). Never
// throws: data that is not a font leaves the parser empty, reads past the end of the data give
// zeros, and a glyph whose description runs past the end of the data is empty.
class TPDFTrueTypeParser {
 public:
  TPDFTrueTypeParser() = default;
  TPDFTrueTypeParser(const TPDFTrueTypeParser&) = delete;
  TPDFTrueTypeParser& operator=(const TPDFTrueTypeParser&) = delete;

  // Shift subtracted from every table offset by the next load: for a font taken out of a font
  // collection, the distance from the collection's start to the font's own offset table.
  void SetCollectionShift(int32_t shift) { collectionShift_ = shift; }

  // Parses `data` (a copy is kept), replacing whatever was loaded before. Font collections
  // ("ttcf") and other unknown signatures leave the parser empty.
  void LoadFromData(ByteView data);

  // Index of the first directory entry with that four-character tag, or -1.
  int32_t TableIndex(ByteView tag) const;
  const std::vector<TPDFTTDirectoryEntry>& Directory() const { return directory_; }
  // Offset of the "CFF " table, 0 when there is none.
  int64_t CFFOffset() const;

  const TPDFTTHeadTable& HeadInfo() const { return head_; }
  const TPDFTThheaTable& HheaInfo() const { return hhea_; }
  const TPDFTTpostTable& PostInfo() const { return post_; }
  uint32_t NumGlyphs() const { return numGlyphs_; }

  // Number of glyph records: maxp's glyph count, 0 when the font has no glyf table.
  int32_t GlyphCount() const;
  // The record of glyph `index`; outside 0...GlyphCount()-1 an empty record.
  TPDFTTglyfTable Glyph(int64_t index) const;
  // The same for outline building: reads at most `maxComponents` components and adds to `work`
  // what the reading went through (contour ends, point flags, components; also for a damaged
  // glyph, which comes back empty), so that the caller can bound its effort.
  TPDFTTglyfTable Glyph(int64_t index, size_t maxComponents, int64_t& work) const;

  // Index of the last cmap subtable record with that platform and encoding, or -1.
  int32_t FindCMap(uint16_t platformID, uint16_t encodingID) const;
  // Subtable record `index`; out of range, platform and encoding 0 and no codes.
  TPDFTTEncodingRecord CMapSubtable(int32_t index) const;
  int32_t CMapSubtableCount() const { return static_cast<int32_t>(cmapRecords_.size()); }

  // Number of post names (the glyph count for post formats 1, 2 and 2.5; 0 for format 3 or
  // without post table); PostName is empty for a glyph without name.
  int32_t PostNameCount() const { return postNameCount_; }
  ByteView PostName(int32_t glyph) const;
  // The last glyph whose post name equals `name` byte for byte, or -1; an empty name has none.
  int32_t GlyphIndexOfName(ByteView name) const;

  // hmtx advance of glyph `index` in thousandths of an em; past the stored advances the last one,
  // 750 when the font has none.
  int32_t AdvanceOfGlyph(int64_t index) const;

 private:
  struct TCMapRecord {
    uint16_t platformID = 0;
    uint16_t encodingID = 0;
    uint32_t offset = 0;
    uint16_t language = 0;
    uint16_t format = 0;
    int32_t body = -1;  // index into cmapBodies_, -1 for no codes
  };
  // A post name: standard Macintosh name `standard`, or `length` bytes at `position` of data_.
  struct TPostName {
    int32_t standard = -1;
    int64_t position = 0;
    uint8_t length = 0;
  };
  struct TCMapBody {
    int64_t position = 0;
    std::vector<uint16_t> codes;
    std::vector<uint16_t> glyphs;
  };

  void Clear();
  std::optional<int64_t> TableOffset(ByteView tag) const;
  void ReadHead(int64_t at);
  void ReadMaxp(int64_t at);
  void ReadPost(int64_t at);
  void ReadCMap(int64_t at);
  void ReadCMapBody(int64_t at, uint16_t format, TCMapBody& body, int64_t& work) const;
  void ReadHhea(int64_t at);
  void ReadHmtx(int64_t at);
  int64_t LocaEntry(int64_t index) const;

  int32_t collectionShift_ = 0;
  ByteString data_;
  std::vector<TPDFTTDirectoryEntry> directory_;
  uint32_t numGlyphs_ = 0;
  TPDFTTHeadTable head_;
  // Where loca and glyf start, when the font has them.
  std::optional<int64_t> locaOffset_;
  std::optional<int64_t> glyfOffset_;
  // post: header values and one name per glyph; glyphs past the end of `postNames_` up to
  // postNameCount_ have no name.
  TPDFTTpostTable post_;
  int32_t postNameCount_ = 0;
  std::vector<TPostName> postNames_;
  std::vector<TCMapRecord> cmapRecords_;
  std::vector<TCMapBody> cmapBodies_;
  TPDFTThheaTable hhea_;
  // Advances (thousandths of an em) of the hmtx pairs the data holds; hmtxCount_ pairs were
  // claimed, the ones past the data read as 0.
  std::vector<int32_t> advances_;
  int32_t hmtxCount_ = 0;
};
