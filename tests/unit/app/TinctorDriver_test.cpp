/*
 * Runs the whole tinctor command through RunTinctor, capturing its console and message streams. It
 * checks the status, the wrapped error detail, the console line and the CSV that was written. The
 * parameters are a PDF file or folder, an option letter, the target CSV path and an optional
 * sample size. Documents are either built with TPdfBuilder, MakePagesPdf and TPdfFileWriter or
 * read from encrypted fixtures. The damage helpers corrupt them to show that verdicts and password
 * cases survive a broken file structure.
 */
#include "TinctorDriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/Damage.h"
#include "support/Fixtures.h"
#include "support/PdfBuilder.h"
#include "support/TempFolder.h"

namespace {

// Holds the exit status of RunTinctor and the text it wrote to the console and message streams.
struct TRun {
  int status;
  std::string console;
  std::string messages;
};

// Each run gets fresh streams, so console and messages hold only this run's output.
TRun RunDriver(const std::vector<std::string>& parameters) {
  std::ostringstream console;
  std::ostringstream messages;
  const int status = RunTinctor(parameters, console, messages);
  return {status, console.str(), messages.str()};
}

// Wraps a detail text the way the driver writes it to the message stream, so tests can compare
// whole messages.
std::string Detail(const std::string& text) {
  return ErrorMessage(text);
}

TEST(TinctorDriver, ConsoleLineHasTheFixedForm) {
  const std::string line = ConsoleLine(9006);
  // The line is 32 bytes: the 21-byte prefix carrying the status, 8 upper-case hex digits, then
  // NUL, CR and LF.
  ASSERT_EQ(line.size(), 32u);
  EXPECT_EQ(line.substr(0, 21), "Runtime error9006 at ");
  for (size_t i = 21; i < 29; ++i) {
    EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(line[i])) && !std::islower(line[i])) << i;
  }
  EXPECT_EQ(line.substr(29), std::string("\0\r\n", 3));
}

TEST(TinctorDriver, TooFewParametersShowTheHelp) {
  // Fewer than three parameters show the help instead of running, even when a document and an
  // option are given.
  for (const auto& parameters :
       std::vector<std::vector<std::string>>{{}, {"a.pdf"}, {"a.pdf", "S"}}) {
    const TRun run = RunDriver(parameters);
    EXPECT_EQ(run.status, kStatusHelp);
    EXPECT_EQ(run.messages, HelpText());
    EXPECT_EQ(run.console, ConsoleLine(9006));
  }
  const std::string help = HelpText();
  // Each help line begins with a blank and ends in CRLF.
  EXPECT_EQ(help.substr(0, 3), " \r\n");
  EXPECT_EQ(help.substr(help.size() - 7), " \r\n \r\n ");  // the last line has no line end
  EXPECT_NE(help.find(" Syntax 3: tinctor /path/file.pdf E /path/file.csv 128\r\n"),
            std::string::npos);
}

TEST(TinctorDriver, ParameterChecksInOrder) {
  TTempFolder folder;
  const std::string pdf = folder.Write("doc.pdf", MakePagesPdf({{}}));
  const std::string csv = folder.Path() + "out.csv";
  // The count check wins even over empty parameters. The target needs ".csv" and an existing
  // folder, and a bare name counts as a wrong path. The fourth parameter must be plain digits. A
  // missing folder is reported the same way as a folder with no documents.
  const struct {
    const char* what;
    std::vector<std::string> parameters;
    int status;
    std::string detail;
  } cases[] = {
      {"five parameters",
       {pdf, "S", csv, "5", "x"},
       kStatusTooManyParameters,
       "There are too much parameters!"},
      {"five parameters even when the first is bad",
       {"", "", "", "", ""},
       kStatusTooManyParameters,
       "There are too much parameters!"},
      {"target without .csv",
       {pdf, "S", folder.Path() + "out.txt"},
       kStatusNoCsvFile,
       "The target file is no csv-file!"},
      {"target folder missing",
       {pdf, "S", folder.Path() + "missing/out.csv"},
       kStatusWrongTargetPath,
       "The target path is wrong!"},
      {"bare target name",
       {pdf, "S", "out.csv"},
       kStatusWrongTargetPath,
       "The target path is wrong!"},
      {"signed N",
       {pdf, "S", csv, "+5"},
       kStatusNotNumeric,
       "The fourth parameter should be numeric!"},
      {"N with an inner blank",
       {pdf, "S", csv, "5 5"},
       kStatusNotNumeric,
       "The fourth parameter should be numeric!"},
      {"folder without documents",
       {folder.Path() + "empty", "S", csv},
       kStatusNoPdfDocuments,
       "The path contains no pdf-documents!"},
      {"missing folder",
       {folder.Path() + "nowhere", "E", csv},
       kStatusNoPdfDocuments,
       "The path contains no pdf-documents!"},
  };
  // The empty folder holds only a text file, so it contains no documents.
  std::filesystem::create_directory(folder.Path() + "empty");
  folder.Write("empty/notes.txt", "text");
  for (const auto& c : cases) {
    const TRun run = RunDriver(c.parameters);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.messages, Detail(c.detail)) << c.what;
    EXPECT_EQ(run.console, ConsoleLine(c.status)) << c.what;
    // None of these refusals leaves a CSV behind.
    EXPECT_FALSE(std::filesystem::exists(csv)) << c.what;
  }
}

