#include "font/Type1.h"

#include <charconv>
#include <cmath>
#include <iterator>

#include "font/Cff.h"
#include "font/CharstringPath.h"

namespace {

// Encryption constants of the Type 1 font format (Adobe Type 1 Font Format, 7.1).
constexpr uint16_t kEexecKey = 55665;
constexpr uint16_t kCharstringKey = 4330;
constexpr uint32_t kCipherC1 = 52845;
constexpr uint32_t kCipherC2 = 22719;
// Bytes of plain text that precede the eexec part's content.
constexpr size_t kEexecPrefix = 4;
constexpr int32_t kMaxStack = 256;
constexpr int32_t kFlexPoints = 7;
// Subroutine numbers beyond this are not kept (real fonts use a few hundred).
constexpr int64_t kMaxSubrs = 1 << 16;
// Built outlines kept per font; past this glyphs are built again on every use.
constexpr int64_t kMaxCachedCommands = 1 << 19;

ByteString Decrypt(ByteView cipher, uint16_t key, size_t skip) {
  ByteString plain;
  plain.reserve(cipher.size());
  uint16_t r = key;
  for (const char c : cipher) {
    const uint8_t byte = static_cast<uint8_t>(c);
    plain.push_back(static_cast<char>(byte ^ (r >> 8)));
    // Unsigned arithmetic: the product leaves the range of int, and only its low 16 bits count.
    r = static_cast<uint16_t>((static_cast<uint32_t>(byte) + r) * kCipherC1 + kCipherC2);
  }
  return skip < plain.size() ? plain.substr(skip) : ByteString();
}

bool IsWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

bool IsDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// PostScript tokens of a font program's text: names keep their "/", procedures and arrays give
// their brackets as tokens, strings and hexadecimal strings are skipped whole. Binary charstring
// data is taken by position with TakeBytes, never tokenized.
class TTokenizer {
 public:
  explicit TTokenizer(ByteView text) : text_(text) {}

  bool AtEnd() {
    SkipSpace();
    return pos_ >= text_.size();
  }

  ByteView Next() {
    for (;;) {
      SkipSpace();
      if (pos_ >= text_.size()) {
        return {};
      }
      const size_t start = pos_;
      const char c = text_[pos_];
      if (c == '[' || c == ']' || c == '{' || c == '}') {
        ++pos_;
        return text_.substr(start, 1);
      }
      if (c == '(') {
        SkipString();
        continue;
      }
      if (c == '<' || c == '>') {
        const size_t close = text_.find('>', pos_ + 1);
        pos_ = close == ByteView::npos ? text_.size() : close + 1;
        continue;
      }
      if (c == ')') {
        ++pos_;
        continue;
      }
      ++pos_;
      while (pos_ < text_.size() && !IsWhitespace(text_[pos_]) && !IsDelimiter(text_[pos_])) {
        ++pos_;
      }
      return text_.substr(start, pos_ - start);
    }
  }

  // The number the next token holds; false when it is not one.
  bool NextNumber(double& value) {
    const ByteView token = Next();
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    return !token.empty() && result.ec == std::errc() && result.ptr == token.data() + token.size();
  }

  // After "n RD": one separator byte, then n bytes of binary data (fewer at the end of the text).
  ByteView TakeBytes(double count) {
    pos_ = std::min(pos_ + 1, text_.size());
    const size_t available = text_.size() - pos_;
    size_t size = 0;
    if (count > 0) {
      size = count < static_cast<double>(available) ? static_cast<size_t>(count) : available;
    }
    const ByteView bytes = text_.substr(pos_, size);
    pos_ += size;
    return bytes;
  }

 private:
  void SkipSpace() {
    while (pos_ < text_.size()) {
      if (IsWhitespace(text_[pos_])) {
        ++pos_;
      } else if (text_[pos_] == '%') {
        while (pos_ < text_.size() && text_[pos_] != '\r' && text_[pos_] != '\n') {
          ++pos_;
        }
      } else {
        return;
      }
    }
  }

  // A string with balanced parentheses and backslash escapes.
  void SkipString() {
    int32_t level = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '\\') {
        ++pos_;
      } else if (c == '(') {
        ++level;
      } else if (c == ')' && --level == 0) {
        return;
      }
    }
    pos_ = std::min(pos_, text_.size());
  }

  ByteView text_;
  size_t pos_ = 0;
};

