#include "document/Document.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "document/PageTree.h"
#include "document/SecurityHandler.h"
#include "filters/FilterChain.h"
#include "objects/Objects.h"
#include "support/Damage.h"
#include "support/Fixtures.h"
#include "support/PdfFileWriter.h"

namespace {

std::string Fixture(const std::string& name) {
  return ReadFixture(name);
}

// The value of a string object, or "<none>".
std::string StringValue(TPDFObject* object) {
  const auto* string = PDFCast<TPDFString>(object);
  return string != nullptr ? string->Value() : "<none>";
}

std::string StreamData(TPDFObject* object) {
  const auto* stream = PDFCast<TPDFStream>(object);
  return stream != nullptr ? stream->Data() : "<none>";
}

// Catalog 1, page tree 2 with one page 3, then `extra` (number, body) objects.
TPdfFileWriter OnePageWriter(const std::string& header = "%PDF-1.4\n") {
  TPdfFileWriter pdf(header);
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>");
  return pdf;
}

}  // namespace

TEST(Document, LoadsObjectsOnDemand) {
  TPdfFileWriter pdf = OnePageWriter();
  pdf.Object(4, "(four)");
  pdf.Stream(5, "/Filter /ASCIIHexDecode", "48656C6C6F>");
  pdf.XrefTable("/Root 1 0 R /Info 4 0 R");
  TPDFDocument document;
  ASSERT_TRUE(document.ReadDocument(pdf.Text()));
  EXPECT_EQ(document.Version(), "1.4");
  EXPECT_EQ(document.PageTree().TotalPages(), 1);
  EXPECT_FALSE(document.FindEntry(4)->Loaded());
  EXPECT_EQ(StringValue(document.LookupObject(4)), "four");
  EXPECT_TRUE(document.FindEntry(4)->Loaded());
  auto* stream = PDFCast<TPDFStream>(document.LookupObject(5));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(DecodeStreamFilters(*stream), "Hello");
  EXPECT_EQ(stream->ObjectNumber(), 5);
  EXPECT_EQ(document.LookupObject(99), nullptr);
  EXPECT_EQ(document.FindEntry(99), nullptr);
  // References resolve through the document.
  EXPECT_EQ(document.PagesRoot(), document.LookupObject(2));
}

TEST(Document, HeaderAndLeadingJunk) {
  TPdfFileWriter pdf = OnePageWriter();
  pdf.XrefTable("/Root 1 0 R");
  const std::string good = pdf.Text();
  struct TCase {
    const char* comment;
    std::string file;
    bool loads;
    const char* version;
  };
  std::string noHeader = good;
  noHeader.replace(0, 5, "%XYZ-");
  std::string twoPoints = good;
  twoPoints.replace(5, 3, "1.4.2");
  const std::vector<TCase> cases = {
      {"200 bytes of mail header", std::string(200, 'm') + "\n" + good, true, "1.4"},
      {"3000 bytes of junk: header outside the first 1024 bytes", std::string(3000, 'j') + good,
       true, "1.4"},
      {"no %PDF- anywhere", noHeader, false, ""},
      {"version with two points", twoPoints, false, ""},
      {"empty file", "", false, ""},
  };
  for (const TCase& c : cases) {
    TPDFDocument document;
    EXPECT_EQ(document.ReadDocument(c.file), c.loads) << c.comment;
    EXPECT_EQ(document.Version(), c.version) << c.comment;
    EXPECT_FALSE(document.NoPageTree()) << c.comment;
    if (c.loads) {
      EXPECT_EQ(document.PageTree().TotalPages(), 1) << c.comment;
    }
  }
}

TEST(Document, PostScriptHeaderGivesTheVersion) {
  // The offsets of this file count from its own start, so the header line is part of it.
  TPdfFileWriter pdf = OnePageWriter("%!PS-Adobe-3.0 PDF-1.3\n");
  pdf.XrefTable("/Root 1 0 R");
  TPDFDocument document;
  ASSERT_TRUE(document.ReadDocument(pdf.Text()));
  EXPECT_EQ(document.Version(), "1.3");
}

