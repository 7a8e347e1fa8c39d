#include "document/XRefReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/Objects.h"
#include "support/PdfFileWriter.h"

namespace {

struct TEntryReport {
  int32_t number;
  int64_t second;
  char letter;
  int64_t third;
  bool operator==(const TEntryReport&) const = default;
};

// A reader over `file` whose handlers record everything they are told.
class TRecordingReader {
 public:
  explicit TRecordingReader(const std::string& file) : file_(file), reader_(file_) {
    reader_.SetEntryHandler([this](int32_t number, int64_t second, char letter, int64_t third) {
      entries.push_back({number, second, letter, third});
    });
    reader_.SetTrailerHandler([this](const ByteString& text) { trailers.push_back(text); });
    reader_.SetSectionHandler([this](int64_t offset) { sections.push_back(offset); });
  }
  int32_t Read() { return reader_.ReadSection(reader_.FindStartXref()); }
  int32_t ReadAt(int64_t offset) { return reader_.ReadSection(offset); }
  TPDFXRefReader& Reader() { return reader_; }

  // The n-th trailer parsed back; nullptr when it is not a dictionary.
  int64_t TrailerInteger(size_t n, const char* key) {
    auto* dictionary = PDFCast<TPDFDictionary>(store_.ParseText(trailers.at(n)));
    return dictionary != nullptr ? dictionary->GetInteger(key, -1) : -1;
  }

  std::vector<TEntryReport> entries;
  std::vector<ByteString> trailers;
  std::vector<int64_t> sections;

 private:
  std::string file_;
  TPDFXRefReader reader_;
  TPDFStructure store_;
};

std::string TwoObjectTable(const std::string& entryEnd) {
  TPdfFileWriter pdf;
  pdf.Object(1, "<< /Type /Catalog >>");
  // Long enough that no " obj" shows in the window around a table start that is a bit off.
  pdf.Object(2, "(the second object, a string of some length)");
  pdf.XrefTable("/Root 1 0 R", entryEnd);
  return pdf.Text();
}

}  // namespace

TEST(XRefReader, FindStartXrefToleratesDamageAroundTheMarker) {
  struct TCase {
    const char* comment;
    std::string tail;
    int64_t expected;
  };
  const std::vector<TCase> cases = {
      {"plain", "startxref\n1234\n%%EOF\n", 1234},
      {"CR line ends", "startxref\r5678\r%%EOF\r", 5678},
      {"kilobytes of zeros after the marker", "startxref\n42\n%%EOF\n" + std::string(5000, '\0'),
       42},
      {"marker cut to %%E", "startxref\n77\n%%E", 77},
      {"comment after the offset", "startxref\n  99 % offset\n%%EOF", 99},
      {"last positive line counts", "startxref\n12\n34\n-5\nabc\n%%EOF", 34},
      {"incremental update: last startxref", "startxref\n10\n%%EOF\nxx startxref\n20\n%%EOF\n", 20},
      {"no end-of-file marker", "startxref\n55\n", 0},
      {"no startxref", "trailer\n55\n%%EOF", 0},
      {"offset not a number", "startxref\nx12\n%%EOF", 0},
  };
  for (const TCase& c : cases) {
    const std::string file = "%PDF-1.4\n" + std::string(3000, ' ') + c.tail;
    TPDFXRefReader reader(file);
    EXPECT_EQ(reader.FindStartXref(), c.expected) << c.comment;
  }
}

TEST(XRefReader, ReadBytesClampsToTheFile) {
  const std::string file = "0123456789";
  TPDFXRefReader reader(file);
  EXPECT_EQ(reader.ReadBytes(-5, 3), "012");
  EXPECT_EQ(reader.ReadBytes(8, 10), "89");
  EXPECT_EQ(reader.ReadBytes(4, 0), "");
  EXPECT_EQ(reader.ReadBytes(20, 5), "");
}