// Type 1 charstring operators (Adobe Type 1 Font Format, 6.4).
enum class TType1Op : uint32_t {
  HStem = 1,
  VStem = 3,
  VMoveTo = 4,
  RLineTo = 5,
  HLineTo = 6,
  VLineTo = 7,
  RRCurveTo = 8,
  ClosePath = 9,
  CallSubr = 10,
  Return = 11,
  Escape = 12,
  Hsbw = 13,
  EndChar = 14,
  RMoveTo = 21,
  HMoveTo = 22,
  VHCurveTo = 30,
  HVCurveTo = 31,
};

// Two-byte Type 1 operators: 12 followed by these.
enum class TType1Escape : uint32_t {
  DotSection = 0,
  VStem3 = 1,
  HStem3 = 2,
  Seac = 6,
  Sbw = 7,
  Div = 12,
  CallOtherSubr = 16,
  Pop = 17,
  SetCurrentPoint = 33,
};

enum class TRun { Continue, Return, Ended, Failed };

// Interprets Type 1 charstrings (Adobe Type 1 Font Format, chapter 6) into a TCharstringPath:
// hints are skipped, flex and hint replacement run through the standard OtherSubrs 0 to 3, and
// seac draws the base character and then the accent.
class TType1Interpreter {
 public:
  using TLookup = std::unordered_map<ByteString, int32_t>;
  // `subrs` and `charStrings` hold plain (decrypted) charstrings.
  TType1Interpreter(const std::vector<ByteString>& subrs,
                    const std::vector<ByteString>& charStrings, const TLookup& glyphByName,
                    TCharstringPath& path)
      : subrs_(subrs), charStrings_(charStrings), glyphByName_(glyphByName), path_(path) {}

  TRun RunGlyph(int32_t glyph, int32_t depth) {
    if (depth > kMaxCharstringDepth || glyph < 0 ||
        static_cast<size_t>(glyph) >= charStrings_.size()) {
      return TRun::Failed;
    }
    count_ = 0;
    return Execute(charStrings_[glyph], depth);
  }

  bool Drawn() const { return drawn_; }

 private:
  TRun Execute(ByteView code, int32_t depth);
  TRun Operator(uint32_t op, int32_t depth);
  TRun Escape(uint32_t op, int32_t depth);
  TRun CallOtherSubr();
  TRun Seac(int32_t depth);
  bool Push(double value) {
    if (count_ >= kMaxStack) {
      return false;
    }
    stack_[count_++] = value;
    return true;
  }
  // The operands of a stack-clearing operator: the top `needed` values, then the stack empties.
  const double* Take(int32_t needed) {
    if (count_ < needed) {
      return nullptr;
    }
    const double* args = stack_.data() + count_ - needed;
    count_ = 0;
    return args;
  }
  void Move(double dx, double dy) {
    if (flexOpen_) {
      // Inside a flex the moves only collect its points.
      if (flexCount_ < kFlexPoints) {
        flex_[flexCount_][0] = dx;
        flex_[flexCount_][1] = dy;
      }
      return;
    }
    path_.MoveTo(path_.X() + dx, path_.Y() + dy);
  }
  void Curve(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
    const double x1 = path_.X() + dx1;
    const double y1 = path_.Y() + dy1;
    const double x2 = x1 + dx2;
    const double y2 = y1 + dy2;
    path_.CurveTo(x1, y1, x2, y2, x2 + dx3, y2 + dy3);
  }

  const std::vector<ByteString>& subrs_;
  const std::vector<ByteString>& charStrings_;
  const TLookup& glyphByName_;
  TCharstringPath& path_;
  std::array<double, kMaxStack> stack_{};
  int32_t count_ = 0;
  // Results of the last callothersubr, handed out by pop in order.
  std::vector<double> results_;
  size_t nextResult_ = 0;
  bool flexOpen_ = false;
  int32_t flexCount_ = 0;
  double flex_[kFlexPoints][2] = {};
  // Side bearing point of the last hsbw/sbw, and whether an accent is being drawn.
  double sideX_ = 0;
  double sideY_ = 0;
  bool accent_ = false;
  bool drawn_ = false;
  int32_t operations_ = 0;
};

