// Fuzz target for one stream filter on the generic stream road, the filter named by the macro
// TINCTOR_FUZZ_FILTER (built once per filter). For the filters that take predictor parameters
// (FlateDecode, LZWDecode) the first four input bytes choose /DecodeParms, the rest is the stream
// data; for the others the whole input is the data.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Base.h"
#include "filters/FilterChain.h"
#include "objects/Objects.h"

#ifndef TINCTOR_FUZZ_FILTER
#error "TINCTOR_FUZZ_FILTER names the filter under test, e.g. FlateDecode"
#endif
#define TINCTOR_FUZZ_TEXT(name) #name
#define TINCTOR_FUZZ_NAME(name) TINCTOR_FUZZ_TEXT(name)

namespace {

constexpr ByteView kFilter = TINCTOR_FUZZ_NAME(TINCTOR_FUZZ_FILTER);
constexpr bool kTakesParms = kFilter == "FlateDecode" || kFilter == "LZWDecode";

// Parameter values that matter: the legal ones and the edges (zero, negative, huge).
constexpr std::array<int32_t, 8> kPredictors{1, 2, 10, 11, 12, 13, 14, 15};
constexpr std::array<int32_t, 8> kColors{1, 2, 3, 4, 0, -3, 256, 2147483647};
constexpr std::array<int32_t, 8> kBits{1, 2, 4, 8, 16, 0, 3, 32};

// A /DecodeParms dictionary text from four control bytes.
[[maybe_unused]] ByteString ParmsText(const uint8_t* control) {
  const int32_t predictor = control[0] < 0xF0 ? kPredictors[control[0] % kPredictors.size()]
                                              : -1 - static_cast<int32_t>(control[0] & 0x0F);
  const int32_t colors = kColors[control[1] % kColors.size()];
  const int32_t bits = kBits[control[2] % kBits.size()];
  // Low values give narrow rows; the top bit scales the width up to well past a real image.
  const int32_t columns = (control[3] & 0x80) != 0 ? (control[3] & 0x7F) << 16 : control[3];
  const int32_t earlyChange = control[2] >> 7;
  return "<< /Predictor " + std::to_string(predictor) + " /Colors " + std::to_string(colors) +
         " /BitsPerComponent " + std::to_string(bits) + " /Columns " + std::to_string(columns) +
         " /EarlyChange " + std::to_string(earlyChange) + " >>";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteString dictionaryText = "<< /Filter /" + ByteString(kFilter);
  if constexpr (kTakesParms) {
    if (size < 4) {
      return 0;
    }
    dictionaryText += " /DecodeParms " + ParmsText(data);
    data += 4;
    size -= 4;
  }
  dictionaryText += " >>";
  TPDFStructure store;
  auto* dictionary = PDFCast<TPDFDictionary>(store.ParseText(dictionaryText));
  if (dictionary == nullptr) {
    __builtin_trap();  // the harness's own dictionary text must parse
  }
  TPDFStream* stream = store.NewStream(ByteString(reinterpret_cast<const char*>(data), size));
  stream->Dictionary().CopyFrom(*dictionary);
  DecodeStreamFilters(*stream);
  return 0;
}
