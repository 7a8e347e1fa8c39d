#include "codecs/jbig2/Jbig2.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Base.h"
#include "unit/codecs/CodecTestUtil.h"

namespace {

std::string U32(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A segment header of T.88 7.2 (short form, one-byte page association) and its data.
std::string Segment(uint32_t number, uint8_t type, const std::string& data,
                    const std::vector<uint8_t>& referred = {}, uint8_t page = 1) {
  std::string segment =
      U32(number) + static_cast<char>(type) + static_cast<char>(referred.size() << 5);
  for (const uint8_t r : referred) {
    segment += static_cast<char>(r);
  }
  return segment + static_cast<char>(page) + U32(static_cast<uint32_t>(data.size())) + data;
}

std::string PageInfo(uint32_t width, uint32_t height, uint8_t flags = 0, uint16_t striping = 0) {
  return U32(width) + U32(height) + U32(0) + U32(0) + static_cast<char>(flags) +
         static_cast<char>(striping >> 8) + static_cast<char>(striping & 0xFF);
}

std::string RegionInfo(uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint8_t op = 0) {
  return U32(width) + U32(height) + U32(x) + U32(y) + static_cast<char>(op);
}

// An MMR generic region of 8 x 2 pixels, pixels 2 to 5 black in both rows (ITU-T T.6: horizontal
// mode with white 2 and black 4, then vertical 0 codes): 001 0111 011 1 | 1 1 1.
const std::string kMMRCode("\x2E\xFC", 2);
std::string MMRRegion(uint32_t x, uint32_t y, uint8_t op = 0) {
  return RegionInfo(8, 2, x, y, op) + '\x01' + kMMRCode;
}

TJBIG2Image Decode(const std::string& data, const std::string& globals = "") {
  return DecodeJBIG2(Bytes(data), Bytes(globals));
}

// The page as rows of '0' and '1' joined by '|'.
std::string Rows(const TJBIG2Image& image) {
  std::string text;
  for (int32_t y = 0; y < image.height; ++y) {
    if (y > 0) {
      text += '|';
    }
    for (int32_t x = 0; x < image.width; ++x) {
      text += image.Pixel(x, y) != 0 ? '1' : '0';
    }
  }
  return text;
}

// A binary PBM fixture in the same form.
std::string PbmRows(const std::string& pbm, int32_t& width, int32_t& height) {
  size_t position = 0;
  auto field = [&]() {
    while (position < pbm.size() && std::isspace(static_cast<unsigned char>(pbm[position]))) {
      ++position;
    }
    const size_t start = position;
    while (position < pbm.size() && !std::isspace(static_cast<unsigned char>(pbm[position]))) {
      ++position;
    }
    return pbm.substr(start, position - start);
  };
  EXPECT_EQ(field(), "P4");
  width = std::stoi(field());
  height = std::stoi(field());
  ++position;
  TJBIG2Image image;
  image.width = width;
  image.height = height;
  image.rows.assign(pbm.begin() + static_cast<std::ptrdiff_t>(position), pbm.end());
  return Rows(image);
}

// Streams written by tests/fixtures/codecs/jbig2/make_jbig2_fixtures.py with an arithmetic
// encoder of their own, and the pages they were made from.
struct TFixtureCase {
  const char* name;
  bool hasGlobals;
};

const TFixtureCase kFixtures[] = {
    {"generic_template0", false},  // nominal adaptive pixels, typical prediction, clipped right
    {"generic_template1", false},  // adaptive pixel (-2, -2)
    {"generic_template2", false},  // adaptive pixel (2, -1)
    {"generic_template3", false},  // adaptive pixel (-128, -1), black page, XOR
    {"refinement", false},         // TPGRON on a stored region; template 1 on the page area
    {"text", true},                // dictionary in the globals; SBDSOFFSET -2; transposed,
                                   // bottom right, XOR, one refined instance
    {"halftone", false},           // pattern dictionary and a 5 x 4 grid of grey values
    {"halftone_grey_past_patterns", false},  // grey value 3 with three patterns: not drawn
    {"huffman_text", false},  // Huffman dictionary with a raw collective bitmap; Huffman text
                              // region with its symbol ID table in the data
};

TEST(JBIG2Decoder, FixturesDecodeToThePagesTheyWereMadeFrom) {
  for (const TFixtureCase& c : kFixtures) {
    const std::string base = std::string("jbig2/") + c.name;
    const std::string data = ReadCodecFixture(base + ".jb2");
    const std::string globals = c.hasGlobals ? ReadCodecFixture(base + ".glb") : "";
    int32_t width = 0;
    int32_t height = 0;
    const std::string expected = PbmRows(ReadCodecFixture(base + ".pbm"), width, height);
    const TJBIG2Image image = Decode(data, globals);
    EXPECT_EQ(image.width, width) << c.name;
    EXPECT_EQ(image.height, height) << c.name;
    EXPECT_EQ(Rows(image), expected) << c.name;
  }
}

TEST(JBIG2Decoder, TextRegionWithoutItsGlobalsIsNotDrawn) {
  // The symbol dictionary is in the globals; without them every symbol ID is past the symbols.
  const TJBIG2Image image = Decode(ReadCodecFixture("jbig2/text.jb2"));
  EXPECT_EQ(Rows(image).find('1'), std::string::npos);
}

TEST(JBIG2Decoder, MMRGenericRegionOfKnownAndUnknownLength) {
  const std::string known = Segment(0, 48, PageInfo(10, 3)) + Segment(1, 38, MMRRegion(1, 1));
  EXPECT_EQ(Rows(Decode(known)), "0000000000|0001111000|0001111000");
  // Unknown length: the data ends at 00 00 and a row count of 1 that trims the height given as
  // 0xFFFFFFFF; the segment after it is still read.
  std::string unknown = Segment(0, 48, PageInfo(10, 3));
  unknown += U32(1) + '\x26' + '\x00' + '\x01' + U32(0xFFFFFFFF);
  unknown += U32(8) + U32(0xFFFFFFFF) + U32(0) + U32(0) + '\x00' + '\x01' + kMMRCode;
  unknown += std::string("\x00\x00", 2) + U32(1);
  unknown += Segment(2, 38, MMRRegion(2, 2));
  EXPECT_EQ(Rows(Decode(unknown)), "0011110000|0000000000|0000111100");
}

TEST(JBIG2Decoder, UnknownLengthWithoutEndMarkerStaysInsideTheData) {
  std::string stream = Segment(0, 48, PageInfo(8, 2, 1 << 2));  // black default pixel
  stream += U32(1) + '\x26' + '\x00' + '\x01' + U32(0xFFFFFFFF);
  stream += RegionInfo(8, 2, 0, 0, 4) + '\x00' + std::string(8, '\x00') + "\x12\xFF";
  const TJBIG2Image image = Decode(stream);
  EXPECT_EQ(image.width, 8);
  EXPECT_EQ(image.height, 2);
}

TEST(JBIG2Decoder, StripedPageOfUnknownHeightGrowsWithRegionsAndEndOfStripe) {
  std::string stream = Segment(0, 48, PageInfo(8, 0xFFFFFFFF, 0, 0x8002));
  stream += Segment(1, 38, MMRRegion(0, 0));
  stream += Segment(2, 50, U32(1));  // end of stripe: rows 0-1
  stream += Segment(3, 38, MMRRegion(0, 2, 2));
  stream += Segment(4, 50, U32(4));  // end of stripe: rows 2-4, row 4 left white
  stream += Segment(5, 49, "");      // end of page changes nothing
  EXPECT_EQ(Rows(Decode(stream)), "00111100|00111100|00111100|00111100|00000000");
}

TEST(JBIG2Decoder, ProfilesTablesExtensionsAndUnknownTypesAreSkippedByLength) {
  std::string stream = Segment(0, 48, PageInfo(8, 2));
  stream += Segment(1, 52, std::string(7, '\x38'));      // profiles
  stream += Segment(2, 53, std::string("\x00\x26", 2));  // a damaged table
  stream += Segment(3, 62, std::string(5, '\x26'));      // extension
  stream += Segment(4, 33, std::string(9, '\x30'));      // no such type
  stream += Segment(5, 38, MMRRegion(0, 0));
  EXPECT_EQ(Rows(Decode(stream)), "00111100|00111100");
}

TEST(JBIG2Decoder, DamageKeepsWhatWasComposedBefore) {
  const std::string first = Segment(0, 48, PageInfo(8, 4)) + Segment(1, 38, MMRRegion(0, 0));
  const std::string second = Segment(2, 38, MMRRegion(0, 2));
  const std::string expectedFirst = "00111100|00111100|00000000|00000000";
  // Cut inside the second region's header, inside its region information, inside its code.
  for (const size_t cut : {size_t{5}, size_t{15}, second.size() - 1}) {
    EXPECT_EQ(Rows(Decode(first + second.substr(0, cut))), expectedFirst) << "cut " << cut;
  }
  EXPECT_EQ(Rows(Decode(first + second)), "00111100|00111100|00111100|00111100");
}

TEST(JBIG2Decoder, HugeSizesAndCountsAreRefused) {
  // A page of 2^32 x 2^32 pixels or one past the cap: nothing to decode.
  EXPECT_THROW(Decode(Segment(0, 48, PageInfo(0xFFFFFFFF, 0xFFFFFFFF))), EParvellError);
  EXPECT_THROW(Decode(Segment(0, 48, PageInfo(1 << 20, 1 << 20))), EParvellError);
  // A region past the cap, and a 29-bit referred-to segment count: the page stays as it was.
  std::string stream = Segment(0, 48, PageInfo(8, 2)) + Segment(1, 38, MMRRegion(0, 0));
  stream += Segment(2, 38, RegionInfo(0xFFFFFFFF, 0xFFFFFFFF, 0, 0) + '\x01' + kMMRCode);
  EXPECT_EQ(Rows(Decode(stream)), "00111100|00111100");
  std::string referred = Segment(0, 48, PageInfo(8, 2)) + Segment(1, 38, MMRRegion(0, 0));
  referred += U32(2) + '\x06' + std::string("\xFF\xFF\xFF\xFF", 4) + std::string(16, '\x01');
  EXPECT_EQ(Rows(Decode(referred)), "00111100|00111100");
}

TEST(JBIG2Decoder, ArithmeticDataClaimingMillionsOfSymbolsEndsWithinTheBudget) {
  // An arithmetic decoder produces decisions from no data at all; a dictionary of a million new
  // symbols (and a text region of 2^32 - 1 instances over it) must stop at the work budget, the
  // region before it kept.
  std::string stream = Segment(0, 48, PageInfo(8, 2)) + Segment(1, 38, MMRRegion(0, 0));
  const std::string at("\x03\xFF\xFD\xFF\x02\xFE\xFE\xFE", 8);
  stream += Segment(2, 0,
                    std::string("\x00\x00", 2) + at + U32(1000000) + U32(1000000) +
                        std::string("\x13\x57\x9B\xDF", 4));
  stream += Segment(3, 6,
                    RegionInfo(8, 2, 0, 0) + std::string("\x00\x10", 2) + U32(0xFFFFFFFF) +
                        std::string("\x2B\xAD", 2),
                    {2});
  EXPECT_EQ(Rows(Decode(stream)), "00111100|00111100");
}

TEST(JBIG2Decoder, TextRegionOfEndlessInstancesStopsAtTheBudget) {
  // Four good symbols from the fixture's globals; 2^32 - 1 instances decoded from four bytes
  // that keep giving valid instances once the data has run out.
  const std::string globals = ReadCodecFixture("jbig2/text.glb");
  std::string stream = Segment(1, 48, PageInfo(64, 48));
  stream += Segment(2, 6,
                    RegionInfo(64, 48, 0, 0) + std::string("\x00\x10", 2) + U32(0xFFFFFFFF) +
                        std::string("\xD9\x1E\x3F\x72", 4),
                    {0});
  const auto start = std::chrono::steady_clock::now();
  const TJBIG2Image image = Decode(stream, globals);
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(Rows(image).find('1'), std::string::npos);  // the unfinished region is not drawn
  EXPECT_LT(seconds, 60.0);
}

TEST(JBIG2Decoder, NothingToDecodeThrows) {
  EXPECT_THROW(Decode(""), EParvellError);
  EXPECT_THROW(Decode(Segment(1, 38, MMRRegion(0, 0))), EParvellError);  // no page information
  EXPECT_THROW(Decode(Segment(0, 48, PageInfo(0, 5))), EParvellError);
}

TEST(JBIG2Decoder, FileHeaderOrganisationsDecodeToo) {
  const std::string segments = Segment(0, 48, PageInfo(8, 2)) + Segment(1, 38, MMRRegion(0, 0));
  const std::string id("\x97JB2\r\n\x1A\n", 8);
  EXPECT_EQ(Rows(Decode(id + '\x01' + U32(1) + segments)), "00111100|00111100");
  // Random access: both headers, then both data parts.
  const std::string page = PageInfo(8, 2);
  const std::string region = MMRRegion(0, 0);
  std::string random = id + '\x02';
  random += U32(0) + '\x30' + '\x00' + '\x01' + U32(static_cast<uint32_t>(page.size()));
  random += U32(1) + '\x26' + '\x00' + '\x01' + U32(static_cast<uint32_t>(region.size()));
  random += U32(2) + '\x33' + '\x00' + '\x01' + U32(0);  // end of file ends the headers
  random += page + region;
  EXPECT_EQ(Rows(Decode(random)), "00111100|00111100");
}

TEST(JBIG2Decoder, LargeGenericPageDecodesQuickly) {
  // A 2500 x 3300 page of template 0 arithmetic coding from a few bytes of data: every pixel goes
  // through the context model, so this measures the generic decoding loop.
  std::string stream = Segment(0, 48, PageInfo(2500, 3300));
  stream += Segment(1, 38,
                    RegionInfo(2500, 3300, 0, 0) + '\x00' + "\x03\xFF\xFD\xFF\x02\xFE\xFE\xFE" +
                        std::string("\x5A\x10\xC3\x7E\x00\x00\x00\x00", 8));
  const auto start = std::chrono::steady_clock::now();
  const TJBIG2Image image = Decode(stream);
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(image.height, 3300);
  // Generous for sanitizer builds; an optimised build takes a small fraction of this.
  EXPECT_LT(seconds, 20.0);
}

}  // namespace
