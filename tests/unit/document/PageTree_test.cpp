#include "document/PageTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/Document.h"
#include "objects/Objects.h"
#include "support/PdfFileWriter.h"

namespace {

// Loads `text` and fails the test when it does not load.
void Load(TPDFDocument& document, const std::string& text) {
  ASSERT_TRUE(document.ReadDocument(text));
}

bool Marked(const TPDFStream& stream) {
  const auto* mark = PDFCast<TPDFName>(stream.Dictionary().Get("LC", false));
  return mark != nullptr && mark->Value() == "iVRZ";
}

// The object number of page n's dictionary, or 0.
int32_t PageObject(TPDFPageTree& tree, int32_t n) {
  TPDFDictionary* page = tree.FindPage(n);
  return page != nullptr ? page->ObjectNumber() : 0;
}

}  // namespace

TEST(PageTree, CountComesFromTheRoot) {
  struct TCase {
    const char* comment;
    std::string count;
    int32_t expected;
  };
  const std::vector<TCase> cases = {
      {"plain", "2", 2},          {"missing", "", 0},       {"negative", "-4", 0},
      {"not a number", "(2)", 0}, {"indirect", "9 0 R", 7}, {"absurd", "2147483647", 2147483647},
  };
  for (const TCase& c : cases) {
    TPdfFileWriter pdf;
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] " +
                      (c.count.empty() ? std::string() : "/Count " + c.count) + " >>");
    pdf.Object(3, "<< /Type /Page /Parent 2 0 R >>");
    pdf.Object(4, "<< /Type /Page /Parent 2 0 R >>");
    pdf.Object(9, "7");
    pdf.XrefTable("/Root 1 0 R");
    TPDFDocument document;
    Load(document, pdf.Text());
    EXPECT_EQ(document.PageTree().TotalPages(), c.expected) << c.comment;
  }
}

TEST(PageTree, FlatAndNestedTreesFindEveryPage) {
  // Flat: the fast path. Nested: root [page 3, node 4 [page 5, node 6 [page 7], page 8]].
  TPDFDocument flat;
  Load(flat, SimplePdf({"", "", ""}));
  EXPECT_EQ(PageObject(flat.PageTree(), 2), 4);
  EXPECT_EQ(flat.PageTree().CurrentReferenceNumber(), 4);

  TPdfFileWriter pdf;
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 4 >>");
  pdf.Object(3, "<< /Type /Page /Parent 2 0 R >>");
  pdf.Object(4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R 8 0 R] /Count 3 >>");
  pdf.Object(5, "<< /Type /Page /Parent 4 0 R >>");
  pdf.Object(6, "<< /Type /Pages /Parent 4 0 R /Kids [7 0 R] /Count 1 >>");
  pdf.Object(7, "<< /Type /Page /Parent 6 0 R >>");
  pdf.Object(8, "<< /Type /Page /Parent 4 0 R >>");
  pdf.XrefTable("/Root 1 0 R");
  TPDFDocument nested;
  Load(nested, pdf.Text());
  TPDFPageTree& tree = nested.PageTree();
  EXPECT_EQ(PageObject(tree, 1), 3);
  EXPECT_EQ(PageObject(tree, 2), 5);
  EXPECT_EQ(PageObject(tree, 3), 7);
  EXPECT_EQ(tree.CurrentParent()->ObjectNumber(), 6);
  EXPECT_EQ(PageObject(tree, 4), 8);
  EXPECT_EQ(PageObject(tree, 5), 0);
  EXPECT_EQ(PageObject(tree, 0), 0);
}

TEST(PageTree, CountsThatDisagreeWithTheLeaves) {
  // Root /Count 10 over 12 leaves: only 10 pages. A node claiming too few pages hides the rest,
  // direct dictionaries and nodes of other types are not pages.
  std::vector<std::string> pages(12, "");
  TPDFDocument twelve;
  Load(twelve, SimplePdf(pages, 10));
  EXPECT_EQ(twelve.PageTree().TotalPages(), 10);
  EXPECT_EQ(PageObject(twelve.PageTree(), 10), 12);
  EXPECT_EQ(PageObject(twelve.PageTree(), 11), 0);

  TPdfFileWriter pdf;
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Object(2, "<< /Type /Pages /Kids [<< /Type /Page >> 3 0 R 4 0 R 5 0 R] /Count 3 >>");
  pdf.Object(3, "<< /Type /Template >>");
  pdf.Object(4, "<< /Type /Page /Parent 2 0 R >>");
  pdf.Object(5, "<< /Type /Page /Parent 2 0 R >>");
  pdf.XrefTable("/Root 1 0 R");
  TPDFDocument mixed;
  Load(mixed, pdf.Text());
  EXPECT_EQ(PageObject(mixed.PageTree(), 1), 4);
  EXPECT_EQ(PageObject(mixed.PageTree(), 2), 5);
  EXPECT_EQ(PageObject(mixed.PageTree(), 3), 0);
}

