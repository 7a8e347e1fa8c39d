#include "filters/Flate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <limits>
#include <string>

#include "unit/filters/FilterTestUtil.h"

namespace {

// Bytes that zlib cannot shrink much, so a cut in the compressed data cuts the output too.
std::string NoisyText(size_t count) {
  std::string text;
  uint32_t x = 12345;
  for (size_t i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    text.push_back(static_cast<char>(x >> 16));
  }
  return text;
}

TEST(InflateData, DecodesWhatZlibCompressed) {
  const std::string cases[] = {
      "a",                             // one byte
      "BT /F1 12 Tf (Hello) Tj ET",    // a content stream
      std::string(300000, 'x'),        // expands far beyond the rounded input length
      NoisyText(70000),                // output hardly larger than the input
      std::string("\0\0\xff\x80", 4),  // binary bytes and NULs
  };
  for (const std::string& plain : cases) {
    EXPECT_EQ(InflateData(Span(Compress(plain))), plain) << plain.size() << " bytes";
  }
}

TEST(InflateData, IgnoresBytesAfterTheEndOfTheStream) {
  const std::string data = Compress("stream body") + "\r\nendstream garbage";
  EXPECT_EQ(InflateData(Span(data)), "stream body");
}

TEST(InflateData, StreamCutShortGivesTheDecodedPrefix) {
  const std::string plain = NoisyText(40000);
  const std::string compressed = Compress(plain);

  // Cut in the middle: a non-empty proper prefix of the original.
  const std::string half = InflateData(Span(compressed.substr(0, compressed.size() / 2)));
  EXPECT_GT(half.size(), 0u);
  EXPECT_LT(half.size(), plain.size());
  EXPECT_EQ(half, plain.substr(0, half.size()));

  // Only the Adler-32 checksum missing: everything.
  EXPECT_EQ(InflateData(Span(compressed.substr(0, compressed.size() - 4))), plain);
}

TEST(InflateData, WrongChecksumAfterCompleteDataKeepsTheData) {
  const std::string plain = NoisyText(5000);
  std::string data = Compress(plain);
  data.back() = static_cast<char>(data.back() ^ 1);
  EXPECT_EQ(InflateData(Span(data)), plain);
}

TEST(InflateData, ZlibErrorsGiveEmptyOutput) {
  const std::string good = Compress(NoisyText(5000));

  // Good blocks, then a block of the reserved type 3 (final bit set: the byte 07).
  std::string corruptBlock(8192, '\0');
  {
    z_stream stream{};
    ASSERT_EQ(deflateInit(&stream, Z_DEFAULT_COMPRESSION), Z_OK);
    std::string input = NoisyText(3000);
    stream.next_in = reinterpret_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(corruptBlock.data());
    stream.avail_out = static_cast<uInt>(corruptBlock.size());
    ASSERT_EQ(deflate(&stream, Z_SYNC_FLUSH), Z_OK);  // ends byte-aligned, stream not finished
    corruptBlock.resize(stream.total_out);
    deflateEnd(&stream);
    corruptBlock += '\x07';
    corruptBlock += NoisyText(100);
  }
  std::string badHeaderCheck = good;
  badHeaderCheck[1] = static_cast<char>(badHeaderCheck[1] + 1);

  // A stream that needs a preset dictionary.
  std::string withDictionary(256, '\0');
  {
    z_stream stream{};
    ASSERT_EQ(deflateInit(&stream, Z_DEFAULT_COMPRESSION), Z_OK);
    const std::string dictionary = "dictionary words";
    deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                         static_cast<uInt>(dictionary.size()));
    std::string input = "dictionary words again";
    stream.next_in = reinterpret_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(withDictionary.data());
    stream.avail_out = static_cast<uInt>(withDictionary.size());
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    withDictionary.resize(stream.total_out);
    deflateEnd(&stream);
  }

  const std::string cases[] = {
      corruptBlock,       // damaged block after good ones: their output is dropped too
      badHeaderCheck,     // header check value wrong
      "not zlib at all",  // not a deflate header
      good.substr(2),     // raw deflate data without the header
      withDictionary,     // preset dictionary
      "",                 // empty input
  };
  for (const std::string& data : cases) {
    EXPECT_EQ(InflateData(Span(data)), "") << data.size() << " bytes";
  }
}

TEST(InflateData, OutputBeyondTheLimitIsTreatedAsAFailure) {
  // 4 MiB of zeros compress to about 4 KiB: a small decompression bomb.
  const std::string zeros(4u << 20, '\0');
  const std::string bomb = Compress(zeros);
  ASSERT_LT(bomb.size(), 10000u);
  EXPECT_EQ(InflateData(Span(bomb), zeros.size()), zeros);
  EXPECT_EQ(InflateData(Span(bomb), zeros.size() - 1), "");
  EXPECT_EQ(InflateData(Span(bomb), 1000), "");
}

