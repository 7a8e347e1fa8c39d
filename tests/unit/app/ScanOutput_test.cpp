/*
 * Tests the text encoders and the record formatter of the scan output. CsvField and JsonString
 * escape a single value. FormatHeader and FormatRecords lay out a TDocumentResult in one of three
 * ways: CSV page rows, JSON lines with optional ink coverage, or one CSV row per document.
 */
#include "ScanOutput.h"

#include <gtest/gtest.h>

namespace {

TEST(ScanOutput, CsvFieldsAndJsonStrings) {
  const struct {
    const char* what;
    std::string text;
    std::string csv;
    std::string json;
  } cases[] = {
      {"plain", "/a/b.pdf", "/a/b.pdf", "\"/a/b.pdf\""},
      {"comma", "a,b", "\"a,b\"", "\"a,b\""},
      {"quote", "say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \\\"hi\\\"\""},
      {"line end", "a\r\nb", "\"a\r\nb\"", "\"a\\u000d\\u000ab\""},
      {"backslash", "a\\b", "a\\b", "\"a\\\\b\""},
      {"UTF-8 kept", "\xC3\xA9", "\xC3\xA9", "\"\xC3\xA9\""},
      {"Latin-1 byte escaped", "\xE9.pdf", "\xE9.pdf", "\"\\u00e9.pdf\""},
      {"overlong UTF-8 is not UTF-8", "\xC0\xAF", "\xC0\xAF", "\"\\u00c0\\u00af\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CsvField(c.text), c.csv) << c.what;
    EXPECT_EQ(JsonString(c.text), c.json) << c.what;
  }
}

TEST(ScanOutput, RecordsOfEachLayout) {
  TDocumentResult good;
  good.path = "/d/x.pdf";
  TPageRecord page;
  page.page = 1;
  page.width = 612;
  page.height = 792;
  page.verdict = {
      .coloured = true, .colouredSamples = 3, .firstX = 4, .firstY = 5, .firstPixel = 0x102030};
  page.coverage = TInkCoverage{0.25, 0, 0.125, 0.5};
  good.pages = {page};
  TDocumentResult failed;
  failed.path = "/d/y.pdf";
  failed.error = TScanError::Timeout;
  failed.message = "slow";

  const TRecordLayout csv{};
  // A failed document yields one row with its page columns left empty. CSV rows end in CRLF, while
  // JSON lines end in LF and print coverage with five decimals.
  EXPECT_EQ(FormatRecords(good, csv), "/d/x.pdf,1,612,792,color,3,4 5 #302010,,\r\n");
  EXPECT_EQ(FormatRecords(failed, csv), "/d/y.pdf,,,,,,,timeout,slow\r\n");

  const TRecordLayout json{.jsonLines = true, .coverage = true};
  EXPECT_EQ(FormatHeader(json), "");
  EXPECT_EQ(FormatRecords(good, json),
            "{\"path\":\"/d/x.pdf\",\"page\":1,\"width\":612,\"height\":792,\"verdict\":\"color\","
            "\"coloured_samples\":3,\"first_coloured\":{\"x\":4,\"y\":5,\"rgb\":[48,32,16]},"
            "\"error\":null,\"message\":null,\"cyan\":0.25000,\"magenta\":0.00000,"
            "\"yellow\":0.12500,\"black\":0.50000}\n");

  const TRecordLayout documents{.documents = true};
  EXPECT_EQ(FormatHeader(documents),
            "path,pages,width,height,verdict,color_pages,gray_pages,error,message\r\n");
  // The documents layout folds the pages into counts of colour pages and grey pages.
  EXPECT_EQ(FormatRecords(good, documents), "/d/x.pdf,1,612,792,color,1,0,,\r\n");
  EXPECT_EQ(FormatRecords(failed, documents), "/d/y.pdf,,,,,,,timeout,slow\r\n");
}

}  // namespace
