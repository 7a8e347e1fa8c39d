#include "font/CMap.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <queue>

#include "font/Encodings.h"

namespace {

constexpr uint32_t kMaxToUnicodeCode = 0xFFFF;
// Adobe's CMaps use a handful of codespace ranges; more would only slow every code cut.
constexpr size_t kMaxCodespaceRanges = 256;
// usecmap chains of the installed CMaps are one or two deep.
constexpr int kMaxUseCMapDepth = 8;
// The largest CMap file of poppler-data is below 1 MiB.
constexpr std::uintmax_t kMaxDataFileSize = 16u << 20;
constexpr char kPopplerDataDir[] = "/usr/share/poppler";

// ---------------------------------------------------------------------------------------------
// Tokens of CMap text (a PostScript subset, Adobe Technical Note #5014).

enum class TTokenKind { End, Hex, Name, Word, ArrayOpen, ArrayClose, Other };

struct TToken {
  TTokenKind kind = TTokenKind::End;
  ByteView text;  // Hex: the text between < and >; Name: without "/"; Word: the word
};

bool IsWhite(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0';
}

bool IsDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

class TLexer {
 public:
  explicit TLexer(ByteView text) : text_(text) {}

  TToken Next() {
    while (position_ < text_.size()) {
      const char c = text_[position_];
      if (IsWhite(c)) {
        ++position_;
      } else if (c == '%') {
        SkipUntil("\r\n");
      } else {
        break;
      }
    }
    if (position_ >= text_.size()) {
      return {};
    }
    const size_t start = position_;
    const char c = text_[position_++];
    switch (c) {
      case '<': {
        if (position_ < text_.size() && text_[position_] == '<') {
          ++position_;
          return {TTokenKind::Other, text_.substr(start, 2)};
        }
        const size_t close = text_.find('>', position_);
        if (close == ByteView::npos) {
          // An unclosed hex string ends the text.
          position_ = text_.size();
          return {};
        }
        const ByteView digits = text_.substr(position_, close - position_);
        position_ = close + 1;
        return {TTokenKind::Hex, digits};
      }
      case '[':
        return {TTokenKind::ArrayOpen, text_.substr(start, 1)};
      case ']':
        return {TTokenKind::ArrayClose, text_.substr(start, 1)};
      case '(':
        SkipString();
        return {TTokenKind::Other, text_.substr(start, position_ - start)};
      case '/':
        return {TTokenKind::Name, ReadRegular()};
      case '>':
      case ')':
      case '{':
      case '}':
        if (c == '>' && position_ < text_.size() && text_[position_] == '>') {
          ++position_;
        }
        return {TTokenKind::Other, text_.substr(start, position_ - start)};
      default:
        --position_;
        return {TTokenKind::Word, ReadRegular()};
    }
  }

 private:
  ByteView ReadRegular() {
    const size_t start = position_;
    while (position_ < text_.size() && !IsWhite(text_[position_]) &&
           !IsDelimiter(text_[position_])) {
      ++position_;
    }
    return text_.substr(start, position_ - start);
  }

  void SkipUntil(ByteView stops) {
    const size_t stop = text_.find_first_of(stops, position_);
    position_ = stop == ByteView::npos ? text_.size() : stop;
  }

  // A literal string: balanced parentheses, backslash escapes.
  void SkipString() {
    int depth = 1;
    while (position_ < text_.size() && depth > 0) {
      const char c = text_[position_++];
      if (c == '\\') {
        ++position_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      }
    }
    position_ = std::min(position_, text_.size());
  }

  ByteView text_;
  size_t position_ = 0;
};

// The hexadecimal digits of a hex token; whitespace between them is allowed as in any PDF hex
// string. None when another character occurs or there is no digit.
std::optional<ByteString> HexDigits(ByteView text) {
  ByteString digits;
  for (const char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
      digits.push_back(c);
    } else if (!IsWhite(c)) {
      return std::nullopt;
    }
  }
  if (digits.empty()) {
    return std::nullopt;
  }
  return digits;
}

uint32_t HexValue(char c) {
  if (c <= '9') {
    return static_cast<uint32_t>(c - '0');
  }
  return static_cast<uint32_t>((c | 0x20) - 'a' + 10);
}

// The value of hex digits; more than eight digits (five bytes or more) saturate at 0xFFFFFFFF,
// so that an overlong code can never wrap onto a small one.
uint32_t SaturatedHex(ByteView digits) {
  if (digits.size() > 8) {
    return 0xFFFFFFFF;
  }
  uint32_t value = 0;
  for (const char c : digits) {
    value = value * 16 + HexValue(c);
  }
  return value;
}

// A code of a CMap resource: the hex string's bytes (an odd last digit padded with 0, as in any
// PDF hex string), 1 to 4 of them.
struct TByteCode {
  uint32_t value = 0;
  uint8_t length = 0;
};

