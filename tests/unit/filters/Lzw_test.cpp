#include "filters/Lzw.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/Fixtures.h"
#include "unit/filters/FilterTestUtil.h"

namespace {

ByteString Decode(const std::string& data, bool earlyChange, size_t limit = kMaxDecodedSize) {
  TPDFLZWDecompressor decompressor;
  decompressor.SetEarlyChange(earlyChange);
  decompressor.SetOutputLimit(limit);
  return decompressor.Decompress(Span(data));
}

std::string FilterFixture(const std::string& name) {
  return ReadFixture("filters/" + name);
}

// The 12000 bytes the LZW fixture files encode: runs of capitals among pseudo-random bytes.
std::string FixtureText() {
  std::string text;
  uint32_t x = 1;
  while (text.size() < 12000) {
    x = x * 1103515245u + 12345u;
    const uint32_t r = x >> 16;
    if (r % 7 == 0) {
      text.append((r >> 5) % 9 + 1, static_cast<char>(0x41 + (r >> 3) % 5));
    } else {
      text.push_back(static_cast<char>(r % 3 == 0 ? (r >> 4) & 0xFF : 0x61 + (r >> 6) % 12));
    }
  }
  text.resize(12000);
  return text;
}

TEST(TPDFLZWDecompressor, DecodesTheIsoExample) {
  // ISO 32000-1, 7.4.4.2: the bytes 45 45 45 45 45 65 45 45 45 66 (decimal) become the codes
  // 256 45 258 258 65 259 66 257 in 9 bits.
  const std::string encoded = FromHex("80 0B 60 50 22 0C 0C 85 01");
  const std::string expected = "-----A---B";
  EXPECT_EQ(Decode(encoded, true), expected);
  EXPECT_EQ(Decode(encoded, false), expected);
}

TEST(TPDFLZWDecompressor, DataWithoutEndCodeEndsWithItsLastWholeCode) {
  // The ISO example without its end-of-data code: 63 bits, one padding bit in the last byte.
  const std::string encoded =
      PackCodes({{256, 9}, {45, 9}, {258, 9}, {258, 9}, {65, 9}, {259, 9}, {66, 9}});
  ASSERT_EQ(encoded.size(), 8u);
  EXPECT_EQ(Decode(encoded, true), "-----A---B");
  // Codes ending exactly at a byte boundary (8 codes of 9 bits): nothing is appended either.
  const std::string aligned =
      PackCodes({{65, 9}, {66, 9}, {67, 9}, {68, 9}, {69, 9}, {70, 9}, {71, 9}, {72, 9}});
  ASSERT_EQ(aligned.size(), 9u);
  EXPECT_EQ(Decode(aligned, true), "ABCDEFGH");
}

TEST(TPDFLZWDecompressor, DecodesAnIndependentEncoderAcrossWidthsAndClears) {
  // Ghostscript's LZWEncode of FixtureText(), with /EarlyChange 1 and 0: 9- to 12-bit codes and
  // several clear codes.
  const std::string text = FixtureText();
  const std::string early = FilterFixture("lzw_early1.bin");
  const std::string late = FilterFixture("lzw_early0.bin");
  ASSERT_GT(early.size(), 7000u);
  ASSERT_GT(late.size(), 7000u);
  EXPECT_EQ(Decode(early, true), text);
  EXPECT_EQ(Decode(late, false), text);
  // Decoding with the wrong setting goes astray at the first width change.
  EXPECT_NE(Decode(early, false), text);
  EXPECT_NE(Decode(late, true), text);
}

TEST(TPDFLZWDecompressor, EarlyChangeDecidesWhereTenBitCodesBegin) {
  // 254 literal codes define entries 258..510; with early change the width grows after entry 510,
  // without it only after entry 511 (one code later).
  std::string expected;
  const std::string early = EarlyChangeBoundaryStream(expected);
  EXPECT_EQ(Decode(early, true), expected);
  EXPECT_NE(Decode(early, false), expected);

  std::vector<std::pair<uint32_t, int>> codes;
  std::string literals;
  for (int i = 0; i < 255; ++i) {
    codes.push_back({static_cast<uint32_t>('a' + i % 26), 9});
    literals.push_back(static_cast<char>('a' + i % 26));
  }
  codes.push_back({'X', 10});
  codes.push_back({257, 10});
  EXPECT_EQ(Decode(PackCodes(codes), false), literals + "X");
  EXPECT_NE(Decode(PackCodes(codes), true), literals + "X");
}

TEST(TPDFLZWDecompressor, ClearCodeRestartsTheTable) {
  // A B, clear, then 258 must be "CD" of the new table, not the old "AB".
  const std::string encoded =
      PackCodes({{65, 9}, {66, 9}, {256, 9}, {67, 9}, {68, 9}, {258, 9}, {257, 9}});
  EXPECT_EQ(Decode(encoded, true), "ABCDCD");
}

TEST(TPDFLZWDecompressor, DamagedCodesNeverCrash) {
  // A first code that names no string, then codes far above the table.
  EXPECT_EQ(Decode(PackCodes({{300, 9}, {65, 9}, {400, 9}, {66, 9}, {257, 9}}), true), "AAAB");
  // A run of clear codes and nothing else.
  EXPECT_EQ(Decode(PackCodes({{256, 9}, {256, 9}, {256, 9}}), true), "");
  EXPECT_EQ(Decode("", true), "");
  // Pseudo-random bytes decode to something, within bounds.
  uint32_t x = 7;
  for (int round = 0; round < 50; ++round) {
    std::string noise(2000, '\0');
    for (char& c : noise) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 16);
    }
    EXPECT_LE(Decode(noise, round % 2 == 0, 1 << 20).size(), size_t{1} << 20);
  }
}

