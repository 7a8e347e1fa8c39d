// Runs the built tinctor-render program as a user would and checks the images it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Engine.h"
#include "support/PdfBuilder.h"
#include "support/TempFolder.h"

namespace {

int RunRender(const std::string& arguments) {
  const std::string command =
      std::string(TINCTOR_BINARY_DIR) + "/tinctor-render " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uint32_t ReadLE32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

TEST(TinctorRender, WritesThePageAsTheFacadeRendersIt) {
  TTempFolder folder;
  const std::string a4 = MakePagesPdf({{"/MediaBox [0 0 595.3 841.9]", "0 0 1 rg 0 0 10 10 re f"}});
  const std::string input = folder.Write("a4.pdf", a4);
  ASSERT_EQ(RunRender("'" + input + "' 1 '" + folder.Path() + "a4.bmp'"), 0);
  const std::string bmp = TTempFolder::Read(folder.Path() + "a4.bmp");
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(ReadLE32(bmp, 18), 596u);
  EXPECT_EQ(ReadLE32(bmp, 22), 842u);

  TEngine engine;
  ASSERT_EQ(engine.OpenDocumentStream(a4), TOpenResult::Succeeded);
  std::string expected;
  engine.RasterizePage(72, 1).AppendBmp(expected);
  EXPECT_TRUE(bmp == expected);

  ASSERT_EQ(RunRender("'" + input + "' 1 '" + folder.Path() + "a4.bmp' 144"), 0);
  EXPECT_EQ(ReadLE32(TTempFolder::Read(folder.Path() + "a4.bmp"), 18), 1191u);

  ASSERT_EQ(RunRender("'" + input + "' 1 '" + folder.Path() + "a4.PNG'"), 0);
  EXPECT_EQ(TTempFolder::Read(folder.Path() + "a4.PNG").substr(0, 8), "\x89PNG\r\n\x1A\n");
}

TEST(TinctorRender, BoxOriginIsTheBottomLeftPixel) {
  TTempFolder folder;
  const std::string input =
      folder.Write("shifted.pdf", MakePagesPdf({{"/MediaBox [100 100 712 892]",
                                                 "1 0 0 rg 100 100 1 1 re f 0 0 1 rg 100 890 "
                                                 "2 2 re f"}}));
  ASSERT_EQ(RunRender("'" + input + "' 1 '" + folder.Path() + "out.bmp'"), 0);
  const std::string bmp = TTempFolder::Read(folder.Path() + "out.bmp");
  ASSERT_EQ(ReadLE32(bmp, 18), 612u);
  ASSERT_EQ(ReadLE32(bmp, 22), 792u);
  // Rows are stored bottom-up: the first pixel of the data is the bottom-left one.
  EXPECT_EQ(bmp.substr(54, 3), std::string("\x00\x00\xFF", 3));  // red, blue first
  EXPECT_EQ(bmp.substr(57, 3), "\xFF\xFF\xFF");
  // The top-left pixel is blue.
  const size_t rowBytes = 612 * 3;
  EXPECT_EQ(bmp.substr(54 + rowBytes * 791, 3), std::string("\xFF\x00\x00", 3));
}

// The classifier's way of drawing (fills only into the rows its sample reads) gives those rows
// the pixels of a full render; the options compare the two ways on the read rows.
TEST(TinctorRender, VerdictRowsMatchAFullRenderOnTheRowsRead) {
  TTempFolder folder;
  const std::string pdf =
      MakePagesPdf({{"/MediaBox [0 0 300 200]",
                     "0.2 0.4 0.6 rg 10 10 m 290 120 l 150 190 l f "
                     "0.9 0.1 0.1 rg 40 40 m 90 180 200 -20 260 150 c 120 170 l h f "
                     "0 0.5 0 rg 20 150 m 40 190 80 110 100 170 c 60 199 l h f*"}});
  const std::string input = folder.Write("shapes.pdf", pdf);
  const std::string full = folder.Path() + "full.bmp";
  const std::string sampled = folder.Path() + "sampled.bmp";
  ASSERT_EQ(RunRender("'" + input + "' 1 '" + full + "' 72 --rows 16"), 0);
  ASSERT_EQ(RunRender("'" + input + "' 1 '" + sampled + "' 72 --verdict-rows 16"), 0);
  EXPECT_TRUE(TTempFolder::Read(full) == TTempFolder::Read(sampled));

  TEngine engine;
  ASSERT_EQ(engine.OpenDocumentStream(pdf), TOpenResult::Succeeded);
  TPageRaster kept = engine.RasterizePage(72, 1);
  kept.KeepSampledRows(16);
  std::string expected;
  kept.AppendBmp(expected);
  EXPECT_TRUE(TTempFolder::Read(full) == expected);
  // Drawn for a 16 x 16 sample, the rows it does not read lack the fills.
  std::string whole;
  std::string verdict;
  engine.RasterizePage(72, 1).AppendBmp(whole);
  engine.RasterizePage(72, 1, 16).AppendBmp(verdict);
  EXPECT_FALSE(whole == verdict);
}

TEST(TinctorRender, RejectsWhatItCannotRender) {
  TTempFolder folder;
  const std::string input = folder.Write("one.pdf", MakePagesPdf({{}}));
  // Quoted for the shell; built with std::string on the left to keep GCC 12's -Wrestrict quiet.
  const auto quoted = [](const std::string& path) { return std::string("'").append(path) + "'"; };
  const std::string out = quoted(folder.Path() + "out.bmp");
  const struct {
    const char* what;
    std::string arguments;
    int exitCode;
  } cases[] = {
      {"no arguments", "", 2},
      {"page 0", quoted(input) + " 0 " + out, 2},
      {"resolution not a number", quoted(input) + " 1 " + out + " 7x", 2},
      {"sample size 0", quoted(input) + " 1 " + out + " 72 --rows 0", 2},
      {"sample size not a number", quoted(input) + " 1 " + out + " 72 --verdict-rows x", 2},
      {"page beyond the document", quoted(input) + " 2 " + out, 1},
      {"not a PDF", quoted(folder.Write("bad.pdf", "nothing")) + " 1 " + out, 1},
      {"missing file", quoted(folder.Path() + "none.pdf") + " 1 " + out, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunRender(c.arguments), c.exitCode) << c.what;
  }
}

}  // namespace