std::optional<TByteCode> ByteCode(const TToken& token) {
  if (token.kind != TTokenKind::Hex) {
    return std::nullopt;
  }
  std::optional<ByteString> digits = HexDigits(token.text);
  if (!digits || digits->size() > 8) {
    return std::nullopt;
  }
  if (digits->size() % 2 != 0) {
    digits->push_back('0');
  }
  return TByteCode{SaturatedHex(*digits), static_cast<uint8_t>(digits->size() / 2)};
}

uint8_t ByteOf(uint32_t code, uint8_t length, uint8_t index) {
  return static_cast<uint8_t>(code >> (8 * (length - 1 - index)));
}

bool InRange(const TPDFCodespaceRange& range, std::span<const uint8_t> bytes) {
  for (uint8_t i = 0; i < range.length; ++i) {
    const uint8_t value = bytes[i];
    if (value < ByteOf(range.low, range.length, i) || value > ByteOf(range.high, range.length, i)) {
      return false;
    }
  }
  return true;
}

// A codespace range from its two bounds; none unless both have the same length of 1 to 4 bytes.
std::optional<TPDFCodespaceRange> CodespaceRange(const TToken& low, const TToken& high) {
  const std::optional<TByteCode> first = ByteCode(low);
  const std::optional<TByteCode> last = ByteCode(high);
  if (!first || !last || first->length != last->length) {
    return std::nullopt;
  }
  return TPDFCodespaceRange{first->value, last->value, first->length};
}

// ---------------------------------------------------------------------------------------------
// ToUnicode CMaps.

bool IsKeyword(const TToken& token, ByteView word) {
  return token.kind == TTokenKind::Word && token.text == word;
}

// Words that end a bfrange or bfchar section, whether or not it was closed properly.
bool EndsSection(const TToken& token) {
  return token.kind == TTokenKind::End ||
         (token.kind == TTokenKind::Word &&
          (token.text == "endbfrange" || token.text == "endbfchar" || token.text == "endcmap" ||
           token.text == "beginbfrange" || token.text == "beginbfchar"));
}

// A ToUnicode code: its hex value, saturated; none when the token is no well-formed hex string.
std::optional<uint32_t> ToUnicodeCode(const TToken& token) {
  if (token.kind != TTokenKind::Hex) {
    return std::nullopt;
  }
  const std::optional<ByteString> digits = HexDigits(token.text);
  if (!digits) {
    return std::nullopt;
  }
  return SaturatedHex(*digits);
}

// A destination string: one UTF-16 unit per complete group of four digits when longer than four
// digits (a partial last group is dropped), else the value of the whole text. A name stands for
// its glyph's characters (ISO 32000-1 9.10.3 allows dstName in bfchar). None when malformed.
std::optional<std::vector<int32_t>> Destination(const TToken& token) {
  std::vector<int32_t> units;
  if (token.kind == TTokenKind::Name) {
    for (const char16_t unit : GlyphNameToUnicodeText(token.text)) {
      units.push_back(unit);
    }
    return units;
  }
  if (token.kind != TTokenKind::Hex) {
    return std::nullopt;
  }
  const std::optional<ByteString> digits = HexDigits(token.text);
  if (!digits) {
    return std::nullopt;
  }
  if (digits->size() <= 4) {
    units.push_back(static_cast<int32_t>(SaturatedHex(*digits)));
    return units;
  }
  for (size_t group = 0; group + 4 <= digits->size(); group += 4) {
    units.push_back(static_cast<int32_t>(SaturatedHex(ByteView(*digits).substr(group, 4))));
  }
  return units;
}

// Reads "low high destination" triples up to the end of the section; returns the token that
// ended it. A malformed token ends the mappings of the section.
TToken ParseBfRange(TLexer& lexer, std::vector<TPDFCMapEntry>& entries) {
  TToken token = lexer.Next();
  while (!EndsSection(token)) {
    const std::optional<uint32_t> low = ToUnicodeCode(token);
    token = lexer.Next();
    const std::optional<uint32_t> high = ToUnicodeCode(token);
    if (!low || !high) {
      break;
    }
    token = lexer.Next();
    if (token.kind == TTokenKind::ArrayOpen) {
      // One destination per code, from low on, as far as the array and the range both go: an
      // array shorter than the range leaves the rest unmapped, a range past 0xFFFF stops there.
      uint64_t code = *low;
      for (token = lexer.Next(); token.kind != TTokenKind::ArrayClose && !EndsSection(token);
           token = lexer.Next(), ++code) {
        const std::optional<std::vector<int32_t>> destination = Destination(token);
        if (code <= *high && code <= kMaxToUnicodeCode && destination && !destination->empty() &&
            destination->front() < 0xFFFF) {
          entries.push_back(
              {static_cast<uint16_t>(code), static_cast<uint16_t>(code), std::move(*destination)});
        }
      }
      if (token.kind != TTokenKind::ArrayClose) {
        return token;
      }
    } else {
      std::optional<std::vector<int32_t>> destination = Destination(token);
      if (!destination) {
        break;
      }
      // A range is stored, never expanded, whatever its size.
      if (*low <= *high && *high <= kMaxToUnicodeCode && !destination->empty()) {
        entries.push_back(
            {static_cast<uint16_t>(*low), static_cast<uint16_t>(*high), std::move(*destination)});
      }
    }
    token = lexer.Next();
  }
  while (!EndsSection(token)) {
    token = lexer.Next();
  }
  return token;
}

