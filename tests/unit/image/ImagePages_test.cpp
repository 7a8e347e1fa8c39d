// Page verdicts of documents whose pages show images, through the engine facade and the page
// classifier: each page is rendered at 72 dpi and sampled at 128 x 128, as the tool does.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Engine.h"
#include "TinctorClassifier.h"
#include "document/Document.h"
#include "document/PageTree.h"
#include "font/FontCollection.h"
#include "render/OptionalContent.h"
#include "render/Renderer.h"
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

// Page 1 rendered at `dpi` with pictures converted in the given way.
TPageRaster RenderedWith(const std::string& document, int32_t dpi, TImageConversion conversion) {
  TEngine engine;
  EXPECT_EQ(engine.OpenDocumentStream(document), TOpenResult::Succeeded);
  TRenderSettings settings;
  settings.imageConversion = conversion;
  TPDFFontCollection fonts;
  TOptionalContent optionalContent(engine.CurrentDocument().Catalog());
  ByteString message;
  TPageRaster raster = RenderPageRaster(engine.CurrentDocument().PageTree().FindPage(1), message,
                                        settings, dpi, &fonts, &optionalContent);
  EXPECT_EQ(message, "");
  return raster;
}

// A 200 x 150 point page (turned by `rotate`) whose image XObjects /Im0, /Im1, ... are the
// streams `images` (dictionary entries without /Type and /Subtype, and data), with an extended
// graphics state /GS that sets a luminosity soft mask and a shading pattern /P.
std::string TilesDocument(const std::vector<std::pair<std::string, std::string>>& images,
                          const std::string& content, int rotate) {
  std::string names;
  for (size_t i = 0; i < images.size(); ++i) {
    names += "/Im" + std::to_string(i) + " " + std::to_string(6 + i) + " 0 R ";
  }
  TPdfBuilder pdf;
  pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Rotate " + std::to_string(rotate) +
          " /Contents 4 0 R /Resources << /XObject << " + names +
          ">> /ExtGState << /GS << /SMask << /S /Luminosity /G 5 0 R >> >> >> "
          "/Pattern << /P << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
          "/Coords [0 0 200 150] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] "
          "/C1 [0 0 1] /N 1 >> >> >> >> >> >>");
  pdf.AddStream("", content);
  pdf.AddStream(
      "/Type /XObject /Subtype /Form /BBox [0 0 200 150] "
      "/Group << /S /Transparency /CS /DeviceGray >>",
      "0.3 g 0 0 200 150 re f 0.8 g 30 20 120 90 re f");
  for (const auto& [entries, data] : images) {
    pdf.AddStream("/Type /XObject /Subtype /Image " + entries, data);
  }
  return pdf.Build("/Root 1 0 R");
}

// Draws image `name` in the tiles of the page: a 5 x 4 grid of 40 x 37.5 point tiles, most
// placements clipped to their tile, and some crossing the page's edges.
std::string TilesContent(const std::string& name) {
  const char* placements[] = {
      "40 0 0 37.5 0 0",           "23.37 0 0 17.61 3.3 5.7",   "-33.3 0 0 30.1 36.6 3.2",
      "31.5 0 0 -29.25 4.25 33.5", "0 30.5 -28.25 0 34.1 2.9",  "160.7 0 0 151.3 -60.2 -55.9",
      "0 -27.5 -35.2 0 37.6 33.1", "34.6 20 -15 26 20 3",       "0.7 0 0 0.5 19.3 18.1",
      "17.2 0 0 13.9 11.45 9.8",   "-37.7 0 0 -34.9 38.9 35.6", "1.99 0 0 1.49 10.01 10.01",
  };
  std::string content = "0.2 0.5 0.1 rg ";
  char text[200];
  for (size_t i = 0; i < std::size(placements); ++i) {
    const double x = 40.0 * static_cast<double>(i % 5);
    const double y = 37.5 * static_cast<double>(i / 5);
    std::snprintf(text, sizeof text, "q %g %g 40 37.5 re W n 1 0 0 1 %g %g cm %s cm %s Do Q ", x, y,
                  x, y, placements[i], name.c_str());
    content += text;
  }
  // Under the soft mask, in the shading pattern (which only stencils use), in a triangle, and
  // across the page's corners.
  content += "q 80 75 40 37.5 re W n /GS gs 38 0 0 35 81 76 cm " + name + " Do Q " +
             "q 120 75 40 37.5 re W n /Pattern cs /P scn 37 0 0 34 121.5 77 cm " + name + " Do Q " +
             "q 160 75 m 200 75 l 180 112.5 l h W n 40 0 0 37.5 160 75 cm " + name + " Do Q " +
             "q 80 0 0 60 -30.3 -20.7 cm " + name + " Do Q " + "q -90 0 0 70 230.1 110.3 cm " +
             name + " Do Q";
  return content;
}

// Deterministic samples: a gradient of `components` bytes a pixel, or 1-bit rows.
std::string Samples(int32_t width, int32_t height, int32_t components) {
  std::string data;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t c = 0; c < components; ++c) {
        data += static_cast<char>((x * (3 + 2 * c) + y * (5 - c) + (x ^ y) * c) & 0xFF);
      }
    }
  }
  return data;
}

