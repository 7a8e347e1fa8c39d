// Images whose data a codec decodes: CCITT fax, JPEG and JPEG 2000.
#include <algorithm>

#include "codecs/ParvellCCITT.h"
#include "colour/ParvellColorManagement.h"
#include "image/ParvellImageDecoder.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0;

}  // namespace

void TPDFImageDecoder::DecodeCcitt() {
  const int32_t k = codecParameters_.Integer("K", 0);
  const bool byteAlign = codecParameters_.Text("EncodedByteAlign") == "true";
  const bool blackIs1 = codecParameters_.Text("BlackIs1") == "true";
  if (width_ <= 0 || height_ <= 0) {
    return;
  }
  // Sizes the decoder refuses (beyond its bitmap limit) raise here and end the page's rendering.
  TVrkCCITTDecoder decoder(width_, false, byteAlign, 1, height_);
  std::vector<uint8_t> bits(decoder.OutputSize(), 0);
  const auto data = AsBytes(sampleData_);
  if (k < 0) {
    decoder.DecodeGroup4(bits, data);
  } else if (k == 0) {
    decoder.DecodeGroup3OneD(bits, data);
  } else {
    try {
      decoder.DecodeGroup3TwoD(bits, data);
    } catch (const EParvellError&) {
      // Damaged two-dimensional data: the rows decoded before the damage are drawn, the rest
      // stays white, as for the other two codings.
    }
  }
  sampleData_.clear();
  sampleData_.shrink_to_fit();

  // The decoder writes 1 for black. Fax black is sample 0 unless BlackIs1.
  uint32_t color0 = kWhite;
  uint32_t color1 = kBlack;
  if (colorSpaceName_ == "Indexed" && indexedHival_ >= 1 && maskKind_ != TImageMaskKind::Stencil) {
    color0 = IndexedColor(1);
    color1 = IndexedColor(0);
  }
  if (blackIs1) {
    std::swap(color0, color1);
  }
  if (!maskImage_ && decodeInverted_) {
    std::swap(color0, color1);
  }
  TakeBilevel(bits, decoder.RowBytes(), width_, height_, color0, color1);
}

void TPDFImageDecoder::TakeBilevel(const std::vector<uint8_t>& bits, size_t rowBytes, int32_t width,
                                   int32_t height, uint32_t color0, uint32_t color1) {
  AllocateRaster(width, height);
  decoded_ = true;
  auto bitAt = [&](int32_t row, int32_t column) {
    const size_t offset = static_cast<size_t>(row) * rowBytes + static_cast<size_t>(column) / 8;
    return offset < bits.size() && (bits[offset] >> (7 - column % 8) & 1) != 0;
  };
  if (maskKind_ == TImageMaskKind::Stencil && !maskImage_) {
    // A stencil paints the places of the black entry.
    const bool paintedBit = color1 == kBlack;
    painted_.resize(sourceRows_.size() * sourceColumns_.size());
    size_t pixel = 0;
    for (const int32_t row : sourceRows_) {
      for (const int32_t column : sourceColumns_) {
        painted_[pixel++] = bitAt(row, column) == paintedBit ? 1 : 0;
      }
    }
    raster_.rgb.clear();
    raster_.rgb.shrink_to_fit();
    return;
  }
  std::vector<uint8_t>& rgb = raster_.rgb;
  size_t out = 0;
  for (const int32_t row : sourceRows_) {
    for (const int32_t column : sourceColumns_) {
      const uint32_t color = bitAt(row, column) ? color1 : color0;
      rgb[out++] = static_cast<uint8_t>(color);
      rgb[out++] = static_cast<uint8_t>(color >> 8);
      rgb[out++] = static_cast<uint8_t>(color >> 16);
    }
  }
  FinishPicture();
}

// JPEG and JPEG 2000 images are not decoded yet: like JBIG2 images they draw nothing.
void TPDFImageDecoder::DecodeDct() {
  sampleData_.clear();
}

void TPDFImageDecoder::DecodeJpx() {
  sampleData_.clear();
}