// Reads "code destination" pairs up to the end of the section; returns the token that ended it.
TToken ParseBfChar(TLexer& lexer, std::vector<TPDFCMapEntry>& entries) {
  TToken token = lexer.Next();
  while (!EndsSection(token)) {
    const std::optional<uint32_t> code = ToUnicodeCode(token);
    if (!code) {
      break;
    }
    token = lexer.Next();
    std::optional<std::vector<int32_t>> destination = Destination(token);
    if (!destination) {
      break;
    }
    if (*code <= kMaxToUnicodeCode && !destination->empty()) {
      entries.push_back(
          {static_cast<uint16_t>(*code), static_cast<uint16_t>(*code), std::move(*destination)});
    }
    token = lexer.Next();
  }
  while (!EndsSection(token)) {
    token = lexer.Next();
  }
  return token;
}

// The text of one entry for a code it covers: the destination with its last character counted
// up by the code's distance from low (ISO 32000-1 9.10.3); a surrogate pair counts as one
// character. Empty when the count passes the last Unicode value.
std::u16string EntryText(const TPDFCMapEntry& entry, uint32_t code) {
  const std::vector<int32_t>& units = entry.destination;
  std::u16string text;
  if (units.empty()) {
    return text;
  }
  size_t last = units.size() - 1;
  uint32_t value = static_cast<uint32_t>(units[last]);
  if (last > 0 && units[last - 1] >= 0xD800 && units[last - 1] <= 0xDBFF && value >= 0xDC00 &&
      value <= 0xDFFF) {
    --last;
    value = 0x10000 + ((static_cast<uint32_t>(units[last]) - 0xD800) << 10) + (value - 0xDC00);
  }
  for (size_t i = 0; i < last; ++i) {
    text.push_back(static_cast<char16_t>(units[i]));
  }
  value += code - entry.low;
  if (value > 0x10FFFF || (units.size() - last == 1 && value > 0xFFFF)) {
    return {};
  }
  AppendUtf16(text, value);
  return text;
}

// ---------------------------------------------------------------------------------------------
// CMap resources.

// A CID mapping as read, before later ones override earlier ones.
struct TRawRange {
  uint32_t low = 0;
  uint32_t high = 0;
  uint32_t cid = 0;
};

// Turns ranges in definition order into disjoint ascending runs where at every code the latest
// range covering it decides. A sweep over the range bounds with the covering ranges in a heap by
// definition order: O(n log n), at most 2n runs.
std::vector<TPDFCIDCMap::TSegment> Flatten(const std::vector<TRawRange>& ranges) {
  std::vector<TPDFCIDCMap::TSegment> segments;
  if (ranges.empty()) {
    return segments;
  }
  std::vector<uint64_t> cuts;
  cuts.reserve(ranges.size() * 2);
  for (const TRawRange& range : ranges) {
    cuts.push_back(range.low);
    cuts.push_back(uint64_t{range.high} + 1);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<size_t> byLow(ranges.size());
  for (size_t i = 0; i < byLow.size(); ++i) {
    byLow[i] = i;
  }
  std::stable_sort(byLow.begin(), byLow.end(),
                   [&](size_t a, size_t b) { return ranges[a].low < ranges[b].low; });
  std::priority_queue<size_t> covering;  // the latest definition on top
  size_t next = 0;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const uint64_t start = cuts[i];
    while (next < byLow.size() && ranges[byLow[next]].low <= start) {
      covering.push(byLow[next++]);
    }
    while (!covering.empty() && ranges[covering.top()].high < start) {
      covering.pop();
    }
    if (covering.empty()) {
      continue;
    }
    const TRawRange& range = ranges[covering.top()];
    const uint32_t low = static_cast<uint32_t>(start);
    const uint32_t high = static_cast<uint32_t>(cuts[i + 1] - 1);
    const uint32_t cid = range.cid + (low - range.low);
    if (!segments.empty() && uint64_t{segments.back().high} + 1 == low &&
        uint64_t{segments.back().cid} + (segments.back().high - segments.back().low) + 1 == cid) {
      segments.back().high = high;
    } else {
      segments.push_back({low, high, cid});
    }
  }
  return segments;
}

// Ranges of a used CMap, as the first definitions of the one that uses it.
void AppendSegments(std::vector<TRawRange>& ranges, std::span<const TPDFCIDCMap::TSegment> from) {
  for (const TPDFCIDCMap::TSegment& segment : from) {
    ranges.push_back({segment.low, segment.high, segment.cid});
  }
}

