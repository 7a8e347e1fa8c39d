#include "codecs/Ccitt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/Flate.h"
#include "unit/codecs/CodecTestUtil.h"

namespace {

enum class TCoding { Group3OneD, Group3TwoD, Group4 };

// A decoded bitmap: the bytes and the row length.
struct TBitmap {
  int32_t columns = 0;
  int32_t rows = 0;
  std::vector<uint8_t> bytes;

  std::vector<uint8_t> Row(int32_t row) const {
    const size_t length = (static_cast<size_t>(columns) + 7) / 8;
    return {bytes.begin() + static_cast<ptrdiff_t>(row * length),
            bytes.begin() + static_cast<ptrdiff_t>((row + 1) * length)};
  }
};

TBitmap Decode(TCoding coding, std::string_view data, int32_t columns, int32_t rows,
               bool byteAlign = false, int32_t fillOrder = 1) {
  TVrkCCITTDecoder decoder(columns, false, byteAlign, fillOrder, rows);
  TBitmap bitmap{columns, rows, std::vector<uint8_t>(decoder.OutputSize(), 0)};
  switch (coding) {
    case TCoding::Group3OneD:
      decoder.DecodeGroup3OneD(bitmap.bytes, Bytes(data));
      break;
    case TCoding::Group3TwoD:
      decoder.DecodeGroup3TwoD(bitmap.bytes, Bytes(data));
      break;
    case TCoding::Group4:
      decoder.DecodeGroup4(bitmap.bytes, Bytes(data));
      break;
  }
  return bitmap;
}

// The image that every ccitt_*.fax fixture of the main series encodes (see make.sh).
const TBitmap& FixtureImage() {
  static const TBitmap image = [] {
    const std::string compressed = ReadCodecFixture("ccitt_image.pbm.z");
    const std::string pbm = InflateData(Bytes(compressed));
    TBitmap bitmap;
    size_t headerEnd = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    if (sscanf(pbm.c_str(), "P4 %d %d%zn", &columns, &rows, &headerEnd) == 2) {
      bitmap.columns = columns;
      bitmap.rows = rows;
      bitmap.bytes.assign(pbm.begin() + static_cast<ptrdiff_t>(headerEnd) + 1, pbm.end());
    }
    return bitmap;
  }();
  return image;
}

std::vector<uint8_t> ReverseEachByte(std::string_view data) {
  std::vector<uint8_t> reversed;
  for (const char c : data) {
    uint8_t byte = static_cast<uint8_t>(c);
    uint8_t result = 0;
    for (int i = 0; i < 8; ++i) {
      result = static_cast<uint8_t>((result << 1) | ((byte >> i) & 1));
    }
    reversed.push_back(result);
  }
  return reversed;
}

// Run codes of ITU-T T.4 used by the hand-made streams below.
constexpr const char* kEol = "000000000001";
constexpr const char* kW0 = "00110101";
constexpr const char* kW2 = "0111";
constexpr const char* kW4 = "1011";
constexpr const char* kW8 = "10011";
constexpr const char* kW10 = "00111";
constexpr const char* kW16 = "101010";
constexpr const char* kB2 = "11";
constexpr const char* kB4 = "011";
constexpr const char* kB8 = "000101";
constexpr const char* kB12 = "0000111";
// Mode codes of the two-dimensional coding.
constexpr const char* kV0 = "1";
constexpr const char* kVR3 = "0000011";
constexpr const char* kHorizontal = "001";
constexpr const char* kExtension = "0000001";

TEST(TVrkCCITTDecoder, IndependentlyEncodedFixturesDecodeToTheImage) {
  const TBitmap& image = FixtureImage();
  ASSERT_EQ(image.columns, 2640);
  ASSERT_EQ(image.bytes.size(), 330u * static_cast<size_t>(image.rows));
  struct TCase {
    const char* file;
    TCoding coding;
    bool byteAlign;
  };
  const TCase cases[] = {
      {"ccitt_g4.fax", TCoding::Group4, false},
      {"ccitt_g4_align.fax", TCoding::Group4, true},             // rows start on bytes
      {"ccitt_g3_1d.fax", TCoding::Group3OneD, false},           // no EOL codes at all
      {"ccitt_g3_1d_eol.fax", TCoding::Group3OneD, false},       // an EOL before every row
      {"ccitt_g3_1d_align_eol.fax", TCoding::Group3OneD, true},  // EOLs end on bytes
      {"ccitt_g3_2d.fax", TCoding::Group3TwoD, false},           // K = 4: 1-D and 2-D rows
      {"ccitt_g3_2d_align.fax", TCoding::Group3TwoD, true},
  };
  for (const TCase& c : cases) {
    const std::string data = ReadCodecFixture(c.file);
    ASSERT_FALSE(data.empty()) << c.file;
    const TBitmap decoded = Decode(c.coding, data, image.columns, image.rows, c.byteAlign);
    for (int32_t row = 0; row < image.rows; ++row) {
      ASSERT_EQ(decoded.Row(row), image.Row(row)) << c.file << " row " << row;
    }
  }
}

TEST(TVrkCCITTDecoder, LeastSignificantBitFirstFillOrder) {
  const TBitmap& image = FixtureImage();
  const std::vector<uint8_t> reversed = ReverseEachByte(ReadCodecFixture("ccitt_g4.fax"));
  const std::string data(reversed.begin(), reversed.end());
  EXPECT_EQ(Decode(TCoding::Group4, data, image.columns, image.rows, false, 2).bytes, image.bytes);
}

TEST(TVrkCCITTDecoder, RowsPastTheEndOfTheCodedImage) {
  const TBitmap& image = FixtureImage();
  const int32_t rows = image.rows + 3;
  // Group 4 stops at the end-of-facsimile block and Group 3 one-dimensional at the end of the
  // data; the rows after them stay white.
  for (const auto& [file, coding] : {std::pair{"ccitt_g4.fax", TCoding::Group4},
                                     std::pair{"ccitt_g3_1d_eol.fax", TCoding::Group3OneD}}) {
    const TBitmap decoded = Decode(coding, ReadCodecFixture(file), image.columns, rows);
    std::vector<uint8_t> expected = image.bytes;
    expected.resize(decoded.bytes.size(), 0);
    EXPECT_EQ(decoded.bytes, expected) << file;
  }
  // Group 3 two-dimensional data must have an EOL before every row: after the six EOLs that end
  // the data the missing ones fail.
  TVrkCCITTDecoder decoder(image.columns, false, false, 1, image.rows + 7);
  std::vector<uint8_t> output(decoder.OutputSize(), 0);
  EXPECT_THROW(decoder.DecodeGroup3TwoD(output, Bytes(ReadCodecFixture("ccitt_g3_2d.fax"))),
               EParvellError);
  output.resize(image.bytes.size());
  EXPECT_EQ(output, image.bytes);
}

TEST(TVrkCCITTDecoder, RowsWhereEveryPixelChangesColourAllDecode) {
  // 64 x 4 checkerboard: 65 changing elements per row, more than the row has pixels.
  std::vector<uint8_t> expected;
  for (int row = 0; row < 4; ++row) {
    expected.insert(expected.end(), 8, row % 2 == 0 ? 0xAA : 0x55);
  }
  EXPECT_EQ(Decode(TCoding::Group3TwoD, ReadCodecFixture("ccitt_checker_g3_2d.fax"), 64, 4).bytes,
            expected);
  EXPECT_EQ(Decode(TCoding::Group4, ReadCodecFixture("ccitt_checker_g4.fax"), 64, 4).bytes,
            expected);
}

TEST(TVrkCCITTDecoder, DamagedAndTruncatedData) {
  const TBitmap& image = FixtureImage();
  const std::vector<uint8_t> firstRows(image.bytes.begin(), image.bytes.begin() + 330 * 10);
  auto firstRowsOf = [](const std::vector<uint8_t>& bytes) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + 330 * 10);
  };

  // Cut in half: Group 4 and Group 3 one-dimensional keep the rows decoded before the cut.
  for (const auto& [file, coding] : {std::pair{"ccitt_g4.fax", TCoding::Group4},
                                     std::pair{"ccitt_g3_1d.fax", TCoding::Group3OneD}}) {
    const std::string data = ReadCodecFixture(file);
    const TBitmap decoded =
        Decode(coding, data.substr(0, data.size() / 2), image.columns, image.rows);
    EXPECT_EQ(firstRowsOf(decoded.bytes), firstRows) << file;
  }
  // Group 3 two-dimensional reports the damage.
  {
    const std::string data = ReadCodecFixture("ccitt_g3_2d.fax");
    EXPECT_THROW(
        Decode(TCoding::Group3TwoD, data.substr(0, data.size() / 2), image.columns, image.rows),
        EParvellError);
  }

  // Noise, all ones and all zeros: never more than a clean failure.
  std::string noise;
  uint32_t x = 7;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(x >> 16));
  }
  for (const std::string& data : {noise, std::string(3000, '\xFF'), std::string(3000, '\0')}) {
    for (const int32_t columns : {1, 7, 64, 1728}) {
      EXPECT_NO_THROW(Decode(TCoding::Group4, data, columns, 300));
      EXPECT_NO_THROW(Decode(TCoding::Group3OneD, data, columns, 300));
      try {
        Decode(TCoding::Group3TwoD, data, columns, 300);
      } catch (const EParvellError&) {
      }
    }
  }
}

