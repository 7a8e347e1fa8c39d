// Page verdicts of documents whose pages show images, through the engine facade and the page
// classifier: each page is rendered at 72 dpi and sampled at 128 x 128, as the tool does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine.h"
#include "TinctorClassifier.h"
#include "support/Fixtures.h"
#include "support/PdfBuilder.h"

using namespace std::string_literals;

namespace {

std::string Fixture(const std::string& name) {
  return ReadFixture("images/" + name);
}

// A one-page 100 x 100 point document whose content is `content`; object 5 is the image
// XObject /Im with the dictionary `entries` and the data `data`, the `extra` objects follow as
// 6 0 R, 7 0 R, ...
std::string ImageDocument(const std::string& entries, const std::string& data,
                          const std::string& content = "q 100 0 0 100 0 0 cm /Im Do Q",
                          const std::vector<std::string>& extra = {}) {
  TPdfBuilder pdf;
  pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] "
      "/Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>");
  pdf.AddStream("", content);
  pdf.AddStream("/Type /XObject /Subtype /Image " + entries, data);
  for (const std::string& body : extra) {
    pdf.Add(body);
  }
  return pdf.Build("/Root 1 0 R");
}

// "grey" or "color": the classifier's verdict on page 1 of the document.
std::string Verdict(const std::string& document) {
  TEngine engine;
  EXPECT_EQ(engine.OpenDocumentStream(document), TOpenResult::Succeeded);
  const TPageRaster raster = engine.RasterizePage(72, 1);
  EXPECT_EQ(engine.LastRenderMessage(), "");
  return SampledRasterIsGrey(raster, 128) ? "grey" : "color";
}

TEST(ImagePages, CodecImages) {
  const std::string jpeg = "/BitsPerComponent 8 /Filter /DCTDecode ";
  const std::string jpx = "/BitsPerComponent 8 /Filter /JPXDecode ";
  struct TCase {
    const char* name;
    std::string document;
    const char* verdict;
  } cases[] = {
      {"grey JPEG",
       ImageDocument(jpeg + "/Width 16 /Height 16 /ColorSpace /DeviceGray", Fixture("grey.jpg")),
       "grey"},
      {"RGB JPEG",
       ImageDocument(jpeg + "/Width 16 /Height 16 /ColorSpace /DeviceRGB", Fixture("rgb.jpg")),
       "color"},
      // CMYK black ink is not an exact grey...
      {"CMYK JPEG of black text",
       ImageDocument(jpeg + "/Width 64 /Height 32 /ColorSpace /DeviceCMYK", Fixture("cmyk.jpg")),
       "color"},
      // ... unless the JPEG is one stored inverted, which the graphics library converts.
      {"inverted CMYK JPEG of black text",
       ImageDocument(jpeg + "/Width 64 /Height 32 /ColorSpace /DeviceCMYK "
                            "/Decode [1 0 1 0 1 0 1 0]",
                     Fixture("cmyk-adobe.jpg")),
       "grey"},
      {"RGB JPEG 2000",
       ImageDocument(jpx + "/Width 16 /Height 16 /ColorSpace /DeviceRGB", Fixture("rgb.jp2")),
       "color"},
      {"grey JPEG 2000",
       ImageDocument(jpx + "/Width 16 /Height 16 /ColorSpace /DeviceGray", Fixture("grey.jp2")),
       "grey"},
      {"Group 3 one-dimensional fax",
       ImageDocument("/Width 128 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                     "/Filter /CCITTFaxDecode /DecodeParms << /K 0 /Columns 128 >>",
                     Fixture("g3-1d.bin")),
       "grey"},
      {"Group 3 two-dimensional fax",
       ImageDocument("/Width 128 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                     "/Filter /CCITTFaxDecode /DecodeParms << /K 1 /Columns 128 >>",
                     Fixture("g3-2d.bin")),
       "grey"},
      // A fax image drawn through a red palette.
      {"Indexed fax",
       ImageDocument("/Width 128 /Height 64 /ColorSpace [/Indexed /DeviceRGB 1 <FF0000 FFFFFF>] "
                     "/BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 >>",
                     Fixture("g4.bin")),
       "color"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Verdict(c.document), c.verdict) << c.name;
  }
  // A scan as tiff2pdf writes it: Group 4 fax data of a bi-level TIFF.
  EXPECT_EQ(Verdict(Fixture("g4-tiff2pdf.pdf")), "grey");
}

