// PDF functions (ISO 32000-1, 7.10): sampled, exponential, stitching and PostScript calculator
// functions, used as the tint transforms of Separation and DeviceN colour spaces.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Base.h"

class TPDFObject;
class TPDFDictionary;
struct TPDFFunctionBudget;

// Value of a number token of content text or of a calculator program: only the bytes
// "0123456789.-" after trimming, at most one ".", a "-" only in front; anything else is 0.
// The integer part is a 64-bit integer (saturating), at most 9 fraction digits count.
double ContentNumberValue(ByteView token);

// Base of the four function types. A function is created once from its PDF object by
// CreatePDFFunction, owned by its caller (a colour space, a stitching function) and evaluated any
// number of times. Construction never throws; Evaluate throws EParvellError on an arithmetic
// failure or a malformed program, which ends the interpretation run that evaluates it.
class TPDFFunction {
 public:
  virtual ~TPDFFunction() = default;
  TPDFFunction(const TPDFFunction&) = delete;
  TPDFFunction& operator=(const TPDFFunction&) = delete;

  // Maps the inputs to the outputs; the outputs are resized by the function. Sampled functions
  // write the clamped inputs back, stitching functions replace the first input by its encoding.
  virtual void Evaluate(std::vector<double>& inputs, std::vector<double>& outputs) = 0;

  // m: half the number of /Domain entries; n: half the number of /Range entries (for an
  // exponential function without /Range, the length of C0).
  int InputCount() const { return inputCount_; }
  int OutputCount() const { return outputCount_; }
  const std::vector<double>& Domain() const { return domain_; }
  const std::vector<double>& Range() const { return range_; }

 protected:
  // Reads /Domain and /Range from the function dictionary; `data` is the decoded stream data
  // (empty for a dictionary function).
  TPDFFunction(const TPDFDictionary& dictionary, ByteString data);

  ByteString data_;
  const TPDFDictionary* dictionary_;  // not owned; belongs to the document's object store
  std::vector<double> domain_;
  std::vector<double> range_;
  int inputCount_ = 0;
  int outputCount_ = 0;
};

// Sampled function (type 0): nearest sample, no interpolation; samples are read on demand
// from the stream data, so an absurd /Size costs nothing.
class TPDFType0Function : public TPDFFunction {
 public:
  TPDFType0Function(const TPDFDictionary& dictionary, ByteString data);
  void Evaluate(std::vector<double>& inputs, std::vector<double>& outputs) override;

 private:
  std::vector<double> size_;
  int bitsPerSample_ = 0;
  int order_ = 1;
  std::vector<double> encode_;
  std::vector<double> decode_;
};

// Exponential interpolation function (type 2).
class TPDFType2Function : public TPDFFunction {
 public:
  explicit TPDFType2Function(const TPDFDictionary& dictionary);
  void Evaluate(std::vector<double>& inputs, std::vector<double>& outputs) override;

 private:
  std::vector<double> c0_;
  std::vector<double> c1_;
  double exponent_ = 1;
};

// Stitching function (type 3): owns its sub-functions (an entry may be none).
class TPDFType3Function : public TPDFFunction {
 public:
  // `depth` is the nesting depth of stitching functions, `budget` the number of functions the
  // whole tree may still create; both guard against reference cycles and exploding trees.
  TPDFType3Function(const TPDFDictionary& dictionary, int depth, TPDFFunctionBudget& budget);
  void Evaluate(std::vector<double>& inputs, std::vector<double>& outputs) override;

 private:
  std::vector<double> bounds_;
  std::vector<double> encode_;
  std::vector<std::unique_ptr<TPDFFunction>> functions_;
};

// PostScript calculator function (type 4). The program is split into tokens once; Evaluate
// runs it with an operand stack and procedure frames, never recursing, and every token is
// executed at most once per evaluation (the operator set has no loops), so a program always
// ends. Limits on program size, brace nesting and stack depth raise EParvellError.
class TPDFType4Function : public TPDFFunction {
 public:
  TPDFType4Function(const TPDFDictionary& dictionary, ByteString data);
  void Evaluate(std::vector<double>& inputs, std::vector<double>& outputs) override;

  // Longest program text, deepest brace nesting and deepest operand stack accepted.
  static constexpr size_t kMaxProgramSize = 1 << 20;
  static constexpr int kMaxNesting = 100;
  static constexpr size_t kMaxStackDepth = 65536;

 private:
  // One program token: a number, an operator code, a brace or an ignored word. For "{" `match`
  // is the index of its closing "}" (the token count when the program ends first).
  struct TToken {
    uint8_t kind = 0;
    uint8_t op = 0;
    double number = 0;
    size_t match = 0;
  };

  // A procedure being read: the next token and the end of its token range.
  struct TFrame {
    size_t position = 0;
    size_t end = 0;
  };

  // A sine, cosine or arc tangent already computed: the operator (kUnusedEntry for none), the
  // bits of the arguments and the result.
  static constexpr uint8_t kUnusedEntry = 0xFF;
  struct TTrigonometryEntry {
    uint64_t first = 0;
    uint64_t second = 0;
    double result = 0;
    uint8_t op = kUnusedEntry;
  };
  // Sets of the table and entries a set.
  static constexpr size_t kTrigonometrySets = 512;
  static constexpr size_t kTrigonometryWays = 4;

  void Tokenize(ByteView program);
  double Pop();
  int32_t PopInteger();
  // Pushes a result, rounded to a 64-bit real; a result that is not finite fails.
  void Push(long double value);
  // Pushes a value that is a 64-bit real already (a number of the program, a copy of a stack
  // value, a truth value): what Push does, without the detour through extended precision.
  void PushExact(double value);
  // The sine or cosine of an angle in degrees (`first`; `second` is 0), or the angle in degrees
  // of the arc tangent of first / second, by op. Programs take them of their inputs, which in an
  // image repeat, and the extended-precision functions are slow (the argument reduction of a
  // sine, the arc tangent instruction), so results are kept in a small table (allocated on first
  // use); each is the value computed afresh would be.
  double Trigonometric(uint8_t op, double first, double second);
  // Runs one operator; "if" and "ifelse" take from `pending` (indices of "{" tokens) and push
  // the chosen procedure onto `frames`.
  void Execute(uint8_t op, std::vector<size_t>& pending, std::vector<TFrame>& frames);

  std::vector<TToken> tokens_;
  ByteString programError_;  // set when the program breaks a limit; Evaluate then throws it
  std::vector<double> stack_;
  std::vector<size_t> pending_;
  std::vector<TFrame> frames_;
  std::vector<TTrigonometryEntry> trigonometry_;
  size_t trigonometryVictim_ = 0;  // picks the entry a full set gives up
};

// Function factory: a function dictionary or stream with /FunctionType 0, 2, 3 or 4 gives the
// matching function; any other type, a missing entry or another kind of object gives none.
// The caller resolves an indirect reference first. Stream data is decoded through its filters.
std::unique_ptr<TPDFFunction> CreatePDFFunction(const TPDFObject* object);
