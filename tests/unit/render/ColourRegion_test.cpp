// The colour region: a probe of the page's content marks the samples that painting orders which
// may not be grey can reach. Every sample it leaves out must be grey in the page's raster, and a
// render that draws only what reaches the region must give its samples the pixels of a full
// render. A page with an empty region is judged without a raster.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Engine.h"
#include "PageVerdict.h"
#include "render/SampleRegion.h"
#include "support/PdfBuilder.h"

namespace {

// Probes page 1 of `pdf` for an N x N sample; expects the region to be empty or not, and the
// samples of a full render to be judged as those of a render restricted to the region (every
// coloured sample, the first one's place and colour).
void CheckRegion(const std::string& what, const std::string& pdf, int32_t n, bool empty) {
  TEngine engine;
  ASSERT_EQ(engine.OpenDocumentStream(pdf), TOpenResult::Succeeded) << what;
  const std::shared_ptr<const TSampleRegion> region = engine.ColourRegion(72, 1, n);
  ASSERT_NE(region, nullptr) << what;
  EXPECT_EQ(region->IsEmpty(), empty) << what;
  const TSampleVerdict full = JudgeRaster(engine.RasterizePage(72, 1), n, 0, true);
  if (region->IsEmpty()) {
    EXPECT_FALSE(full.coloured) << what;
    return;
  }
  const TSampleVerdict restricted = JudgeRaster(engine.RasterizePage(72, 1, n, region), n, 0, true);
  EXPECT_EQ(restricted.colouredSamples, full.colouredSamples) << what;
  EXPECT_EQ(restricted.firstX, full.firstX) << what;
  EXPECT_EQ(restricted.firstY, full.firstY) << what;
  EXPECT_EQ(restricted.firstPixel, full.firstPixel) << what;
}

const std::string kHelvetica =
    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
const std::string kText = "BT /F1 40 Tf 20 80 Td (Hi) Tj ET";
// One byte of stencil samples 0: both pixels of a 2 x 1 stencil paint.
const std::string kPaintedStencil(1, '\0');

// An image XObject 5 0 R named /Im, 2 x 1 pixels, with the dictionary `entries`.
std::string Image(const std::string& entries, const std::string& data) {
  return Stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 " + entries, data);
}

// A Type 3 font /F1 whose glyph "a" is the procedure 5 0 R.
const std::string kType3 =
    "/Font << /F1 << /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 "
    "0 0.001 0 0] /CharProcs << /a 5 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 "
    "/LastChar 97 /Widths [1000] >> >>";

// A shading from red to blue across a 200-point page.
const std::string kRedShading =
    "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Function << /FunctionType 2 "
    "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";

struct TProbeCase {
  const char* what;
  std::string content;
  std::string resources;
  std::vector<std::string> extra;  // objects 5 0 R, 6 0 R, ...
  bool empty;                      // whether the region of a 128 x 128 sample is empty
};

TEST(ColourRegion, HoldsEverySampleAColouredOrderCanReach) {
  const std::string greyFill = "0.5 g 0 0 200 200 re f ";
  const std::string redBox = "1 0 0 rg 50 50 100 100 re f";
  const TProbeCase cases[] = {
      {"empty page", "", "", {}, true},
      {"grey fills and strokes",
       "0.5 g 0.2 G 4 w 20 20 100 100 re B 0.7 0.7 0.7 rg 0 0 9 9 re f",
       "",
       {},
       true},
      {"red fill", greyFill + redBox, "", {}, false},
      {"red stroke", "1 0 0 RG 0.5 g 4 w 20 20 100 100 re B", "", {}, false},
      {"red path never painted", "1 0 0 rg 1 0 0 RG 50 50 100 100 re n", "", {}, true},
      {"red colour set, grey paint after", "1 0 0 rg 0.3 g 50 50 100 100 re f", "", {}, true},
      {"red fill clipped away", "0 0 1 1 re W n " + redBox, "", {}, true},
      {"red fill after the clip that hid it ended", "q 0 0 1 1 re W n Q " + redBox, "", {}, false},
      {"red fill clipped to text elsewhere",
       "BT /F1 12 Tf 7 Tr 150 150 Td (x) Tj ET 1 0 0 rg 10 10 40 40 re f",
       kHelvetica,
       {},
       true},
      {"red fill clipped to text over it",
       "BT /F1 40 Tf 7 Tr 20 20 Td (x) Tj ET 1 0 0 rg 0 0 100 100 re f",
       kHelvetica,
       {},
       false},
      {"grey text", "0 g " + kText, kHelvetica, {}, true},
      {"red text", "1 0 0 rg " + kText, kHelvetica, {}, false},
      {"red text, invisible", "1 0 0 rg 3 Tr " + kText, kHelvetica, {}, true},
      {"invisible grey text filled red afterwards",
       "0 g 3 Tr " + kText + " 1 0 0 rg f",
       kHelvetica,
       {},
       false},
      {"grey text, red pen, filled", "1 0 0 RG 0 g " + kText, kHelvetica, {}, true},
      {"grey text, red pen, stroked", "1 0 0 RG 0 g 1 Tr " + kText, kHelvetica, {}, false},
      {"Type 3 glyph painting red",
       "0 g BT /F1 50 Tf 20 20 Td (a) Tj ET",
       kType3,
       {Stream("", "1000 0 d0 1 0 0 rg 0 0 1000 1000 re f")},
       false},
      {"Type 3 glyph painting grey",
       "0 g BT /F1 50 Tf 20 20 Td (a) Tj ET",
       kType3,
       {Stream("", "1000 0 d0 0.4 g 0 0 1000 1000 re f")},
       true},
      {"grey image",
       "q 200 0 0 200 0 0 cm /Im Do Q",
       "/XObject << /Im 5 0 R >>",
       {Image("/ColorSpace /DeviceGray /BitsPerComponent 8", "\x40\xC0")},
       true},
      {"RGB image of grey pixels (cannot tell)",
       "q 200 0 0 200 0 0 cm /Im Do Q",
       "/XObject << /Im 5 0 R >>",
       {Image("/ColorSpace /DeviceRGB /BitsPerComponent 8", "\x40\x40\x40\xC0\xC0\xC0")},
       false},
      {"JPEG labelled grey (cannot tell)",
       "q 200 0 0 200 0 0 cm /Im Do Q",
       "/XObject << /Im 5 0 R >>",
       {Image("/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", "\xFF\xD8")},
       false},
      {"red stencil after a grey fill",
       greyFill + "1 0 0 rg q 200 0 0 200 0 0 cm /Im Do Q",
       "/XObject << /Im 5 0 R >>",
       {Image("/ImageMask true /BitsPerComponent 1", kPaintedStencil)},
       false},
      {"grey stencil",
       "0.2 g q 200 0 0 200 0 0 cm /Im Do Q",
       "/XObject << /Im 5 0 R >>",
       {Image("/ImageMask true /BitsPerComponent 1", kPaintedStencil)},
       true},
      {"red inline stencil after a grey fill",
       greyFill + "1 0 0 rg q 200 0 0 200 0 0 cm BI /W 2 /H 1 /IM true ID " + kPaintedStencil +
           " EI Q",
       "",
       {},
       false},
      {"grey inline image",
       "q 200 0 0 200 0 0 cm BI /W 2 /H 1 /CS /G /BPC 8 ID \x40\xC0 EI Q",
       "",
       {},
       true},
      {"red inside a form",
       "/Fm Do",
       "/XObject << /Fm 5 0 R >>",
       {Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", redBox)},
       false},
      {"red only in a soft mask's group",
       "/GS gs " + greyFill,
       "/ExtGState << /GS << /SMask << /S /Luminosity /G 5 0 R >> >> >>",
       {Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency "
               "/CS /DeviceRGB >>",
               redBox)},
       true},
      {"red in a translucent group",
       "/GS gs /Fm Do",
       "/ExtGState << /GS << /ca 0.5 >> >> /XObject << /Fm 5 0 R >>",
       {Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency "
               ">>",
               redBox)},
       false},
      {"grey shading (cannot tell)",
       "/Sh sh",
       "/Shading << /Sh 5 0 R >>",
       {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] /Function << "
        "/FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>"},
       false},
      {"grey pattern fill (cannot tell)",
       "/Pattern cs /P scn 0 0 200 200 re f",
       "/Pattern << /P 5 0 R >>",
       {"<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 "
        "0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >>"},
       false},
  };
  for (const TProbeCase& c : cases) {
    CheckRegion(c.what, PageDocument(c.content, c.resources, c.extra), 128, c.empty);
  }
}