TEST(TVrkCCITTDecoder, Group4UncompressedMode) {
  // Uncompressed mode: B, WB, WWWWW, then the exit code with no white pixels and a black next
  // run; back in two-dimensional coding V0 paints to the end of the row.
  TBitWriter bits;
  bits.Add(kExtension).Add("111").Add("1").Add("01").Add("000001").Add("0000001 1").Add(kV0);
  EXPECT_EQ(Decode(TCoding::Group4, bits.Data(), 16, 1).bytes, (std::vector<uint8_t>{0xA0, 0xFF}));
}

TEST(TVrkCCITTDecoder, Group4ExtensionOtherThanUncompressedClearsTheImage) {
  // Row 1: horizontal W2 B4, then V0 to the row end. Row 2 copies it with three V0 codes.
  TBitWriter valid;
  valid.Add(kHorizontal).Add(kW2).Add(kB4).Add(kV0).Add("111");
  EXPECT_EQ(Decode(TCoding::Group4, valid.Data(), 8, 2).bytes, (std::vector<uint8_t>{0x3C, 0x3C}));
  TBitWriter invalid;
  invalid.Add(kHorizontal).Add(kW2).Add(kB4).Add(kV0).Add(kExtension).Add("000");
  EXPECT_EQ(Decode(TCoding::Group4, invalid.Data(), 8, 2).bytes, (std::vector<uint8_t>{0, 0}));
}

