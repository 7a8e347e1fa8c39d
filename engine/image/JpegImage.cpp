#include "image/JpegImage.h"

#include <array>
#include <cstring>

#include "colour/ColourSpaces.h"

namespace {

// Remembers recent CMYK conversions; a direct-mapped table keeps lookups cheap and bounded.
class TCmykCache {
 public:
  explicit TCmykCache(TPDFColorManager& manager) : manager_(manager) {}

  uint32_t Convert(const uint8_t* cmyk) {
    const uint32_t key =
        (uint32_t{cmyk[0]} << 24) | (uint32_t{cmyk[1]} << 16) | (uint32_t{cmyk[2]} << 8) | cmyk[3];
    TEntry& entry = entries_[(key * 2654435761u) >> (32 - kBits)];
    if (!entry.used || entry.key != key) {
      double r = 0;
      double g = 0;
      double b = 0;
      manager_.CmykToRgb(cmyk[0] / 255.0, cmyk[1] / 255.0, cmyk[2] / 255.0, cmyk[3] / 255.0, r, g,
                         b);
      entry = {key, PackDeviceColor(r, g, b), true};
    }
    return entry.color;
  }

 private:
  static constexpr int kBits = 12;
  struct TEntry {
    uint32_t key = 0;
    uint32_t color = 0;
    bool used = false;
  };
  TPDFColorManager& manager_;
  std::array<TEntry, size_t{1} << kBits> entries_{};
};

}  // namespace

TPDFJPEGImage::TPDFJPEGImage()
    : ownManager_(std::make_unique<TPDFSimpleColorManager>()), manager_(ownManager_.get()) {}

TPDFJPEGImage::~TPDFJPEGImage() = default;

void TPDFJPEGImage::SetColorManager(TPDFColorManager* manager) {
  if (manager != nullptr) {
    manager_ = manager;
  }
}

TPDFColorManager& TPDFJPEGImage::Manager() {
  return *manager_;
}

void TPDFJPEGImage::LoadFromData(ByteString data) {
  data_ = std::move(data);
  header_ = ReadJpegHeader(AsBytes(data_)).value_or(TJpegHeader{});
  bitmap_ = {};
  decoded_ = false;
}

void TPDFJPEGImage::DecodeJPEG() {
  if (decoded_) {
    return;
  }
  bitmap_ = {};
  decoded_ = true;
  DecodeInto(bitmap_);
}

const TJpegPixels& TPDFJPEGImage::Bitmap() {
  DecodeJPEG();
  return bitmap_;
}

void TPDFJPEGImage::DecodeInto(TJpegPixels& bitmap) {
  TJpegSamples decoded = DecodeJpegQuantisedSamples(AsBytes(data_));
  if (decoded.width <= 0 || decoded.height <= 0) {
    return;
  }
  bitmap.width = decoded.width;
  bitmap.height = decoded.height;
  bitmap.rowsDecoded = decoded.rowsDecoded;
  const size_t width = static_cast<size_t>(decoded.width);
  bitmap.rgb.assign(width * 3 * static_cast<size_t>(decoded.height), 255);
  TCmykCache cmykCache(Manager());
  for (int32_t y = 0; y < decoded.rowsDecoded; ++y) {
    const uint8_t* in =
        decoded.samples.data() + width * decoded.components * static_cast<size_t>(y);
    uint8_t* out = bitmap.rgb.data() + width * 3 * static_cast<size_t>(y);
    if (decoded.components == 1) {
      for (size_t x = 0; x < width; ++x) {
        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
      }
    } else if (decoded.components == 4) {
      // The bytes as libjpeg delivers them are C, M, Y, K: no inversion, no Decode array.
      for (size_t x = 0; x < width; ++x) {
        const uint32_t color = cmykCache.Convert(&in[4 * x]);
        out[3 * x] = static_cast<uint8_t>(color);
        out[3 * x + 1] = static_cast<uint8_t>(color >> 8);
        out[3 * x + 2] = static_cast<uint8_t>(color >> 16);
      }
    } else {
      std::memcpy(out, in, width * 3);
    }
  }
}