TEST(DeflateData, RoundTripsThroughInflate) {
  for (const std::string& plain : {std::string(), std::string("q 1 0 0 1 0 0 cm Q"),
                                   NoisyText(100000), std::string(1 << 20, 'z')}) {
    const std::string compressed = DeflateData(Span(plain));
    ASSERT_FALSE(compressed.empty());
    EXPECT_EQ(static_cast<uint8_t>(compressed[0]), 0x78);  // zlib header, 32K window
    EXPECT_EQ(InflateData(Span(compressed)), plain);
  }
}

// Predicted rows written by an independent PDF encoder (Ghostscript's FlateEncode with these
// parameters, inflated again); all decode to PredictorSamples(expectedLength).
struct TPredictorVector {
  const char* name;
  TPDFFlateParms parms;
  const char* predictedHex;
  size_t expectedLength;
};

const TPredictorVector kPredictorVectors[] = {
    {"PNG Average, RGB 8-bit",
     {13, 3, 8, 7},
     "03252c415380b5f1337d4ea504ea564a45c6cfdff513032952839dc5ed953d658db5dd852d55fd254d759dc503"
     "528ed2e58d35dd852dd57da54d759d456d953d650d038ad9b0add5fd254d759dc5ed153d658db5dd052d5503d1"
     "b31df51d456d953de50d35dd05add5fda54df59d",
     105},
    {"PNG Paeth, RGB 8-bit",
     {14, 3, 8, 7},
     "04252c41406a94bee8123c6690bae40e38628cb6e00a04163c6288aed4305a846c9202985680aa769c78527c04"
     "345a80a64e781898648a88749e78486e68709a582c0452789e96eaea363e7892cef4103a648eb8e2fe24600470"
     "96bc08085c68b0a0c6ec12385ed6aad0547e4268",
     105},
    {"PNG Paeth, RGB 4-bit (12-bit pixels, two bytes apart)",
     {14, 3, 4, 10},
     "04252c1c3955708da9c4e1fd1835516c042cfec0a2c9b6314dbc8ea1bc04d6a8047a4cde819db8d5f10adcae80"
     "7d99b404c89a6cbf105cb495b0cde9cea03d580416e8acc99f001dd4a6714aa8eee1fc046436506daca4c1ddf4"
     "15986a3c0ea004b284f411facc9e819cb9d5b88a5c2e",
     105},
    {"PNG Paeth, RGB 16-bit",
     {14, 3, 16, 4},
     "04252c416596d5fe52a6fa4ea2f64a9ef2469aee4296ea3e9204c81868b80858def848dae882d6d87ed2c8b2ce"
     "b808ca1ef8044898e83888d8be12c8180eb8de0a5eb20698e80288d8285204c81868b808589ef2469ae83896e2"
     "3e78e6188ee2088adef8044898e83888d87ed2c818cefa08cae6f8c6d2e8c2bed82878",
     120},
    {"PNG Sub, 5 colours of 2 bits (10-bit pixels, two bytes apart)",
     {11, 5, 2, 8},
     "01252c1c3955708da9c4e101e47735516c89a5c0ddf9011b3b4d6885a1bcd9f51001cb7664819db8d5f10c2901"
     "f2297d99b4d1ed08254101915595b0cde904213d5801a9f8acc9e5001d395471013813c5e1fc1935506d89013f"
     "a7ddf815314c6985a001bfb2f4112d4865819cb9",
     100},
    {"PNG Paeth, 5 colours of 2 bits",
     {14, 5, 2, 8},
     "04252c1c3955708da9c4e104bf4b3551ef7c07c020f90437c44f2c68f3240cf51c04b03b6454df0cf8f10f2904"
     "27b3404c57e4ed082513049f2cb743d0e904213d580418a32fc947d31deb7771048f1bc5e1fc193550f0890407"
     "941fab15c34f6967f304800bf41c2d3b6581df6c",
     100},
    {"TIFF, RGB 8-bit: each byte plus the byte three to its left",
     {2, 3, 8, 8},
     "252c41406a94bee8123c6690bae40e38628cb6e00a345e88ed44a9305a84aed8022c5680aad4fe28527ca6d0fa"
     "244e7835dc91204a749ec8f21c46709ac4ee18426c96c0ea143e68fdf4f9103a648eb8e20c36608ab4de08325c"
     "86b0da042e58458ce1002a547ea8d2fc26507aa4cef8224c76a0caf41e48",
     120},
    {"TIFF, RGB 16-bit: sums carry into the high byte",
     {2, 3, 16, 4},
     "252c416596d5fe52a5fa4da2f64a9df2459aed4295ea3e92ed44a91d9e2dde3286da2e82d62a7dd2257ace2275"
     "ca1e7235dc91552605be1265ba0e62b60a5eb2065aae0255aafd52fdf4f90d2e5d9df2469aee4295ea3d92e63a"
     "8de2368add32458ce145b6357dd2267ace2275ca1d72c61a6ec2166abe12",
     120},
    {"TIFF, RGB 4-bit: nibbles summed modulo 16",
     {2, 3, 4, 10},
     "252affa1808cc62cb0717f89d257f951250f66faab9ab5fd6316d5d30d54cb7a7895dd33e7b693cf269a4d3c37"
     "93176a3c29449c11b3939fc920c474a9fec64ceebebbe53cc182607cc52a0d2e8bb61d8144222e78ed60323f49"
     "bfb7c8a8b4dd45d89987a2ea6002d2bf896ff4b593bff76d00d0cdf85fd3",
     120},
    {"TIFF, grey 1-bit: bits summed modulo 2",
     {2, 1, 1, 24},
     "37ba61575dbf32c19470164c152cc779bf19048f1626dcf29be6fd13513baecd388c2af8f170fbad0b3d582332"
     "da98d62f32d97fb5078a198c08ae54fd047fa1a7a17c07fe5ea41a830e850bb973d61520f492d02938432583b5"
     "e06beaa2100e674a91676d2fa2f104e0467c25bc3729ef49f41f26d68cc2",
     120},
};