TEST(TinctorDriver, UnreadableDocumentStillWritesTheCsv) {
  TTempFolder folder;
  const std::string bad = folder.Write("bad.pdf", "this is not a PDF document");
  const std::string csv = folder.Path() + "out.csv.txt";  // ".CSV" anywhere passes
  const TRun run = RunDriver({bad, "S", csv});
  EXPECT_EQ(run.status, kStatusNotProcessed);
  EXPECT_EQ(run.messages, Detail("The pdf-document " + bad + " was not able to be processed!"));
  // An unreadable document still leaves a CSV that holds only the closing empty CRLF line.
  EXPECT_EQ(TTempFolder::Read(csv), "\r\n");
}

TEST(TinctorDriver, MissingDocumentIsReportedByName) {
  TTempFolder folder;
  // The upper-case ".PDF" name is still taken as a document and is named in the message.
  const std::string missing = folder.Path() + "gone.PDF";
  const TRun run = RunDriver({missing, "S", folder.Path() + "out.csv"});
  EXPECT_EQ(run.status, kStatusNotProcessed);
  EXPECT_EQ(run.messages, Detail("The pdf-document " + missing + " was not able to be processed!"));
}

TEST(TinctorDriver, UnwritableCsvIsAnUnexpectedFailure) {
  TTempFolder folder;
  std::filesystem::create_directory(folder.Path() +
                                    "out.csv");  // a folder where the file should go
  const std::string bad = folder.Write("bad.pdf", "not a PDF");
  const TRun run = RunDriver({bad, "S", folder.Path() + "out.csv"});
  // A CSV path taken by a folder gives kStatusUnexpected and no console line.
  EXPECT_EQ(run.status, kStatusUnexpected);
  EXPECT_EQ(run.console, "");
  // Searching back from size - 2 skips the final newline and finds the one before the last line.
  // For a one-line message, npos + 1 wraps to 0, so the whole text is read.
  const size_t lastLine = run.messages.rfind('\n', run.messages.size() - 2);
  EXPECT_EQ(run.messages.substr(lastLine + 1, 28), "tinctor: unexpected failure:");
}

}  // namespace

