#include "codecs/jbig2/ArithmeticDecoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "Base.h"

namespace {

// The test sequence of ITU-T T.88 Annex H.2: 256 decisions, all in one context, and their code.
constexpr std::array<uint8_t, 32> kDecisions = {
    0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA,
    0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7, 0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
constexpr std::array<uint8_t, 30> kCode = {
    0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20, 0x00, 0x00, 0x41, 0x0D, 0xBB,
    0x86, 0xF4, 0x31, 0x7F, 0xFF, 0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};

std::vector<uint8_t> DecodeAll(std::span<const uint8_t> code) {
  TJBIG2ArithmeticDecoder decoder(code);
  TJBIG2Contexts contexts(1, 0);
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < kDecisions.size(); ++i) {
    uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
      byte = static_cast<uint8_t>((byte << 1) | decoder.DecodeBit(contexts[0]));
    }
    bytes.push_back(byte);
  }
  return bytes;
}

TEST(JBIG2ArithmeticDecoder, DecodesTheAnnexH2TestSequence) {
  const std::vector<uint8_t> decoded = DecodeAll(kCode);
  EXPECT_EQ(decoded, std::vector<uint8_t>(kDecisions.begin(), kDecisions.end()));
}

TEST(JBIG2ArithmeticDecoder, CodeCutShortDecodesAsFarAsItGoesWithoutReadingPastIt) {
  // The first half of the code still gives the first decisions; the rest comes from the ones fed
  // after the end (ASan would catch a read past the span).
  const std::vector<uint8_t> head(kCode.begin(), kCode.begin() + 12);
  const std::vector<uint8_t> decoded = DecodeAll(head);
  EXPECT_TRUE(std::equal(decoded.begin(), decoded.begin() + 8, kDecisions.begin()));
  EXPECT_NO_THROW(DecodeAll({}));
}

TEST(JBIG2IntegerContexts, RefusesSymbolCodesTooLongForTheirContexts) {
  EXPECT_EQ(TJBIG2IntegerContexts(3).iaid.size(), 16u);
  EXPECT_THROW(TJBIG2IntegerContexts(TJBIG2IntegerContexts::kMaxIdCodeLength + 1), EParvellError);
}

}  // namespace