TEST(Document, CatalogWithoutPageTreeIsReportedApart) {
  struct TCase {
    const char* comment;
    std::string trailer;
    std::string catalog;
  };
  const std::vector<TCase> cases = {
      {"catalog without /Pages", "/Root 1 0 R", "<< /Type /Catalog >>"},
      {"/Pages not a dictionary", "/Root 1 0 R", "<< /Type /Catalog /Pages 9 0 R >>"},
      {"no /Root", "", "<< /Type /Catalog /Pages 2 0 R >>"},
      {"/Root not a dictionary", "/Root 2 0 R", "<< >>"},
  };
  for (const TCase& c : cases) {
    TPdfFileWriter pdf;
    pdf.Object(1, c.catalog);
    pdf.Object(2, "[1 2 3]");
    pdf.XrefTable(c.trailer);
    TPDFDocument document;
    EXPECT_FALSE(document.ReadDocument(pdf.Text())) << c.comment;
    EXPECT_TRUE(document.NoPageTree()) << c.comment;
    EXPECT_EQ(document.PageTree().TotalPages(), 0) << c.comment;
  }
  // A following good load clears the flag.
  TPdfFileWriter good = OnePageWriter();
  good.XrefTable("/Root 1 0 R");
  TPDFDocument document;
  EXPECT_FALSE(document.ReadDocument(std::string("%PDF-1.4\nxref\n")));
  EXPECT_FALSE(document.NoPageTree());
  ASSERT_TRUE(document.ReadDocument(good.Text()));
  EXPECT_FALSE(document.NoPageTree());
}

TEST(Document, FirstEntryNumberedOneTooHighIsRenumbered) {
  // The table's only subsection starts at 1: the free head counts as object 1, so the catalog
  // written as "1 0 obj" is listed as object 2, and so on.
  TPdfFileWriter pdf = OnePageWriter();
  std::string text = pdf.Text();
  const size_t xref = text.size();
  text += "xref\n1 4\n0000000000 65535 f\r\n";
  for (const int number : {1, 2, 3}) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", pdf.Offset(number));
    text += entry;
  }
  text += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  TPDFDocument document;
  ASSERT_TRUE(document.ReadDocument(text));
  EXPECT_EQ(document.PageTree().TotalPages(), 1);
  EXPECT_EQ(document.Catalog()->TypeName(), "Catalog");
  EXPECT_EQ(document.PageTree().CurrentPage(), document.LookupObject(3));
  EXPECT_EQ(document.PageTree().MeasureWidth(), 200.0);
}

TEST(Document, StreamLengthRepair) {
  const std::string data(40, 'x');
  struct TCase {
    const char* comment;
    long lengthDelta;
    bool isStream;
    size_t length;
  };
  const std::vector<TCase> cases = {
      {"exact", 0, true, 40},
      // Too short: the bytes run up to "endstream" (the line end before it included).
      {"10 bytes too short", -10, true, 41},
      {"10 bytes too long", 10, false, 0},
      {"negative", -100, true, 41},
  };
  for (const TCase& c : cases) {
    TPdfFileWriter pdf = OnePageWriter();
    pdf.Stream(4, "", data, c.lengthDelta);
    pdf.XrefTable("/Root 1 0 R");
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocument(pdf.Text())) << c.comment;
    TPDFObject* object = document.LookupObject(4);
    auto* stream = PDFCast<TPDFStream>(object);
    EXPECT_EQ(stream != nullptr, c.isStream) << c.comment;
    if (stream != nullptr) {
      EXPECT_EQ(stream->Data().size(), c.length) << c.comment;
      EXPECT_EQ(stream->Dictionary().GetInteger("Length", -1), static_cast<int32_t>(c.length));
    } else {
      EXPECT_NE(PDFCast<TPDFDictionary>(object), nullptr) << c.comment;
    }
  }
}

TEST(Document, IndirectAndSelfReferringLengths) {
  TPdfFileWriter pdf = OnePageWriter();
  pdf.Object(4, "<< /Length 5 0 R >>\nstream\nabcdef\nendstream");
  pdf.Object(5, "6");
  pdf.Object(6, "<< /Length 6 0 R >>\nstream\nabcdef\nendstream");
  pdf.Object(7, "<< /Length 8 0 R >>\nstream\nabcdef\nendstream");
  pdf.Object(8, "<< /Length 7 0 R >>\nstream\nabcdef\nendstream");
  pdf.XrefTable("/Root 1 0 R");
  TPDFDocument document;
  ASSERT_TRUE(document.ReadDocument(pdf.Text()));
  EXPECT_EQ(StreamData(document.LookupObject(4)), "abcdef");
  // A /Length that refers to its own stream, or to a stream that refers back: no stream, no
  // endless recursion.
  EXPECT_NE(PDFCast<TPDFDictionary>(document.LookupObject(6)), nullptr);
  EXPECT_EQ(PDFCast<TPDFStream>(document.LookupObject(7)), nullptr);
}

TEST(Document, LongChainsOfNestedLoadsStayBounded) {
  // Each stream's /Length is the next stream: loading the first would nest 30000 loads deep.
  TPdfFileWriter pdf = OnePageWriter();
  const int first = 10;
  const int last = first + 30000;
  for (int number = first; number < last; ++number) {
    pdf.Object(number,
               "<< /Length " + std::to_string(number + 1) + " 0 R >>\nstream\nab\nendstream");
  }
  pdf.Object(last, "2");
  pdf.XrefTable("/Root 1 0 R");
  TPDFDocument document;
  ASSERT_TRUE(document.ReadDocument(pdf.Text()));
  // Only the last stream has a number for its length; the walk down from the first one ends at
  // the nesting limit without exhausting the stack.
  EXPECT_NE(PDFCast<TPDFDictionary>(document.LookupObject(first)), nullptr);
  EXPECT_EQ(StreamData(document.LookupObject(last - 1)), "ab");
  EXPECT_NE(PDFCast<TPDFDictionary>(document.LookupObject(last - 2)), nullptr);
}