TEST(TVrkCCITTDecoder, VerticalCodePastTheRightEdgeStopsAtTheRowEnd) {
  // 10 columns; row 1 is W8 B2; row 2 is V0 (black from 8) and VR3 (a1 = 10 + 3).
  TBitWriter group4;
  group4.Add(kHorizontal).Add(kW8).Add(kB2).Add(kV0).Add(kVR3);
  EXPECT_EQ(Decode(TCoding::Group4, group4.Data(), 10, 2).bytes,
            (std::vector<uint8_t>{0x00, 0xC0, 0x00, 0xC0}));
  TBitWriter group3;
  group3.Add(kEol).Add("1").Add(kW8).Add(kB2).Add(kEol).Add("0").Add(kV0).Add(kVR3);
  EXPECT_EQ(Decode(TCoding::Group3TwoD, group3.Data(), 10, 2).bytes,
            (std::vector<uint8_t>{0x00, 0xC0, 0x00, 0xC0}));
}

TEST(TVrkCCITTDecoder, Group3TwoDimensionalFirstRowMustBeOneDimensional) {
  TBitWriter bits;
  bits.Add(kEol).Add("0").Add(kV0);
  try {
    Decode(TCoding::Group3TwoD, bits.Data(), 8, 1);
    ADD_FAILURE() << "no error";
  } catch (const EParvellError& error) {
    EXPECT_EQ(error.Message(), "First scanline must be 1D encoded.");
  }
  try {
    Decode(TCoding::Group3TwoD, std::string(40, '\xFF'), 8, 1);
    ADD_FAILURE() << "no error";
  } catch (const EParvellError& error) {
    EXPECT_EQ(error.Message(), "EOL not found");
  }
}