TRun TType1Interpreter::Execute(ByteView code, int32_t depth) {
  size_t pos = 0;
  while (pos < code.size()) {
    if (++operations_ > kMaxCharstringOperations) {
      return TRun::Failed;
    }
    const uint32_t v = static_cast<uint8_t>(code[pos++]);
    if (v >= 32) {
      double value = 0;
      if (v <= 246) {
        value = static_cast<double>(v) - 139;
      } else if (v <= 254) {
        if (pos >= code.size()) {
          return TRun::Failed;
        }
        const double w = static_cast<uint8_t>(code[pos++]);
        value = v <= 250 ? (static_cast<double>(v) - 247) * 256 + w + 108
                         : -(static_cast<double>(v) - 251) * 256 - w - 108;
      } else {
        if (pos + 4 > code.size()) {
          return TRun::Failed;
        }
        uint32_t raw = 0;
        for (int i = 0; i < 4; ++i) {
          raw = (raw << 8) | static_cast<uint8_t>(code[pos++]);
        }
        value = static_cast<int32_t>(raw);
      }
      if (!Push(value)) {
        return TRun::Failed;
      }
      continue;
    }
    TRun run = TRun::Continue;
    if (v == static_cast<uint32_t>(TType1Op::Escape)) {
      if (pos >= code.size()) {
        return TRun::Failed;
      }
      run = Escape(static_cast<uint8_t>(code[pos++]), depth);
    } else {
      run = Operator(v, depth);
    }
    if (run == TRun::Return) {
      return TRun::Continue;
    }
    if (run != TRun::Continue) {
      return run;
    }
  }
  return TRun::Continue;
}

TRun TType1Interpreter::Operator(uint32_t op, int32_t depth) {
  const double* a = nullptr;
  switch (static_cast<TType1Op>(op)) {
    case TType1Op::HStem:  // hstem
    case TType1Op::VStem:  // vstem
      return Take(2) != nullptr ? TRun::Continue : TRun::Failed;
    case TType1Op::VMoveTo:  // vmoveto
      if ((a = Take(1)) == nullptr) {
        return TRun::Failed;
      }
      Move(0, a[0]);
      return TRun::Continue;
    case TType1Op::HMoveTo:  // hmoveto
      if ((a = Take(1)) == nullptr) {
        return TRun::Failed;
      }
      Move(a[0], 0);
      return TRun::Continue;
    case TType1Op::RMoveTo:  // rmoveto
      if ((a = Take(2)) == nullptr) {
        return TRun::Failed;
      }
      Move(a[0], a[1]);
      return TRun::Continue;
    case TType1Op::RLineTo:  // rlineto
      if ((a = Take(2)) == nullptr) {
        return TRun::Failed;
      }
      path_.LineTo(path_.X() + a[0], path_.Y() + a[1]);
      return TRun::Continue;
    case TType1Op::HLineTo:  // hlineto
    case TType1Op::VLineTo:  // vlineto
      if ((a = Take(1)) == nullptr) {
        return TRun::Failed;
      }
      path_.LineTo(path_.X() + (op == static_cast<uint32_t>(TType1Op::HLineTo) ? a[0] : 0),
                   path_.Y() + (op == static_cast<uint32_t>(TType1Op::VLineTo) ? a[0] : 0));
      return TRun::Continue;
    case TType1Op::RRCurveTo:  // rrcurveto
      if ((a = Take(6)) == nullptr) {
        return TRun::Failed;
      }
      Curve(a[0], a[1], a[2], a[3], a[4], a[5]);
      return TRun::Continue;
    case TType1Op::VHCurveTo:  // vhcurveto: dy1 dx2 dy2 dx3
      if ((a = Take(4)) == nullptr) {
        return TRun::Failed;
      }
      Curve(0, a[0], a[1], a[2], a[3], 0);
      return TRun::Continue;
    case TType1Op::HVCurveTo:  // hvcurveto: dx1 dx2 dy2 dy3
      if ((a = Take(4)) == nullptr) {
        return TRun::Failed;
      }
      Curve(a[0], 0, a[1], a[2], 0, a[3]);
      return TRun::Continue;
    case TType1Op::ClosePath:  // closepath: the current point stays where it is (unlike
                               // PostScript's closepath)
      count_ = 0;
      path_.Close();
      return TRun::Continue;
    case TType1Op::Hsbw:  // hsbw
      if ((a = Take(2)) == nullptr) {
        return TRun::Failed;
      }
      sideX_ = a[0];
      sideY_ = 0;
      // An accent's own side bearing does not move it: seac placed it already.
      if (!accent_) {
        path_.SetPoint(a[0], 0);
      }
      return TRun::Continue;
    case TType1Op::CallSubr: {  // callsubr
      if (count_ < 1) {
        return TRun::Failed;
      }
      const double number = stack_[--count_];
      if (depth >= kMaxCharstringDepth) {
        return TRun::Failed;
      }
      // A subroutine the font lacks draws nothing in its place.
      if (!(number >= 0 && number < static_cast<double>(subrs_.size()))) {
        return TRun::Continue;
      }
      return Execute(subrs_[static_cast<size_t>(number)], depth + 1);
    }
    case TType1Op::Return:  // return
      return TRun::Return;
    case TType1Op::EndChar:  // endchar
      count_ = 0;
      path_.Close();
      drawn_ = true;
      return TRun::Ended;
    default:
      return TRun::Failed;
  }
}

