#include "codecs/jbig2/Huffman.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "unit/codecs/CodecTestUtil.h"

namespace {

struct THuffmanCase {
  int table;
  const char* bits;
  std::optional<int32_t> value;  // none: out-of-band
};

// Codes as printed in ITU-T T.88 Annex B.5, one or two lines of each standard table.
const THuffmanCase kStandardCases[] = {
    {1, "0 1111", 15},                                       // B.1 first line, 4 range bits
    {1, "10 00000000", 16},                                  // B.1 second line
    {1, "111 00000000000000000000000000000001", 65809},      // B.1 upper range
    {2, "0", 0},                                             // B.2
    {2, "11110 000001", 12},                                 // B.2 11..74
    {2, "111111", std::nullopt},                             // B.2 out-of-band
    {3, "11111110 00000000", -256},                          // B.3 first line
    {3, "11111111 00000000000000000000000000000011", -260},  // B.3 lower range
    {3, "111110", std::nullopt},                             // B.3 out-of-band
    {4, "0", 1},                                             // B.4
    {5, "1111110 00000000", -255},                           // B.5
    {6, "00 0000011", 3},                                    // B.6 0..127
    {7, "1010 00001", -31},                                  // B.7 -32..-1
    {8, "01", std::nullopt},                                 // B.8 out-of-band
    {8, "00 1", 1},                                          // B.8 0..1
    {9, "010 1", 0},                                         // B.9 -1..0
    {9, "100 00000", 7},                                     // B.9 7..38
    {10, "01 000000", 6},                                    // B.10 6..69
    {10, "10", std::nullopt},                                // B.10 out-of-band
    {11, "0", 1},                                            // B.11
    {12, "10", 2},                                           // B.12
    {13, "100", 2},                                          // B.13
    {14, "0", 0},                                            // B.14
    {14, "111", 2},                                          // B.14
    {15, "0", 0},                                            // B.15
    {15, "1111101 0000", 9},                                 // B.15 9..24
    {15, "1111110 00000000000000000000000000000001", -26},   // B.15 lower range
    {15, "1111111 00000000000000000000000000000000", 25},    // B.15 upper range
};

TEST(JBIG2Huffman, StandardTablesDecodeTheirPrintedCodes) {
  for (const THuffmanCase& c : kStandardCases) {
    TBitWriter bits;
    bits.Add(c.bits);
    TJBIG2Reader reader(Bytes(bits.Data()));
    EXPECT_EQ(TJBIG2HuffmanTable::Standard(c.table).Decode(reader), c.value)
        << "table B." << c.table << " code " << c.bits;
  }
}

TEST(JBIG2Huffman, CodeInNoLineOrDataEndingThrows) {
  // A table with the single code 0 meets a 1; B.1 data ending inside the range bits.
  const std::string data(1, '\x80');
  const TJBIG2HuffmanTable table({{1, 0, 7}});
  TJBIG2Reader reader(Bytes(data));
  EXPECT_THROW(table.Decode(reader), EParvellError);
  TJBIG2Reader shortReader(Bytes(data));
  EXPECT_THROW(TJBIG2HuffmanTable::Standard(1).Decode(shortReader), EParvellError);
}

TEST(JBIG2Huffman, TableSegmentBuildsLinesLowerUpperAndOutOfBand) {
  // T.88 B.2: out-of-band on, 2-bit prefix lengths, 2-bit range lengths, range 0..8: lines
  // (1, 2: 0..3), (2, 2: 4..7), (3, 0: 8), then lower (3), upper (3) and out-of-band (3) lines.
  TBitWriter data;
  data.Add("0 001 001 1");                       // flags: range bits 2, prefix bits 2, OOB
  data.Add("00000000000000000000000000000000");  // HTLOW 0
  data.Add("00000000000000000000000000001001");  // HTHIGH 9
  data.Add("01 10  10 10  11 00");               // three lines
  data.Add("11  11  11");                        // lower, upper, out-of-band prefix lengths
  // Prefix lengths 1, 2, 3, 3, 3, 3 over-fill three bits: the codes are 0, 10, 110 and 111, and
  // the upper range and out-of-band lines get no code.
  const TJBIG2HuffmanTable table = TJBIG2HuffmanTable::FromSegment(Bytes(data.Data()));
  TBitWriter codes;
  codes.Add("0 11  10 01  110");
  TJBIG2Reader reader(Bytes(codes.Data()));
  EXPECT_EQ(table.Decode(reader), 3);
  EXPECT_EQ(table.Decode(reader), 5);
  EXPECT_EQ(table.Decode(reader), 8);
}

TEST(JBIG2Huffman, CodeLengthsAssignCanonicalCodesInLineOrder) {
  // Lengths 2, 1, 3, 3 (T.88 B.3): codes 10, 0, 110, 111.
  const TJBIG2HuffmanTable table({{2, 0, 0}, {1, 0, 1}, {3, 0, 2}, {3, 0, 3}});
  TBitWriter bits;
  bits.Add("111 10 0 110");
  TJBIG2Reader reader(Bytes(bits.Data()));
  EXPECT_EQ(table.DecodeLine(reader), 3u);
  EXPECT_EQ(table.DecodeLine(reader), 0u);
  EXPECT_EQ(table.DecodeLine(reader), 1u);
  EXPECT_EQ(table.DecodeLine(reader), 2u);
}

}  // namespace
