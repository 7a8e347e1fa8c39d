#include "font/Cff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font/Type1.h"
#include "support/Fixtures.h"
#include "unit/font/CharstringTestUtil.h"

namespace {

using charstring_test::Draw;
using charstring_test::MakeCFF;
using charstring_test::SameOutline;
using charstring_test::TFreeTypeOracle;
using charstring_test::ToText;
using charstring_test::TOutline;

constexpr double kTolerance = 2.0 / 64;

const std::vector<std::string> kNames = {".notdef", "A",     "B",           "C", "D",
                                         "Aacute",  "acute", "Tinctor.alt", "E"};

TEST(CFFDecoder, OutlinesAgreeWithFreeType) {
  struct TCase {
    const char* fixture;
    std::string selector;
    std::string freeTypeSelector;
  };
  std::vector<TCase> cases;
  for (const std::string& name : kNames) {
    cases.push_back({"fonts/cff-test.cff", name, name});
  }
  // CID-keyed: the charset maps CIDs 5, 17, 300 to glyphs 1, 2, 3; glyph 1 uses font
  // dictionary 0, glyphs 2 and 3 font dictionary 1, each with its own subroutine 0. FreeType
  // takes the glyph index of a bare CID-keyed CFF font as a CID.
  cases.push_back({"fonts/cff-cid.cff", "CID:5", "GID:5"});
  cases.push_back({"fonts/cff-cid.cff", "CID:17", "GID:17"});
  cases.push_back({"fonts/cff-cid.cff", "GID:300", "GID:300"});
  // The predefined Expert charset names glyph 2 "exclamsmall".
  cases.push_back({"fonts/cff-expert.cff", "exclamsmall", "exclamsmall"});
  // 1239 subroutines take the bias 107, 1240 take 1131.
  cases.push_back({"fonts/cff-bias-1239.cff", "A", "A"});
  cases.push_back({"fonts/cff-bias-1240.cff", "A", "A"});
  for (const TCase& c : cases) {
    const std::string data = ReadFixture(c.fixture);
    TFreeTypeOracle oracle(data);
    ASSERT_TRUE(oracle.Loaded()) << c.fixture;
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadCFFData(data)) << c.fixture;
    bool drawn = false;
    const TOutline ours = Draw(decoder, c.selector, &drawn);
    const TOutline expected = oracle.Glyph(c.freeTypeSelector);
    EXPECT_TRUE(drawn) << c.fixture << " " << c.selector;
    EXPECT_EQ(expected.empty(), c.selector == ".notdef") << c.fixture << " " << c.selector;
    EXPECT_TRUE(SameOutline(ours, expected, kTolerance))
        << c.fixture << " " << c.selector << "\nours:\n"
        << ToText(ours) << "FreeType:\n"
        << ToText(expected);
  }
}

TEST(CFFDecoder, OpenTypeFontIsReadFromItsCFFTable) {
  TPDFType1Decoder bare;
  TPDFType1Decoder wrapped;
  ASSERT_TRUE(bare.LoadCFFData(ReadFixture("fonts/cff-test.cff")));
  ASSERT_TRUE(wrapped.LoadCFFData(ReadFixture("fonts/cff-test.otf")));
  EXPECT_EQ(wrapped.GlyphCount(), 9);
  for (const std::string& name : kNames) {
    EXPECT_EQ(ToText(Draw(wrapped, name)), ToText(Draw(bare, name))) << name;
  }
  EXPECT_FALSE(wrapped.IsCIDKeyed());
  // A FontFile2 with the TrueType version number whose outlines are a 'CFF ' table.
  std::string trueTypeVersion = ReadFixture("fonts/cff-test.otf");
  trueTypeVersion.replace(0, 4, std::string("\0\1\0\0", 4));
  TPDFType1Decoder fontFile2;
  ASSERT_TRUE(fontFile2.LoadCFFData(trueTypeVersion));
  EXPECT_EQ(ToText(Draw(fontFile2, "B")), ToText(Draw(bare, "B")));
  EXPECT_EQ(wrapped.BuiltInEncoding()[65], "A");
  EXPECT_EQ(wrapped.BuiltInEncoding()[194], "acute");
}