TEST(Document, EntriesPointingAtTheWrongPlaceAreFoundByScanning) {
  TPdfFileWriter pdf = OnePageWriter();
  pdf.Object(4, "(four)");
  pdf.Object(5, "(five)");
  pdf.Object(6, "(six)", 2);
  pdf.Object(7, "(seven)");
  const size_t xref = pdf.XrefTable("/Root 1 0 R");
  std::string text = pdf.Text();
  // The table's entries are 20 bytes each after "xref\n0 8\n".
  ASSERT_EQ(text.compare(xref, 9, "xref\n0 8\n"), 0);
  const auto entryOf = [&](int number) { return xref + 9 + 20 * static_cast<size_t>(number); };
  const auto offsetText = [](size_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "%010zu", offset);
    return std::string(text);
  };
  // Object 4's entry points at object 5, object 5's into the middle of its text, object 6's
  // generation disagrees with its header, object 7's lies past the end of the file.
  text.replace(entryOf(4), 10, offsetText(pdf.Offset(5)));
  text.replace(entryOf(5), 10, offsetText(pdf.Offset(5) + 9));
  text.replace(entryOf(6) + 11, 5, "00001");
  text.replace(entryOf(7), 10, "9999999999");
  // Object 8's entry points at object 4, and no "8 0 obj" exists anywhere.
  text.replace(xref, 9, "xref\n0 9\n");
  text.insert(entryOf(8), offsetText(pdf.Offset(4)) + " 00000 n\r\n");
  TPDFDocument document;
  ASSERT_TRUE(document.ReadDocument(text));
  EXPECT_FALSE(document.Rebuilt());
  EXPECT_EQ(StringValue(document.LookupObject(4)), "four");
  EXPECT_EQ(StringValue(document.LookupObject(5)), "five");
  EXPECT_EQ(StringValue(document.LookupObject(6)), "six");
  EXPECT_EQ(StringValue(document.LookupObject(7)), "seven");
  EXPECT_EQ(document.LookupObject(4)->ObjectNumber(), 4);
  // The object keeps the generation its header gives.
  EXPECT_EQ(document.FindEntry(6)->Generation(), 2);
  EXPECT_EQ(document.FindEntry(4)->Offset(), static_cast<int64_t>(pdf.Offset(4)));
  EXPECT_EQ(document.LookupObject(8)->Kind(), TPDFKind::Null);
  EXPECT_EQ(document.LookupObject(8)->ObjectNumber(), 8);
}

TEST(Document, ObjectKeywordMayBeGluedToTheObject) {
  TPdfFileWriter pdf = OnePageWriter();
  pdf.Raw("4 0 obj<</A 1>>endobj\n5 0 obj[1 2]endobj\n6 0 objx (no) endobj\n");
  std::string text = pdf.Text();
  const size_t four = text.find("4 0 obj");
  const size_t five = text.find("5 0 obj");
  const size_t six = text.find("6 0 objx");
  const size_t xref = text.size();
  text += "xref\n0 7\n0000000000 65535 f\r\n";
  for (const size_t offset : {pdf.Offset(1), pdf.Offset(2), pdf.Offset(3), four, five, six}) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", offset);
    text += entry;
  }
  text += "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  TPDFDocument document;
  ASSERT_TRUE(document.ReadDocument(text));
  EXPECT_NE(PDFCast<TPDFDictionary>(document.LookupObject(4)), nullptr);
  EXPECT_NE(PDFCast<TPDFArray>(document.LookupObject(5)), nullptr);
  EXPECT_EQ(document.LookupObject(6)->Kind(), TPDFKind::Null);
}

TEST(Document, FreedInNewerSectionStillLoadsFromOlder) {
  TPdfFileWriter pdf = OnePageWriter();
  pdf.Object(7, "(seven)");
  const size_t first = pdf.XrefTable("/Root 1 0 R");
  std::string text = pdf.Text();
  const size_t update = text.size();
  text += "xref\n7 1\n0000000000 00001 f\r\ntrailer\n<< /Size 8 /Root 1 0 R /Prev " +
          std::to_string(first) + " >>\nstartxref\n" + std::to_string(update) + "\n%%EOF\n";
  TPDFDocument document;
  ASSERT_TRUE(document.ReadDocument(text));
  EXPECT_EQ(StringValue(document.LookupObject(7)), "seven");
  EXPECT_EQ(document.SectionOffsets(),
            (std::vector<int64_t>{static_cast<int64_t>(update), static_cast<int64_t>(first)}));
}

