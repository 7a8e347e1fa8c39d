// The store of fontconfig's answers: what it keeps, when it forgets, and what the programs do
// with it from run to run.
#include "font/PlatformFontAnswers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/PdfBuilder.h"
#include "support/TempFolder.h"

namespace {

const std::vector<std::pair<ByteString, ByteString>> kEnvironment = {{"HOME", "/home/someone"},
                                                                     {"LANG", "\x01"}};

TFontconfigStamp StampOver(const std::vector<ByteString>& paths, const ByteString& version = "1") {
  return {version, kEnvironment, StampPaths(paths)};
}

TPlatformFontLocation Liberation() {
  return {"/usr/share/fonts/LiberationSans-Regular.ttf", "Liberation Sans", "TrueType", 0};
}

// A store at `file` holding one answer of each kind, recorded under a stamp of `paths`.
void RecordAll(const std::string& file, const std::vector<ByteString>& paths) {
  TPlatformFontAnswers answers(file, "1", kEnvironment);
  const TFontconfigStamp stamp = StampOver(paths);
  answers.RecordFamilies({"DejaVu Sans", "IPAGothic"}, stamp);
  answers.RecordAlias("Arial", true, stamp);
  answers.RecordAlias("Cambria", false, stamp);
  answers.RecordLocation("--Arial", Liberation(), stamp);
  answers.RecordLocation("b-Nothing", std::nullopt, stamp);
}

bool KeepsAnswers(const TPlatformFontAnswers& answers) {
  return answers.Families().has_value() && answers.AliasListed("Arial").has_value();
}

TEST(PlatformFontAnswers, AnswersComeBackWhileTheStampHolds) {
  TTempFolder folder;
  const std::string conf = folder.Write("fonts.conf", "<fontconfig/>");
  const std::string file = folder.Path() + "cache/tinctor/platform-fonts";
  RecordAll(file, {conf, folder.Path() + "missing"});

  const TPlatformFontAnswers answers(file, "1", kEnvironment);
  ASSERT_TRUE(answers.Families().has_value());
  EXPECT_EQ(*answers.Families(), (std::vector<ByteString>{"DejaVu Sans", "IPAGothic"}));
  EXPECT_EQ(answers.AliasListed("Arial"), std::optional<bool>(true));
  EXPECT_EQ(answers.AliasListed("Cambria"), std::optional<bool>(false));
  EXPECT_FALSE(answers.AliasListed("Symbol").has_value());
  ASSERT_TRUE(answers.Location("--Arial").has_value());
  EXPECT_EQ(*answers.Location("--Arial"), std::optional<TPlatformFontLocation>(Liberation()));
  ASSERT_TRUE(answers.Location("b-Nothing").has_value());
  EXPECT_FALSE(answers.Location("b-Nothing")->has_value());
  EXPECT_FALSE(answers.Location("-iArial").has_value());
  // The file is the user's own.
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(PlatformFontAnswers, AnyChangeOfTheStampForgetsEverything) {
  const struct {
    const char* name;
    void (*change)(const std::string& conf, const std::string& missing);
    ByteString version;
    std::vector<std::pair<ByteString, ByteString>> environment;
  } cases[] = {
      {"nothing changed", [](const std::string&, const std::string&) {}, "1", kEnvironment},
      {"a configuration file rewritten",
       [](const std::string& conf, const std::string&) {
         std::ofstream(conf) << "<fontconfig><dir>/x</dir></fontconfig>";
       },
       "1", kEnvironment},
      {"same size, new time",
       [](const std::string& conf, const std::string&) {
         const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
         utimensat(AT_FDCWD, conf.c_str(), times, 0);
       },
       "1", kEnvironment},
      {"a configuration file removed",
       [](const std::string& conf, const std::string&) { unlink(conf.c_str()); }, "1",
       kEnvironment},
      {"a missing path appeared",
       [](const std::string&, const std::string& missing) { mkdir(missing.c_str(), 0700); }, "1",
       kEnvironment},
      {"another way of asking", [](const std::string&, const std::string&) {}, "2", kEnvironment},
      {"another environment",
       [](const std::string&, const std::string&) {},
       "1",
       {{"HOME", "/home/someone"}, {"LANG", "de_DE.UTF-8"}}},
  };
  for (const auto& c : cases) {
    TTempFolder folder;
    const std::string conf = folder.Write("fonts.conf", "<fontconfig/>");
    const std::string missing = folder.Path() + "fonts";
    const std::string file = folder.Path() + "platform-fonts";
    RecordAll(file, {conf, missing});
    c.change(conf, missing);
    const TPlatformFontAnswers answers(file, c.version, c.environment);
    EXPECT_EQ(KeepsAnswers(answers), std::string(c.name) == "nothing changed") << c.name;
  }
}

TEST(PlatformFontAnswers, DamagedFilesKeepNothing) {
  TTempFolder folder;
  const std::string file = folder.Path() + "platform-fonts";
  // The stamp looks at a folder of its own: the one that holds the store changes as it is written.
  const std::string stamped = folder.Write("stamped/fonts.conf", "<fontconfig/>");
  RecordAll(file, {stamped});
  const std::string good = TTempFolder::Read(file);
  ASSERT_TRUE(KeepsAnswers(TPlatformFontAnswers(file, "1", kEnvironment)));

  const std::string familiesLine = "families\t2\n";
  const size_t families = good.find(familiesLine);
  ASSERT_NE(families, std::string::npos);
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"cut in the middle of a line", good.substr(0, good.size() - 3)},
      {"another header", "tinctor platform font answers 2" + good.substr(good.find('\n'))},
      {"an unknown line", good + "colour\tred\n"},
      {"a bad number", good + "location\t--X\t1\t/a\tA\tCFF\tone\n"},
      {"a bad flag", good + "alias\tX\t2\n"},
      {"fewer families than counted",
       good.substr(0, families) + "families\t3\n" + good.substr(families + familiesLine.size())},
      {"a second family list", good + "families\t0\n"},
      {"binary noise", std::string("\0\xff\n\t\t\n", 6)},
      {"larger than the limit",
       good + std::string(static_cast<size_t>(TPlatformFontAnswers::kMaxFileSize), '#')},
  };
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    const TPlatformFontAnswers answers(file, "1", kEnvironment);
    EXPECT_FALSE(answers.Families().has_value()) << c.name;
    EXPECT_FALSE(answers.AliasListed("Arial").has_value()) << c.name;
    EXPECT_FALSE(answers.Location("--Arial").has_value()) << c.name;
  }
}

