// Runs the built tinctor-scan as a caller would: folders of generated documents, the records it
// writes and the exit status the shell sees.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/PdfBuilder.h"
#include "support/TempFolder.h"

namespace {

struct TScanRun {
  int exitCode;
  std::string output;
};

// Runs tinctor-scan with the shell-quoted `arguments`; `input` becomes its standard input.
TScanRun RunScan(const std::string& arguments, const std::string& input = "") {
  TTempFolder scratch;
  const std::string inputFile = scratch.Write("input.txt", input);
  const std::string command = std::string(TINCTOR_BINARY_DIR) + "/tinctor-scan " + arguments +
                              " < '" + inputFile + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return {-1, ""};
  }
  std::string output;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, got);
  }
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
  }
  return lines;
}

std::string OnePage(const std::string& content, const std::string& box = "[0 0 200 100]") {
  return MakePagesPdf({{"/MediaBox " + box, content}});
}

const std::string kHeader =
    "path,page,width,height,verdict,coloured_samples,first_coloured,error,message";

// The mixed folder of the acceptance run: three good documents (one in a subfolder, one deeper),
// one that needs a password, one that is no PDF at all, and a file that is not searched.
struct TMixedFolder {
  TTempFolder folder;
  std::string grey, locked, notPdf, red, twoPages;
  TMixedFolder() {
    grey = folder.Write("a-grey.pdf", OnePage("0.5 g 10 10 50 50 re f"));
    locked = folder.Write("b-locked.PDF", ReadFixture("encrypted/r4-aes128-user.pdf"));
    notPdf = folder.Write("c-broken.pdf", "this is no PDF document");
    red = folder.Write("sub/d-red.pdf", OnePage("1 0 0 rg 0 0 200 100 re f"));
    twoPages = folder.Write(
        "sub/deeper/e-two.pdf",
        MakePagesPdf({{"/MediaBox [0 0 595.3 841.9]", "0 g 0 0 10 10 re f"},
                      {"/MediaBox [0 0 595.3 841.9]", "0 0 1 rg 100 100 300 300 re f"}}));
    folder.Write("sub/notes.txt", "not searched");
  }
};

TEST(TinctorScan, FolderWithFailingDocumentsGoesOnAndReportsThem) {
  TMixedFolder mixed;
  const TScanRun run = RunScan("-q -j 1 -n 16 " + Quoted(mixed.folder.Path()));
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<std::string> expected = {
      kHeader,
      mixed.grey + ",1,200,100,gray,0,,,",
      mixed.locked + ",,,,,,,needs-password,the document is protected by a user password",
      mixed.notPdf + ",,,,,,,unreadable,the file cannot be read as a PDF document",
      // The red page fills the page: all 16 x 16 samples are coloured, the first at (6, 3).
      mixed.red + ",1,200,100,color,256,6 3 #ff0000,,",
      mixed.twoPages + ",1,595,842,gray,0,,,",
      // The blue square covers 8 of the 16 sampled columns and 6 of the rows.
      mixed.twoPages + ",2,595,842,color,48,130 447 #0000ff,,",
  };
  EXPECT_EQ(Lines(run.output), expected);
}

TEST(TinctorScan, OutputIsTheSameForEveryNumberOfJobs) {
  TMixedFolder mixed;
  for (int i = 0; i < 6; ++i) {
    mixed.folder.Write("many/doc" + std::to_string(i) + ".pdf",
                       OnePage(i % 2 == 0 ? "0 0 1 rg 0 0 20 20 re f" : "0 g 0 0 20 20 re f"));
  }
  const std::string folder = Quoted(mixed.folder.Path());
  for (const std::string format : {"csv", "jsonl"}) {
    const TScanRun one = RunScan("-q --format " + format + " --jobs 1 " + folder);
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_EQ(Lines(one.output).size(), format == "csv" ? 13u : 12u);
    for (const char* jobs : {"2", "3", "16"}) {
      const TScanRun many = RunScan("-q --format " + format + " --jobs " + jobs + " " + folder);
      EXPECT_EQ(many.exitCode, 1) << jobs;
      EXPECT_EQ(many.output, one.output) << format << " with " << jobs << " jobs";
    }
  }
}

