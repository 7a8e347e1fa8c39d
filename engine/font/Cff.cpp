#include "font/Cff.h"

#include <charconv>
#include <cmath>
#include <map>

#include "Resources.h"
#include "font/CharstringPath.h"

namespace {

// Charset and Encoding offsets below these values name the predefined tables (#5176, 13 and 12).
constexpr int64_t kISOAdobeCharset = 0;
constexpr int64_t kExpertCharset = 1;
constexpr int64_t kExpertSubsetCharset = 2;
constexpr int64_t kStandardEncoding = 0;
constexpr int64_t kExpertEncoding = 1;
constexpr int32_t kStandardStringCount = 391;
// FontMatrix [0.001 0 0 0.001 0 0], the default: 1000 units per em.
constexpr double kDefaultMatrixScale = 0.001;

// DICT operators read here; two-byte operators (12 x) are stored as 1200 + x.
enum class TDictKey : int32_t {
  Charset = 15,
  Encoding = 16,
  CharStrings = 17,
  Private = 18,
  Subrs = 19,
  FontMatrix = 1207,
  ROS = 1230,
  FDArray = 1236,
  FDSelect = 1237,
};

using TDict = std::map<int32_t, std::vector<double>>;

std::vector<ByteString> ReadNameTable(std::string_view resourceName) {
  const std::span<const uint8_t> bytes = FindResource(resourceName);
  std::vector<ByteString> names;
  ByteString line;
  for (const uint8_t byte : bytes) {
    if (byte == '\n') {
      names.push_back(line);
      line.clear();
    } else if (byte != '\r') {
      line.push_back(static_cast<char>(byte));
    }
  }
  if (!line.empty()) {
    names.push_back(line);
  }
  return names;
}

// A bounds-checked big-endian reader over the program bytes: reads past the end give zeros and
// mark the reader exhausted, so a truncated table ends the loop that reads it.
class TCursor {
 public:
  TCursor(ByteView data, size_t pos) : data_(data), pos_(pos) {}
  bool Ok() const { return pos_ <= data_.size() && !overrun_; }
  size_t Pos() const { return pos_; }
  uint32_t Read(int32_t bytes) {
    uint32_t value = 0;
    for (int32_t i = 0; i < bytes; ++i) {
      if (pos_ >= data_.size()) {
        overrun_ = true;
        return 0;
      }
      value = (value << 8) | static_cast<uint8_t>(data_[pos_++]);
    }
    return value;
  }
  uint32_t U8() { return Read(1); }
  uint32_t U16() { return Read(2); }

 private:
  ByteView data_;
  size_t pos_;
  bool overrun_ = false;
};

struct TIndex {
  std::vector<ByteView> items;
  // The first byte after the INDEX; the data's end when the INDEX is damaged, so that a structure
  // read after it in sequence comes out empty rather than from a guessed position.
  size_t end = 0;
};

// An INDEX (#5176, 5): count, offSize, count + 1 offsets, the data. Offsets that run past the end
// of the data or go backwards end the read; the items before them are kept.
TIndex ReadIndex(ByteView data, size_t pos) {
  TIndex index;
  index.end = data.size();
  TCursor cursor(data, pos);
  const uint32_t count = cursor.U16();
  if (!cursor.Ok()) {
    return index;
  }
  if (count == 0) {
    index.end = cursor.Pos();
    return index;
  }
  const uint32_t offSize = cursor.U8();
  if (!cursor.Ok() || offSize < 1 || offSize > 4) {
    return index;
  }
  const size_t offsetsStart = cursor.Pos();
  const size_t offsetsSize = (static_cast<size_t>(count) + 1) * offSize;
  if (offsetsStart + offsetsSize > data.size()) {
    return index;
  }
  // Offsets count from the byte before the item data.
  const size_t base = offsetsStart + offsetsSize - 1;
  uint64_t previous = cursor.Read(static_cast<int32_t>(offSize));
  if (previous < 1 || base + previous > data.size()) {
    return index;
  }
  index.items.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t next = cursor.Read(static_cast<int32_t>(offSize));
    if (next < previous || base + next > data.size()) {
      return index;
    }
    index.items.push_back(data.substr(base + previous, next - previous));
    previous = next;
  }
  index.end = base + previous;
  return index;
}