TEST(XRefReader, ClassicEntriesReadWithAnyLineEnd) {
  for (const std::string entryEnd : {"\r\n", " \n", " \r", "\n", "\r"}) {
    TPdfFileWriter pdf;
    pdf.Object(1, "<< /Type /Catalog >>");
    pdf.Object(2, "(two)", 3);
    pdf.XrefTable("/Root 1 0 R", entryEnd);
    TRecordingReader reader(pdf.Text());
    ASSERT_EQ(reader.Read(), 1);
    const std::vector<TEntryReport> expected = {
        {0, 0, 'f', 65535},
        {1, static_cast<int64_t>(pdf.Offset(1)), 'n', 0},
        {2, static_cast<int64_t>(pdf.Offset(2)), 'n', 3},
    };
    EXPECT_EQ(reader.entries, expected) << "entry end of " << entryEnd.size() << " bytes";
    ASSERT_EQ(reader.trailers.size(), 1u);
    EXPECT_EQ(reader.TrailerInteger(0, "Size"), 3);
  }
}

TEST(XRefReader, StartOffsetsOffByAFewBytesStillFindTheTable) {
  const std::string file = TwoObjectTable("\r\n");
  const auto xref = static_cast<int64_t>(file.find("xref\n"));
  for (const int64_t delta : {-10, -3, -1, 0, 2, 3}) {
    TRecordingReader reader(file);
    EXPECT_EQ(reader.ReadAt(xref + delta), 1) << "delta " << delta;
    EXPECT_EQ(reader.entries.size(), 3u) << "delta " << delta;
  }
  // Pointing at "startxref" is not a table.
  TRecordingReader atStartxref(file);
  EXPECT_EQ(atStartxref.ReadAt(static_cast<int64_t>(file.find("startxref"))), 0);
}

TEST(XRefReader, SubsectionHeadersEndTheTable) {
  struct TCase {
    const char* comment;
    const char* table;
    size_t entries;
  };
  const std::vector<TCase> cases = {
      {"0 0 ends the subsections", "xref\n0 1\n0000000000 65535 f\r\n0 0\ntrailer\n<< /Size 1 >>",
       1},
      {"a comment line ends them",
       "xref\n0 1\n0000000000 65535 f\r\n%comment 3 1\ntrailer\n<< /Size 1 >>", 1},
      {"a count larger than the entries stops at the trailer",
       "xref\n0 2147483647\n0000000000 65535 f\r\n0000000009 00000 n\r\ntrailer\n<< /Size 2 >>", 2},
      {"two subsections",
       "xref\n0 1\n0000000000 65535 f\r\n5 1\n0000000009 00000 n\r\n"
       "trailer\n<< /Size 6 >>",
       2},
  };
  for (const TCase& c : cases) {
    const std::string file = std::string("%PDF-1.4\n") + c.table + "\nstartxref\n9\n%%EOF\n";
    TRecordingReader reader(file);
    EXPECT_EQ(reader.Read(), 1) << c.comment;
    EXPECT_EQ(reader.entries.size(), c.entries) << c.comment;
  }
}

TEST(XRefReader, UnrecognisedSectionsFailTheChain) {
  struct TCase {
    const char* comment;
    std::string file;
  };
  const std::vector<TCase> cases = {
      {"offset at plain text", "%PDF-1.4\nhello world, no table here\nstartxref\n12\n%%EOF"},
      {"offset beyond the file", "%PDF-1.4\nstartxref\n99999\n%%EOF"},
      {"table without trailer",
       "%PDF-1.4\nxref\n0 1\n0000000000 65535 f\r\n0 0\nstartxref\n9\n%%EOF"},
      {"trailer without dictionary",
       "%PDF-1.4\nxref\n0 1\n0000000000 65535 f\r\ntrailer\nnothing\nstartxref\n9\n%%EOF"},
      {"object that is not a cross-reference stream",
       "%PDF-1.4\n1 0 obj\n<< /Type /Page >>\nendobj\nstartxref\n9\n%%EOF"},
  };
  for (const TCase& c : cases) {
    TRecordingReader reader(c.file);
    const int64_t start = reader.Reader().FindStartXref();
    EXPECT_EQ(reader.Read(), 0) << c.comment;
    ASSERT_EQ(reader.sections.size(), 2u) << c.comment;
    EXPECT_EQ(reader.sections[0], start) << c.comment;
    EXPECT_EQ(reader.sections[1], -start) << c.comment;
  }
}

TEST(XRefReader, SubsectionHeaderRunningIntoTheEndRaises) {
  const std::string file = "%PDF-1.4\nxref\n   ";
  TRecordingReader reader(file);
  EXPECT_THROW(reader.ReadAt(9), EParvellError);
}

