// Soft masks set by "gs" and forms drawn as transparency groups, judged on rendered pages: what a
// mask hides must leave no coloured pixel, what it shows must be drawn, and greys stay exactly
// grey.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine.h"
#include "TinctorClassifier.h"
#include "support/PdfBuilder.h"

namespace {

constexpr uint32_t kRed = 0x0000FF;  // red + 256 green + 65536 blue
constexpr uint32_t kWhite = 0xFFFFFF;

TPageRaster RenderPage(const std::string& pdf) {
  TEngine engine;
  EXPECT_EQ(engine.OpenDocumentStream(pdf), TOpenResult::Succeeded);
  TPageRaster raster = engine.RasterizePage(72, 1);
  EXPECT_EQ(engine.LastRenderMessage(), "");
  return raster;
}

// The raster pixel under page point (x, y) of a 200 x 200 page.
uint32_t At(const TPageRaster& raster, int x, int y) {
  return raster.PixelAt(x, raster.Height() - 1 - y);
}

std::string Verdict(const TPageRaster& raster) {
  return SampledRasterIsGrey(raster, 128) ? "bw/gray" : "color";
}

// Pixels whose red, green and blue are not all equal.
int ColouredPixels(const TPageRaster& raster) {
  int count = 0;
  for (int y = 0; y < raster.Height(); ++y) {
    for (int x = 0; x < raster.Width(); ++x) {
      const uint32_t pixel = raster.PixelAt(x, y);
      count += (pixel & 0xFF) != ((pixel >> 8) & 0xFF) || (pixel & 0xFF) != (pixel >> 16);
    }
  }
  return count;
}

const std::string kRedImage =
    Stream("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
           std::string("\xFF\x00\x00", 3));

// A page that sets the soft mask `mask` (with /G 6 0 R) and draws `content`; object 5 is a red
// image, object 6 the mask's group: a form with `groupEntries` (a plain transparency group unless
// they give /Group) and `groupContent`.
TPageRaster MaskedPage(const std::string& mask, const std::string& groupEntries,
                       const std::string& groupContent,
                       const std::string& content = "/M gs q 200 0 0 200 0 0 cm /Im Do Q") {
  return RenderPage(
      PageDocument(content,
                   "/XObject << /Im 5 0 R >> /ExtGState << /M << /SMask << " + mask +
                       " /G 6 0 R >> >> /None << /SMask /None >> /Half << /ca 0.5 >> >>",
                   {kRedImage, Stream("/Subtype /Form /BBox [0 0 200 200] " +
                                          (groupEntries.find("/Group") == std::string::npos
                                               ? "/Group << /S /Transparency >> " + groupEntries
                                               : groupEntries),
                                      groupContent)}));
}

TEST(SoftMasks, LuminosityAndAlphaDecideWhatShows) {
  const std::string invert = "/TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>";
  const struct {
    const char* what;
    std::string mask;
    std::string groupEntries;
    std::string groupContent;
    const char* verdict;
  } cases[] = {
      {"luminosity of black", "/S /Luminosity", "", "0 g 0 0 200 200 re f", "bw/gray"},
      {"luminosity of white", "/S /Luminosity", "", "1 g 0 0 200 200 re f", "color"},
      {"luminosity of a colour", "/S /Luminosity", "", "0 1 0 rg 0 0 200 200 re f", "color"},
      {"empty group, default backdrop", "/S /Luminosity", "", "", "bw/gray"},
      {"empty group, black backdrop", "/S /Luminosity /BC [0]", "", "", "bw/gray"},
      {"empty group, white backdrop", "/S /Luminosity /BC [1]", "", "", "color"},
      {"empty group, white RGB backdrop", "/S /Luminosity /BC [1 1 1]", "", "", "color"},
      {"empty group, white CMYK backdrop", "/S /Luminosity /BC [0 0 0 0]", "", "", "color"},
      // Without /BC the backdrop is 0 in every component: no ink in a CMYK group.
      {"empty CMYK group, default backdrop", "/S /Luminosity",
       "/Group << /S /Transparency /CS /DeviceCMYK >>", "", "color"},
      {"empty RGB group, default backdrop", "/S /Luminosity",
       "/Group << /S /Transparency /CS /DeviceRGB >>", "", "bw/gray"},
      {"luminosity of black, inverted", "/S /Luminosity " + invert, "", "0 g 0 0 200 200 re f",
       "color"},
      {"luminosity of white, identity transfer", "/S /Luminosity /TR /Identity", "",
       "1 g 0 0 200 200 re f", "color"},
      {"alpha of an opaque group", "/S /Alpha", "", "0 g 0 0 200 200 re f", "color"},
      {"alpha of an empty group", "/S /Alpha", "", "", "bw/gray"},
      {"alpha of a transparent group", "/S /Alpha", "", "/Half gs 0 g 0 0 200 200 re f", "color"},
      {"alpha of an empty group, inverted", "/S /Alpha " + invert, "", "", "color"},
      {"alpha of a group with ca 0", "/S /Alpha",
       "/Resources << /ExtGState << /Z << /ca 0 >> >> >>", "/Z gs 0 g 0 0 200 200 re f", "bw/gray"},
      // Masks that cannot be applied leave painting as it was.
      {"unknown subtype", "/S /Shape", "", "0 g 0 0 200 200 re f", "color"},
  };
  for (const auto& c : cases) {
    const TPageRaster raster = MaskedPage(c.mask, c.groupEntries, c.groupContent);
    EXPECT_EQ(Verdict(raster), c.verdict) << c.what;
    if (std::string(c.verdict) == "bw/gray") {
      EXPECT_EQ(ColouredPixels(raster), 0) << c.what;
    }
  }
}

TEST(SoftMasks, MaskIsPartOfTheGraphicsState) {
  const struct {
    const char* what;
    std::string content;
    const char* verdict;
  } cases[] = {
      {"cleared by /None", "/M gs /None gs q 200 0 0 200 0 0 cm /Im Do Q", "color"},
      {"restored by Q", "q /M gs Q q 200 0 0 200 0 0 cm /Im Do Q", "color"},
      {"kept over q", "/M gs q q 200 0 0 200 0 0 cm /Im Do Q Q", "bw/gray"},
      {"unchanged by other parameters", "/M gs /Half gs q 200 0 0 200 0 0 cm /Im Do Q", "bw/gray"},
      {"masks fills", "/M gs 1 0 0 rg 0 0 200 200 re f", "bw/gray"},
      {"masks strokes", "/M gs 1 0 0 RG 20 w 0 0 m 200 200 l S", "bw/gray"},
      {"masks inline images",
       "/M gs q 200 0 0 200 0 0 cm BI /W 1 /H 1 /CS /RGB /BPC 8 ID \xFF\x01\x01 EI Q", "bw/gray"},
      {"masks forms drawn as they are", "/M gs /Fm Do", "bw/gray"},
  };
  for (const auto& c : cases) {
    const TPageRaster raster = RenderPage(PageDocument(
        c.content,
        "/XObject << /Im 5 0 R /Fm 7 0 R >> /ExtGState << /M << /SMask << /S /Luminosity /G 6 0 R "
        ">> >> /None << /SMask /None >> /Half << /ca 0.5 >> >>",
        {kRedImage,
         Stream("/Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>",
                "0 g 0 0 200 200 re f"),
         Stream("/Subtype /Form /BBox [0 0 200 200]", "1 0 0 rg 0 0 200 200 re f")}));
    EXPECT_EQ(Verdict(raster), c.verdict) << c.what;
    if (std::string(c.verdict) == "bw/gray") {
      EXPECT_EQ(ColouredPixels(raster), 0) << c.what;
    }
  }
}

TEST(SoftMasks, MaskLiesWhereItsGroupWasDrawn) {
  // White on the left half of the group: the red image shows there only.
  TPageRaster raster = MaskedPage("/S /Luminosity", "", "1 g 0 0 100 200 re f");
  EXPECT_EQ(At(raster, 50, 100), kRed);
  EXPECT_EQ(At(raster, 150, 100), kWhite);
  // The group is drawn within its box: white beyond it does not show the image.
  raster = RenderPage(PageDocument(
      "/M gs q 200 0 0 200 0 0 cm /Im Do Q",
      "/XObject << /Im 5 0 R >> /ExtGState << /M << /SMask << /S /Luminosity /G 6 0 R >> >> >>",
      {kRedImage, Stream("/Subtype /Form /BBox [0 0 100 200] /Group << /S /Transparency >>",
                         "1 g 0 0 200 200 re f")}));
  EXPECT_EQ(At(raster, 50, 100), kRed);
  EXPECT_EQ(At(raster, 150, 100), kWhite);
  // The matrix of the moment "gs" set the mask places the group; later "cm" does not move it.
  raster = MaskedPage("/S /Luminosity", "", "1 g 0 0 200 200 re f",
                      "q 0.5 0 0 1 0 0 cm /M gs 2 0 0 1 0 0 cm 1 0 0 rg 0 0 200 200 re f Q");
  EXPECT_EQ(At(raster, 50, 100), kRed);
  EXPECT_EQ(At(raster, 150, 100), kWhite);
  // A half-grey mask lets half of the red through.
  raster = MaskedPage("/S /Luminosity", "", "0.5 g 0 0 200 200 re f");
  const uint32_t half = At(raster, 100, 100);
  EXPECT_EQ(half & 0xFF, 255u);
  EXPECT_NEAR(static_cast<int>((half >> 8) & 0xFF), 127, 2);
  EXPECT_EQ((half >> 8) & 0xFF, half >> 16);
}

TEST(SoftMasks, GreysStayExactlyGrey) {
  // Grey content, with anti-aliased curved edges, under partial masks of every kind over a grey
  // page: every pixel keeps red = green = blue.
  const std::string greyContent =
      "0.3 g 0 0 200 200 re f /M gs 0.7 g 10 10 m 150 30 190 170 30 190 c f "
      "0.2 G 7 w 20 100 m 180 120 l S q 100 0 0 100 50 50 cm /Grey Do Q";
  const std::string greyImage =
      Stream("/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
             std::string("\x40\xC0", 2));
  for (const std::string& mask :
       {std::string("/S /Luminosity"), std::string("/S /Luminosity /BC [0.6]"),
        std::string("/S /Alpha")}) {
    const TPageRaster raster = RenderPage(PageDocument(
        greyContent,
        "/XObject << /Grey 5 0 R >> /ExtGState << /M << /SMask << " + mask +
            " /G 6 0 R >> >> /H << /ca 0.4 >> >>",
        {greyImage,
         Stream("/Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >> /Resources "
                "<< /ExtGState << /H << /ca 0.6 >> >> >>",
                "0.5 0 0 rg 0 0 120 200 re f /H gs 0 0.8 1 rg 60 0 m 200 100 l 60 200 l f")}));
    EXPECT_EQ(ColouredPixels(raster), 0) << mask;
  }
}

TEST(SoftMasks, TransparencyGroupsCompositeAsOne) {
  // Two overlapping red squares in a group drawn with alpha 0.5: the group is composited once,
  // so the overlap is no darker than the rest.
  const std::string squares = "1 0 0 rg 20 20 100 100 re f 80 80 100 100 re f";
  const auto render = [&](const std::string& groupEntry, const std::string& content) {
    return RenderPage(PageDocument(
        content, "/XObject << /G 5 0 R >> /ExtGState << /Half << /ca 0.5 >> /Zero << /ca 0 >> >>",
        {Stream("/Subtype /Form /BBox [0 0 200 200] " + groupEntry, squares)}));
  };
  TPageRaster raster = render("/Group << /S /Transparency >>", "/Half gs /G Do");
  EXPECT_EQ(At(raster, 50, 50), At(raster, 100, 100));
  EXPECT_NE(At(raster, 50, 50), kRed);
  EXPECT_EQ(At(raster, 190, 10), kWhite);
  // A form that is no group draws its objects one by one: the overlap is darker.
  raster = render("", "/Half gs /G Do");
  EXPECT_NE(At(raster, 50, 50), At(raster, 100, 100));
  // With alpha 0 nothing of the group shows.
  raster = render("/Group << /S /Transparency >>", "/Zero gs /G Do");
  EXPECT_EQ(ColouredPixels(raster), 0);
  // Inside the group, alpha starts at 1: half of the red shows, not a quarter.
  raster = render("/Group << /S /Transparency >>", "/Half gs /G Do");
  EXPECT_NEAR(static_cast<int>((At(raster, 50, 50) >> 8) & 0xFF), 127, 2);
  // A group is cut to its box.
  raster = RenderPage(PageDocument(
      "/Half gs /G Do", "/XObject << /G 5 0 R >> /ExtGState << /Half << /ca 0.5 >> >>",
      {Stream("/Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >>", squares)}));
  EXPECT_NE(At(raster, 50, 50), kWhite);
  EXPECT_EQ(At(raster, 150, 150), kWhite);
}

TEST(SoftMasks, GroupsUnderAMask) {
  // The mask applies to the group as a whole; inside the group there is no mask.
  const auto render = [](const std::string& maskGroup) {
    return RenderPage(PageDocument(
        "/M gs /G Do",
        "/XObject << /G 5 0 R >> /ExtGState << /M << /SMask << /S /Luminosity /G 6 0 R >> >> >>",
        {Stream("/Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>",
                "1 0 0 rg 0 0 200 200 re f"),
         Stream("/Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>", maskGroup)}));
  };
  TPageRaster raster = render("0 g 0 0 200 200 re f");
  EXPECT_EQ(ColouredPixels(raster), 0);
  raster = render("1 g 0 0 100 200 re f");
  EXPECT_EQ(At(raster, 50, 100), kRed);
  EXPECT_EQ(At(raster, 150, 100), kWhite);
}

TEST(SoftMasks, HostileMasksAndGroupsEndInBoundedTime) {
  // Groups that draw themselves, masks whose group sets the same mask, masks nested in masks,
  // absurd boxes and matrices, and many masks: each page renders, and a mask that cannot be made
  // hides nothing.
  std::string manyMasks;
  for (int i = 0; i < 8000; ++i) {
    manyMasks += "q " + std::to_string(1 + i % 7) + " 0 0 1 0 0 cm /M gs 0 0 1 1 re f Q ";
  }
  const struct {
    const char* what;
    std::string content;
    std::string group;  // object 6, the mask's group
    std::string form;   // object 7
  } cases[] = {
      {"a mask group that sets its own mask", "/M gs /F Do",
       Stream("/Subtype /Form /BBox [0 0 200 200] /Resources << /ExtGState << /M << /SMask << "
              "/S /Luminosity /G 6 0 R >> >> >> >>",
              "/M gs 1 g 0 0 200 200 re f"),
       Stream("/Subtype /Form /BBox [0 0 200 200]", "1 0 0 rg 0 0 200 200 re f")},
      {"a group that draws itself", "/Half gs /F Do",
       Stream("/Subtype /Form /BBox [0 0 200 200]", "1 g 0 0 200 200 re f"),
       Stream("/Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >> /Resources << "
              "/XObject << /F 7 0 R >> /ExtGState << /Half << /ca 0.5 >> >> >>",
              "/Half gs /F Do 1 0 0 rg 0 0 200 200 re f")},
      {"masks in masks in groups", "/Deep gs /F Do",
       Stream("/Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >> /Resources << "
              "/XObject << /F 7 0 R >> /ExtGState << /Deep << /SMask << /S /Alpha /G 6 0 R >> "
              "/ca 0.5 >> >> >>",
              "/Deep gs /F Do 1 g 0 0 200 200 re f"),
       Stream("/Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >> /Resources << "
              "/ExtGState << /Deep << /SMask << /S /Luminosity /G 6 0 R >> /ca 0.5 >> >> /XObject "
              "<< /F 7 0 R >> >>",
              "/Deep gs /F Do 1 0 0 rg 0 0 200 200 re f")},
      {"huge boxes", "/M gs /Half gs /F Do",
       Stream("/Subtype /Form /BBox [-1e30 -1e30 1e30 1e30]", "1 g -1e30 -1e30 2e30 2e30 re f"),
       Stream("/Subtype /Form /BBox [-1e38 -1e38 1e38 1e38] /Group << /S /Transparency >>",
              "1 0 0 rg 0 0 200 200 re f")},
      {"singular and absurd matrices", "1e300 0 0 1e300 0 0 cm /M gs 0 0 0 0 0 0 cm /Half gs /F Do",
       Stream("/Subtype /Form /BBox [0 0 1 1] /Matrix [1e308 0 0 1e308 0 0]", "1 g 0 0 1 1 re f"),
       Stream("/Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >> /Matrix [0 0 0 0 "
              "0 0]",
              "1 0 0 rg 0 0 200 200 re f")},
      {"boxes of the wrong kinds", "/M gs /Half gs /F Do",
       Stream("/Subtype /Form /BBox [0 0 (x) 1]", "1 g 0 0 200 200 re f"),
       Stream("/Subtype /Form /BBox 7 /Group << /S /Transparency >>", "1 0 0 rg 0 0 200 200 re f")},
      {"a group that is no stream", "/Bad gs /M gs /F Do", "<< /Subtype /Form >>",
       Stream("/Subtype /Form /BBox [0 0 200 200]", "1 0 0 rg 0 0 200 200 re f")},
      {"many masks", manyMasks + "/F Do",
       Stream("/Subtype /Form /BBox [0 0 200 200]", "1 g 0 0 200 200 re f"),
       Stream("/Subtype /Form /BBox [0 0 200 200]", "1 0 0 rg 0 0 200 200 re f")},
  };
  for (const auto& c : cases) {
    TEngine engine;
    ASSERT_EQ(engine.OpenDocumentStream(PageDocument(
                  c.content,
                  "/XObject << /F 7 0 R >> /ExtGState << /M << /SMask << /S /Luminosity /G 6 0 R "
                  ">> >> /Half << /ca 0.5 >> /Bad << /SMask << /S /Alpha /G 5 0 R >> >> >>",
                  {"<< >>", c.group, c.form})),
              TOpenResult::Succeeded);
    const TPageRaster raster = engine.RasterizePage(72, 1);
    EXPECT_EQ(raster.Width(), 200) << c.what;
  }
  // Groups in groups, each with an alpha, deeper than layers may nest: the deepest are drawn as
  // plain forms, and each level's red square still shows.
  std::vector<std::string> chain;  // objects 5, 6, ...
  const int depth = 60;
  for (int i = 0; i < depth; ++i) {
    const std::string next = std::to_string(6 + i);
    chain.push_back(Stream(
        "/Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >> /Resources << /XObject "
        "<< /N " +
            next + " 0 R >> /ExtGState << /H << /ca 0.9 >> >> >>",
        "/H gs /N Do 1 0 0 rg " + std::to_string(i * 3) + " 0 3 3 re f"));
  }
  chain.push_back(Stream("/Subtype /Form /BBox [0 0 200 200]", "0 g 0 0 200 200 re f"));
  const TPageRaster raster = RenderPage(PageDocument("/Fm Do", "/XObject << /Fm 5 0 R >>", chain));
  EXPECT_NE(At(raster, 1, 1), kWhite);
  EXPECT_NE(At(raster, 121, 1), kWhite);  // level 40
}

}  // namespace