// A real operand (#5176, Table 5): nibbles of digits, ".", "E", "E-" and "-", ended by 0xf.
double ReadReal(TCursor& cursor) {
  char text[64];
  size_t length = 0;
  for (;;) {
    const uint32_t byte = cursor.U8();
    if (!cursor.Ok()) {
      return 0;
    }
    for (const uint32_t nibble : {byte >> 4, byte & 0xF}) {
      if (nibble == 0xF) {
        double value = 0;
        const auto result = std::from_chars(text, text + length, value);
        return result.ec == std::errc() ? value : 0;
      }
      // Longer texts carry no more precision than a double holds; the rest of the digits are
      // skipped (but still read).
      if (length + 2 >= sizeof text) {
        continue;
      }
      if (nibble <= 9) {
        text[length++] = static_cast<char>('0' + nibble);
      } else if (nibble == 0xA) {
        text[length++] = '.';
      } else if (nibble == 0xB) {
        text[length++] = 'E';
      } else if (nibble == 0xC) {
        text[length++] = 'E';
        text[length++] = '-';
      } else if (nibble == 0xE) {
        text[length++] = '-';
      }
    }
  }
}

// A DICT (#5176, 4): operands followed by their operator. Operands of an operator this reader
// does not keep are dropped with it.
TDict ReadDict(ByteView bytes) {
  TDict dict;
  std::vector<double> operands;
  TCursor cursor(bytes, 0);
  while (cursor.Pos() < bytes.size()) {
    const uint32_t b0 = cursor.U8();
    if (b0 <= 21) {
      int32_t key = static_cast<int32_t>(b0);
      if (b0 == 12) {
        key = 1200 + static_cast<int32_t>(cursor.U8());
      }
      dict[key] = std::move(operands);
      operands.clear();
    } else if (b0 == 28) {
      operands.push_back(static_cast<int16_t>(cursor.U16()));
    } else if (b0 == 29) {
      operands.push_back(static_cast<int32_t>(cursor.Read(4)));
    } else if (b0 == 30) {
      operands.push_back(ReadReal(cursor));
    } else if (b0 >= 32 && b0 <= 246) {
      operands.push_back(static_cast<double>(b0) - 139);
    } else if (b0 >= 247 && b0 <= 250) {
      operands.push_back((static_cast<double>(b0) - 247) * 256 + cursor.U8() + 108);
    } else if (b0 >= 251 && b0 <= 254) {
      operands.push_back(-(static_cast<double>(b0) - 251) * 256 - cursor.U8() - 108);
    }
    // 22-27 and 255 are reserved and skipped. A DICT holds at most 48 operands per operator;
    // more is damage, and dropping them keeps the list bounded.
    if (operands.size() > 48) {
      operands.clear();
    }
    if (!cursor.Ok()) {
      break;
    }
  }
  return dict;
}

// The integer operand of `key` (an offset), or `fallback`; negative or non-integral values
// count as absent.
int64_t DictOffset(const TDict& dict, TDictKey key, int64_t fallback) {
  const auto found = dict.find(static_cast<int32_t>(key));
  if (found == dict.end() || found->second.empty()) {
    return fallback;
  }
  const double value = found->second.back();
  if (!(value >= 0 && value <= 2147483647.0)) {
    return fallback;
  }
  return static_cast<int64_t>(value);
}

// FontMatrix a (the x scale) of a DICT; 0 when it has no usable FontMatrix.
double MatrixScale(const TDict& dict) {
  const auto matrix = dict.find(static_cast<int32_t>(TDictKey::FontMatrix));
  if (matrix == dict.end() || matrix->second.empty()) {
    return 0;
  }
  const double a = matrix->second[0];
  return (a == 0 || !std::isfinite(a)) ? 0 : a;
}