TEST(ImagePages, Jbig2Images) {
  const std::string page = ReadFixture("codecs/jbig2/generic_template0.jb2");
  const std::string jbig2 = "/Width 48 /Height 40 /BitsPerComponent 1 /Filter /JBIG2Decode ";
  // A JBIG2 mask painted in red colours the page.
  EXPECT_EQ(Verdict(ImageDocument(jbig2 + "/ImageMask true", page,
                                  "1 0 0 rg q 100 0 0 100 0 0 cm /Im Do Q")),
            "color");
  // An opaque JBIG2 page covering a red rectangle leaves only black and white.
  EXPECT_EQ(Verdict(ImageDocument(jbig2 + "/ColorSpace /DeviceGray", page,
                                  "1 0 0 rg 10 10 80 80 re f q 100 0 0 100 0 0 cm /Im Do Q")),
            "grey");
}

TEST(ImagePages, SampleImagesAndMasks) {
  const std::string indexed = "/Width 4 /Height 1 /BitsPerComponent 8 ";
  const std::string redGreenBlueWhite("\xFF\0\0\0\xFF\0\0\0\xFF\xFF\xFF\xFF", 12);
  struct TCase {
    const char* name;
    std::string document;
    const char* verdict;
  } cases[] = {
      {"Indexed with a palette of greys",
       ImageDocument(indexed + "/ColorSpace [/Indexed /DeviceRGB 3 <000000 404040 808080 FFFFFF>]",
                     "\x00\x01\x02\x03"s),
       "grey"},
      {"Indexed with one red entry used",
       ImageDocument(indexed + "/ColorSpace [/Indexed /DeviceRGB 3 <000000 404040 FF0000 FFFFFF>]",
                     "\x00\x01\x02\x03"s),
       "color"},
      {"Indexed with a red entry no pixel uses",
       ImageDocument(indexed + "/ColorSpace [/Indexed /DeviceRGB 3 <000000 404040 FF0000 FFFFFF>]",
                     "\x00\x01\x03\x03"s),
       "grey"},
      {"stencil painted in red",
       ImageDocument("/ImageMask true /Width 2 /Height 2", "\x40\x80",
                     "1 0 0 rg q 100 0 0 100 0 0 cm /Im Do Q"),
       "color"},
      {"stencil painted in grey",
       ImageDocument("/ImageMask true /Width 2 /Height 2", "\x40\x80",
                     "0.5 g q 100 0 0 100 0 0 cm /Im Do Q"),
       "grey"},
      {"RGB image hidden by a soft mask of zeros",
       ImageDocument("/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 6 0 R",
                     redGreenBlueWhite, "q 100 0 0 100 0 0 cm /Im Do Q",
                     {"<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
                      "/DeviceGray /BitsPerComponent 8 /Length 1 >>\nstream\n\0\nendstream"s}),
       "grey"},
      {"RGB image whose colours a colour key hides",
       ImageDocument("/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                     "/Mask [0 255 0 255 0 0]",
                     "\xFF\0\0\0\xFF\0\xFF\xFF\0\0\0\0"s),
       "grey"},
      {"DeviceCMYK black samples",
       ImageDocument("/Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
                     "\0\0\0\xFF"s),
       "color"},
      {"coloured inline image",
       ImageDocument("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80",
                     "q 100 0 0 100 0 0 cm BI /W 2 /H 1 /CS /RGB /BPC 8 ID \xFF\0\0\0\0\xFF EI "
                     "Q"s),
       "color"},
      {"grey inline image",
       ImageDocument("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80",
                     "q 100 0 0 100 0 0 cm BI /W 2 /H 1 /CS /G /BPC 8 ID \x20\xE0 EI Q"),
       "grey"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Verdict(c.document), c.verdict) << c.name;
  }
}

// The page's pixel at (x, y) from the top, 72 dpi.
uint32_t PagePixel(const std::string& document, int32_t x, int32_t y) {
  TEngine engine;
  EXPECT_EQ(engine.OpenDocumentStream(document), TOpenResult::Succeeded);
  const TPageRaster raster = engine.RasterizePage(72, 1);
  return raster.PixelAt(x, y);
}