namespace {

// Resolves a fixture name to its path through FixturePath.
std::string Fixture(const std::string& name) {
  return FixturePath(name);
}

TEST(TinctorDriver, OptionLetters) {
  TTempFolder folder;
  const std::string pdf = folder.Write(
      "doc.pdf",
      MakePagesPdf({{"/MediaBox [0 0 595.3 841.9]", ""}, {"/MediaBox [0 0 595.3 841.9]", ""}}));
  const std::string csv = folder.Path() + "out.csv";
  // A summary line reads path;pages;height;width;colour pages;grey pages, with the 595.3 x 841.9
  // box rounded to 595 and 842. Page lines read page;height;width;verdict and end in two blanks.
  // Every CSV closes with an empty CRLF line.
  const std::string summary = pdf + ";2;842;595;0;2\r\n\r\n";
  const std::string pages =
      pdf + ";1;842;595;bw/gray;  \r\n" + pdf + ";2;842;595;bw/gray;  \r\n\r\n";
  const struct {
    std::string option;
    std::string csv;
  } cases[] = {{"S", summary},  {"s", summary}, {"X", summary}, {"", summary},
               {"  ", summary}, {"E", pages},   {"e", pages},   {" e ", pages}};
  // Only E or e, with surrounding blanks ignored, selects page lines. An empty or blank option, or
  // any other letter, gives the summary.
  for (const auto& c : cases) {
    const TRun run = RunDriver({pdf, c.option, csv});
    // Both pages are blank, so every run succeeds with nothing on the console or in messages.
    EXPECT_EQ(run.status, kStatusOk) << c.option;
    EXPECT_EQ(run.console, "") << c.option;
    EXPECT_EQ(run.messages, "") << c.option;
    EXPECT_EQ(TTempFolder::Read(csv), c.csv) << "option '" << c.option << "'";
  }
}

TEST(TinctorDriver, FolderModeInCaseInsensitiveOrderStopsAtTheFirstFailure) {
  TTempFolder folder;
  const std::string one = MakePagesPdf({{"/MediaBox [0 0 100 200]", ""}});
  const std::string two = MakePagesPdf({{"/MediaBox [0 0 300 400]", ""}, {}});
  folder.Write("b.PDF", two);
  folder.Write("A.pdf", one);
  folder.Write("a.pdf", one);  // differs only in case: a document of its own
  folder.Write("notes.txt", "not a document");
  folder.Write("sub.pdf/inner.pdf", one);  // a folder named like a document is no document
  const std::string csv = folder.Path() + "out.csv";
  // Documents come in case-insensitive order, with A.pdf before a.pdf here. notes.txt and the
  // folder sub.pdf are skipped. The unboxed second page of b.PDF comes out 612 wide and 792 high.
  TRun run = RunDriver({folder.Path(), "E", csv, "16"});
  EXPECT_EQ(run.status, kStatusOk);
  const std::string dir = folder.Path();
  EXPECT_EQ(TTempFolder::Read(csv),
            dir + "A.pdf;1;200;100;bw/gray;  \r\n" + dir + "a.pdf;1;200;100;bw/gray;  \r\n" + dir +
                "b.PDF;1;400;300;bw/gray;  \r\n" + dir + "b.PDF;2;792;612;bw/gray;  \r\n\r\n");

  // The folder without its trailing "/" is the same folder; a broken document ends the run and
  // the documents after it are not processed.
  folder.Write("aa.pdf", "broken");
  // aa.pdf sorts between a.pdf and b.PDF. The CSV therefore keeps the summaries of A.pdf and
  // a.pdf, gets no line for b.PDF, and still ends with the empty line.
  run = RunDriver({dir.substr(0, dir.size() - 1), "S", csv});
  EXPECT_EQ(run.status, kStatusNotProcessed);
  EXPECT_EQ(run.messages,
            Detail("The pdf-document " + dir + "aa.pdf was not able to be processed!"));
  EXPECT_EQ(TTempFolder::Read(csv),
            dir + "A.pdf;1;200;100;0;1\r\n" + dir + "a.pdf;1;200;100;0;1\r\n\r\n");
}

TEST(TinctorDriver, DocumentStatuses) {
  TTempFolder folder;
  TPdfBuilder noPageTree;
  noPageTree.Add("<< /Type /Catalog >>");
  TPdfBuilder zeroCount;
  zeroCount.Add("<< /Type /Catalog /Pages 2 0 R >>");
  zeroCount.Add("<< /Type /Pages /Kids [] >>");
  // An AES-256 document whose strings and streams are stored in the clear (only embedded files
  // would be encrypted) still has a user password.
  std::string identity = TTempFolder::Read(Fixture("encrypted/r6-aes256-user.pdf"));
  const std::string filters = "/StmF /StdCF /StrF /StdCF /U";
  ASSERT_NE(identity.find(filters), std::string::npos);
  // Swapping both crypt filters for Identity leaves strings and streams unencrypted while /Encrypt
  // remains in place.
  identity.replace(identity.find(filters), filters.size(), "/StmF/Identity/StrF/Identity/U");
  const std::string identityPath = folder.Write("identity.pdf", identity);
  const struct {
    const char* what;
    std::string path;
    int status;
    const char* reason;
  } cases[] = {
      {"catalog without page tree", folder.Write("nopages.pdf", noPageTree.Build("/Root 1 0 R")),
       kStatusNoPageTree, " contains dictionary problems - no processing!"},
      {"page tree without /Count", folder.Write("zero.pdf", zeroCount.Build("/Root 1 0 R")),
       kStatusNoPages, " contains structure problems - no processing!"},
      {"user password", Fixture("encrypted/r4-aes128-user.pdf"), kStatusUserPassword,
       " was protected by a user password - no processing!"},
      {"user password, page tree in an encrypted object stream",
       Fixture("encrypted/r6-aes256-user-objstm.pdf"), kStatusUserPassword,
       " was protected by a user password - no processing!"},
      {"user password, strings and streams not encrypted", identityPath, kStatusUserPassword,
       " was protected by a user password - no processing!"},
  };
  // Each refused document prints the console line for its status and leaves a CSV holding only the
  // closing empty line.
  for (const auto& c : cases) {
    const std::string csv = folder.Path() + "out.csv";
    const TRun run = RunDriver({c.path, "S", csv});
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.messages, Detail("The pdf-document " + c.path + c.reason)) << c.what;
    EXPECT_EQ(run.console, ConsoleLine(c.status)) << c.what;
    EXPECT_EQ(TTempFolder::Read(csv), "\r\n") << c.what;
  }
}