std::optional<uint32_t> FindInSegments(std::span<const TPDFCIDCMap::TSegment> segments,
                                       uint32_t code) {
  const auto after = std::upper_bound(
      segments.begin(), segments.end(), code,
      [](uint32_t value, const TPDFCIDCMap::TSegment& segment) { return value < segment.low; });
  if (after == segments.begin()) {
    return std::nullopt;
  }
  const TPDFCIDCMap::TSegment& segment = *(after - 1);
  if (code > segment.high) {
    return std::nullopt;
  }
  return segment.cid + (code - segment.low);
}

// A CID operand: a non-negative integer; none otherwise.
std::optional<uint32_t> CIDNumber(const TToken& token) {
  if (token.kind != TTokenKind::Word || token.text.empty() || token.text.size() > 10) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (const char c : token.text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFF) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

bool IsSectionWord(const TToken& token) {
  return token.kind == TTokenKind::End ||
         (token.kind == TTokenKind::Word &&
          (token.text.starts_with("begin") || token.text.starts_with("end")));
}

// Reads the entries of one cidrange/notdefrange (three operands) or cidchar/notdefchar (two)
// section. An entry whose codes are malformed, of different lengths or reversed, or whose CIDs
// would pass 2^32 - 1, is skipped. A section cut short by another section's word or by the end
// of the text is dropped whole; that word is returned to be read again.
std::optional<TToken> ParseCIDSection(TLexer& lexer, ByteView endWord, bool isRange,
                                      std::vector<TRawRange> (&ranges)[4]) {
  std::vector<std::pair<uint8_t, TRawRange>> found;
  const size_t count = isRange ? 3 : 2;
  for (;;) {
    std::array<TToken, 3> operands;
    for (size_t i = 0; i < count; ++i) {
      operands[i] = lexer.Next();
      if (IsKeyword(operands[i], endWord)) {
        for (const auto& [length, range] : found) {
          ranges[length - 1].push_back(range);
        }
        return std::nullopt;
      }
      if (IsSectionWord(operands[i])) {
        return operands[i];
      }
    }
    const std::optional<TByteCode> low = ByteCode(operands[0]);
    const std::optional<TByteCode> high = isRange ? ByteCode(operands[1]) : low;
    const std::optional<uint32_t> cid = CIDNumber(operands[count - 1]);
    if (!low || !high || !cid || low->length != high->length || low->value > high->value ||
        uint64_t{*cid} + (high->value - low->value) > 0xFFFFFFFF) {
      continue;
    }
    found.emplace_back(low->length, TRawRange{low->value, high->value, *cid});
  }
}

// ---------------------------------------------------------------------------------------------
// poppler-data files.

// A CMap or collection name that can safely become a file name.
bool IsSafeFileName(ByteView name) {
  if (name.empty() || name.size() > 64 || name.front() == '.') {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '+' || c == '.';
  });
}

// The bytes of a data file; none when it is missing, unreadable or implausibly large.
std::optional<ByteString> ReadDataFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return std::nullopt;
  }
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > kMaxDataFileSize) {
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  ByteString bytes(static_cast<size_t>(size), '\0');
  if (!file.read(bytes.data(), static_cast<std::streamsize>(size))) {
    return std::nullopt;
  }
  return bytes;
}

bool IsIdentity(ByteView name) {
  return name == "Identity-H" || name == "Identity-V";
}