TEST(Document, NewestEntryAndNewestTrailerWin) {
  TPdfFileWriter pdf = OnePageWriter();
  pdf.Object(4, "(old)");
  const size_t first = pdf.XrefTable("/Root 1 0 R /Info 4 0 R");
  pdf.Object(4, "(new)");
  pdf.XrefTable("/Root 1 0 R /Prev " + std::to_string(first) + " /Extra 1");
  TPDFDocument document;
  ASSERT_TRUE(document.ReadDocument(pdf.Text()));
  EXPECT_EQ(StringValue(document.LookupObject(4)), "new");
  EXPECT_EQ(document.Trailer().GetInteger("Extra", 0), 1);
  // /Prev describes the file, not the document.
  EXPECT_EQ(document.Trailer().IndexOf("Prev"), -1);
}

TEST(Document, ObjectStreams) {
  TPdfFileWriter pdf("%PDF-1.5\n");
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.ObjectStream(10, {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 20] >>"},
                        {4, "(compressed)"}});
  pdf.XrefStream(11, "/Root 1 0 R");
  std::string text = pdf.Text();
  TPDFDocument document;
  ASSERT_TRUE(document.ReadDocument(text));
  EXPECT_EQ(document.PageTree().TotalPages(), 1);
  EXPECT_EQ(document.PageTree().MeasureHeight(), 20.0);
  EXPECT_EQ(StringValue(document.LookupObject(4)), "compressed");
  TPDFIndObj* four = document.FindEntry(4);
  ASSERT_NE(four, nullptr);
  EXPECT_TRUE(four->Compressed());
  EXPECT_EQ(four->ObjectStreamNumber(), 10);
  EXPECT_EQ(four->ObjectStreamIndex(), 2);
  EXPECT_TRUE(four->Decrypted());
  auto* objectStream = PDFCast<TPDFStream>(document.LookupObject(10));
  ASSERT_NE(objectStream, nullptr);
  ASSERT_NE(objectStream->ObjectStreamCache(), nullptr);
  EXPECT_EQ(objectStream->ObjectStreamCache()->count, 3);
}

TEST(Document, BrokenCompressedEntriesGiveNull) {
  TPdfFileWriter pdf("%PDF-1.5\n");
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  pdf.ObjectStream(10, {{4, "(four)"}});
  pdf.Object(12, "(not a stream)");
  pdf.XrefStream(11, "/Root 1 0 R");
  // Hand-made compressed entries: (number, object stream, index).
  std::string text = pdf.Text();
  const size_t update = text.size();
  std::string rows;
  const auto row = [&](int type, int field2, int field3) {
    rows += static_cast<char>(type);
    rows += static_cast<char>((field2 >> 8) & 0xFF);
    rows += static_cast<char>(field2 & 0xFF);
    rows += static_cast<char>(field3);
  };
  row(2, 10, 1);  // 5: index beyond /N
  row(2, 12, 0);  // 6: in an object that is not an object stream
  row(2, 13, 0);  // 7: in an object stream that is itself compressed into 13
  row(2, 7, 0);   // 8: in object 7
  row(2, 10, 0);  // 9: listed in the pair table as 4, not 9
  row(2, 13, 0);  // 13: in itself
  text += "14 0 obj\n<< /Type /XRef /Size 15 /W [1 2 1] /Index [5 5 13 1] /Root 1 0 R /Prev " +
          std::to_string(pdf.Offset(11)) + " /Length " + std::to_string(rows.size()) +
          " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(update) +
          "\n%%EOF\n";
  TPDFDocument document;
  ASSERT_TRUE(document.ReadDocument(text));
  EXPECT_EQ(StringValue(document.LookupObject(4)), "four");
  for (const int number : {5, 6, 7, 8, 9, 13}) {
    TPDFObject* object = document.LookupObject(number);
    ASSERT_NE(object, nullptr) << number;
    EXPECT_EQ(object->Kind(), TPDFKind::Null) << number;
  }
}

TEST(Document, AbsurdNumbersAndLoopsEndInBoundedTime) {
  // A /Prev that points back at the newest section, an entry with an object number beyond the
  // largest an index may hold, and an absurd /Size.
  TPdfFileWriter pdf = OnePageWriter();
  const size_t first = pdf.XrefTable("/Root 1 0 R /Size 2147483647 /Prev 99999");
  std::string text = pdf.Text();
  std::string padded = std::to_string(first);
  padded.insert(0, 5 - padded.size(), '0');
  text.replace(text.find("99999"), 5, padded);
  const size_t update = text.size();
  text +=
      "xref\n2147483000 2\n0000000009 00000 n\r\n0000000009 00000 n\r\ntrailer\n<< /Size 5 "
      "/Root 1 0 R /Prev " +
      std::to_string(first) + " >>\nstartxref\n" + std::to_string(update) + "\n%%EOF\n";
  TPDFDocument document;
  ASSERT_TRUE(document.ReadDocument(text));
  EXPECT_EQ(document.PageTree().TotalPages(), 1);
  EXPECT_EQ(document.HighestObjectNumber(), 3);
  EXPECT_EQ(document.FindEntry(2147483000), nullptr);
}

