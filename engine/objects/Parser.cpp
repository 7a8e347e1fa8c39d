// The parser of direct PDF object syntax (ISO 32000-1, 7.3): one object from the start of a text,
// built through the store's factory operations. The keywords obj, stream, xref and trailer belong
// to the callers, which cut out the text they hand over.
#include <algorithm>
#include <array>
#include <limits>

#include "objects/Objects.h"

namespace {

// Byte classes. White space includes NUL but not byte 11 (vertical tab); "}" is no delimiter.
struct TCharClasses {
  std::array<bool, 256> white{};
  std::array<bool, 256> delimiter{};
  std::array<int8_t, 256> hexValue{};  // -1 for bytes that are no hexadecimal digit

  constexpr TCharClasses() {
    for (const unsigned char c : {0, 9, 10, 12, 13, 32}) {
      white[c] = true;
    }
    for (const unsigned char c : {'(', ')', '<', '>', '[', ']', '/', '%', '{'}) {
      delimiter[c] = true;
    }
    for (int i = 0; i < 256; ++i) {
      hexValue[static_cast<size_t>(i)] = -1;
    }
    for (int i = 0; i < 10; ++i) {
      hexValue[static_cast<size_t>('0' + i)] = static_cast<int8_t>(i);
    }
    for (int i = 0; i < 6; ++i) {
      hexValue[static_cast<size_t>('A' + i)] = static_cast<int8_t>(10 + i);
      hexValue[static_cast<size_t>('a' + i)] = static_cast<int8_t>(10 + i);
    }
  }
};
constexpr TCharClasses kClasses;

inline bool IsWhite(char c) {
  return kClasses.white[static_cast<uint8_t>(c)];
}
inline bool IsDelimiter(char c) {
  return kClasses.delimiter[static_cast<uint8_t>(c)];
}
inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
inline int HexValue(char c) {
  return kClasses.hexValue[static_cast<uint8_t>(c)];
}

// Raised inside one parse for input the parser refuses (nesting too deep); the parse as a whole
// then gives a TPDFNull.
struct TParseFailure {};

// Powers of ten for fractions of up to 9 digits.
constexpr std::array<long double, 10> kPowersOfTen = {1.0L, 1e1L, 1e2L, 1e3L, 1e4L,
                                                      1e5L, 1e6L, 1e7L, 1e8L, 1e9L};

// The value of a digit run as a long double: exact up to 2^64, so every 64-bit integer text gets
// its integer value; longer runs get the nearest value the format holds instead of overflowing.
long double DigitsValue(ByteView digits) {
  long double value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
  }
  return value;
}

// The value of a number text as the reader cuts it: an optional leading "-" or "+", digits and at
// most one "." (so it is always valid by construction). Short integer texts take the integer road;
// everything else is integer part + fraction (first 9 digits) / 10^length, negated for "-".
double NumberValue(ByteView text) {
  const bool negative = !text.empty() && text.front() == '-';
  const bool signed_ = negative || (!text.empty() && text.front() == '+');
  const ByteView unsigned_ = signed_ ? text.substr(1) : text;
  const size_t dot = unsigned_.find('.');
  if (dot == ByteView::npos) {
    if (text.size() < 9) {
      if (unsigned_.empty()) {
        return 0;  // a lone "-" or "+" is no integer
      }
      int32_t value = 0;
      for (const char c : unsigned_) {
        value = value * 10 + (c - '0');
      }
      return negative ? -value : value;
    }
    const long double value = DigitsValue(unsigned_);
    return static_cast<double>(negative ? -value : value);
  }
  // ".5" reads as "0.5" and "5." as "5.0": an empty part is zero either way.
  const long double integerPart = DigitsValue(unsigned_.substr(0, dot));
  ByteView fraction = unsigned_.substr(dot + 1);
  if (fraction.size() > 9) {
    fraction = fraction.substr(0, 9);
  }
  long double value = integerPart;
  if (!fraction.empty()) {
    value += DigitsValue(fraction) / kPowersOfTen[fraction.size()];
  }
  return static_cast<double>(negative ? -value : value);
}

class TParser {
 public:
  TParser(TPDFStructure& store, ByteView text) : store_(store), text_(text) {}

  // One object at the position after white space and comments, or nullptr when none starts there
  // (the position then stays after the skipped white space). Throws TParseFailure.
  TPDFObject* ParseObject(int depth);
  size_t Position() const { return position_; }

