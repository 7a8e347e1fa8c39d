// Reads a fuzz input as a list of objects in PDF syntax, for the targets whose input is a few
// objects rather than a whole document: a dictionary directly followed by "stream" takes the bytes
// after the keyword's line end up to "endstream" as its stream data, and "n 0 R" refers to the
// n-th object of the list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Base.h"
#include "objects/Objects.h"

namespace fuzz_input {

// Objects one input may hold; the rest is ignored.
inline constexpr size_t kMaxObjects = 64;

// Skips PDF white space.
inline ByteView TrimFront(ByteView text) {
  const size_t start = text.find_first_not_of(ByteView("\0\t\n\f\r ", 6));
  return start == ByteView::npos ? ByteView() : text.substr(start);
}

// Parses objects one after another into `store`, at most kMaxObjects.
inline std::vector<TPDFObject*> ParseObjects(TPDFStructure& store, ByteView text) {
  std::vector<TPDFObject*> objects;
  while (objects.size() < kMaxObjects && !text.empty()) {
    size_t consumed = 0;
    TPDFObject* object = store.ParseTextAt(text, consumed);
    if (consumed == 0) {
      break;
    }
    text.remove_prefix(consumed);
    ByteView rest = TrimFront(text);
    auto* dictionary = PDFCast<TPDFDictionary>(object);
    if (dictionary != nullptr && rest.starts_with("stream")) {
      rest.remove_prefix(6);
      if (rest.starts_with("\r\n")) {
        rest.remove_prefix(2);
      } else if (rest.starts_with("\n") || rest.starts_with("\r")) {
        rest.remove_prefix(1);
      }
      const size_t end = std::min(rest.find("endstream"), rest.size());
      TPDFStream* stream = store.NewStream(ByteString(rest.substr(0, end)));
      stream->Dictionary().CopyFrom(*dictionary);
      object = stream;
      text = rest.substr(std::min(end + 9, rest.size()));
    }
    objects.push_back(object);
  }
  return objects;
}

// Makes "n 0 R" in `store` resolve to the n-th of `objects`, which must outlive the store's use.
inline void ReferToList(TPDFStructure& store, const std::vector<TPDFObject*>& objects) {
  store.SetLookupHandler([&objects](const TPDFIndRef&, int32_t number, int32_t) -> TPDFObject* {
    return number >= 1 && static_cast<size_t>(number) <= objects.size()
               ? objects[static_cast<size_t>(number) - 1]
               : nullptr;
  });
}

}  // namespace fuzz_input
