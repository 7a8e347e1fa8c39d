#include "render/Renderer.h"

#include <gtest/gtest.h>

#include "Engine.h"
#include "objects/Objects.h"
#include "support/PdfBuilder.h"

namespace {

uint32_t ReadLE32(const std::string& bytes, size_t offset) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset])) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + 3])) << 24;
}

TEST(RenderPageOutput, PageSetupSizesTheRaster) {
  const struct {
    const char* what;
    std::string pages;   // the page's box entries
    std::string parent;  // entries of the page tree node
    int dpi;
    uint32_t width, height;
  } cases[] = {
      {"letter", "/MediaBox [0 0 612 792]", "", 72, 612, 792},
      {"letter at 150 dpi", "/MediaBox [0 0 612 792]", "", 150, 1275, 1650},
      {"A4 takes the ceiling", "/MediaBox [0 0 595.3 841.9]", "", 72, 596, 842},
      {"rotate 90", "/MediaBox [0 0 612 792] /Rotate 90", "", 72, 792, 612},
      {"rotate -90", "/MediaBox [0 0 612 792] /Rotate -90", "", 72, 792, 612},
      {"rotate 270", "/MediaBox [0 0 612 792] /Rotate 270", "", 72, 792, 612},
      {"rotate 45 counts as 0", "/MediaBox [0 0 612 792] /Rotate 45", "", 72, 612, 792},
      {"inverted box", "/MediaBox [612 792 0 0]", "", 72, 612, 792},
      {"crop box wins", "/MediaBox [0 0 612 792] /CropBox [10 10 110 60]", "", 72, 100, 50},
      {"crop box inherited", "/MediaBox [0 0 612 792]", "/CropBox [0 0 300 200]", 72, 300, 200},
      {"rotation inherited", "/MediaBox [0 0 612 792]", "/Rotate 90", 72, 792, 612},
      {"malformed crop box keeps the default", "/MediaBox [0 0 100 100] /CropBox [0 0 50]", "", 72,
       612, 792},
      {"no box at all", "", "", 72, 612, 792},
      {"zero width counts as one point", "/MediaBox [0 0 0 100]", "", 72, 1, 100},
      {"resolution 0 is 1 dpi", "/MediaBox [0 0 612 792]", "", 0, 9, 11},
      {"absurd box is drawn at a resolution that fits", "/MediaBox [0 0 1000000000 1000000000]", "",
       72, 0, 0},
      {"a long strip is drawn at a resolution that fits", "/MediaBox [0 0 200000 100]", "", 72, 0,
       0},
  };
  for (const auto& c : cases) {
    TPdfBuilder pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 " + c.parent + " >>");
    pdf.Add("<< /Type /Page /Parent 2 0 R " + c.pages + " >>");
    TEngine engine;
    ASSERT_EQ(engine.OpenDocumentStream(pdf.Build("/Root 1 0 R")), TOpenResult::Succeeded)
        << c.what;
    std::string bmp;
    engine.RasterizePage(c.dpi, 1).AppendBmp(bmp);
    ASSERT_GE(bmp.size(), 54u) << c.what;
    const uint32_t width = ReadLE32(bmp, 18);
    const uint32_t height = ReadLE32(bmp, 22);
    if (c.width == 0) {
      EXPECT_LE(uint64_t{width} * height, static_cast<uint64_t>(kMaxRasterPixels)) << c.what;
      EXPECT_LE(std::max(width, height), kMaxRasterSide) << c.what;
      EXPECT_GT(width, 1000u) << c.what;
    } else {
      EXPECT_EQ(width, c.width) << c.what;
      EXPECT_EQ(height, c.height) << c.what;
    }
  }
}

