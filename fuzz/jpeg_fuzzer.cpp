// Fuzz target for JPEG decoding: the input is a JPEG file, read for its header, decoded to
// samples, and decoded through the engine's own image (the road of CMYK images).
#include <cstddef>
#include <cstdint>
#include <span>

#include "Base.h"
#include "codecs/Jpeg.h"
#include "image/JpegImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  if (!ReadJpegHeader(file)) {
    return 0;
  }
  try {
    DecodeJpegSamples(file);
  } catch (const EParvellError&) {
    // No decodable image, or one beyond the pixel limit.
  }
  try {
    TPDFJPEGImage image;
    image.LoadFromData(ByteString(reinterpret_cast<const char*>(data), size));
    image.Bitmap();
  } catch (const EParvellError&) {
    // An image beyond the pixel limit.
  }
  return 0;
}
