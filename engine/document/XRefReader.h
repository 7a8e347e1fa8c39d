// The cross-reference reader: finds where a PDF file's cross-reference data starts and reads the
// chain of sections (classic "xref" tables with their trailers, cross-reference streams, the
// /XRefStm stream of hybrid files and the /Prev chain of incremental updates). It stores nothing
// itself: every entry, trailer and section start goes to handlers that the document installs.
//
// The reader borrows the file's bytes (the caller keeps them alive) and reads bounded windows of
// them. Damage it cannot make sense of ends the section with result 0; data that runs out in the
// middle of a subsection header, and a chain that would take more work than the file can justify,
// raise EParvellError for the document's load to catch.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>

#include "Base.h"

class TPDFXRefReader {
 public:
  // (object number, second field, type letter, third field). Letters: 'n' in use (offset,
  // generation), 'f' free, 'c' compressed (object stream number, index), ' ' any other type.
  using TEntryHandler =
      std::function<void(int32_t objectNumber, int64_t second, char letter, int64_t third)>;
  // A trailer dictionary (or cross-reference stream dictionary) written as PDF text.
  using TTrailerHandler = std::function<void(const ByteString& text)>;
  // The offset of a section when reading it starts; the negated offset when it failed.
  using TSectionHandler = std::function<void(int64_t offset)>;

  // Deepest nesting of /XRefStm sections inside classic sections; deeper ones are not read.
  static constexpr int kMaxHybridNesting = 8;

  explicit TPDFXRefReader(ByteView source);

  void SetEntryHandler(TEntryHandler handler) { entryHandler_ = std::move(handler); }
  void SetTrailerHandler(TTrailerHandler handler) { trailerHandler_ = std::move(handler); }
  void SetSectionHandler(TSectionHandler handler) { sectionHandler_ = std::move(handler); }

  // The byte offset written after the last "startxref" before the end-of-file marker, or 0.
  int64_t FindStartXref() const;
  // 1 when the section at offset and every section it links to were read, else 0.
  int32_t ReadSection(int64_t offset);
  // Up to count bytes from offset (fewer at the end; none for count <= 0); offset < 0 counts as 0.
  ByteView ReadBytes(int64_t offset, int64_t count) const;

  // A classic trailer carried /XRefStm.
  bool HybridSeen() const { return hybridSeen_; }

 private:
  // How a single section ended: failed, complete, or complete with a /Prev to follow.
  struct TSectionResult {
    bool ok = false;
    bool hasPrev = false;
    int64_t prev = 0;
  };

  int32_t ReadChain(int64_t offset, int nesting);
  TSectionResult ReadOneSection(int64_t offset, int nesting);
  TSectionResult ReadClassicTable(int64_t position, int nesting);
  TSectionResult ReadXRefStream(int64_t position);
  // Counts bytes examined against the budget the file size allows; throws when it is spent.
  void Charge(int64_t bytes);

  void ReportEntry(int32_t objectNumber, int64_t second, char letter, int64_t third) const {
    if (entryHandler_) {
      entryHandler_(objectNumber, second, letter, third);
    }
  }

  ByteView source_;
  TEntryHandler entryHandler_;
  TTrailerHandler trailerHandler_;
  TSectionHandler sectionHandler_;
  bool hybridSeen_ = false;
  // Section offsets already read: a /Prev or /XRefStm that leads back to one ends the chain.
  std::unordered_set<int64_t> visited_;
  int64_t work_ = 0;
  int64_t workLimit_ = 0;
};