bool IsShiftJisTableCMap(ByteView name) {
  return name == "90ms-RKSJ-H" || name == "90msp-RKSJ-H";
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TPDFCMap ParseToUnicodeCMap(ByteView text) {
  TPDFCMap map;
  TLexer lexer(text);
  TToken token = lexer.Next();
  while (token.kind != TTokenKind::End && !IsKeyword(token, "begincodespacerange")) {
    token = lexer.Next();
  }
  if (token.kind == TTokenKind::End) {
    return map;
  }
  // The first range decides whether codes are single bytes; a first range that is malformed or
  // not 1 to 4 bytes wide leaves the whole CMap unread.
  std::vector<TToken> bounds;
  for (token = lexer.Next(); token.kind != TTokenKind::End && token.kind != TTokenKind::Word;
       token = lexer.Next()) {
    bounds.push_back(token);
  }
  if (!IsKeyword(token, "endcodespacerange") || bounds.size() < 2) {
    return map;
  }
  // Bounds of different widths are tolerated here; only ranges of one width join the codespace.
  if (!ByteCode(bounds[0]) || !ByteCode(bounds[1])) {
    return map;
  }
  map.oneByteCodes = HexDigits(bounds[0].text)->size() == 2;
  for (size_t i = 0; i + 1 < bounds.size() && map.codespace.size() < kMaxCodespaceRanges; i += 2) {
    if (const std::optional<TPDFCodespaceRange> range = CodespaceRange(bounds[i], bounds[i + 1])) {
      map.codespace.push_back(*range);
    }
  }
  token = lexer.Next();
  while (token.kind != TTokenKind::End) {
    if (IsKeyword(token, "beginbfrange")) {
      token = ParseBfRange(lexer, map.entries);
    } else if (IsKeyword(token, "beginbfchar")) {
      token = ParseBfChar(lexer, map.entries);
    } else {
      token = lexer.Next();
    }
  }
  return map;
}

std::u16string RangeText(const TPDFCMap& map, uint32_t code) {
  for (auto it = map.entries.rbegin(); it != map.entries.rend(); ++it) {
    if (it->low <= code && code <= it->high) {
      return EntryText(*it, code);
    }
  }
  return {};
}

std::u16string FirstRangeText(const TPDFCMap& map, uint32_t code) {
  for (const TPDFCMapEntry& entry : map.entries) {
    if (entry.low <= code && code <= entry.high) {
      return EntryText(entry, code);
    }
  }
  return {};
}

std::vector<TPDFCharCode> SplitByCodespace(std::span<const TPDFCodespaceRange> codespace,
                                           std::span<const uint8_t> bytes) {
  std::vector<TPDFCharCode> codes;
  size_t position = 0;
  while (position < bytes.size()) {
    const std::span<const uint8_t> rest = bytes.subspan(position);
    uint8_t length = 0;
    bool matched = false;
    for (uint8_t trial = 1; trial <= 4 && trial <= rest.size() && !matched; ++trial) {
      for (const TPDFCodespaceRange& range : codespace) {
        if (range.length == trial && InRange(range, rest)) {
          length = trial;
          matched = true;
          break;
        }
      }
    }
    if (!matched) {
      // ISO 32000-1 9.7.6.3: an unmatched code is as long as the shortest range whose first byte
      // matches; with none, one byte.
      uint8_t shortest = 0;
      for (const TPDFCodespaceRange& range : codespace) {
        if (rest[0] >= ByteOf(range.low, range.length, 0) &&
            rest[0] <= ByteOf(range.high, range.length, 0) &&
            (shortest == 0 || range.length < shortest)) {
          shortest = range.length;
        }
      }
      length = static_cast<uint8_t>(std::min<size_t>(shortest == 0 ? 1 : shortest, rest.size()));
    }
    uint32_t code = 0;
    for (uint8_t i = 0; i < length; ++i) {
      code = code << 8 | rest[i];
    }
    codes.push_back({code, length, matched, 0});
    position += length;
  }
  return codes;
}

std::unique_ptr<TPDFCIDCMap> TPDFCIDCMap::Parse(ByteView text, const TCMapLookup& findCMap) {
  auto cmap = std::make_unique<TPDFCIDCMap>();
  std::vector<TRawRange> mappings[4];
  std::vector<TRawRange> notdefs[4];
  TLexer lexer(text);
  TToken previous;
  TToken beforePrevious;
  std::optional<TToken> pending;
  bool usedCMap = false;
  for (TToken token = lexer.Next(); token.kind != TTokenKind::End;
       token = pending ? *pending : lexer.Next()) {
    pending.reset();
    if (IsKeyword(token, "usecmap") && previous.kind == TTokenKind::Name && !usedCMap) {
      // The used CMap's definitions come first, so that this CMap's own override them. A CMap
      // uses at most one other (Adobe Technical Note #5014); copying a parent for every
      // repeated usecmap would grow without bound.
      usedCMap = true;
      if (const TPDFCIDCMap* parent = findCMap ? findCMap(previous.text) : nullptr) {
        for (const TPDFCodespaceRange& range : parent->codespace_) {
          if (cmap->codespace_.size() < kMaxCodespaceRanges) {
            cmap->codespace_.push_back(range);
          }
        }
        for (size_t i = 0; i < 4; ++i) {
          AppendSegments(mappings[i], parent->mappings_[i]);
          AppendSegments(notdefs[i], parent->notdefs_[i]);
        }
        cmap->writingMode_ = parent->writingMode_;
      }
    } else if (IsKeyword(token, "begincodespacerange")) {
      std::vector<TPDFCodespaceRange> ranges;
      TToken low = lexer.Next();
      while (low.kind == TTokenKind::Hex) {
        const TToken high = lexer.Next();
        if (const std::optional<TPDFCodespaceRange> range = CodespaceRange(low, high)) {
          ranges.push_back(*range);
        }
        low = lexer.Next();
      }
      if (IsKeyword(low, "endcodespacerange")) {
        for (const TPDFCodespaceRange& range : ranges) {
          if (cmap->codespace_.size() < kMaxCodespaceRanges) {
            cmap->codespace_.push_back(range);
          }
        }
      }
    } else if (IsKeyword(token, "begincidrange")) {
      pending = ParseCIDSection(lexer, "endcidrange", true, mappings);
    } else if (IsKeyword(token, "begincidchar")) {
      pending = ParseCIDSection(lexer, "endcidchar", false, mappings);
    } else if (IsKeyword(token, "beginnotdefrange")) {
      pending = ParseCIDSection(lexer, "endnotdefrange", true, notdefs);
    } else if (IsKeyword(token, "beginnotdefchar")) {
      pending = ParseCIDSection(lexer, "endnotdefchar", false, notdefs);
    } else if (IsKeyword(token, "def") && beforePrevious.kind == TTokenKind::Name) {
      if (beforePrevious.text == "CMapName" && previous.kind == TTokenKind::Name) {
        cmap->name_ = ByteString(previous.text);
      } else if (beforePrevious.text == "WMode" && previous.kind == TTokenKind::Word) {
        cmap->writingMode_ = previous.text == "1" ? 1 : 0;
      }
    }
    beforePrevious = previous;
    previous = token;
  }
  for (size_t i = 0; i < 4; ++i) {
    cmap->mappings_[i] = Flatten(mappings[i]);
    cmap->notdefs_[i] = Flatten(notdefs[i]);
  }
  return cmap;
}

std::optional<uint32_t> TPDFCIDCMap::CodeToCID(uint32_t code, uint8_t length) const {
  if (length < 1 || length > 4) {
    return std::nullopt;
  }
  return FindInSegments(mappings_[length - 1], code);
}

uint32_t TPDFCIDCMap::CIDOrNotdef(uint32_t code, uint8_t length) const {
  if (length < 1 || length > 4) {
    return 0;
  }
  if (const std::optional<uint32_t> cid = FindInSegments(mappings_[length - 1], code)) {
    return *cid;
  }
  // A notdef range names one CID for all of its codes (Adobe Technical Note #5014).
  const std::span<const TSegment> notdefs = notdefs_[length - 1];
  const auto after =
      std::upper_bound(notdefs.begin(), notdefs.end(), code,
                       [](uint32_t value, const TSegment& segment) { return value < segment.low; });
  if (after != notdefs.begin() && code <= (after - 1)->high) {
    return (after - 1)->cid;
  }
  return 0;
}

std::vector<TPDFCharCode> TPDFCIDCMap::SplitCodes(std::span<const uint8_t> bytes) const {
  std::vector<TPDFCharCode> codes = SplitByCodespace(codespace_, bytes);
  for (TPDFCharCode& code : codes) {
    code.cid = code.inCodespace ? CIDOrNotdef(code.code, code.length) : 0;
  }
  return codes;
}

std::span<const TPDFCIDCMap::TSegment> TPDFCIDCMap::Mappings(uint8_t length) const {
  if (length < 1 || length > 4) {
    return {};
  }
  return mappings_[length - 1];
}

TPDFCMapStore::TPDFCMapStore(std::filesystem::path dataFolder)
    : dataFolder_(std::move(dataFolder)) {}

const TPDFCIDCMap* TPDFCMapStore::FindCMap(ByteView name) {
  if (const auto found = cmaps_.find(name); found != cmaps_.end()) {
    return found->second.get();
  }
  // A usecmap loop (a CMap using itself, directly or not) or an overlong chain gives nothing.
  if (!IsSafeFileName(name) || loading_.count(name) != 0 ||
      loading_.size() >= static_cast<size_t>(kMaxUseCMapDepth)) {
    return nullptr;
  }
  if (!cmapFolders_) {
    // The CMap folder itself (Identity-H) and one folder per character collection.
    const std::filesystem::path root = dataFolder_ / "cMap";
    std::vector<std::filesystem::path> collections;
    std::error_code error;
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
      if (it->is_directory(error)) {
        collections.push_back(it->path());
      }
    }
    std::sort(collections.begin(), collections.end());
    collections.insert(collections.begin(), root);
    cmapFolders_ = std::move(collections);
  }
  std::optional<ByteString> text;
  for (const std::filesystem::path& folder : *cmapFolders_) {
    text = ReadDataFile(folder / std::string(name));
    if (text) {
      break;
    }
  }
  std::unique_ptr<TPDFCIDCMap> cmap;
  if (text) {
    const ByteString key(name);
    loading_.insert(key);
    cmap = TPDFCIDCMap::Parse(*text, [this](ByteView used) { return FindCMap(used); });
    loading_.erase(key);
  }
  return cmaps_.insert_or_assign(ByteString(name), std::move(cmap)).first->second.get();
}