TEST(Document, MoreEntriesThanTheFileCanHoldFailTheLoad) {
  // Compressed entries in a small compressed cross-reference stream: a few thousand are fine,
  // two million in a few kilobytes of file are refused before they fill memory.
  const auto file = [](int entries) {
    std::string rows;
    for (int i = 0; i < entries; ++i) {
      rows += std::string("\x02\x00\x00", 3);
    }
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string data(size, '\0');
    compress2(reinterpret_cast<Bytef*>(data.data()), &size,
              reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()), 9);
    data.resize(size);
    return "%PDF-1.5\n1 0 obj\n<< /Type /XRef /Size " + std::to_string(entries) +
           " /W [1 1 1] /Filter /FlateDecode /Root 2 0 R /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n9\n%%EOF\n";
  };
  TPDFDocument few;
  EXPECT_FALSE(few.ReadDocument(file(2000)));
  EXPECT_TRUE(few.NoPageTree());
  TPDFDocument many;
  EXPECT_FALSE(many.ReadDocument(file(2000000)));
  EXPECT_FALSE(many.NoPageTree());
}

TEST(Document, AddObjectNumbersAfterTheLargest) {
  TPdfFileWriter pdf = OnePageWriter();
  pdf.Object(9, "(nine)");
  pdf.XrefTable("/Root 1 0 R");
  TPDFDocument document;
  ASSERT_TRUE(document.ReadDocument(pdf.Text()));
  // Selecting page 1 added nothing: the new object follows the file's largest number.
  EXPECT_EQ(document.LookupObject(10), nullptr);
  TPDFDictionary* added = document.Store().NewDictionary();
  TPDFIndRef* reference = document.AddObjectRef(*added);
  EXPECT_EQ(reference->ReferencedNumber(), 10);
  EXPECT_EQ(added->ObjectNumber(), 10);
  EXPECT_TRUE(added->Indirect());
  EXPECT_EQ(document.LookupObject(10), added);
  EXPECT_EQ(document.Trailer().GetInteger("Size", 0), 11);
  EXPECT_EQ(StringValue(document.LookupObject(9)), "nine");
}

TEST(Document, CatalogAndInfoAreMadeWhenMissing) {
  TPDFDocument document;
  TPDFDictionary* catalog = document.Catalog();
  ASSERT_NE(catalog, nullptr);
  EXPECT_EQ(document.Catalog(), catalog);
  EXPECT_EQ(document.PagesRoot(), nullptr);
  TPDFDictionary* info = document.InfoDictionary();
  EXPECT_EQ(document.InfoDictionary(), info);
  EXPECT_NE(catalog, info);
}

TEST(Document, BlankDocument) {
  TPDFDocument document;
  document.BuildBlankDocument();
  EXPECT_EQ(document.Version(), "1.4");
  EXPECT_EQ(document.PageTree().TotalPages(), 1);
  EXPECT_EQ(document.PageTree().MeasureWidth(), 612.0);
  EXPECT_EQ(document.PageTree().MeasureHeight(), 792.0);
  auto* id = PDFCast<TPDFArray>(document.Trailer().Get("ID"));
  ASSERT_NE(id, nullptr);
  ASSERT_EQ(id->Count(), 2);
  const auto* first = PDFCast<TPDFString>(id->ItemAt(0));
  const auto* second = PDFCast<TPDFString>(id->ItemAt(1));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->Value().size(), 16u);
  EXPECT_EQ(first->Value(), second->Value());
  EXPECT_EQ(first->Mode(), TPDFStringMode::Hexadecimal);
  EXPECT_NE(PDFCast<TPDFDictionary>(document.Trailer().Get("Info")), nullptr);
  TPDFDictionary* page = document.PageTree().CurrentPage();
  ASSERT_NE(page, nullptr);
  EXPECT_NE(PDFCast<TPDFArray>(page->Get("CropBox")), nullptr);
  auto* resources = PDFCast<TPDFDictionary>(page->Get("Resources"));
  ASSERT_NE(resources, nullptr);
  EXPECT_EQ(PDFCast<TPDFArray>(resources->Get("ProcSet"))->Count(), 5);
  EXPECT_EQ(document.Catalog()->TypeName(), "Catalog");
}

