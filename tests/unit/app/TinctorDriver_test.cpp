#include "TinctorDriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/PdfBuilder.h"
#include "support/TempFolder.h"

namespace {

struct TRun {
  int status;
  std::string console;
  std::string messages;
};

TRun Run(const std::vector<std::string>& parameters) {
  std::ostringstream console;
  std::ostringstream messages;
  const int status = RunTinctor(parameters, console, messages);
  return {status, console.str(), messages.str()};
}

std::string Detail(const std::string& text) {
  return ErrorMessage(text);
}

TEST(TinctorDriver, ConsoleLineHasTheFixedForm) {
  const std::string line = ConsoleLine(9006);
  ASSERT_EQ(line.size(), 32u);
  EXPECT_EQ(line.substr(0, 21), "Runtime error9006 at ");
  for (size_t i = 21; i < 29; ++i) {
    EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(line[i])) && !std::islower(line[i])) << i;
  }
  EXPECT_EQ(line.substr(29), std::string("\0\r\n", 3));
}

TEST(TinctorDriver, TooFewParametersShowTheHelp) {
  for (const auto& parameters : std::vector<std::vector<std::string>>{{}, {"a.pdf"}, {"a.pdf", "S"}}) {
    const TRun run = Run(parameters);
    EXPECT_EQ(run.status, kStatusHelp);
    EXPECT_EQ(run.messages, HelpText());
    EXPECT_EQ(run.console, ConsoleLine(9006));
  }
  const std::string help = HelpText();
  EXPECT_EQ(help.substr(0, 3), " \r\n");
  EXPECT_EQ(help.substr(help.size() - 6), " \r\n \r\n ");  // the last line has no line end
  EXPECT_NE(help.find(" Syntax 3: tinctor drive:\\path\\file.pdf E drive:\\path\\file.csv 128\r\n"),
            std::string::npos);
}

TEST(TinctorDriver, ParameterChecksInOrder) {
  TTempFolder folder;
  const std::string pdf = folder.Write("doc.pdf", MakePagesPdf({{}}));
  const std::string csv = folder.Path() + "out.csv";
  const struct {
    const char* what;
    std::vector<std::string> parameters;
    int status;
    std::string detail;
  } cases[] = {
      {"five parameters", {pdf, "S", csv, "5", "x"}, kStatusTooManyParameters,
       "There are too much parameters!"},
      {"five parameters even when the first is bad", {"", "", "", "", ""}, kStatusTooManyParameters,
       "There are too much parameters!"},
      {"target without .csv", {pdf, "S", folder.Path() + "out.txt"}, kStatusNoCsvFile,
       "The target file is no csv-file!"},
      {"target folder missing", {pdf, "S", folder.Path() + "missing/out.csv"},
       kStatusWrongTargetPath, "The target path is wrong!"},
      {"bare target name", {pdf, "S", "out.csv"}, kStatusWrongTargetPath,
       "The target path is wrong!"},
      {"signed N", {pdf, "S", csv, "+5"}, kStatusNotNumeric, "The fourth parameter should be numeric!"},
      {"N with an inner blank", {pdf, "S", csv, "5 5"}, kStatusNotNumeric,
       "The fourth parameter should be numeric!"},
      {"folder without documents", {folder.Path() + "empty", "S", csv}, kStatusNoPdfDocuments,
       "The path contains no pdf-documents!"},
      {"missing folder", {folder.Path() + "nowhere", "E", csv}, kStatusNoPdfDocuments,
       "The path contains no pdf-documents!"},
  };
  std::filesystem::create_directory(folder.Path() + "empty");
  folder.Write("empty/notes.txt", "text");
  for (const auto& c : cases) {
    const TRun run = Run(c.parameters);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.messages, Detail(c.detail)) << c.what;
    EXPECT_EQ(run.console, ConsoleLine(c.status)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(csv)) << c.what;
  }
}

TEST(TinctorDriver, UnreadableDocumentStillWritesTheCsv) {
  TTempFolder folder;
  const std::string bad = folder.Write("bad.pdf", "this is not a PDF document");
  const std::string csv = folder.Path() + "out.csv.txt";  // ".CSV" anywhere passes
  const TRun run = Run({bad, "S", csv});
  EXPECT_EQ(run.status, kStatusNotProcessed);
  EXPECT_EQ(run.messages, Detail("The pdf-document " + bad + " was not able to be processed!"));
  EXPECT_EQ(TTempFolder::Read(csv), "\r\n");
}

TEST(TinctorDriver, MissingDocumentIsReportedByName) {
  TTempFolder folder;
  const std::string missing = folder.Path() + "gone.PDF";
  const TRun run = Run({missing, "S", folder.Path() + "out.csv"});
  EXPECT_EQ(run.status, kStatusNotProcessed);
  EXPECT_EQ(run.messages, Detail("The pdf-document " + missing + " was not able to be processed!"));
}

TEST(TinctorDriver, UnwritableCsvIsAnUnexpectedFailure) {
  TTempFolder folder;
  std::filesystem::create_directory(folder.Path() + "out.csv");  // a folder where the file should go
  const std::string bad = folder.Write("bad.pdf", "not a PDF");
  const TRun run = Run({bad, "S", folder.Path() + "out.csv"});
  EXPECT_EQ(run.status, kStatusUnexpected);
  EXPECT_EQ(run.console, "");
  const size_t lastLine = run.messages.rfind('\n', run.messages.size() - 2);
  EXPECT_EQ(run.messages.substr(lastLine + 1, 28), "tinctor: unexpected failure:");
}

}  // namespace
