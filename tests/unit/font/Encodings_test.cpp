#include "font/Encodings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

struct TEncodingCase {
  TPDFBaseEncoding encoding;
  int code;
  const char* name;
};

TEST(GlyphNamesForEncodingTest, NamesAtKnownCodes) {
  const TEncodingCase cases[] = {
      {TPDFBaseEncoding::WinAnsi, 0x80, "Euro"},
      {TPDFBaseEncoding::Standard, 0xA4, "fraction"},
      {TPDFBaseEncoding::MacRoman, 202, "space"},   // the second space of MacRomanEncoding
      {TPDFBaseEncoding::WinAnsi, 31, ".notdef"},   // unused codes below 33 stay undefined
      {TPDFBaseEncoding::WinAnsi, 0x81, "bullet"},  // unused codes from 33 up show bullets
      {TPDFBaseEncoding::WinAnsi, 0x7F, "bullet"},
      {TPDFBaseEncoding::WinAnsi, 0x95, "bullet"},
      {TPDFBaseEncoding::WinAnsi, 160, "space"},
      {TPDFBaseEncoding::WinAnsi, 173, "hyphen"},
      {TPDFBaseEncoding::WinAnsi, 0x27, "quotesingle"},
      {TPDFBaseEncoding::Standard, 0x27, "quoteright"},
      {TPDFBaseEncoding::Standard, 0x60, "quoteleft"},
      {TPDFBaseEncoding::Standard, 0x80, ".notdef"},
      {TPDFBaseEncoding::MacRoman, 0xDB, "currency"},  // not Euro: PDF keeps the old Mac table
      {TPDFBaseEncoding::MacRoman, 0xF0, ".notdef"},
      {TPDFBaseEncoding::PDFDoc, 0x18, "breve"},
      {TPDFBaseEncoding::PDFDoc, 0xA0, "Euro"},
      {TPDFBaseEncoding::PDFDoc, 0xAD, ".notdef"},
      {TPDFBaseEncoding::PDFDoc, 0x8A, "minus"},
      {TPDFBaseEncoding::MacExpert, 0x61, "Asmall"},
      {TPDFBaseEncoding::MacExpert, 0x24, "dollaroldstyle"},
      {TPDFBaseEncoding::MacExpert, 0x41, ".notdef"},
  };
  for (const TEncodingCase& c : cases) {
    EXPECT_EQ(GlyphNamesForEncoding(c.encoding)[static_cast<size_t>(c.code)], c.name)
        << "encoding " << static_cast<int>(c.encoding) << " code " << c.code;
  }
}

TEST(GlyphNamesForEncodingTest, EncodingNamesAndCounts) {
  EXPECT_EQ(BaseEncodingFromName("WinAnsiEncoding"), TPDFBaseEncoding::WinAnsi);
  EXPECT_EQ(BaseEncodingFromName("MacExpertEncoding"), TPDFBaseEncoding::MacExpert);
  EXPECT_EQ(BaseEncodingFromName("Identity-H"), std::nullopt);
  // Defined codes per encoding (ISO 32000-1 Annex D): the tables are complete.
  const std::pair<TPDFBaseEncoding, int> counts[] = {
      {TPDFBaseEncoding::Standard, 149},
      {TPDFBaseEncoding::MacRoman, 208},  // 207 names and the second space
      {TPDFBaseEncoding::WinAnsi, 224},   // 33..255, bullets included
      {TPDFBaseEncoding::PDFDoc, 229},
      {TPDFBaseEncoding::MacExpert, 165},
  };
  for (const auto& [encoding, expected] : counts) {
    int defined = 0;
    for (const ByteString& name : GlyphNamesForEncoding(encoding)) {
      defined += name != ".notdef" ? 1 : 0;
    }
    EXPECT_EQ(defined, expected) << static_cast<int>(encoding);
  }
}

