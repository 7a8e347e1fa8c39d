// Type 2 charstrings (Adobe Technical Note #5177) into glyph outlines for TCFFFont.
#include <array>
#include <cmath>

#include "font/Cff.h"
#include "font/CharstringPath.h"

namespace {

// Type 2 charstring operators (#5177, Appendix A); ShortInt is the 16-bit number prefix.
enum class TType2Op : uint32_t {
  HStem = 1,
  VStem = 3,
  VMoveTo = 4,
  RLineTo = 5,
  HLineTo = 6,
  VLineTo = 7,
  RRCurveTo = 8,
  CallSubr = 10,
  Return = 11,
  Escape = 12,
  EndChar = 14,
  HStemHM = 18,
  HintMask = 19,
  CntrMask = 20,
  RMoveTo = 21,
  HMoveTo = 22,
  VStemHM = 23,
  RCurveLine = 24,
  RLineCurve = 25,
  VVCurveTo = 26,
  HHCurveTo = 27,
  ShortInt = 28,
  CallGSubr = 29,
  VHCurveTo = 30,
  HVCurveTo = 31,
};

// Two-byte Type 2 operators: 12 followed by these.
enum class TType2Escape : uint32_t {
  DotSection = 0,
  And = 3,
  Or = 4,
  Not = 5,
  Abs = 9,
  Add = 10,
  Sub = 11,
  Div = 12,
  Neg = 14,
  Eq = 15,
  Drop = 18,
  Put = 20,
  Get = 21,
  IfElse = 22,
  Random = 23,
  Mul = 24,
  Sqrt = 26,
  Dup = 27,
  Exch = 28,
  Index = 29,
  Roll = 30,
  HFlex = 34,
  Flex = 35,
  HFlex1 = 36,
  Flex1 = 37,
};

// 255 starts a 16.16 fixed number.
constexpr uint32_t kFixedPrefix = 255;
constexpr int32_t kMaxStack = 48;
constexpr int32_t kTransientSize = 32;

// Arithmetic results and 16.16 operands keep six decimals, as a six-decimal text of the value
// would.
double RoundToSixDecimals(double value) {
  const long double scaled = static_cast<long double>(value) * 1000000.0L;
  if (!std::isfinite(value) || std::fabs(scaled) >= 9.0e18L) {
    return std::isfinite(value) ? value : 0;
  }
  return static_cast<double>(static_cast<long double>(RoundHalfEven(scaled)) / 1000000.0L);
}

// Continue: go on; Return: end the subroutine; Ended: endchar; Failed: the glyph is damaged.
enum class TRun { Continue, Return, Ended, Failed };

// Interprets the charstrings of one glyph (with its subroutines and, through endchar, the
// components of an accented character) into a TCharstringPath.
class TType2Interpreter {
 public:
  TType2Interpreter(const TCFFFont& font, TCharstringPath& path) : font_(font), path_(path) {}

  // Runs the charstring of `glyph` with fresh stack, hint count and width state. Ended when the
  // charstring reached endchar.
  TRun RunGlyph(int32_t glyph, int32_t depth) {
    if (depth > kMaxCharstringDepth || glyph < 0 || glyph >= font_.GlyphCount()) {
      return TRun::Failed;
    }
    // Stems and the width belong to one charstring: the components of an accented character
    // declare their own, and their hintmasks are sized by their own stem counts.
    count_ = 0;
    stems_ = 0;
    widthPending_ = true;
    // A CID-keyed font's glyph calls the subroutines of its own font dictionary.
    local_ = &font_.LocalSubroutines(glyph);
    return Execute(font_.CharString(glyph), depth);
  }