 private:
  bool AtEnd() const { return position_ >= text_.size(); }
  char Peek(size_t offset = 0) const {
    const size_t at = position_ + offset;
    return at < text_.size() ? text_[at] : '\0';
  }
  bool HasAt(size_t at) const { return at < text_.size(); }
  void SkipWhiteAndComments();
  size_t SkipWhite(size_t at) const;
  size_t NumberTextEnd(size_t start) const;
  bool KeywordAt(ByteView keyword) const;

  TPDFObject* ParseDictionary(int depth);
  TPDFObject* ParseArray(int depth);
  TPDFObject* ParseNumberOrReference();
  TPDFObject* ParseLiteralString();
  TPDFObject* ParseHexString();
  TPDFObject* ParseName();
  int32_t ReferencesAhead();

  TPDFStructure& store_;
  ByteView text_;
  size_t position_ = 0;
  // The last count of "R" letters: from `rFrom_` up to `rTo_` (the next "]" or the end) there are
  // `rCount_`. Nested arrays of references start inside that range and share its end.
  size_t rFrom_ = 0;
  size_t rTo_ = 0;
  int64_t rCount_ = -1;
  int64_t reserveBudget_ = static_cast<int64_t>(text_.size() / 5 + 1);
};

// The number of "R" letters from the position up to the next "]" (or the end). Plainly a count
// over that range; done as the remainder of the previous count when the position lies inside the
// previously counted range, so that arrays nested 256 deep do not scan the same text 256 times.
int32_t TParser::ReferencesAhead() {
  const auto begin = text_.begin();
  if (rCount_ >= 0 && position_ >= rFrom_ && position_ <= rTo_) {
    rCount_ -= std::count(begin + static_cast<ptrdiff_t>(rFrom_),
                          begin + static_cast<ptrdiff_t>(position_), 'R');
  } else {
    rTo_ = std::min(text_.find(']', position_), text_.size());
    rCount_ = std::count(begin + static_cast<ptrdiff_t>(position_),
                         begin + static_cast<ptrdiff_t>(rTo_), 'R');
  }
  rFrom_ = position_;
  // Hostile text can make every one of 256 nested arrays count the same millions of letters; the
  // slots reserved in one parse stay within what the text can hold ("1 0 R" takes 5 bytes), so
  // memory stays linear in the text. Only capacity is affected, never the result.
  const int64_t granted = std::min(rCount_, reserveBudget_);
  reserveBudget_ -= granted;
  return static_cast<int32_t>(std::min<int64_t>(granted, std::numeric_limits<int32_t>::max()));
}

void TParser::SkipWhiteAndComments() {
  while (!AtEnd()) {
    const char c = text_[position_];
    if (IsWhite(c)) {
      ++position_;
    } else if (c == '%') {
      const size_t end = text_.find_first_of("\r\n", position_);
      position_ = end == ByteView::npos ? text_.size() : end;
    } else {
      return;
    }
  }
}

size_t TParser::SkipWhite(size_t at) const {
  while (at < text_.size() && IsWhite(text_[at])) {
    ++at;
  }
  return at;
}

// End of the number text starting at `start` (a "-", "+", "." or digit): then digits, with at
// most one "." in the whole text.
size_t TParser::NumberTextEnd(size_t start) const {
  bool seenDot = text_[start] == '.';
  size_t at = start + 1;
  while (at < text_.size()) {
    const char c = text_[at];
    if (IsDigit(c)) {
      ++at;
    } else if (c == '.' && !seenDot) {
      seenDot = true;
      ++at;
    } else {
      break;
    }
  }
  return at;
}

bool TParser::KeywordAt(ByteView keyword) const {
  if (text_.compare(position_, keyword.size(), keyword) != 0) {
    return false;
  }
  const size_t after = position_ + keyword.size();
  return after >= text_.size() || IsWhite(text_[after]) || IsDelimiter(text_[after]);
}