TEST(LatinCharsetTest, SetInByteOrderWithCodesAndUnicode) {
  const std::span<const TPDFLatinGlyph> set = LatinCharset();
  ASSERT_EQ(set.size(), 229u);
  EXPECT_EQ(set.front().name, "A");
  EXPECT_EQ(set.back().name, "zero");
  for (size_t i = 1; i < set.size(); ++i) {
    EXPECT_LT(set[i - 1].name, set[i].name);
  }
  const TPDFLatinGlyph* euro = FindLatinGlyph("Euro");
  ASSERT_NE(euro, nullptr);
  EXPECT_EQ(euro->standardCode, -1);
  EXPECT_EQ(euro->winAnsiCode, 0x80);
  EXPECT_EQ(euro->pdfDocCode, 0xA0);
  EXPECT_EQ(euro->unicode, u'\u20AC');
  const TPDFLatinGlyph* bullet = FindLatinGlyph("bullet");
  ASSERT_NE(bullet, nullptr);
  EXPECT_EQ(bullet->winAnsiCode, 0x95);  // not one of the fill-in bullets
  EXPECT_EQ(FindLatinGlyph("Asmall"), nullptr);
  EXPECT_EQ(FindLatinGlyph(""), nullptr);
}

TEST(ApplyDifferencesTest, CodesAdvanceAndStayInRange) {
  TPDFCharsetNames names = GlyphNamesForEncoding(TPDFBaseEncoding::Standard);
  const std::vector<TPDFDifferencesItem> differences = {
      int64_t{65},
      ByteString("B"),
      ByteString("C"),  // 65 B, 66 C
      int64_t{-1},
      ByteString("lost"),
      ByteString("zero"),  // -1 skipped, 0 zero
      int64_t{255},
      ByteString("last"),
      ByteString("past"),  // 255 last, 256 skipped
      std::numeric_limits<int64_t>::max(),
      ByteString("x"),
      ByteString("y"),
      int64_t{300},
      ByteString("q"),
  };
  ApplyDifferences(names, differences);
  EXPECT_EQ(names[65], "B");
  EXPECT_EQ(names[66], "C");
  EXPECT_EQ(names[67], "C");  // untouched
  EXPECT_EQ(names[0], "zero");
  EXPECT_EQ(names[255], "last");
  // Starting without a number, the first name goes to code 0.
  ApplyDifferences(names, std::vector<TPDFDifferencesItem>{ByteString("first")});
  EXPECT_EQ(names[0], "first");
}

struct TUnicodeCase {
  const char* name;
  char32_t unicode;
  std::u16string text;
};

TEST(GlyphNameToUnicodeTest, GlyphListAndSpelledNames) {
  const TUnicodeCase cases[] = {
      {"A", 0x41, u"A"},
      {"Euro", 0x20AC, u"\u20AC"},
      {"afii10017", 0x410, u"\u0410"},
      {"dalethatafpatah", 0x5D3, u"\u05D3\u05B2"},  // a sequence of two characters
      {"uni20AC", 0x20AC, u"\u20AC"},
      {"uni00410042", 0x41, u"AB"},
      {"u1F600", 0x1F600, u"\U0001F600"},
      {"u0041", 0x41, u"A"},
      {"uni20ac", 0, u""},  // lower-case digits are not the form
      {"uniD800", 0, u""},  // a surrogate is no character
      {"u110000", 0, u""},  // past the last character
      {"uniform", 0, u""},
      {"uni004", 0, u""},
      {"u12", 0, u""},
      {"", 0, u""},
      {"zzz", 0, u""},
  };
  for (const TUnicodeCase& c : cases) {
    EXPECT_EQ(GlyphNameToUnicode(c.name), c.unicode) << c.name;
    EXPECT_EQ(GlyphNameToUnicodeText(c.name), c.text) << c.name;
  }
}

struct TWidthCase {
  TPDFStandardFont font;
  const char* glyph;
  std::optional<int32_t> width;
};