// The glyph-space scale of a font dictionary under a Top DICT (0 for an absent matrix). When both
// give a matrix they multiply, with the smaller of their units per em put back so that the common
// pairs [0.001] x [0.001] and [1] x [0.001] both mean 1000 units per em.
double CombinedMatrixScale(double top, double fontDict) {
  if (fontDict == 0) {
    return top != 0 ? top : kDefaultMatrixScale;
  }
  if (top == 0) {
    return fontDict;
  }
  const double topUnits = 1 / std::fabs(top);
  const double fontDictUnits = 1 / std::fabs(fontDict);
  const double units = (topUnits > 1 && fontDictUnits > 1) ? std::min(topUnits, fontDictUnits) : 1;
  return top * fontDict * units;
}

// The factor from glyph space to the 1000-unit glyph space; 1 for a degenerate matrix.
double ScaleOf(double matrixScale) {
  const double scale = matrixScale * 1000;
  return (scale == 0 || !std::isfinite(scale)) ? 1.0 : scale;
}

// The bias a Type 2 charstring adds to a subroutine number (#5177, 4.7).
int32_t SubroutineBias(size_t count) {
  if (count < 1240) {
    return 107;
  }
  if (count < 33900) {
    return 1131;
  }
  return 32768;
}

// The local subroutines of a Private DICT given as [size offset] in `dict`.
TCFFFont::TSubroutines ReadPrivateSubroutines(ByteView cff, const TDict& dict) {
  TCFFFont::TSubroutines subrs;
  const auto found = dict.find(static_cast<int32_t>(TDictKey::Private));
  if (found == dict.end() || found->second.size() != 2) {
    return subrs;
  }
  const double size = found->second[0];
  const double offset = found->second[1];
  if (!(size > 0 && offset >= 0 && offset + size <= static_cast<double>(cff.size()))) {
    return subrs;
  }
  const size_t privateStart = static_cast<size_t>(offset);
  const TDict privateDict = ReadDict(cff.substr(privateStart, static_cast<size_t>(size)));
  const int64_t subrsOffset = DictOffset(privateDict, TDictKey::Subrs, -1);
  if (subrsOffset < 0 || privateStart + static_cast<uint64_t>(subrsOffset) >= cff.size()) {
    return subrs;
  }
  subrs.items = ReadIndex(cff, privateStart + static_cast<size_t>(subrsOffset)).items;
  subrs.bias = SubroutineBias(subrs.items.size());
  return subrs;
}

// A decimal number after a four-character prefix ("CID:12"); -1 when there is none.
int32_t SelectorNumber(ByteView selector, ByteView prefix) {
  if (selector.size() <= prefix.size() || selector.substr(0, prefix.size()) != prefix) {
    return -1;
  }
  int32_t value = -1;
  const char* first = selector.data() + prefix.size();
  const char* last = selector.data() + selector.size();
  const auto result = std::from_chars(first, last, value);
  if (result.ec != std::errc() || result.ptr != last || value < 0) {
    return -1;
  }
  return value;
}

}  // namespace

const std::vector<ByteString>& CFFStandardStrings() {
  static const std::vector<ByteString> strings = ReadNameTable("cff-standard-strings.txt");
  return strings;
}

const std::array<ByteString, 256>& CFFStandardEncodingNames() {
  static const std::array<ByteString, 256> names = [] {
    std::array<ByteString, 256> table;
    const std::vector<ByteString> lines = ReadNameTable("cff-standard-encoding.txt");
    for (size_t code = 0; code < table.size(); ++code) {
      table[code] = code < lines.size() ? lines[code] : ByteString(".notdef");
    }
    return table;
  }();
  return names;
}

std::unique_ptr<TCFFFont> TCFFFont::Load(ByteView data) {
  auto font = std::make_unique<TCFFFont>();
  size_t start = 0;
  size_t length = data.size();
  const ByteView version = data.substr(0, 4);
  if (version == "OTTO" || version == ByteView("\0\1\0\0", 4) || version == "true") {
    // An OpenType font: the table directory (numTables at 4, 16-byte records from 12) names the
    // 'CFF ' table. A TrueType-flavoured version number with a 'CFF ' table is read alike (a
    // FontFile2 that holds CFF outlines); bare CFF data never starts with these bytes.
    TCursor cursor(data, 4);
    const uint32_t tableCount = cursor.U16();
    bool found = false;
    for (uint32_t i = 0; i < tableCount && !found; ++i) {
      TCursor record(data, 12 + static_cast<size_t>(i) * 16);
      const uint32_t tag = record.Read(4);
      record.Read(4);
      const uint32_t offset = record.Read(4);
      const uint32_t tableLength = record.Read(4);
      if (!record.Ok()) {
        break;
      }
      if (tag == 0x43464620 && offset < data.size()) {
        start = offset;
        length = std::min<size_t>(tableLength, data.size() - offset);
        found = true;
      }
    }
    if (!found || data.substr(start, 4) == "OTTO") {
      return nullptr;
    }
  }
  font->data_.assign(data.substr(start, length));
  if (!font->Read()) {
    return nullptr;
  }
  return font;
}