TEST(TinctorDriver, EncryptedDocumentsAreJudgedLikeThePlainOne) {
  // Every fixture encrypts the same one-page document: a red square on a 200 x 100 page.
  TTempFolder folder;
  const std::string csv = folder.Path() + "out.csv";
  // Fixtures with an empty user password open without one, the permission-restricted one included.
  // Each yields the colour page line with height 100 and width 200.
  for (const char* name :
       {"r2-rc40-empty.pdf", "r3-rc40-empty-gs.pdf", "r3-rc128-empty.pdf", "r4-rc128-empty.pdf",
        "r4-aes128-empty.pdf", "r4-aes128-cleartext-metadata.pdf", "r4-aes128-objstm.pdf",
        "r5-aes256-empty.pdf", "r6-aes256-empty.pdf", "r6-aes256-cleartext-metadata.pdf",
        "r6-aes256-objstm.pdf", "r3-rc128-restricted.pdf"}) {
    const std::string path = Fixture(std::string("encrypted/") + name);
    const TRun run = RunDriver({path, "E", csv});
    EXPECT_EQ(run.status, kStatusOk) << name;
    EXPECT_EQ(TTempFolder::Read(csv), path + ";1;100;200;color;  \r\n\r\n") << name;
  }
  // Fixtures that need a user password are refused and write no page line.
  for (const char* name : {"r2-rc40-user.pdf", "r3-rc56-user-gs.pdf", "r3-rc128-user.pdf",
                           "r4-aes128-user.pdf", "r6-aes256-user.pdf"}) {
    const TRun run = RunDriver({Fixture(std::string("encrypted/") + name), "E", csv});
    EXPECT_EQ(run.status, kStatusUserPassword) << name;
    EXPECT_EQ(TTempFolder::Read(csv), "\r\n") << name;
  }
}

TEST(TinctorDriver, AbsurdPageCountEndsAtTheLastRealPage) {
  TTempFolder folder;
  TPdfBuilder pdf;
  pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 2147483647 >>");
  pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 20] >>");
  const std::string path = folder.Write("claims.pdf", pdf.Build("/Root 1 0 R"));
  // Pages are processed only up to the one real page. The summary still reports the /Count value
  // of 2147483647 as the page count, along with one grey page and no colour page.
  const TRun run = RunDriver({path, "S", folder.Path() + "out.csv"});
  EXPECT_EQ(run.status, kStatusOk);
  EXPECT_EQ(TTempFolder::Read(folder.Path() + "out.csv"), path + ";2147483647;20;10;0;1\r\n\r\n");
}

}  // namespace