TRun TType1Interpreter::Escape(uint32_t op, int32_t depth) {
  const double* a = nullptr;
  switch (static_cast<TType1Escape>(op)) {
    case TType1Escape::DotSection:  // dotsection
      count_ = 0;
      return TRun::Continue;
    case TType1Escape::VStem3:  // vstem3
    case TType1Escape::HStem3:  // hstem3
      return Take(6) != nullptr ? TRun::Continue : TRun::Failed;
    case TType1Escape::Seac:  // seac
      return Seac(depth);
    case TType1Escape::Sbw:  // sbw
      if ((a = Take(4)) == nullptr) {
        return TRun::Failed;
      }
      sideX_ = a[0];
      sideY_ = a[1];
      if (!accent_) {
        path_.SetPoint(a[0], a[1]);
      }
      return TRun::Continue;
    case TType1Escape::Div: {  // div, kept to six decimals; a zero divisor gives 0
      if (count_ < 2) {
        return TRun::Failed;
      }
      const double divisor = stack_[count_ - 1];
      double quotient = divisor == 0 ? 0 : stack_[count_ - 2] / divisor;
      // Chained divisions can leave the range of doubles; such a value means nothing to draw.
      if (!std::isfinite(quotient)) {
        quotient = 0;
      }
      const long double scaled = static_cast<long double>(quotient) * 1000000.0L;
      stack_[count_ - 2] =
          std::fabs(scaled) < 9.0e18L
              ? static_cast<double>(static_cast<long double>(RoundHalfEven(scaled)) / 1000000.0L)
              : quotient;
      --count_;
      return TRun::Continue;
    }
    case TType1Escape::CallOtherSubr:  // callothersubr
      return CallOtherSubr();
    case TType1Escape::Pop:  // pop: the next result of the last callothersubr, 0 when there is none
      return Push(nextResult_ < results_.size() ? results_[nextResult_++] : 0) ? TRun::Continue
                                                                               : TRun::Failed;
    case TType1Escape::SetCurrentPoint:  // setcurrentpoint
      if ((a = Take(2)) == nullptr) {
        return TRun::Failed;
      }
      path_.SetPoint(a[0], a[1]);
      return TRun::Continue;
    default:
      return TRun::Failed;
  }
}

// The standard OtherSubrs (Adobe Type 1 Font Format, chapter 8): 0 ends a flex, 1 starts one,
// 2 adds a flex point, 3 asks for hint replacement (answered with subroutine 3, which does
// nothing). Other numbers hand their arguments back to the pops that follow.
TRun TType1Interpreter::CallOtherSubr() {
  if (count_ < 2) {
    return TRun::Failed;
  }
  const double number = stack_[count_ - 1];
  const double argCount = stack_[count_ - 2];
  count_ -= 2;
  if (!(argCount >= 0 && argCount <= count_)) {
    return TRun::Failed;
  }
  const int32_t n = static_cast<int32_t>(argCount);
  const double* args = stack_.data() + count_ - n;
  count_ -= n;
  results_.clear();
  nextResult_ = 0;
  if (number == 0) {
    if (n != 3) {
      return TRun::Failed;
    }
    // The flex points: a reference point, then two curves' control and end points, all relative.
    if (flexOpen_ && flexCount_ == kFlexPoints) {
      const double(&p)[kFlexPoints][2] = flex_;
      Curve(p[0][0] + p[1][0], p[0][1] + p[1][1], p[2][0], p[2][1], p[3][0], p[3][1]);
      Curve(p[4][0], p[4][1], p[5][0], p[5][1], p[6][0], p[6][1]);
    }
    flexOpen_ = false;
    results_ = {args[1], args[2]};
  } else if (number == 1) {
    flexOpen_ = true;
    flexCount_ = 0;
  } else if (number == 2) {
    if (flexOpen_ && flexCount_ < kFlexPoints) {
      ++flexCount_;
    }
  } else if (number == 3) {
    results_ = {3};
  } else {
    // As the PostScript interpreter would leave them: the last argument is popped first.
    results_.assign(std::make_reverse_iterator(args + n), std::make_reverse_iterator(args));
  }
  return TRun::Continue;
}

