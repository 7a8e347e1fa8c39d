#include "document/PageTree.h"

#include <cmath>
#include <unordered_set>

#include "objects/Objects.h"
#include "filters/FilterChain.h"

namespace {

// The writer mark: /LC /iVRZ on a content stream this engine made and may append to.
bool HasWriterMark(const TPDFStream& stream) {
  const auto* mark = PDFCast<TPDFName>(stream.Dictionary().Get("LC", false));
  return mark != nullptr && mark->Value() == "iVRZ";
}

void PutWriterMark(TPDFStream& stream) {
  TPDFStructure& store = stream.Owner();
  stream.Dictionary().PutName("LC", store.SharedName("iVRZ"));
}

// An item of a box array: a number, else 0.
double BoxItem(const TPDFArray& box, int32_t index) {
  const auto* number = PDFCast<TPDFNumeric>(box.ItemAt(index));
  return number != nullptr ? number->Value() : 0.0;
}

void BoxSize(const TPDFArray& box, double& width, double& height) {
  width = std::fabs(BoxItem(box, 2) - BoxItem(box, 0));
  height = std::fabs(BoxItem(box, 1) - BoxItem(box, 3));
}

}  // namespace

TPDFObject* InheritedPageEntry(TPDFDictionary& page, ByteView key) {
  std::unordered_set<const TPDFDictionary*> visited;
  TPDFDictionary* node = &page;
  while (node != nullptr && visited.insert(node).second) {
    if (node->IndexOf(key) >= 0) {
      return node->Get(key, true);
    }
    node = PDFCast<TPDFDictionary>(node->Get("Parent", true));
  }
  return nullptr;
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
    auto* page = PDFCast<TPDFDictionary>(ResolveReference(item));
    if (page != nullptr && page->TypeName() == "Page") {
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
      auto* node = PDFCast<TPDFDictionary>(ResolveReference(item));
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
      } else if (type == "Page") {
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
    NormaliseContents(*page);
    currentStreamIndex_ = static_cast<int32_t>(contentStreams_.size());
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

TPDFStream* TPDFPageTree::NewMarkedStream() {
  TPDFStream* stream = store_->NewStream({});
  PutWriterMark(*stream);
  return stream;
}

TPDFObject* TPDFPageTree::IndirectItem(TPDFObject& object) {
  if (!store_->NumberObject(object)) {
    return &object;
  }
  return store_->NewRef(object.ObjectNumber(), object.Generation());
}

void TPDFPageTree::NormaliseContents(TPDFDictionary& page) {
  TPDFObject* contents = page.Get("Contents", false);
  TPDFArray* array = nullptr;
  if (contents == nullptr) {
    array = store_->NewArray();
    array->Append(IndirectItem(*NewMarkedStream()));
    page.PutName("Contents", array);
    // The new stream is marked and empty: nothing more to append below.
  } else if (PDFCast<TPDFIndRef>(contents) != nullptr) {
    array = PDFCast<TPDFArray>(ResolveReference(contents));
    if (array == nullptr) {
      array = store_->NewArray();
      array->Append(contents);
      page.PutName("Contents", array);
    }
  } else {
    array = PDFCast<TPDFArray>(contents);
  }
  if (array == nullptr) {
    return;
  }

  auto* last = PDFCast<TPDFStream>(ResolveReference(array->ItemAt(array->Count() - 1)));
  const bool append =
      last == nullptr || (!keepLastStream_ && !HasWriterMark(*last)) ||
      (HasWriterMark(*last) && last->Data().size() > kMaxAppendableStream && !joined_);
  if (append) {
    array->Append(IndirectItem(*NewMarkedStream()));
  }

  // Items that are not streams draw nothing; they are replaced by a reference to an empty
  // stream. One such stream serves every bad item of this selection, so that an array of a
  // million broken items does not make a million objects.
  TPDFStream* emptyStream = nullptr;
  TPDFIndRef* emptyReference = nullptr;
  contentStreams_.reserve(static_cast<size_t>(array->Count()));
  for (int32_t i = 0; i < array->Count(); ++i) {
    auto* stream = PDFCast<TPDFStream>(ResolveReference(array->ItemAt(i)));
    if (stream == nullptr) {
      if (emptyStream == nullptr) {
        emptyStream = store_->NewStream({});
        emptyReference = PDFCast<TPDFIndRef>(IndirectItem(*emptyStream));
      }
      stream = emptyStream;
      if (emptyReference != nullptr) {
        array->ReplaceWithRef(i, emptyReference);
      }
    }
    contentStreams_.push_back(stream);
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
  // The nearest /MediaBox array on the way up through /Parent; a loop ends the search.
  std::unordered_set<const TPDFDictionary*> visited;
  TPDFDictionary* node = currentPage_;
  while (node != nullptr && visited.insert(node).second) {
    if (const auto* box = PDFCast<TPDFArray>(node->Get("MediaBox", true))) {
      BoxSize(*box, width_, height_);
      return;
    }
    node = PDFCast<TPDFDictionary>(node->Get("Parent", true));
  }
  DefaultSize(width_, height_);
  const double box[4] = {0.0, 0.0, width_, height_};
  currentPage_->Remove("MediaBox");
  currentPage_->PutName("MediaBox", store_->NewRealArray(box, 3));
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

TPDFDictionary* TPDFPageTree::PageResources() {
  if (currentPage_ == nullptr) {
    return nullptr;
  }
  TPDFObject* value = currentPage_->Get("Resources", false);
  if (value == nullptr && currentParent_ != nullptr) {
    value = currentParent_->Get("Resources", false);
  }
  if (auto* resources = PDFCast<TPDFDictionary>(ResolveReference(value))) {
    return resources;
  }
  TPDFDictionary* resources = store_->NewDictionary();
  currentPage_->PutName("Resources", resources);
  return resources;
}

// The joined text goes into a new stream instead of overwriting the first one: content streams
// may be shared with other pages (a common header stream, say), and emptying or rewriting them
// would change what those pages draw.
bool TPDFPageTree::JoinContents() {
  joined_ = true;
  if (currentPage_ == nullptr ||
      PDFCast<TPDFArray>(currentPage_->Get("Contents", true)) == nullptr) {
    return false;
  }
  ByteString text;
  for (const TPDFStream* stream : contentStreams_) {
    text.push_back(' ');
    text += DecodeStreamFilters(*stream);
  }
  ByteString data;
  data.reserve(text.size() + 6);
  data += "q\n";
  data += text;
  data += "\nQ\n";
  TPDFStream* joined = store_->NewStream(std::move(data));
  PutWriterMark(*joined);
  TPDFArray* single = store_->NewArray();
  single->Append(IndirectItem(*joined));
  currentPage_->PutName("Contents", single);
  contentStreams_.assign(1, joined);
  currentStreamIndex_ = 1;
  return true;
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