TEST(PageTree, CyclesAndAbsurdCountsEndQuickly) {
  // /Kids that contain their own node, a node whose /Kids is its parent's array, and a one-page
  // tree claiming 2^31 - 1 pages.
  TPdfFileWriter pdf;
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Object(2, "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 2147483647 >>");
  pdf.Object(3, "<< /Type /Pages /Parent 3 0 R /Kids [3 0 R 5 0 R] /Count 2147483647 >>");
  pdf.Object(4, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  pdf.Object(5, "<< /Type /Pages /Kids 6 0 R /Count 100 >>");
  pdf.Object(6, "[5 0 R 3 0 R]");
  pdf.XrefTable("/Root 1 0 R");
  TPDFDocument document;
  Load(document, pdf.Text());
  TPDFPageTree& tree = document.PageTree();
  EXPECT_EQ(tree.TotalPages(), 2147483647);
  EXPECT_EQ(PageObject(tree, 1), 4);
  for (const int32_t n : {2, 3, 1000, 2147483647}) {
    EXPECT_EQ(tree.FindPage(n), nullptr) << n;
  }
  tree.ActivatePage(2147483647);
  EXPECT_EQ(tree.CurrentPage(), nullptr);
  EXPECT_FALSE(tree.PageReady());
  // The page's /Contents refers to the page itself: not a stream, so nothing to draw.
  tree.ActivatePage(1);
  ASSERT_NE(tree.CurrentPage(), nullptr);
  EXPECT_TRUE(tree.ContentStreams().empty());
  EXPECT_EQ(tree.PageNumberOf(*document.Store().NewRef(4, 0)), 1);
  EXPECT_EQ(tree.PageNumberOf(*document.Store().NewRef(9, 0)), 0);
}

TEST(PageTree, MediaBoxMeasures) {
  struct TCase {
    const char* comment;
    std::string rootEntries;
    std::string pageEntries;
    double width;
    double height;
  };
  const std::vector<TCase> cases = {
      {"own box", "", "/MediaBox [0 0 200 100]", 200, 100},
      {"inherited from the parent", "/MediaBox [0 0 595 842]", "", 595, 842},
      {"inverted corners", "", "/MediaBox [0 842 595 0]", 595, 842},
      {"offset origin", "", "/MediaBox [-100 -50 100 50.5]", 200, 100.5},
      {"non-numeric item counts as 0", "", "/MediaBox [0 0 (w) 300]", 0, 300},
      {"indirect box", "", "/MediaBox 9 0 R", 10, 20},
      {"not an array: the parent's counts", "/MediaBox [0 0 30 40]", "/MediaBox (x)", 30, 40},
      {"none anywhere", "", "", 612, 792},
      {"crop box and rotation are not used", "",
       "/MediaBox [0 0 200 100] /CropBox [0 0 10 10] "
       "/Rotate 90",
       200, 100},
  };
  for (const TCase& c : cases) {
    TPdfFileWriter pdf;
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + c.rootEntries + " >>");
    pdf.Object(3, "<< /Type /Page /Parent 2 0 R " + c.pageEntries + " >>");
    pdf.Object(9, "[0 0 10 20]");
    pdf.XrefTable("/Root 1 0 R");
    TPDFDocument document;
    Load(document, pdf.Text());
    EXPECT_EQ(document.PageTree().MeasureWidth(), c.width) << c.comment;
    EXPECT_EQ(document.PageTree().MeasureHeight(), c.height) << c.comment;
  }
}