const TParvellCMap* TPDFCMapStore::CodeToCIDTable(ByteView name) {
  if (const auto found = codeToCID_.find(name); found != codeToCID_.end()) {
    return found->second.get();
  }
  std::unique_ptr<TParvellCMap> table;
  if (const TPDFCIDCMap* cmap = FindCMap(name)) {
    table = std::make_unique<TParvellCMap>(TParvellCMap::FromCIDCMap(*cmap));
  }
  return codeToCID_.insert_or_assign(ByteString(name), std::move(table)).first->second.get();
}

const TParvellCMap* TPDFCMapStore::CIDToUnicodeTable(ByteView collection) {
  if (const auto found = cidToUnicode_.find(collection); found != cidToUnicode_.end()) {
    return found->second.get();
  }
  std::unique_ptr<TParvellCMap> table;
  if (IsSafeFileName(collection)) {
    const std::optional<ByteString> text =
        ReadDataFile(dataFolder_ / "cidToUnicode" / std::string(collection));
    if (text) {
      table = std::make_unique<TParvellCMap>(TParvellCMap::FromCIDToUnicode(*text));
    }
  }
  return cidToUnicode_.insert_or_assign(ByteString(collection), std::move(table))
      .first->second.get();
}

TPDFCMapStore& PredefinedCMaps() {
  static TPDFCMapStore store{std::filesystem::path(kPopplerDataDir)};
  return store;
}

