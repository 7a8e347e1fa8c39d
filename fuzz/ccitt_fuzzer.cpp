// Fuzz target for the CCITT fax decoder. The first five input bytes choose the decoding: byte 0
// the coding (low two bits: 0 Group 3 one-dimensional, 1 Group 3 two-dimensional, 2 and 3
// Group 4) and the switches (bit 2 fill bits, bit 3 byte alignment, bit 4 least significant bit
// first); bytes 1-2 the columns and bytes 3-4 the rows (little-endian, rows below 4096). The rest
// is the fax data.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Base.h"
#include "codecs/Ccitt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) {
    return 0;
  }
  const int coding = data[0] & 3;
  const bool fillBits = (data[0] & 4) != 0;
  const bool byteAlign = (data[0] & 8) != 0;
  const int32_t fillOrder = (data[0] & 16) != 0 ? 2 : 1;
  const int32_t columns = data[1] | (data[2] << 8);
  const int32_t rows = (data[3] | (data[4] << 8)) & 0x0FFF;
  const std::span<const uint8_t> fax(data + 5, size - 5);
  try {
    TVrkCCITTDecoder decoder(columns, fillBits, byteAlign, fillOrder, rows);
    std::vector<uint8_t> bitmap(decoder.OutputSize());
    if (coding == 0) {
      decoder.DecodeGroup3OneD(bitmap, fax);
    } else if (coding == 1) {
      decoder.DecodeGroup3TwoD(bitmap, fax);
    } else {
      decoder.DecodeGroup4(bitmap, fax);
    }
  } catch (const EParvellError&) {
    // Refused sizes and damaged two-dimensional data: the image decoder draws nothing then.
  }
  return 0;
}
