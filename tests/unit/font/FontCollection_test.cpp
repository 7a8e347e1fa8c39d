// Tests of the font collection: which rasterizer each kind of font dictionary gets, glyph names
// and widths per code, CID widths and the splitting of composite strings.
#include "font/FontCollection.h"

#include <gtest/gtest.h>

#include <string>

#include "font/PlatformFonts.h"
#include "font/TrueTypeOutlines.h"
#include "font/Type1.h"
#include "font/Type3.h"
#include "objects/Objects.h"
#include "support/Fixtures.h"

namespace {

class FontCollectionTest : public ::testing::Test {
 protected:
  // A font dictionary parsed from `text`; a descriptor, when the text has one, gets the program
  // `program` under `programKey` (with `programEntries` in the stream's dictionary).
  TPDFDictionary& Font(const std::string& text, const std::string& programKey = "",
                       const std::string& program = "", const std::string& programEntries = "") {
    auto* font = PDFCast<TPDFDictionary>(store_.ParseText(text));
    EXPECT_NE(font, nullptr) << text;
    if (!programKey.empty()) {
      TPDFStream* stream = store_.NewStream(program);
      if (!programEntries.empty()) {
        stream->SetDictionary(
            PDFCast<TPDFDictionary>(store_.ParseText("<< " + programEntries + " >>")));
        stream->SetRawData(program);
      }
      auto* descriptor = PDFCast<TPDFDictionary>(font->Get("FontDescriptor", true));
      EXPECT_NE(descriptor, nullptr) << text;
      descriptor->PutName(programKey, stream);
    }
    return *font;
  }

  TPDFFontCollectionData& Load(TPDFDictionary& font) {
    fonts_.SelectFontDictionary(font);
    EXPECT_NE(fonts_.CurrentFont(), nullptr);
    return *fonts_.CurrentFont();
  }

