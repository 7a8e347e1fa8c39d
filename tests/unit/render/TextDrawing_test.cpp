// Text drawn through the engine: the font collection's choices and the text operators, judged on
// the rendered raster and by the classifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine.h"
#include "TinctorClassifier.h"
#include "support/Fixtures.h"
#include "support/PdfBuilder.h"

namespace {

constexpr uint32_t kRed = 0x0000FF;  // red + 256 green + 65536 blue
constexpr uint32_t kWhite = 0xFFFFFF;

const std::string kHelvetica = "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

TPageRaster RenderText(const std::string& content, const std::string& fonts = kHelvetica,
                       const std::vector<std::string>& extra = {}) {
  TEngine engine;
  EXPECT_EQ(engine.OpenDocumentStream(PageDocument(content, "/Font << " + fonts + " >>", extra)),
            TOpenResult::Succeeded);
  TPageRaster raster = engine.RasterizePage(72, 1);
  EXPECT_EQ(engine.LastRenderMessage(), "") << content;
  return raster;
}

std::string Verdict(const TPageRaster& raster) {
  return SampledRasterIsGrey(raster, 128) ? "bw/gray" : "color";
}

// Pixels of exactly this colour.
int64_t CountPixels(const TPageRaster& raster, uint32_t colour) {
  int64_t count = 0;
  for (int32_t y = 0; y < raster.Height(); ++y) {
    for (int32_t x = 0; x < raster.Width(); ++x) {
      count += raster.PixelAt(x, y) == colour ? 1 : 0;
    }
  }
  return count;
}

// The rightmost column holding a pixel that is not white; -1 for a white page.
int32_t RightmostInk(const TPageRaster& raster) {
  for (int32_t x = raster.Width() - 1; x >= 0; --x) {
    for (int32_t y = 0; y < raster.Height(); ++y) {
      if (raster.PixelAt(x, y) != kWhite) {
        return x;
      }
    }
  }
  return -1;
}

TEST(TextDrawing, TheTextColourDecidesTheVerdict) {
  const struct {
    const char* colour;
    const char* verdict;
  } cases[] = {
      {"1 0 0 rg", "color"}, {"0 g", "bw/gray"},     {"0 0 0 rg", "bw/gray"},
      {"0.5 g", "bw/gray"},  {"0 0 0 1 k", "color"},  // CMYK black is not an exact grey
  };
  for (const auto& c : cases) {
    const TPageRaster raster =
        RenderText(std::string("BT ") + c.colour + " /F1 60 Tf 10 80 Td (HIH) Tj ET");
    EXPECT_EQ(Verdict(raster), c.verdict) << c.colour;
    EXPECT_GT(CountPixels(raster, kWhite), 0) << c.colour;
  }
  // Glyph interiors keep the exact fill colour; only their edges blend.
  EXPECT_GT(CountPixels(RenderText("BT 1 0 0 rg /F1 60 Tf 10 80 Td (HIH) Tj ET"), kRed), 500);
}

TEST(TextDrawing, RenderModes) {
  const std::string text = " /F1 60 Tf 10 80 Td (HIH) Tj ET";
  // Invisible text leaves no mark.
  EXPECT_EQ(CountPixels(RenderText("BT 1 0 0 rg 3 Tr" + text), kWhite), 200 * 200);
  // A red outline stroked around black glyphs.
  EXPECT_EQ(Verdict(RenderText("BT 0 g 1 0 0 RG 2 w 2 Tr" + text)), "color");
  EXPECT_EQ(Verdict(RenderText("BT 0 g 1 0 0 RG 2 w 1 Tr" + text)), "color");
  EXPECT_EQ(Verdict(RenderText("BT 0 g 0 G 2 w 2 Tr" + text)), "bw/gray");
  // Mode 7 only clips: a red page fill afterwards shows inside the glyphs alone.
  const TPageRaster clipped = RenderText("BT 7 Tr" + text + " 1 0 0 rg 0 0 200 200 re f");
  EXPECT_GT(CountPixels(clipped, kRed), 500);
  EXPECT_EQ(clipped.PixelAt(195, 5), kWhite);
  EXPECT_EQ(clipped.PixelAt(5, 195), kWhite);
}

TEST(TextDrawing, AdvancesAndAdjustments) {
  // [(I) -1000 (I)] at 12 points puts the second I 12 points further right than (II).
  const TPageRaster plain = RenderText("BT 0 g /F1 12 Tf 10 80 Td (II) Tj ET");
  const TPageRaster adjusted = RenderText("BT 0 g /F1 12 Tf 10 80 Td [(I) -1000 (I)] TJ ET");
  ASSERT_GT(RightmostInk(plain), 0);
  EXPECT_EQ(RightmostInk(adjusted), RightmostInk(plain) + 12);
  // Two showing operators continue where the first ended, at 50 % scaling too.
  for (const char* scaling : {"100 Tz", "50 Tz"}) {
    const std::string start = std::string("BT 0 g ") + scaling + " /F1 40 Tf 10 80 Td ";
    const TPageRaster whole = RenderText(start + "(ABX) Tj ET");
    const TPageRaster parts = RenderText(start + "(AB) Tj (X) Tj ET");
    EXPECT_EQ(RightmostInk(parts), RightmostInk(whole)) << scaling;
  }
  // Character and word spacing widen the line.
  EXPECT_GT(RightmostInk(RenderText("BT 0 g 5 Tc /F1 12 Tf 10 80 Td (II) Tj ET")),
            RightmostInk(plain));
  EXPECT_EQ(RightmostInk(RenderText("BT 0 g 5 Tw /F1 12 Tf 10 80 Td (II) Tj ET")),
            RightmostInk(plain));
  EXPECT_EQ(RightmostInk(RenderText("BT 0 g 5 Tw /F1 12 Tf 10 80 Td (I I) Tj ET")),
            RightmostInk(RenderText("BT 0 g /F1 12 Tf 10 80 Td (I I) Tj ET")) + 5);
}

// A CFF font of 2000 units per em (unit scale 0.5): spacing, adjustments and rise move its
// glyphs as far as those of any other font.
TEST(TextDrawing, SpacingIsTheSameInEveryUnitScale) {
  const std::string font =
      "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Box /FirstChar 65 /LastChar 65 /Widths [500] "
      "/FontDescriptor << /Type /FontDescriptor /Flags 32 /FontFile3 5 0 R >> >>";
  const std::vector<std::string> program{
      Stream("/Subtype /Type1C", ReadFixture("fonts/cff-matrix.cff"))};
  const auto rightmost = [&](const std::string& show) {
    return RightmostInk(RenderText("BT 0 g /F1 100 Tf 10 80 Td " + show + " ET", font, program));
  };
  const int32_t plain = rightmost("(AA) Tj");
  ASSERT_GT(plain, 60);  // the second box ends past the first one's advance of 50 points
  EXPECT_EQ(rightmost("10 Tc (AA) Tj"), plain + 10);
  EXPECT_EQ(rightmost("[(A) -100 (A)] TJ"), plain + 10);
  EXPECT_EQ(rightmost("(A) Tj (A) Tj"), plain);
}

TEST(TextDrawing, TextWithoutAFontLeavesNoMark) {
  EXPECT_EQ(CountPixels(RenderText("BT 1 0 0 rg 10 80 Td (Hello) Tj ET"), kWhite), 200 * 200);
  // An unknown font name keeps the font selected before, here none.
  EXPECT_EQ(CountPixels(RenderText("BT 1 0 0 rg /F9 20 Tf 10 80 Td (Hello) Tj ET"), kWhite),
            200 * 200);
  // A font selected before BT still serves.
  EXPECT_EQ(Verdict(RenderText("/F1 30 Tf BT 1 0 0 rg 10 80 Td (Hello) Tj ET")), "color");
}

// Fonts read for one page serve the document's later pages, and each page still starts without a
// font: every page draws exactly what it draws in an engine of its own.
TEST(TextDrawing, FontsServeLaterPagesOfTheDocument) {
  TPdfBuilder pdf;
  pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add("<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>");
  const std::string resources =
      " /Resources << /Font << /F1 9 0 R /F2 << /Type /Font /Subtype /Type1 "
      "/BaseFont /Helvetica >> >> >>";
  const std::vector<std::string> contents = {
      "BT 1 0 0 rg /F1 60 Tf 20 80 Td (A) Tj /F2 30 Tf (A) Tj ET",
      "BT 1 0 0 rg 20 80 Td (A) Tj ET",  // no Tf: nothing, whatever page 1 selected
      "BT 0 0 1 rg /F2 30 Tf 20 80 Td (A) Tj /F1 60 Tf (A) Tj ET"};
  for (size_t i = 0; i < contents.size(); ++i) {
    pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
            std::to_string(4 + 2 * i) + " 0 R" + resources + " >>");
    pdf.AddStream("", contents[i]);
  }
  pdf.Add(
      "<< /Type /Font /Subtype /TrueType /BaseFont /Quadratic /FirstChar 65 /LastChar 65 "
      "/Widths [600] /FontDescriptor << /Type /FontDescriptor /Flags 32 /FontFile2 10 0 R >> "
      ">>");
  pdf.AddStream("", ReadFixture("fonts/quadratic.ttf"));
  const std::string document = pdf.Build("/Root 1 0 R");