TEST(InflateWithPredictor, UndoesPredictorsOfAnIndependentEncoder) {
  for (const TPredictorVector& vector : kPredictorVectors) {
    const std::string compressed = Compress(FromHex(vector.predictedHex));
    EXPECT_EQ(InflateWithPredictor(Span(compressed), vector.parms),
              PredictorSamples(vector.expectedLength))
        << vector.name;
  }
}

TEST(UndoPredictor, PngRowTagsDecideTheFilterPerRow) {
  // Three bytes per row, one byte per pixel; predictor 10 named, but each tag rules its row.
  const std::string predicted = FromHex(
      "00 0a 14 1e"  // None: 10 20 30
      "02 01 01 01"  // Up: 11 21 31
      "01 05 01 01"  // Sub: 5 6 7
      "03 02 02 02"  // Average: 2+(0+5)/2=4, 2+(4+6)/2=7, 2+(7+7)/2=9
      "09 aa bb cc"  // unknown tag: left as stored
      "ca 01 01 01"  // 202 decodes as Sub: 1 2 3
      "04 01 01");   // incomplete last row: dropped
  EXPECT_EQ(UndoPredictor(predicted, {10, 1, 8, 3}),
            FromHex("0a141e 0b151f 050607 040709 aabbcc 010203"));
}

TEST(UndoPredictor, KeepsOnlyWholeRows) {
  const std::string data = "0123456789ab";  // 12 bytes
  // Predictor 1 with five-byte rows: two rows, the last two bytes dropped.
  EXPECT_EQ(UndoPredictor(data, {1, 1, 8, 5}), "0123456789");
  // A predictor value with no meaning: rows passed unchanged.
  EXPECT_EQ(UndoPredictor(data, {7, 1, 8, 4}), data);
  // PNG rows of 3 + 1 bytes: three rows.
  EXPECT_EQ(UndoPredictor(FromHex("00414243 00444546 00474849"), {12, 1, 8, 3}), "ABCDEFGHI");
  // Empty data gives no rows.
  EXPECT_EQ(UndoPredictor("", {12, 3, 8, 5}), "");
}

TEST(UndoPredictor, AbsurdParametersGiveEmptyDataWithoutOverflow) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const std::string data(64, '\x01');
  const TPDFFlateParms cases[] = {
      {12, kMax, kMax, kMax},  // row length of 2^93 bits
      {12, 1, 8, kMax},        // row length beyond the data: no complete row
      {2, 4, kMax, 1},         // one pixel wider than the data
      {12, 0, 8, 5},           // no colours
      {2, 3, -8, 5},           // negative depth
      {10, 1, 8, 0},           // no columns
      {1, 1, 8, -1},           // negative columns, even without a predictor
  };
  for (const TPDFFlateParms& parms : cases) {
    EXPECT_EQ(UndoPredictor(data, parms), "") << parms.predictor << " " << parms.colors << " "
                                              << parms.bitsPerComponent << " " << parms.columns;
  }
}

}  // namespace
