// The content stream interpreter, tested through the facade's page rendering: small documents
// whose page content draws into a 200 x 200 point page, read back pixel by pixel.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "Engine.h"
#include "colour/ColourSpaces.h"
#include "objects/Objects.h"
#include "render/Renderer.h"
#include "support/PdfBuilder.h"

namespace {

struct TRgb {
  int r, g, b;
  bool operator==(const TRgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TRgb& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

constexpr TRgb kWhite{255, 255, 255};
constexpr TRgb kBlack{0, 0, 0};
constexpr TRgb kRed{255, 0, 0};
constexpr TRgb kGreen{0, 255, 0};
constexpr TRgb kBlue{0, 0, 255};

uint32_t ReadLE32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

// A rendered page: the BMP image and the render message.
struct TRendered {
  std::string bmp;
  std::string message;

  int Width() const { return static_cast<int>(ReadLE32(bmp, 18)); }
  int Height() const { return static_cast<int>(ReadLE32(bmp, 22)); }
  // The pixel at column x and row y counted from the top.
  TRgb At(int x, int y) const {
    const size_t rowBytes = (static_cast<size_t>(Width()) * 3 + 3) / 4 * 4;
    const size_t offset = 54 + rowBytes * static_cast<size_t>(Height() - 1 - y) + 3 * x;
    return {static_cast<uint8_t>(bmp[offset + 2]), static_cast<uint8_t>(bmp[offset + 1]),
            static_cast<uint8_t>(bmp[offset])};
  }
  // The pixel under the page point (x, y) of a page whose box starts at (0, 0), at 72 dpi.
  TRgb AtPoint(double x, double y) const {
    return At(static_cast<int>(x), Height() - 1 - static_cast<int>(y));
  }
  bool AllWhite() const {
    return bmp.find_first_not_of(std::string(1, '\xFF') + std::string(1, '\0'), 54) ==
           std::string::npos;
  }
};

TRendered Render(const std::string& pdf, int dpi = 72) {
  TRendered page;
  TEngine engine;
  EXPECT_EQ(engine.OpenDocumentStream(pdf), TOpenResult::Succeeded);
  engine.RasterizePage(dpi, 1).AppendBmp(page.bmp);
  page.message = engine.LastRenderMessage();
  return page;
}

TRendered RenderContent(const std::string& content, const std::string& resources = "",
                        const std::vector<std::string>& extra = {}) {
  return Render(PageDocument(content, resources, extra));
}

// A type 2 function from 0..1 to the two end values.
std::string Exponential(const std::string& c0, const std::string& c1) {
  return "<< /FunctionType 2 /Domain [0 1] /C0 [" + c0 + "] /C1 [" + c1 + "] /N 1 >>";
}

TEST(InterpretContent, FillColoursReachTheRasterExactly) {
  const std::string cmykBlack = Exponential("0 0 0 0", "0 0 0 1");
  // Lab goes through the colour manager with the space's /Range (a* 80 clamps to 50).
  TPDFSimpleColorManager manager;
  manager.SetRanges(-50, 50, -50, 50);
  double r = 0, g = 0, b = 0;
  manager.LabToRgb(60, 80, -20, r, g, b);
  const uint32_t lab = manager.RgbToColor(r, g, b);
  const TRgb labColour{static_cast<int>(lab & 0xFF), static_cast<int>((lab >> 8) & 0xFF),
                       static_cast<int>(lab >> 16)};
  const struct {
    const char* what;
    std::string content;
    std::string resources;
    std::vector<std::string> extra;
    TRgb expected;
  } cases[] = {
      {"RGB blue", "0 0 1 rg 10 10 50 50 re f", "", {}, kBlue},
      {"RGB grey stays exactly grey", "0.5 0.5 0.5 rg 10 10 50 50 re f", "", {}, {128, 128, 128}},
      {"one channel one step off", "0.5 0.5 0.506 rg 10 10 50 50 re f", "", {}, {128, 128, 129}},
      {"gray", "0.5 g 10 10 50 50 re f", "", {}, {128, 128, 128}},
      {"gray above 1 is white", "1.5 g 10 10 50 50 re f", "", {}, kWhite},
      {"gray below 0 is black", "-0.2 g 10 10 50 50 re f", "", {}, kBlack},
      {"CMYK black is not grey", "0 0 0 1 k 10 10 50 50 re f", "", {}, {35, 31, 32}},
      {"CMYK half black", "0 0 0 0.5 k 10 10 50 50 re f", "", {}, {145, 143, 144}},
      {"device space by name", "/DeviceCMYK cs 0 0 0 1 sc 10 10 50 50 re f", "", {}, {35, 31, 32}},
      {"DeviceN black over CMYK is grey",
       "/CS0 cs 0.5 scn 10 10 50 50 re f",
       "/ColorSpace << /CS0 [/DeviceN [/Black] /DeviceCMYK " + cmykBlack + "] >>",
       {},
       {128, 128, 128}},
      {"Separation black over CMYK is not grey",
       "/CS0 cs 1 scn 10 10 50 50 re f",
       "/ColorSpace << /CS0 [/Separation /Black /DeviceCMYK " + cmykBlack + "] >>",
       {},
       {35, 31, 32}},
      {"Separation over gray",
       "/CS0 cs 0.25 scn 10 10 50 50 re f",
       "/ColorSpace << /CS0 [/Separation /Ink /DeviceGray " + Exponential("1", "0") + "] >>",
       {},
       {191, 191, 191}},
      {"ICC profile with three components is RGB",
       "/CS0 cs 1 0 0 scn 10 10 50 50 re f",
       "/ColorSpace << /CS0 [/ICCBased 5 0 R] >>",
       {Stream("/N 3", "profile")},
       kRed},
      {"ICC profile's alternate",
       "/CS0 cs 0 0 0 1 scn 10 10 50 50 re f",
       "/ColorSpace << /CS0 [/ICCBased 5 0 R] >>",
       {Stream("/N 3 /Alternate /DeviceCMYK", "profile")},
       {35, 31, 32}},
      // One component, as DeviceGray: a calibrated grey stays grey.
      {"CalGray is grey",
       "/CS0 cs 0.5 sc 10 10 50 50 re f",
       "/ColorSpace << /CS0 [/CalGray << /WhitePoint [0.9505 1 1.089] >>] >>",
       {},
       {128, 128, 128}},
      {"Indexed counts as RGB",
       "/CS0 cs 0 1 0 sc 10 10 50 50 re f",
       "/ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <FF0000 0000FF>] >>",
       {},
       kGreen},
      // A pattern the resources do not hold paints nothing.
      {"an unknown pattern paints nothing",
       "1 0 /Pattern cs /P0 scn 10 10 50 50 re f",
       "",
       {},
       kWhite},
      {"a stroke colour does not fill", "1 0 0 RG 10 10 50 50 re f", "", {}, kBlack},
      {"fill and stroke", "0 0 1 rg 1 0 0 RG 10 w 10 10 50 50 re B", "", {}, kBlue},
      {"Lab",
       "/CS0 cs 60 80 -20 sc 10 10 50 50 re f",
       "/ColorSpace << /CS0 [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-50 50 -50 50] >>] >>",
       {},
       labColour},
      {"colours of a d1 glyph are ignored", "d1 1 0 0 rg 10 10 50 50 re f", "", {}, kBlack},
  };
  for (const auto& c : cases) {
    const TRendered page = RenderContent(c.content, c.resources, c.extra);
    EXPECT_EQ(page.AtPoint(35, 35), c.expected) << c.what;
    EXPECT_EQ(page.AtPoint(100, 100), kWhite) << c.what;
    EXPECT_EQ(page.message, "") << c.what;
  }
}

TEST(InterpretContent, PathsStrokesAndDashes) {
  // "0 w" is the thinnest line: one device pixel, here exactly row 99.
  TRendered page = RenderContent("1 0 0 RG 0 w 0 100.5 m 200 100.5 l S");
  EXPECT_EQ(page.At(100, 99), kRed);
  EXPECT_EQ(page.At(100, 98), kWhite);
  EXPECT_EQ(page.At(100, 100), kWhite);
  page = Render(PageDocument("1 0 0 RG 0 w 0 100.25 m 200 100.25 l S"), 144);
  EXPECT_EQ(page.At(200, 199), kRed);
  EXPECT_EQ(page.At(200, 198), kWhite);

  // [10] 0 d dashes 10 on, 10 off; [10 5 20] repeats to 10 5 20 10 5 20.
  page = RenderContent("[10] 0 d 2 w 0 100 m 200 100 l S");
  EXPECT_EQ(page.AtPoint(5, 100), kBlack);
  EXPECT_EQ(page.AtPoint(15, 100), kWhite);
  EXPECT_EQ(page.AtPoint(25, 100), kBlack);
  page = RenderContent("[10 5 20] 0 d 2 w 0 100 m 200 100 l S");
  EXPECT_EQ(page.AtPoint(12, 100), kWhite);
  EXPECT_EQ(page.AtPoint(30, 100), kBlack);
  EXPECT_EQ(page.AtPoint(40, 100), kWhite);
  EXPECT_EQ(page.AtPoint(47, 100), kBlack);
  EXPECT_EQ(page.AtPoint(60, 100), kWhite);
  // A dash array of zeros strokes solid.
  page = RenderContent("[0 0] 0 d 2 w 0 100 m 200 100 l S");
  EXPECT_EQ(page.AtPoint(15, 100), kBlack);
  EXPECT_EQ(page.message, "");

  // Curves: v takes the current point as first control point, y repeats the end point.
  page = RenderContent("0 0 1 rg 20 20 m 20 180 180 180 v 180 20 l f");
  EXPECT_EQ(page.AtPoint(150, 60), kBlue);
  page = RenderContent("0 0 1 rg 20 20 m 20 180 180 180 y 180 20 l f");
  EXPECT_EQ(page.AtPoint(150, 60), kBlue);
  // Even-odd leaves the hole of two nested squares; nonzero fills it.
  page = RenderContent("10 10 180 180 re 50 50 100 100 re f*");
  EXPECT_EQ(page.AtPoint(100, 100), kWhite);
  EXPECT_EQ(page.AtPoint(30, 30), kBlack);
  page = RenderContent("10 10 180 180 re 50 50 100 100 re f");
  EXPECT_EQ(page.AtPoint(100, 100), kBlack);
  // A path ended with n paints nothing.
  EXPECT_TRUE(RenderContent("10 10 180 180 re n").AllWhite());
}

TEST(InterpretContent, StateSaveRestoreAndMatrix) {
  // cm moves later drawing; Q brings back colour and matrix.
  TRendered page = RenderContent("q 1 0 0 rg 1 0 0 1 100 100 cm 0 0 50 50 re f Q 0 0 50 50 re f");
  EXPECT_EQ(page.AtPoint(125, 125), kRed);
  EXPECT_EQ(page.AtPoint(25, 25), kBlack);
  // One Q too many restores the run's start state.
  page = RenderContent("1 0 0 rg Q Q 0 0 50 50 re f");
  EXPECT_EQ(page.AtPoint(25, 25), kBlack);
  // Line width comes back with Q.
  page = RenderContent("q 40 w Q 0 100 m 200 100 l S");
  EXPECT_EQ(page.AtPoint(100, 110), kWhite);
}

TEST(InterpretContent, Clipping) {
  const struct {
    const char* what;
    std::string content;
    TRgb atInside;   // the point (25, 25)
    TRgb atOutside;  // the point (125, 125)
  } cases[] = {
      {"clip narrows what follows", "0 0 50 50 re W n 1 0 0 rg 0 0 200 200 re f", kRed, kWhite},
      {"a coloured stroke inside a clipped-away area draws nothing",
       "0 0 10 10 re W n 1 0 0 RG 20 w 100 125 m 150 125 l S 0 0 1 rg 20 20 10 10 re f", kWhite,
       kWhite},
      {"Q removes the clip", "q 0 0 50 50 re W n Q 1 0 0 rg 0 0 200 200 re f", kRed, kRed},
      {"the clip applies with the fill that follows W",
       "0 0 1 rg 0 0 50 50 re W f 1 0 0 rg 0 0 200 200 re f", kRed, kWhite},
  };
  for (const auto& c : cases) {
    const TRendered page = RenderContent(c.content);
    EXPECT_EQ(page.AtPoint(25, 25), c.atInside) << c.what;
    EXPECT_EQ(page.AtPoint(125, 125), c.atOutside) << c.what;
  }
}

TEST(InterpretContent, GraphicsStateParameters) {
  const std::string resources =
      "/ExtGState << /Half << /Type /ExtGState /ca 0.5 >> /Wide << /LW 40 >> "
      "/Wrong << /Type /Font /ca 0 >> >>";
  TRendered page = RenderContent("/Half gs 0 g 0 0 100 100 re f", resources);
  const TRgb half = page.AtPoint(50, 50);
  EXPECT_EQ(half.r, half.g);
  EXPECT_EQ(half.g, half.b);
  EXPECT_NEAR(half.r, 128, 1);
  page = RenderContent("/Wide gs 0 100 m 200 100 l S", resources);
  EXPECT_EQ(page.AtPoint(100, 110), kBlack);
  // A dictionary whose /Type is not ExtGState is ignored.
  page = RenderContent("/Wrong gs 0 g 0 0 100 100 re f", resources);
  EXPECT_EQ(page.AtPoint(50, 50), kBlack);
}

TEST(InterpretContent, FormXObjects) {
  const std::string resources = "/XObject << /Fm0 5 0 R >>";
  // A coloured form, moved by its /Matrix; the form's colour does not leak out of the Do.
  TRendered page = RenderContent(
      "/Fm0 Do 0 0 50 50 re f", resources,
      {Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 100 100]",
              "0 1 0 rg 0 0 50 50 re f")});
  EXPECT_EQ(page.AtPoint(125, 125), kGreen);
  EXPECT_EQ(page.AtPoint(25, 25), kBlack);
  EXPECT_EQ(page.message, "");