TEST(Document, QpdfVariantsOfOneDocumentAgree) {
  for (const char* name :
       {"document/pages.pdf", "document/pages-objstm.pdf", "document/pages-linearized.pdf",
        "document/pages-linearized-objstm.pdf", "document/pages-qdf.pdf"}) {
    // Each file as written, behind 300 bytes of mail header, and followed by junk after %%EOF.
    for (const std::string& bytes : {Fixture(name), std::string(300, 'm') + Fixture(name),
                                     Fixture(name) + "\r\n<junk appended by a mailer>\n"}) {
      TPDFDocument document;
      ASSERT_TRUE(document.ReadDocument(bytes)) << name;
      TPDFPageTree& tree = document.PageTree();
      EXPECT_EQ(tree.TotalPages(), 3) << name;
      const double sizes[3][2] = {{595, 842}, {612, 792}, {300, 200}};
      for (int n = 1; n <= 3; ++n) {
        tree.ActivatePage(n);
        EXPECT_EQ(tree.MeasureWidth(), sizes[n - 1][0]) << name << " page " << n;
        EXPECT_EQ(tree.MeasureHeight(), sizes[n - 1][1]) << name << " page " << n;
      }
      tree.ActivatePage(2);
      ByteString text;
      for (const TPDFStream* stream : tree.ContentStreams()) {
        text += ' ' + DecodeStreamFilters(*stream);
      }
      EXPECT_EQ(text, " q 1 0 0 RG\n 20 20 m 200 200 l S Q\n") << name;
      const bool linearized = std::string(name).find("linearized") != std::string::npos;
      EXPECT_EQ(document.Linearized(), linearized) << name;
      auto* info = PDFCast<TPDFDictionary>(document.Trailer().Get("Info"));
      ASSERT_NE(info, nullptr) << name;
      EXPECT_EQ(StringValue(info->Get("Title")), "Document fixture") << name;
    }
  }
}

TEST(Document, DamagedCopiesAreRebuiltByScanning) {
  const std::string plain = Fixture("document/pages.pdf");
  const std::string compressed = Fixture("document/pages-objstm.pdf");
  // The object that starts where the cross-reference stream's startxref points.
  const auto xrefStreamHeader = [](const std::string& text) {
    const size_t at = text.rfind("startxref") + 10;
    return text.substr(std::stoul(text.substr(at)), 8);
  };
  struct TCase {
    const char* comment;
    std::string file;
    bool rebuilt;
    bool trailer;  // a trailer dictionary (with /Info) is left
  };
  const std::vector<TCase> cases = {
      {"cut before xref", damage::CutBefore(plain, "xref"), true, false},
      {"cut before the cross-reference stream",
       damage::CutBefore(compressed, xrefStreamHeader(compressed)), true, false},
      {"200 bytes inserted after the header", damage::InsertedAfterHeader(plain), true, true},
      {"200 bytes inserted after the header, object stream",
       damage::InsertedAfterHeader(compressed), true, true},
      {"startxref past the end", damage::StartxrefPastTheEnd(plain), true, true},
      {"startxref past the end, object stream", damage::StartxrefPastTheEnd(compressed), true,
       true},
      {"trailer missing", damage::WithoutTrailer(plain), true, false},
      // Only the object whose entry is wrong is looked up in the scan.
      {"an offset 7 bytes off", damage::OffsetOff(plain, 4, 7), false, true},
      {"an offset 7 bytes short", damage::OffsetOff(plain, 4, -7), false, true},
  };
  for (const TCase& c : cases) {
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocument(c.file)) << c.comment;
    EXPECT_EQ(document.Rebuilt(), c.rebuilt) << c.comment;
    TPDFPageTree& tree = document.PageTree();
    ASSERT_EQ(tree.TotalPages(), 3) << c.comment;
    const double sizes[3][2] = {{595, 842}, {612, 792}, {300, 200}};
    for (int n = 1; n <= 3; ++n) {
      tree.ActivatePage(n);
      EXPECT_EQ(tree.MeasureWidth(), sizes[n - 1][0]) << c.comment << " page " << n;
      EXPECT_EQ(tree.MeasureHeight(), sizes[n - 1][1]) << c.comment << " page " << n;
    }
    tree.ActivatePage(2);
    ByteString text;
    for (const TPDFStream* stream : tree.ContentStreams()) {
      text += ' ' + DecodeStreamFilters(*stream);
    }
    EXPECT_EQ(text, " q 1 0 0 RG\n 20 20 m 200 200 l S Q\n") << c.comment;
    if (c.trailer) {
      auto* info = PDFCast<TPDFDictionary>(document.Trailer().Get("Info"));
      ASSERT_NE(info, nullptr) << c.comment;
      EXPECT_EQ(StringValue(info->Get("Title")), "Document fixture") << c.comment;
    }
  }
}