// seac asb adx ady bchar achar: the base character, then the accent placed at (adx, ady) from
// the base's side bearing point.
TRun TType1Interpreter::Seac(int32_t depth) {
  const double* a = Take(5);
  if (a == nullptr) {
    return TRun::Failed;
  }
  const double adx = a[1];
  const double ady = a[2];
  const double bchar = a[3];
  const double achar = a[4];
  const std::array<ByteString, 256>& standard = CFFStandardEncodingNames();
  if (!(bchar >= 0 && bchar < 256 && achar >= 0 && achar < 256)) {
    return TRun::Failed;
  }
  const auto base = glyphByName_.find(standard[static_cast<size_t>(bchar)]);
  const auto accent = glyphByName_.find(standard[static_cast<size_t>(achar)]);
  if (base == glyphByName_.end() || accent == glyphByName_.end()) {
    return TRun::Ended;
  }
  if (RunGlyph(base->second, depth + 1) == TRun::Failed) {
    return TRun::Failed;
  }
  path_.MoveTo(adx + sideX_, ady + sideY_);
  accent_ = true;
  if (RunGlyph(accent->second, depth + 1) == TRun::Failed) {
    return TRun::Failed;
  }
  drawn_ = true;
  return TRun::Ended;
}

}  // namespace

TPDFType1Decoder::TPDFType1Decoder() {
  encoding_ = CFFStandardEncodingNames();
}

TPDFType1Decoder::~TPDFType1Decoder() = default;

bool TPDFType1Decoder::LoadType1Stream(ByteView data, int64_t length1, int64_t length2,
                                       int64_t length3) {
  clear_.clear();
  encrypted_.clear();
  // A PFB file: segments of (0x80, type, 32-bit little-endian length); type 1 text, type 2
  // binary, type 3 the end.
  if (data.size() >= 6 && static_cast<uint8_t>(data[0]) == 0x80 && data[1] == 1) {
    size_t pos = 0;
    bool sound = false;
    while (pos + 2 <= data.size() && static_cast<uint8_t>(data[pos]) == 0x80) {
      const uint8_t type = static_cast<uint8_t>(data[pos + 1]);
      if (type == 3 || pos + 6 > data.size()) {
        sound = type == 3;
        break;
      }
      const uint32_t size = static_cast<uint8_t>(data[pos + 2]) |
                            (static_cast<uint32_t>(static_cast<uint8_t>(data[pos + 3])) << 8) |
                            (static_cast<uint32_t>(static_cast<uint8_t>(data[pos + 4])) << 16) |
                            (static_cast<uint32_t>(static_cast<uint8_t>(data[pos + 5])) << 24);
      pos += 6;
      const ByteView segment = data.substr(pos, size);
      pos += segment.size();
      // Text after the binary segments is the trailer, which holds nothing to read.
      if (type == 2) {
        encrypted_.append(segment);
      } else if (encrypted_.empty()) {
        clear_.append(segment);
      }
    }
    return sound;
  }

  const bool exact = length1 > 0 && length2 > 0 && length3 >= 0 &&
                     static_cast<uint64_t>(length1) + static_cast<uint64_t>(length2) +
                             static_cast<uint64_t>(length3) <=
                         data.size();
  // The encrypted part starts after "eexec" and the white space that follows it (its first byte
  // is never white space). Length1 is used only when the clear text lacks "eexec".
  size_t start = ByteView::npos;
  const size_t eexec = data.find("eexec");
  if (eexec != ByteView::npos) {
    start = eexec + 5;
    while (start < data.size() && (data[start] == ' ' || data[start] == '\t' ||
                                   data[start] == '\r' || data[start] == '\n')) {
      ++start;
    }
  } else if (length1 > 0 && static_cast<uint64_t>(length1) < data.size()) {
    start = static_cast<size_t>(length1);
  }
  if (start == ByteView::npos) {
    clear_.assign(data);
    return false;
  }
  clear_.assign(data.substr(0, start));
  // Wrong Length2 values are common in the wild: the encrypted part runs to the end of the data,
  // and the parser stops at the end of the CharStrings dictionary.
  encrypted_.assign(data.substr(start));
  return exact;
}