TEST(ColourRegion, RestrictedRendersKeepTheSamplesOfFullOnes) {
  const std::string greyText = "0.5 g BT /F1 12 Tf 10 20 Td (grey words in a line) Tj ET ";
  const struct {
    const char* what;
    std::string content;
    int32_t n;
    bool empty;
  } cases[] = {
      // A 200-pixel page sampled 4 x 4 reads pixels 25, 75, 125 and 175.
      {"red box between the samples", "1 0 0 rg 40 40 20 20 re f", 4, true},
      {"red box over a sample", "1 0 0 rg 65 65 20 20 re f", 4, false},
      {"red line stroked past a sample", "1 0 0 RG 10 w 40 120 m 70 120 l S", 4, false},
      {"red shading clipped between the samples", "40 40 20 20 re W n /Sh sh", 4, true},
      {"red shading clipped over a sample", "40 40 40 40 re W n /Sh sh", 4, false},
      {"red words among grey ones",
       greyText + "1 0 0 rg BT /F1 12 Tf 10 100 Td (red words) Tj ET " + greyText, 128, false},
      {"red words after grey ones on a line",
       "BT /F1 12 Tf 10 100 Td 0.5 g (grey words come first, ) Tj 1 0 0 rg (then red) Tj ET", 128,
       false},
      {"grey words over a red box",
       "1 0 0 rg 0 90 200 30 re f " + greyText + "0 g BT /F1 30 Tf 10 95 Td (covering) Tj ET", 128,
       false},
      {"grey box covering a red one", "1 0 0 rg 50 50 50 50 re f 0.5 g 40 40 80 80 re f", 128,
       false},
      {"translucent grey over red", "1 0 0 rg 50 50 50 50 re f /GS gs 0.5 g 40 40 80 80 re f", 128,
       false},
  };
  for (const auto& c : cases) {
    CheckRegion(c.what,
                PageDocument(c.content,
                             kHelvetica.substr(0, kHelvetica.size() - 3) +
                                 " >> /ExtGState << /GS << /ca 0.5 >> >> /Shading << /Sh 5 0 R >>",
                             {kRedShading}),
                c.n, c.empty);
  }
}