TEST(TinctorScan, PasswordOpensTheProtectedDocument) {
  TMixedFolder mixed;
  const TScanRun run = RunScan("-q --password user -n 8 " + Quoted(mixed.locked));
  EXPECT_EQ(run.exitCode, 0);
  // The fixture's red square (10 to 60 points across, 10 to 60 up) covers 2 of the 8 sampled
  // columns (12, 37) and 4 of the rows (43, 56, 68, 81).
  EXPECT_EQ(Lines(run.output), (std::vector<std::string>{
                                   kHeader, mixed.locked + ",1,200,100,color,8,12 43 #ff0000,,"}));
  const TScanRun wrong = RunScan("-q --password wrong " + Quoted(mixed.locked));
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.output.find(",needs-password,"), std::string::npos);
}

TEST(TinctorScan, ShardsAreDisjointAndAddUpToTheWhole) {
  TTempFolder folder;
  for (int i = 0; i < 12; ++i) {
    folder.Write("doc" + std::to_string(i) + ".pdf", OnePage(""));
  }
  const std::string path = Quoted(folder.Path());
  const TScanRun whole = RunScan("-q " + path);
  const TScanRun first = RunScan("-q --shard 1/2 " + path);
  const TScanRun second = RunScan("-q --no-header --shard 2/2 " + path);
  EXPECT_EQ(whole.exitCode, 0);
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(second.exitCode, 0);
  std::vector<std::string> firstLines = Lines(first.output);
  const std::vector<std::string> secondLines = Lines(second.output);
  ASSERT_FALSE(firstLines.empty());
  EXPECT_EQ(firstLines.front(), kHeader);
  EXPECT_GT(firstLines.size(), 1u);  // both parts hold documents
  EXPECT_FALSE(secondLines.empty());
  const std::set<std::string> a(firstLines.begin() + 1, firstLines.end());
  const std::set<std::string> b(secondLines.begin(), secondLines.end());
  for (const std::string& line : b) {
    EXPECT_EQ(a.count(line), 0u) << line;
  }
  // The concatenation, sorted by path as a merge does, is the single run's output.
  firstLines.insert(firstLines.end(), secondLines.begin(), secondLines.end());
  std::sort(firstLines.begin() + 1, firstLines.end());
  EXPECT_EQ(firstLines, Lines(whole.output));
}

TEST(TinctorScan, ToleranceDecidesOnNearGreys) {
  // CMYK black at half strength becomes red 145, green 143, blue 144: coloured to tinctor's test,
  // grey once channels may differ by 2 or more.
  TTempFolder folder;
  const std::string path = folder.Write("k50.pdf", OnePage("0 0 0 0.5 k 0 0 200 100 re f"));
  const struct {
    const char* options;
    const char* record;
  } cases[] = {
      {"", ",1,200,100,color,16384,0 0 #918f90,,"},
      {"--tolerance 1", ",1,200,100,color,16384,0 0 #918f90,,"},
      {"--tolerance 4", ",1,200,100,gray,0,,,"},
      {"-t 2", ",1,200,100,gray,0,,,"},
  };
  for (const auto& c : cases) {
    const TScanRun run = RunScan(std::string("-q ") + c.options + " " + Quoted(path));
    EXPECT_EQ(run.exitCode, 0) << c.options;
    EXPECT_EQ(Lines(run.output), (std::vector<std::string>{kHeader, path + c.record})) << c.options;
  }
}