  const auto pixels = [](const TPageRaster& raster) {
    std::vector<uint32_t> all;
    for (int32_t y = 0; y < raster.Height(); ++y) {
      for (int32_t x = 0; x < raster.Width(); ++x) {
        all.push_back(raster.PixelAt(x, y));
      }
    }
    return all;
  };
  std::vector<std::vector<uint32_t>> alone;
  for (int32_t page = 1; page <= 3; ++page) {
    TEngine engine;
    ASSERT_EQ(engine.OpenDocumentStream(document), TOpenResult::Succeeded);
    alone.push_back(pixels(engine.RasterizePage(72, page)));
  }
  EXPECT_EQ(std::count(alone[1].begin(), alone[1].end(), kWhite), 200 * 200);
  EXPECT_GT(std::count(alone[0].begin(), alone[0].end(), kRed), 100);
  EXPECT_GT(std::count(alone[2].begin(), alone[2].end(), uint32_t{0xFF0000}), 100);

  TEngine engine;
  ASSERT_EQ(engine.OpenDocumentStream(document), TOpenResult::Succeeded);
  for (const int32_t page : {1, 2, 3, 1, 3, 2}) {
    EXPECT_EQ(pixels(engine.RasterizePage(72, page)), alone[page - 1]) << "page " << page;
  }
}