TEST(PlatformFontAnswers, WhatCannotBeStoredIsAskedAgain) {
  TTempFolder folder;
  const std::string file = folder.Path() + "platform-fonts";
  const std::string stamped = folder.Write("stamped/fonts.conf", "<fontconfig/>");
  const TFontconfigStamp stamp = StampOver({stamped});
  {
    TPlatformFontAnswers answers(file, "1", kEnvironment);
    answers.RecordAlias("Tab\tName", true, stamp);
    answers.RecordAlias("Line\nName", true, stamp);
    answers.RecordLocation("--Odd", TPlatformFontLocation{"/fonts/a\tb.ttf", "A", "CFF", 0}, stamp);
    answers.RecordAlias("Arial", true, stamp);
  }
  {
    TPlatformFontAnswers answers(file, "1", kEnvironment);
    EXPECT_EQ(answers.AliasListed("Arial"), std::optional<bool>(true));
    EXPECT_FALSE(answers.AliasListed("Tab\tName").has_value());
    EXPECT_FALSE(answers.AliasListed("Line\nName").has_value());
    EXPECT_FALSE(answers.Location("--Odd").has_value());
    // Answers under another stamp replace those kept under the first.
    answers.RecordAlias("Symbol", true, StampOver({stamped}, "2"));
  }
  EXPECT_FALSE(TPlatformFontAnswers(file, "1", kEnvironment).AliasListed("Symbol").has_value());
  const TPlatformFontAnswers second(file, "2", kEnvironment);
  EXPECT_EQ(second.AliasListed("Symbol"), std::optional<bool>(true));
  EXPECT_FALSE(second.AliasListed("Arial").has_value());

  // A stamp path that cannot be written keeps the file away altogether.
  const std::string other = folder.Path() + "other";
  TPlatformFontAnswers answers(other, "1", kEnvironment);
  answers.RecordAlias("Arial", true, StampOver({folder.Path() + "new\nline"}));
  EXPECT_NE(access(other.c_str(), F_OK), 0);
}

// ---- The programs from run to run ----

int RunTinctor(const std::string& environment, const std::string& pdf, const std::string& csv) {
  const std::string command = environment + " '" + std::string(TINCTOR_BINARY_DIR) + "/tinctor' '" +
                              pdf + "' E '" + csv + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Verdict(const std::string& csv) {
  const std::string line = TTempFolder::Read(csv);
  const size_t end = line.rfind(';');
  const size_t start = line.rfind(';', end - 1);
  return start == std::string::npos ? line : line.substr(start + 1, end - start - 1);
}

// Overwrites a file in place with `text` padded to its old size, keeping its inode and times,
// so that nothing a stamp looks at changes.
void ReplaceUnseen(const std::string& path, std::string text) {
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  ASSERT_LE(text.size(), static_cast<size_t>(before.st_size));
  text.resize(static_cast<size_t>(before.st_size), ' ');
  {
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out << text;
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(PlatformFontAnswers, LaterRunsTakeTheAnswersUntilTheConfigurationChanges) {
  TTempFolder folder;
  // Red text in a font the document does not embed: "color" only when a platform font draws it.
  const std::string pdf = folder.Write(
      "red-text.pdf",
      PageDocument("BT 1 0 0 rg /F1 48 Tf 20 80 Td (Hello) Tj ET",
                   "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"));
  // A configuration of this test's own that reads the system's; later made to find no fonts.
  const std::string conf =
      folder.Write("config/fonts.conf",
                   "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                   "  <include ignore_missing=\"no\">/etc/fonts/fonts.conf</include>\n"
                   "</fontconfig>\n");
  const std::string environment =
      "XDG_CACHE_HOME='" + folder.Path() + "cache' FONTCONFIG_FILE='" + conf + "'";
  const std::string csv = folder.Path() + "out.csv";
  const std::string store = folder.Path() + "cache/tinctor/platform-fonts";

  ASSERT_EQ(RunTinctor(environment, pdf, csv), 0);
  EXPECT_EQ(Verdict(csv), "color");
  ASSERT_EQ(access(store.c_str(), F_OK), 0);

  // fontconfig, if started, would now find no font at all; the stamp cannot see the change, so
  // the next run draws with the answers kept.
  ReplaceUnseen(conf, "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
  ASSERT_EQ(RunTinctor(environment, pdf, csv), 0);
  EXPECT_EQ(Verdict(csv), "color");

  // A configuration file with a new time: the answers are asked again, and nothing draws.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ASSERT_EQ(utimensat(AT_FDCWD, conf.c_str(), times, 0), 0);
  ASSERT_EQ(RunTinctor(environment, pdf, csv), 0);
  EXPECT_EQ(Verdict(csv), "bw/gray");
}

}  // namespace
