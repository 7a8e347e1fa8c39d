#include "font/TrueTypeParser.h"

#include <algorithm>
#include <map>
#include <optional>

namespace {

// The 258 glyph names of post table format 1, in the order of the TrueType reference.
// clang-format off
constexpr const char* kStandardMacNames[258] = {
    ".notdef", ".null", "nonmarkingreturn", "space", "exclam", "quotedbl", "numbersign", "dollar",
    "percent", "ampersand", "quotesingle", "parenleft", "parenright", "asterisk", "plus", "comma",
    "hyphen", "period", "slash", "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question", "at", "A", "B",
    "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
    "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum",
    "underscore", "grave", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",
    "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright",
    "asciitilde", "Adieresis", "Aring", "Ccedilla", "Eacute", "Ntilde", "Odieresis", "Udieresis",
    "aacute", "agrave", "acircumflex", "adieresis", "atilde", "aring", "ccedilla", "eacute",
    "egrave", "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex", "idieresis", "ntilde",
    "oacute", "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave", "ucircumflex",
    "udieresis", "dagger", "degree", "cent", "sterling", "section", "bullet", "paragraph",
    "germandbls", "registered", "copyright", "trademark", "acute", "dieresis", "notequal", "AE",
    "Oslash", "infinity", "plusminus", "lessequal", "greaterequal", "yen", "mu", "partialdiff",
    "summation", "product", "pi", "integral", "ordfeminine", "ordmasculine", "Omega", "ae",
    "oslash", "questiondown", "exclamdown", "logicalnot", "radical", "florin", "approxequal",
    "Delta", "guillemotleft", "guillemotright", "ellipsis", "nonbreakingspace", "Agrave", "Atilde",
    "Otilde", "OE", "oe", "endash", "emdash", "quotedblleft", "quotedblright", "quoteleft",
    "quoteright", "divide", "lozenge", "ydieresis", "Ydieresis", "fraction", "currency",
    "guilsinglleft", "guilsinglright", "fi", "fl", "daggerdbl", "periodcentered", "quotesinglbase",
    "quotedblbase", "perthousand", "Acircumflex", "Ecircumflex", "Aacute", "Edieresis", "Egrave",
    "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute", "Ocircumflex", "apple", "Ograve",
    "Uacute", "Ucircumflex", "Ugrave", "dotlessi", "circumflex", "tilde", "macron", "breve",
    "dotaccent", "ring", "cedilla", "hungarumlaut", "ogonek", "caron", "Lslash", "lslash",
    "Scaron", "scaron", "Zcaron", "zcaron", "brokenbar", "Eth", "eth", "Yacute", "yacute", "Thorn",
    "thorn", "minus", "multiply", "onesuperior", "twosuperior", "threesuperior", "onehalf",
    "onequarter", "threequarters", "franc", "Gbreve", "gbreve", "Idotaccent", "Scedilla",
    "scedilla", "Cacute", "cacute", "Ccaron", "ccaron", "dcroat",
};
// clang-format on

// The components one composite glyph may hold; real fonts use a handful, so a longer list is
// taken as damage and cut there.
constexpr size_t kMaxComponents = 1024;

// Codes plus segments that all cmap subtables together may produce. A font has a few subtables
// of at most 65536 codes each; a hostile one points thousands of records at overlapping bodies.
constexpr int64_t kMaxCMapWork = int64_t{1} << 21;

constexpr uint32_t kVersionOne = 0x00010000;

// Big-endian reads at absolute positions of the font data; bytes outside the data read as 0.
class TFontReader {
 public:
  explicit TFontReader(ByteView data) : data_(data) {}

  uint8_t U8(int64_t at) const {
    if (at < 0 || at >= static_cast<int64_t>(data_.size())) {
      return 0;
    }
    return static_cast<uint8_t>(data_[static_cast<size_t>(at)]);
  }
  uint16_t U16(int64_t at) const { return static_cast<uint16_t>((U8(at) << 8) | U8(at + 1)); }
  int16_t S16(int64_t at) const { return static_cast<int16_t>(U16(at)); }
  uint32_t U32(int64_t at) const {
    return (static_cast<uint32_t>(U16(at)) << 16) | static_cast<uint32_t>(U16(at + 2));
  }
  // Fixed: a signed 16.16 number.
  double Fixed(int64_t at) const { return static_cast<int32_t>(U32(at)) / 65536.0; }
  // True when the `count` bytes from `at` lie inside the data.
  bool Holds(int64_t at, int64_t count) const {
    return at >= 0 && count >= 0 && at <= static_cast<int64_t>(data_.size()) - count;
  }

