// Shadings ("sh") and patterns (Pattern colour spaces) drawn through the engine, judged on the
// rendered raster and by the classifier's grey test.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "Engine.h"
#include "TinctorClassifier.h"
#include "support/PdfBuilder.h"

namespace {

// Pixels from PixelAt are compared whole against these values, so they are read as red in the low
// byte, then green, then blue, with nothing above. Pure red is therefore 0x0000FF, not the
// 0xFF0000 of the usual hex notation.
constexpr uint32_t kWhite = 0xFFFFFF;  // red + 256 green + 65536 blue
constexpr uint32_t kRed = 0x0000FF;

// The raster of one rendered page, with the engine's last render message. Good input is expected
// to leave that message empty; the bad-input test reads only the raster.
struct TPage {
  TPageRaster raster;
  std::string message;
};

// The cases refer to `extra[0]` as object 5 0 R and to `extra[1]` as 6 0 R from their content,
// resources and other objects, so the order of `extra` must match those references.
TPage RenderPage(const std::string& content, const std::string& resources,
                 const std::vector<std::string>& extra = {}) {
  TEngine engine;
  // EXPECT rather than ASSERT, so a document that fails to open is still rasterized, and the
  // remaining checks run and report on whatever comes back.
  EXPECT_EQ(engine.OpenDocumentStream(PageDocument(content, resources, extra)),
            TOpenResult::Succeeded);
  // At 72 the 200-point page comes out 200 pixels wide, which the bad-input test checks. The
  // message is read after rasterizing because it describes that render.
  TPage page{engine.RasterizePage(72, 1), ""};
  page.message = engine.LastRenderMessage();
  return page;
}

std::string Verdict(const TPageRaster& raster) {
  // Turns the classifier's yes or no into the same strings the case tables hold, so a mismatch
  // prints both verdicts readably.
  return SampledRasterIsGrey(raster, 128) ? "bw/gray" : "color";
}

// The pixel under page point (x, y) of the 200 x 200 point page.
uint32_t At(const TPageRaster& raster, int x, int y) {
  // Raster rows run top-down while page y runs upward. On a raster 200 rows high, page y = 0 reads
  // row 199 and page y = 199 reads row 0; x passes through unchanged.
  return raster.PixelAt(x, raster.Height() - 1 - y);
}

bool IsGrey(uint32_t pixel) {
  // Grey means red equals green and red equals the whole of `pixel >> 16`. That holds only while
  // nothing sits above the blue byte, as the pixel layout above assumes.
  return (pixel & 0xFF) == ((pixel >> 8) & 0xFF) && (pixel & 0xFF) == (pixel >> 16);
}

std::string Exponential(const std::string& c0, const std::string& c1) {
  // A PDF type 2 function with exponent 1: it runs linearly from C0 at t = 0 to C1 at t = 1. The
  // number of values in C0 and C1 sets its output count, which must match the colour space.
  return "<< /FunctionType 2 /Domain [0 1] /C0 [" + c0 + "] /C1 [" + c1 + "] /N 1 >>";
}

std::string Axial(const std::string& space, const std::string& c0, const std::string& c1,
                  const std::string& more = "") {
  // The axis runs from page (0, 0) to (200, 0), so t equals x / 200 across the page. `more`
  // carries /Extend, /BBox or /Background entries.
  return "<< /ShadingType 2 /ColorSpace " + space + " /Coords [0 0 200 0] /Function " +
         Exponential(c0, c1) + " " + more + " >>";
}

// A mesh stream: its dictionary entries and bytes.
std::string Mesh(const std::string& entries, const std::vector<int>& bytes) {
  // Each int becomes one byte, so values are meant to lie in 0..255. Packed this way, 8-bit flags,
  // coordinates and components line up exactly with the mesh dictionaries below.
  std::string data;
  for (const int byte : bytes) {
    data += static_cast<char>(byte);
  }
  return Stream(entries, data);
}

// A tiling pattern of 10 x 10 cells whose content is `cell`.
std::string Tiling(int paintType, const std::string& cell, const std::string& more = "") {
  // PaintType 1 cells carry their own colours; PaintType 2 cells take the colour given with "scn".
  // `more` adds entries such as /Matrix.
  return Stream("/PatternType 1 /PaintType " + std::to_string(paintType) +
                    " /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >> " + more,
                cell);
}

std::string Deflate(const std::string& data) {
  // compressBound gives the largest size compress can need. compress then overwrites `size` with
  // the bytes it actually wrote, and resize trims the buffer to that.
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           data.size());
  out.resize(size);
  return out;
}