  // A form inherits the page's graphics state and, without resources of its own, the page's
  // resources; a name with a # escape finds its entry.
  page = RenderContent("0 0 1 rg /F#6d0 Do", resources,
                       {Stream("/Subtype /Form /BBox [0 0 10 10]", "0 0 100 100 re f")});
  EXPECT_EQ(page.AtPoint(50, 50), kBlue);

  // A form that draws itself is drawn once; the page goes on after it.
  page = RenderContent(
      "/Fm0 Do 1 0 0 rg 150 150 50 50 re f", resources,
      {Stream("/Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /Fm0 5 0 R >> >>",
              "0 0 1 rg 0 0 50 50 re f 1 0 0 1 10 10 cm /Fm0 Do")});
  EXPECT_EQ(page.AtPoint(25, 25), kBlue);
  EXPECT_EQ(page.AtPoint(55, 55), kWhite);
  EXPECT_EQ(page.AtPoint(175, 175), kRed);

  // Two forms that draw each other.
  page =
      RenderContent("/Fm0 Do 1 0 0 rg 150 150 50 50 re f", resources,
                    {Stream("/Subtype /Form /Resources << /XObject << /Fm1 6 0 R >> >>", "/Fm1 Do"),
                     Stream("/Subtype /Form /Resources << /XObject << /Fm0 5 0 R >> >>",
                            "0 1 0 rg 0 0 50 50 re f /Fm0 Do")});
  EXPECT_EQ(page.AtPoint(25, 25), kGreen);
  EXPECT_EQ(page.AtPoint(175, 175), kRed);