bool TPDFType1Decoder::ParseClearText() {
  TTokenizer tokens(clear_);
  bool found = false;
  while (!tokens.AtEnd()) {
    const ByteView token = tokens.Next();
    if (token == "/FontMatrix") {
      double a = 0;
      if (tokens.Next().size() == 1 && tokens.NextNumber(a)) {
        const double scale = a * 1000;
        unitScale_ = (scale == 0 || !std::isfinite(scale)) ? 1.0 : scale;
      }
      found = true;
    } else if (token == "/Encoding") {
      found = true;
      const ByteView kind = tokens.Next();
      if (kind == "StandardEncoding") {
        encoding_ = CFFStandardEncodingNames();
        continue;
      }
      // "n array ... dup code /name put ... readonly def": codes the array does not set are
      // .notdef, as the program's own loop over 0 to 255 makes them.
      encoding_.fill(".notdef");
      for (ByteView entry = tokens.Next(); !entry.empty(); entry = tokens.Next()) {
        if (entry == "def" || entry == "readonly") {
          break;
        }
        if (entry != "dup") {
          continue;
        }
        double code = -1;
        if (!tokens.NextNumber(code)) {
          continue;
        }
        const ByteView name = tokens.Next();
        if (code >= 0 && code < 256 && name.size() > 1 && name[0] == '/') {
          encoding_[static_cast<size_t>(code)] = ByteString(name.substr(1));
        }
      }
    }
  }
  return found;
}

void TPDFType1Decoder::ParsePrivate() {
  subrs_.clear();
  charStrings_.clear();
  glyphByName_.clear();
  lenIV_ = 4;
  // The hexadecimal form (Adobe Type 1 Font Format, 7.2): the first four bytes are hex digits.
  ByteString cipher;
  const ByteView encrypted = encrypted_;
  if (encrypted.size() >= 4 && HexValue(encrypted[0]) >= 0 && HexValue(encrypted[1]) >= 0 &&
      HexValue(encrypted[2]) >= 0 && HexValue(encrypted[3]) >= 0) {
    int high = -1;
    for (const char c : encrypted) {
      const int value = HexValue(c);
      if (value < 0) {
        if (IsWhitespace(c)) {
          continue;
        }
        break;
      }
      if (high < 0) {
        high = value;
      } else {
        cipher.push_back(static_cast<char>(high * 16 + value));
        high = -1;
      }
    }
  } else {
    cipher.assign(encrypted);
  }
  const ByteString plain = Decrypt(cipher, kEexecKey, kEexecPrefix);

  TTokenizer tokens(plain);
  bool inSubrs = false;
  while (!tokens.AtEnd()) {
    const ByteView token = tokens.Next();
    if (token == "/lenIV") {
      double value = 0;
      if (tokens.NextNumber(value) && value >= -1 && value <= 65535) {
        lenIV_ = static_cast<int32_t>(value);
      }
    } else if (token == "/Subrs") {
      double count = 0;
      if (tokens.NextNumber(count) && count > 0) {
        // Each entry takes several bytes of text, so the plain text bounds the count.
        const double limit = std::min<double>(kMaxSubrs, static_cast<double>(plain.size()));
        subrs_.assign(static_cast<size_t>(std::min(count, limit)), ByteString());
        inSubrs = true;
      }
    } else if (token == "dup" && inSubrs) {
      // dup index length RD <binary> NP; the RD and NP procedures go by any name.
      double index = -1;
      double length = -1;
      if (!tokens.NextNumber(index) || !tokens.NextNumber(length)) {
        continue;
      }
      tokens.Next();
      const ByteView bytes = tokens.TakeBytes(length);
      if (index >= 0 && index < static_cast<double>(subrs_.size())) {
        subrs_[static_cast<size_t>(index)] = ByteString(bytes);
      }
    } else if (token == "/CharStrings" && charStrings_.empty()) {
      // Read once; the scan goes on past it for programs that define their Subrs afterwards.
      inSubrs = false;
      // /name length RD <binary> ND ... end
      for (ByteView entry = tokens.Next(); !entry.empty() && entry != "end";
           entry = tokens.Next()) {
        if (entry.size() < 2 || entry[0] != '/') {
          continue;
        }
        double length = -1;
        if (!tokens.NextNumber(length)) {
          continue;
        }
        tokens.Next();
        const ByteView bytes = tokens.TakeBytes(length);
        glyphByName_.emplace(ByteString(entry.substr(1)),
                             static_cast<int32_t>(charStrings_.size()));
        charStrings_.emplace_back(bytes);
      }
    }
  }
  // Charstrings are decrypted once here (key 4330, lenIV bytes dropped; lenIV -1 means they are
  // not encrypted), so that a subroutine called many times costs nothing to reach.
  if (lenIV_ >= 0) {
    for (ByteString& subr : subrs_) {
      subr = Decrypt(subr, kCharstringKey, static_cast<size_t>(lenIV_));
    }
    for (ByteString& charString : charStrings_) {
      charString = Decrypt(charString, kCharstringKey, static_cast<size_t>(lenIV_));
    }
  }
}