 private:
  TRun Execute(ByteView code, int32_t depth);
  TRun Operator(ByteView code, size_t& pos, uint32_t op, int32_t depth);
  TRun Escape(uint32_t op);
  TRun EndChar(int32_t depth);
  TRun CallSubroutine(const TCFFFont::TSubroutines& subrs, int32_t depth);
  void Curve(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
    const double x1 = path_.X() + dx1;
    const double y1 = path_.Y() + dy1;
    const double x2 = x1 + dx2;
    const double y2 = y1 + dy2;
    path_.CurveTo(x1, y1, x2, y2, x2 + dx3, y2 + dy3);
  }
  void Line(double dx, double dy) { path_.LineTo(path_.X() + dx, path_.Y() + dy); }
  // The first stack-clearing operator may carry the advance width below its arguments; it is
  // dropped (widths come from the PDF).
  void TakeWidth(bool present) {
    if (widthPending_ && present && count_ > 0) {
      for (int32_t i = 1; i < count_; ++i) {
        stack_[i - 1] = stack_[i];
      }
      --count_;
    }
    widthPending_ = false;
  }
  bool Push(double value) {
    if (count_ >= kMaxStack) {
      return false;
    }
    stack_[count_++] = value;
    return true;
  }
  TRun HCurves(bool horizontalFirst);