TPDFObject* TParser::ParseObject(int depth) {
  SkipWhiteAndComments();
  if (AtEnd()) {
    return nullptr;
  }
  const char c = text_[position_];
  switch (c) {
    case '<':
      if (Peek(1) == '<') {
        return text_.size() - position_ > 2 ? ParseDictionary(depth) : nullptr;
      }
      return ParseHexString();
    case '[':
      return ParseArray(depth);
    case '(':
      return ParseLiteralString();
    case '/':
      return ParseName();
    case 't':
      if (KeywordAt("true")) {
        position_ += 4;
        return store_.NewBoolean(true);
      }
      return nullptr;
    case 'f':
      if (KeywordAt("false")) {
        position_ += 5;
        return store_.NewBoolean(false);
      }
      return nullptr;
    case 'n':
      if (KeywordAt("null")) {
        position_ += 4;
        return store_.NewNull();
      }
      return nullptr;
    default:
      // A leading "+" ("+5", "+.5") is valid PDF number syntax, written by some producers.
      if (c == '-' || c == '+' || c == '.' || IsDigit(c)) {
        return ParseNumberOrReference();
      }
      return nullptr;  // ">", "]", "}", ")", other keywords: no object
  }
}

// A dictionary ends at the first key or value that cannot be parsed, with or without ">>".
TPDFObject* TParser::ParseDictionary(int depth) {
  if (depth >= kPDFMaxNesting) {
    throw TParseFailure{};
  }
  position_ += 2;
  TPDFDictionary* dictionary = store_.NewDictionary();
  for (;;) {
    TPDFObject* key = ParseObject(depth + 1);
    TPDFObject* value = ParseObject(depth + 1);
    auto* name = PDFCast<TPDFName>(key);
    if (name == nullptr || value == nullptr) {
      break;
    }
    dictionary->Put(name, value);
  }
  if (Peek() == '>' && Peek(1) == '>') {
    position_ += 2;
  }
  return dictionary;
}

TPDFObject* TParser::ParseArray(int depth) {
  if (depth >= kPDFMaxNesting) {
    throw TParseFailure{};
  }
  ++position_;
  TPDFArray* array = store_.NewArray();
  for (;;) {
    TPDFObject* item = ParseObject(depth + 1);
    if (item == nullptr) {
      break;
    }
    array->Append(item);
    // An array of references (/Kids, /Annots, ...) reserves one slot per "R" up to its "]" so it
    // does not regrow item by item.
    if (array->Count() == 1 && item->Kind() == TPDFKind::IndRef && !AtEnd() && Peek() != ']') {
      array->Reserve(ReferencesAhead());
    }
  }
  if (Peek() == ']') {
    ++position_;
  }
  return array;
}

// A number, or "n g R" when an integer text is followed by a second number and "R" (which needs
// no delimiter after it).
TPDFObject* TParser::ParseNumberOrReference() {
  const size_t firstEnd = NumberTextEnd(position_);
  const ByteView first = text_.substr(position_, firstEnd - position_);
  const double firstValue = NumberValue(first);
  position_ = firstEnd;
  if (first.find('.') == ByteView::npos) {
    size_t at = SkipWhite(firstEnd);
    if (HasAt(at) && IsDigit(text_[at])) {
      const size_t secondEnd = NumberTextEnd(at);
      const double secondValue = NumberValue(text_.substr(at, secondEnd - at));
      at = SkipWhite(secondEnd);
      if (HasAt(at) && text_[at] == 'R') {
        position_ = at + 1;
        return store_.NewRef(TruncToInt32(firstValue), TruncToInt32(secondValue));
      }
    }
  }
  return store_.NewNumber(firstValue);
}

TPDFObject* TParser::ParseLiteralString() {
  const size_t close = LiteralStringClose(text_, position_);
  if (close == ByteView::npos) {
    return nullptr;  // unbalanced: no object
  }
  const ByteView raw = text_.substr(position_ + 1, close - position_ - 1);
  position_ = close + 1;
  return store_.NewString(DecodeLiteralString(raw), TPDFStringMode::Literal);
}

// Every hexadecimal digit up to ">" counts (any case); everything else between is ignored; an odd
// count is padded with "0".
TPDFObject* TParser::ParseHexString() {
  const size_t start = position_ + 1;
  size_t end = text_.find('>', start);
  if (end == ByteView::npos) {
    end = text_.size();
  }
  position_ = std::min(end + 1, text_.size());
  return store_.NewString(DecodeHexString(text_.substr(start, end - start)),
                          TPDFStringMode::Hexadecimal);
}

