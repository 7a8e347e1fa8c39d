#include "document/PageTree.h"

#include <cmath>
#include <unordered_set>

#include "filters/FilterChain.h"
#include "objects/Objects.h"

namespace {

// An item of a box array: a number, else 0.
double BoxItem(const TPDFArray& box, int32_t index) {
  const auto* number = PDFCast<TPDFNumeric>(box.ItemAt(index));
  return number != nullptr ? number->Value() : 0.0;
}

void BoxSize(const TPDFArray& box, double& width, double& height) {
  width = std::fabs(BoxItem(box, 2) - BoxItem(box, 0));
  height = std::fabs(BoxItem(box, 1) - BoxItem(box, 3));
}

// The dictionary of a page tree node. Some producers write a page as a stream (the page
// dictionary followed by stream data); its dictionary is still the page.
TPDFDictionary* NodeDictionary(TPDFObject* object) {
  if (auto* dictionary = PDFCast<TPDFDictionary>(object)) {
    return dictionary;
  }
  if (auto* stream = PDFCast<TPDFStream>(object)) {
    if (stream->Dictionary().TypeName() == "Page") {
      return &stream->Dictionary();
    }
  }
  return nullptr;
}

// A kid that says it is a page, or one that says nothing and has no kids of its own (some
// producers leave out a page's /Type).
bool IsPage(const TPDFDictionary& node) {
  const ByteString type = node.TypeName();
  return type == "Page" || (type.empty() && node.IndexOf("Kids") < 0);
}

}  // namespace

TPDFDictionary* InheritingNode(TPDFDictionary& page, ByteView key, std::optional<TPDFKind> kind) {
  TPDFDictionary* node = &page;
  for (int depth = 0; node != nullptr && depth < kMaxInheritanceDepth; ++depth) {
    if (node->IndexOf(key) >= 0) {
      const TPDFObject* value = node->Get(key, true);
      if (!kind || (value != nullptr && value->Kind() == *kind)) {
        return node;
      }
    }
    node = PDFCast<TPDFDictionary>(node->Get("Parent", true));
  }
  return nullptr;
}

TPDFObject* InheritedPageEntry(TPDFDictionary& page, ByteView key) {
  TPDFDictionary* node = InheritingNode(page, key);
  return node != nullptr ? node->Get(key, true) : nullptr;
}

TPDFPageTree::TPDFPageTree(TPDFDictionary* root, TPDFStructure& store)
    : store_(&store), root_(root) {
  if (root_ != nullptr) {
    ActivatePage(1);
  }
}

int32_t TPDFPageTree::TotalPages() const {
  if (root_ == nullptr) {
    return 0;
  }
  return std::max(root_->GetInteger("Count", 0), 0);
}

void TPDFPageTree::RememberReference(TPDFObject* item, TPDFArray* kids) {
  currentKids_ = kids;
  currentReference_ = item;
  if (const auto* reference = PDFCast<TPDFIndRef>(item)) {
    currentReferenceNumber_ = reference->ReferencedNumber();
    currentReferenceGeneration_ = reference->ReferencedGeneration();
  } else {
    currentReferenceNumber_ = 0;
    currentReferenceGeneration_ = 0;
  }
}

TPDFDictionary* TPDFPageTree::FindPage(int32_t n) {
  const int32_t total = TotalPages();
  if (n < 1 || n > total) {
    return nullptr;
  }
  TPDFDictionary* page = WalkToPage(n);
  pageCache_[n] = TFoundPage{page,           currentReference_,       currentKids_,
                             currentParent_, currentReferenceNumber_, currentReferenceGeneration_};
  return page;
}

// Descends from the root along the one subtree whose /Count covers page n; there is no
// backtracking, so the walk costs the depth of the tree times the width of its nodes.
TPDFDictionary* TPDFPageTree::WalkToPage(int32_t n) {
  const int32_t total = TotalPages();
  currentParent_ = root_;
  auto* kids = PDFCast<TPDFArray>(root_->Get("Kids", true));
  if (kids == nullptr) {
    return nullptr;
  }
  // A flat tree whose root lists every page.
  if (kids->Count() == total) {
    TPDFObject* item = kids->ItemAt(n - 1);
    RememberReference(item, kids);
    auto* page = NodeDictionary(ResolveReference(item));
    if (page != nullptr && IsPage(*page)) {
      return page;
    }
  }
  // A /Kids array reached twice means the tree contains itself.
  std::unordered_set<const TPDFArray*> descended{kids};
  int64_t counted = 0;
  for (;;) {
    TPDFArray* next = nullptr;
    for (int32_t i = 0; i < kids->Count() && next == nullptr; ++i) {
      TPDFObject* item = kids->ItemAt(i);
      // Direct dictionaries in /Kids are not pages.
      if (PDFCast<TPDFIndRef>(item) == nullptr) {
        continue;
      }
      RememberReference(item, kids);
      auto* node = NodeDictionary(ResolveReference(item));
      if (node == nullptr) {
        continue;
      }
      const ByteString type = node->TypeName();
      if (type == "Pages") {
        const int64_t sum = counted + node->GetInteger("Count", 0);
        if (sum < n) {
          counted = sum;
          continue;
        }
        if (auto* subKids = PDFCast<TPDFArray>(node->Get("Kids", true))) {
          currentParent_ = node;
          next = subKids;
        }
      } else if (IsPage(*node)) {
        if (counted + 1 == n) {
          return node;
        }
        ++counted;
      }
    }
    if (next == nullptr || !descended.insert(next).second) {
      return nullptr;
    }
    kids = next;
  }
}