  // A shading that cannot be read draws nothing.
  page =
      RenderContent("/Sh0 sh 1 0 0 rg 0 0 50 50 re f", "/Shading << /Sh0 << /ShadingType 2 >> >>");
  EXPECT_EQ(page.AtPoint(25, 25), kRed);
  EXPECT_EQ(page.AtPoint(100, 100), kWhite);
}

TEST(InterpretContent, Images) {
  const std::string image =
      Stream("/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
             std::string("\xFF\x00\x00\x00\x00\xFF", 6));
  // The image fills the unit square of the current matrix; drawn twice from one decode.
  TRendered page = RenderContent("q 100 0 0 50 0 0 cm /Im0 Do Q q 100 0 0 50 100 150 cm /Im0 Do Q",
                                 "/XObject << /Im0 5 0 R >>", {image});
  EXPECT_EQ(page.AtPoint(25, 25), kRed);
  EXPECT_EQ(page.AtPoint(75, 25), kBlue);
  EXPECT_EQ(page.AtPoint(125, 175), kRed);
  EXPECT_EQ(page.AtPoint(100, 100), kWhite);
  // An inline image, and one hidden by marked content that is switched off.
  page = RenderContent(
      "q 50 0 0 50 0 0 cm BI /W 1 /H 1 /CS /RGB /BPC 8 ID " + std::string("\x00\xFF\x00", 3) +
          " EI Q /OC /off BDC q 50 0 0 50 100 100 cm BI /W 1 /H 1 /CS /G /BPC 8 ID 0 EI Q EMC",
      "/Properties << /off << /Usage << /View << /ViewState /OFF >> >> >> >>");
  EXPECT_EQ(page.AtPoint(25, 25), kGreen);
  EXPECT_EQ(page.AtPoint(125, 125), kWhite);
}

TEST(InterpretContent, OptionalContent) {
  const auto render = [](const std::string& viewState, const std::string& content) {
    return RenderContent(
        content, "/Properties << /oc1 5 0 R >> /XObject << /Fm0 6 0 R >>",
        {"<< /Type /OCG /Name (layer) /Usage << /View << /ViewState /" + viewState + " >> >> >>",
         Stream("/Subtype /Form", "0 1 0 rg 100 100 50 50 re f")});
  };
  const std::string content =
      "/OC /oc1 BDC 1 0 0 rg 0 0 50 50 re f /Fm0 Do EMC 0 0 1 rg 50 0 50 50 re f";
  TRendered page = render("OFF", content);
  EXPECT_EQ(page.AtPoint(25, 25), kWhite);
  EXPECT_EQ(page.AtPoint(125, 125), kWhite);
  EXPECT_EQ(page.AtPoint(75, 25), kBlue);  // visible again after EMC
  page = render("ON", content);
  EXPECT_EQ(page.AtPoint(25, 25), kRed);
  EXPECT_EQ(page.AtPoint(125, 125), kGreen);
  // Other marked content and unknown groups change nothing.
  page = render("OFF", "/Span BMC /P <</MCID 0>> BDC /OC /nothing BDC 1 0 0 rg 0 0 50 50 re f");
  EXPECT_EQ(page.AtPoint(25, 25), kRed);
}

TEST(InterpretContent, DamagedContentKeepsWhatWasDrawn) {
  // Stray delimiters and unknown operators become operands; the rest of the page renders.
  TRendered page = RenderContent(
      "1 0 0 rg 0 0 50 50 re f ) } >> {{ ET EX %comment\n0 0 1 rg 100 100 50 50 re f");
  EXPECT_EQ(page.AtPoint(25, 25), kRed);
  EXPECT_EQ(page.AtPoint(125, 125), kBlue);
  EXPECT_EQ(page.message, "");
  // A comment runs to the end of its line, and "%" ends a token: its operands stay out.
  page = RenderContent("0 0 50 50 re % comment f");
  EXPECT_EQ(page.AtPoint(25, 25), kWhite);
  page = RenderContent("1 0 0 rg% red\r0.5 g%grey\n0 0 50 50 re f");
  EXPECT_EQ(page.AtPoint(25, 25), (TRgb{128, 128, 128}));
  // A literal string left open swallows the rest of the content.
  page = RenderContent("1 0 0 rg 0 0 50 50 re f (open 0 0 1 rg 100 100 50 50 re f");
  EXPECT_EQ(page.AtPoint(25, 25), kRed);
  EXPECT_EQ(page.AtPoint(125, 125), kWhite);

  // A failure ends the run with the message and the position after the failing operator; what
  // was drawn before stays.
  const std::string content = "1 0 0 rg 0 0 50 50 re f /CS0 cs -1 scn 0 0 1 rg 100 100 50 50 re f";
  const std::string failing =
      "/ColorSpace << /CS0 [/Separation /Ink /DeviceGray << /FunctionType 2 /Domain [-1 1] "
      "/C0 [0] /C1 [1] /N 0.5 >>] >>";
  page = RenderContent(content, failing);
  EXPECT_EQ(page.AtPoint(25, 25), kRed);
  EXPECT_EQ(page.AtPoint(125, 125), kWhite);
  EXPECT_EQ(page.message,
            "Rendering exception: Function evaluation failed: negative base raised to a "
            "non-integer power\r\nToken position " +
                // The page's text starts with "q\n " before its first stream.
                std::to_string(3 + content.find("scn") + 4));

  // A failure inside a form ends only the form's run.
  page = RenderContent("/Fm0 Do 0 0 1 rg 100 100 50 50 re f", "/XObject << /Fm0 5 0 R >>",
                       {Stream("/Subtype /Form /Resources << " + failing + " >>",
                               "1 0 0 rg 0 0 50 50 re f /CS0 cs -1 scn 0 0 200 200 re f")});
  EXPECT_EQ(page.AtPoint(25, 25), kRed);
  EXPECT_EQ(page.AtPoint(75, 75), kWhite);
  EXPECT_EQ(page.AtPoint(125, 125), kBlue);
}

TEST(InterpretContent, ContentStreamsOfAPage) {
  // Streams of a /Contents array are read as one content, split at token boundaries.
  TPdfBuilder pdf;
  pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /ColorSpace << /Blue "
      "/DeviceRGB >> >> >>");
  pdf.Add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R 5 0 R 6 0 R] "
      ">>");
  pdf.Add(Stream("", "0 0 1 rg 0 0 50 50 re"));
  pdf.Add("<< /Length 0 >>");  // not a stream: skipped
  pdf.Add(Stream("/Filter /ASCIIHexDecode",
                 "66202F426C756520637320312030203020736320313030203130302035302035302072652066"
                 ">"));  // "f /Blue cs 1 0 0 sc 100 100 50 50 re f"
  const TRendered page = Render(pdf.Build("/Root 1 0 R"));
  EXPECT_EQ(page.AtPoint(25, 25), kBlue);
  EXPECT_EQ(page.AtPoint(125, 125), kRed);  // resources inherited from the page tree
}