bool TPDFType1Decoder::LoadCFFData(ByteView data) {
  std::unique_ptr<TCFFFont> font = TCFFFont::Load(data);
  if (font == nullptr) {
    return false;
  }
  cff_ = std::move(font);
  unitScale_ = cff_->UnitScale();
  if (!cff_->IsCIDKeyed()) {
    encoding_ = cff_->BuiltInEncoding();
  } else {
    encoding_.fill(ByteString());
  }
  cache_.clear();
  cachedCommands_ = 0;
  return true;
}

bool TPDFType1Decoder::IsCIDKeyed() const {
  return cff_ != nullptr && cff_->IsCIDKeyed();
}

int32_t TPDFType1Decoder::GlyphCount() const {
  return cff_ != nullptr ? cff_->GlyphCount() : static_cast<int32_t>(charStrings_.size());
}

bool TPDFType1Decoder::BuildGlyph(ByteView selector, TGlyph& glyph) const {
  if (cff_ != nullptr) {
    const int32_t index = cff_->FindGlyph(selector);
    if (index < 0) {
      return false;
    }
    glyph.drawn = cff_->BuildGlyph(index, glyph.shape);
    return true;
  }
  const auto found = glyphByName_.find(ByteString(selector));
  if (found == glyphByName_.end()) {
    return false;
  }
  const int32_t index = found->second;
  TCharstringPath path;
  TType1Interpreter interpreter(subrs_, charStrings_, glyphByName_, path);
  if (interpreter.RunGlyph(index, 0) == TRun::Failed) {
    return true;
  }
  path.Close();
  glyph.shape = path.Shape();
  glyph.drawn = interpreter.Drawn();
  return true;
}

bool TPDFType1Decoder::DrawGlyph(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix,
                                 ByteView selector, double y, double x) {
  TPDFMatrix placed = matrix;
  if (unitScale_ != 1.0) {
    placed = TPDFMatrix::Multiply({unitScale_, 0, 0, unitScale_, 0, 0}, matrix);
  }
  placed = TPDFMatrix::Multiply({1, 0, 0, 1, x, y}, placed);
  const auto cached = cache_.find(selector);
  if (cached != cache_.end()) {
    cached->second.shape.Replay(canvas, placed);
    return cached->second.drawn;
  }
  TGlyph glyph;
  if (!BuildGlyph(selector, glyph)) {
    // Selectors that name nothing are not cached: they cost a lookup and would let a document
    // grow the cache without end.
    return false;
  }
  glyph.shape.Replay(canvas, placed);
  const bool drawn = glyph.drawn;
  if (cachedCommands_ + glyph.shape.Count() <= kMaxCachedCommands) {
    cachedCommands_ += glyph.shape.Count() + 1;
    cache_.emplace(ByteString(selector), std::move(glyph));
  }
  return drawn;
}