  const TCFFFont& font_;
  // The outline being built; owned by the caller of RunGlyph.
  TCharstringPath& path_;
  const TCFFFont::TSubroutines* local_ = nullptr;
  std::array<double, kMaxStack> stack_{};
  int32_t count_ = 0;
  std::array<double, kTransientSize> transient_{};
  // Stems declared so far, also inside subroutines: they size the hintmask and cntrmask bytes.
  int32_t stems_ = 0;
  bool widthPending_ = true;
  // Operators and operands run for this glyph, against kMaxCharstringOperations.
  int32_t operations_ = 0;
  uint32_t randomState_ = 0x2545F491;
};

TRun TType2Interpreter::Execute(ByteView code, int32_t depth) {
  size_t pos = 0;
  while (pos < code.size()) {
    if (++operations_ > kMaxCharstringOperations) {
      return TRun::Failed;
    }
    const uint32_t b0 = static_cast<uint8_t>(code[pos++]);
    // Operands (#5177, Table 1): 32-246 one byte, 247-254 two bytes, 28 a 16-bit integer, 255 a
    // 16.16 fixed number. A number cut off by the end of the charstring is damage.
    if (b0 >= 32 || b0 == static_cast<uint32_t>(TType2Op::ShortInt)) {
      double value = 0;
      if (b0 <= 246 && b0 >= 32) {
        value = static_cast<double>(b0) - 139;
      } else if (b0 == static_cast<uint32_t>(TType2Op::ShortInt) || b0 == kFixedPrefix) {
        const size_t size = b0 == kFixedPrefix ? 4 : 2;
        if (pos + size > code.size()) {
          return TRun::Failed;
        }
        uint32_t raw = 0;
        for (size_t i = 0; i < size; ++i) {
          raw = (raw << 8) | static_cast<uint8_t>(code[pos++]);
        }
        value = b0 != kFixedPrefix ? static_cast<int16_t>(raw)
                                   : RoundToSixDecimals(static_cast<int32_t>(raw) / 65536.0);
      } else {
        if (pos >= code.size()) {
          return TRun::Failed;
        }
        const double w = static_cast<uint8_t>(code[pos++]);
        value = b0 <= 250 ? (static_cast<double>(b0) - 247) * 256 + w + 108
                          : -(static_cast<double>(b0) - 251) * 256 - w - 108;
      }
      if (!Push(value)) {
        return TRun::Failed;
      }
      continue;
    }
    const TRun run = Operator(code, pos, b0, depth);
    if (run == TRun::Return) {
      return TRun::Continue;
    }
    if (run != TRun::Continue) {
      return run;
    }
  }
  return TRun::Continue;
}

TRun TType2Interpreter::Operator(ByteView code, size_t& pos, uint32_t op, int32_t depth) {
  const double* s = stack_.data();
  switch (static_cast<TType2Op>(op)) {
    case TType2Op::HStem:      // hstem
    case TType2Op::VStem:      // vstem
    case TType2Op::HStemHM:    // hstemhm
    case TType2Op::VStemHM: {  // vstemhm
      TakeWidth(count_ % 2 == 1);
      stems_ += count_ / 2;
      count_ = 0;
      return TRun::Continue;
    }
    case TType2Op::HintMask:    // hintmask
    case TType2Op::CntrMask: {  // cntrmask
      // Arguments before a mask are vertical stems whose vstemhm was left out.
      TakeWidth(count_ % 2 == 1);
      stems_ += count_ / 2;
      count_ = 0;
      size_t maskBytes = (static_cast<size_t>(stems_) + 7) / 8;
      if (op == static_cast<uint32_t>(TType2Op::HintMask) && maskBytes == 0) {
        maskBytes = 1;
      }
      if (pos + maskBytes > code.size()) {
        return TRun::Failed;
      }
      pos += maskBytes;
      return TRun::Continue;
    }
    case TType2Op::RMoveTo:  // rmoveto
      TakeWidth(count_ > 2);
      if (count_ < 2) {
        return TRun::Failed;
      }
      path_.MoveTo(path_.X() + s[0], path_.Y() + s[1]);
      count_ = 0;
      return TRun::Continue;
    case TType2Op::HMoveTo:  // hmoveto
    case TType2Op::VMoveTo:  // vmoveto
      TakeWidth(count_ > 1);
      if (count_ < 1) {
        return TRun::Failed;
      }
      path_.MoveTo(path_.X() + (op == static_cast<uint32_t>(TType2Op::HMoveTo) ? s[0] : 0),
                   path_.Y() + (op == static_cast<uint32_t>(TType2Op::VMoveTo) ? s[0] : 0));
      count_ = 0;
      return TRun::Continue;
    case TType2Op::RLineTo:  // rlineto
      if (count_ < 2) {
        return TRun::Failed;
      }
      for (int32_t i = 0; i + 1 < count_; i += 2) {
        Line(s[i], s[i + 1]);
      }
      count_ = 0;
      return TRun::Continue;
    case TType2Op::HLineTo:    // hlineto
    case TType2Op::VLineTo: {  // vlineto
      if (count_ < 1) {
        return TRun::Failed;
      }
      bool horizontal = op == static_cast<uint32_t>(TType2Op::HLineTo);
      for (int32_t i = 0; i < count_; ++i) {
        Line(horizontal ? s[i] : 0, horizontal ? 0 : s[i]);
        horizontal = !horizontal;
      }
      count_ = 0;
      return TRun::Continue;
    }
    case TType2Op::RRCurveTo:  // rrcurveto
      if (count_ < 6) {
        return TRun::Failed;
      }
      for (int32_t i = 0; i + 5 < count_; i += 6) {
        Curve(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
      }
      count_ = 0;
      return TRun::Continue;
    case TType2Op::RCurveLine: {  // rcurveline: curves, then one line
      if (count_ < 8) {
        return TRun::Failed;
      }
      int32_t i = 0;
      for (; i + 7 < count_; i += 6) {
        Curve(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
      }
      Line(s[i], s[i + 1]);
      count_ = 0;
      return TRun::Continue;
    }
    case TType2Op::RLineCurve: {  // rlinecurve: lines, then one curve
      if (count_ < 8) {
        return TRun::Failed;
      }
      int32_t i = 0;
      for (; i + 7 < count_; i += 2) {
        Line(s[i], s[i + 1]);
      }
      Curve(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
      count_ = 0;
      return TRun::Continue;
    }
    case TType2Op::VVCurveTo:    // vvcurveto: dx1? {dya dxb dyb dyc}+
    case TType2Op::HHCurveTo: {  // hhcurveto: dy1? {dxa dxb dyb dxc}+
      if (count_ < 4) {
        return TRun::Failed;
      }
      int32_t i = 0;
      double first = 0;
      if (count_ % 4 == 1) {
        first = s[0];
        i = 1;
      }
      for (; i + 3 < count_; i += 4) {
        if (op == static_cast<uint32_t>(TType2Op::VVCurveTo)) {
          Curve(first, s[i], s[i + 1], s[i + 2], 0, s[i + 3]);
        } else {
          Curve(s[i], first, s[i + 1], s[i + 2], s[i + 3], 0);
        }
        first = 0;
      }
      count_ = 0;
      return TRun::Continue;
    }
    case TType2Op::VHCurveTo:  // vhcurveto
    case TType2Op::HVCurveTo:  // hvcurveto
      return HCurves(op == static_cast<uint32_t>(TType2Op::HVCurveTo));
    case TType2Op::CallSubr:  // callsubr
      return CallSubroutine(*local_, depth);
    case TType2Op::CallGSubr:  // callgsubr
      return CallSubroutine(font_.GlobalSubroutines(), depth);
    case TType2Op::Return:  // return
      return TRun::Return;
    case TType2Op::EndChar:  // endchar
      return EndChar(depth);
    case TType2Op::Escape: {
      if (pos >= code.size()) {
        return TRun::Failed;
      }
      return Escape(static_cast<uint8_t>(code[pos++]));
    }
    default:
      // Reserved operators: the charstring is not one this interpreter can trust.
      return TRun::Failed;
  }
}

// vhcurveto and hvcurveto: curves whose tangents alternate between vertical and horizontal;
// a fifth value in the last group is the last curve's final offset along the other axis.
TRun TType2Interpreter::HCurves(bool horizontalFirst) {
  if (count_ < 4) {
    return TRun::Failed;
  }
  const double* s = stack_.data();
  bool horizontal = horizontalFirst;
  for (int32_t i = 0; i + 3 < count_; i += 4) {
    const double last = (count_ - i == 5) ? s[i + 4] : 0;
    if (horizontal) {
      Curve(s[i], 0, s[i + 1], s[i + 2], last, s[i + 3]);
    } else {
      Curve(0, s[i], s[i + 1], s[i + 2], s[i + 3], last);
    }
    horizontal = !horizontal;
  }
  count_ = 0;
  return TRun::Continue;
}

TRun TType2Interpreter::CallSubroutine(const TCFFFont::TSubroutines& subrs, int32_t depth) {
  if (count_ < 1) {
    return TRun::Failed;
  }
  // Nesting is bounded so that a subroutine calling itself ends instead of exhausting the stack.
  if (depth >= kMaxCharstringDepth) {
    return TRun::Failed;
  }
  const double number = stack_[--count_] + subrs.bias;
  // A subroutine the font lacks draws nothing in its place.
  if (!(number >= 0 && number < static_cast<double>(subrs.items.size()))) {
    return TRun::Continue;
  }
  return Execute(subrs.items[static_cast<size_t>(number)], depth + 1);
}

// endchar, with four arguments the accented character of StandardEncoding codes bchar and achar
// placed at (adx, ady) (the seac of Type 1, #5177 Appendix C).
TRun TType2Interpreter::EndChar(int32_t depth) {
  TakeWidth(count_ == 1 || count_ == 5);
  path_.Close();
  if (count_ >= 4) {
    const double adx = stack_[count_ - 4];
    const double ady = stack_[count_ - 3];
    const double bchar = stack_[count_ - 2];
    const double achar = stack_[count_ - 1];
    const int32_t base =
        (bchar >= 0 && bchar < 256) ? font_.StandardGlyph(static_cast<int32_t>(bchar)) : -1;
    const int32_t accent =
        (achar >= 0 && achar < 256) ? font_.StandardGlyph(static_cast<int32_t>(achar)) : -1;
    if (base >= 0 && accent >= 0) {
      // Each component is a glyph of its own: its stems and width start afresh.
      path_.MoveTo(0, 0);
      if (RunGlyph(base, depth + 1) == TRun::Failed) {
        return TRun::Failed;
      }
      path_.MoveTo(adx, ady);
      if (RunGlyph(accent, depth + 1) == TRun::Failed) {
        return TRun::Failed;
      }
    }
  }
  count_ = 0;
  path_.Close();
  return TRun::Ended;
}

TRun TType2Interpreter::Escape(uint32_t op) {
  double* s = stack_.data();
  // Operand counts of the arithmetic and storage operators (#5177, 4.4 and 4.5).
  int32_t needed = 0;
  switch (static_cast<TType2Escape>(op)) {
    case TType2Escape::Not:
    case TType2Escape::Abs:
    case TType2Escape::Neg:
    case TType2Escape::Drop:
    case TType2Escape::Sqrt:
    case TType2Escape::Dup:
      needed = 1;
      break;
    case TType2Escape::And:
    case TType2Escape::Or:
    case TType2Escape::Add:
    case TType2Escape::Sub:
    case TType2Escape::Div:
    case TType2Escape::Eq:
    case TType2Escape::Put:
    case TType2Escape::Mul:
    case TType2Escape::Exch:
    case TType2Escape::Roll:
      needed = 2;
      break;
    case TType2Escape::IfElse:
      needed = 4;
      break;
    case TType2Escape::Get:
    case TType2Escape::Index:
      needed = 1;
      break;
    default:
      break;
  }
  if (count_ < needed) {
    return TRun::Failed;
  }
  double* top = s + count_;
  switch (static_cast<TType2Escape>(op)) {
    case TType2Escape::DotSection:  // dotsection, deprecated: nothing
      count_ = 0;
      return TRun::Continue;
    case TType2Escape::And:  // and
      top[-2] = (top[-2] != 0 && top[-1] != 0) ? 1 : 0;
      --count_;
      return TRun::Continue;
    case TType2Escape::Or:  // or
      top[-2] = (top[-2] != 0 || top[-1] != 0) ? 1 : 0;
      --count_;
      return TRun::Continue;
    case TType2Escape::Not:  // not
      top[-1] = top[-1] == 0 ? 1 : 0;
      return TRun::Continue;
    case TType2Escape::Abs:  // abs
      top[-1] = std::fabs(top[-1]);
      return TRun::Continue;
    case TType2Escape::Add:  // add
      top[-2] = RoundToSixDecimals(top[-2] + top[-1]);
      --count_;
      return TRun::Continue;
    case TType2Escape::Sub:  // sub
      top[-2] = RoundToSixDecimals(top[-2] - top[-1]);
      --count_;
      return TRun::Continue;
    case TType2Escape::Div:  // div; a zero divisor gives 0
      top[-2] = top[-1] == 0 ? 0 : RoundToSixDecimals(top[-2] / top[-1]);
      --count_;
      return TRun::Continue;
    case TType2Escape::Neg:  // neg
      top[-1] = -top[-1];
      return TRun::Continue;
    case TType2Escape::Eq:  // eq
      top[-2] = top[-2] == top[-1] ? 1 : 0;
      --count_;
      return TRun::Continue;
    case TType2Escape::Drop:  // drop
      --count_;
      return TRun::Continue;
    case TType2Escape::Put: {  // put: val i
      const double index = top[-1];
      if (index >= 0 && index < kTransientSize) {
        transient_[static_cast<size_t>(index)] = top[-2];
      }
      count_ -= 2;
      return TRun::Continue;
    }
    case TType2Escape::Get: {  // get: i
      const double index = top[-1];
      top[-1] = (index >= 0 && index < kTransientSize) ? transient_[static_cast<size_t>(index)] : 0;
      return TRun::Continue;
    }
    case TType2Escape::IfElse:  // ifelse: s1 s2 v1 v2 -> v1 <= v2 ? s1 : s2
      top[-4] = top[-2] <= top[-1] ? top[-4] : top[-3];
      count_ -= 3;
      return TRun::Continue;
    case TType2Escape::Random: {  // random: a value in (0, 1]; a fixed sequence keeps renders
                                  // repeatable
      randomState_ = randomState_ * 1103515245u + 12345u;
      return Push(RoundToSixDecimals(((randomState_ >> 8) % 1000000 + 1) / 1000000.0))
                 ? TRun::Continue
                 : TRun::Failed;
    }
    case TType2Escape::Mul:  // mul
      top[-2] = RoundToSixDecimals(top[-2] * top[-1]);
      --count_;
      return TRun::Continue;
    case TType2Escape::Sqrt:  // sqrt
      top[-1] = top[-1] < 0 ? 0 : RoundToSixDecimals(std::sqrt(top[-1]));
      return TRun::Continue;
    case TType2Escape::Dup:  // dup
      return Push(top[-1]) ? TRun::Continue : TRun::Failed;
    case TType2Escape::Exch:  // exch
      std::swap(top[-1], top[-2]);
      return TRun::Continue;
    case TType2Escape::Index: {  // index: the element i below the index operand; a negative i
                                 // copies the top
      const double i = top[-1];
      int32_t position = count_ - 2;
      if (i > 0) {
        position = i < count_ - 1 ? count_ - 2 - static_cast<int32_t>(i) : -1;
      }
      if (position < 0) {
        return TRun::Failed;
      }
      top[-1] = s[position];
      return TRun::Continue;
    }
    case TType2Escape::Roll: {  // roll: n j -> the top n elements rotated by j toward the top
      const double n = top[-2];
      const double j = top[-1];
      count_ -= 2;
      if (!(n >= 0 && n <= count_) || !std::isfinite(j)) {
        return TRun::Failed;
      }
      const int32_t size = static_cast<int32_t>(n);
      if (size > 0) {
        int32_t shift = static_cast<int32_t>(std::fmod(j, size));
        if (shift < 0) {
          shift += size;
        }
        std::array<double, kMaxStack> rolled{};
        double* first = s + count_ - size;
        for (int32_t k = 0; k < size; ++k) {
          rolled[(k + shift) % size] = first[k];
        }
        std::copy(rolled.begin(), rolled.begin() + size, first);
      }
      return TRun::Continue;
    }
    case TType2Escape::HFlex:  // hflex: dx1 dx2 dy2 dx3 dx4 dx5 dx6
      if (count_ < 7) {
        return TRun::Failed;
      }
      Curve(s[0], 0, s[1], s[2], s[3], 0);
      Curve(s[4], 0, s[5], -s[2], s[6], 0);
      count_ = 0;
      return TRun::Continue;
    case TType2Escape::Flex:  // flex: six offset pairs and the depth
      if (count_ < 13) {
        return TRun::Failed;
      }
      Curve(s[0], s[1], s[2], s[3], s[4], s[5]);
      Curve(s[6], s[7], s[8], s[9], s[10], s[11]);
      count_ = 0;
      return TRun::Continue;
    case TType2Escape::HFlex1:  // hflex1: dx1 dy1 dx2 dy2 dx3 dx4 dx5 dy5 dx6
      if (count_ < 9) {
        return TRun::Failed;
      }
      Curve(s[0], s[1], s[2], s[3], s[4], 0);
      Curve(s[5], 0, s[6], s[7], s[8], -(s[1] + s[3] + s[7]));
      count_ = 0;
      return TRun::Continue;
    case TType2Escape::Flex1: {  // flex1: five offset pairs and d6 along the flex's longer axis
      if (count_ < 11) {
        return TRun::Failed;
      }
      const double dx = s[0] + s[2] + s[4] + s[6] + s[8];
      const double dy = s[1] + s[3] + s[5] + s[7] + s[9];
      const bool horizontal = std::fabs(dx) > std::fabs(dy);
      Curve(s[0], s[1], s[2], s[3], s[4], s[5]);
      Curve(s[6], s[7], s[8], s[9], horizontal ? s[10] : -dx, horizontal ? -dy : s[10]);
      count_ = 0;
      return TRun::Continue;
    }
    default:
      return TRun::Failed;
  }
}

}  // namespace

bool TCFFFont::BuildGlyph(int32_t glyph, TPDFGenericShape& shape) const {
  if (glyph < 0 || glyph >= GlyphCount()) {
    return false;
  }
  TCharstringPath path(GlyphScale(glyph));
  TType2Interpreter interpreter(*this, path);
  const TRun run = interpreter.RunGlyph(glyph, 0);
  if (run == TRun::Failed) {
    return false;
  }
  path.Close();
  shape = path.Shape();
  return run == TRun::Ended;
}