TEST(CFFDecoder, SelectorsFindGlyphs) {
  TPDFType1Decoder cid;
  ASSERT_TRUE(cid.LoadCFFData(ReadFixture("fonts/cff-cid.cff")));
  TPDFType1Decoder plain;
  ASSERT_TRUE(plain.LoadCFFData(ReadFixture("fonts/cff-test.cff")));
  EXPECT_TRUE(cid.IsCIDKeyed());
  struct TCase {
    TPDFType1Decoder* font;
    const char* selector;
    const char* sameAs;  // a selector that draws the same glyph; empty: draws nothing
    const char* what;
  };
  const TCase cases[] = {
      {&cid, "GID:17", "CID:17", "a composite font's GID: selector is a CID in a CID-keyed font"},
      {&cid, "CID:6", "", "a CID the charset lacks"},
      {&cid, "CID:2", "", "a glyph index is not a CID"},
      {&cid, "A", "", "names mean nothing in a CID-keyed font"},
      {&plain, "GID:2", "B", "a bare font under a CIDFontType0 is addressed by glyph index"},
      {&plain, "CID:3", "C", "CID n of a bare font is glyph n"},
      {&plain, "GID:9", "", "glyph index past the end"},
      {&plain, "CID:-1", "", "a negative number"},
      {&plain, "Aring", "", "a name the charset lacks"},
  };
  for (const TCase& c : cases) {
    bool drawn = false;
    const TOutline outline = Draw(*c.font, c.selector, &drawn);
    if (*c.sameAs == '\0') {
      EXPECT_TRUE(outline.empty()) << c.what;
      EXPECT_FALSE(drawn) << c.what;
    } else {
      EXPECT_TRUE(drawn) << c.what;
      EXPECT_FALSE(outline.empty()) << c.what;
      EXPECT_EQ(ToText(outline), ToText(Draw(*c.font, c.sameAs))) << c.what;
    }
  }
  // Font dictionary 0's subroutine draws a square, font dictionary 1's a triangle.
  EXPECT_EQ(ToText(Draw(cid, "CID:5")), "M 0 0 L 200 0 L 200 200 L 0 200 Z\n");
  EXPECT_EQ(ToText(Draw(cid, "CID:17")), "M 0 0 L 300 0 L 150 250 Z\n");
}

TEST(CFFDecoder, DamagedProgramsEndCleanly) {
  // A subroutine that calls itself ends at the nesting limit; the font's other glyphs draw.
  TPDFType1Decoder selfCall;
  ASSERT_TRUE(selfCall.LoadCFFData(ReadFixture("fonts/cff-selfcall.cff")));
  bool drawn = true;
  EXPECT_TRUE(Draw(selfCall, "A", &drawn).empty());
  EXPECT_FALSE(drawn);
  EXPECT_EQ(ToText(Draw(selfCall, "B", &drawn)), "M 0 0 L 100 0 L 100 100 Z\n");
  EXPECT_TRUE(drawn);

  // A CharStrings offset that goes backwards or past the data ends the INDEX: glyph 0 is kept.
  for (const std::string fixture : {"fonts/cff-lying-index.cff", "fonts/cff-lying-end.cff"}) {
    TPDFType1Decoder lying;
    ASSERT_TRUE(lying.LoadCFFData(ReadFixture(fixture))) << fixture;
    EXPECT_EQ(lying.GlyphCount(), 1) << fixture;
    EXPECT_TRUE(Draw(lying, "A").empty()) << fixture;
    EXPECT_TRUE(Draw(lying, "B").empty()) << fixture;
  }

  // Not CFF at all, and an OpenType font without a 'CFF ' table.
  TPDFType1Decoder none;
  EXPECT_FALSE(none.LoadCFFData("not a font"));
  EXPECT_FALSE(none.LoadCFFData(std::string("OTTO\0\0\0\0\0\0\0\0", 12)));
  EXPECT_FALSE(none.LoadCFFData(""));
  EXPECT_EQ(none.GlyphCount(), 0);
  EXPECT_TRUE(Draw(none, "A").empty());
}

