// The page tree of a document: the page count, finding the dictionary of page n, the selected
// (current) page with its content streams, and the page's measures.
//
// Selecting, measuring and reading a page never changes the document. The tree holds plain
// pointers into the document's object store. Nothing here throws on malformed trees: cycles in
// /Kids or /Parent end the walk, and an absurd /Count allocates nothing per claimed page.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Base.h"
#include "objects/Objects.h"

class TPDFStructure;
class TPDFObject;
class TPDFDictionary;
class TPDFArray;
class TPDFStream;
class TPDFIndRef;

// Page tree nodes that an inherited lookup climbs through /Parent before giving up; real trees are
// a few levels deep, and a /Parent cycle must not loop.
inline constexpr int kMaxInheritanceDepth = 64;

// The page itself or its nearest ancestor (through /Parent) that has an entry `key` (of that kind,
// when a kind is given); nullptr when none within kMaxInheritanceDepth nodes has it.
TPDFDictionary* InheritingNode(TPDFDictionary& page, ByteView key,
                               std::optional<TPDFKind> kind = std::nullopt);
// The value of `key` in that node, references resolved; nullptr when no node has the entry.
TPDFObject* InheritedPageEntry(TPDFDictionary& page, ByteView key);

class TPDFPageTree {
 public:
  // Called with the page dictionary (nullptr when none was found) after every selection.
  using TPageSelectedHandler = std::function<void(TPDFDictionary* page)>;
  // Loads every object reachable from an object number.
  using TClosureHandler = std::function<void(int32_t objectNumber)>;

  // With a root, page 1 is selected at once.
  TPDFPageTree(TPDFDictionary* root, TPDFStructure& store);

  // The root's /Count (references followed); 0 without root, when missing or negative.
  int32_t TotalPages() const;
  // The dictionary of page n (1-based), or nullptr.
  TPDFDictionary* FindPage(int32_t n);
  // Selects page n; outside 1..TotalPages() the current page number is selected again.
  void ActivatePage(int32_t n);
  // Width and height of the current page in points, from its (inherited) /MediaBox; 612 by 792
  // (or the root's own media box) when there is none.
  double MeasureWidth();
  double MeasureHeight();
  // The /Kids item through which page n is reached; the current page stays as it was.
  TPDFObject* PageRefOf(int32_t n);
  // The page number reached through a reference with that object number and generation, or 0.
  int32_t PageNumberOf(const TPDFIndRef& reference);
  // Calls the closure handler with the object number of the current page's reference.
  void PreloadCurrentPage();

  TPDFDictionary* Root() const { return root_; }
  TPDFDictionary* CurrentPage() const { return currentPage_; }
  int32_t CurrentPageNumber() const { return currentPageNumber_; }
  TPDFDictionary* CurrentParent() const { return currentParent_; }
  TPDFObject* CurrentReference() const { return currentReference_; }
  int32_t CurrentReferenceNumber() const { return currentReferenceNumber_; }
  int32_t CurrentReferenceGeneration() const { return currentReferenceGeneration_; }
  // The current page's content streams in drawing order (items of /Contents that are not streams
  // left out).
  const std::vector<TPDFStream*>& ContentStreams() const { return contentStreams_; }
  bool PageReady() const { return pageReady_; }

  void SetPageSelectedHandler(TPageSelectedHandler handler) {
    pageSelectedHandler_ = std::move(handler);
  }
  void SetClosureHandler(TClosureHandler handler) { closureHandler_ = std::move(handler); }

 private:
  // Where a page was found: restored together with the page when it is taken from the cache.
  struct TFoundPage {
    TPDFDictionary* page = nullptr;
    TPDFObject* reference = nullptr;
    TPDFArray* kids = nullptr;
    TPDFDictionary* parent = nullptr;
    int32_t referenceNumber = 0;
    int32_t referenceGeneration = 0;
  };

  TPDFDictionary* WalkToPage(int32_t n);
  void RememberReference(TPDFObject* item, TPDFArray* kids);
  void CollectContentStreams(const TPDFDictionary& page);
  void Measure();
  void DefaultSize(double& width, double& height) const;

  TPDFStructure* store_;
  int32_t currentReferenceNumber_ = 0;
  int32_t currentReferenceGeneration_ = 0;
  double defaultWidth_ = 612.0;
  double defaultHeight_ = 792.0;
  TPDFObject* currentReference_ = nullptr;
  TPDFArray* currentKids_ = nullptr;
  TPDFDictionary* root_ = nullptr;
  int32_t currentPageNumber_ = 0;
  TPDFDictionary* currentParent_ = nullptr;
  TPDFDictionary* currentPage_ = nullptr;
  std::vector<TPDFStream*> contentStreams_;
  TPageSelectedHandler pageSelectedHandler_;
  TClosureHandler closureHandler_;
  bool pageReady_ = false;
  double width_ = 0.0;
  double height_ = 0.0;
  bool measured_ = false;
  // Pages found so far by page number; sparse, so that an absurd /Count costs nothing.
  std::unordered_map<int32_t, TFoundPage> pageCache_;
};