namespace {

TEST(TinctorDriver, VerdictsOfDrawnPages) {
  TTempFolder folder;
  const std::string csv = folder.Path() + "out.csv";
  // Every page may use: /OC0 an optional content group whose view state is off, /Fm0 a form filling
  // a blue square, /Black a DeviceN space of black ink over DeviceCMYK.
  const std::string resources =
      "/Properties << /OC0 5 0 R >> /XObject << /Fm0 6 0 R >> "
      "/ColorSpace << /Black [/DeviceN [/Black] /DeviceCMYK 7 0 R] >>";
  const struct {
    const char* what;
    std::string content;
    const char* verdict;
  } cases[] = {
      {"RGB grey", "0.5 0.5 0.5 rg 100 100 200 200 re f", "bw/gray"},
      {"RGB one step off (128, 128, 129)", "0.5 0.5 0.5045 rg 100 100 200 200 re f", "color"},
      {"CMYK black ink", "0 0 0 1 k 100 100 200 200 re f", "color"},
      {"DeviceN black over CMYK", "/Black cs 1 scn 100 100 200 200 re f", "bw/gray"},
      {"coloured stroke in a clipped-away area",
       "0 0 10 10 re W n 1 0 0 RG 5 w 100 100 m 500 500 l S", "bw/gray"},
      {"coloured form", "/Fm0 Do", "color"},
      {"content hidden by optional content that is off",
       "/OC /OC0 BDC 1 0 0 rg 100 100 200 200 re f EMC", "bw/gray"},
  };
  // CMYK black ink counts as coloured, while the same ink reached through the DeviceN /Black space
  // counts as grey. Content that is clipped away or hidden by an off optional content group does
  // not count.
  for (const auto& c : cases) {
    TPdfBuilder pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // Objects are numbered in the order they are added. Object 5 is the OCG that is off, 6 the
    // blue form, and 7 the function mapping the /Black tint from 0 to 1 onto CMYK black from 0 to
    // 1.
    pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << " +
            resources + " >> >>");
    pdf.AddStream("", c.content);
    pdf.Add("<< /Type /OCG /Name (hidden) /Usage << /View << /ViewState /OFF >> >> >>");
    pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", "0 0 1 rg 0 0 300 300 re f");
    pdf.Add("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>");
    const std::string path = folder.Write("page.pdf", pdf.Build("/Root 1 0 R"));
    const TRun run = RunDriver({path, "E", csv});
    EXPECT_EQ(run.status, kStatusOk) << c.what;
    // Each case rewrites page.pdf and out.csv, and page lines give height before width: 792;612.
    EXPECT_EQ(TTempFolder::Read(csv), path + ";1;792;612;" + c.verdict + ";  \r\n\r\n") << c.what;
  }
}

TEST(TinctorDriver, SummaryOfAThreePageDocument) {
  TTempFolder folder;
  const std::string box = "/MediaBox [0 0 595.3 841.9]";
  const std::string path =
      folder.Write("three.pdf", MakePagesPdf({{box, "0 g 100 100 50 50 re f"},
                                              {box, "1 0 0 rg 100 100 50 50 re f"},
                                              {box, "0.3 g 100 100 50 50 re f"}}));
  const TRun run = RunDriver({path, "S", folder.Path() + "out.csv"});
  EXPECT_EQ(run.status, kStatusOk);
  // One red page among three gives 1 colour page and 2 grey pages; the 595.3 x 841.9 box reads as
  // 842 high and 595 wide.
  EXPECT_EQ(TTempFolder::Read(folder.Path() + "out.csv"), path + ";3;842;595;1;2\r\n\r\n");
}

}  // namespace