  TPDFStructure store_;
  TPDFFontCollection fonts_;
};

TEST_F(FontCollectionTest, EachFontKindGetsItsRasterizer) {
  const std::string quadratic = ReadFixture("fonts/quadratic.ttf");
  const std::string cff = ReadFixture("fonts/cff-test.cff");
  const std::string pfb = ReadFixture("fonts/type1-test.pfb");
  const std::string descriptor = "/FontDescriptor << /Type /FontDescriptor /Flags 32 >>";

  TPDFFontCollectionData& trueType = Load(
      Font("<< /Subtype /TrueType /BaseFont /Q " + descriptor + " >>", "FontFile2", quadratic));
  EXPECT_NE(dynamic_cast<TPDFTrueTypeRasterizer2*>(trueType.rasterizer.get()), nullptr);

  TPDFFontCollectionData& type1c =
      Load(Font("<< /Subtype /Type1 /BaseFont /C " + descriptor + " >>", "FontFile3", cff,
                "/Subtype /Type1C"));
  EXPECT_NE(dynamic_cast<TPDFType1Decoder*>(type1c.rasterizer.get()), nullptr);

  TPDFFontCollectionData& openType =
      Load(Font("<< /Subtype /Type1 /BaseFont /O " + descriptor + " >>", "FontFile3",
                ReadFixture("fonts/cff-test.otf"), "/Subtype /OpenType"));
  EXPECT_NE(dynamic_cast<TPDFType1Decoder*>(openType.rasterizer.get()), nullptr);
  EXPECT_EQ(openType.glyphNames['A'], "A");

  TPDFFontCollectionData& cidKeyed =
      Load(Font("<< /Subtype /CIDFontType0 /BaseFont /K " + descriptor + " >>", "FontFile3",
                ReadFixture("fonts/cff-cid.cff"), "/Subtype /CIDFontType0C"));
  auto* cidDecoder = dynamic_cast<TPDFType1Decoder*>(cidKeyed.rasterizer.get());
  ASSERT_NE(cidDecoder, nullptr);
  EXPECT_TRUE(cidDecoder->IsCIDKeyed());

  TPDFFontCollectionData& type1 =
      Load(Font("<< /Subtype /Type1 /BaseFont /T " + descriptor + " >>", "FontFile", pfb));
  EXPECT_NE(dynamic_cast<TPDFType1Decoder*>(type1.rasterizer.get()), nullptr);

  // A program that is no font falls back to a platform font, as a font without one does.
  TPDFFontCollectionData& broken = Load(
      Font("<< /Subtype /TrueType /BaseFont /Arial " + descriptor + " >>", "FontFile2", "no font"));
  EXPECT_NE(dynamic_cast<TPDFPlatformFontRasterizer*>(broken.rasterizer.get()), nullptr);

  // The standard fonts draw with a platform font and take the standard metrics.
  TPDFFontCollectionData& helvetica = Load(Font("<< /Subtype /Type1 /BaseFont /Helvetica >>"));
  EXPECT_NE(dynamic_cast<TPDFPlatformFontRasterizer*>(helvetica.rasterizer.get()), nullptr);
  EXPECT_EQ(helvetica.widths['A'], 667);
  EXPECT_EQ(helvetica.ascent, 718);
  EXPECT_EQ(helvetica.baseFontName, "Arial");

  // Type 3 fonts are drawn by their glyph procedures, not by a platform font.
  TPDFFontCollectionData& type3 = Load(Font("<< /Subtype /Type3 >>"));
  EXPECT_NE(dynamic_cast<TPDFType3Rasterizer*>(type3.rasterizer.get()), nullptr);
}

TEST_F(FontCollectionTest, GlyphNamesAndWidthsPerCode) {
  TPDFFontCollectionData& font = Load(
      Font("<< /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding "
           "/Differences [65 /B /C 300 /D] >> /FirstChar 250 /LastChar 300 /Widths [1 2 3 4 5 6 7 "
           "8] >>"));
  EXPECT_EQ(font.glyphNames[65], "B");
  EXPECT_EQ(font.glyphNames[66], "C");
  EXPECT_EQ(font.glyphNames[0x80], "Euro");  // WinAnsi
  EXPECT_EQ(font.widths['B'], 722);          // Helvetica's width of the glyph now at code 66
  // Widths from FirstChar 250 stop at code 255.
  EXPECT_EQ(font.widths[250], 1);
  EXPECT_EQ(font.widths[255], 6);
  EXPECT_EQ(font.lastChar, 255);

  // A symbolic TrueType font selects glyphs by code and sets its Differences aside.
  TPDFFontCollectionData& symbolic =
      Load(Font("<< /Subtype /TrueType /Encoding << /Differences [65 /Z] >> /FontDescriptor << "
                "/Flags 4 >> >>",
                "FontFile2", ReadFixture("fonts/symbolic.ttf")));
  EXPECT_EQ(symbolic.glyphNames[65], "CID:65");
}

TEST_F(FontCollectionTest, CompositeFonts) {
  TPDFFontCollectionData& font = Load(
      Font("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 "
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 900 "
           "/W [1 [500 600] 10 20 700 0 2147483647 800] >>] >>"));
  EXPECT_TRUE(font.isComposite);
  EXPECT_EQ(font.cidSystemInfo, "Adobe-Identity-0");
  EXPECT_EQ(font.CIDWidth(1), 500);
  EXPECT_EQ(font.CIDWidth(2), 600);
  EXPECT_EQ(font.CIDWidth(15), 700);
  EXPECT_EQ(font.CIDWidth(0), 800);  // the hostile range, clipped to the CIDs that exist
  EXPECT_EQ(font.CIDWidth(65535), 800);
  EXPECT_LE(font.cidWidths.size(), 4u);  // ranges are kept as ranges
  // Identity-H: big-endian pairs, an odd last byte dropped.
  EXPECT_EQ(fonts_.SplitCodes(std::string("\x00\x41\x01\x02\x03", 5)),
            (std::vector<uint32_t>{0x41, 0x102}));

  // A descendant that is itself a Type0 font is refused: the font gets an entry of its own.
  const size_t before = fonts_.Count();
  TPDFFontCollectionData& nested = Load(
      Font("<< /Subtype /Type0 /DescendantFonts [<< /Subtype /Type0 /DescendantFonts [<< /Subtype "
           "/CIDFontType2 >>] >>] >>"));
  EXPECT_EQ(fonts_.Count(), before + 1);
  EXPECT_TRUE(nested.isComposite);
  EXPECT_EQ(nested.rasterizer, nullptr);
}

}  // namespace
