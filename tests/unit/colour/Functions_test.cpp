#include "colour/Functions.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "objects/Objects.h"

namespace {

// Builds function objects in a store of its own; indirect objects are registered by number so
// that references inside the functions resolve.
class FunctionsTest : public ::testing::Test {
 protected:
  FunctionsTest() {
    store_.SetLookupHandler([this](const TPDFIndRef&, int32_t number, int32_t) -> TPDFObject* {
      const auto found = indirect_.find(number);
      return found != indirect_.end() ? found->second : nullptr;
    });
  }

  TPDFDictionary* Dictionary(ByteView text) {
    auto* dictionary = PDFCast<TPDFDictionary>(store_.ParseText(text));
    EXPECT_NE(dictionary, nullptr) << text;
    return dictionary;
  }

  // A function stream: the dictionary text and the (unfiltered) stream data.
  TPDFStream* Stream(ByteView dictionaryText, ByteString data) {
    TPDFStream* stream = store_.NewStream(std::move(data));
    stream->SetDictionary(Dictionary(dictionaryText));
    return stream;
  }

  // Makes `object` the indirect object `number 0 R`.
  void Register(int32_t number, TPDFObject* object) {
    object->MarkIndirect(number, 0);
    indirect_[number] = object;
  }

  std::unique_ptr<TPDFFunction> Calculator(ByteView domainAndRange, ByteString program) {
    return CreatePDFFunction(
        Stream("<< /FunctionType 4 " + ByteString(domainAndRange) + " >>", std::move(program)));
  }

  static std::vector<double> Eval(TPDFFunction& function, std::vector<double> inputs) {
    std::vector<double> outputs;
    function.Evaluate(inputs, outputs);
    return outputs;
  }

  TPDFStructure store_;
  std::map<int32_t, TPDFObject*> indirect_;
};

// Numbers of content streams: an optional minus, digits, an optional point and digits (the
// first nine of the fraction count); anything else reads as 0.
TEST(ContentNumberValueTest, ReadsContentNumbers) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"0", 0},
      {"12", 12},
      {"-3", -3},
      {"12.5", 12.5},
      {"-.5", -0.5},
      {".25", 0.25},
      {"7.", 7},
      {".", 0},
      {"", 0},
      {" \t4.5\r\n", 4.5},
      {"0.1234567891", 0.123456789},
      {"1.2.3", 0},
      {"1-2", 0},
      {"--1", 0},
      {"+5", 0},
      {"1e3", 0},
      {"99999999999999999999999", 9223372036854775807.0},
      {"9007199254740993", 9007199254740992.0},  // rounded once, to even
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContentNumberValue(c.text), c.value) << c.text;
  }
  EXPECT_TRUE(std::signbit(ContentNumberValue("-")));
  EXPECT_TRUE(std::signbit(ContentNumberValue("-0.0")));
  // The fraction is added in extended precision and rounded once.
  EXPECT_EQ(ContentNumberValue("0.1"), static_cast<double>(1.0L / 10.0L));
  EXPECT_EQ(ContentNumberValue("-123.456"), static_cast<double>(-(123.0L + 456.0L / 1000.0L)));
}

TEST_F(FunctionsTest, FactoryAcceptsOnlyTheFourTypes) {
  EXPECT_NE(CreatePDFFunction(Dictionary("<< /FunctionType 2 /Domain [0 1] >>")), nullptr);
  EXPECT_NE(CreatePDFFunction(Stream("<< /FunctionType 4 /Domain [0 1] >>", "{ }")), nullptr);
  EXPECT_EQ(CreatePDFFunction(Dictionary("<< /FunctionType 1 /Domain [0 1] >>")), nullptr);
  EXPECT_EQ(CreatePDFFunction(Dictionary("<< /Domain [0 1] /C0 [0] >>")), nullptr);
  EXPECT_EQ(CreatePDFFunction(store_.ParseText("[ /FunctionType 2 ]")), nullptr);
  EXPECT_EQ(CreatePDFFunction(nullptr), nullptr);
}