TEST(TinctorScan, RecordsParseAsCsvAndJsonLines) {
  // Names with a comma, a quote and a non-ASCII letter need quoting in CSV and escaping in JSON.
  TMixedFolder mixed;
  mixed.folder.Write("f, \"quoted\" \xC3\xA9.pdf", OnePage("1 0 0 rg 0 0 5 5 re f"));
  const std::string folder = Quoted(mixed.folder.Path());
  TTempFolder out;
  const std::string csv = out.Path() + "out.csv";
  const std::string jsonl = out.Path() + "out.jsonl";
  EXPECT_EQ(RunScan("-q --coverage -o " + Quoted(csv) + " " + folder).exitCode, 1);
  EXPECT_EQ(
      RunScan("-q --coverage --format jsonl --output=" + Quoted(jsonl) + " " + folder).exitCode, 1);
  EXPECT_EQ(
      RunScan("-q --documents -o " + Quoted(out.Path() + "documents.csv") + " " + folder).exitCode,
      1);
  // Python's csv and json modules are the standard readers; the script prints what it found.
  const std::string script =
      "import csv, json, sys\n"
      "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
      "assert all(len(r) == len(rows[0]) for r in rows), 'ragged CSV'\n"
      "objects = [json.loads(l) for l in open(sys.argv[2], encoding='utf-8')]\n"
      "assert all(list(o) == rows[0] for o in objects), 'JSON keys differ from the CSV columns'\n"
      "for r, o in zip(rows[1:], objects):\n"
      "    assert r[0] == o['path'] and r[7] == (o['error'] or ''), (r, o)\n"
      "docs = list(csv.reader(open(sys.argv[3], newline='', encoding='utf-8')))\n"
      "assert all(len(r) == len(docs[0]) for r in docs), 'ragged document CSV'\n"
      "print(len(rows) - 1, len(objects), len(docs) - 1, sorted({o['error'] or '' for o in "
      "objects}), [o['first_coloured'] for o in objects if '\"' in o['path']])\n";
  const std::string scriptFile = out.Write("check.py", script);
  FILE* pipe = popen(("python3 '" + scriptFile + "' '" + csv + "' '" + jsonl + "' '" + out.Path() +
                      "documents.csv' 2>&1")
                         .c_str(),
                     "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[1024] = {};
  const size_t got = fread(buffer, 1, sizeof buffer - 1, pipe);
  EXPECT_EQ(pclose(pipe), 0) << std::string(buffer, got);
  EXPECT_EQ(std::string(buffer, got),
            "7 7 6 ['', 'needs-password', 'unreadable'] [{'x': 0, 'y': 95, 'rgb': [255, 0, 0]}]\n");
}

TEST(TinctorScan, PathsFromStandardInput) {
  TMixedFolder mixed;
  const TScanRun run = RunScan("-q --documents -", mixed.red + "\n" + mixed.grey + "\r\n\n" +
                                                       mixed.folder.Path() + "sub/deeper\n");
  EXPECT_EQ(run.exitCode, 0);
  const std::vector<std::string> expected = {
      "path,pages,width,height,verdict,color_pages,gray_pages,error,message",
      mixed.grey + ",1,200,100,gray,0,1,,",
      mixed.red + ",1,200,100,color,1,0,,",
      mixed.twoPages + ",2,595,842,color,1,1,,",
  };
  EXPECT_EQ(Lines(run.output), expected);
}

// A page whose content stream inflates to 500 MB of zero bytes: the worker runs out of memory
// under a 256 MB limit. After a full flush the compressor forgets what came before, so every
// further megabyte of zeros compresses to the same bytes: one megabyte is compressed and its
// bytes repeated, and the zlib trailer's Adler-32 is combined for the whole.
std::string InflatingDocument() {
  constexpr int kMegabytes = 500;
  const std::vector<unsigned char> zeros(1 << 20, 0);
  z_stream stream{};
  deflateInit(&stream, Z_BEST_COMPRESSION);
  const auto compress = [&](int flush) {
    std::string bytes;
    unsigned char out[1 << 16];
    stream.next_in = const_cast<unsigned char*>(zeros.data());
    stream.avail_in = static_cast<uInt>(zeros.size());
    do {
      stream.next_out = out;
      stream.avail_out = sizeof out;
      deflate(&stream, flush);
      bytes.append(reinterpret_cast<char*>(out), sizeof out - stream.avail_out);
    } while (stream.avail_out == 0);
    return bytes;
  };
  std::string deflated = compress(Z_FULL_FLUSH);  // with the zlib header
  const std::string repeated = compress(Z_FULL_FLUSH);
  for (int i = 2; i < kMegabytes; ++i) {
    deflated += repeated;
  }
  std::string last = compress(Z_FINISH);
  deflateEnd(&stream);
  const uLong megabyte = adler32(adler32(0, nullptr, 0), zeros.data(), zeros.size());
  uLong whole = megabyte;
  for (int i = 1; i < kMegabytes; ++i) {
    whole = adler32_combine(whole, megabyte, static_cast<z_off_t>(zeros.size()));
  }
  last.resize(last.size() - 4);
  for (const int shift : {24, 16, 8, 0}) {
    last.push_back(static_cast<char>(whole >> shift & 0xFF));
  }
  deflated += last;
  TPdfBuilder pdf;
  pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>");
  pdf.AddStream("/Filter /FlateDecode", deflated);
  return pdf.Build("/Root 1 0 R");
}

// A page of 5000 x 5000 points filled 4000 times over, alternately red and black: minutes of
// honest drawing work for the raster surface.
std::string SlowDocument() {
  std::string content;
  for (int i = 0; i < 2000; ++i) {
    content += "1 0 0 rg 0 0 5000 5000 re f 0 g 0 0 5000 5000 re f\n";
  }
  return OnePage(content, "[0 0 5000 5000]");
}

TEST(TinctorScan, MemoryOverrunBecomesTheDocumentsRecord) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot apply under AddressSanitizer";
#endif
  TMixedFolder mixed;
  const std::string huge = mixed.folder.Write("sub/huge.pdf", InflatingDocument());
  const TScanRun run = RunScan("-q -j 2 --max-memory 256 " + Quoted(mixed.folder.Path()));
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<std::string> lines = Lines(run.output);
  ASSERT_EQ(lines.size(), 8u) << run.output;
  EXPECT_EQ(lines[7], huge +
                          ",,,,,,,out-of-memory,the document needs more memory than a worker "
                          "may use");
  EXPECT_EQ(lines[4], mixed.red + ",1,200,100,color,16384,0 0 #ff0000,,");
}