TEST(InterpretContent, InlineImagesAreSteppedOver) {
  const struct {
    const char* what;
    std::string image;  // from BI to EI inclusive
  } cases[] = {
      {"raw data holding EI and an open parenthesis", "BI /W 2 /H 2 /CS /G /BPC 8 ID EI (\nEI"},
      {"abbreviated keys and an array filter",
       "BI /W 4 /H 1 /BPC 8 /CS /RGB /F [/AHx] /DP [null] ID 00FF00FF00FF00FF00FF00FF> EI"},
      {"a JPEG image whose data holds EI", "BI /W 1 /H 1 /BPC 8 /CS /G /F /DCT ID " +
                                               std::string("\xFF\xD8\xFF\xDA\x00\x02", 6) + "EI (" +
                                               "\xFF\xD9 EI"},
  };
  for (const auto& c : cases) {
    const TRendered page = RenderContent(c.image + "\n1 0 0 rg 0 0 50 50 re f");
    EXPECT_EQ(page.AtPoint(25, 25), kRed) << c.what;
    EXPECT_EQ(page.AtPoint(100, 100), kWhite) << c.what;
  }
}

TEST(InterpretContent, TextOperatorsKeepTheStateWithoutAFont) {
  // No font program is loaded, so text leaves no mark; the operators still take their operands.
  const TRendered page = RenderContent(
      "BT /F1 12 Tf 1 0 0 1 10 10 Tm 2 Tc 3 Tw 90 Tz 14 TL 1 Ts 0 Tr 5 5 Td 5 5 TD T* (Hi) Tj "
      "[(A) -100 (B)] TJ (x) ' 1 2 (y) \" ET 1 0 0 rg 0 0 50 50 re f");
  EXPECT_EQ(page.AtPoint(25, 25), kRed);
  EXPECT_EQ(page.AtPoint(100, 100), kWhite);
  EXPECT_EQ(page.message, "");
}