bool TCFFFont::Read() {
  const ByteView cff = data_;
  TCursor header(cff, 0);
  header.U8();
  header.U8();
  const uint32_t headerSize = header.U8();
  if (!header.Ok() || headerSize < 4) {
    return false;
  }
  // The four INDEXes after the header lie one after the other (#5176, 2).
  const TIndex names = ReadIndex(cff, headerSize);
  const TIndex topDicts = ReadIndex(cff, names.end);
  const TIndex strings = ReadIndex(cff, topDicts.end);
  const TIndex globals = ReadIndex(cff, strings.end);
  if (topDicts.items.empty()) {
    return false;
  }
  for (const ByteView item : strings.items) {
    strings_.emplace_back(item);
  }
  globalSubrs_.items = globals.items;
  globalSubrs_.bias = SubroutineBias(globals.items.size());

  // Only the first font of a FontSet is used; PDF embeds one font per program.
  const TDict top = ReadDict(topDicts.items[0]);
  cidKeyed_ = top.count(static_cast<int32_t>(TDictKey::ROS)) != 0;
  const double topMatrix = MatrixScale(top);
  unitScale_ = ScaleOf(topMatrix != 0 ? topMatrix : kDefaultMatrixScale);
  const int64_t charStringsOffset = DictOffset(top, TDictKey::CharStrings, -1);
  if (charStringsOffset <= 0 || static_cast<uint64_t>(charStringsOffset) >= cff.size()) {
    return false;
  }
  charStrings_ = ReadIndex(cff, static_cast<size_t>(charStringsOffset)).items;
  const size_t glyphCount = charStrings_.size();
  if (glyphCount == 0) {
    return false;
  }

  // Charset (#5176, 13): glyph 0 is .notdef (SID or CID 0); the others get SIDs or CIDs.
  charset_.assign(glyphCount, -1);
  charset_[0] = 0;
  const int64_t charsetOffset = DictOffset(top, TDictKey::Charset, kISOAdobeCharset);
  if (charsetOffset == kISOAdobeCharset) {
    for (size_t glyph = 1; glyph < glyphCount && glyph < 229; ++glyph) {
      charset_[glyph] = static_cast<int32_t>(glyph);
    }
  } else if (charsetOffset == kExpertCharset || charsetOffset == kExpertSubsetCharset) {
    // The predefined Expert charsets hold names that are all standard strings.
    static const std::vector<ByteString> expert = ReadNameTable("cff-expert-charset.txt");
    static const std::vector<ByteString> subset = ReadNameTable("cff-expert-subset-charset.txt");
    const std::vector<ByteString>& names = charsetOffset == kExpertCharset ? expert : subset;
    const std::vector<ByteString>& standard = CFFStandardStrings();
    for (size_t glyph = 1; glyph < glyphCount && glyph < names.size(); ++glyph) {
      for (size_t sid = 0; sid < standard.size(); ++sid) {
        if (standard[sid] == names[glyph]) {
          charset_[glyph] = static_cast<int32_t>(sid);
          break;
        }
      }
    }
  } else {
    TCursor cursor(cff, static_cast<size_t>(std::min<int64_t>(charsetOffset, cff.size())));
    const uint32_t format = cursor.U8();
    size_t glyph = 1;
    while (glyph < glyphCount && cursor.Ok()) {
      const uint32_t first = cursor.U16();
      uint32_t left = 0;
      if (format == 1) {
        left = cursor.U8();
      } else if (format == 2) {
        left = cursor.U16();
      } else if (format != 0) {
        break;
      }
      if (!cursor.Ok()) {
        break;
      }
      for (uint32_t i = 0; i <= left && glyph < glyphCount; ++i) {
        charset_[glyph++] = static_cast<int32_t>(first + i);
      }
    }
  }
  // Lookups by name (or by CID); when two glyphs share a name the first one is found.
  for (size_t glyph = 0; glyph < glyphCount; ++glyph) {
    const int32_t value = charset_[glyph];
    if (value < 0) {
      continue;
    }
    if (!cidKeyed_ && GlyphName(static_cast<int32_t>(glyph)).empty()) {
      continue;
    }
    if (cidKeyed_) {
      glyphByCID_.emplace(value, static_cast<int32_t>(glyph));
    } else {
      glyphByName_.emplace(GlyphName(static_cast<int32_t>(glyph)), static_cast<int32_t>(glyph));
    }
  }

  // Encoding (#5176, 12); CID-keyed fonts have none.
  const int64_t encodingOffset = DictOffset(top, TDictKey::Encoding, kStandardEncoding);
  if (!cidKeyed_ && encodingOffset == kStandardEncoding) {
    encoding_ = CFFStandardEncodingNames();
  } else if (!cidKeyed_ && encodingOffset == kExpertEncoding) {
    static const std::vector<ByteString> expert = ReadNameTable("cff-expert-encoding.txt");
    for (size_t code = 0; code < encoding_.size(); ++code) {
      encoding_[code] = code < expert.size() ? expert[code] : ByteString(".notdef");
    }
  } else if (!cidKeyed_) {
    encoding_.fill(".notdef");
    TCursor cursor(cff, static_cast<size_t>(std::min<int64_t>(encodingOffset, cff.size())));
    const uint32_t format = cursor.U8();
    const uint32_t count = cursor.U8();
    size_t glyph = 1;
    for (uint32_t i = 0; i < count && cursor.Ok(); ++i) {
      if ((format & 0x7F) == 0) {
        const uint32_t code = cursor.U8();
        if (cursor.Ok() && glyph < glyphCount) {
          encoding_[code] = GlyphName(static_cast<int32_t>(glyph));
        }
        ++glyph;
      } else if ((format & 0x7F) == 1) {
        const uint32_t first = cursor.U8();
        const uint32_t left = cursor.U8();
        for (uint32_t code = first; code <= first + left && cursor.Ok(); ++code) {
          if (code < 256 && glyph < glyphCount) {
            encoding_[code] = GlyphName(static_cast<int32_t>(glyph));
          }
          ++glyph;
        }
      } else {
        break;
      }
    }
    // Supplements give further codes to glyphs by their SID.
    if ((format & 0x80) != 0 && (format & 0x7F) <= 1) {
      const uint32_t supplements = cursor.U8();
      for (uint32_t i = 0; i < supplements && cursor.Ok(); ++i) {
        const uint32_t code = cursor.U8();
        const uint32_t sid = cursor.U16();
        if (cursor.Ok()) {
          const std::vector<ByteString>& standard = CFFStandardStrings();
          if (sid < standard.size()) {
            encoding_[code] = standard[sid];
          } else if (sid - kStandardStringCount < strings_.size()) {
            encoding_[code] = strings_[sid - kStandardStringCount];
          }
        }
      }
    }
  }

  localSubrs_ = ReadPrivateSubroutines(cff, top);
  if (cidKeyed_) {
    const int64_t fdArrayOffset = DictOffset(top, TDictKey::FDArray, -1);
    if (fdArrayOffset > 0 && static_cast<uint64_t>(fdArrayOffset) < cff.size()) {
      for (const ByteView fontDict : ReadIndex(cff, static_cast<size_t>(fdArrayOffset)).items) {
        const TDict dict = ReadDict(fontDict);
        fontDictSubrs_.push_back(ReadPrivateSubroutines(cff, dict));
        fontDictScales_.push_back(ScaleOf(CombinedMatrixScale(topMatrix, MatrixScale(dict))));
      }
    }
    // A CID-keyed font's glyph space is that of its font dictionaries: their FontMatrix, joined
    // with the Top DICT's, gives the unit scale (the first font dictionary's; glyphs of others are
    // scaled to it when they are built).
    if (!fontDictScales_.empty()) {
      unitScale_ = fontDictScales_[0];
    }
    // FDSelect (#5176, 19): the font dictionary of each glyph; formats 0 and 3.
    fdSelect_.assign(glyphCount, 0);
    const int64_t fdSelectOffset = DictOffset(top, TDictKey::FDSelect, -1);
    if (fdSelectOffset > 0 && static_cast<uint64_t>(fdSelectOffset) < cff.size()) {
      TCursor cursor(cff, static_cast<size_t>(fdSelectOffset));
      const uint32_t format = cursor.U8();
      if (format == 0) {
        for (size_t glyph = 0; glyph < glyphCount; ++glyph) {
          const uint32_t fd = cursor.U8();
          if (!cursor.Ok()) {
            break;
          }
          fdSelect_[glyph] = static_cast<uint8_t>(fd);
        }
      } else if (format == 3) {
        const uint32_t ranges = cursor.U16();
        uint32_t first = cursor.U16();
        for (uint32_t i = 0; i < ranges && cursor.Ok(); ++i) {
          const uint32_t fd = cursor.U8();
          const uint32_t next = cursor.U16();
          if (!cursor.Ok()) {
            break;
          }
          // Ranges must ascend; one that does not is damage and ends the table (and keeps the
          // work bounded by the glyph count).
          if (next <= first) {
            break;
          }
          for (uint32_t glyph = first; glyph < next && glyph < glyphCount; ++glyph) {
            fdSelect_[glyph] = static_cast<uint8_t>(fd);
          }
          first = next;
        }
      }
    }
  }
  return true;
}