// Sampled functions read the nearest sample; rows give input -> output for one 1-in, 1-out
// function each.
TEST_F(FunctionsTest, SampledNearestSampleWithBitWidthsEncodeAndDecode) {
  struct Row {
    const char* dictionary;
    ByteString samples;
    double input;
    double expected;
  };
  const char* eightBit =
      "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>";
  // 12-bit samples 0x000, 0x800, 0xFFF straddle byte boundaries.
  const char* twelveBit =
      "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 12 >>";
  const ByteString twelveBitData("\x00\x08\x00\xFF\xF0", 5);
  // Encode [3 0] reverses the sample order, Decode [1 0] inverts the sample scale.
  const char* encoded =
      "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8"
      " /Encode [3 0] /Decode [1 0] >>";
  const ByteString fourSamples("\x00\x55\xAA\xFF", 4);
  const Row rows[] = {
      {eightBit, ByteString("\x00\xFF", 2), 0.0, 0.0},
      {eightBit, ByteString("\x00\xFF", 2), 0.5, 0.0},  // 0.5 rounds to sample 0 (half to even)
      {eightBit, ByteString("\x00\xFF", 2), 0.51, 1.0},
      {eightBit, ByteString("\x00\xFF", 2), 7.0, 1.0},  // clamped to the domain
      {twelveBit, twelveBitData, 0.0, 0.0},
      {twelveBit, twelveBitData, 0.5, 2048.0 / 4095.0},
      {twelveBit, twelveBitData, 1.0, 1.0},
      {encoded, fourSamples, 0.0, 0.0},                  // sample 3 = 255, decoded to 0
      {encoded, fourSamples, 1.0, 1.0},                  // sample 0 = 0, decoded to 1
      {encoded, fourSamples, 0.4, 1.0 - 170.0 / 255.0},  // 0.4 -> 1.8 -> sample 2
      // Samples beyond the end of the data read as 0: sample 3 is missing.
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8 >>",
       ByteString("\xFF\xFF", 2), 1.0, 0.0},
      // Decoded values are clamped to the range.
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 0.5] /Size [2] /BitsPerSample 8"
       " /Decode [0 1] >>",
       ByteString("\x00\xFF", 2), 1.0, 0.5},
  };
  for (const Row& row : rows) {
    auto function = CreatePDFFunction(Stream(row.dictionary, row.samples));
    ASSERT_NE(function, nullptr);
    std::vector<double> inputs{row.input};
    std::vector<double> outputs;
    function->Evaluate(inputs, outputs);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_DOUBLE_EQ(outputs[0], row.expected) << row.dictionary << " at " << row.input;
  }
}

TEST_F(FunctionsTest, SampledTwoInputsTwoOutputsAndClampedInputsWrittenBack) {
  // Grid (e0, e1) -> (a, b): (0,0) 10 20, (1,0) 30 40, (0,1) 50 60, (1,1) 70 80.
  auto function = CreatePDFFunction(Stream(
      "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 255 0 255] /Size [2 2] /BitsPerSample 8 >>",
      ByteString("\x0A\x14\x1E\x28\x32\x3C\x46\x50", 8)));
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(Eval(*function, {1, 0}), (std::vector<double>{30, 40}));
  EXPECT_EQ(Eval(*function, {0, 1}), (std::vector<double>{50, 60}));
  std::vector<double> inputs{2, -1};
  std::vector<double> outputs;
  function->Evaluate(inputs, outputs);
  EXPECT_EQ(outputs, (std::vector<double>{30, 40}));
  EXPECT_EQ(inputs, (std::vector<double>{1, 0}));
}

TEST_F(FunctionsTest, SampledWithAbsurdSizeReadsOnlyThePresentData) {
  auto function =
      CreatePDFFunction(Stream("<< /FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1] /Size "
                               "[1000000000 1000000000 1000000000]"
                               " /BitsPerSample 32 >>",
                               ByteString("\xFF\xFF\xFF\xFF", 4)));
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(Eval(*function, {0, 0, 0}), (std::vector<double>{1}));
  EXPECT_EQ(Eval(*function, {1, 1, 1}), (std::vector<double>{0}));
}