TEST(ShadingDrawing, VerdictsOfShadedAndPatternedPages) {
  // Paints the whole 200 x 200 page with pattern P0 from the current Pattern colour space.
  const std::string fill = "/Pattern cs /P0 scn 0 0 200 200 re f";
  // Decode maps 8-bit coordinates 0..255 onto 0..200 points and components onto 0..1. Each vertex
  // is then 6 bytes: flag, x, y, r, g, b. In the first case, vertex (0, 0) is red, (255, 0) and
  // (0, 255) are black, and a flag-1 vertex (255, 255) of grey 9 builds on the last edge.
  const std::string gouraud =
      "/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
      "/BitsPerFlag 8 /Decode [0 200 0 200 0 1 0 1 0 1]";
  // Each case names itself for failure messages, gives the page content, its resources, the
  // objects numbered from 5, and the verdict the classifier must return.
  const struct {
    const char* what;
    std::string content;
    std::string resources;
    std::vector<std::string> extra;
    const char* verdict;
  } cases[] = {
      {"axial red to blue shading pattern as a fill",
       fill,
       "/Pattern << /P0 5 0 R >>",
       {"<< /PatternType 2 /Shading " + Axial("/DeviceRGB", "1 0 0", "0 0 1") + " >>"},
       "color"},
      {"axial RGB shading of equal components",
       "/Sh0 sh",
       "/Shading << /Sh0 5 0 R >>",
       {Axial("/DeviceRGB", "0 0 0", "1 1 1", "/Extend [true true]")},
       "bw/gray"},
      {"radial DeviceGray shading",
       "/Sh0 sh",
       "/Shading << /Sh0 5 0 R >>",
       {"<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [100 100 0 100 100 90] /Function " +
        Exponential("0", "1") + " /Extend [true true] >>"},
       "bw/gray"},
      {"CMYK black shading follows the CMYK polynomial",
       "/Sh0 sh",
       "/Shading << /Sh0 5 0 R >>",
       {Axial("/DeviceCMYK", "0 0 0 0", "0 0 0 1")},
       "color"},
      {"function-based shading with red",
       "/Sh0 sh",
       "/Shading << /Sh0 5 0 R >>",
       {"<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] "
        "/Matrix [200 0 0 200 0 0] /Function 6 0 R >>",
        Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{pop 0 0}")},
       "color"},
      {"function-based grey shading",
       "/Sh0 sh",
       "/Shading << /Sh0 5 0 R >>",
       {"<< /ShadingType 1 /ColorSpace /DeviceGray /Matrix [200 0 0 200 0 0] /Function 6 0 R >>",
        Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{add 2 div}")},
       "bw/gray"},
      {"Gouraud triangle with a red vertex",
       "/Sh0 sh",
       "/Shading << /Sh0 5 0 R >>",
       {Mesh(gouraud,
             {0, 0,   0,   255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0,  // a triangle
              1, 255, 255, 9,   9, 9})},  // and one more on its last edge
       "color"},
      // Black and white at the vertices, red half way: the colours come from t.
      {"Gouraud triangles of a function through red",
       "/Sh0 sh",
       "/Shading << /Sh0 5 0 R >>",
       {Mesh("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
             "/BitsPerFlag 8 /Decode [0 200 0 200 0 1] /Function << /FunctionType 3 "
             "/Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [" +
                 Exponential("0 0 0", "1 0 0") + Exponential("1 0 0", "1 1 1") + "] >>",
             {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 255, 1, 255, 255, 255})},
       "color"},
      {"Gouraud triangle of greys",
       "/Sh0 sh",
       "/Shading << /Sh0 5 0 R >>",
       {Mesh(gouraud, {0, 0, 0,   9,   9,   9,   0, 255, 0,   99, 99, 99,
                       0, 0, 255, 200, 200, 200, 1, 255, 255, 50, 50, 50})},
       "bw/gray"},
      {"coloured tiling pattern with red cells",
       fill,
       "/Pattern << /P0 5 0 R >>",
       {Tiling(1, "1 0 0 rg 0 0 5 5 re f")},
       "color"},
      // The box reaches over six steps: the drawing wraps round into the cell.
      {"a cell drawn far from its box's corner",
       fill,
       "/Pattern << /P0 5 0 R >>",
       {Stream("/PatternType 1 /PaintType 1 /BBox [0 0 100 100] /XStep 10 /YStep 10 "
               "/Resources << >>",
               "1 0 0 rg 60 60 10 10 re f")},
       "color"},
      {"uncoloured tiling pattern painted grey",
       "/CS0 cs 0.5 /P0 scn 0 0 200 200 re f",
       "/ColorSpace << /CS0 [/Pattern /DeviceGray] >> /Pattern << /P0 5 0 R >>",
       {Tiling(2, "1 0 0 rg 0 0 5 5 re f")},
       "bw/gray"},
      {"uncoloured tiling pattern painted green",
       "/CS0 cs 0 1 0 /P0 scn 0 0 200 200 re f",
       "/ColorSpace << /CS0 [/Pattern /DeviceRGB] >> /Pattern << /P0 5 0 R >>",
       {Tiling(2, "0 0 5 5 re f")},
       "color"},
      {"shading pattern as a stroke",
       "/Pattern CS /P0 SCN 20 w 0 100 m 200 100 l S",
       "/Pattern << /P0 5 0 R >>",
       {"<< /PatternType 2 /Shading " + Axial("/DeviceRGB", "1 0 0", "0 0 1") + " >>"},
       "color"},
      {"a colour set after the pattern replaces it",
       "/Pattern cs /P0 scn 0 g 0 0 200 200 re f",
       "/Pattern << /P0 5 0 R >>",
       {"<< /PatternType 2 /Shading " + Axial("/DeviceRGB", "1 0 0", "0 0 1") + " >>"},
       "bw/gray"},
  };
  // Every case must render without a message, give its verdict, and change the centre pixel, so a
  // silently blank page cannot pass as "bw/gray".
  for (const auto& c : cases) {
    const TPage page = RenderPage(c.content, c.resources, c.extra);
    EXPECT_EQ(page.message, "") << c.what;
    EXPECT_EQ(Verdict(page.raster), c.verdict) << c.what;
    // Something was drawn.
    EXPECT_NE(At(page.raster, 100, 100), kWhite) << c.what;
  }
}

TEST(ShadingDrawing, AxialColoursRunAlongTheAxisAndStayExactlyGrey) {
  // Black to white along the page width, extended both ways, so every column is painted.
  TPage page = RenderPage("/Sh0 sh", "/Shading << /Sh0 5 0 R >>",
                          {Axial("/DeviceRGB", "0 0 0", "1 1 1", "/Extend [true true]")});
  // Starting below any channel value lets the first sample pass the non-decreasing check.
  int previous = -1;
  for (int x = 0; x < 200; x += 10) {
    const uint32_t pixel = At(page.raster, x, 50);
    EXPECT_TRUE(IsGrey(pixel)) << x;
    // Red must never fall from left to right; equal neighbours are allowed, since 10-point steps
    // can land in one colour step.
    EXPECT_GE(static_cast<int>(pixel & 0xFF), previous) << x;
    previous = static_cast<int>(pixel & 0xFF);
  }
  // At x = 0, t = 0 gives black, and at x = 199, t = 0.995 gives nearly 255. The margins of 2 and
  // 253 allow for rounding.
  EXPECT_LE(At(page.raster, 0, 50) & 0xFF, 2u);
  EXPECT_GE(At(page.raster, 199, 50) & 0xFF, 253u);

  // Unextended ends paint nothing beyond the axis; one extended end paints on its side only.
  const struct {
    const char* extend;
    bool left;
    bool right;
  } extends[] = {{"[false false]", false, false},
                 {"[true false]", true, false},
                 {"[false true]", false, true},
                 {"[true true]", true, true}};
  // The axis runs from x = 50 to x = 150. x = 20 lies before the start, x = 180 after the end, and
  // x = 100 is on the axis, which is painted whatever /Extend says.
  for (const auto& e : extends) {
    page = RenderPage("/Sh0 sh", "/Shading << /Sh0 5 0 R >>",
                      {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [50 0 150 0] "
                       "/Function " +
                       Exponential("1 0 0", "0 0 1") + " /Extend " + e.extend + " >>"});
    EXPECT_EQ(At(page.raster, 20, 100) != kWhite, e.left) << e.extend;
    EXPECT_EQ(At(page.raster, 180, 100) != kWhite, e.right) << e.extend;
    EXPECT_NE(At(page.raster, 100, 100), kWhite) << e.extend;
  }
}

TEST(ShadingDrawing, RadialEndsExtendAsAsked) {
  // Concentric circles of radius 20 and 80 round the page's centre, and a cone whose start
  // circle (radius 25 at x = 150) reaches out of its end circle (radius 60 at x = 70). Points
  // on circles of t < 0 only are painted only with the start extended; of t > 1, with the end.
  const struct {
    const char* coords;
    const char* extend;
    int x, y;
    bool painted;
  } points[] = {
      {"100 100 20 100 100 80", "[false true]", 100, 100, false},  // the centre: t < 0
      {"100 100 20 100 100 80", "[false true]", 5, 5, true},       // the corner: t > 1
      {"100 100 20 100 100 80", "[true false]", 100, 100, true},
      {"100 100 20 100 100 80", "[true false]", 5, 5, false},
      {"100 100 20 100 100 80", "[false false]", 100, 150, true},  // between the circles
      {"100 100 20 100 100 80", "[false false]", 100, 100, false},
      {"150 100 25 70 100 60", "[false true]", 190, 100, false},  // the tip: t < 0
      {"150 100 25 70 100 60", "[false true]", 5, 100, true},     // beyond the end circle
      {"150 100 25 70 100 60", "[true false]", 190, 100, true},
      {"150 100 25 70 100 60", "[true false]", 5, 100, false},
      {"150 100 25 70 100 60", "[true true]", 190, 100, true},
  };
  // Each point gets a fresh render of its own radial shading, red at t = 0 to blue at t = 1.
  for (const auto& p : points) {
    const TPage page = RenderPage(
        "/Sh0 sh", "/Shading << /Sh0 5 0 R >>",
        {std::string("<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [") + p.coords +
         "] /Function " + Exponential("1 0 0", "0 0 1") + " /Extend " + p.extend + " >>"});
    EXPECT_EQ(At(page.raster, p.x, p.y) != kWhite, p.painted)
        << p.coords << " " << p.extend << " at " << p.x << ", " << p.y;
  }
  // The extended start paints the start colour inside the start circle; the cone's start side
  // keeps the gradient's colours where circles of t in 0..1 pass (the largest such t wins).
  TPage page = RenderPage("/Sh0 sh", "/Shading << /Sh0 5 0 R >>",
                          {"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [100 100 20 100 100 "
                           "80] /Function " +
                           Exponential("1 0 0", "0 0 1") + " /Extend [true false] >>"});
  // The centre lies inside the radius-20 start circle, where only t < 0 circles pass. The extended
  // start paints C0 exactly, and red is 0x0000FF here.
  EXPECT_EQ(At(page.raster, 100, 100), kRed);
  page = RenderPage("/Sh0 sh", "/Shading << /Sh0 5 0 R >>",
                    {"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [150 100 25 70 100 60] "
                     "/Function " +
                     Exponential("1 0 0", "0 0 1") + " /Extend [true false] >>"});
  const uint32_t inside = At(page.raster, 120, 100);  // on circles of t = 0.04 and 1.22
  // On the t = 1.22 circle the unextended end paints nothing, so t = 0.04 is used: about 245 red
  // and 10 blue, neither pure red nor pure blue.
  EXPECT_NE(inside, kRed);
  EXPECT_GT((inside >> 16) & 0xFF, 0u);
  EXPECT_GT(inside & 0xFF, 200u);
}

TEST(ShadingDrawing, ShadingsKeepToTheClipAndTheBox) {
  // "sh" paints only inside the clip.
  TPage page = RenderPage("0 0 50 50 re W n /Sh0 sh", "/Shading << /Sh0 5 0 R >>",
                          {Axial("/DeviceRGB", "1 0 0", "1 0 0", "/Extend [true true]")});
  EXPECT_EQ(At(page.raster, 25, 25), kRed);
  EXPECT_EQ(At(page.raster, 100, 100), kWhite);
  // /BBox limits it, in the shading's space.
  page = RenderPage(
      "/Sh0 sh", "/Shading << /Sh0 5 0 R >>",
      {Axial("/DeviceRGB", "1 0 0", "1 0 0", "/Extend [true true] /BBox [100 0 200 200]")});
  EXPECT_EQ(At(page.raster, 150, 100), kRed);
  EXPECT_EQ(At(page.raster, 50, 100), kWhite);
  // A pattern's matrix places it in the page's default space, whatever the current matrix.
  page =
      RenderPage("2 0 0 2 0 0 cm /Pattern cs /P0 scn 0 0 100 100 re f", "/Pattern << /P0 5 0 R >>",
                 {"<< /PatternType 2 /Matrix [1 0 0 1 100 0] /Shading " +
                  Axial("/DeviceRGB", "1 0 0", "0 0 1") + " >>"});
  EXPECT_EQ(At(page.raster, 50, 100), kWhite);  // left of the unextended start at x = 100
  EXPECT_NE(At(page.raster, 150, 100), kWhite);
  // In a form, the pattern maps to the form's space: its gradient starts at the form's x = 0,
  // page x = 100.
  page =
      RenderPage("/Fm0 Do", "/XObject << /Fm0 5 0 R >>",
                 {Stream("/Subtype /Form /BBox [-100 0 100 200] /Matrix [1 0 0 1 100 0] "
                         "/Resources << /Pattern << /P0 6 0 R >> >>",
                         "/Pattern cs /P0 scn -100 0 200 200 re f"),
                  "<< /PatternType 2 /Shading " + Axial("/DeviceRGB", "1 0 0", "0 0 1") + " >>"});
  EXPECT_EQ(At(page.raster, 50, 100), kWhite);
  // x = 98 is still left of the gradient's start at page x = 100, and x = 101 is just past it,
  // where t is near 0 and red is near 255.
  EXPECT_EQ(At(page.raster, 98, 100), kWhite);
  EXPECT_GE(At(page.raster, 101, 100) & 0xFF, 250u);  // red at the start
}

TEST(ShadingDrawing, BackgroundUnderPatternsOnlyAndBoxesOfEveryType) {
  // A grey gradient over the left half, with a red background: a shading pattern paints the red
  // over the rest of what it fills; "sh" paints no background.
  const std::string shading =
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function " +
      Exponential("0 0 0", "1 1 1") + " /Background [1 0 0] >>";
  // The axis ends at x = 100, unextended. Left of it the gradient is grey; right of it only
  // /Background can paint, and it paints only through a pattern fill.
  const TPage patterned =
      RenderPage("/Pattern cs /P0 scn 0 0 200 200 re f", "/Pattern << /P0 5 0 R >>",
                 {"<< /PatternType 2 /Shading 6 0 R >>", shading});
  EXPECT_TRUE(IsGrey(At(patterned.raster, 50, 100)));
  EXPECT_EQ(At(patterned.raster, 150, 100), kRed);
  // The same shading shown with "sh" leaves x = 150 white, because "sh" ignores /Background.
  const TPage shown = RenderPage("/Sh0 sh", "/Shading << /Sh0 5 0 R >>", {shading});
  EXPECT_TRUE(IsGrey(At(shown.raster, 50, 100)));
  EXPECT_EQ(At(shown.raster, 150, 100), 0xFFFFFFu);

  // /BBox limits a function-based shading as it limits the others.
  const TPage boxed = RenderPage(
      "/Sh0 sh", "/Shading << /Sh0 5 0 R >>",
      {"<< /ShadingType 1 /ColorSpace /DeviceRGB /Matrix [200 0 0 200 0 0] /BBox [0 0 100 200] "
       "/Function 6 0 R >>",
       Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{pop pop 1 0 0}")});
  EXPECT_EQ(At(boxed.raster, 50, 100), kRed);
  EXPECT_EQ(At(boxed.raster, 150, 100), 0xFFFFFFu);
}

TEST(ShadingDrawing, PatchMeshesPaintTheirCornerColours) {
  // One patch over the page: a flag, 12 points (16 for a tensor-product patch, whose inner points
  // here are where a Coons patch puts them) and 4 corner colours.
  const int boundary[12][2] = {{0, 0},     {0, 85},    {0, 170},  {0, 255}, {85, 255}, {170, 255},
                               {255, 255}, {255, 170}, {255, 85}, {255, 0}, {170, 0},  {85, 0}};
  // Builds one patch: a 0 flag, the 12 boundary points as x, y bytes, the 4 inner points for a
  // tensor patch, then the colours. Decode maps 255 to page 200.
  const auto patch = [&](bool tensor, const std::vector<int>& colours) {
    std::vector<int> bytes = {0};
    for (const auto& p : boundary) {
      bytes.push_back(p[0]);
      bytes.push_back(p[1]);
    }
    if (tensor) {
      for (const int v : {85, 85, 85, 170, 170, 170, 170, 85}) {
        bytes.push_back(v);
      }
    }
    bytes.insert(bytes.end(), colours.begin(), colours.end());
    return Mesh(std::string(tensor ? "/ShadingType 7" : "/ShadingType 6") +
                    " /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
                    "/BitsPerFlag 8 /Decode [0 200 0 200 0 1 0 1 0 1]",
                bytes);
  };
  // Corner colours follow boundary points 0, 3, 6 and 9: (0, 0) and (0, 255) are red, (255, 255)
  // and (255, 0) are grey 128. Red therefore runs along x = 0 and grey along x = 200.
  const std::vector<int> redLeft = {255, 0, 0, 255, 0, 0, 128, 128, 128, 128, 128, 128};
  const std::vector<int> greys = {0, 0, 0, 50, 50, 50, 128, 128, 128, 255, 255, 255};
  for (const bool tensor : {false, true}) {
    TPage page = RenderPage("/Sh0 sh", "/Shading << /Sh0 5 0 R >>", {patch(tensor, redLeft)});
    EXPECT_EQ(page.message, "");
    EXPECT_EQ(Verdict(page.raster), "color") << tensor;
    // Red along the first edge (x = 0), fading to grey towards x = 200.
    const uint32_t left = At(page.raster, 1, 100);
    const uint32_t middle = At(page.raster, 100, 100);
    // Near x = 0 the patch is nearly pure red; halfway across it is a red-leaning mix, less red
    // than the left edge.
    EXPECT_GE(left & 0xFF, 250u) << tensor;
    EXPECT_LE((left >> 8) & 0xFF, 5u) << tensor;
    EXPECT_GT(middle & 0xFF, (middle >> 8) & 0xFF) << tensor;
    EXPECT_LT(middle & 0xFF, left & 0xFF) << tensor;
    // All four corners grey, so every blended pixel stays grey and the verdict is "bw/gray".
    page = RenderPage("/Sh0 sh", "/Shading << /Sh0 5 0 R >>", {patch(tensor, greys)});
    EXPECT_EQ(Verdict(page.raster), "bw/gray") << tensor;
    EXPECT_NE(At(page.raster, 100, 100), kWhite) << tensor;
  }
}

TEST(ShadingDrawing, StencilMaskPaintedWithATilingPattern) {
  // An 8 x 8 one-bit mask of all zero bytes. With the default Decode a 0 sample marks the area
  // painted, so the whole mask is painted.
  const std::string mask =
      Stream("/Subtype /Image /Width 8 /Height 8 /ImageMask true /BitsPerComponent 1",
             std::string(8, '\0'));
  // The "cm" stretches the unit image square to the full page, so the mask paints the pattern's
  // red cells everywhere. (55, 55) must be exactly red.
  const TPage page = RenderPage("/Pattern cs /P0 scn q 200 0 0 200 0 0 cm /Im0 Do Q",
                                "/Pattern << /P0 5 0 R >> /XObject << /Im0 6 0 R >>",
                                {Tiling(1, "1 0 0 rg 0 0 10 10 re f"), mask});
  EXPECT_EQ(page.message, "");
  EXPECT_EQ(At(page.raster, 55, 55), kRed);
  EXPECT_EQ(Verdict(page.raster), "color");
}

TEST(ShadingDrawing, TextPaintedWithAPattern) {
  // Three 60-point glyphs filled with blue cells; blue anywhere in them makes the verdict "color".
  const TPage page =
      RenderPage("BT /F1 60 Tf /Pattern cs /P0 scn 10 80 Td (HHH) Tj ET",
                 "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                 "/Pattern << /P0 5 0 R >>",
                 {Tiling(1, "0 0 1 rg 0 0 10 10 re f")});
  EXPECT_EQ(Verdict(page.raster), "color");
}

// An uncoloured Type 3 glyph (d1) takes the text's paint; its own colour operators, "cs"
// included, change nothing.
TEST(ShadingDrawing, UncolouredGlyphsPaintWithTheTextsPattern) {
  // The identity FontMatrix at size 100 scales the glyph's unit square to 100 points, placed at
  // 20, 50. That covers x 20..120 and y 50..150, so (70, 100) is inside it.
  const TPage page =
      RenderPage("BT /T3 100 Tf /Pattern cs /P0 scn 20 50 Td (a) Tj ET",
                 "/Font << /T3 6 0 R >> /Pattern << /P0 5 0 R >>",
                 {"<< /PatternType 2 /Shading " +
                      Axial("/DeviceRGB", "1 0 0", "1 0 0", "/Extend [true true]") + " >>",
                  "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                  "/CharProcs << /a 7 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
                  "/FirstChar 97 /LastChar 97 /Widths [1] /Resources << >> >>",
                  Stream("", "1 0 0 0 1 1 d1 /DeviceGray cs 0 g 0 0 1 1 re f")});
  EXPECT_EQ(page.message, "");
  EXPECT_EQ(At(page.raster, 70, 100), kRed);
}

TEST(ShadingDrawing, BadShadingsAndPatternsEndInBoundedTime) {
  // 24 MiB of zeros deflates to a small stream. Read as a type 4 mesh of 6-byte vertices it holds
  // about 4.19 million vertices, all with flag 0.
  const std::string zeros = Deflate(std::string(size_t{24} << 20, '\0'));
  const std::string meshEntries =
      "/ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
      "/Decode [0 200 0 200 0 1 0 1 0 1] /Filter /FlateDecode";
  // Each case only has to finish and return a full-size raster. How it draws, or what message it
  // leaves, is not checked.
  const std::string fill = "/Pattern cs /P0 scn 0 0 200 200 re f";
  const std::string pattern = "/Pattern << /P0 5 0 R >>";
  const std::string shading = "/Shading << /Sh0 5 0 R >>";
  // No verdict field: these inputs are judged only on finishing, not on what they paint.
  const struct {
    const char* what;
    std::string content;
    std::string resources;
    std::vector<std::string> extra;
  } cases[] = {
      // A function with two outputs for an RGB shading.
      {"wrong function outputs",
       "/Sh0 sh",
       shading,
       {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Function " +
        Exponential("1 0", "0 1") + " /Extend [true true] >>"}},
      {"three functions for one component",
       "/Sh0 sh",
       shading,
       {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] /Function [" +
        Exponential("0", "1") + Exponential("0", "1") + Exponential("0", "1") + "] >>"}},
      {"coordinates of the wrong length",
       "/Sh0 sh",
       shading,
       {"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 200] /Function " +
        Exponential("1 0 0", "0 0 1") + " >>"}},
      {"negative radius",
       "/Sh0 sh",
       shading,
       {"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 -5 9 9 9] /Function " +
        Exponential("1 0 0", "0 0 1") + " >>"}},
      {"axial of zero length",
       "/Sh0 sh",
       shading,
       {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [5 5 5 5] /Extend [true true] "
        "/Function " +
        Exponential("1 0 0", "0 0 1") + " >>"}},
      {"no function",
       "/Sh0 sh",
       shading,
       {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] >>"}},
      {"a function that fails",
       "/Sh0 sh",
       shading,
       {"<< /ShadingType 1 /ColorSpace /DeviceRGB /Function 6 0 R >>",
        Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{pop pop pop pop}")}},
      {"unknown shading type",
       "/Sh0 sh",
       shading,
       {"<< /ShadingType 99 /ColorSpace /DeviceRGB >>"}},
      {"a Pattern colour space for a shading",
       "/Sh0 sh",
       shading,
       {"<< /ShadingType 2 /ColorSpace /Pattern /Coords [0 0 200 0] /Function " +
        Exponential("1", "0") + " >>"}},
      {"mesh of bad bit counts",
       "/Sh0 sh",
       shading,
       {Mesh("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 7 /BitsPerComponent 8 "
             "/BitsPerFlag 8 /Decode [0 1 0 1 0 1 0 1 0 1]",
             {0, 1, 2, 3})}},
      {"mesh with a short Decode",
       "/Sh0 sh",
       shading,
       {Mesh("/ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
             "/BitsPerFlag 8 /Decode [0 1 0 1]",
             {0, 1, 2, 3})}},
      {"patch sharing an edge with no patch before it",
       "/Sh0 sh",
       shading,
       {Mesh("/ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
             "/BitsPerFlag 8 /Decode [0 200 0 200 0 1 0 1 0 1]",
             std::vector<int>(40, 1))}},
      {"millions of triangles",
       "/Sh0 sh",
       shading,
       {Stream("/ShadingType 4 " + meshEntries, zeros)}},
      {"millions of patches", "/Sh0 sh", shading, {Stream("/ShadingType 7 " + meshEntries, zeros)}},
      {"lattice of millions of rows",
       "/Sh0 sh",
       shading,
       {Stream("/ShadingType 5 /VerticesPerRow 2 " + meshEntries, zeros)}},
      {"singular pattern matrix",
       fill,
       pattern,
       {Tiling(1, "1 0 0 rg 0 0 10 10 re f", "/Matrix [0 0 0 0 0 0]")}},
      {"singular shading pattern matrix",
       fill,
       pattern,
       {"<< /PatternType 2 /Matrix [1 1 1 1 0 0] /Shading " +
        Axial("/DeviceRGB", "1 0 0", "0 0 1") + " >>"}},
      {"zero step",
       fill,
       pattern,
       {Stream("/PatternType 1 /PaintType 1 /BBox [0 0 10 10] /XStep 0 /YStep 10",
               "1 0 0 rg 0 0 10 10 re f")}},
      {"billions of cells",
       fill,
       pattern,
       {Tiling(1, "1 0 0 rg 0 0 10 10 re f", "/Matrix [1e-6 0 0 1e-6 0 0]")}},
      {"one cell of astronomic size",
       fill,
       pattern,
       {Tiling(1, "1 0 0 rg 0 0 10 10 re f", "/Matrix [1e9 0 0 1e9 0 0]")}},
      {"a cell that paints with its own pattern",
       fill,
       pattern,
       {Stream("/PatternType 1 /PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
               "/Resources << /Pattern << /P0 5 0 R >> >>",
               "/Pattern cs /P0 scn 0 0 10 10 re f")}},
      {"two cells that paint with each other",
       fill,
       pattern,
       {Stream("/PatternType 1 /PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
               "/Resources << /Pattern << /P1 6 0 R >> >>",
               "/Pattern cs /P1 scn 0 0 10 10 re f"),
        Stream("/PatternType 1 /PaintType 1 /BBox [0 0 1 1] /XStep 0.5 /YStep 0.5 "
               "/Resources << /Pattern << /P0 5 0 R >> >>",
               "/Pattern cs /P0 scn 0 0 1 1 re f")}},
      {"unknown pattern", fill, "/Pattern << >>", {}},
      {"pattern that is a number", fill, "/Pattern << /P0 5 >>", {}},
      {"pattern of unknown type", fill, pattern, {"<< /PatternType 7 >>"}},
      {"scn with nothing on the stack", "/Pattern cs scn 0 0 200 200 re f", "", {}},
  };
  // A page 200 pixels wide shows rendering returned a raster of the page's size, even though the
  // shading or pattern could not be used.
  for (const auto& c : cases) {
    const TPage page = RenderPage(c.content, c.resources, c.extra);
    EXPECT_EQ(page.raster.Width(), 200) << c.what;
  }
}

}  // namespace