TParvellCMap TParvellCMap::FromCIDCMap(const TPDFCIDCMap& cmap) {
  TParvellCMap table;
  for (uint8_t length = 1; length <= 2; ++length) {
    TSection section;
    section.codeLength = length;
    section.valueWidth = 2;
    // Codes of one or two bytes: at most 65536 keys whatever the ranges say.
    for (const TPDFCIDCMap::TSegment& segment : cmap.Mappings(length)) {
      for (uint64_t code = segment.low; code <= segment.high; ++code) {
        const uint64_t cid = segment.cid + (code - segment.low);
        if (cid > 0xFFFF) {
          break;
        }
        section.keys.push_back(static_cast<uint32_t>(code));
        section.values.push_back(static_cast<uint8_t>(cid >> 8));
        section.values.push_back(static_cast<uint8_t>(cid));
      }
    }
    table.sections_.push_back(std::move(section));
  }
  return table;
}

TParvellCMap TParvellCMap::FromCIDToUnicode(ByteView text) {
  TParvellCMap table;
  // One section per value width (2, 4, ... 16 bytes), as keys ascend within each.
  std::vector<TSection> byWidth(8);
  for (size_t i = 0; i < byWidth.size(); ++i) {
    byWidth[i].codeLength = 2;
    byWidth[i].valueWidth = static_cast<uint32_t>(2 * (i + 1));
  }
  uint32_t cid = 0;
  size_t position = 0;
  while (position < text.size() && cid <= 0xFFFF) {
    size_t end = text.find('\n', position);
    if (end == ByteView::npos) {
      end = text.size();
    }
    const ByteView line = text.substr(position, end - position);
    position = end + 1;
    std::u16string units;
    bool valid = true;
    TLexer lexer(line);
    for (TToken token = lexer.Next(); token.kind != TTokenKind::End; token = lexer.Next()) {
      const std::optional<ByteString> digits =
          token.kind == TTokenKind::Word ? HexDigits(token.text) : std::nullopt;
      const uint32_t value = digits ? SaturatedHex(*digits) : 0xFFFFFFFF;
      if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        valid = false;
        break;
      }
      if (value != 0) {
        AppendUtf16(units, value);
      }
    }
    if (valid && !units.empty() && units.size() <= byWidth.size()) {
      TSection& section = byWidth[units.size() - 1];
      section.keys.push_back(cid);
      for (const char16_t unit : units) {
        section.values.push_back(static_cast<uint8_t>(unit >> 8));
        section.values.push_back(static_cast<uint8_t>(unit));
      }
    }
    ++cid;
  }
  for (TSection& section : byWidth) {
    if (!section.keys.empty()) {
      table.sections_.push_back(std::move(section));
    }
  }
  return table;
}

const TParvellCMap::TSection* TParvellCMap::FindSection(uint32_t codeLength, uint32_t key,
                                                        size_t& index) const {
  for (const TSection& section : sections_) {
    if (codeLength != 0 && section.codeLength != codeLength) {
      continue;
    }
    const auto found = std::lower_bound(section.keys.begin(), section.keys.end(), key);
    if (found != section.keys.end() && *found == key) {
      index = static_cast<size_t>(found - section.keys.begin());
      return &section;
    }
  }
  return nullptr;
}

bool TParvellCMap::HasCode(uint32_t codeLength, uint32_t key) const {
  size_t index = 0;
  return codeLength != 0 && FindSection(codeLength, key, index) != nullptr;
}

uint16_t TParvellCMap::ValueAsNumber(uint32_t codeLength, uint32_t key) const {
  size_t index = 0;
  const TSection* section = FindSection(codeLength, key, index);
  if (section == nullptr) {
    return 0;
  }
  const uint8_t* value = section->values.data() + index * section->valueWidth;
  if (section->valueWidth == 1) {
    return value[0];
  }
  if (section->valueWidth == 2) {
    return static_cast<uint16_t>(value[0] << 8 | value[1]);
  }
  return 0;
}