TEST(ColourRegion, MarksSamplesNearABox) {
  // A 100 x 50 raster sampled 10 x 10 reads columns 5, 15, ..., 95 and rows 2, 7, 12, ..., 47.
  TSampleRegion region(100, 50, 10);
  EXPECT_TRUE(region.IsEmpty());
  EXPECT_FALSE(region.Meets(0, 0, 100, 50));
  // Two pixels of margin: a box reaches the pixels whose squares come within 2 of it.
  region.AddBox(30, 20, 31, 21);  // rows 17 and 22, but no column (25 and 35 are too far)
  EXPECT_TRUE(region.IsEmpty());
  region.AddBox(36.5, 20, 40, 21);  // column 35 (its square ends 0.5 away), rows 17 and 22
  EXPECT_FALSE(region.IsEmpty());
  EXPECT_TRUE(region.Meets(30, 18, 33, 19));  // reaches column 35 and row 17
  EXPECT_FALSE(region.Meets(40, 0, 100, 50));
  EXPECT_FALSE(region.Meets(0, 30, 100, 50));
  const std::vector<uint8_t> rows = region.RowFlags();
  ASSERT_EQ(rows.size(), 50u);
  for (size_t y = 0; y < rows.size(); ++y) {
    EXPECT_EQ(rows[y], y == 17 || y == 22 ? 1 : 0) << y;
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(region.Meets(nan, 0, 1, 1));
  EXPECT_FALSE(region.Unbounded());
  region.AddBox(0, 0, std::numeric_limits<double>::infinity(), 1);
  EXPECT_TRUE(region.IsEverything());
  EXPECT_TRUE(region.Unbounded());
  EXPECT_TRUE(region.Meets(95, 47, 95, 47));
}

TEST(ColourRegion, DensestRowsKeepTheirMarks) {
  // Columns 5, 15, ..., 95 and rows 2, 7, ..., 47 of a 100 x 50 raster sampled 10 x 10.
  TSampleRegion region(100, 50, 10);
  // A box reaches the pixels whose squares come within 2 of it.
  region.AddBox(10, 12, 30, 12);  // row 12: columns 15 and 25
  region.AddBox(40, 27, 80, 27);  // row 27: columns 45 to 75
  region.AddBox(95, 47, 95, 47);  // row 47: column 95
  EXPECT_EQ(region.Count(), 2 + 4 + 1);
  const TSampleRegion densest = region.DensestRows(2);
  EXPECT_EQ(densest.Count(), 2 + 4);
  std::vector<std::pair<int32_t, int32_t>> pixels;
  densest.VisitMarked([&](int32_t x, int32_t y) {
    pixels.emplace_back(x, y);
    return true;
  });
  const std::vector<std::pair<int32_t, int32_t>> expected = {{15, 12}, {25, 12}, {45, 27},
                                                             {55, 27}, {65, 27}, {75, 27}};
  EXPECT_EQ(pixels, expected);
  EXPECT_FALSE(densest.Meets(90, 45, 99, 49));
  // A visit that stops says so.
  int visited = 0;
  EXPECT_FALSE(region.VisitMarked([&](int32_t, int32_t) { return ++visited < 4; }));
  EXPECT_EQ(visited, 4);
}

TEST(ColourRegion, AnnotationsAreProbedWithThePage) {
  TPdfBuilder pdf;
  pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [5 0 R] "
      ">>");
  pdf.Add(Stream("", "0.5 g 0 0 200 200 re f"));
  pdf.Add("<< /Type /Annot /Subtype /Square /Rect [50 50 150 150] /AP << /N 6 0 R >> >>");
  pdf.Add(Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 1 rg 0 0 100 100 re f"));
  TEngine engine;
  ASSERT_EQ(engine.OpenDocumentStream(pdf.Build("/Root 1 0 R")), TOpenResult::Succeeded);
  const std::shared_ptr<const TSampleRegion> region = engine.ColourRegion(72, 1, 128);
  ASSERT_NE(region, nullptr);
  EXPECT_FALSE(region->IsEmpty());
  EXPECT_TRUE(JudgeRaster(engine.RasterizePage(72, 1, 128, region), 128, 0, false).coloured);
}

}  // namespace