TEST(CFFDecoder, TruncatedAndDamagedProgramsNeverCrash) {
  for (const std::string fixture :
       {"fonts/cff-test.cff", "fonts/cff-cid.cff", "fonts/cff-test.otf"}) {
    const std::string data = ReadFixture(fixture);
    for (size_t size = 0; size <= data.size(); ++size) {
      TPDFType1Decoder cut;
      if (cut.LoadCFFData(data.substr(0, size))) {
        for (const std::string& name : kNames) {
          Draw(cut, name);
        }
        Draw(cut, "CID:5");
        Draw(cut, "CID:17");
      }
    }
    for (size_t at = 0; at < data.size(); ++at) {
      for (const uint8_t mask : {0x01, 0x80, 0xFF}) {
        std::string damaged = data;
        damaged[at] = static_cast<char>(damaged[at] ^ mask);
        TPDFType1Decoder broken;
        if (broken.LoadCFFData(damaged)) {
          for (const std::string& name : kNames) {
            Draw(broken, name);
          }
          Draw(broken, "CID:300");
        }
      }
    }
  }
}

TEST(CFFDecoder, EncodingsAndUnitScale) {
  // Format 0 with supplements: codes 65 and 66 from the code list, 97 and 98 from supplements.
  TPDFType1Decoder supplements;
  ASSERT_TRUE(supplements.LoadCFFData(ReadFixture("fonts/cff-supplements.cff")));
  const auto& encoding = supplements.BuiltInEncoding();
  EXPECT_EQ(encoding[65], "A");
  EXPECT_EQ(encoding[66], "Tinctor.b");
  EXPECT_EQ(encoding[97], "A");
  EXPECT_EQ(encoding[98], "Tinctor.b");
  EXPECT_EQ(encoding[67], ".notdef");
  EXPECT_FALSE(Draw(supplements, "Tinctor.b").empty());

  // The predefined Expert encoding gives code 33 to "exclamsmall".
  TPDFType1Decoder expert;
  ASSERT_TRUE(expert.LoadCFFData(ReadFixture("fonts/cff-expert.cff")));
  EXPECT_EQ(expert.BuiltInEncoding()[33], "exclamsmall");
  EXPECT_EQ(expert.BuiltInEncoding()[64], ".notdef");

  // A CID-keyed font's FontMatrix is its Top DICT's ([1 0 0 1 0 0] here) joined with its font
  // dictionaries' ([0.001 ...] for the square of CID 5, [0.0005 ...] for the triangle of CID 17).
  TPDFType1Decoder cidMatrix;
  ASSERT_TRUE(cidMatrix.LoadCFFData(ReadFixture("fonts/cff-cid-matrix.cff")));
  EXPECT_EQ(cidMatrix.UnitScale(), 1.0);
  EXPECT_EQ(ToText(Draw(cidMatrix, "CID:5")), "M 0 0 L 200 0 L 200 200 L 0 200 Z\n");
  EXPECT_EQ(ToText(Draw(cidMatrix, "CID:17")), "M 0 0 L 150 0 L 75 125 Z\n");

  // FontMatrix 0.0005: 2000 units per em, drawn at half size in the 1000-unit glyph space.
  TPDFType1Decoder matrix;
  ASSERT_TRUE(matrix.LoadCFFData(ReadFixture("fonts/cff-matrix.cff")));
  EXPECT_EQ(matrix.UnitScale(), 0.5);
  EXPECT_EQ(ToText(Draw(matrix, "A")), "M 0 0 L 50 0 L 50 50 Z\n");
}

