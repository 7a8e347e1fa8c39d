#include "font/CMap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace {

// A ToUnicode CMap with the given codespace and body.
ByteString ToUnicode(const std::string& codespace, const std::string& body) {
  return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
         "/CMapName /Test def\n1 begincodespacerange\n" +
         codespace + "\nendcodespacerange\n" + body + "\nendcmap CMapName currentdict /CMap " +
         "defineresource pop end end\n";
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (const int value : values) {
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return bytes;
}

bool HavePopplerData() {
  return std::filesystem::is_directory("/usr/share/poppler/cMap");
}

TEST(ParseToUnicodeCMapTest, CodespaceWidthSetsOneByteFlag) {
  struct TCase {
    const char* codespace;
    bool parsed;
    bool oneByte;
  };
  const TCase cases[] = {
      {"<00> <FF>", true, true},
      {"<0000> <FFFF>", true, false},
      {"<00000000> <FFFFFFFF>", true, false},
      {"<> <>", false, false},                      // no bytes: refused
      {"<0000000000> <FFFFFFFFFF>", false, false},  // five bytes: refused
      {"<00> <FFFF>", true, true},                  // bounds of different widths: tolerated
      {"<0G> <FF>", false, false},                  // not hexadecimal
  };
  for (const TCase& c : cases) {
    const TPDFCMap map =
        ParseToUnicodeCMap(ToUnicode(c.codespace, "1 beginbfchar <01> <0041> endbfchar"));
    EXPECT_EQ(!map.entries.empty(), c.parsed) << c.codespace;
    EXPECT_EQ(map.oneByteCodes, c.oneByte) << c.codespace;
  }
  // Without a codespace section nothing is mapped.
  EXPECT_TRUE(ParseToUnicodeCMap("1 beginbfchar <01> <0041> endbfchar").entries.empty());
  EXPECT_TRUE(ParseToUnicodeCMap("").entries.empty());
}

TEST(ParseToUnicodeCMapTest, OneByteCodespaceSplitsSingleBytes) {
  const TPDFCMap map = ParseToUnicodeCMap(ToUnicode("<00> <FF>", ""));
  ASSERT_EQ(map.codespace.size(), 1u);
  const std::vector<TPDFCharCode> codes =
      SplitByCodespace(map.codespace, Bytes({0x41, 0x00, 0xFF}));
  ASSERT_EQ(codes.size(), 3u);
  EXPECT_EQ(codes[0].code, 0x41u);
  EXPECT_EQ(codes[1].code, 0x00u);
  EXPECT_EQ(codes[2].code, 0xFFu);
  EXPECT_EQ(codes[2].length, 1);
  // Mappings outside the codespace are kept all the same.
  const TPDFCMap narrow =
      ParseToUnicodeCMap(ToUnicode("<00> <7F>", "1 beginbfchar <FF> <0041> endbfchar"));
  EXPECT_EQ(RangeText(narrow, 0xFF), u"A");
}

TEST(ParseToUnicodeCMapTest, RangeAndCharDestinations) {
  const TPDFCMap map = ParseToUnicodeCMap(
      ToUnicode("<0000> <FFFF>",
                "3 beginbfrange\n"
                "<0041> <0043> <0061>\n"                     // string destination counting up
                "<0010> <0012> [<0058> <00660069> /Euro]\n"  // array: one destination per code
                "<0020> <0021> <00660066>\n"                 // two units: only the last counts up
                "endbfrange\n"
                "2 beginbfchar\n<0001> <0041>\n<0002> /eacute\nendbfchar\n"
                "1 beginbfrange <0030> <0031> <D835DC00> endbfrange\n"));
  struct TCase {
    uint32_t code;
    std::u16string text;
  };
  const TCase cases[] = {
      {0x41, u"a"},           // the range's first code
      {0x42, u"b"},           // counted up inside the range
      {0x43, u"c"},           // and at its last code
      {0x44, u""},            // past the range
      {0x10, u"X"},           // array: first element
      {0x11, u"fi"},          // array: an element of two units
      {0x12, u"\u20AC"},      // array: a glyph name
      {0x20, u"ff"},          // two units, first code
      {0x21, u"fg"},          // two units: only the last counts up
      {0x01, u"A"},           // bfchar
      {0x02, u"\u00E9"},      // bfchar to a glyph name
      {0x31, u"\U0001D401"},  // a surrogate pair counts up as one character
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(RangeText(map, c.code), c.text) << std::hex << c.code;
  }
}

TEST(ParseToUnicodeCMapTest, LaterEntryWinsForRangeTextFirstForFirstRangeText) {
  const TPDFCMap map = ParseToUnicodeCMap(
      ToUnicode("<00> <FF>",
                "1 beginbfrange <00> <FF> <0030> endbfrange 1 beginbfchar <05> <0041> endbfchar"));
  EXPECT_EQ(RangeText(map, 5), u"A");
  EXPECT_EQ(FirstRangeText(map, 5), u"5");
  EXPECT_EQ(RangeText(map, 6), u"6");
}

TEST(ParseToUnicodeCMapTest, HostileRangesEndAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  // An array destination over 2^32 codes: one entry, and the array's end ends it, so the next
  // line is read as a mapping of its own, not as destinations.
  const TPDFCMap arrayMap = ParseToUnicodeCMap(ToUnicode(
      "<00000000> <FFFFFFFF>",
      "2 beginbfrange\n<00000000> <FFFFFFFF> [<0041>]\n<0050> <0050> <0058>\nendbfrange"));
  ASSERT_EQ(arrayMap.entries.size(), 2u);
  EXPECT_EQ(RangeText(arrayMap, 0), u"A");
  EXPECT_EQ(RangeText(arrayMap, 1), u"");
  EXPECT_EQ(RangeText(arrayMap, 0x50), u"X");
  // An array shorter than its range leaves the rest unmapped.
  const TPDFCMap shortArray = ParseToUnicodeCMap(ToUnicode(
      "<00> <FF>", "2 beginbfrange <01> <05> [<0041> <0042>] <10> <10> <0059> endbfrange"));
  EXPECT_EQ(RangeText(shortArray, 2), u"B");
  EXPECT_EQ(RangeText(shortArray, 3), u"");
  EXPECT_EQ(RangeText(shortArray, 0x10), u"Y");
  // A string range of 2^32 codes is dropped (codes past 0xFFFF); one of 2^16 is kept as one entry.
  const TPDFCMap huge = ParseToUnicodeCMap(
      ToUnicode("<0000> <FFFF>",
                "2 beginbfrange <00000000> <FFFFFFFF> <0041> <0000> <FFFF> <0041> endbfrange"));
  ASSERT_EQ(huge.entries.size(), 1u);
  EXPECT_EQ(RangeText(huge, 0xFFFF).size(), 0u);  // counts past U+FFFF as a single unit
  EXPECT_EQ(RangeText(huge, 1), u"B");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(ParseToUnicodeCMapTest, MalformedInputStopsCleanly) {
  // Nine hex digits saturate instead of wrapping onto code 0x41.
  const TPDFCMap overlong = ParseToUnicodeCMap(
      ToUnicode("<0000> <FFFF>", "1 beginbfchar <100000041> <0058> <0042> <0059> endbfchar"));
  EXPECT_EQ(RangeText(overlong, 0x41), u"");
  EXPECT_EQ(RangeText(overlong, 0x42), u"Y");
  // A malformed destination ends its section; the next section is read.
  const TPDFCMap malformed =
      ParseToUnicodeCMap(ToUnicode("<00> <FF>",
                                   "3 beginbfchar <01> <0041> <02> <00Z1> <03> <0043> endbfchar "
                                   "1 beginbfchar <04> <0044> endbfchar"));
  EXPECT_EQ(RangeText(malformed, 1), u"A");
  EXPECT_EQ(RangeText(malformed, 2), u"");
  EXPECT_EQ(RangeText(malformed, 3), u"");
  EXPECT_EQ(RangeText(malformed, 4), u"D");
  // Reversed ranges, codes past 0xFFFF and sections without their end word.
  const TPDFCMap rest = ParseToUnicodeCMap(
      "begincodespacerange <00> <FF> endcodespacerange beginbfrange <05> <01> <0041> "
      "<10000> <10000> <0041> <20> <21> <0061> beginbfchar <30> <0078> <31>");
  ASSERT_EQ(rest.entries.size(), 2u);
  EXPECT_EQ(RangeText(rest, 3), u"");
  EXPECT_EQ(RangeText(rest, 0x21), u"b");
  EXPECT_EQ(RangeText(rest, 0x30), u"x");
}

// An embedded CMap with one- and two-byte codes, a notdef range and a later override.
const char kMixedCMap[] =
    "%!PS-Adobe-3.0 Resource-CMap\n/CMapName /Mixed def /WMode 1 def\n"
    "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
    "1 beginnotdefrange <00> <1f> 1 endnotdefrange\n"
    "2 begincidrange <20> <7e> 231 <8140> <817e> 633 endcidrange\n"
    "1 begincidchar <8141> 9000 endcidchar\n"
    "1 begincidrange <00000000> <FFFFFFFF> 0 endcidrange\n";

TEST(CIDCMapTest, SplitsByCodespaceAndMapsToCIDs) {
  const std::unique_ptr<TPDFCIDCMap> cmap = TPDFCIDCMap::Parse(kMixedCMap, nullptr);
  EXPECT_EQ(cmap->Name(), "Mixed");
  EXPECT_EQ(cmap->WritingMode(), 1);
  const std::vector<TPDFCharCode> codes =
      cmap->SplitCodes(Bytes({0x41, 0x81, 0x40, 0x81, 0x41, 0x05, 0xA0, 0x81}));
  struct TExpected {
    uint32_t code;
    uint8_t length;
    bool inCodespace;
    uint32_t cid;
  };
  const TExpected expected[] = {
      {0x41, 1, true, 231 + 0x21}, {0x8140, 2, true, 633},
      {0x8141, 2, true, 9000},  // the later cidchar overrides the range
      {0x05, 1, true, 1},       // notdef range
      {0xA0, 1, false, 0},      // no range starts with 0xA0: one byte
      {0x81, 1, false, 0},      // a lead byte at the end
  };
  ASSERT_EQ(codes.size(), std::size(expected));
  for (size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(codes[i].code, expected[i].code) << i;
    EXPECT_EQ(codes[i].length, expected[i].length) << i;
    EXPECT_EQ(codes[i].inCodespace, expected[i].inCodespace) << i;
    EXPECT_EQ(codes[i].cid, expected[i].cid) << i;
  }
  // The range of 2^32 four-byte codes is stored as one run.
  EXPECT_EQ(cmap->Mappings(4).size(), 1u);
  EXPECT_EQ(cmap->CodeToCID(0xFFFFFFFF, 4), 0xFFFFFFFFu);
}

TEST(CIDCMapTest, UsecmapAndDamagedSections) {
  const std::unique_ptr<TPDFCIDCMap> parent = TPDFCIDCMap::Parse(kMixedCMap, nullptr);
  const std::unique_ptr<TPDFCIDCMap> child = TPDFCIDCMap::Parse(
      "/Mixed usecmap /CMapName /Child def\n"
      "1 begincidrange <8142> <8143> 7000 endcidrange\n"
      "2 begincidrange <21> <21> 5 <8150> <8150> endcidrange\n"  // a truncated entry is skipped
      "1 begincidchar <22> 6 begincidrange <23> <23> 7 endcidrange\n"  // cut short: dropped
      "1 begincidrange <24> <24> 8\n",                                 // unterminated: dropped
      [&](ByteView name) { return name == "Mixed" ? parent.get() : nullptr; });
  EXPECT_EQ(child->WritingMode(), 1);  // inherited
  EXPECT_EQ(child->CodeToCID(0x8140, 2), 633u);
  EXPECT_EQ(child->CodeToCID(0x8141, 2), 9000u);
  EXPECT_EQ(child->CodeToCID(0x8142, 2), 7000u);
  EXPECT_EQ(child->CodeToCID(0x8144, 2), 633u + 4);
  EXPECT_EQ(child->CodeToCID(0x21, 1), 5u);
  EXPECT_EQ(child->CodeToCID(0x22, 1), 231u + 2);
  EXPECT_EQ(child->CodeToCID(0x23, 1), 7u);
  EXPECT_EQ(child->CodeToCID(0x24, 1), 231u + 4);
  EXPECT_EQ(child->Codespace().size(), 2u);
}

TEST(CMapStoreTest, UsecmapLoopsEndAndMissingFilesAreUnavailable) {
  TTempFolder folder;
  folder.Write("cMap/Adobe-Test/A",
               "/B usecmap 1 begincodespacerange <00> <FF> endcodespacerange"
               " 1 begincidrange <00> <FF> 10 endcidrange");
  folder.Write("cMap/Adobe-Test/B", "/A usecmap 1 begincidrange <00> <0F> 500 endcidrange");
  folder.Write("cMap/Self", "/Self usecmap 1 begincidchar <01> 2 endcidchar");
  TPDFCMapStore store(folder.Path());
  const TPDFCIDCMap* a = store.FindCMap("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->CodeToCID(0x05, 1), 15u);  // A's own range overrides B's
  const TPDFCIDCMap* b = store.FindCMap("B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(store.FindCMap("Self")->CodeToCID(1, 1), 2u);
  EXPECT_EQ(store.FindCMap("Missing"), nullptr);
  EXPECT_EQ(store.FindCMap("../cMap/Self"), nullptr);
  EXPECT_EQ(store.CodeToCIDTable("Missing"), nullptr);
  EXPECT_EQ(store.CIDToUnicodeTable("Adobe-Missing"), nullptr);

  folder.Write("cidToUnicode/Adobe-Test", "0000\n0041\n1d400\nzz\n0066 0069\n");
  const TParvellCMap* unicode = store.CIDToUnicodeTable("Adobe-Test");
  ASSERT_NE(unicode, nullptr);
  EXPECT_EQ(unicode->ValueAsText(2, 0), u"");
  EXPECT_EQ(unicode->ValueAsText(2, 1), u"A");
  EXPECT_EQ(unicode->ValueAsText(2, 2), u"\U0001D400");
  EXPECT_EQ(unicode->ValueAsText(2, 3), u"");
  EXPECT_EQ(unicode->ValueAsText(2, 4), u"fi");
  EXPECT_FALSE(unicode->HasCode(1, 1));
}

TEST(ParvellCMapTest, CodeToCIDTableFromCMap) {
  const std::unique_ptr<TPDFCIDCMap> cmap = TPDFCIDCMap::Parse(kMixedCMap, nullptr);
  const TParvellCMap table = TParvellCMap::FromCIDCMap(*cmap);
  EXPECT_TRUE(table.HasCode(1, 0x20));
  EXPECT_FALSE(table.HasCode(2, 0x20));
  EXPECT_FALSE(table.HasCode(1, 0x05));  // notdef codes are not in the table
  EXPECT_EQ(table.ValueAsNumber(1, 0x20), 231);
  EXPECT_EQ(table.ValueAsNumber(0, 0x8141), 9000);
  EXPECT_EQ(table.ValueAsNumber(2, 0x7F), 0);
  EXPECT_EQ(table.ValueAsText(2, 0x8140), std::u16string(1, char16_t{633}));
}

TEST(PredefinedCMapTest, IdentitySplitsBytePairs) {
  const std::optional<std::vector<uint32_t>> codes =
      SplitPredefinedCodes("Identity-H", "Adobe-Identity-0", Bytes({0x01, 0x02, 0x03}));
  ASSERT_TRUE(codes.has_value());
  EXPECT_EQ(*codes, (std::vector<uint32_t>{0x0102}));
  EXPECT_EQ(PredefinedCodeToCID("Identity-V", 0x1234), 0x1234u);
  EXPECT_EQ(PredefinedCodeToUnicode("Identity-H", "Adobe-Identity-0", 0x41), u"A");
  EXPECT_FALSE(SplitPredefinedCodes("No-Such-CMap", "", Bytes({0x41})).has_value());
  EXPECT_FALSE(SplitPredefinedCodes("../../etc/passwd", "", Bytes({0x41})).has_value());
  EXPECT_EQ(PredefinedCodeToUnicode("Identity-H", "Other-Collection-0", 0x41), u"");
}

TEST(PredefinedCMapTest, ShiftJisSplitsOneAndTwoByteCodes) {
  if (!HavePopplerData()) {
    GTEST_SKIP() << "poppler-data is not installed";
  }
  struct TCase {
    const char* cmap;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> codes;
  };
  const TCase cases[] = {
      {"90ms-RKSJ-H", Bytes({0x41, 0x82, 0xA0}), {0x41, 0x82A0}},
      {"90msp-RKSJ-H", Bytes({0x41, 0x82, 0xA0, 0xB1}), {0x41, 0x82A0, 0xB1}},
      // An invalid pair is skipped; the next byte is tried alone.
      {"90ms-RKSJ-H", Bytes({0x81, 0x7F, 0x41}), {0x41}},
      // A lead byte at the end is tried alone, then skipped.
      {"90ms-RKSJ-H", Bytes({0x41, 0x82}), {0x41}},
  };
  for (const TCase& c : cases) {
    const std::optional<std::vector<uint32_t>> codes = SplitPredefinedCodes(c.cmap, "", c.bytes);
    ASSERT_TRUE(codes.has_value()) << c.cmap;
    EXPECT_EQ(*codes, c.codes) << c.cmap;
  }
  // Single bytes: half-width CIDs in 90ms, proportional ones in 90msp.
  EXPECT_EQ(PredefinedCodeToCID("90ms-RKSJ-H", 0x20), 231u);
  EXPECT_EQ(PredefinedCodeToCID("90msp-RKSJ-H", 0x20), 1u);
  EXPECT_EQ(PredefinedCodeToCID("90ms-RKSJ-H", 0x82A0), 843u);
  EXPECT_EQ(PredefinedCodeToUnicode("90ms-RKSJ-H", "Adobe-Japan1-2", 0x82A0), u"\u3042");
  EXPECT_EQ(PredefinedCodeToUnicode("Identity-H", "Adobe-Japan1-6", 0x0022), u"A");
}

TEST(PredefinedCMapTest, PopplerDataCMapsWithUsecmap) {
  if (!HavePopplerData()) {
    GTEST_SKIP() << "poppler-data is not installed";
  }
  const std::optional<std::vector<TPDFCharCode>> codes =
      SplitPredefinedCharCodes("UniJIS-UCS2-H", Bytes({0x00, 0x41, 0x30, 0x42}));
  ASSERT_TRUE(codes.has_value());
  ASSERT_EQ(codes->size(), 2u);
  EXPECT_EQ((*codes)[0].code, 0x41u);
  EXPECT_EQ((*codes)[0].cid, 34u);
  EXPECT_EQ((*codes)[1].code, 0x3042u);
  EXPECT_EQ((*codes)[1].cid, 843u);
  EXPECT_EQ(PredefinedCodeToUnicode("UniJIS-UCS2-H", "Adobe-Japan1-6", 0x3042), u"\u3042");
  // The vertical CMap uses the horizontal one and overrides a few codes.
  const TPDFCIDCMap* vertical = PredefinedCMaps().FindCMap("90ms-RKSJ-V");
  ASSERT_NE(vertical, nullptr);
  EXPECT_EQ(vertical->WritingMode(), 1);
  EXPECT_EQ(vertical->CodeToCID(0x8141, 2), 7887u);
  EXPECT_EQ(vertical->CodeToCID(0x82A0, 2), 843u);
  EXPECT_EQ(vertical->CodeToCID(0x20, 1), 231u);
  // Other collections: Chinese and Korean CMaps give CIDs and text too.
  EXPECT_TRUE(PredefinedCMaps().FindCMap("UniGB-UCS2-H") != nullptr);
  EXPECT_EQ(PredefinedCodeToUnicode("UniGB-UCS2-H", "Adobe-GB1-5", 0x4E2D), u"\u4E2D");
  EXPECT_EQ(PredefinedCodeToUnicode("UniKS-UCS2-H", "Adobe-Korea1-2", 0xAC00), u"\uAC00");
}

}  // namespace