std::u16string TParvellCMap::ValueAsText(uint32_t codeLength, uint32_t key) const {
  size_t index = 0;
  const TSection* section = codeLength != 0 ? FindSection(codeLength, key, index) : nullptr;
  if (section == nullptr) {
    return {};
  }
  const uint8_t* value = section->values.data() + index * section->valueWidth;
  if (section->valueWidth == 1) {
    return std::u16string(1, static_cast<char16_t>(value[0]));
  }
  std::u16string text;
  for (uint32_t i = 0; i + 1 < section->valueWidth; i += 2) {
    text.push_back(static_cast<char16_t>(value[i] << 8 | value[i + 1]));
  }
  return text;
}

std::optional<std::vector<uint32_t>> SplitPredefinedCodes(ByteView encodingName,
                                                          ByteView /*cidSystemInfo*/,
                                                          std::span<const uint8_t> bytes) {
  std::vector<uint32_t> codes;
  if (IsIdentity(encodingName)) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      codes.push_back(uint32_t{bytes[i]} << 8 | bytes[i + 1]);
    }
    return codes;
  }
  if (IsShiftJisTableCMap(encodingName)) {
    const TParvellCMap* table = PredefinedCMaps().CodeToCIDTable(encodingName);
    if (table == nullptr) {
      return std::nullopt;
    }
    // Try the byte alone, then the pair; a pair the table lacks is skipped whole.
    size_t position = 0;
    uint32_t trial = 1;
    while (position < bytes.size()) {
      const bool single = trial == 1 || position + 1 == bytes.size();
      const uint32_t candidate =
          single ? bytes[position] : (uint32_t{bytes[position]} << 8 | bytes[position + 1]);
      if (table->HasCode(trial, candidate)) {
        codes.push_back(candidate);
        position += trial;
        trial = 1;
      } else if (trial == 1) {
        trial = 2;
      } else {
        position += 2;
        trial = 1;
      }
    }
    return codes;
  }
  const std::optional<std::vector<TPDFCharCode>> charCodes =
      SplitPredefinedCharCodes(encodingName, bytes);
  if (!charCodes) {
    return std::nullopt;
  }
  for (const TPDFCharCode& code : *charCodes) {
    if (code.inCodespace) {
      codes.push_back(code.code);
    }
  }
  return codes;
}

std::optional<std::vector<TPDFCharCode>> SplitPredefinedCharCodes(ByteView encodingName,
                                                                  std::span<const uint8_t> bytes) {
  if (IsIdentity(encodingName)) {
    std::vector<TPDFCharCode> codes;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const uint32_t code = uint32_t{bytes[i]} << 8 | bytes[i + 1];
      codes.push_back({code, 2, true, code});
    }
    return codes;
  }
  const TPDFCIDCMap* cmap = PredefinedCMaps().FindCMap(encodingName);
  if (cmap == nullptr) {
    return std::nullopt;
  }
  return cmap->SplitCodes(bytes);
}

std::optional<uint32_t> PredefinedCodeToCID(ByteView encodingName, uint32_t code) {
  if (IsIdentity(encodingName)) {
    return code;
  }
  if (IsShiftJisTableCMap(encodingName)) {
    const TParvellCMap* table = PredefinedCMaps().CodeToCIDTable(encodingName);
    if (table == nullptr) {
      return std::nullopt;
    }
    return table->ValueAsNumber(0, code);
  }
  const TPDFCIDCMap* cmap = PredefinedCMaps().FindCMap(encodingName);
  if (cmap == nullptr) {
    return std::nullopt;
  }
  for (uint8_t length = 1; length <= 4; ++length) {
    if (length == 4 || code >> (8 * length) == 0) {
      if (const std::optional<uint32_t> cid = cmap->CodeToCID(code, length)) {
        return cid;
      }
    }
  }
  return std::nullopt;
}

std::u16string PredefinedCodeToUnicode(ByteView encodingName, ByteView cidSystemInfo,
                                       uint32_t code) {
  const std::optional<uint32_t> cid = PredefinedCodeToCID(encodingName, code);
  if (!cid) {
    return {};
  }
  if (cidSystemInfo.starts_with("Adobe-Identity-")) {
    return *cid <= 0xFFFF ? std::u16string(1, static_cast<char16_t>(*cid)) : std::u16string();
  }
  // "Registry-Ordering-Supplement": the collection is all before the last "-".
  const size_t dash = cidSystemInfo.rfind('-');
  if (!cidSystemInfo.starts_with("Adobe-") || dash == ByteView::npos || dash < 6) {
    return {};
  }
  const TParvellCMap* table = PredefinedCMaps().CIDToUnicodeTable(cidSystemInfo.substr(0, dash));
  return table != nullptr ? table->ValueAsText(2, *cid) : std::u16string();
}