TEST(CFFDecoder, Type2CharstringRules) {
  struct TCase {
    std::string program;
    bool drawn;
    const char* outline;
    const char* what;
  };
  std::string overflow = "0 0 rmoveto";
  for (int i = 0; i < 49; ++i) {
    overflow += " 1";
  }
  overflow += " rlineto endchar";
  const TCase cases[] = {
      {"500 0 50 hstem 10 20 rmoveto 30 0 rlineto endchar", true, "M 10 20 L 40 20 Z\n",
       "an odd hstem count carries the width"},
      {"500 10 20 rmoveto 30 0 rlineto endchar", true, "M 10 20 L 40 20 Z\n",
       "three rmoveto arguments carry the width"},
      {"-107 callsubr 0 10 20 10 40 10 60 10 vstemhm hintmask byte:255 byte:128 10 10 rmoveto "
       "20 0 rlineto endchar",
       true, "M 10 10 L 30 10 Z\n",
       "a hintmask after 9 stems, 5 of them from a subroutine, skips two bytes"},
      {"0 10 hstemhm 20 10 hintmask byte:192 10 10 rmoveto 20 0 rlineto endchar", true,
       "M 10 10 L 30 10 Z\n", "arguments before a hintmask are vertical stems"},
      {"0 10 hstemhm cntrmask byte:128 10 10 rmoveto 20 0 rlineto endchar", true,
       "M 10 10 L 30 10 Z\n", "cntrmask skips its mask"},
      {"0 0 rmoveto 50 callsubr 10 0 rlineto endchar", true, "M 0 0 L 10 0 Z\n",
       "a subroutine number past the end draws nothing in its place"},
      {"0 0 rmoveto 5 0 div 7 rlineto endchar", true, "M 0 0 L 0 7 Z\n", "div by zero gives 0"},
      {"0 0 rmoveto 3 -1 index rlineto endchar", true, "M 0 0 L 3 3 Z\n",
       "index with a negative operand copies the top"},
      {"0 0 rmoveto byte:255 byte:0 byte:10 byte:128 byte:0 0 rlineto endchar", true,
       "M 0 0 L 10.5 0 Z\n", "a 16.16 fixed operand"},
      {"0 0 rmoveto 10 0 rlineto", false, "M 0 0 L 10 0 Z\n",
       "without endchar the outline is drawn but the glyph reports false"},
      {"0 0 rmoveto 10 0 rlineto 0 0 65 194 endchar", true, "M 0 0 L 10 0 Z\n",
       "endchar's accented character whose components the font lacks"},
      {"0 0 rmoveto 10 0 rlineto 20 20 rmoveto 5 5 rlineto endchar", true,
       "M 0 0 L 10 0 Z\nM 30 20 L 35 25 Z\n", "a move closes the open contour"},
      {"-107 callgsubr endchar", false, "", "a global subroutine that calls itself ends"},
      {overflow, false, "", "49 operands overflow the stack"},
      {"0 0 rmoveto 5 rlineto endchar", false, "", "too few operands"},
      {"0 0 rmoveto byte:2 endchar", false, "", "a reserved operator"},
      {"0 0 rmoveto byte:28 byte:1", false, "", "a number cut off"},
      {"0 0 rmoveto 1 2 5 1 roll endchar", false, "", "roll of more elements than the stack holds"},
      {"0 0 rmoveto 0 10 hstem hintmask", false, "", "a hintmask cut off"},
  };
  for (const TCase& c : cases) {
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadCFFData(MakeCFF({"endchar", c.program},
                                            {"0 0 20 10 40 10 60 10 80 10 hstemhm return"},
                                            {"-107 callgsubr return"})))
        << c.what;
    bool drawn = !c.drawn;
    EXPECT_EQ(ToText(Draw(decoder, "GID:1", &drawn)), c.outline) << c.what;
    EXPECT_EQ(drawn, c.drawn) << c.what;
  }
}

TEST(CFFDecoder, SubroutinesNestTenDeep) {
  // Subroutine i calls subroutine i + 1; the last one draws. The glyph calls subroutine 0.
  for (const int depth : {10, 11}) {
    std::vector<std::string> subrs;
    for (int i = 0; i + 1 < depth; ++i) {
      subrs.push_back(std::to_string(i + 1 - 107) + " callsubr return");
    }
    subrs.push_back("0 0 rmoveto 10 0 rlineto return");
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadCFFData(MakeCFF({"endchar", "-107 callsubr endchar"}, subrs, {})));
    bool drawn = false;
    EXPECT_EQ(ToText(Draw(decoder, "GID:1", &drawn)), depth == 10 ? "M 0 0 L 10 0 Z\n" : "")
        << depth;
    EXPECT_EQ(drawn, depth == 10) << depth;
  }
}

}  // namespace