TEST(TextDrawing, EveryFontKindDraws) {
  const std::string quadratic = ReadFixture("fonts/quadratic.ttf");
  const std::string symbolic = ReadFixture("fonts/symbolic.ttf");
  // CIDs 0 and 1 map to glyphs 0 and 1 ("A" is glyph 1 of quadratic.ttf).
  const std::string cidToGid("\x00\x00\x00\x01", 4);
  const struct {
    const char* what;
    std::string font;
    std::string text;
    std::vector<std::string> extra;
  } cases[] = {
      {"non-embedded Helvetica", kHelvetica, "(A)", {}},
      {"non-embedded Symbol", "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Symbol >>", "(a)", {}},
      {"non-embedded ZapfDingbats",
       "/F1 << /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>",
       "(n)",
       {}},
      {"non-embedded TrueType Arial,Bold",
       "/F1 << /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold >>",
       "(A)",
       {}},
      {"embedded TrueType",
       "/F1 << /Type /Font /Subtype /TrueType /BaseFont /Quadratic /FontDescriptor "
       "<< /Type /FontDescriptor /Flags 32 /FontFile2 5 0 R >> >>",
       "(A)",
       {Stream("", quadratic)}},
      {"symbolic TrueType through its (3,0) map",
       "/F1 << /Type /Font /Subtype /TrueType /BaseFont /Symbolic /FontDescriptor "
       "<< /Type /FontDescriptor /Flags 4 /FontFile2 5 0 R >> >>",
       "(A)",
       {Stream("", symbolic)}},
      {"OpenType CFF program",
       "/F1 << /Type /Font /Subtype /Type1 /BaseFont /TinctorCFFTest /FontDescriptor "
       "<< /Type /FontDescriptor /Flags 32 /FontFile3 5 0 R >> >>",
       "(A)",
       {Stream("/Subtype /OpenType", ReadFixture("fonts/cff-test.otf"))}},
      {"CID-keyed CFF program (CIDFontType0C)",
       "/F1 << /Type /Font /Subtype /Type0 /BaseFont /CIDCFF /Encoding /Identity-H "
       "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /CIDCFF "
       "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
       "/FontDescriptor << /Type /FontDescriptor /Flags 4 /FontFile3 5 0 R >> /DW 1000 >>] >>",
       "<0005>",
       {Stream("/Subtype /CIDFontType0C", ReadFixture("fonts/cff-cid.cff"))}},
      {"CIDFontType2 with Identity-H and a CIDToGIDMap stream",
       "/F1 << /Type /Font /Subtype /Type0 /BaseFont /Quadratic /Encoding /Identity-H "
       "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Quadratic "
       "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
       "/FontDescriptor << /Type /FontDescriptor /Flags 32 /FontFile2 5 0 R >> "
       "/CIDToGIDMap 6 0 R /DW 1000 >>] >>",
       "<0001>",
       {Stream("", quadratic), Stream("", cidToGid)}},
  };
  for (const auto& c : cases) {
    const TPageRaster raster =
        RenderText("BT 1 0 0 rg /F1 60 Tf 20 60 Td " + c.text + " Tj ET", c.font, c.extra);
    EXPECT_GT(CountPixels(raster, kRed), 100) << c.what;
  }
}