TEST_F(FunctionsTest, SampledWithUnusableBitsPerSampleFailsOnEvaluation) {
  for (const char* bits : {"0", "33", "-8"}) {
    auto function = CreatePDFFunction(
        Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample " +
                   ByteString(bits) + " >>",
               ByteString("\x00\xFF", 2)));
    ASSERT_NE(function, nullptr);
    EXPECT_THROW(Eval(*function, {0.5}), EParvellError) << bits;
  }
}

TEST_F(FunctionsTest, Exponential) {
  struct Row {
    const char* dictionary;
    double input;
    std::vector<double> expected;
  };
  const Row rows[] = {
      {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>", 0.3, {0, 0, 0, 0.3}},
      {"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>", 0.5, {0.25}},
      {"<< /FunctionType 2 /Domain [0 1] /C0 [1 0] /C1 [0 2] /N 2 >>", 0.5, {0.75, 0.5}},
      // Defaults C0 [0], C1 [1]; the input is not clamped to the domain.
      {"<< /FunctionType 2 /Domain [0 1] /N 2 >>", 3.0, {9}},
      // Range fixes the number of outputs; entries missing from C0 and C1 are 0 and 1.
      {"<< /FunctionType 2 /Domain [0 1] /Range [0 1 0 1] /C0 [0.5] /C1 [1] /N 1 >>",
       0.5,
       {0.75, 0.5}},
  };
  for (const Row& row : rows) {
    auto function = CreatePDFFunction(Dictionary(row.dictionary));
    ASSERT_NE(function, nullptr);
    const std::vector<double> outputs = Eval(*function, {row.input});
    ASSERT_EQ(outputs.size(), row.expected.size()) << row.dictionary;
    for (size_t i = 0; i < outputs.size(); ++i) {
      EXPECT_DOUBLE_EQ(outputs[i], row.expected[i]) << row.dictionary << " output " << i;
    }
  }
  auto root = CreatePDFFunction(Dictionary("<< /FunctionType 2 /Domain [-1 1] /N 0.5 >>"));
  EXPECT_THROW(Eval(*root, {-0.25}), EParvellError);
  auto inverse = CreatePDFFunction(Dictionary("<< /FunctionType 2 /Domain [0 1] /N -1 >>"));
  EXPECT_THROW(Eval(*inverse, {0}), EParvellError);
}

TEST_F(FunctionsTest, StitchingChoosesTheIntervalAndEncodes) {
  // Sub-function 0 is the identity, sub-function 1 maps t to 10 + 10 t; the second is indirect.
  TPDFDictionary* second = Dictionary("<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] >>");
  Register(7, second);
  auto function = CreatePDFFunction(
      Dictionary("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1]"
                 " /Functions [ << /FunctionType 2 /Domain [0 1] >> 7 0 R ] >>"));
  ASSERT_NE(function, nullptr);
  const struct {
    double input;
    double expected;
  } rows[] = {
      {0.49, 0.98},             // sub-function 0, encoded from [0, 0.5)
      {0.5, 10},                // a bound starts the next interval
      {0.75, 15},   {1.0, 20},  // the last interval includes its upper end
      {1.2, 20},                // clamped to the domain
      {-1, 0},
  };
  for (const auto& row : rows) {
    const std::vector<double> outputs = Eval(*function, {row.input});
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_DOUBLE_EQ(outputs[0], row.expected) << row.input;
  }
}

TEST_F(FunctionsTest, StitchingThatContainsItselfEndsWithoutOutputs) {
  TPDFDictionary* looping =
      Dictionary("<< /FunctionType 3 /Domain [0 1] /Bounds [] /Functions [ 9 0 R ] >>");
  Register(9, looping);
  auto function = CreatePDFFunction(looping);
  ASSERT_NE(function, nullptr);
  EXPECT_TRUE(Eval(*function, {0.5}).empty());
}

// Calculator programs: one input, the given number of outputs.
TEST_F(FunctionsTest, CalculatorPrograms) {
  struct Row {
    const char* program;
    double input;
    std::vector<double> expected;
  };
  const Row rows[] = {
      {"{ 0 exch 0 0 }", 0.6, {0, 0.6, 0, 0}},
      {"{ 1 exch sub }", 0.25, {0.75}},
      {"{ 1 1 atan }", 0, {45}},
      {"{ 0 -1 atan }", 0, {180}},
      {"{ -1 0 atan }", 0, {270}},
      {"{ 1 -1 bitshift }", 0, {0}},
      {"{ 1 3 bitshift }", 0, {8}},
      {"{ -1 -28 bitshift }", 0, {15}},  // right shifts fill with zeros
      {"{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", 0.7, {1}},
      {"{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", 0.3, {0}},
      {"{ dup 0.5 lt { pop 0.25 } if }", 0.2, {0.25}},
      {"{ dup 0.5 lt { pop 0.25 } if }", 0.8, {0.8}},
      {"{ pop true { true { 7 } if } if }", 0, {7}},  // nested procedures
      {"{ pop 1 2 3 3 1 roll }", 0, {3, 1, 2}},
      {"{ pop 1 2 3 3 -1 roll }", 0, {2, 3, 1}},
      {"{ pop 1 2 3 3 4 roll }", 0, {3, 1, 2}},  // 4 places in 3 values is 1 place
      {"{ pop 10 20 30 2 index }", 0, {10, 20, 30, 10}},
      {"{ pop 1 2 2 copy }", 0, {1, 2, 1, 2}},
      {"{ pop -7 2 idiv -7 2 mod }", 0, {-3, -1}},
      {"{ pop 1 not 0 not }", 0, {-2, -1}},
      {"{ pop 2.5 round 3.5 cvi -2.5 truncate -2.5 floor -2.5 ceiling }", 0, {2, 4, -2, -3, -2}},
      {"{ pop 90 sin 180 cos 16 sqrt }", 0, {1, -1, 4}},
      // One argument to sine and cosine, one numerator over two denominators.
      {"{ pop 90 sin 90 cos 1 2 atan 1 3 atan }",
       0,
       {1, 0, 26.565051177077990, 18.434948822922010}},
      {"{ pop 2 10 exp 100 log 1 ln }", 0, {1024, 2, 0}},
      {"{ pop 12 10 and 12 10 or 12 10 xor }", 0, {8, 14, 6}},
      {"{ 0.5 eq 1 2 ne 2 2 ge 1 2 le }", 0.5, {1, 1, 1, 1}},
      {"{ pop 1 2 exch 3 dup pop }", 0, {2, 1, 3}},
      // Unknown words are ignored; tokens that do not start with a lower-case letter are
      // numbers, and text that is not a number is 0.
      {"{ 1 exch frobnicate sub }", 0.25, {0.75}},
      {"{ pop 1e3 +5 .5 -.5 }", 0, {0, 0, 0.5, -0.5}},
      // White space before the outer brace does not disable the program.
      {"  \n{ 1 exch sub }\n", 0.25, {0.75}},
      // Popping an empty stack gives 0.
      {"{ pop add 5 add }", 0, {5}},
      {"{ pop }", 0, {0, 0}},
  };
  for (const Row& row : rows) {
    const int n = static_cast<int>(row.expected.size());
    ByteString range;
    for (int i = 0; i < n; ++i) {
      range += " -1000 1000";
    }
    auto function = Calculator("/Domain [0 1] /Range [" + range + " ]", row.program);
    ASSERT_NE(function, nullptr);
    const std::vector<double> outputs = Eval(*function, {row.input});
    ASSERT_EQ(outputs.size(), row.expected.size()) << row.program;
    for (size_t i = 0; i < outputs.size(); ++i) {
      EXPECT_NEAR(outputs[i], row.expected[i], 1e-12) << row.program << " output " << i;
    }
  }
}

// Sines, cosines and arc tangents are kept for arguments met again: every result is the one a
// function that has met no other argument gives, whatever came before (more arguments than are
// kept, the sine and the cosine of one argument, 0 and -0).
TEST_F(FunctionsTest, CalculatorTrigonometryOfRepeatedArguments) {
  const ByteView domainAndRange = "/Domain [-1000 1000] /Range [-1 1 -1 1 0 360 0 360]";
  const ByteString program = "{ 360 mul dup sin exch cos 2 copy atan 2 index 2 index exch atan }";
  std::vector<double> inputs = {0.0, -0.0, 1e-300, -1e-300, 0.25, -0.25, 0.5};
  // Four results an input: more than the table keeps.
  for (int i = 0; i < 1000; ++i) {
    inputs.push_back(i / 999.0);
  }
  const auto shared = Calculator(domainAndRange, program);
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t k = 0; k < inputs.size(); ++k) {
      const double x = inputs[pass == 0 ? k : inputs.size() - 1 - k];
      const auto fresh = Calculator(domainAndRange, program);
      const std::vector<double> expected = Eval(*fresh, {x});
      const std::vector<double> outputs = Eval(*shared, {x});
      ASSERT_EQ(outputs.size(), 4u);
      for (size_t j = 0; j < 4; ++j) {
        // Compared bit for bit, so that -0 and 0 differ.
        ASSERT_EQ(std::bit_cast<uint64_t>(outputs[j]), std::bit_cast<uint64_t>(expected[j]))
            << x << " output " << j << " pass " << pass;
      }
    }
  }
  // sin -0 is -0, and the arc tangent of -0 / 1 is -0 degrees.
  EXPECT_TRUE(std::signbit(Eval(*shared, {-0.0})[0]));
  EXPECT_TRUE(std::signbit(Eval(*shared, {-0.0})[2]));
  EXPECT_FALSE(std::signbit(Eval(*shared, {0.0})[0]));
  EXPECT_FALSE(std::signbit(Eval(*shared, {0.0})[2]));
}

