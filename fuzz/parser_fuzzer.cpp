// Fuzz target for the object parser: parses the input as a sequence of objects, the way the
// content of an object stream is read, and checks that writing an object and parsing the text
// again gives the same object. Numbers compare within the 4 decimals they are written with, and
// within a relative 1e-9: reals with more digits than a double holds are read by accumulating
// digits and need not come back bit for bit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Base.h"
#include "objects/Objects.h"

namespace {

// Objects parsed from one input; bounds the work on inputs of many tiny objects.
constexpr int kMaxObjects = 4096;

// The written text of an object, or empty when writing fails (a self-containing object).
ByteString TextOf(const TPDFObject& object) {
  try {
    return object.Text();
  } catch (const EParvellError&) {
    return {};
  }
}

// True when the two objects have the same kind and value, recursively.
bool SameObject(const TPDFObject* a, const TPDFObject* b) {
  if (a == nullptr || b == nullptr || a->Kind() != b->Kind()) {
    return a == b;
  }
  if (const auto* number = PDFCast<TPDFNumeric>(a)) {
    const double x = number->Value();
    const double y = PDFCast<TPDFNumeric>(b)->Value();
    return x == y || std::fabs(x - y) <= 5e-5 + 1e-9 * std::fmax(std::fabs(x), std::fabs(y));
  }
  if (const auto* array = PDFCast<TPDFArray>(a)) {
    const auto* other = PDFCast<TPDFArray>(b);
    if (array->Count() != other->Count()) {
      return false;
    }
    for (int32_t i = 0; i < array->Count(); ++i) {
      if (!SameObject(array->ItemAt(i), other->ItemAt(i))) {
        return false;
      }
    }
    return true;
  }
  if (const auto* dictionary = PDFCast<TPDFDictionary>(a)) {
    const auto* other = PDFCast<TPDFDictionary>(b);
    if (dictionary->Count() != other->Count()) {
      return false;
    }
    for (int32_t i = 0; i < dictionary->Count(); ++i) {
      const TPDFDictionaryEntry x = dictionary->EntryAt(i);
      const TPDFDictionaryEntry y = other->EntryAt(i);
      if (!SameObject(x.key, y.key) || !SameObject(x.value, y.value)) {
        return false;
      }
    }
    return true;
  }
  // Everything else compares by its written text (names, strings, booleans, null, references).
  return TextOf(*a) == TextOf(*b);
}

[[noreturn]] void Fail(const char* what, ByteView first, ByteView second) {
  std::fprintf(stderr, "%s\n--- first (%zu bytes):\n%.*s\n--- second (%zu bytes):\n%.*s\n", what,
               first.size(), static_cast<int>(first.size()), first.data(), second.size(),
               static_cast<int>(second.size()), second.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPDFStructure store;
  ByteView text(reinterpret_cast<const char*>(data), size);
  for (int i = 0; i < kMaxObjects && !text.empty(); ++i) {
    size_t consumed = 0;
    TPDFObject* object = store.ParseTextAt(text, consumed);
    if (object == nullptr) {
      Fail("ParseTextAt gave no object", text, {});
    }
    if (consumed > text.size()) {
      Fail("ParseTextAt consumed more than the text", text, {});
    }
    // Round trip: the written text of the object parses to the same object.
    const ByteString written = TextOf(*object);
    if (!written.empty()) {
      TPDFStructure second;
      size_t consumedAgain = 0;
      const TPDFObject* reparsed = second.ParseTextAt(written, consumedAgain);
      if (!SameObject(object, reparsed)) {
        Fail("written text does not parse back to the same object", written, TextOf(*reparsed));
      }
    }
    // A failure consumes nothing: go on after the byte that stopped the parser.
    text.remove_prefix(consumed == 0 ? 1 : consumed);
  }
  return 0;
}