std::string BitRows(int32_t width, int32_t height) {
  std::string data;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t byte = 0; byte < (width + 7) / 8; ++byte) {
      data += static_cast<char>(((byte * 37) ^ (y * 11) ^ (y / 7 * 91)) & 0xFF);
    }
  }
  return data;
}

// Drawing only what the sampler reads gives the page that converting every picture whole gives,
// byte for byte, for pictures of every decoding road (fax and JBIG2 bits, stencils, samples with
// soft masks and colour keys, JPEG) in every kind of placement, at two resolutions and turned.
// The pictures not converted are marked, so that a pixel read outside what was converted shows.
TEST(ImagePages, DrawingWhatIsReadDrawsTheSamePage) {
  const std::string fax =
      "/Width 128 /Height 64 /BitsPerComponent 1 /Filter /CCITTFaxDecode "
      "/DecodeParms << /K -1 /Columns 128 >> ";
  const std::string rgb = "/Width 240 /Height 180 /ColorSpace /DeviceRGB /BitsPerComponent 8 ";
  const struct {
    const char* name;
    std::string entries;
    std::string data;
  } images[] = {
      {"fax", fax + "/ColorSpace /DeviceGray", Fixture("g4.bin")},
      {"indexed fax", fax + "/ColorSpace [/Indexed /DeviceRGB 1 <30A0F0 F0E020>]",
       Fixture("g4.bin")},
      {"fax stencil", fax + "/ImageMask true", Fixture("g4.bin")},
      {"JBIG2",
       "/Width 48 /Height 40 /BitsPerComponent 1 /Filter /JBIG2Decode /ColorSpace "
       "/DeviceGray",
       ReadFixture("codecs/jbig2/generic_template0.jb2")},
      {"stencil of samples", "/Width 300 /Height 200 /ImageMask true", BitRows(300, 200)},
      {"samples", rgb, Samples(240, 180, 3)},
      {"samples with a soft mask", rgb + "/SMask 7 0 R", Samples(240, 180, 3)},
      {"samples with a colour key", rgb + "/Mask [0 90 0 255 40 255]", Samples(240, 180, 3)},
      {"interpolated samples", rgb + "/Interpolate true", Samples(240, 180, 3)},
      {"JPEG",
       "/Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
       "/Filter /DCTDecode",
       Fixture("rgb.jpg")},
  };
  for (const auto& image : images) {
    std::vector<std::pair<std::string, std::string>> streams = {{image.entries, image.data}};
    if (image.entries.find("/SMask 7 0 R") != std::string::npos) {
      streams.emplace_back("/Width 120 /Height 90 /ColorSpace /DeviceGray /BitsPerComponent 8",
                           Samples(120, 90, 1));
    }
    for (const int rotate : {0, 90}) {
      const std::string document = TilesDocument(streams, TilesContent("/Im0"), rotate);
      for (const int dpi : {72, 103}) {
        const TPageRaster whole = RenderedWith(document, dpi, TImageConversion::Whole);
        const TPageRaster read = RenderedWith(document, dpi, TImageConversion::ReadAndMark);
        ByteString wholeBmp, readBmp;
        whole.AppendBmp(wholeBmp);
        read.AppendBmp(readBmp);
        EXPECT_TRUE(wholeBmp == readBmp) << image.name << ", turned " << rotate << ", " << dpi;
        // The page shows the image (fax pages are mostly white).
        int32_t drawn = 0;
        for (int32_t y = 0; y < whole.Height(); ++y) {
          for (int32_t x = 0; x < whole.Width(); ++x) {
            drawn += whole.PixelAt(x, y) != 0xFFFFFF ? 1 : 0;
          }
        }
        EXPECT_GT(drawn, whole.Width() * whole.Height() / 50) << image.name;
      }
    }
  }
}

// A 6000 x 5600 page scanned at 600 dpi, drawn mirrored and turned.
TEST(ImagePages, DrawingWhatIsReadOfALargeScan) {
  const std::string scan =
      "/Width 6000 /Height 5600 /BitsPerComponent 1 /Filter /CCITTFaxDecode "
      "/DecodeParms << /K -1 /Columns 6000 /Rows 5600 >> ";
  for (const std::string& entries : {scan + "/ColorSpace /DeviceGray", scan + "/ImageMask true"}) {
    const std::string document = TilesDocument(
        {{entries, Fixture("scan-g4.bin")}},
        "0 0 0.7 rg q -120 0 0 100 170 20 cm /Im0 Do Q q 0 90 -70 0 190 10 cm /Im0 Do Q", 0);
    const TPageRaster whole = RenderedWith(document, 72, TImageConversion::Whole);
    const TPageRaster read = RenderedWith(document, 72, TImageConversion::ReadAndMark);
    ByteString wholeBmp, readBmp;
    whole.AppendBmp(wholeBmp);
    read.AppendBmp(readBmp);
    EXPECT_TRUE(wholeBmp == readBmp) << entries;
  }
}

}  // namespace
