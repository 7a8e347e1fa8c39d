// The grey probe: a page whose painting orders are all grey is judged without a raster. The probe
// must never call a page grey whose raster has a coloured pixel; where it cannot tell it says so
// and the page is rendered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine.h"
#include "TinctorClassifier.h"
#include "support/PdfBuilder.h"

namespace {

// Resources naming a standard Type 1 font /F1, shared by every text case so that kText's "/F1 40
// Tf" finds a font.
const std::string kHelvetica =
    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
// Text shown with the current fill colour unless a case changes the rendering mode first: 3 Tr
// paints nothing and 1 Tr strokes with the pen colour.
const std::string kText = "BT /F1 40 Tf 20 80 Td (Hi) Tj ET";
// One byte of stencil samples 0: both pixels of a 2 x 1 stencil paint.
const std::string kPaintedStencil(1, '\0');

// An image XObject 5 0 R named /Im, 2 x 1 pixels, with the dictionary `entries`.
std::string Image(const std::string& entries, const std::string& data) {
  // Width and height are fixed, so every image case draws two samples; `entries` adds only the
  // colour space, depth, filter or mask flag.
  return Stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 " + entries, data);
}

// A Type 3 font /F1 whose glyph "a" is the procedure 5 0 R.
const std::string kType3 =
    "/Font << /F1 << /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 "
    "0 0.001 0 0] /CharProcs << /a 5 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 "
    "/LastChar 97 /Widths [1000] >> >>";

// One page for the probe, built from its content stream, its resources and any extra numbered
// objects.
struct TProbeCase {
  const char* what;
  std::string content;
  std::string resources;
  std::vector<std::string> extra;  // objects 5 0 R, 6 0 R, ...
  bool onlyGrey;                   // what the probe must say
};

// Cases marked "cannot tell" expect false even where the raster may be grey: the probe answers
// grey only when it can prove it, and otherwise leaves the page to rendering.
TEST(GreyProbe, TellsGreyPagesAndNeverCallsAColouredPageGrey) {
  // A grey fill over the square from 0 to 200, painted first so a later red mark is the only
  // colour on the page.
  const std::string greyFill = "0.5 g 0 0 200 200 re f ";
  const std::string redBox = "1 0 0 rg 50 50 100 100 re f";
  // Colour only counts when something paints with it. A red colour that is set but then replaced,
  // a path ended with n, invisible text, and a red pen on filled text are all expected grey. Red
  // drawn only inside a soft mask's group is expected grey too. A clip that hides red, any shading
  // or pattern, RGB samples and DCT data are expected not grey.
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
      {"red fill clipped away (cannot tell)", "0 0 1 1 re W n " + redBox, "", {}, false},
      {"grey text", "0 g " + kText, kHelvetica, {}, true},
      {"red text", "1 0 0 rg " + kText, kHelvetica, {}, false},
      {"red text, invisible", "1 0 0 rg 3 Tr " + kText, kHelvetica, {}, true},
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
  // Each case gets a fresh engine, so no document or probe state carries from one case to the
  // next.
  for (const TProbeCase& c : cases) {
    TEngine engine;
    // An ASSERT inside the loop ends the whole test at the first page that fails to open, naming
    // it through c.what.
    ASSERT_EQ(engine.OpenDocumentStream(PageDocument(c.content, c.resources, c.extra)),
              TOpenResult::Succeeded)
        << c.what;
    // The probe gets the same arguments as the RasterizePage call below, so its verdict and the
    // checked raster describe one rendering.
    const bool probed = engine.PagePaintsOnlyGrey(72, 1);
    EXPECT_EQ(probed, c.onlyGrey) << c.what;
    // Every pixel, not only the sampled ones: the probe's promise is about the whole raster.
    const TPageRaster raster = engine.RasterizePage(72, 1);
    // Only a grey verdict makes a promise, so only it is held to the raster; a false verdict may
    // stand for a grey page the probe could not judge.
    if (probed) {
      EXPECT_TRUE(SampledRasterIsGrey(raster, raster.Width())) << c.what;
    }
  }
}

// The page content alone is grey; the colour comes only from an annotation's appearance, so a
// probe that ignored /Annots would wrongly answer grey.
TEST(GreyProbe, AnnotationsAreProbedWithThePage) {
  TPdfBuilder pdf;
  // Objects are numbered in the order they are added, so this catalog is 1 0 R and the page tree
  // it names is 2 0 R.
  pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  // The page takes its content from object 4 and its single annotation from object 5.
  pdf.Add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [5 0 R] "
      ">>");
  pdf.Add(Stream("", "0.5 g 0 0 200 200 re f"));
  // The normal appearance 6 0 R is drawn into the rectangle from 50 to 150 on both axes, inside
  // the grey page fill.
  pdf.Add("<< /Type /Annot /Subtype /Square /Rect [50 50 150 150] /AP << /N 6 0 R >> >>");
  // A fill of 0 0 1 rg, a colour that is not grey, covering the whole 100 x 100 BBox, so the
  // coloured square lands on the page's rendered area.
  pdf.Add(Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 1 rg 0 0 100 100 re f"));
  TEngine engine;
  ASSERT_EQ(engine.OpenDocumentStream(pdf.Build("/Root 1 0 R")), TOpenResult::Succeeded);
  // The probe must see the annotation's colour and refuse to call the page grey.
  EXPECT_FALSE(engine.PagePaintsOnlyGrey(72, 1));
  // The raster confirms that the annotation really paints colour, so the probe's false answer
  // above is correct and not merely cautious.
  EXPECT_FALSE(SampledRasterIsGrey(engine.RasterizePage(72, 1), 128));
}

}  // namespace
