#include "colour/Functions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "filters/FilterChain.h"
#include "objects/Objects.h"

// What one function tree may still create: functions and bytes of decoded stream data.
struct TPDFFunctionBudget {
  int functions;
  size_t bytes;
};

namespace {

// Stitching functions nest and share sub-functions by reference; a cycle or a wide tree of
// shared references must not recurse forever or multiply decoded sample data without end.
constexpr int kMaxFunctionNesting = 16;
constexpr int kMaxFunctionCount = 1024;
constexpr size_t kMaxFunctionDataBytes = size_t{256} << 20;

std::unique_ptr<TPDFFunction> CreateFunction(const TPDFObject* object, int depth,
                                             TPDFFunctionBudget& budget);

// A numeric array entry of a function dictionary, references resolved; a non-number item is 0
// and a missing or mistyped entry gives an empty list.
std::vector<double> ReadNumbers(const TPDFDictionary& dictionary, ByteView key) {
  std::vector<double> values;
  const auto* array = PDFCast<TPDFArray>(dictionary.Get(key, true));
  if (array == nullptr) {
    return values;
  }
  values.reserve(static_cast<size_t>(array->Count()));
  for (TPDFObject* item : array->Items()) {
    const auto* number = PDFCast<TPDFNumeric>(ResolveReference(item));
    values.push_back(number != nullptr ? number->Value() : 0.0);
  }
  return values;
}

double ItemOr(const std::vector<double>& values, size_t index, double fallback) {
  return index < values.size() ? values[index] : fallback;
}

// Lower bound first, then upper, so a reversed interval gives its upper end (never UB as
// std::clamp would be).
long double Clamp(long double value, long double low, long double high) {
  if (value < low) {
    value = low;
  }
  if (value > high) {
    value = high;
  }
  return value;
}

// Maps x linearly from [x0, x1] to [y0, y1]; an interval of zero width maps everything to y0.
long double Interpolate(long double x, long double x0, long double x1, long double y0,
                        long double y1) {
  if (x1 == x0) {
    return y0;
  }
  return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

// Reads `count` bits (at most 32) most significant bit first; bits past the end read as 0.
uint32_t ReadBits(const ByteString& data, uint64_t bitPosition, int count) {
  uint32_t value = 0;
  for (int k = 0; k < count; ++k) {
    const uint64_t bit = bitPosition + static_cast<uint64_t>(k);
    const uint64_t byteIndex = bit >> 3;
    uint32_t bitValue = 0;
    if (byteIndex < data.size()) {
      bitValue = (static_cast<uint8_t>(data[byteIndex]) >> (7 - (bit & 7))) & 1u;
    }
    value = (value << 1) | bitValue;
  }
  return value;
}

[[noreturn]] void Fail(const char* what) {
  throw EParvellError(ByteString("Function evaluation failed: ") + what);
}

// The result of one calculator or exponential step stored as a 64-bit real; overflow, a zero
// divisor, a logarithm or root of a negative number all end in a value that is not finite.
double Finite(long double value) {
  const double result = static_cast<double>(value);
  if (!std::isfinite(result)) {
    Fail("arithmetic error");
  }
  return result;
}

}  // namespace

double ContentNumberValue(ByteView token) {
  size_t first = 0;
  size_t last = token.size();
  while (first < last && static_cast<uint8_t>(token[first]) <= 32) {
    ++first;
  }
  while (last > first && static_cast<uint8_t>(token[last - 1]) <= 32) {
    --last;
  }
  const ByteView text = token.substr(first, last - first);
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // One pass: an optional "-", digits, an optional "." and digits; any other text reads as 0.
  size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  at += negative ? 1 : 0;
  // The integer part is a 64-bit integer; longer digit runs saturate instead of wrapping.
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t integer = 0;
  for (; at < text.size() && isDigit(text[at]); ++at) {
    const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
    integer = integer > (kLimit - digit) / 10 ? kLimit : integer * 10 + digit;
  }
  // The first nine digits of the fraction count.
  bool point = false;
  uint64_t digits = 0;
  long double scale = 1;
  if (at < text.size() && text[at] == '.') {
    point = true;
    for (size_t taken = 0; ++at < text.size() && isDigit(text[at]); ++taken) {
      if (taken < 9) {
        digits = digits * 10 + static_cast<uint64_t>(text[at] - '0');
        scale *= 10;
      }
    }
  }
  if (at != text.size()) {
    return 0;
  }
  if (!point) {
    // One rounding of the integer either way.
    const auto value = static_cast<double>(integer);
    return negative ? -value : value;
  }
  const long double value =
      static_cast<long double>(integer) + static_cast<long double>(digits) / scale;
  return static_cast<double>(negative ? -value : value);
}

// ---------------------------------------------------------------------------------------------
// Base

TPDFFunction::TPDFFunction(const TPDFDictionary& dictionary, ByteString data)
    : data_(std::move(data)),
      dictionary_(&dictionary),
      domain_(ReadNumbers(dictionary, "Domain")),
      range_(ReadNumbers(dictionary, "Range")),
      inputCount_(static_cast<int>(domain_.size() / 2)),
      outputCount_(static_cast<int>(range_.size() / 2)) {}

// ---------------------------------------------------------------------------------------------
// Type 0: sampled

TPDFType0Function::TPDFType0Function(const TPDFDictionary& dictionary, ByteString data)
    : TPDFFunction(dictionary, std::move(data)),
      size_(ReadNumbers(dictionary, "Size")),
      bitsPerSample_(dictionary.GetInteger("BitsPerSample", 0)),
      order_(dictionary.GetInteger("Order", 1)),
      encode_(ReadNumbers(dictionary, "Encode")),
      decode_(ReadNumbers(dictionary, "Decode")) {}

void TPDFType0Function::Evaluate(std::vector<double>& inputs, std::vector<double>& outputs) {
  // 1 to 32 bits per sample keep the sample scale 2^bits - 1 positive and within 32 bits.
  if (bitsPerSample_ < 1 || bitsPerSample_ > 32) {
    Fail("sampled function with unusable BitsPerSample");
  }
  const auto m = static_cast<size_t>(inputCount_);
  const auto n = static_cast<size_t>(outputCount_);
  if (inputs.size() < m) {
    inputs.resize(m, 0.0);
  }
  // Sample index of the nearest grid point; Size entries are whole numbers of at least 1.
  // Positions are kept as long double, exact up to 2^64 and far past any real data length.
  long double position = 0;
  long double stride = 1;
  for (size_t i = 0; i < m; ++i) {
    const long double size = std::max<long double>(1, RoundHalfEven(ItemOr(size_, i, 1)));
    const long double x =
        Clamp(inputs[i], ItemOr(domain_, 2 * i, 0), ItemOr(domain_, 2 * i + 1, 0));
    inputs[i] = static_cast<double>(x);
    const long double e = Interpolate(x, ItemOr(domain_, 2 * i, 0), ItemOr(domain_, 2 * i + 1, 0),
                                      ItemOr(encode_, 2 * i, 0),
                                      ItemOr(encode_, 2 * i + 1, static_cast<double>(size - 1)));
    const long double index = static_cast<long double>(RoundHalfEven(Clamp(e, 0, size - 1)));
    position += index * stride;
    stride *= size;
  }
  const long double firstBit = position * static_cast<long double>(n) * bitsPerSample_;
  const long double dataBits = static_cast<long double>(data_.size()) * 8;
  const long double scale = std::ldexp(1.0L, bitsPerSample_) - 1;
  outputs.assign(n, 0.0);
  for (size_t j = 0; j < n; ++j) {
    const long double bit = firstBit + static_cast<long double>(j) * bitsPerSample_;
    uint32_t sample = 0;
    if (bit < dataBits) {
      sample = ReadBits(data_, static_cast<uint64_t>(bit), bitsPerSample_);
    }
    const long double low = ItemOr(decode_, 2 * j, range_[2 * j]);
    const long double high = ItemOr(decode_, 2 * j + 1, range_[2 * j + 1]);
    const long double value = Interpolate(sample, 0, scale, low, high);
    outputs[j] = static_cast<double>(Clamp(value, range_[2 * j], range_[2 * j + 1]));
  }
}

// ---------------------------------------------------------------------------------------------
// Type 2: exponential interpolation

TPDFType2Function::TPDFType2Function(const TPDFDictionary& dictionary)
    : TPDFFunction(dictionary, ByteString()),
      c0_(ReadNumbers(dictionary, "C0")),
      c1_(ReadNumbers(dictionary, "C1")) {
  if (dictionary.Get("C0", true) == nullptr) {
    c0_ = {0.0};
  }
  if (dictionary.Get("C1", true) == nullptr) {
    c1_ = {1.0};
  }
  if (const auto* exponent = PDFCast<TPDFNumeric>(dictionary.Get("N", true))) {
    exponent_ = exponent->Value();
  }
  if (range_.empty()) {
    outputCount_ = static_cast<int>(c0_.size());
  }
}

void TPDFType2Function::Evaluate(std::vector<double>& inputs, std::vector<double>& outputs) {
  const long double x = inputs.empty() ? 0.0 : inputs[0];
  const long double exponent = exponent_;
  if (x < 0 && exponent != std::trunc(exponent)) {
    Fail("negative base raised to a non-integer power");
  }
  const long double power = Finite(std::pow(x, exponent));
  const auto n = static_cast<size_t>(outputCount_);
  outputs.assign(n, 0.0);
  // Entries missing from a short C0 or C1 take the values of the default arrays.
  for (size_t i = 0; i < n; ++i) {
    const long double c0 = ItemOr(c0_, i, 0.0);
    const long double c1 = ItemOr(c1_, i, 1.0);
    outputs[i] = Finite(c0 + power * (c1 - c0));
  }
}

// ---------------------------------------------------------------------------------------------
// Type 3: stitching

TPDFType3Function::TPDFType3Function(const TPDFDictionary& dictionary, int depth,
                                     TPDFFunctionBudget& budget)
    : TPDFFunction(dictionary, ByteString()),
      bounds_(ReadNumbers(dictionary, "Bounds")),
      encode_(ReadNumbers(dictionary, "Encode")) {
  if (const auto* functions = PDFCast<TPDFArray>(dictionary.Get("Functions", true))) {
    for (TPDFObject* item : functions->Items()) {
      functions_.push_back(CreateFunction(ResolveReference(item), depth + 1, budget));
    }
  }
}

void TPDFType3Function::Evaluate(std::vector<double>& inputs, std::vector<double>& outputs) {
  if (inputs.empty()) {
    inputs.push_back(0.0);
  }
  const long double domainLow = ItemOr(domain_, 0, 0.0);
  const long double domainHigh = ItemOr(domain_, 1, 1.0);
  const long double x = Clamp(inputs[0], domainLow, domainHigh);
  // Intervals [Domain0, Bounds0), [Bounds0, Bounds1), ..., [Bounds(k-2), Domain1].
  size_t i = 0;
  while (i < bounds_.size() && x >= bounds_[i]) {
    ++i;
  }
  if (i >= functions_.size() || functions_[i] == nullptr) {
    // More bounds than functions, or a sub-function that could not be created: no outputs.
    outputs.clear();
    return;
  }
  const long double low = i == 0 ? domainLow : static_cast<long double>(bounds_[i - 1]);
  const long double high = i < bounds_.size() ? static_cast<long double>(bounds_[i]) : domainHigh;
  inputs[0] = static_cast<double>(
      Interpolate(x, low, high, ItemOr(encode_, 2 * i, 0.0), ItemOr(encode_, 2 * i + 1, 1.0)));
  functions_[i]->Evaluate(inputs, outputs);
}

// ---------------------------------------------------------------------------------------------
// Type 4: PostScript calculator

namespace {

enum : uint8_t { kTokenNumber, kTokenOperator, kTokenOpen, kTokenClose, kTokenIgnored };

enum : uint8_t {
  kOpAdd,
  kOpSub,
  kOpMul,
  kOpDiv,
  kOpIdiv,
  kOpMod,
  kOpNeg,
  kOpAbs,
  kOpCeiling,
  kOpFloor,
  kOpRound,
  kOpTruncate,
  kOpCvi,
  kOpCvr,
  kOpSqrt,
  kOpSin,
  kOpCos,
  kOpAtan,
  kOpExp,
  kOpLn,
  kOpLog,
  kOpEq,
  kOpNe,
  kOpGt,
  kOpGe,
  kOpLt,
  kOpLe,
  kOpAnd,
  kOpOr,
  kOpXor,
  kOpNot,
  kOpBitshift,
  kOpTrue,
  kOpFalse,
  kOpIf,
  kOpIfelse,
  kOpPop,
  kOpExch,
  kOpDup,
  kOpCopy,
  kOpIndex,
  kOpRoll
};

struct TOperatorName {
  const char* name;
  uint8_t op;
};

constexpr TOperatorName kOperators[] = {
    {"add", kOpAdd},         {"sub", kOpSub},     {"mul", kOpMul},     {"div", kOpDiv},
    {"idiv", kOpIdiv},       {"mod", kOpMod},     {"neg", kOpNeg},     {"abs", kOpAbs},
    {"ceiling", kOpCeiling}, {"floor", kOpFloor}, {"round", kOpRound}, {"truncate", kOpTruncate},
    {"cvi", kOpCvi},         {"cvr", kOpCvr},     {"sqrt", kOpSqrt},   {"sin", kOpSin},
    {"cos", kOpCos},         {"atan", kOpAtan},   {"exp", kOpExp},     {"ln", kOpLn},
    {"log", kOpLog},         {"eq", kOpEq},       {"ne", kOpNe},       {"gt", kOpGt},
    {"ge", kOpGe},           {"lt", kOpLt},       {"le", kOpLe},       {"and", kOpAnd},
    {"or", kOpOr},           {"xor", kOpXor},     {"not", kOpNot},     {"bitshift", kOpBitshift},
    {"true", kOpTrue},       {"false", kOpFalse}, {"if", kOpIf},       {"ifelse", kOpIfelse},
    {"pop", kOpPop},         {"exch", kOpExch},   {"dup", kOpDup},     {"copy", kOpCopy},
    {"index", kOpIndex},     {"roll", kOpRoll},
};

bool IsProgramSpace(char c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

constexpr long double kDegreesPerRadian = 180.0L / std::numbers::pi_v<long double>;

}  // namespace

TPDFType4Function::TPDFType4Function(const TPDFDictionary& dictionary, ByteString data)
    : TPDFFunction(dictionary, std::move(data)) {
  if (data_.size() > kMaxProgramSize) {
    programError_ = "calculator program too long";
    return;
  }
  ByteView program = data_;
  // White space before the opening brace is valid PDF; without skipping it the outer brace would
  // open a procedure that never runs and the function would return its inputs.
  while (!program.empty() && IsProgramSpace(program.front())) {
    program.remove_prefix(1);
  }
  if (!program.empty() && program.front() == '{') {
    program.remove_prefix(1);
  }
  const size_t lastBrace = program.rfind('}');
  if (lastBrace != ByteView::npos) {
    program = program.substr(0, lastBrace);
  } else if (!program.empty()) {
    program.remove_suffix(1);
  }
  Tokenize(program);
}

void TPDFType4Function::Tokenize(ByteView program) {
  std::vector<size_t> openBraces;
  size_t i = 0;
  while (i < program.size()) {
    const char c = program[i];
    if (IsProgramSpace(c)) {
      ++i;
      continue;
    }
    TToken token;
    if (c == '{') {
      token.kind = kTokenOpen;
      token.match = std::numeric_limits<size_t>::max();
      openBraces.push_back(tokens_.size());
      if (openBraces.size() > static_cast<size_t>(kMaxNesting)) {
        programError_ = "calculator program nested too deeply";
        tokens_.clear();
        return;
      }
      ++i;
    } else if (c == '}') {
      // A "}" without its "{" is read as an ignored word.
      token.kind = kTokenClose;
      if (!openBraces.empty()) {
        tokens_[openBraces.back()].match = tokens_.size();
        openBraces.pop_back();
      }
      ++i;
    } else {
      const size_t start = i;
      while (i < program.size() && !IsProgramSpace(program[i]) && program[i] != '{' &&
             program[i] != '}') {
        ++i;
      }
      const ByteView word = program.substr(start, i - start);
      if (word[0] < 'a' || word[0] > 'z') {
        token.kind = kTokenNumber;
        token.number = ContentNumberValue(word);
      } else {
        token.kind = kTokenIgnored;
        for (const TOperatorName& entry : kOperators) {
          if (word == entry.name) {
            token.kind = kTokenOperator;
            token.op = entry.op;
            break;
          }
        }
      }
    }
    tokens_.push_back(token);
  }
  // A procedure still open at the end runs to the end of the program.
  for (size_t open : openBraces) {
    tokens_[open].match = tokens_.size();
  }
}

inline double TPDFType4Function::Pop() {
  if (stack_.empty()) {
    return 0.0;
  }
  const double value = stack_.back();
  stack_.pop_back();
  return value;
}

inline int32_t TPDFType4Function::PopInteger() {
  return RoundHalfEven32(Pop());
}

inline void TPDFType4Function::PushExact(double value) {
  if (stack_.size() >= kMaxStackDepth) {
    Fail("calculator stack overflow");
  }
  if (!std::isfinite(value)) {
    Fail("arithmetic error");
  }
  stack_.push_back(value);
}

inline void TPDFType4Function::Push(long double value) {
  if (stack_.size() >= kMaxStackDepth) {
    Fail("calculator stack overflow");
  }
  stack_.push_back(Finite(value));
}

double TPDFType4Function::Trigonometric(uint8_t op, double first, double second) {
  if (trigonometry_.empty()) {
    trigonometry_.resize(kTrigonometrySets * kTrigonometryWays);
  }
  // Keyed by the bits of the arguments, so that -0 and 0 stay apart.
  const auto firstBits = std::bit_cast<uint64_t>(first);
  const auto secondBits = std::bit_cast<uint64_t>(second);
  uint64_t hash = (firstBits ^ (firstBits >> 32) ^ op) * 0x9E3779B97F4A7C15u;
  hash = (hash ^ secondBits ^ (secondBits >> 32)) * 0x9E3779B97F4A7C15u;
  TTrigonometryEntry* ways =
      trigonometry_.data() + (hash >> 48) % kTrigonometrySets * kTrigonometryWays;
  TTrigonometryEntry* free = nullptr;
  for (size_t way = 0; way < kTrigonometryWays; ++way) {
    TTrigonometryEntry& entry = ways[way];
    if (entry.op == op && entry.first == firstBits && entry.second == secondBits) {
      return entry.result;
    }
    if (free == nullptr && entry.op == kUnusedEntry) {
      free = &entry;
    }
  }
  if (free == nullptr) {
    free = &ways[trigonometryVictim_++ % kTrigonometryWays];
  }
  // Rounded to a 64-bit real here, as Push would: the results of finite arguments are finite.
  long double result = 0;
  if (op == kOpAtan) {
    result = std::atan2(static_cast<long double>(first), static_cast<long double>(second)) *
             kDegreesPerRadian;
    if (result < 0) {
      result += 360;
    }
    // A tiny negative angle plus 360 can round up to 360 itself.
    if (static_cast<double>(result) >= 360.0) {
      result = 0;
    }
  } else {
    const long double radians = static_cast<long double>(first) / kDegreesPerRadian;
    result = op == kOpSin ? std::sin(radians) : std::cos(radians);
  }
  *free = TTrigonometryEntry{firstBits, secondBits, static_cast<double>(result), op};
  return free->result;
}

void TPDFType4Function::Evaluate(std::vector<double>& inputs, std::vector<double>& outputs) {
  if (!programError_.empty()) {
    Fail(programError_.c_str());
  }
  // Every evaluation starts from an empty stack: values left over by an earlier evaluation must
  // not leak into this one or pile up over thousands of evaluations.
  stack_.clear();
  for (size_t i = 0; i < static_cast<size_t>(inputCount_); ++i) {
    PushExact(i < inputs.size() ? inputs[i] : 0.0);
  }
  // The procedure lists are members so that repeated evaluations reuse their storage.
  std::vector<size_t>& pending = pending_;
  std::vector<TFrame>& frames = frames_;
  pending.clear();
  frames.assign(1, TFrame{0, tokens_.size()});
  while (!frames.empty()) {
    TFrame& frame = frames.back();
    if (frame.position >= frame.end) {
      frames.pop_back();
      continue;
    }
    const size_t index = frame.position++;
    const TToken& token = tokens_[index];
    switch (token.kind) {
      case kTokenNumber:
        PushExact(token.number);
        break;
      case kTokenOpen:
        // The procedure is only collected here; "if" and "ifelse" decide whether it runs.
        pending.push_back(index);
        frame.position = std::min(token.match + 1, frame.end);
        break;
      case kTokenOperator:
        Execute(token.op, pending, frames);
        break;
      default:
        break;
    }
  }
  const auto n = static_cast<size_t>(outputCount_);
  outputs.assign(n, 0.0);
  for (size_t j = n; j > 0; --j) {
    outputs[j - 1] = Pop();
  }
}

void TPDFType4Function::Execute(uint8_t op, std::vector<size_t>& pending,
                                std::vector<TFrame>& frames) {
  switch (op) {
    case kOpAdd:
    case kOpSub:
    case kOpMul:
    case kOpDiv: {
      const long double b = Pop();
      const long double a = Pop();
      Push(op == kOpAdd ? a + b : op == kOpSub ? a - b : op == kOpMul ? a * b : a / b);
      break;
    }
    case kOpIdiv:
    case kOpMod: {
      // 64-bit so that -2147483648 idiv -1 does not overflow.
      const int64_t b = PopInteger();
      const int64_t a = PopInteger();
      if (b == 0) {
        Fail("integer division by zero");
      }
      Push(static_cast<long double>(op == kOpIdiv ? a / b : a % b));
      break;
    }
    case kOpNeg:
      Push(-static_cast<long double>(Pop()));
      break;
    case kOpAbs:
      Push(std::fabs(static_cast<long double>(Pop())));
      break;
    case kOpCeiling:
      Push(std::ceil(static_cast<long double>(Pop())));
      break;
    case kOpFloor:
      Push(std::floor(static_cast<long double>(Pop())));
      break;
    case kOpRound:
      // Halves to even; rint gives nearbyint's value for every input, without its cost.
      Push(std::rint(static_cast<long double>(Pop())));
      break;
    case kOpTruncate:
      Push(std::trunc(static_cast<long double>(Pop())));
      break;
    case kOpCvi:
      Push(PopInteger());
      break;
    case kOpCvr:
      PushExact(Pop());
      break;
    case kOpSqrt:
      Push(std::sqrt(static_cast<long double>(Pop())));
      break;
    case kOpSin:
      PushExact(Trigonometric(kOpSin, Pop(), 0));
      break;
    case kOpCos:
      PushExact(Trigonometric(kOpCos, Pop(), 0));
      break;
    case kOpAtan: {
      const double den = Pop();
      const double num = Pop();
      PushExact(Trigonometric(kOpAtan, num, den));
      break;
    }
    case kOpExp: {
      const long double exponent = Pop();
      const long double base = Pop();
      if (base < 0 && exponent != std::trunc(exponent)) {
        Fail("negative base raised to a non-integer power");
      }
      Push(std::pow(base, exponent));
      break;
    }
    case kOpLn:
    case kOpLog: {
      const long double a = Pop();
      if (a <= 0) {
        Fail("logarithm of a number that is not positive");
      }
      Push(op == kOpLn ? std::log(a) : std::log10(a));
      break;
    }
    case kOpEq:
    case kOpNe:
    case kOpGt:
    case kOpGe:
    case kOpLt:
    case kOpLe: {
      const double b = Pop();
      const double a = Pop();
      bool result = false;
      switch (op) {
        case kOpEq:
          result = a == b;
          break;
        case kOpNe:
          result = a != b;
          break;
        case kOpGt:
          result = a > b;
          break;
        case kOpGe:
          result = a >= b;
          break;
        case kOpLt:
          result = a < b;
          break;
        default:
          result = a <= b;
          break;
      }
      PushExact(result ? 1 : 0);
      break;
    }
    case kOpAnd:
    case kOpOr:
    case kOpXor: {
      const int32_t b = PopInteger();
      const int32_t a = PopInteger();
      Push(op == kOpAnd ? (a & b) : op == kOpOr ? (a | b) : (a ^ b));
      break;
    }
    case kOpNot:
      Push(~PopInteger());
      break;
    case kOpBitshift: {
      // Shifts of 32 places or more give 0 rather than the hardware's shift-count masking.
      const int32_t shift = PopInteger();
      const auto value = static_cast<uint32_t>(PopInteger());
      uint32_t result = 0;
      if (shift >= 0 && shift < 32) {
        result = value << shift;
      } else if (shift < 0 && shift > -32) {
        result = value >> -shift;
      }
      Push(static_cast<int32_t>(result));
      break;
    }
    case kOpTrue:
      PushExact(1);
      break;
    case kOpFalse:
      PushExact(0);
      break;
    case kOpIf:
    case kOpIfelse: {
      const bool condition = PopInteger() == 1;
      size_t chosen = std::numeric_limits<size_t>::max();
      if (op == kOpIf) {
        if (condition && !pending.empty()) {
          chosen = pending[0];
        }
      } else if (pending.size() >= 2) {
        chosen = condition ? pending[0] : pending[1];
      }
      pending.clear();
      if (chosen != std::numeric_limits<size_t>::max()) {
        frames.push_back(TFrame{chosen + 1, tokens_[chosen].match});
      }
      break;
    }
    case kOpPop:
      Pop();
      break;
    case kOpExch: {
      const double b = Pop();
      const double a = Pop();
      PushExact(b);
      PushExact(a);
      break;
    }
    case kOpDup: {
      const double a = Pop();
      PushExact(a);
      PushExact(a);
      break;
    }
    case kOpCopy: {
      // Values below the bottom of the stack read as 0, as popping an empty stack does.
      const int32_t count = PopInteger();
      if (count <= 0) {
        break;
      }
      if (static_cast<size_t>(count) > kMaxStackDepth) {
        Fail("calculator stack overflow");
      }
      const size_t size = stack_.size();
      for (size_t k = 0; k < static_cast<size_t>(count); ++k) {
        const size_t offset = static_cast<size_t>(count) - k;  // 1-based distance from the top
        PushExact(offset <= size ? stack_[size - offset] : 0.0);
      }
      break;
    }
    case kOpIndex: {
      const int32_t place = PopInteger();
      const size_t size = stack_.size();
      PushExact(place >= 0 && static_cast<size_t>(place) < size
                    ? stack_[size - 1 - static_cast<size_t>(place)]
                    : 0.0);
      break;
    }
    case kOpRoll: {
      const int32_t shift = PopInteger();
      const int32_t count = PopInteger();
      if (count <= 0) {
        break;
      }
      if (static_cast<size_t>(count) > kMaxStackDepth) {
        Fail("calculator stack overflow");
      }
      const auto n = static_cast<size_t>(count);
      if (stack_.size() < n) {
        stack_.insert(stack_.begin(), n - stack_.size(), 0.0);
      }
      // Positive shifts move values toward the top: a b c 3 1 roll gives c a b.
      const auto places =
          static_cast<size_t>(((static_cast<int64_t>(shift) % count) + count) % count);
      const auto first = stack_.end() - static_cast<std::ptrdiff_t>(n);
      std::rotate(first, first + static_cast<std::ptrdiff_t>(n - places), stack_.end());
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Factory

namespace {

std::unique_ptr<TPDFFunction> CreateFunction(const TPDFObject* object, int depth,
                                             TPDFFunctionBudget& budget) {
  if (depth > kMaxFunctionNesting || budget.functions <= 0) {
    return nullptr;
  }
  const TPDFDictionary* dictionary = PDFCast<TPDFDictionary>(object);
  const TPDFStream* stream = PDFCast<TPDFStream>(object);
  if (stream != nullptr) {
    dictionary = &stream->Dictionary();
  }
  if (dictionary == nullptr) {
    return nullptr;
  }
  const int32_t type = dictionary->GetInteger("FunctionType", -1);
  if (type != 0 && type != 2 && type != 3 && type != 4) {
    return nullptr;
  }
  --budget.functions;
  // Only sampled and calculator functions read their stream data.
  ByteString data;
  if (stream != nullptr && (type == 0 || type == 4)) {
    data = DecodeStreamFilters(*stream);
    if (data.size() > budget.bytes) {
      return nullptr;
    }
    budget.bytes -= data.size();
  }
  switch (type) {
    case 0:
      return std::make_unique<TPDFType0Function>(*dictionary, std::move(data));
    case 2:
      return std::make_unique<TPDFType2Function>(*dictionary);
    case 3:
      return std::make_unique<TPDFType3Function>(*dictionary, depth, budget);
    default:
      return std::make_unique<TPDFType4Function>(*dictionary, std::move(data));
  }
}

}  // namespace

std::unique_ptr<TPDFFunction> CreatePDFFunction(const TPDFObject* object) {
  TPDFFunctionBudget budget{kMaxFunctionCount, kMaxFunctionDataBytes};
  return CreateFunction(object, 0, budget);
}