TEST(StandardFontTest, WidthsOfStandardFonts) {
  const TWidthCase cases[] = {
      {TPDFStandardFont::Helvetica, "A", 667},
      {TPDFStandardFont::TimesRoman, "a", 444},
      {TPDFStandardFont::Courier, "W", 600},
      {TPDFStandardFont::CourierBoldOblique, "Euro", 600},
      {TPDFStandardFont::HelveticaBold, "A", 722},
      {TPDFStandardFont::Helvetica, "fraction", 167},  // Adobe's metrics, not the URW clone's 278
      {TPDFStandardFont::TimesBoldItalic, "space", 250},
      {TPDFStandardFont::Symbol, "alpha", 631},
      {TPDFStandardFont::Helvetica, "Asmall", std::nullopt},  // outside the Latin set
      {TPDFStandardFont::Symbol, "A", std::nullopt},
      {TPDFStandardFont::ZapfDingbats, "a1", std::nullopt},
  };
  for (const TWidthCase& c : cases) {
    EXPECT_EQ(StandardFontWidth(c.font, c.glyph), c.width)
        << StandardFontName(c.font) << " " << c.glyph;
  }
  // Every Courier glyph is 600 wide.
  for (const TPDFLatinGlyph& glyph : LatinCharset()) {
    EXPECT_EQ(StandardFontWidth(TPDFStandardFont::Courier, glyph.name), 600) << glyph.name;
  }
}

TEST(StandardFontTest, NamesAndMetrics) {
  EXPECT_EQ(StandardFontFromNumber(0), std::nullopt);
  EXPECT_EQ(StandardFontFromNumber(15), std::nullopt);
  EXPECT_EQ(StandardFontFromNumber(9), TPDFStandardFont::TimesRoman);
  EXPECT_EQ(StandardFontName(TPDFStandardFont::Courier), "Courier");
  EXPECT_EQ(StandardFontName(TPDFStandardFont::TimesBoldItalic), "Times-BoldItalic");
  EXPECT_EQ(StandardFontName(TPDFStandardFont::ZapfDingbats), "ZapfDingbats");
  EXPECT_EQ(StandardFontName(static_cast<TPDFStandardFont>(99)), "");

  const TPDFStandardFontMetrics courier = StandardFontMetrics(TPDFStandardFont::Courier);
  EXPECT_EQ(courier.ascent, 629);
  EXPECT_EQ(courier.descent, -157);
  const TPDFStandardFontMetrics helvetica = StandardFontMetrics(TPDFStandardFont::Helvetica);
  EXPECT_EQ(helvetica.boundingBox, (std::array<int32_t, 4>{-166, -225, 1000, 931}));
  EXPECT_EQ(helvetica.ascent, 718);
  EXPECT_EQ(helvetica.descent, -207);
  const TPDFStandardFontMetrics timesBold = StandardFontMetrics(TPDFStandardFont::TimesBold);
  EXPECT_EQ(timesBold.ascent, 676);
  EXPECT_EQ(timesBold.descent, -205);
  EXPECT_EQ(StandardFontMetrics(TPDFStandardFont::Symbol).ascent, 699);
  EXPECT_EQ(StandardFontMetrics(static_cast<TPDFStandardFont>(0)).ascent, 0);
}

TEST(StandardFontTest, SymbolAndDingbatsGlyphs) {
  const TPDFFontGlyph* alpha = FindSymbolGlyph("alpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->code, 0x61);
  EXPECT_EQ(alpha->width, 631);
  const TPDFFontGlyph* a1 = FindDingbatsGlyph("a1");
  ASSERT_NE(a1, nullptr);
  EXPECT_EQ(a1->code, 33);
  EXPECT_EQ(a1->width, 974);
  EXPECT_EQ(FindSymbolGlyph("a1"), nullptr);

  const TPDFCharsetNames symbol = SymbolGlyphNames();
  EXPECT_EQ(symbol[0x61], "alpha");
  EXPECT_EQ(symbol[0x20], "space");
  EXPECT_EQ(symbol[0x80], ".notdef");
  const TPDFCharsetNames dingbats = DingbatsGlyphNames();
  EXPECT_EQ(dingbats[33], "a1");
  int symbolCount = 0;
  int dingbatsCount = 0;
  for (size_t code = 0; code < 256; ++code) {
    symbolCount += symbol[code] != ".notdef" ? 1 : 0;
    dingbatsCount += dingbats[code] != ".notdef" ? 1 : 0;
  }
  EXPECT_EQ(symbolCount, 189);
  EXPECT_EQ(dingbatsCount, 202);
}

}  // namespace
