/*
 * Tests the scan command line. ParseScanOptions turns arguments into TScanOptions, or into a usage
 * error with its message. FindScanDocuments expands files, folders and "-" into one sorted
 * document list. StablePathHash and InShard split that list among machines. The parser's second
 * argument is the processor count, which becomes the default number of jobs.
 */
#include "ScanOptions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "ScanDocuments.h"
#include "support/TempFolder.h"

namespace {

TEST(ScanOptions, LongShortAndAttachedValues) {
  TScanOptions options;
  ByteString error;
  // Covers every spelling: long options with a separate or "=" value, short options with a
  // separate or attached value, bare flags, then paths. Among the paths, "-" is kept as a path,
  // and "--" makes the following "--odd.pdf" a path rather than an option.
  ASSERT_EQ(ParseScanOptions(
                {"--format=jsonl", "-j3",     "-o",      "out.jsonl", "--timeout",   "2.5",
                 "--max-memory=0", "-n64",    "-t",      "4",         "--coverage",  "--documents",
                 "--password",     "-secret", "--shard", "2/5",       "--no-header", "-q",
                 "a.pdf",          "-",       "--",      "--odd.pdf"},
                8, options, error),
            TScanCommand::Run)
      << error;
  EXPECT_EQ(options.format, TScanFormat::JsonLines);
  EXPECT_EQ(options.jobs, 3);
  EXPECT_EQ(options.outputFile, "out.jsonl");
  EXPECT_EQ(options.timeoutSeconds, 2.5);
  EXPECT_EQ(options.maxMemoryMb, 0);
  EXPECT_EQ(options.sampleSize, 64);
  EXPECT_EQ(options.tolerance, 4);
  EXPECT_TRUE(options.coverage);
  EXPECT_TRUE(options.documents);
  EXPECT_EQ(options.password, ByteString("-secret"));  // a value may begin with "-"
  EXPECT_EQ(options.shardIndex, 2);
  EXPECT_EQ(options.shardCount, 5);
  EXPECT_FALSE(options.header);
  EXPECT_TRUE(options.quiet);
  EXPECT_EQ(options.paths, (std::vector<ByteString>{"a.pdf", "-", "--odd.pdf"}));

  // Parsing again into the same options object resets every field checked here to its default,
  // rather than keeping the JSON-lines values from the first parse.
  ASSERT_EQ(ParseScanOptions({"x.pdf"}, 8, options, error), TScanCommand::Run);
  EXPECT_EQ(options.jobs, 8);  // the processors
  EXPECT_EQ(options.format, TScanFormat::Csv);
  EXPECT_EQ(options.timeoutSeconds, 300);
  EXPECT_EQ(options.maxMemoryMb, 4096);
  EXPECT_EQ(options.sampleSize, 128);
  EXPECT_EQ(options.tolerance, 0);
  EXPECT_TRUE(options.header);
}

TEST(ScanOptions, RefusedValuesSayWhy) {
  const struct {
    std::vector<ByteString> arguments;
    const char* error;
  } cases[] = {
      {{}, "no PDF file or folder given"},
      {{"--jobs", "many", "a"}, "--jobs takes a number from 1 to 4096, not 'many'"},
      {{"--shard", "2", "a"}, "--shard takes K/N with 1 <= K <= N, not '2'"},
      {{"--timeout", "1e3", "a"}, "--timeout takes a positive number of seconds, not '1e3'"},
      {{"--timeout", "0", "a"}, "--timeout takes a positive number of seconds, not '0'"},
      {{"--quiet=yes", "a"}, "option --quiet takes no value"},
      {{"-x", "a"}, "unknown option -x"},
      {{"-qq", "a"}, "unknown option -qq"},
      {{"a", "--tolerance"}, "option --tolerance needs a value"},
  };
  for (const auto& c : cases) {
    TScanOptions options;
    ByteString error;
    // With a processor count of 1, each case must fail with exactly the given message. "-qq" shows
    // that short flags do not combine, and "--quiet=yes" shows that flags refuse an attached
    // value.
    EXPECT_EQ(ParseScanOptions(c.arguments, 1, options, error), TScanCommand::UsageError)
        << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(ScanDocuments, FoldersAreSearchedRecursivelyAndSorted) {
  TTempFolder folder;
  const std::string root = folder.Path();
  folder.Write("b.pdf", "");
  folder.Write("A.PDF", "");
  folder.Write("sub/c.Pdf", "");
  folder.Write("sub/deeper/d.pdf", "");
  folder.Write("sub/notes.txt", "");
  folder.Write("sub/pdf", "");
  std::filesystem::create_directories(root + "folder.pdf");  // a folder is no document
  folder.Write("elsewhere/e.pdf", "");
  // A link to a folder is not followed (it could lead in a circle); a link to a file is.
  std::filesystem::create_directory_symlink(root + "elsewhere", root + "sub/link");
  std::filesystem::create_symlink(root + "elsewhere/e.pdf", root + "linked.pdf");
  // Standard input, read for "-", gives one path per line. The empty line is skipped and the CR of
  // the CRLF ending is dropped.
  std::istringstream input(root + "sub/deeper/d.pdf\n\n" + root + "missing.pdf\r\n");
  const std::vector<ByteString> documents =
      FindScanDocuments({root, "-", root + "b.pdf", "-"}, input);
  // The list is sorted by byte, so "A.PDF" precedes "b.pdf", and it holds no duplicates although
  // b.pdf and d.pdf are each reached twice. Folders yield only names ending in ".pdf" in any case,
  // so notes.txt, "pdf" and the folder folder.pdf are left out. The folder path ends in "/", which
  // is why names are appended directly.
  EXPECT_EQ(documents, (std::vector<ByteString>{
                           root + "A.PDF",
                           root + "b.pdf",
                           root + "elsewhere/e.pdf",
                           root + "linked.pdf",
                           root + "missing.pdf",  // named, so it fails when processed
                           root + "sub/c.Pdf",
                           root + "sub/deeper/d.pdf",
                       }));
}

TEST(ScanDocuments, ShardsFollowAStableHash) {
  // FNV-1a test vectors: the hash must not change between versions, or machines would disagree.
  EXPECT_EQ(StablePathHash(""), 0xCBF29CE484222325u);
  EXPECT_EQ(StablePathHash("a"), 0xAF63DC4C8601EC8Cu);
  EXPECT_EQ(StablePathHash("foobar"), 0x85944171F73967E8u);
  int counts[3] = {};
  // Each of 300 paths must land in exactly one of three shards, and in the only shard when the
  // shard count is 1.
  for (int i = 0; i < 300; ++i) {
    const std::string path = "/archive/" + std::to_string(i) + ".pdf";
    int parts = 0;
    for (int k = 1; k <= 3; ++k) {
      if (InShard(path, k, 3)) {
        ++parts;
        ++counts[k - 1];
      }
    }
    EXPECT_EQ(parts, 1) << path;
    EXPECT_TRUE(InShard(path, 1, 1));
  }
  // An even split would put 100 paths in each shard.
  for (const int count : counts) {
    EXPECT_GT(count, 60);  // no part is starved
  }
}

}  // namespace