TEST(RenderPageOutput, WritesAWhiteBottomUpBmp) {
  TEngine engine;
  std::string bmp = "prefix";  // the image is appended to what the stream holds
  engine.RasterizePage(72, 1).AppendBmp(bmp);
  ASSERT_EQ(bmp.substr(0, 8), "prefixBM");
  const std::string image = bmp.substr(6);
  const uint32_t rowBytes = (612 * 3 + 3) / 4 * 4;
  EXPECT_EQ(ReadLE32(image, 2), 54 + rowBytes * 792);
  EXPECT_EQ(image.size(), 54 + rowBytes * 792);
  EXPECT_EQ(ReadLE32(image, 10), 54u);
  EXPECT_EQ(ReadLE32(image, 14), 40u);
  EXPECT_EQ(image[28], 24);
  EXPECT_EQ(image.find_first_not_of('\xFF', 54), std::string::npos);
}

TEST(RenderPageOutput, WritesEveryPixelBlueGreenRedWithPaddedRows) {
  // Seven columns of one point, each its own colour (multiples of 51 stay exact): rows of 21
  // bytes padded to 24, with whole groups of pixels and a remainder.
  std::string content;
  std::string row;
  for (int x = 0; x < 7; ++x) {
    const int r = x % 5, g = (x + 2) % 5, b = (x + 4) % 5;  // 0.0 to 0.8
    content += "0." + std::to_string(2 * r) + " 0." + std::to_string(2 * g) + " 0." +
               std::to_string(2 * b) + " rg " + std::to_string(x) + " 0 1 2 re f\n";
    row += {static_cast<char>(51 * b), static_cast<char>(51 * g), static_cast<char>(51 * r)};
  }
  row.append(3, '\0');
  TPdfBuilder pdf;
  pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 7 2] /Contents 4 0 R >>");
  pdf.AddStream("", content);
  TEngine engine;
  ASSERT_EQ(engine.OpenDocumentStream(pdf.Build("/Root 1 0 R")), TOpenResult::Succeeded);
  std::string bmp;
  engine.RasterizePage(72, 1).AppendBmp(bmp);
  EXPECT_EQ(bmp.substr(54), row + row);
}

TEST(RenderPageOutput, DeviceMatrixPutsTheBoxOriginAtTheBottomLeft) {
  TPDFRenderer renderer;
  renderer.RenderPage();  // the default page: 612 x 792
  double x, y;
  renderer.CurrentMatrix().Transform(0, 0, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 792);
  renderer.CurrentMatrix().Transform(612, 792, x, y);
  EXPECT_EQ(x, 612);
  EXPECT_EQ(y, 0);
}

// A page dictionary built by hand: a 200 x 200 point box and one content stream.
TPDFDictionary* HandBuiltPage(TPDFStructure& store, const std::string& content) {
  TPDFDictionary* page = store.NewDictionary();
  page->PutName("MediaBox", store.ParseText("[0 0 200 200]"));
  page->PutName("Contents", store.NewStream(content));
  return page;
}

TEST(RenderPage, SettingsChooseTheSurfaceMode) {
  // A red square clipped to the left half of the page.
  const std::string content = "0 0 100 200 re W n 1 0 0 rg 50 50 100 100 re f";
  TPDFStructure store;
  TPDFDictionary* page = HandBuiltPage(store, content);
  constexpr uint32_t kRed = 0x0000FF;
  constexpr uint32_t kWhite = 0xFFFFFF;

  TPDFRenderer library;
  library.SetPageDictionary(page);
  library.RenderPage();
  EXPECT_EQ(library.MessageText(), "");
  const TPageRaster drawn = library.TakeRaster();
  EXPECT_EQ(drawn.PixelAt(75, 100), kRed);
  EXPECT_EQ(drawn.PixelAt(125, 100), kWhite);  // clipped away

  // Without the graphics library the page is drawn in plain mode, where clips have no effect.
  TRenderSettings settings;
  settings.useGraphicsLibrary = false;
  TPDFRenderer plain;
  plain.SetSettings(settings);
  plain.SetPageDictionary(page);
  plain.RenderPage();
  EXPECT_EQ(plain.TakeRaster().PixelAt(125, 100), kRed);
}

}  // namespace