// "#" with two hexadecimal digits is the byte they denote; a "#" without them stays.
TPDFObject* TParser::ParseName() {
  const size_t start = position_ + 1;
  size_t end = start;
  while (end < text_.size() && !IsWhite(text_[end]) && !IsDelimiter(text_[end])) {
    ++end;
  }
  const ByteView raw = text_.substr(start, end - start);
  position_ = end;
  if (raw.find('#') == ByteView::npos) {
    return store_.NewName(raw);
  }
  ByteString value;
  value.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '#' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 &&
        HexValue(raw[i + 2]) >= 0) {
      value.push_back(static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2])));
      i += 2;
    } else {
      value.push_back(raw[i]);
    }
  }
  return store_.NewName(value);
}

}  // namespace

// Find the balancing ")"; a backslash hides a following "(", ")" or backslash.
size_t LiteralStringClose(ByteView text, size_t open) {
  int64_t level = 1;
  for (size_t at = open + 1; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\\') {
      if (at + 1 < text.size()) {
        const char next = text[at + 1];
        if (next == '(' || next == ')' || next == '\\') {
          ++at;
        }
      }
    } else if (c == '(') {
      ++level;
    } else if (c == ')') {
      if (--level == 0) {
        return at;
      }
    }
  }
  return ByteView::npos;
}

ByteString DecodeLiteralString(ByteView raw) {
  ByteString value;
  value.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    const char c = raw[i];
    if (c == '\r') {
      // A bare end of line CR or CR LF reads as one line feed.
      value.push_back('\n');
      i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (c != '\\' || i + 1 >= raw.size()) {
      value.push_back(c);
      ++i;
      continue;
    }
    const char e = raw[i + 1];
    if (IsDigit(e)) {
      // Up to three digits (8 and 9 included) as octal, modulo 256: \101 is "A", \8 is byte 8.
      unsigned code = 0;
      size_t j = i + 1;
      for (; j < raw.size() && j < i + 4 && IsDigit(raw[j]); ++j) {
        code = code * 8 + static_cast<unsigned>(raw[j] - '0');
      }
      value.push_back(static_cast<char>(code & 0xFF));
      i = j;
      continue;
    }
    i += 2;
    switch (e) {
      case '\n':
        break;  // line continuation
      case '\r':
        if (i < raw.size() && raw[i] == '\n') {
          ++i;
        }
        break;
      case '(':
        value.push_back('(');
        break;
      case ')':
        value.push_back(')');
        break;
      case '\\':
        value.push_back('\\');
        break;
      case 'b':
        value.push_back('\b');
        break;
      case 'f':
        value.push_back('\f');
        break;
      case 'n':
        value.push_back('\n');
        break;
      case 'r':
        value.push_back('\r');
        break;
      case 't':
        value.push_back('\t');
        break;
      default:  // unknown escape: both bytes kept
        value.push_back('\\');
        value.push_back(e);
        break;
    }
  }
  return value;
}

// Every hexadecimal digit counts (any case); everything else is ignored; an odd count is padded
// with "0".
ByteString DecodeHexString(ByteView digits) {
  ByteString value;
  value.reserve(digits.size() / 2 + 1);
  int high = -1;
  for (const char c : digits) {
    const int digit = HexValue(c);
    if (digit < 0) {
      continue;
    }
    if (high < 0) {
      high = digit;
    } else {
      value.push_back(static_cast<char>(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) {
    value.push_back(static_cast<char>(high * 16));
  }
  return value;
}

std::optional<ByteString> StringTokenBytes(ByteView token) {
  if (token.starts_with('(')) {
    const size_t close = LiteralStringClose(token, 0);
    if (close == ByteView::npos) {
      return std::nullopt;
    }
    return DecodeLiteralString(token.substr(1, close - 1));
  }
  if (token.starts_with('<') && !token.starts_with("<<")) {
    const size_t end = token.find('>', 1);
    return DecodeHexString(token.substr(1, (end == ByteView::npos ? token.size() : end) - 1));
  }
  return std::nullopt;
}

TPDFObject* TPDFStructure::ParseText(ByteView text) {
  size_t consumed = 0;
  return ParseTextAt(text, consumed);
}

// Any failure inside the parse gives a null and a count of 0; objects made before it stay in the
// store and die with it.
TPDFObject* TPDFStructure::ParseTextAt(ByteView text, size_t& consumed) {
  consumed = 0;
  try {
    TParser parser(*this, text);
    TPDFObject* object = parser.ParseObject(0);
    consumed = parser.Position();
    return object != nullptr ? object : NewNull();
  } catch (const TParseFailure&) {
  } catch (const std::exception&) {
  }
  consumed = 0;
  return NewNull();
}