 private:
  ByteView data_;
};

// Sequential big-endian reads that remember whether any read left the data, so that a glyph
// description cut off by the end of the font is recognised as damaged.
class TGlyphCursor {
 public:
  TGlyphCursor(ByteView data, int64_t at) : reader_(data), at_(at) {}

  uint8_t U8() {
    Check(1);
    return reader_.U8(at_++);
  }
  uint16_t U16() {
    Check(2);
    const uint16_t value = reader_.U16(at_);
    at_ += 2;
    return value;
  }
  int16_t S16() { return static_cast<int16_t>(U16()); }
  // F2Dot14: two signed integer bits and a 14-bit fraction.
  double F2Dot14() { return S16() / 16384.0; }
  void Skip(int64_t count) {
    Check(count);
    at_ += count;
  }
  bool Overrun() const { return overrun_; }

 private:
  void Check(int64_t count) {
    if (!reader_.Holds(at_, count)) {
      overrun_ = true;
    }
  }

  TFontReader reader_;
  int64_t at_;
  bool overrun_ = false;
};

// Reads the body of a simple glyph (numberOfContours >= 1) after its header. False when the
// description is damaged: contour ends not ascending or data missing.
bool ReadSimpleGlyph(TGlyphCursor& cursor, TPDFTTglyfTable& glyph) {
  const int32_t contours = glyph.numberOfContours;
  glyph.endPtsOfContours.reserve(static_cast<size_t>(contours));
  int32_t previous = -1;
  for (int32_t i = 0; i < contours; ++i) {
    const uint16_t end = cursor.U16();
    // Contour ends must ascend (each contour holds a point); this also bounds the contour
    // count by the point count.
    if (cursor.Overrun() || end <= previous) {
      return false;
    }
    glyph.endPtsOfContours.push_back(end);
    previous = end;
  }
  cursor.Skip(cursor.U16());  // instructions
  if (cursor.Overrun()) {
    return false;
  }
  const size_t pointCount = static_cast<size_t>(previous) + 1;
  glyph.pointFlags.reserve(pointCount);
  while (glyph.pointFlags.size() < pointCount) {
    const uint8_t flag = cursor.U8();
    glyph.pointFlags.push_back(flag);
    if ((flag & 8) != 0) {
      // Repeat: the next byte tells how many more times; repeats past the point count drop.
      const size_t repeats = std::min<size_t>(cursor.U8(), pointCount - glyph.pointFlags.size());
      glyph.pointFlags.insert(glyph.pointFlags.end(), repeats, flag);
    }
    if (cursor.Overrun()) {
      return false;
    }
  }
  glyph.points.resize(pointCount);
  // x with the flag values 2 (one byte) and 16 (sign or same), then y with 4 and 32.
  int64_t value = 0;
  for (size_t i = 0; i < pointCount; ++i) {
    const uint8_t flag = glyph.pointFlags[i];
    if ((flag & 2) != 0) {
      const int32_t delta = cursor.U8();
      value += (flag & 16) != 0 ? delta : -delta;
    } else if ((flag & 16) == 0) {
      value += cursor.S16();
    }
    glyph.points[i].x = static_cast<int32_t>(value);
  }
  value = 0;
  for (size_t i = 0; i < pointCount; ++i) {
    const uint8_t flag = glyph.pointFlags[i];
    if ((flag & 4) != 0) {
      const int32_t delta = cursor.U8();
      value += (flag & 32) != 0 ? delta : -delta;
    } else if ((flag & 32) == 0) {
      value += cursor.S16();
    }
    glyph.points[i].y = static_cast<int32_t>(value);
  }
  return !cursor.Overrun();
}

// Reads at most `maxComponents` components of a composite glyph after its header. False when
// data is missing.
bool ReadCompositeGlyph(TGlyphCursor& cursor, TPDFTTglyfTable& glyph, size_t maxComponents) {
  uint32_t flags = 0;
  do {
    TPDFTTComponent component;
    flags = cursor.U16();
    component.flags = flags;
    component.glyphIndex = cursor.U16();
    if ((flags & 1) != 0) {
      component.argument1 = cursor.S16();
      component.argument2 = cursor.S16();
    } else {
      component.argument1 = static_cast<int8_t>(cursor.U8());
      component.argument2 = static_cast<int8_t>(cursor.U8());
    }
    if ((flags & 8) != 0) {
      component.xScale = cursor.F2Dot14();
      component.yScale = component.xScale;
    } else if ((flags & 64) != 0) {
      component.xScale = cursor.F2Dot14();
      component.yScale = cursor.F2Dot14();
    } else if ((flags & 128) != 0) {
      component.xScale = cursor.F2Dot14();
      component.scale01 = cursor.F2Dot14();
      component.scale10 = cursor.F2Dot14();
      component.yScale = cursor.F2Dot14();
    }
    if (cursor.Overrun()) {
      return false;
    }
    glyph.components.push_back(component);
  } while ((flags & 32) != 0 && glyph.components.size() < maxComponents);
  return true;
}

}  // namespace

