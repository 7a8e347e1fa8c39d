#include "font/Type1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "unit/font/CharstringTestUtil.h"

namespace {

using charstring_test::Draw;
using charstring_test::MakeType1;
using charstring_test::SameOutline;
using charstring_test::TFreeTypeOracle;
using charstring_test::ToText;
using charstring_test::TOutline;

// FreeType's Type 1 decoder keeps whole font units only (a div result such as -1000/3 loses its
// fraction), so the outlines agree to one unit; everything else in the fixtures is whole.
constexpr double kTolerance = 1.0;

const std::vector<std::string> kGlyphs = {"A", "O", "D", "S", "acute", "Aacute", ".notdef"};

void LoadType1(TPDFType1Decoder& decoder, const std::string& data, int64_t length1 = 0,
               int64_t length2 = 0, int64_t length3 = 0) {
  decoder.LoadType1Stream(data, length1, length2, length3);
  decoder.ParseClearText();
  decoder.ParsePrivate();
}

// A FontFile stream as PDF embeds it: the PFB segments' contents one after the other.
struct TFontFile {
  std::string data;
  int64_t length1 = 0;
  int64_t length2 = 0;
  int64_t length3 = 0;
};

TFontFile FontFileFromPFB(const std::string& pfb) {
  TFontFile file;
  size_t pos = 0;
  while (pos + 6 <= pfb.size() && static_cast<uint8_t>(pfb[pos]) == 0x80 && pfb[pos + 1] != 3) {
    const int type = pfb[pos + 1];
    const size_t size = static_cast<uint8_t>(pfb[pos + 2]) |
                        (static_cast<size_t>(static_cast<uint8_t>(pfb[pos + 3])) << 8) |
                        (static_cast<size_t>(static_cast<uint8_t>(pfb[pos + 4])) << 16);
    file.data += pfb.substr(pos + 6, size);
    (type == 2 ? file.length2 : (file.length2 == 0 ? file.length1 : file.length3)) +=
        static_cast<int64_t>(size);
    pos += 6 + size;
  }
  return file;
}

TEST(Type1Decoder, OutlinesAgreeWithFreeType) {
  // lenIV 4 with a binary eexec part in PFB segments; lenIV -1 with a hexadecimal eexec part.
  for (const std::string fixture : {"fonts/type1-test.pfb", "fonts/type1-leniv-m1.pfa"}) {
    const std::string data = ReadFixture(fixture);
    TFreeTypeOracle oracle(data);
    ASSERT_TRUE(oracle.Loaded()) << fixture;
    TPDFType1Decoder decoder;
    LoadType1(decoder, data);
    EXPECT_EQ(decoder.GlyphCount(), 7) << fixture;
    for (const std::string& glyph : kGlyphs) {
      bool drawn = false;
      const TOutline ours = Draw(decoder, glyph, &drawn);
      const TOutline expected = oracle.Glyph(glyph);
      EXPECT_TRUE(drawn) << fixture << " " << glyph;
      EXPECT_EQ(expected.empty(), glyph == ".notdef") << fixture << " " << glyph;
      EXPECT_TRUE(SameOutline(ours, expected, kTolerance)) << fixture << " " << glyph << "\nours:\n"
                                                           << ToText(ours) << "FreeType:\n"
                                                           << ToText(expected);
    }
  }
}

TEST(Type1Decoder, FlexSeacAndDivGiveTheirCurvesAndPoints) {
  TPDFType1Decoder decoder;
  LoadType1(decoder, ReadFixture("fonts/type1-test.pfb"));
  // Flex from (30, 300): reference point (330, 300), two curves ending at (630, 300).
  const TOutline flex = Draw(decoder, "O");
  ASSERT_FALSE(flex.empty());
  ASSERT_GE(flex[0].segments.size(), 2u);
  EXPECT_EQ(flex[0].segments[0].points, (std::vector<double>{180, 300, 230, 320, 330, 320}));
  EXPECT_EQ(flex[0].segments[1].points, (std::vector<double>{430, 320, 480, 300, 630, 300}));
  // The seac accent's first point: its own move (0, 0) from the base's side bearing 20 plus
  // adx 200, ady 250; its hsbw 40 does not move it.
  const TOutline seac = Draw(decoder, "Aacute");
  ASSERT_EQ(seac.size(), 3u);
  EXPECT_TRUE(std::any_of(seac.begin(), seac.end(), [](const charstring_test::TContour& c) {
    return c.x == 220 && c.y == 250;
  })) << ToText(seac);
  // 900 3 div is 300; an unknown OtherSubr hands its arguments 7 8 back to pop, last first.
  EXPECT_EQ(ToText(Draw(decoder, "D")),
            "M 100 200 L 400 200 L 408 207 L 408 507 L 74.6667 507 Z\n");
}

TEST(Type1Decoder, FontFileLengthsSplitOrAreRepaired) {
  const TFontFile file = FontFileFromPFB(ReadFixture("fonts/type1-test.pfb"));
  const int64_t l1 = file.length1;
  const int64_t l2 = file.length2;
  const int64_t l3 = file.length3;
  TPDFType1Decoder reference;
  LoadType1(reference, ReadFixture("fonts/type1-test.pfb"));
  struct TCase {
    int64_t length1, length2, length3;
    bool exact;
    const char* what;
  };
  const TCase cases[] = {
      {l1, l2, l3, true, "the lengths the PFB segments had"},
      {l1, l2 / 2, l3, true, "Length2 too short: the charstrings are still read to the end"},
      {l1, 0, 0, false, "Length2 missing"},
      {l1, l2 + 1000, l3, false, "Length2 beyond the data"},
      {l1 - 7, l2, l3, true, "Length1 short of \"eexec\": the split follows \"eexec\""},
      {0, 0, 0, false, "no lengths at all"},
  };
  for (const TCase& c : cases) {
    TPDFType1Decoder decoder;
    EXPECT_EQ(decoder.LoadType1Stream(file.data, c.length1, c.length2, c.length3), c.exact)
        << c.what;
    decoder.ParseClearText();
    decoder.ParsePrivate();
    for (const std::string& glyph : kGlyphs) {
      EXPECT_EQ(ToText(Draw(decoder, glyph)), ToText(Draw(reference, glyph)))
          << c.what << " " << glyph;
    }
  }
}

TEST(Type1Decoder, ClearTextGivesBuiltInEncodingAndUnitScale) {
  std::string data = ReadFixture("fonts/type1-leniv-m1.pfa");
  TPDFType1Decoder decoder;
  LoadType1(decoder, data);
  const auto& encoding = decoder.BuiltInEncoding();
  EXPECT_EQ(encoding[65], "A");
  EXPECT_EQ(encoding[200], "Aacute");
  // Codes the font's own array leaves alone are .notdef, not StandardEncoding's names.
  EXPECT_EQ(encoding[66], ".notdef");
  EXPECT_EQ(encoding[32], ".notdef");
  EXPECT_EQ(decoder.UnitScale(), 1.0);

  // A FontMatrix of 2000 units per em halves every outline; the offsets x, y and the matrix
  // apply after it: (100 + 100, 200 + 50) x 0.5 x 2 + (10, 20).
  const size_t at = data.find("[0.001 0 0 0.001 0 0]");
  ASSERT_NE(at, std::string::npos);
  data.replace(at, 21, "[0.0005 0 0 0.0005 0 0]");
  TPDFType1Decoder scaled;
  LoadType1(scaled, data);
  EXPECT_EQ(scaled.UnitScale(), 0.5);
  charstring_test::TRecordingCanvas canvas;
  EXPECT_TRUE(scaled.DrawGlyph(canvas, TPDFMatrix{2, 0, 0, 2, 10, 20}, "D", 50, 100));
  ASSERT_FALSE(canvas.outline.empty());
  EXPECT_EQ(canvas.outline[0].x, 210);
  EXPECT_EQ(canvas.outline[0].y, 270);
  // The second use replays the cached outline the same way.
  charstring_test::TRecordingCanvas again;
  EXPECT_TRUE(scaled.DrawGlyph(again, TPDFMatrix{2, 0, 0, 2, 10, 20}, "D", 50, 100));
  EXPECT_EQ(ToText(again.outline), ToText(canvas.outline));
}

TEST(Type1Decoder, CharstringRules) {
  // The standard flex and hint replacement subroutines 0 to 4, hints (5) and a subroutine that
  // calls itself (6).
  const std::vector<std::string> subrs = {"3 0 callothersubr pop pop setcurrentpoint return",
                                          "0 1 callothersubr return",
                                          "0 2 callothersubr return",
                                          "return",
                                          "1 3 callothersubr pop callsubr return",
                                          "0 0 hstem return",
                                          "6 callsubr return"};
  struct TCase {
    const char* program;
    bool drawn;
    const char* outline;
    const char* what;
  };
  const TCase cases[] = {
      {"0 500 hsbw 100 100 rmoveto 100 0 rlineto 0 100 rlineto closepath 50 0 rmoveto "
       "10 0 rlineto 0 10 rlineto closepath endchar",
       true, "M 100 100 L 200 100 L 200 200 Z\nM 250 200 L 260 200 L 260 210 Z\n",
       "closepath leaves the current point where the last segment ended"},
      {"50 500 hsbw 0 0 rmoveto 10 0 rlineto endchar", true, "M 50 0 L 60 0 Z\n",
       "hsbw's side bearing is the starting point"},
      {"50 500 hsbw 0 0 rmoveto 10 0 rlineto", false, "M 50 0 L 60 0 Z\n",
       "without endchar the outline is drawn but the glyph reports false"},
      {"0 500 hsbw 0 0 rmoveto 9 callsubr 10 0 rlineto endchar", true, "M 0 0 L 10 0 Z\n",
       "a subroutine the font lacks draws nothing in its place"},
      {"0 500 hsbw 0 0 rmoveto 10 0 div 7 rlineto endchar", true, "M 0 0 L 0 7 Z\n",
       "div by zero gives 0"},
      {"0 500 hsbw 0 0 rmoveto pop 7 rlineto endchar", true, "M 0 0 L 0 7 Z\n",
       "pop without a callothersubr result gives 0"},
      {"0 500 hsbw 5 4 callsubr 0 0 rmoveto 5 5 rlineto endchar", true, "M 0 0 L 5 5 Z\n",
       "hint replacement through OtherSubrs 3 calls subroutine 3"},
      {"0 500 hsbw 0 0 rmoveto 1 callsubr 10 0 rmoveto 2 callsubr 50 10 0 0 callsubr "
       "0 10 rlineto endchar",
       true, "M 10 0 L 10 10 Z\n", "a flex with fewer than seven points draws no curves"},
      {"0 500 hsbw 0 0 rmoveto 0 10 rlineto 0 0 0 65 194 seac", false, "",
       "seac whose base character is itself ends at the nesting limit"},
      {"0 500 hsbw 0 0 rmoveto 10 10 rlineto 0 0 0 66 194 seac", false, "M 0 0 L 10 10 Z\n",
       "seac whose components the font lacks adds nothing"},
      {"0 500 hsbw 6 callsubr endchar", false, "", "a subroutine that calls itself ends"},
      {"0 500 hsbw 0 0 rmoveto 5 rlineto endchar", false, "", "too few operands"},
      {"0 500 hsbw byte:2 endchar", false, "", "a reserved operator"},
      {"0 500 hsbw 0 0 rmoveto byte:255 byte:0", false, "", "a number cut off"},
      {"0 500 hsbw 1 2 3 4 99 callothersubr endchar", false, "",
       "callothersubr with more arguments than the stack holds"},
  };
  for (const TCase& c : cases) {
    ByteString clear;
    ByteString cipher;
    MakeType1({{"A", c.program}, {"acute", "0 300 hsbw 0 0 rmoveto 5 0 rlineto endchar"}}, subrs,
              clear, cipher);
    TPDFType1Decoder decoder;
    LoadType1(decoder, clear + cipher);
    bool drawn = !c.drawn;
    EXPECT_EQ(ToText(Draw(decoder, "A", &drawn)), c.outline) << c.what;
    EXPECT_EQ(drawn, c.drawn) << c.what;
  }
}

TEST(Type1Decoder, SubrsAfterTheCharStringsAreFound) {
  ByteString clear;
  ByteString cipher;
  MakeType1({{"A", "0 500 hsbw 0 callsubr endchar"}}, {"0 0 rmoveto 10 20 rlineto return"}, clear,
            cipher, true);
  TPDFType1Decoder decoder;
  LoadType1(decoder, clear + cipher);
  EXPECT_EQ(ToText(Draw(decoder, "A")), "M 0 0 L 10 20 Z\n");
}

TEST(Type1Decoder, StackOverflowDrawsNothing) {
  std::string program = "0 500 hsbw 0 0 rmoveto";
  for (int i = 0; i < 300; ++i) {
    program += " 1";
  }
  program += " rlineto endchar";
  ByteString clear;
  ByteString cipher;
  MakeType1({{"A", program}}, {}, clear, cipher);
  TPDFType1Decoder decoder;
  LoadType1(decoder, clear + cipher);
  bool drawn = true;
  EXPECT_TRUE(Draw(decoder, "A", &drawn).empty());
  EXPECT_FALSE(drawn);
}

TEST(Type1Decoder, UnknownGlyphsAndDamagedProgramsDrawNothing) {
  const std::string data = ReadFixture("fonts/type1-test.pfb");
  TPDFType1Decoder decoder;
  LoadType1(decoder, data);
  bool drawn = true;
  EXPECT_TRUE(Draw(decoder, "B", &drawn).empty());
  EXPECT_FALSE(drawn);
  EXPECT_TRUE(Draw(decoder, "GID:1", &drawn).empty());

  // Every prefix of the program and a spread of damaged bytes: whatever loads draws or not, but
  // never crashes, hangs or grows without bound.
  const TFontFile file = FontFileFromPFB(data);
  for (size_t size = 0; size <= file.data.size(); size += 7) {
    TPDFType1Decoder cut;
    LoadType1(cut, file.data.substr(0, size), file.length1, file.length2, file.length3);
    for (const std::string& glyph : kGlyphs) {
      Draw(cut, glyph);
    }
  }
  for (size_t at = 0; at < file.data.size(); at += 3) {
    std::string damaged = file.data;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    TPDFType1Decoder broken;
    LoadType1(broken, damaged, file.length1, file.length2, file.length3);
    for (const std::string& glyph : kGlyphs) {
      Draw(broken, glyph);
    }
  }
}

}  // namespace