// Images with masks drawn as the page shows them: colour keys hide the keyed pixels (the page
// shows through), and the opacity channel of a JPEG 2000 image with /SMaskInData is its soft
// mask.
TEST(ImagePages, ColourKeysAndOpacityInData) {
  constexpr uint32_t kWhite = 0xFFFFFF;
  constexpr uint32_t kRed = 0x0000FF;
  // Three vertical bars, red, green and blue, in a 3 x 1 image across the page; the key hides
  // the pixels whose red is 255.
  const std::string bars = "\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF"s;
  const std::string keyedBars = ImageDocument(
      "/Width 3 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [255 255 0 255 0 255]",
      bars, "q 99 0 0 100 0 0 cm /Im Do Q");
  EXPECT_EQ(Verdict(keyedBars), "color");
  EXPECT_EQ(PagePixel(keyedBars, 16, 50), kWhite);
  EXPECT_EQ(PagePixel(keyedBars, 49, 50), 0x00FF00u);
  EXPECT_EQ(PagePixel(keyedBars, 82, 50), 0xFF0000u);
  // The same bars as an inline image, and as a 16-bit image keyed on 65535 (not on the high
  // byte 255 that 65280 shares).
  const std::string inlineBars = ImageDocument(
      "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80",
      "q 99 0 0 100 0 0 cm BI /W 3 /H 1 /CS /RGB /BPC 8 /Mask [255 255 0 255 0 255] ID " + bars +
          " EI Q");
  EXPECT_EQ(PagePixel(inlineBars, 16, 50), kWhite);
  EXPECT_EQ(PagePixel(inlineBars, 49, 50), 0x00FF00u);
  const std::string deepBars = ImageDocument(
      "/Width 3 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 16 "
      "/Mask [65535 65535 0 65535 0 65535]",
      "\xFF\xFF\0\0\0\0\xFF\x00\0\0\0\0\0\0\0\0\xFF\xFF"s, "q 99 0 0 100 0 0 cm /Im Do Q");
  EXPECT_EQ(PagePixel(deepBars, 16, 50), kWhite);
  EXPECT_EQ(PagePixel(deepBars, 49, 50), kRed);

  // Keys on an Indexed image (the red index hidden) and on a 1-bit image (the black samples
  // hidden, leaving a red rectangle underneath to show).
  const std::string palette = "/ColorSpace [/Indexed /DeviceRGB 2 <FF0000 808080 FFFFFF>] ";
  struct TCase {
    const char* name;
    std::string document;
    const char* verdict;
  } cases[] = {
      {"Indexed, red index keyed",
       ImageDocument("/Width 3 /Height 1 /BitsPerComponent 8 " + palette + "/Mask [0 0]",
                     "\x00\x01\x02"s),
       "grey"},
      {"Indexed, grey index keyed",
       ImageDocument("/Width 3 /Height 1 /BitsPerComponent 8 " + palette + "/Mask [1 1]",
                     "\x00\x01\x02"s),
       "color"},
      {"1-bit, black keyed over red",
       ImageDocument("/Width 8 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 /Mask [0 0]",
                     "\x0F"s, "1 0 0 rg 0 0 50 100 re f q 100 0 0 100 0 0 cm /Im Do Q"),
       "color"},
      {"1-bit, white keyed over red",
       ImageDocument("/Width 8 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 /Mask [1 1]",
                     "\x0F"s, "1 0 0 rg 0 0 50 100 re f q 100 0 0 100 0 0 cm /Im Do Q"),
       "grey"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Verdict(c.document), c.verdict) << c.name;
  }

  // rgba.j2k: red at opacity 0 over its left half, greys on the right.
  const std::string jpx = "/Width 16 /Height 16 /BitsPerComponent 8 /Filter /JPXDecode ";
  const std::string withOpacity =
      ImageDocument(jpx + "/ColorSpace /DeviceRGB /SMaskInData 1", Fixture("rgba.j2k"));
  EXPECT_EQ(Verdict(withOpacity), "grey");
  EXPECT_EQ(PagePixel(withOpacity, 20, 50), kWhite);
  // Without a colour space the codestream's four channels are still read as RGB and opacity.
  EXPECT_EQ(Verdict(ImageDocument(jpx + "/SMaskInData 1", Fixture("rgba.j2k"))), "grey");
  // Without /SMaskInData the opacity channel is ignored: red, not another colour.
  const std::string without = ImageDocument(jpx + "/ColorSpace /DeviceRGB", Fixture("rgba.j2k"));
  EXPECT_EQ(Verdict(without), "color");
  EXPECT_EQ(PagePixel(without, 20, 50), kRed);
  // An /SMask of the image's dictionary wins over the opacity channel: all opaque, red shows.
  const std::string explicitMask =
      ImageDocument(jpx + "/ColorSpace /DeviceRGB /SMaskInData 1 /SMask 6 0 R", Fixture("rgba.j2k"),
                    "q 100 0 0 100 0 0 cm /Im Do Q",
                    {"<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                     "/BitsPerComponent 8 /Length 1 >>\nstream\n\xFF\nendstream"s});
  EXPECT_EQ(PagePixel(explicitMask, 20, 50), kRed);
}

// An image drawn several times is decoded once and drawn every time; a broken image leaves the
// rest of the page to render.
TEST(ImagePages, RepeatedAndBrokenImages) {
  EXPECT_EQ(Verdict(ImageDocument("/ImageMask true /Width 1 /Height 1", "\x00"s,
                                  "0 g q 50 0 0 50 0 0 cm /Im Do Q 0 0 1 rg "
                                  "q 50 0 0 50 50 50 cm /Im Do Q")),
            "color");
  EXPECT_EQ(
      Verdict(ImageDocument("/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                            "/Filter /DCTDecode",
                            "not a JPEG", "q 100 0 0 100 0 0 cm /Im Do Q 1 0 0 rg 0 0 10 10 re f")),
      "color");
}

}  // namespace