ByteView StandardMacGlyphName(int32_t index) {
  if (index < 0 || index >= 258) {
    return {};
  }
  return kStandardMacNames[index];
}

void TPDFTrueTypeParser::Clear() {
  const int32_t shift = collectionShift_;
  data_.clear();
  data_.shrink_to_fit();
  directory_.clear();
  numGlyphs_ = 0;
  head_ = {};
  locaOffset_.reset();
  glyfOffset_.reset();
  post_ = {};
  postNameCount_ = 0;
  postNames_.clear();
  cmapRecords_.clear();
  cmapBodies_.clear();
  hhea_ = {};
  advances_.clear();
  hmtxCount_ = 0;
  collectionShift_ = shift;
}

void TPDFTrueTypeParser::LoadFromData(ByteView data) {
  Clear();
  if (data.empty()) {
    return;
  }
  data_.assign(data);
  const TFontReader reader(data_);
  const uint32_t version = reader.U32(0);
  const ByteString signature = data_.substr(0, 4);
  if (version != kVersionOne && signature != "true" && signature != "typ1" && signature != "OTTO") {
    // Not a font, or a font collection ("ttcf"): fonts inside collections arrive one by one,
    // with the collection shift.
    Clear();
    return;
  }
  // numTables; searchRange, entrySelector and rangeShift serve binary searches and are not
  // needed. Entries past the end of the data are dropped (a truncated directory).
  const int64_t numTables = reader.U16(4);
  for (int64_t i = 0; i < numTables && reader.Holds(12 + 16 * i, 16); ++i) {
    const int64_t at = 12 + 16 * i;
    TPDFTTDirectoryEntry entry;
    entry.tag = reader.U32(at);
    entry.tagText = data_.substr(static_cast<size_t>(at), 4);
    entry.checkSum = reader.U32(at + 4);
    entry.offset = static_cast<int64_t>(reader.U32(at + 8)) - collectionShift_;
    entry.length = reader.U32(at + 12);
    entry.offsetFieldPosition = at + 8;
    directory_.push_back(std::move(entry));
  }
  if (const std::optional<int64_t> at = TableOffset("head")) {
    ReadHead(*at);
  }
  if (const std::optional<int64_t> at = TableOffset("maxp")) {
    ReadMaxp(*at);
  }
  locaOffset_ = TableOffset("loca");
  glyfOffset_ = TableOffset("glyf");
  if (const std::optional<int64_t> at = TableOffset("post")) {
    ReadPost(*at);
  }
  if (const std::optional<int64_t> at = TableOffset("cmap")) {
    ReadCMap(*at);
  }
  if (const std::optional<int64_t> at = TableOffset("hhea")) {
    ReadHhea(*at);
  }
  if (const std::optional<int64_t> at = TableOffset("hmtx")) {
    ReadHmtx(*at);
  }
}