// A Type 3 font /F1 whose glyph "a" (code 97) runs `procedure` in a 1000-unit glyph space.
std::string Type3Font(const std::string& procedure) {
  return "/F1 << /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 "
         "0.001 0 0] /CharProcs << /a 5 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 "
         "/LastChar 97 /Widths [1000] >>";
}

TEST(TextDrawing, Type3Glyphs) {
  const std::string box = " 0 0 1000 1000 re f";
  const struct {
    const char* what;
    std::string textColour;
    std::string procedure;
    const char* verdict;
  } cases[] = {
      {"d0 glyph in its own red", "0 g", "1000 0 d0 1 0 0 rg" + box, "color"},
      {"d0 glyph in its own grey", "1 0 0 rg", "1000 0 d0 0.5 g" + box, "bw/gray"},
      {"d1 glyph in black text ignores its red", "0 g", "1000 0 0 0 1000 1000 d1 1 0 0 rg" + box,
       "bw/gray"},
      {"d1 glyph in red text", "1 0 0 rg", "1000 0 0 0 1000 1000 d1" + box, "color"},
      {"d1 bitmap glyph in blue", "0 0 1 rg",
       "1000 0 0 0 1000 1000 d1 q 1000 0 0 1000 0 0 cm BI /IM true /W 8 /H 8 /D [1 0] ID "
       "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF EI Q",
       "color"},
  };
  for (const auto& c : cases) {
    const std::string& procedure = c.procedure;
    const TPageRaster raster = RenderText(c.textColour + " BT /F1 50 Tf 20 20 Td (aa) Tj ET",
                                          Type3Font(procedure), {Stream("", procedure)});
    EXPECT_EQ(Verdict(raster), c.verdict) << c.what;
    EXPECT_LT(CountPixels(raster, kWhite), 200 * 200) << c.what;
  }
  // Two glyphs of 50 points side by side: the second box starts at 70.
  const TPageRaster two = RenderText("0 g BT /F1 50 Tf 20 20 Td (aa) Tj ET",
                                     Type3Font("1000 0 d0" + box), {Stream("", "1000 0 d0" + box)});
  EXPECT_EQ(RightmostInk(two), 119);
  // A glyph that shows its own font ends at the run-depth limit.
  const std::string recursive = "1000 0 d0 BT /F1 1 Tf (a) Tj ET" + box;
  TEngine engine;
  ASSERT_EQ(engine.OpenDocumentStream(PageDocument("0 g BT /F1 50 Tf 20 20 Td (a) Tj ET",
                                                   "/Font << " + Type3Font(recursive) + " >>",
                                                   {Stream("", recursive)})),
            TOpenResult::Succeeded);
  EXPECT_EQ(engine.RasterizePage(72, 1).Width(), 200);
}

