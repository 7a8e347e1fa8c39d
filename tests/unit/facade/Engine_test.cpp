#include "Engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/PdfBuilder.h"
#include "support/TempFolder.h"

namespace {

uint32_t ReadLE32(const std::string& bytes, size_t offset) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset])) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + 3])) << 24;
}

// Width and height of a rendered page, read from its BMP header.
std::pair<uint32_t, uint32_t> RenderedSize(TEngine& engine, int32_t page) {
  std::string bmp;
  engine.RasterizePage(72, page).AppendBmp(bmp);
  EXPECT_GE(bmp.size(), 54u);
  return {ReadLE32(bmp, 18), ReadLE32(bmp, 22)};
}

// The renders and probes of a page share its decoded images and content streams; pages in any
// order, each drawn or probed more than once, still give what a fresh engine gives.
TEST(Engine, RendersOfAPageShareWhatTheyDecode) {
  TPdfBuilder pdf;
  pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  const std::string resources =
      " /MediaBox [0 0 100 100] /Resources << /XObject << /Im 7 0 R /Fm 8 0 R >> >> >>";
  pdf.Add("<< /Type /Page /Parent 2 0 R /Contents 5 0 R" + resources);
  pdf.Add("<< /Type /Page /Parent 2 0 R /Contents 6 0 R" + resources);
  pdf.Add(Stream("", "q 100 0 0 100 0 0 cm /Im Do Q /Fm Do"));
  pdf.Add(Stream("", "/Fm Do q 50 0 0 50 25 25 cm /Im Do Q"));
  pdf.Add(
      Stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB "
             "/BitsPerComponent 8",
             std::string("\xFF\x00\x00\x00\x00\xFF", 6)));
  pdf.Add(Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 1 0 rg 10 10 30 30 re f"));
  const std::string document = pdf.Build("/Root 1 0 R");
  const auto rendered = [&document](int32_t page) {
    TEngine fresh;
    EXPECT_EQ(fresh.OpenDocumentStream(document), TOpenResult::Succeeded);
    std::string bmp;
    fresh.RasterizePage(72, page).AppendBmp(bmp);
    return bmp;
  };
  const std::string expected[] = {rendered(1), rendered(2)};
  EXPECT_NE(expected[0], expected[1]);
  TEngine engine;
  ASSERT_EQ(engine.OpenDocumentStream(document), TOpenResult::Succeeded);
  for (const int32_t page : {1, 1, 2, 1, 2, 2}) {
    EXPECT_NE(engine.ColourRegion(72, page, 16), nullptr);
    std::string bmp;
    engine.RasterizePage(72, page).AppendBmp(bmp);
    EXPECT_EQ(bmp, expected[page - 1]) << page;
  }
}

TEST(Engine, StartsWithTheBlankLetterPage) {
  TEngine engine;
  EXPECT_EQ(engine.CountPages(), 1);
  EXPECT_EQ(engine.CurrentPageHeight(), 792);
  EXPECT_EQ(engine.CurrentPageWidth(), 612);
  EXPECT_EQ(engine.EncryptionKind(), TEncryptionState::None);
  EXPECT_EQ(engine.QuerySecurity(TSecurityItem::EmptyUserPassword), TSecurityAnswer::PasswordOpens);
  EXPECT_EQ(engine.QuerySecurity(TSecurityItem::Strength), TSecurityAnswer::NoStrength);
  EXPECT_EQ(RenderedSize(engine, 1), std::make_pair(612u, 792u));
}