TEST(XRefReader, PrevChainReportsNewestSectionFirst) {
  TPdfFileWriter pdf;
  pdf.Object(1, "<< /Type /Catalog >>");
  pdf.Object(2, "(old)");
  const size_t first = pdf.XrefTable("/Root 1 0 R");
  pdf.Object(2, "(new)");
  const size_t second = pdf.XrefTable("/Root 1 0 R /Prev " + std::to_string(first));
  TRecordingReader reader(pdf.Text());
  ASSERT_EQ(reader.Read(), 1);
  EXPECT_EQ(reader.sections,
            (std::vector<int64_t>{static_cast<int64_t>(second), static_cast<int64_t>(first)}));
  ASSERT_EQ(reader.entries.size(), 4u);
  EXPECT_EQ(reader.entries[0], (TEntryReport{2, static_cast<int64_t>(pdf.Offset(2)), 'n', 0}));
  EXPECT_EQ(reader.entries[3].number, 2);
  EXPECT_EQ(reader.trailers.size(), 2u);
  // A /Prev that fails fails the whole chain.
  std::string broken = pdf.Text();
  broken.replace(broken.rfind("/Prev " + std::to_string(first)), 6 + std::to_string(first).size(),
                 "/Prev 20");
  TRecordingReader brokenReader(broken);
  EXPECT_EQ(brokenReader.Read(), 0);
}

TEST(XRefReader, PrevLoopsEndTheChain) {
  // A section whose /Prev is its own offset, and two sections pointing at each other.
  TPdfFileWriter self;
  self.Object(1, "<< /Type /Catalog >>");
  const std::string selfText = self.Text();
  const size_t selfOffset = selfText.size();
  self.XrefTable("/Prev " + std::to_string(selfOffset));
  TRecordingReader selfReader(self.Text());
  EXPECT_EQ(selfReader.Read(), 1);
  EXPECT_EQ(selfReader.sections.size(), 1u);

  TPdfFileWriter pair;
  pair.Object(1, "<< /Type /Catalog >>");
  const size_t first = pair.XrefTable("/Prev 99999");
  pair.Object(2, "(x)");
  const size_t second = pair.XrefTable("/Prev " + std::to_string(first));
  std::string text = pair.Text();
  // Leading zeros keep the length, so no offset moves.
  std::string padded = std::to_string(second);
  padded.insert(0, 5 - padded.size(), '0');
  text.replace(text.find("99999"), 5, padded);
  TRecordingReader pairReader(text);
  EXPECT_EQ(pairReader.Read(), 1);
  EXPECT_EQ(pairReader.sections,
            (std::vector<int64_t>{static_cast<int64_t>(second), static_cast<int64_t>(first)}));
}

TEST(XRefReader, CrossReferenceStreamEntries) {
  // /W [1 2 1] without /Index covers objects 0 to /Size - 1; type 2 reports "c".
  std::string data;
  const unsigned char rows[][4] = {
      {0, 0, 0, 0xFF}, {1, 0x01, 0x2C, 0}, {2, 0, 7, 3}, {1, 0x00, 0x50, 2}, {9, 0xAA, 0xBB, 1}};
  for (const auto& row : rows) {
    data.append(reinterpret_cast<const char*>(row), 4);
  }
  data += std::string(1, '\x01') + std::string("\x00\x60", 2) + std::string(1, '\0');
  const std::string body = "7 0 obj\n<< /Type /XRef /Size 6 /W [1 2 1] /Root 1 0 R /Length " +
                           std::to_string(data.size()) + " >>\nstream\r\n" + data +
                           "\nendstream\nendobj\n";
  const std::string file = "%PDF-1.5\n" + body + "startxref\n9\n%%EOF\n";
  TRecordingReader reader(file);
  ASSERT_EQ(reader.Read(), 1);
  const std::vector<TEntryReport> expected = {
      {0, 0, 'f', 255},
      {1, 300, 'n', 0},
      {2, 7, 'c', 3},
      {3, 80, 'n', 2},
      // An unknown type reports blank fields and does not shift the entries after it.
      {4, 0, ' ', 0},
      {5, 96, 'n', 0},
  };
  EXPECT_EQ(reader.entries, expected);
  ASSERT_EQ(reader.trailers.size(), 1u);
  EXPECT_EQ(reader.TrailerInteger(0, "Size"), 6);
}