int32_t TPDFTrueTypeParser::TableIndex(ByteView tag) const {
  for (size_t i = 0; i < directory_.size(); ++i) {
    if (directory_[i].tagText == tag) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

std::optional<int64_t> TPDFTrueTypeParser::TableOffset(ByteView tag) const {
  const int32_t index = TableIndex(tag);
  if (index < 0) {
    return std::nullopt;
  }
  return directory_[static_cast<size_t>(index)].offset;
}

int64_t TPDFTrueTypeParser::CFFOffset() const {
  return TableOffset("CFF ").value_or(0);
}

void TPDFTrueTypeParser::ReadHead(int64_t at) {
  const TFontReader reader(data_);
  head_.version = reader.Fixed(at);
  head_.fontRevision = reader.Fixed(at + 4);
  head_.flags = reader.U16(at + 16);
  head_.unitsPerEm = reader.U16(at + 18);
  // Every scaling divides by unitsPerEm; a font that says 0 is taken as 1000 units per em.
  if (head_.unitsPerEm == 0) {
    head_.unitsPerEm = 1000;
  }
  head_.created = reader.U32(at + 24);
  head_.modified = reader.U32(at + 32);
  head_.xMin = reader.S16(at + 36);
  head_.yMin = reader.S16(at + 38);
  head_.xMax = reader.S16(at + 40);
  head_.yMax = reader.S16(at + 42);
  head_.macStyle = reader.U16(at + 44);
  head_.indexToLocFormat = reader.S16(at + 50);
  head_.glyphDataFormat = reader.S16(at + 52);
}

void TPDFTrueTypeParser::ReadMaxp(int64_t at) {
  const TFontReader reader(data_);
  numGlyphs_ = reader.U16(at + 4);
}

int32_t TPDFTrueTypeParser::GlyphCount() const {
  return glyfOffset_.has_value() ? static_cast<int32_t>(numGlyphs_) : 0;
}

int64_t TPDFTrueTypeParser::LocaEntry(int64_t index) const {
  if (!locaOffset_.has_value()) {
    return 0;
  }
  const int64_t loca = *locaOffset_;
  const TFontReader reader(data_);
  if (head_.indexToLocFormat == 0) {
    return int64_t{reader.U16(loca + 2 * index)} * 2;
  }
  if (head_.indexToLocFormat == 1) {
    const uint32_t offset = reader.U32(loca + 4 * index);
    return offset > 0xFFFFFF ? 0 : offset;
  }
  return 0;
}

TPDFTTglyfTable TPDFTrueTypeParser::Glyph(int64_t index) const {
  int64_t work = 0;
  return Glyph(index, kMaxComponents, work);
}

TPDFTTglyfTable TPDFTrueTypeParser::Glyph(int64_t index, size_t maxComponents,
                                          int64_t& work) const {
  if (index < 0 || index >= GlyphCount()) {
    return {};
  }
  const int64_t start = LocaEntry(index);
  const int64_t at = glyfOffset_.value_or(0) + start;
  ++work;
  if (LocaEntry(index + 1) - start < 1 || at < 0 || at >= static_cast<int64_t>(data_.size())) {
    return {};
  }
  TGlyphCursor cursor(data_, at);
  TPDFTTglyfTable glyph;
  glyph.numberOfContours = cursor.S16();
  glyph.xMin = cursor.S16();
  glyph.yMin = cursor.S16();
  glyph.xMax = cursor.S16();
  glyph.yMax = cursor.S16();
  if (cursor.Overrun()) {
    return {};
  }
  bool intact = false;
  if (glyph.numberOfContours >= 1) {
    intact = ReadSimpleGlyph(cursor, glyph);
  } else {
    glyph.numberOfContours = 0;
    intact = ReadCompositeGlyph(cursor, glyph, std::min(maxComponents, kMaxComponents));
  }
  work += static_cast<int64_t>(glyph.endPtsOfContours.size() + glyph.pointFlags.size() +
                               glyph.components.size());
  if (!intact) {
    return {};
  }
  return glyph;
}

void TPDFTrueTypeParser::ReadPost(int64_t at) {
  const TFontReader reader(data_);
  const uint32_t version = reader.U32(at);
  post_.version = reader.Fixed(at);
  post_.italicAngle = reader.Fixed(at + 4);
  post_.underlinePosition = reader.S16(at + 8);
  post_.underlineThickness = reader.S16(at + 10);
  post_.isFixedPitch = reader.U32(at + 12);
  postNameCount_ = static_cast<int32_t>(numGlyphs_);
  const int64_t available = static_cast<int64_t>(data_.size());
  if (version == kVersionOne) {
    postNames_.resize(std::min<size_t>(numGlyphs_, 258));
    for (size_t i = 0; i < postNames_.size(); ++i) {
      postNames_[i].standard = static_cast<int32_t>(i);
    }
  } else if (version == 0x00020000) {
    const int64_t count = std::min<int64_t>(reader.U16(at + 32), numGlyphs_);
    const int64_t indexAt = at + 34;
    // Glyphs whose index lies past the end of the data keep no name.
    const int64_t named = std::clamp<int64_t>((available - indexAt) / 2, 0, count);
    int64_t strings = 0;
    for (int64_t glyph = 0; glyph < named; ++glyph) {
      strings = std::max<int64_t>(strings, reader.U16(indexAt + 2 * glyph) - 257);
    }
    // Length-prefixed strings after the whole index array; those past the data are empty.
    std::vector<TPostName> pascal;
    int64_t position = indexAt + 2 * count;
    while (static_cast<int64_t>(pascal.size()) < strings && reader.Holds(position, 1)) {
      TPostName name;
      name.position = position + 1;
      name.length = static_cast<uint8_t>(
          std::clamp<int64_t>(available - name.position, 0, reader.U8(position)));
      pascal.push_back(name);
      position += 1 + reader.U8(position);
    }
    postNames_.resize(static_cast<size_t>(named));
    for (int64_t glyph = 0; glyph < named; ++glyph) {
      const int32_t index = reader.U16(indexAt + 2 * glyph);
      if (index <= 257) {
        postNames_[static_cast<size_t>(glyph)].standard = index;
      } else if (static_cast<size_t>(index - 258) < pascal.size()) {
        postNames_[static_cast<size_t>(glyph)] = pascal[static_cast<size_t>(index - 258)];
      }
    }
  } else if (version == 0x00025000) {
    const int64_t count = std::min<int64_t>(reader.U16(at + 32), numGlyphs_);
    const int64_t offsetAt = at + 34;
    const int64_t named = std::clamp<int64_t>(available - offsetAt, 0, count);
    postNames_.resize(static_cast<size_t>(named));
    for (int64_t glyph = 0; glyph < named; ++glyph) {
      const int64_t index = glyph + static_cast<int8_t>(reader.U8(offsetAt + glyph));
      if (index >= 1 && index <= 257) {
        postNames_[static_cast<size_t>(glyph)].standard = static_cast<int32_t>(index);
      }
    }
  } else if (version == 0x00030000) {
    postNameCount_ = 0;
  }
}

ByteView TPDFTrueTypeParser::PostName(int32_t glyph) const {
  if (glyph < 0 || static_cast<size_t>(glyph) >= postNames_.size()) {
    return {};
  }
  const TPostName& name = postNames_[static_cast<size_t>(glyph)];
  if (name.standard >= 0) {
    return StandardMacGlyphName(name.standard);
  }
  return ByteView(data_).substr(static_cast<size_t>(name.position), name.length);
}

int32_t TPDFTrueTypeParser::GlyphIndexOfName(ByteView name) const {
  if (name.empty()) {
    return -1;
  }
  for (size_t i = postNames_.size(); i > 0; --i) {
    if (PostName(static_cast<int32_t>(i - 1)) == name) {
      return static_cast<int32_t>(i - 1);
    }
  }
  return -1;
}

void TPDFTrueTypeParser::ReadCMap(int64_t at) {
  const TFontReader reader(data_);
  const int64_t numTables = reader.U16(at + 2);
  std::map<int64_t, int32_t> bodyAt;
  int64_t work = 0;
  for (int64_t i = 0; i < numTables && reader.Holds(at + 4 + 8 * i, 8); ++i) {
    const int64_t recordAt = at + 4 + 8 * i;
    TCMapRecord record;
    record.platformID = reader.U16(recordAt);
    record.encodingID = reader.U16(recordAt + 2);
    record.offset = reader.U32(recordAt + 4);
    const int64_t position = at + record.offset;
    record.format = reader.U16(position);
    record.language = reader.U16(position + 4);
    // Records that share a body share its codes.
    if (const auto known = bodyAt.find(position); known != bodyAt.end()) {
      record.body = known->second;
    } else if (work < kMaxCMapWork) {
      TCMapBody body;
      body.position = position;
      ReadCMapBody(position, record.format, body, work);
      record.body = static_cast<int32_t>(cmapBodies_.size());
      bodyAt.emplace(position, record.body);
      cmapBodies_.push_back(std::move(body));
    }
    cmapRecords_.push_back(record);
  }
}

void TPDFTrueTypeParser::ReadCMapBody(int64_t at, uint16_t format, TCMapBody& body,
                                      int64_t& work) const {
  const TFontReader reader(data_);
  auto add = [&](int64_t code, uint16_t glyph) {
    body.codes.push_back(static_cast<uint16_t>(code));
    body.glyphs.push_back(glyph);
    ++work;
  };
  if (format == 0) {
    for (int64_t code = 0; code < 256; ++code) {
      add(code, reader.U8(at + 6 + code));
    }
  } else if (format == 4) {
    const int64_t length = reader.U16(at + 2);
    const int64_t segCount = reader.U16(at + 6) / 2;
    const int64_t endAt = at + 14;
    const int64_t startAt = at + 16 + 2 * segCount;
    const int64_t deltaAt = at + 16 + 4 * segCount;
    const int64_t rangeAt = at + 16 + 6 * segCount;
    const int64_t arrayAt = at + 16 + 8 * segCount;
    // A length too small for the segment arrays gives an empty glyph index array.
    const int64_t arrayCount = std::max<int64_t>(0, (length - 8 * segCount - 16) / 2 + 1);
    // Segments are meant to ascend without overlap; a code that an earlier segment gave is not
    // given again, which keeps the codes at 65536 however the segments overlap. As long as the
    // segments ascend, codes are simply taken in order; from the first overlap on, a given
    // code c holds in jump[c] a code to look at next (0 for a free code; path halving), so that
    // each code is visited once. The table is charged to the work.
    int64_t highest = -1;
    std::vector<int32_t> jump;
    auto firstFree = [&](int64_t code) {
      size_t at = static_cast<size_t>(code);
      while (jump[at] != 0) {
        const size_t next = static_cast<size_t>(jump[at]);
        if (jump[next] != 0) {
          jump[at] = jump[next];
        }
        at = next;
      }
      return static_cast<int64_t>(at);
    };
    auto glyphOf = [&](int64_t s, int64_t start, int64_t code) -> uint16_t {
      const uint16_t delta = reader.U16(deltaAt + 2 * s);
      const int64_t rangeOffset = reader.U16(rangeAt + 2 * s);
      if (rangeOffset == 0) {
        return static_cast<uint16_t>(delta + code);
      }
      const int64_t entry = rangeOffset / 2 + (code - start) - (segCount - s);
      if (entry < 0 || entry >= arrayCount) {
        return 0;
      }
      const uint16_t value = reader.U16(arrayAt + 2 * entry);
      return value == 0 ? 0 : static_cast<uint16_t>(value + delta);
    };
    for (int64_t s = 0; s < segCount && work < kMaxCMapWork; ++s) {
      ++work;
      const int64_t end = reader.U16(endAt + 2 * s);
      const int64_t start = reader.U16(startAt + 2 * s);
      if (end == 0xFFFF || end < start) {
        continue;
      }
      if (jump.empty() && start > highest) {
        for (int64_t code = start; code <= end && work < kMaxCMapWork; ++code) {
          add(code, glyphOf(s, start, code));
        }
        highest = end;
        continue;
      }
      if (jump.empty()) {
        jump.assign(0x10001, 0);
        work += 0x10000;
        for (const uint16_t code : body.codes) {
          jump[code] = code + 1;
        }
      }
      for (int64_t code = firstFree(start); code <= end && work < kMaxCMapWork;
           code = firstFree(code + 1)) {
        jump[static_cast<size_t>(code)] = static_cast<int32_t>(code + 1);
        add(code, glyphOf(s, start, code));
      }
    }
  } else if (format == 6) {
    const int64_t firstCode = reader.U16(at + 6);
    const int64_t entryCount = reader.U16(at + 8);
    // Codes stop at 0xFFFF, entries at the end of the data.
    for (int64_t k = 0; k < entryCount && firstCode + k <= 0xFFFF &&
                        reader.Holds(at + 10 + 2 * k, 2) && work < kMaxCMapWork;
         ++k) {
      add(firstCode + k, reader.U16(at + 10 + 2 * k));
    }
  }
}

int32_t TPDFTrueTypeParser::FindCMap(uint16_t platformID, uint16_t encodingID) const {
  for (size_t i = cmapRecords_.size(); i > 0; --i) {
    const TCMapRecord& record = cmapRecords_[i - 1];
    if (record.platformID == platformID && record.encodingID == encodingID) {
      return static_cast<int32_t>(i - 1);
    }
  }
  return -1;
}

TPDFTTEncodingRecord TPDFTrueTypeParser::CMapSubtable(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= cmapRecords_.size()) {
    return {};
  }
  const TCMapRecord& record = cmapRecords_[static_cast<size_t>(index)];
  TPDFTTEncodingRecord result;
  result.platformID = record.platformID;
  result.encodingID = record.encodingID;
  result.offset = record.offset;
  result.language = record.language;
  result.format = record.format;
  if (record.body >= 0) {
    const TCMapBody& body = cmapBodies_[static_cast<size_t>(record.body)];
    result.codes = body.codes;
    result.glyphs = body.glyphs;
  }
  return result;
}

void TPDFTrueTypeParser::ReadHhea(int64_t at) {
  const TFontReader reader(data_);
  if (reader.U32(at) != kVersionOne) {
    return;
  }
  const int64_t unitsPerEm = head_.unitsPerEm;
  auto scaled = [&](int64_t value) { return static_cast<int32_t>(value * 1000 / unitsPerEm); };
  hhea_.ascender = scaled(reader.S16(at + 4));
  hhea_.descender = scaled(reader.S16(at + 6));
  hhea_.lineGap = scaled(reader.S16(at + 8));
  hhea_.advanceWidthMax = scaled(reader.U16(at + 10));
  hhea_.minLeftSideBearing = scaled(reader.S16(at + 12));
  hhea_.minRightSideBearing = scaled(reader.S16(at + 14));
  hhea_.xMaxExtent = scaled(reader.S16(at + 16));
  hhea_.caretSlopeRise = reader.S16(at + 18);
  hhea_.caretSlopeRun = reader.S16(at + 20);
  hhea_.caretOffset = reader.S16(at + 22);
  hhea_.numberOfHMetrics = reader.U16(at + 34);
}

void TPDFTrueTypeParser::ReadHmtx(int64_t at) {
  const TFontReader reader(data_);
  hmtxCount_ = hhea_.numberOfHMetrics;
  // Advances are kept in 32 bits: a small unitsPerEm makes them exceed 65535 thousandths.
  for (int64_t i = 0; i < hmtxCount_ && reader.Holds(at + 4 * i, 2); ++i) {
    advances_.push_back(
        static_cast<int32_t>(int64_t{reader.U16(at + 4 * i)} * 1000 / head_.unitsPerEm));
  }
}

int32_t TPDFTrueTypeParser::AdvanceOfGlyph(int64_t index) const {
  if (hmtxCount_ <= 0) {
    return 750;
  }
  const int64_t k = (index < 0 || index >= hmtxCount_) ? hmtxCount_ - 1 : index;
  // Pairs claimed past the end of the data read as 0.
  return static_cast<size_t>(k) < advances_.size() ? advances_[static_cast<size_t>(k)] : 0;
}