TEST(InterpretContent, HostileContentEndsCleanly) {
  std::string manySaves;
  for (int i = 0; i < 1000000; ++i) {
    manySaves += "q ";
  }
  std::string manyDashes;
  for (int i = 0; i < 1000000; ++i) {
    manyDashes += "10 ";
  }
  std::string hugeMatrix;
  for (int i = 0; i < 30; ++i) {
    hugeMatrix += "99999999999999999 0 0 99999999999999999 0 0 cm ";
  }
  const struct {
    const char* what;
    std::string content;
    TRgb expected;  // at the point (25, 25)
  } cases[] = {
      {"a million q without Q", manySaves + "1 0 0 rg 0 0 50 50 re f", kRed},
      {"infinite matrix draws nothing until Q",
       "q " + hugeMatrix + "1 0 0 rg 0 0 50 50 re f 0 0 m 1 1 l S Q 0 0 1 rg 0 0 50 50 re f",
       kBlue},
      {"enormous line width", "999999999999999 w 1 0 0 RG 0 0 m 200 200 l S", kRed},
      {"dash lengths of almost nothing",
       "[0.000000001 0.000000001] 0 d 1 0 0 RG 10 w 0 25 m 200 25 l S", kRed},
      {"a dash array of a million elements",
       "[" + manyDashes + "] 0 d 1 0 0 RG 10 w 0 25 m 200 25 l S", kRed},
  };
  for (const auto& c : cases) {
    const TRendered page = RenderContent(c.content);
    EXPECT_EQ(page.AtPoint(25, 25), c.expected) << c.what;
  }
}

