// Fuzz target for JPEG 2000 decoding: the input is a JP2 file or a bare codestream, decoded into
// a bitmap and converted to red, green and blue.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Base.h"
#include "codecs/Jpeg2000.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TJpeg2000Bitmap bitmap;
  try {
    bitmap.LoadFromData(std::span<const uint8_t>(data, size));
  } catch (const EParvellError&) {
    // Unknown file type, failed decoding or an image beyond the limits.
    return 0;
  }
  bitmap.RgbPixels();
  return 0;
}