TEST(Document, RebuiltTablesChooseTheirCatalog) {
  struct TCase {
    const char* comment;
    std::string file;
    double width;  // of the first page
  };
  std::vector<TCase> cases;
  {
    // An incremental update replaced the page; the table is lost: the last definitions win.
    TPdfFileWriter pdf = OnePageWriter();
    pdf.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 333 100] >>");
    cases.push_back({"last definition wins", pdf.Text() + "trailer\n<< /Root 1 0 R >>\n", 333});
  }
  {
    // No trailer at all: the object that says it is the catalog.
    TPdfFileWriter pdf = OnePageWriter();
    cases.push_back({"no trailer", pdf.Text(), 200});
  }
  {
    // The last trailer names a catalog that does not exist; an earlier one names the real one.
    TPdfFileWriter pdf = OnePageWriter();
    cases.push_back({"earlier trailer",
                     pdf.Text() + "trailer\n<< /Root 1 0 R >>\ntrailer\n<< "
                                  "/Root 9 0 R >>\n",
                     200});
  }
  {
    // No catalog anywhere: a new one is made over the page tree root.
    TPdfFileWriter pdf("%PDF-1.4\n");
    pdf.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 250 100] >>");
    cases.push_back({"page tree root without catalog", pdf.Text(), 250});
  }
  {
    // A header inside stream data does not replace the object of that number found outside,
    // whether or not the stream's /Length can be trusted.
    TPdfFileWriter pdf = OnePageWriter();
    pdf.Object(4,
               "<< /Length 99 >>\nstream\n3 0 obj\n<< /Type /Page /MediaBox [0 0 1 1] >>\n"
               "endobj\nendstream");
    cases.push_back({"header inside stream data of a wrong length", pdf.Text(), 200});
    TPdfFileWriter trusted = OnePageWriter();
    trusted.Stream(4, "", "3 0 obj\n<< /Type /Page /MediaBox [0 0 1 1] >>\nendobj");
    cases.push_back({"header inside stream data of the right length", trusted.Text(), 200});
  }
  {
    // A stream that lost its "endstream" (and whose /Length is wrong) hides no objects: the scan
    // goes on inside its data up to the next "endstream", and the headers there count.
    TPdfFileWriter pdf("%PDF-1.4\n");
    pdf.Object(4, "<< /Length 999 >>\nstream\nbinary data");
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 120 100] /Contents 5 0 R >>");
    pdf.Stream(5, "", "0 g");
    cases.push_back({"stream without endstream", pdf.Text(), 120});
  }
  {
    // A catalog and its page tree in an object stream, with no cross-reference stream left.
    TPdfFileWriter pdf("%PDF-1.5\n");
    pdf.ObjectStream(10, {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 20] >>"}});
    cases.push_back({"catalog in an object stream", pdf.Text(), 10});
    // An object stream that lists itself and a later direct definition of page 3.
    TPdfFileWriter self("%PDF-1.5\n");
    self.ObjectStream(10, {{10, "(itself)"},
                           {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                           {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                           {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 20] >>"}});
    self.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 30 20] >>");
    cases.push_back({"object stream listing itself", self.Text(), 30});
  }
  for (const TCase& c : cases) {
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocument(c.file)) << c.comment;
    EXPECT_TRUE(document.Rebuilt()) << c.comment;
    ASSERT_EQ(document.PageTree().TotalPages(), 1) << c.comment;
    EXPECT_EQ(document.PageTree().MeasureWidth(), c.width) << c.comment;
  }
}

TEST(Document, PageTreesThatReachNoPageGiveThePagesFound) {
  // Pages 3 (300 wide) and 4 (400 wide) exist; the tree rooted at 2 does not reach them.
  struct TCase {
    const char* comment;
    std::string catalog;
    std::string tree;
    int32_t pages;  // 0: the tree's own (empty) count stands
  };
  const std::vector<TCase> cases = {
      {"kids that loop", "<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [2 0 R] /Count 2 >>", 2},
      {"a kid that does not exist", "<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [9 0 R] /Count 1 >>", 2},
      {"no kids", "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 >>", 2},
      {"/Pages that does not exist", "<< /Type /Catalog /Pages 9 0 R >>", "(not a tree)", 2},
      {"a tree that claims no page", "<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [] /Count 0 >>", 0},
  };
  for (const TCase& c : cases) {
    TPdfFileWriter pdf;
    pdf.Object(1, c.catalog);
    pdf.Object(2, c.tree);
    pdf.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] >>");
    pdf.Stream(4, "/Type /Page /Parent 2 0 R /MediaBox [0 0 400 100]", "a page as a stream");
    pdf.XrefTable("/Root 1 0 R");
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocument(pdf.Text())) << c.comment;
    TPDFPageTree& tree = document.PageTree();
    ASSERT_EQ(tree.TotalPages(), c.pages) << c.comment;
    if (c.pages == 0) {
      continue;
    }
    EXPECT_EQ(tree.MeasureWidth(), 300.0) << c.comment;
    tree.ActivatePage(2);
    EXPECT_EQ(tree.MeasureWidth(), 400.0) << c.comment;
    // The catalog holds the new tree.
    EXPECT_EQ(document.PagesRoot()->GetInteger("Count", 0), 2) << c.comment;
  }
}