TEST(XRefReader, CrossReferenceStreamWithIndex) {
  TPdfFileWriter pdf("%PDF-1.5\n");
  pdf.Object(1, "<< /Type /Catalog >>");
  pdf.ObjectStream(5, {{3, "<< /A 1 >>"}, {4, "(four)"}});
  pdf.XrefStream(6, "/Root 1 0 R");
  TRecordingReader reader(pdf.Text());
  ASSERT_EQ(reader.Read(), 1);
  // /Index [0 2 3 4]: 0 free, 1 in use, 3 and 4 compressed, 5 and 6 in use.
  ASSERT_EQ(reader.entries.size(), 6u);
  EXPECT_EQ(reader.entries[2], (TEntryReport{3, 5, 'c', 0}));
  EXPECT_EQ(reader.entries[3], (TEntryReport{4, 5, 'c', 1}));
  EXPECT_EQ(reader.entries[5], (TEntryReport{6, static_cast<int64_t>(pdf.Offset(6)), 'n', 0}));
}

TEST(XRefReader, AbsurdStreamDictionariesReportNoEntriesAndEnd) {
  struct TCase {
    const char* comment;
    std::string dictionary;
    size_t entries;
  };
  const std::string data(12, '\x01');
  const std::vector<TCase> cases = {
      {"widths above 8 bytes", "/W [1 9 1]", 0},
      {"negative width", "/W [1 -2 1]", 0},
      {"all widths zero", "/W [0 0 0] /Index [0 2147483647]", 0},
      {"only two widths", "/W [1 2]", 0},
      {"index far larger than the data", "/W [1 2 1] /Index [0 2147483647]", 3},
      {"index near the largest object number", "/W [1 2 1] /Index [2147483646 10]", 2},
      {"first width zero: type 1", "/W [0 3 1]", 3},
  };
  for (const TCase& c : cases) {
    const std::string file = "%PDF-1.5\n1 0 obj\n<< /Type /XRef /Size 2147483647 " + c.dictionary +
                             " /Length 12 >>\nstream\n" + data +
                             "\nendstream\nendobj\nstartxref\n9\n%%EOF\n";
    TRecordingReader reader(file);
    EXPECT_EQ(reader.Read(), 1) << c.comment;
    EXPECT_EQ(reader.entries.size(), c.entries) << c.comment;
  }
}

TEST(XRefReader, HybridFileReadsTheStreamBeforeThePrevChain) {
  TPdfFileWriter pdf("%PDF-1.5\n");
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  const size_t older = pdf.XrefTable("/Root 1 0 R");
  pdf.ObjectStream(5, {{2, "<< /Type /Pages /Kids [] /Count 0 >>"}});
  const size_t stream = pdf.XrefStream(6, "");
  pdf.Object(3, "(newest)");
  const size_t newest = pdf.XrefTable("/Root 1 0 R /XRefStm " + std::to_string(stream) + " /Prev " +
                                      std::to_string(older));
  TRecordingReader reader(pdf.Text());
  ASSERT_EQ(reader.Read(), 1);
  EXPECT_TRUE(reader.Reader().HybridSeen());
  EXPECT_EQ(reader.sections,
            (std::vector<int64_t>{static_cast<int64_t>(newest), static_cast<int64_t>(stream),
                                  static_cast<int64_t>(older)}));
  EXPECT_EQ(reader.entries.front().number, 3);
}

TEST(XRefReader, ManyChainedSectionsAreReadWithoutRecursion) {
  TPdfFileWriter pdf;
  pdf.Object(1, "<< /Type /Catalog >>");
  size_t previous = pdf.XrefTable("");
  for (int i = 0; i < 3000; ++i) {
    pdf.Object(2, "(" + std::to_string(i) + ")");
    previous = pdf.XrefTable("/Prev " + std::to_string(previous));
  }
  TRecordingReader reader(pdf.Text());
  EXPECT_EQ(reader.Read(), 1);
  EXPECT_EQ(reader.sections.size(), 3001u);
}