ByteString TCFFFont::GlyphName(int32_t glyph) const {
  if (glyph < 0 || static_cast<size_t>(glyph) >= charset_.size() || charset_[glyph] < 0) {
    return {};
  }
  const int32_t value = charset_[glyph];
  if (cidKeyed_) {
    return "CID:" + std::to_string(value);
  }
  const std::vector<ByteString>& standard = CFFStandardStrings();
  if (static_cast<size_t>(value) < standard.size()) {
    return standard[value];
  }
  const size_t index = static_cast<size_t>(value) - kStandardStringCount;
  return index < strings_.size() ? strings_[index] : ByteString();
}

int32_t TCFFFont::FindGlyph(ByteView selector) const {
  if (cidKeyed_) {
    int32_t cid = SelectorNumber(selector, "CID:");
    if (cid < 0) {
      cid = SelectorNumber(selector, "GID:");
    }
    const auto found = glyphByCID_.find(cid);
    return found == glyphByCID_.end() ? -1 : found->second;
  }
  const auto found = glyphByName_.find(ByteString(selector));
  if (found != glyphByName_.end()) {
    return found->second;
  }
  // A bare CFF program under a CIDFontType0 is addressed by glyph index.
  int32_t glyph = SelectorNumber(selector, "GID:");
  if (glyph < 0) {
    glyph = SelectorNumber(selector, "CID:");
  }
  return glyph >= 0 && glyph < GlyphCount() ? glyph : -1;
}

const TCFFFont::TSubroutines& TCFFFont::LocalSubroutines(int32_t glyph) const {
  if (!cidKeyed_) {
    return localSubrs_;
  }
  static const TSubroutines kNone;
  if (glyph < 0 || static_cast<size_t>(glyph) >= fdSelect_.size()) {
    return kNone;
  }
  const size_t fd = fdSelect_[glyph];
  return fd < fontDictSubrs_.size() ? fontDictSubrs_[fd] : kNone;
}

double TCFFFont::GlyphScale(int32_t glyph) const {
  if (!cidKeyed_ || glyph < 0 || static_cast<size_t>(glyph) >= fdSelect_.size()) {
    return 1.0;
  }
  const size_t fd = fdSelect_[glyph];
  return fd < fontDictScales_.size() ? fontDictScales_[fd] / unitScale_ : 1.0;
}

int32_t TCFFFont::StandardGlyph(int32_t code) const {
  if (cidKeyed_ || code < 0 || code > 255) {
    return -1;
  }
  const auto found = glyphByName_.find(CFFStandardEncodingNames()[code]);
  return found == glyphByName_.end() ? -1 : found->second;
}