namespace {

// A three-page document: a grey page, a red page and a grey page of different sizes. With
// `compressed`, the page tree and the pages sit in an object stream listed by a
// cross-reference stream; otherwise every object is direct and listed by a classic table.
std::string DocumentToDamage(bool compressed) {
  // Object streams and cross-reference streams need PDF 1.5, so only the compressed copy declares
  // that version.
  TPdfFileWriter pdf(compressed ? "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n"
                                : "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  const std::vector<std::pair<int, std::string>> tree = {
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 6 0 R >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R >>"},
      {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 8 0 R >>"},
  };
  // Uncompressed, the page tree and pages are written as direct objects. Otherwise they go into
  // object stream 9 below.
  if (!compressed) {
    for (const auto& [number, body] : tree) {
      pdf.Object(number, body);
    }
  }
  pdf.Stream(6, "", "0.2 g 10 10 100 100 re f");
  pdf.Stream(7, "", "1 0 0 rg 10 10 100 100 re f");
  // Page 3 holds only a black stroke, so its verdict stays grey.
  pdf.Stream(8, "", "0 0 0 RG 4 w 10 10 m 200 150 l S");
  if (compressed) {
    pdf.ObjectStream(9, tree);
    pdf.XrefStream(10, "/Root 1 0 R");
  } else {
    pdf.XrefTable("/Root 1 0 R");
  }
  return pdf.Text();
}

TEST(TinctorDriver, DamagedCopiesOpenWithTheGoodDocumentsVerdicts) {
  TTempFolder folder;
  const std::string csv = folder.Path() + "out.csv";
  // Page 3's 300 x 200 box reads 200;300, height first.
  const std::string verdicts =
      ";1;842;595;bw/gray;  \r\n;2;792;612;color;  \r\n;3;200;300;bw/gray;  \r\n\r\n";
  // The page lines of a run with the document's path taken out.
  const auto pageLines = [&](const std::string& path) {
    std::string text = TTempFolder::Read(csv);
    // Erasing resumes at the same index, because the text after the removed path has moved there.
    for (size_t at = text.find(path); at != std::string::npos; at = text.find(path, at)) {
      text.erase(at, path.size());
    }
    return text;
  };
  const std::string plain = DocumentToDamage(false);
  const std::string compressed = DocumentToDamage(true);
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"intact table", plain},
      {"intact cross-reference stream", compressed},
      {"cut before xref", damage::CutBefore(plain, "xref")},
      {"cut before the cross-reference stream", damage::CutBefore(compressed, "10 0 obj")},
      {"200 bytes inserted after the header", damage::InsertedAfterHeader(plain)},
      {"200 bytes inserted after the header, object stream",
       damage::InsertedAfterHeader(compressed)},
      {"startxref past the end", damage::StartxrefPastTheEnd(plain)},
      {"startxref past the end, object stream", damage::StartxrefPastTheEnd(compressed)},
      {"page 2's offset 7 bytes off", damage::OffsetOff(plain, 4, 7)},
      {"cross-reference stream missing", damage::WithoutObject(compressed, 10)},
      {"trailer missing", damage::WithoutTrailer(plain)},
  };
  // Every damaged copy must run with status Ok and no messages and give the intact document's
  // verdicts. The driver must therefore still find every object and page whatever the
  // cross-reference data says.
  for (const auto& c : cases) {
    const std::string path = folder.Write("damaged.pdf", c.file);
    const TRun run = RunDriver({path, "E", csv});
    EXPECT_EQ(run.status, kStatusOk) << c.what;
    EXPECT_EQ(run.messages, "") << c.what;
    EXPECT_EQ(pageLines(path), verdicts) << c.what;
  }
}

TEST(TinctorDriver, DamagedEncryptedCopiesKeepTheirPasswordCase) {
  // Each fixture with its startxref pointing past the end: the scanned trailer's /Encrypt is
  // honoured, so the empty-password documents open and are judged, and the others still need
  // their password.
  TTempFolder folder;
  const std::string csv = folder.Path() + "out.csv";
  const struct {
    const char* name;
    int status;
  } cases[] = {
      {"r4-aes128-empty.pdf", kStatusOk},
      {"r4-aes128-objstm.pdf", kStatusOk},
      {"r6-aes256-objstm.pdf", kStatusOk},
      {"r3-rc128-user.pdf", kStatusUserPassword},
      {"r4-aes128-user.pdf", kStatusUserPassword},
      {"r6-aes256-user.pdf", kStatusUserPassword},
      {"r6-aes256-user-objstm.pdf", kStatusUserPassword},
  };
  for (const auto& c : cases) {
    const std::string path = folder.Write(
        "damaged.pdf", damage::StartxrefPastTheEnd(
                           TTempFolder::Read(Fixture(std::string("encrypted/") + c.name))));
    const TRun run = RunDriver({path, "E", csv});
    EXPECT_EQ(run.status, c.status) << c.name;
    // Only documents that open write a page line. The others leave just the closing empty line.
    if (c.status == kStatusOk) {
      EXPECT_EQ(TTempFolder::Read(csv), path + ";1;100;200;color;  \r\n\r\n") << c.name;
    } else {
      EXPECT_EQ(TTempFolder::Read(csv), "\r\n") << c.name;
    }
  }
}

}  // namespace