TEST(Document, HopelessFilesEndQuicklyWithoutAPageTree) {
  std::string headers = "%PDF-1.7\n";
  for (int i = 0; i < 1000000; ++i) {
    headers += "1 0 obj\n";
  }
  std::string nested = "%PDF-1.7\n";
  for (int i = 0; i < 100000; ++i) {
    nested += "1 0 obj << /A (";
  }
  struct TCase {
    const char* comment;
    std::string file;
  };
  const std::vector<TCase> cases = {
      {"empty file", ""},
      {"header only", "%PDF-1.7"},
      {"a million object headers", headers},
      {"a hundred thousand unclosed strings", nested},
      {"a catalog without pages and no table", "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n"},
      {"junk", "%PDF-1.4\n" + std::string(1 << 20, 'j') + "trailer trailer << /Root 1 0 R"},
  };
  for (const TCase& c : cases) {
    TPDFDocument document;
    EXPECT_FALSE(document.ReadDocument(c.file)) << c.comment;
    // The cross-references failed before the scan was tried: not reported as a catalog problem.
    EXPECT_FALSE(document.NoPageTree()) << c.comment;
    EXPECT_EQ(document.PageTree().TotalPages(), 0) << c.comment;
  }
}

TEST(Document, EncryptedObjectStreamsAreDecryptedBeforeUse) {
  // The catalog and the page tree of this AES-128 file sit in an encrypted object stream.
  TPDFDocument document;
  ASSERT_TRUE(document.ReadDocument(Fixture("document/pages-aes128-objstm.pdf")));
  EXPECT_EQ(document.EncryptionState(), TEncryptionState::Standard);
  EXPECT_EQ(document.PageTree().TotalPages(), 3);
  auto* info = PDFCast<TPDFDictionary>(document.Trailer().Get("Info"));
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(document.DecryptDocument());
  EXPECT_EQ(document.EncryptionState(), TEncryptionState::None);
  EXPECT_EQ(document.Trailer().IndexOf("Encrypt"), -1);
  EXPECT_EQ(StringValue(info->Get("Title")), "Document fixture");
  document.PageTree().ActivatePage(3);
  ASSERT_EQ(document.PageTree().ContentStreams().size(), 1u);
  EXPECT_EQ(DecodeStreamFilters(*document.PageTree().ContentStreams().front()),
            "0.5 g 0 0 50 50 re f\n");
  // A second decryption has nothing to do.
  EXPECT_FALSE(document.DecryptDocument());
}

TEST(Document, OpenPasswordDecryptsWhileLoading) {
  TPDFDocument document;
  document.SetOpenPassword("");
  ASSERT_TRUE(document.ReadDocument(Fixture("encrypted/r3-rc128-empty.pdf")));
  EXPECT_EQ(document.EncryptionState(), TEncryptionState::None);
}

TEST(Document, UserPasswordDocumentLoadsButStaysEncrypted) {
  TPDFDocument document;
  ASSERT_TRUE(document.ReadDocument(Fixture("encrypted/r3-rc128-user.pdf")));
  EXPECT_EQ(document.EncryptionState(), TEncryptionState::Standard);
  EXPECT_FALSE(document.Security().PasswordAccepted());
  EXPECT_FALSE(document.DecryptDocument());
  EXPECT_GT(document.PageTree().TotalPages(), 0);
}

TEST(Document, ClosureLoadsAndDecryptsWhatAPageReaches) {
  TPDFDocument document;
  ASSERT_TRUE(document.ReadDocument(Fixture("encrypted/r4-aes128-empty.pdf")));
  ASSERT_EQ(document.EncryptionState(), TEncryptionState::Standard);
  TPDFPageTree& tree = document.PageTree();
  tree.PreloadCurrentPage();
  const int32_t pageNumber = tree.CurrentReferenceNumber();
  ASSERT_GT(pageNumber, 0);
  EXPECT_TRUE(document.FindEntry(pageNumber)->Decrypted());
  // The page's content stream is reachable and now plain.
  ASSERT_FALSE(tree.ContentStreams().empty());
  const TPDFStream* content = tree.ContentStreams().front();
  EXPECT_TRUE(document.FindEntry(content->ObjectNumber())->Decrypted());
  EXPECT_NE(DecodeStreamFilters(*content).find("50 50 re f"), std::string::npos);
}