TEST_F(FunctionsTest, CalculatorEvaluationsDoNotShareLeftoverValues) {
  // The first evaluation leaves two extra 5s; the second takes the empty branch and must not
  // find them.
  auto function = Calculator("/Domain [0 1] /Range [0 10]", "{ 0 eq { 5 5 5 } { } ifelse }");
  EXPECT_EQ(Eval(*function, {0}), (std::vector<double>{5}));
  EXPECT_EQ(Eval(*function, {1}), (std::vector<double>{0}));
}

TEST_F(FunctionsTest, CalculatorFailuresEndTheEvaluation) {
  ByteString deep(TPDFType4Function::kMaxNesting + 5, '{');
  ByteString doubling = "{ 1";
  for (int i = 0; i < 20; ++i) {
    doubling += " " + std::to_string(1 << i) + " copy";
  }
  doubling += " }";
  const ByteString tooLong = "{ " + ByteString(TPDFType4Function::kMaxProgramSize, ' ') + "}";
  const ByteString programs[] = {
      "{ 1 0 div }",      "{ 1 0 idiv }", "{ 1 0 mod }",    "{ -1 sqrt }",
      "{ 0 ln }",         "{ -10 log }",  "{ -8 0.5 exp }", "{ 0 -1 exp }",
      "{ 0 70000 copy }", deep,           doubling,         tooLong,
  };
  for (const ByteString& program : programs) {
    auto function = Calculator("/Domain [0 1] /Range [0 1]", program);
    ASSERT_NE(function, nullptr);
    EXPECT_THROW(Eval(*function, {0.5}), EParvellError) << program.substr(0, 40);
  }
  // Products that overflow 64-bit reals fail too.
  ByteString overflow = "{ pop 1000000000";
  for (int i = 0; i < 40; ++i) {
    overflow += " 1000000000 mul";
  }
  overflow += " }";
  EXPECT_THROW(Eval(*Calculator("/Domain [0 1] /Range [0 1]", overflow), {0}), EParvellError);
}

}  // namespace