TEST(InterpretContent, WorkIsBounded) {
  // Ten forms that each draw the next one eight times: 8^10 runs unless the work is bounded.
  std::vector<std::string> forms;
  for (int i = 0; i < 10; ++i) {
    std::string content;
    for (int k = 0; k < 8; ++k) {
      content += "/Next Do ";
    }
    forms.push_back(Stream(
        "/Subtype /Form /Resources << /XObject << /Next " + std::to_string(i + 6) + " 0 R >> >>",
        content));
  }
  forms.push_back(Stream("/Subtype /Form", "1 0 0 rg 0 0 50 50 re f"));
  TRendered page = RenderContent("/Fm0 Do", "/XObject << /Fm0 5 0 R >>", forms);
  EXPECT_EQ(page.AtPoint(25, 25), kRed);
  EXPECT_EQ(page.message.rfind("Rendering exception: ", 0), 0u) << page.message;
}

TEST(InterpretContent, PathLengthIsBounded) {
  // A path longer than any real one ends the run (a rectangle is five segments).
  std::string path;
  path.reserve(static_cast<size_t>(kMaxPathSegments) * 2 + 100);
  for (int64_t i = 0; i <= kMaxPathSegments / 5; ++i) {
    path += "0 0 1 1 re ";
  }
  const TRendered page = RenderContent("1 0 0 rg 0 0 50 50 re f " + path + " f");
  EXPECT_EQ(page.AtPoint(25, 25), kRed);
  EXPECT_EQ(page.message.rfind("Rendering exception: a path has more than", 0), 0u);
}

}  // namespace