TEST(TPDFLZWDecompressor, GrowingStringsStopAtTheOutputLimit) {
  // "A", then each code the one being defined: strings of 2, 3, 4 ... "A"s. Once the table is
  // full, entry 4095 is overwritten by ever longer strings: output grows quadratically.
  std::vector<std::pair<uint32_t, int>> codes = {{65, 9}};
  uint32_t next = 258;
  int width = 9;
  for (int i = 0; i < 6000; ++i) {
    codes.push_back({next, width});
    if (next == (1u << width) - 2 && width < 12) {
      ++width;
    }
    if (next < 4095) {
      ++next;
    }
  }
  const std::string bomb = PackCodes(codes);
  ASSERT_LT(bomb.size(), 10000u);
  EXPECT_EQ(Decode(bomb, true, 5'000'000), std::string(5'000'000, 'A'));
}

TEST(TPDFLZWDecompressor, DecompressWithParmsUndoesPredictors) {
  // Ghostscript's LZWEncode of PredictorSamples(105) with these predictors, RGB 8-bit, 7 columns.
  const std::string png = FromHex(
      "800084a2c209952cd5119f9ce5f721dc32c84294454110382836020b0f0c48857351f420231b124b86f0105450"
      "3b27184e807008685a4029998f20c0f8c88a58359f822241b928ba700185802291e13cc4750406c5c412a19cf4"
      "0d100cc8c59361fc2425008e0965e388102e2a1e940c676048705e422a9a0f60e108d101");
  const std::string tiff = FromHex(
      "800945841201a928be740487866482e9c80e1c18918b670028766851ac9b8061816908ae6c0085856402a9a8fe"
      "14148f86f6108c484e3c28998f610128e89e643c838463826988ee608e98296603a8283e3424978e6080e8c88e"
      "5c3881836300c5a07d040c8b88658368082e2c20958d6000a8a87e5434a020");
  TPDFLZWDecompressor decompressor;
  EXPECT_EQ(decompressor.DecompressWithParms(Span(png), {12, 3, 8, 7}), PredictorSamples(105));
  EXPECT_EQ(decompressor.DecompressWithParms(Span(tiff), {2, 3, 8, 7}), PredictorSamples(105));
  // Predictor 1 (and values without meaning) leave the output as decoded, tags included.
  const ByteString plain = decompressor.Decompress(Span(png));
  EXPECT_EQ(plain.size(), 105u + 5u);
  EXPECT_EQ(decompressor.DecompressWithParms(Span(png), {1, 3, 8, 7}), plain);
  EXPECT_EQ(decompressor.DecompressWithParms(Span(png), {5, 3, 8, 7}), plain);
}

}  // namespace
