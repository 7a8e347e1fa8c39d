// Fuzz target for JPEG 2000 decoding: the input is a JP2 file or a bare codestream, decoded into
// a bitmap and converted to red, green and blue, once plainly and once with its opacity.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Base.h"
#include "codecs/Jpeg2000.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // As a plain image, and as one that carries its opacity (the opacity channel split off and
  // the colours unpremultiplied over a matte colour).
  for (const bool opacityInData : {false, true}) {
    TJpeg2000Bitmap bitmap;
    try {
      bitmap.LoadFromData(std::span<const uint8_t>(data, size), 0, opacityInData);
    } catch (const EParvellError&) {
      // Unknown file type, failed decoding or an image beyond the limits.
      return 0;
    }
    if (opacityInData) {
      static constexpr uint8_t kMatte[3] = {255, 128, 0};
      bitmap.Unpremultiply(kMatte);
    }
    bitmap.RgbPixels();
  }
  return 0;
}