TEST(Engine, FailedOpensKeepTheCurrentDocument) {
  TTempFolder folder;
  const std::string notPdf = folder.Write("junk.pdf", "no header here");
  TEngine engine;
  EXPECT_EQ(engine.OpenDocumentFile(folder.Path()), TOpenResult::Failed);  // a folder
  EXPECT_EQ(engine.OpenDocumentFile(folder.Path() + "missing.pdf"), TOpenResult::Failed);
  EXPECT_EQ(engine.OpenDocumentFile(notPdf), TOpenResult::Failed);
  // A pipe without a writer and an endless device are refused at once instead of waiting or
  // reading for ever.
  const std::string pipe = folder.Path() + "pipe.pdf";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(engine.OpenDocumentFile(pipe), TOpenResult::Failed);
  const std::string endless = folder.Path() + "zero.pdf";
  ASSERT_EQ(symlink("/dev/zero", endless.c_str()), 0);
  EXPECT_EQ(engine.OpenDocumentFile(endless), TOpenResult::Failed);
  EXPECT_EQ(engine.CountPages(), 1);
  EXPECT_EQ(engine.CurrentPageWidth(), 612);
}

TEST(Engine, OpensDocumentsByUtf8AndUtf16Names) {
  TTempFolder folder;
  const std::string pdf =
      MakePagesPdf({{"/MediaBox [0 0 595.3 841.9]", ""}, {"/MediaBox [0 0 200 300]", ""}});
  const std::string path = folder.Write(
      "gr\xC3\xBC\xC3\x9F"
      "e.pdf",
      pdf);
  TEngine engine;
  ASSERT_EQ(engine.OpenDocumentFile(path), TOpenResult::Succeeded);
  EXPECT_EQ(engine.CountPages(), 2);
  EXPECT_DOUBLE_EQ(engine.CurrentPageHeight(), 841.9);
  EXPECT_DOUBLE_EQ(engine.CurrentPageWidth(), 595.3);

  std::string utf16 = "\xFE\xFF";
  for (const char c : folder.Path() + "gr") {
    utf16 += '\0';
    utf16 += c;
  }
  utf16 += std::string("\x00\xFC\x00\xDF\x00\x65", 6) + std::string("\0.\0p\0d\0f", 8);
  TEngine second;
  EXPECT_EQ(second.OpenDocumentFile(utf16), TOpenResult::Succeeded);
  EXPECT_EQ(second.CountPages(), 2);
}

TEST(Engine, RasterizePageClampsThePageAndRestoresTheCurrentOne) {
  TEngine engine;
  ASSERT_EQ(engine.OpenDocumentStream(MakePagesPdf({{"/MediaBox [0 0 100 200]", ""},
                                                    {"/MediaBox [0 0 300 400]", ""},
                                                    {"/MediaBox [0 0 500 600]", ""}})),
            TOpenResult::Succeeded);
  ASSERT_EQ(engine.GoToPage(2), 1);
  EXPECT_EQ(RenderedSize(engine, 0), std::make_pair(100u, 200u));
  EXPECT_EQ(RenderedSize(engine, 99), std::make_pair(500u, 600u));
  EXPECT_EQ(engine.CurrentPageWidth(), 300);
  EXPECT_EQ(engine.GoToPage(4), 0);
  EXPECT_EQ(engine.CurrentPageWidth(), 300);
}

TEST(Engine, OpenResultsForBrokenStructure) {
  TEngine engine;
  TPdfBuilder noPages;
  noPages.Add("<< /Type /Catalog >>");
  EXPECT_EQ(engine.OpenDocumentStream(noPages.Build("/Root 1 0 R")), TOpenResult::NoPageTree);
  EXPECT_EQ(engine.CountPages(), 1);  // still the blank document

  TPdfBuilder zeroCount;
  zeroCount.Add("<< /Type /Catalog /Pages 2 0 R >>");
  zeroCount.Add("<< /Type /Pages /Kids [] /Count 0 >>");
  EXPECT_EQ(engine.OpenDocumentStream(zeroCount.Build("/Root 1 0 R")), TOpenResult::Succeeded);
  EXPECT_EQ(engine.CountPages(), 0);

  EXPECT_EQ(engine.OpenDocumentStream(std::string(200, 'x') + MakePagesPdf({{}})),
            TOpenResult::Succeeded);
  EXPECT_EQ(engine.CountPages(), 1);
}

}  // namespace