TEST(PageTree, MissingMediaBoxMeasuresAsTheDefault) {
  TPDFDocument document;
  Load(document, SimplePdf({""}));
  TPDFPageTree& tree = document.PageTree();
  EXPECT_EQ(tree.MeasureHeight(), 792.0);
  EXPECT_EQ(tree.MeasureWidth(), 612.0);
  EXPECT_EQ(tree.CurrentPage()->Get("MediaBox"), nullptr);  // measuring writes nothing

  // A /Parent loop without a media box ends at the default; the root's own direct box is the
  // default when the page does not reach the root.
  TPdfFileWriter pdf;
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 50 60] >>");
  pdf.Object(3, "<< /Type /Page /Parent 4 0 R >>");
  pdf.Object(4, "<< /Type /Pages /Parent 3 0 R >>");
  pdf.XrefTable("/Root 1 0 R");
  TPDFDocument looped;
  Load(looped, pdf.Text());
  EXPECT_EQ(looped.PageTree().MeasureWidth(), 50.0);
  EXPECT_EQ(looped.PageTree().MeasureHeight(), 60.0);
}

TEST(PageTree, InheritedEntries) {
  TPdfFileWriter pdf;
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Object(2,
             "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 90 /CropBox 5 0 R "
             "/Resources << /Font << >> >> >>");
  pdf.Object(3, "<< /Type /Page /Parent 4 0 R /Rotate 180 >>");
  pdf.Object(4, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 /Parent 4 0 R >>");
  pdf.Object(5, "[1 2 3 4]");
  pdf.XrefTable("/Root 1 0 R");
  TPDFDocument document;
  Load(document, pdf.Text());
  TPDFDictionary* page = document.PageTree().CurrentPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(InheritedPageEntry(*page, "Rotate")->Text(), "180");
  // Node 4's /Parent is itself (the last of its duplicate keys): the search ends there.
  EXPECT_EQ(InheritedPageEntry(*page, "CropBox"), nullptr);
  auto* node = PDFCast<TPDFDictionary>(document.LookupObject(4));
  node->PutName("Parent", document.Store().NewRef(2, 0));
  EXPECT_EQ(InheritedPageEntry(*page, "CropBox")->Text(), "[ 1 2 3 4 ]");
}

TEST(PageTree, SelectionReadsContentStreamsWithoutChangingThePage) {
  TPdfFileWriter pdf;
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>");
  pdf.Object(3, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>");
  pdf.Object(4, "<< /Type /Page /Parent 2 0 R >>");
  pdf.Object(5, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>");
  pdf.Object(6, "<< /Type /Page /Parent 2 0 R /Contents [7 0 R 9 0 R 99 0 R 10 0 R] >>");
  pdf.Stream(7, "", "0 g");
  pdf.Object(8, "[7 0 R]");
  pdf.Object(9, "(not a stream)");
  pdf.Stream(10, "/LC /iVRZ", "1 g");
  pdf.XrefTable("/Root 1 0 R");
  TPDFDocument document;
  Load(document, pdf.Text());
  TPDFPageTree& tree = document.PageTree();

  const auto pageTexts = [&] {
    std::vector<ByteString> texts;
    for (int32_t n = 3; n <= 6; ++n) {
      texts.push_back(document.LookupObject(n)->Text());
    }
    return texts;
  };
  const std::vector<ByteString> before = pageTexts();
  int32_t objects = 0;
  const auto streamTexts = [&] {
    std::vector<ByteString> texts;
    for (const TPDFStream* stream : tree.ContentStreams()) {
      texts.push_back(stream->Data());
    }
    return texts;
  };
  const struct {
    int32_t page;
    std::vector<ByteString> streams;
    const char* what;
  } cases[] = {
      {1, {"0 g"}, "a single stream reference"},
      {2, {}, "no /Contents"},
      {3, {"0 g"}, "a reference to an array"},
      {4, {"0 g", "1 g"}, "items that are not streams are left out"},
  };
  // Twice: the first round loads the objects it meets, the second must add none.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      tree.ActivatePage(c.page);
      EXPECT_TRUE(tree.PageReady()) << c.what;
      EXPECT_EQ(streamTexts(), c.streams) << c.what;
      tree.MeasureWidth();
    }
    if (round == 0) {
      objects = document.Store().Count();
    }
  }
  // Selecting and measuring pages changed no page and made no object.
  EXPECT_EQ(pageTexts(), before);
  EXPECT_EQ(document.Store().Count(), objects);
}

TEST(PageTree, SelectedHandlerAndCachedSelectionKeepTheirReference) {
  TPDFDocument document;
  Load(document, SimplePdf({"", "", ""}));
  TPDFPageTree& tree = document.PageTree();
  std::vector<int32_t> selected;
  tree.SetPageSelectedHandler([&](TPDFDictionary* page) {
    selected.push_back(page != nullptr ? page->ObjectNumber() : 0);
  });
  tree.ActivatePage(3);
  tree.ActivatePage(1);  // from the page cache
  EXPECT_EQ(tree.CurrentReferenceNumber(), 3);
  EXPECT_EQ(selected, (std::vector<int32_t>{5, 3}));
  EXPECT_EQ(tree.PageRefOf(2)->Text(), "4 0 R");
  EXPECT_EQ(tree.CurrentPageNumber(), 1);
  EXPECT_EQ(tree.PageNumberOf(*document.Store().NewRef(5, 0)), 3);
}

TEST(PageTree, NoCurrentPage) {
  TPDFStructure store;
  TPDFPageTree empty(nullptr, store);
  EXPECT_EQ(empty.TotalPages(), 0);
  EXPECT_EQ(empty.CurrentPageNumber(), 0);
  EXPECT_EQ(empty.FindPage(1), nullptr);
  empty.ActivatePage(1);
  EXPECT_EQ(empty.CurrentPage(), nullptr);
  EXPECT_EQ(empty.MeasureWidth(), 612.0);
  EXPECT_EQ(empty.MeasureHeight(), 792.0);

  TPDFDocument document;
  Load(document, SimplePdf({}, 0));
  EXPECT_EQ(document.PageTree().TotalPages(), 0);
  EXPECT_EQ(document.PageTree().CurrentPage(), nullptr);
}

TEST(PageTree, PagesWrittenAsStreamsArePages) {
  // Some producers follow a page dictionary with stream data. In a flat tree (the fast path) and
  // in a nested one (page 4 under node 5); a stream of another type is not a page.
  TPdfFileWriter pdf;
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Object(2, "<< /Type /Pages /Kids [3 0 R 5 0 R 6 0 R] /Count 3 >>");
  pdf.Stream(3, "/Type /Page /Parent 2 0 R /MediaBox [0 0 300 400]", "junk");
  pdf.Stream(4, "/Type /Page /Parent 5 0 R /MediaBox [0 0 500 600]", "junk");
  pdf.Object(5, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>");
  pdf.Stream(6, "/Type /XObject /Subtype /Form", "junk");
  pdf.XrefTable("/Root 1 0 R");
  TPDFDocument document;
  Load(document, pdf.Text());
  TPDFPageTree& tree = document.PageTree();
  ASSERT_EQ(tree.TotalPages(), 3);
  EXPECT_EQ(tree.MeasureWidth(), 300.0);
  EXPECT_EQ(tree.FindPage(1), &PDFCast<TPDFStream>(document.LookupObject(3))->Dictionary());
  EXPECT_EQ(tree.FindPage(2), &PDFCast<TPDFStream>(document.LookupObject(4))->Dictionary());
  tree.ActivatePage(2);
  EXPECT_EQ(tree.MeasureHeight(), 600.0);
  EXPECT_EQ(tree.FindPage(3), nullptr);
}

TEST(PageTree, KidsWithoutTypeAndWithoutKidsArePages) {
  // Flat: page 3 has no /Type. Nested: page 4 without /Type under node 5; node 6 without /Type
  // but with kids is no page (and not descended into).
  TPdfFileWriter pdf;
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Object(2, "<< /Type /Pages /Kids [3 0 R 5 0 R 6 0 R] /Count 3 >>");
  pdf.Object(3, "<< /Parent 2 0 R /MediaBox [0 0 300 400] >>");
  pdf.Object(4, "<< /Parent 5 0 R /MediaBox [0 0 500 600] >>");
  pdf.Object(5, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>");
  pdf.Object(6, "<< /Parent 2 0 R /Kids [7 0 R] /Count 1 >>");
  pdf.Object(7, "<< /Type /Page /Parent 6 0 R >>");
  pdf.XrefTable("/Root 1 0 R");
  TPDFDocument document;
  Load(document, pdf.Text());
  TPDFPageTree& tree = document.PageTree();
  EXPECT_EQ(PageObject(tree, 1), 3);
  EXPECT_EQ(PageObject(tree, 2), 4);
  EXPECT_EQ(tree.FindPage(3), nullptr);
  EXPECT_EQ(tree.MeasureWidth(), 300.0);
}