TEST(TVrkCCITTDecoder, Group3OneDimensionalRowsAndDamage) {
  // An EOL inside a row ends it early and starts the next row: W4 B4 | EOL W2 B4 W10.
  TBitWriter early;
  early.Add(kW4).Add(kB4).Add(kEol).Add(kW2).Add(kB4).Add(kW10);
  EXPECT_EQ(Decode(TCoding::Group3OneD, early.Data(), 16, 2).bytes,
            (std::vector<uint8_t>{0x0F, 0x00, 0x3C, 0x00}));

  // An invalid code ends decoding; the rows before it stay and the valid row after it is lost.
  TBitWriter damaged;
  damaged.Add(kW8).Add(kB8).Add(kW0).Add("000000001000").Add(kW16);
  EXPECT_EQ(Decode(TCoding::Group3OneD, damaged.Data(), 16, 3).bytes,
            (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0x00, 0x00, 0x00}));

  // EncodedByteAlign: every row starts on a byte, 12 columns: W4 B8 | W0 B12.
  TBitWriter aligned;
  aligned.Add(kW4).Add(kB8).Align().Add(kW0).Add(kB12);
  EXPECT_EQ(Decode(TCoding::Group3OneD, aligned.Data(), 12, 2, true).bytes,
            (std::vector<uint8_t>{0x0F, 0xF0, 0xFF, 0xF0}));
}

TEST(TVrkCCITTDecoder, SizesAndBuffers) {
  EXPECT_THROW(TVrkCCITTDecoder(-1, false, false, 1, 10), EParvellError);
  EXPECT_THROW(TVrkCCITTDecoder(10, false, false, 1, -1), EParvellError);
  EXPECT_THROW(TVrkCCITTDecoder(10, false, false, 3, 10), EParvellError);
  EXPECT_THROW(TVrkCCITTDecoder(kMaxCCITTColumns + 1, false, false, 1, 1), EParvellError);
  // 100000 x 100000 pixels would need 1.25 GB.
  EXPECT_THROW(TVrkCCITTDecoder(100000, false, false, 1, 100000), EParvellError);

  TVrkCCITTDecoder decoder(10, false, false, 1, 3);
  EXPECT_EQ(decoder.OutputSize(), 6u);
  std::vector<uint8_t> tooSmall(5, 0);
  EXPECT_THROW(decoder.DecodeGroup4(tooSmall, Bytes("\xFF")), EParvellError);

  // No columns: nothing to decode, however many rows are claimed.
  TVrkCCITTDecoder empty(0, false, false, 1, 1 << 30);
  EXPECT_EQ(empty.OutputSize(), 0u);
  std::vector<uint8_t> none;
  EXPECT_NO_THROW(empty.DecodeGroup3OneD(none, Bytes("\x12\x34")));
  EXPECT_NO_THROW(empty.DecodeGroup3TwoD(none, Bytes("\x12\x34")));
  EXPECT_NO_THROW(empty.DecodeGroup4(none, Bytes("\x12\x34")));
}

}  // namespace
