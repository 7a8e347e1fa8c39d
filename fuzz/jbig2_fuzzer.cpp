// Fuzz target for the JBIG2 decoder. An input starting with the byte 0xFE is split: bytes 1-2
// (little-endian) give the length of the JBIG2Globals data that follows, the rest is the page
// data. Any other input is page data without globals, so plain embedded streams serve as seeds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "Base.h"
#include "codecs/jbig2/Jbig2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> input(data, size);
  std::span<const uint8_t> globals;
  if (size >= 3 && data[0] == 0xFE) {
    const size_t length = std::min<size_t>(data[1] | (data[2] << 8), size - 3);
    globals = input.subspan(3, length);
    input = input.subspan(3 + length);
  }
  try {
    const TJBIG2Image image = DecodeJBIG2(input, globals);
    // Touch the page so that a wrong row size shows up under the sanitizers.
    volatile uint8_t sink = 0;
    for (const uint8_t byte : image.rows) {
      sink = sink ^ byte;
    }
  } catch (const EParvellError&) {
    // Nothing decodable: the image decoder draws nothing then.
  }
  return 0;
}
