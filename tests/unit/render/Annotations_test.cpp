// Annotations drawn from their appearance streams over the page, judged on the raster.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine.h"
#include "TinctorClassifier.h"
#include "support/PdfBuilder.h"

namespace {

constexpr uint32_t kRed = 0x0000FF;  // red + 256 green + 65536 blue
constexpr uint32_t kYellow = 0x00FFFF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

// A 200 x 200 point page with `content` whose /Annots is `annots`; the `extra` objects follow as
// 5 0 R, 6 0 R, ...
TPageRaster RenderAnnotated(const std::string& content, const std::string& annots,
                            const std::vector<std::string>& extra, std::string* message = nullptr,
                            const std::string& resources = "") {
  TEngine engine;
  EXPECT_EQ(engine.OpenDocumentStream(PageDocument(content, resources, extra,
                                                   "/MediaBox [0 0 200 200] /Annots " + annots)),
            TOpenResult::Succeeded);
  TPageRaster raster = engine.RasterizePage(72, 1);
  if (message != nullptr) {
    *message = engine.LastRenderMessage();
  }
  return raster;
}

// The raster pixel under page point (x, y).
uint32_t At(const TPageRaster& raster, int x, int y) {
  return raster.PixelAt(x, raster.Height() - 1 - y);
}

std::string Verdict(const TPageRaster& raster) {
  return SampledRasterIsGrey(raster, 128) ? "bw/gray" : "color";
}

const std::string kYellowBox = Stream("/BBox [0 0 10 10]", "1 1 0 rg 0 0 10 10 re f");

TEST(Annotations, FlagsDecideWhatIsDrawn) {
  const struct {
    const char* flags;
    const char* verdict;
  } cases[] = {
      {"", "color"},        {"/F 1", "color"},    // Invisible with an appearance is still drawn
      {"/F 4", "color"},    {"/F 2", "bw/gray"},  // Hidden
      {"/F 32", "bw/gray"},                       // NoView
  };
  for (const auto& c : cases) {
    const TPageRaster raster =
        RenderAnnotated("0 g 0 0 200 100 re f",
                        "[<< /Type /Annot /Subtype /Highlight /Rect [20 120 180 180] " +
                            std::string(c.flags) + " /AP << /N 5 0 R >> >>]",
                        {kYellowBox});
    EXPECT_EQ(Verdict(raster), c.verdict) << c.flags;
    EXPECT_EQ(At(raster, 50, 50), kBlack) << c.flags;  // the content stays under it
  }
}

TEST(Annotations, AppearanceFillsTheRectangle) {
  // /BBox [0 0 10 10] in /Rect [100 100 120 140]: 20 x 40 points at (100, 100); what the
  // appearance draws outside its box is clipped away.
  const std::string appearance = Stream("/BBox [0 0 10 10]", "1 0 0 rg -50 -50 200 200 re f");
  const TPageRaster raster = RenderAnnotated(
      "", "[5 0 R]",
      {"<< /Subtype /Square /Rect [120 140 100 100] /AP << /N 6 0 R >> >>", appearance});
  EXPECT_EQ(At(raster, 100, 100), kRed);
  EXPECT_EQ(At(raster, 119, 139), kRed);
  EXPECT_EQ(At(raster, 99, 120), kWhite);
  EXPECT_EQ(At(raster, 120, 120), kWhite);
  EXPECT_EQ(At(raster, 110, 99), kWhite);
  EXPECT_EQ(At(raster, 110, 140), kWhite);
  // A box that starts elsewhere lands with its lower-left corner on the rectangle's.
  const TPageRaster moved =
      RenderAnnotated("", "[<< /Rect [100 100 110 110] /AP << /N 5 0 R >> >>]",
                      {Stream("/BBox [5 5 15 15]", "1 0 0 rg 5 5 5 5 re f")});
  EXPECT_EQ(At(moved, 102, 102), kRed);
  EXPECT_EQ(At(moved, 107, 107), kWhite);
  // The form's /Matrix turns the box before it is fitted: a quarter turn of a wide box.
  const TPageRaster turned = RenderAnnotated(
      "", "[<< /Rect [100 100 110 130] /AP << /N 5 0 R >> >>]",
      {Stream("/BBox [0 0 30 10] /Matrix [0 1 -1 0 0 0]", "1 0 0 rg 0 0 30 10 re f")});
  EXPECT_EQ(At(turned, 105, 115), kRed);
  EXPECT_EQ(At(turned, 115, 105), kWhite);
}

TEST(Annotations, AppearanceStates) {
  const std::vector<std::string> states{Stream("/BBox [0 0 10 10]", "1 0 0 rg 0 0 10 10 re f"),
                                        Stream("/BBox [0 0 10 10]", "0 0 1 rg 0 0 10 10 re f")};
  const std::string annotation =
      "<< /Subtype /Widget /Rect [50 50 150 150] /AP << /N << /On 5 0 R /Off 6 0 R >> >> ";
  EXPECT_EQ(At(RenderAnnotated("", "[" + annotation + "/AS /On >>]", states), 100, 100), kRed);
  EXPECT_EQ(At(RenderAnnotated("", "[" + annotation + ">>]", states), 100, 100), kWhite);
  EXPECT_EQ(At(RenderAnnotated("", "[" + annotation + "/AS /Gone >>]", states), 100, 100), kWhite);
}

TEST(Annotations, BrokenAnnotationsAreSkipped) {
  const std::string box = Stream("/BBox [0 0 10 10]", "1 0 0 rg 0 0 10 10 re f");
  const struct {
    const char* what;
    std::string annots;
    std::vector<std::string> extra;
  } cases[] = {
      {"no /Rect", "[<< /AP << /N 5 0 R >> >>]", {box}},
      {"a /Rect of zero width", "[<< /Rect [100 100 100 150] /AP << /N 5 0 R >> >>]", {box}},
      {"/BBox of three numbers",
       "[<< /Rect [0 0 100 100] /AP << /N 5 0 R >> >>]",
       {Stream("/BBox [0 0 10]", "1 0 0 rg 0 0 10 10 re f")}},
      {"/AP that is no dictionary", "[<< /Rect [0 0 100 100] /AP 5 0 R >>]", {box}},
      {"a direct appearance", "[<< /Rect [0 0 100 100] /AP << /N 7 >> >>]", {}},
      {"a singular /Matrix",
       "[<< /Rect [0 0 100 100] /AP << /N 5 0 R >> >>]",
       {Stream("/BBox [0 0 10 10] /Matrix [0 0 0 0 0 0]", "1 0 0 rg 0 0 10 10 re f")}},
      {"an appearance that draws itself",
       "[<< /Rect [0 0 100 100] /AP << /N 5 0 R >> >>]",
       {Stream("/BBox [0 0 10 10] /Resources << /XObject << /Me 5 0 R >> >>",
               "/Me Do 1 0 0 rg 0 0 10 10 re f")}},
  };
  for (const auto& c : cases) {
    std::string message;
    const TPageRaster raster = RenderAnnotated("", c.annots, c.extra, &message);
    EXPECT_EQ(raster.Width(), 200) << c.what;
  }
  // Ten thousand annotations on one page end in bounded time.
  std::string many = "[";
  for (int i = 0; i < 10000; ++i) {
    many += "5 0 R ";
  }
  many += "]";
  const std::string highlight = "<< /Rect [10 10 20 20] /AP << /N 6 0 R >> >>";
  EXPECT_EQ(Verdict(RenderAnnotated("", many, {highlight, box})), "color");
}

TEST(Annotations, DrawnUnlessThePageItselfFails) {
  const std::string failing =
      "/ColorSpace << /CS0 [/Separation /Ink /DeviceGray << /FunctionType 2 /Domain [-1 1] "
      "/C0 [0] /C1 [1] /N 0.5 >>] >>";
  const std::string annotation = "[<< /Rect [50 50 150 150] /AP << /N 5 0 R >> >>]";
  // A form that fails ends its own run only: the page goes on and its annotation is drawn.
  std::string message;
  const TPageRaster afterForm = RenderAnnotated(
      "q /Fm Do Q", annotation,
      {kYellowBox,
       Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << " + failing + " >>",
              "/CS0 cs -1 scn 0 0 10 10 re f")},
      &message, "/XObject << /Fm 6 0 R >>");
  EXPECT_NE(message, "");
  EXPECT_EQ(At(afterForm, 100, 100), kYellow);
  // The page's own content failing: no annotation.
  const TPageRaster failed =
      RenderAnnotated("/CS0 cs -1 scn 0 0 10 10 re f", annotation, {kYellowBox}, &message, failing);
  EXPECT_NE(message, "");
  EXPECT_EQ(At(failed, 100, 100), kWhite);
}

}  // namespace