TEST(TinctorScan, WorkersWithoutMemoryFailEveryDocumentAndTheRunEnds) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot apply under AddressSanitizer";
#endif
  // A megabyte of address space is too little for any document that needs a raster: every one
  // fails, most as out-of-memory (an allocation inside a C library, which reports failure its own
  // way, can make the engine call the file unreadable instead), and no worker may fall back into
  // the parent's code that fork() copied, which would write records twice or never end. The grey
  // document's page paints only in grey and is judged without a raster: it may get through.
  TMixedFolder mixed;
  const TScanRun run = RunScan("-q -j 2 --max-memory 1 " + Quoted(mixed.folder.Path()));
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<std::string> lines = Lines(run.output);
  ASSERT_EQ(lines.size(), 6u) << run.output;
  EXPECT_EQ(lines[0], kHeader);
  const std::string paths[] = {mixed.grey, mixed.locked, mixed.notPdf, mixed.red, mixed.twoPages};
  for (size_t i = 1; i < lines.size(); ++i) {
    if (paths[i - 1] == mixed.grey && lines[i] == mixed.grey + ",1,200,100,gray,0,,,") {
      continue;
    }
    EXPECT_EQ(lines[i].substr(0, paths[i - 1].size() + 7), paths[i - 1] + ",,,,,,,") << lines[i];
  }
}

TEST(TinctorScan, TimeOutBecomesTheDocumentsRecord) {
  TMixedFolder mixed;
  const std::string slow = mixed.folder.Write("sub/slow.pdf", SlowDocument());
  const TScanRun run = RunScan("-q -j 2 --timeout 1 " + Quoted(mixed.folder.Path()));
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<std::string> lines = Lines(run.output);
  ASSERT_EQ(lines.size(), 8u) << run.output;
  EXPECT_EQ(lines[7], slow + ",,,,,,,timeout,no answer within 1 seconds; the worker was stopped");
  EXPECT_EQ(lines[5], mixed.twoPages + ",1,595,842,gray,0,,,");
}