void TPDFPageTree::ActivatePage(int32_t n) {
  measured_ = false;
  if (n < 1 || n > TotalPages()) {
    n = currentPageNumber_;
  }
  TPDFDictionary* page = nullptr;
  const auto cached = pageCache_.find(n);
  if (cached != pageCache_.end() && cached->second.page != nullptr) {
    // Restore where the page was found, so that the current reference and parent belong to it.
    const TFoundPage& found = cached->second;
    page = found.page;
    currentReference_ = found.reference;
    currentKids_ = found.kids;
    currentParent_ = found.parent;
    currentReferenceNumber_ = found.referenceNumber;
    currentReferenceGeneration_ = found.referenceGeneration;
  } else {
    page = FindPage(n);
  }
  if (page != nullptr) {
    currentPage_ = page;
    currentPageNumber_ = n;
    contentStreams_.clear();
    CollectContentStreams(*page);
    pageReady_ = true;
  } else {
    currentPage_ = nullptr;
    contentStreams_.clear();
    pageReady_ = false;
  }
  if (pageSelectedHandler_) {
    pageSelectedHandler_(page);
  }
}

void TPDFPageTree::CollectContentStreams(const TPDFDictionary& page) {
  TPDFObject* contents = page.Get("Contents", true);
  if (auto* stream = PDFCast<TPDFStream>(contents)) {
    contentStreams_.push_back(stream);
    return;
  }
  const auto* array = PDFCast<TPDFArray>(contents);
  if (array == nullptr) {
    return;
  }
  contentStreams_.reserve(static_cast<size_t>(array->Count()));
  for (int32_t i = 0; i < array->Count(); ++i) {
    // Items that are not streams draw nothing.
    if (auto* stream = PDFCast<TPDFStream>(ResolveReference(array->ItemAt(i)))) {
      contentStreams_.push_back(stream);
    }
  }
}

void TPDFPageTree::DefaultSize(double& width, double& height) const {
  width = defaultWidth_;
  height = defaultHeight_;
  if (root_ != nullptr) {
    if (const auto* box = PDFCast<TPDFArray>(root_->Get("MediaBox", false))) {
      BoxSize(*box, width, height);
    }
  }
}

void TPDFPageTree::Measure() {
  measured_ = true;
  if (currentPage_ == nullptr) {
    DefaultSize(width_, height_);
    return;
  }
  // The nearest /MediaBox that is an array, on the way up through /Parent.
  if (TPDFDictionary* node = InheritingNode(*currentPage_, "MediaBox", TPDFKind::Array)) {
    BoxSize(*PDFCast<TPDFArray>(node->Get("MediaBox", true)), width_, height_);
    return;
  }
  DefaultSize(width_, height_);
}

double TPDFPageTree::MeasureWidth() {
  if (!measured_) {
    Measure();
  }
  return width_;
}

double TPDFPageTree::MeasureHeight() {
  if (!measured_) {
    Measure();
  }
  return height_;
}

TPDFObject* TPDFPageTree::PageRefOf(int32_t n) {
  const int32_t remembered = currentPageNumber_;
  FindPage(n);
  TPDFObject* reference = currentReference_;
  FindPage(remembered);
  return reference;
}

int32_t TPDFPageTree::PageNumberOf(const TPDFIndRef& reference) {
  const int32_t total = TotalPages();
  const auto sameReference = [&](const TPDFObject* item) {
    const auto* candidate = PDFCast<TPDFIndRef>(item);
    return candidate != nullptr && candidate->ReferencedNumber() == reference.ReferencedNumber() &&
           candidate->ReferencedGeneration() == reference.ReferencedGeneration();
  };
  if (root_ != nullptr) {
    if (const auto* kids = PDFCast<TPDFArray>(root_->Get("Kids", true));
        kids != nullptr && kids->Count() == total) {
      for (int32_t i = 0; i < kids->Count(); ++i) {
        if (sameReference(kids->ItemAt(i))) {
          return i + 1;
        }
      }
    }
  }
  // Page by page; the first page that cannot be found ends the search, so that an absurd /Count
  // does not make it try every claimed page.
  for (int32_t n = 1; n <= total; ++n) {
    const int32_t remembered = currentPageNumber_;
    const bool found = FindPage(n) != nullptr;
    const bool same = found && sameReference(currentReference_);
    FindPage(remembered);
    if (same) {
      return n;
    }
    if (!found) {
      break;
    }
  }
  return 0;
}

void TPDFPageTree::PreloadCurrentPage() {
  if (closureHandler_) {
    closureHandler_(currentReferenceNumber_);
  }
}
