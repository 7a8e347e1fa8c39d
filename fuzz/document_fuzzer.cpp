// Fuzz target for document loading: reads the input as a PDF file, decrypts it when the empty
// password opens it, then walks the page tree (finding, selecting and measuring every page,
// joining its contents) and resolves and decodes every object a page reaches. Failures the engine
// reports with its own exception are expected; anything else escaping is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "Base.h"
#include "document/Document.h"
#include "document/PageTree.h"
#include "filters/FilterChain.h"
#include "objects/Objects.h"

namespace {

// Pages walked and objects visited per page; bound the work a tiny file claiming a huge page
// tree can cause.
constexpr int32_t kMaxPages = 64;
constexpr size_t kMaxObjectsPerPage = 20000;
// Indirect objects loaded by the final sweep over the whole file.
constexpr int32_t kMaxSweptObjects = 100000;

// Visits every object reachable from `root` (references resolved), decoding each stream.
void WalkObjects(TPDFObject* root) {
  std::vector<TPDFObject*> pending{root};
  std::unordered_set<const TPDFObject*> seen;
  while (!pending.empty() && seen.size() < kMaxObjectsPerPage) {
    TPDFObject* object = ResolveReference(pending.back());
    pending.pop_back();
    if (object == nullptr || !seen.insert(object).second) {
      continue;
    }
    if (auto* dictionary = PDFCast<TPDFDictionary>(object)) {
      for (int32_t i = 0; i < dictionary->Count(); ++i) {
        // /Parent leads back up the tree to every other page; the tree walk covers those.
        const TPDFDictionaryEntry entry = dictionary->EntryAt(i);
        if (entry.key != nullptr && entry.key->Value() != "Parent") {
          pending.push_back(entry.value);
        }
      }
    } else if (auto* array = PDFCast<TPDFArray>(object)) {
      for (TPDFObject* item : array->Items()) {
        pending.push_back(item);
      }
    } else if (auto* stream = PDFCast<TPDFStream>(object)) {
      DecodeStreamFilters(*stream);
      pending.push_back(&stream->Dictionary());
    }
  }
}

void WalkDocument(TPDFDocument& document) {
  if (document.EncryptionState() == TEncryptionState::Standard) {
    document.DecryptDocument();
  }
  TPDFPageTree& tree = document.PageTree();
  const int32_t pages = std::min(tree.TotalPages(), kMaxPages);
  for (int32_t n = 1; n <= pages; ++n) {
    TPDFDictionary* page = tree.FindPage(n);
    tree.ActivatePage(n);
    tree.MeasureWidth();
    tree.MeasureHeight();
    tree.PreloadCurrentPage();
    if (page != nullptr) {
      WalkObjects(page);
    }
    for (const TPDFStream* stream : tree.ContentStreams()) {
      DecodeStreamFilters(*stream);
    }
  }
  // Every indirect object of the file, loaded in file order (object streams included).
  const int32_t count = std::min(document.ObjectCount(), kMaxSweptObjects);
  for (int32_t i = 0; i < count; ++i) {
    document.ObjectAt(i).Object();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPDFDocument document;
  if (!document.ReadDocument(ByteString(reinterpret_cast<const char*>(data), size))) {
    return 0;
  }
  try {
    WalkDocument(document);
  } catch (const EParvellError&) {
    // A failure the engine reports; the tool shows it and goes on with the next document.
  }
  return 0;
}