// Splits a CSV record without quoted fields.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, ',')) {
    fields.push_back(field);
  }
  return fields;
}

TEST(TinctorScan, InkCoverageOfHalfBlackAndPureRedPages) {
  TTempFolder folder;
  const struct {
    const char* what;
    std::string content;
    double cyan, magenta, yellow, black;
  } cases[] = {
      {"left half black", "0 g 0 0 100 100 re f", 0, 0, 0, 0.5},
      {"pure red", "1 0 0 rg 0 0 200 100 re f", 0, 1, 1, 0},
      {"white", "", 0, 0, 0, 0},
      // A pixel holds an ink however little of it: mid-grey covers the page with black.
      {"grey 50 %", "0.5 g 0 0 200 100 re f", 0, 0, 0, 1},
      {"dark red: red and black ink", "0.5 0 0 rg 0 0 50 100 re f", 0, 0.25, 0.25, 0.25},
      {"CMYK black ink (35, 31, 32) holds some magenta and yellow", "0 0 0 1 k 0 0 200 100 re f", 0,
       1, 1, 1},
  };
  for (const auto& c : cases) {
    const std::string path = folder.Write("page.pdf", OnePage(c.content));
    const TScanRun run = RunScan("-q --coverage " + Quoted(path));
    const std::vector<std::string> lines = Lines(run.output);
    ASSERT_EQ(lines.size(), 2u) << c.what;
    EXPECT_EQ(lines[0], kHeader + ",cyan,magenta,yellow,black") << c.what;
    const std::vector<std::string> fields = Fields(lines[1]);
    ASSERT_EQ(fields.size(), 13u) << c.what << ": " << lines[1];
    EXPECT_NEAR(std::stod(fields[9]), c.cyan, 0.01) << c.what;
    EXPECT_NEAR(std::stod(fields[10]), c.magenta, 0.01) << c.what;
    EXPECT_NEAR(std::stod(fields[11]), c.yellow, 0.01) << c.what;
    EXPECT_NEAR(std::stod(fields[12]), c.black, 0.01) << c.what;
  }
}

TEST(TinctorScan, UsageErrorsExitWithTwo) {
  TTempFolder folder;
  const std::string path = Quoted(folder.Write("doc.pdf", OnePage("")));
  const struct {
    std::string arguments;
    int exitCode;
  } cases[] = {
      {"", 2},                         // no path
      {"--frobnicate " + path, 2},     // unknown option
      {"--format xml " + path, 2},     // unknown format
      {"--shard 3/2 " + path, 2},      // part beyond the count
      {"--shard 0/2 " + path, 2},      // parts count from 1
      {"--jobs 0 " + path, 2},         // no worker
      {"--tolerance 256 " + path, 2},  // beyond a channel's range
      {"--timeout -1 " + path, 2},     // not a time
      {"--sample 99999 " + path, 2},   // too large for a sample bitmap
      {"-o", 2},                       // option without its value
      {"--help", 0},                   //
      {"--version", 0},                //
      {"-q -- " + path, 0},            // "--" ends the options
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunScan(c.arguments).exitCode, c.exitCode) << c.arguments;
  }
  EXPECT_EQ(RunScan("--help").output.substr(0, 36), "Usage: tinctor-scan [OPTIONS] PATH..");
}

TEST(TinctorScan, MissingPathIsAFailedRecord) {
  TTempFolder folder;
  const std::string missing = folder.Path() + "missing.pdf";
  const TScanRun run = RunScan("-q --format jsonl " + Quoted(missing));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, "{\"path\":\"" + missing +
                            "\",\"page\":null,\"width\":null,\"height\":null,\"verdict\":null,"
                            "\"coloured_samples\":null,\"first_coloured\":null,\"error\":"
                            "\"unreadable\",\"message\":\"cannot open the file: No such file or "
                            "directory\"}\n");
}

}  // namespace