// Non-embedded Japanese text: the CMap named by the Encoding turns Shift-JIS or UCS-2 codes into
// Adobe-Japan1 CIDs, and the CIDs are drawn through Unicode from a Japanese face (IPAGothic).
TEST(TextDrawing, JapaneseTextThroughPredefinedCMaps) {
  if (!std::filesystem::exists("/usr/share/poppler/cMap")) {
    GTEST_SKIP() << "poppler-data is not installed";
  }
  const auto font = [](const std::string& encoding) {
    return "/F1 << /Type /Font /Subtype /Type0 /BaseFont /HeiseiKakuGo-W5 /Encoding /" + encoding +
           " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /HeiseiKakuGo-W5 "
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> "
           "/FontDescriptor << /Type /FontDescriptor /FontName /HeiseiKakuGo-W5 /Flags 4 >> "
           "/DW 1000 >>] >>";
  };
  // The same three kana in both encodings.
  const TPageRaster shiftJis =
      RenderText("BT 1 0 0 rg /F1 40 Tf 20 80 Td <82A082A282A4> Tj ET", font("90ms-RKSJ-H"));
  const TPageRaster ucs2 =
      RenderText("BT 1 0 0 rg /F1 40 Tf 20 80 Td <304230443046> Tj ET", font("UniJIS-UCS2-H"));
  EXPECT_EQ(Verdict(shiftJis), "color");
  EXPECT_GT(CountPixels(shiftJis, kRed), 100);
  ByteString first;
  ByteString second;
  shiftJis.AppendBmp(first);
  ucs2.AppendBmp(second);
  EXPECT_EQ(first, second);
}

// Pages written by ghostscript (an embedded CFF subset, and a PostScript user-defined font kept as
// a Type 3 font) and by pdflatex (Computer Modern as Type 1 programs); see tests/fixtures/text.
TEST(TextDrawing, PagesOfOtherWriters) {
  for (const auto& [file, verdict] :
       {std::pair{"text/type1c-red.pdf", "color"}, std::pair{"text/type1c-black.pdf", "bw/gray"},
        std::pair{"text/type3-red.pdf", "color"}, std::pair{"text/latex-red.pdf", "color"},
        std::pair{"text/latex-black.pdf", "bw/gray"}}) {
    TEngine engine;
    ASSERT_EQ(engine.OpenDocumentStream(ReadFixture(file)), TOpenResult::Succeeded) << file;
    const TPageRaster raster = engine.RasterizePage(72, 1);
    EXPECT_EQ(Verdict(raster), verdict) << file;
    EXPECT_LT(CountPixels(raster, kWhite), raster.Width() * raster.Height()) << file;
  }
}

TEST(TextDrawing, BrokenFontsDrawNothingOrASubstitute) {
  const struct {
    const char* what;
    std::string font;
    std::vector<std::string> extra;
  } cases[] = {
      {"a font that is no dictionary", "/F1 42", {}},
      {"a Type0 font without descendants", "/F1 << /Type /Font /Subtype /Type0 >>", {}},
      {"a Type0 font whose descendant is a Type0 font",
       "/F1 << /Type /Font /Subtype /Type0 /DescendantFonts [<< /Subtype /Type0 "
       "/DescendantFonts [5 0 R] >>] >>",
       {"<< /Subtype /Type0 >>"}},
      {"a font program that is no font",
       "/F1 << /Type /Font /Subtype /TrueType /BaseFont /Broken /FontDescriptor "
       "<< /Flags 32 /FontFile2 5 0 R >> >>",
       {Stream("", "not a font at all")}},
      {"an absurd W array",
       "/F1 << /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype "
       "/CIDFontType2 /W [0 2147483647 500] >>] >>",
       {}},
  };
  for (const auto& c : cases) {
    TEngine engine;
    ASSERT_EQ(engine.OpenDocumentStream(
                  PageDocument("BT 1 0 0 rg /F1 30 Tf 10 80 Td (AB) Tj <0041> Tj ET",
                               "/Font << " + c.font + " >>", c.extra)),
              TOpenResult::Succeeded)
        << c.what;
    const TPageRaster raster = engine.RasterizePage(72, 1);
    EXPECT_EQ(raster.Width(), 200) << c.what;
    EXPECT_EQ(engine.LastRenderMessage(), "") << c.what;
  }
}

}  // namespace
