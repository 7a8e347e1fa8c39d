// Images whose data a codec decodes: CCITT fax, JPEG and JPEG 2000.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/Ccitt.h"
#include "codecs/Jpeg.h"
#include "codecs/Jpeg2000.h"
#include "codecs/jbig2/Jbig2.h"
#include "colour/ColourSpaces.h"
#include "filters/FilterChain.h"
#include "image/ImageDecoder.h"
#include "image/JpegImage.h"
#include "objects/Objects.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0;

// The /DecodeParms of a CCITTFaxDecode filter that decide how its bitmap is read.
struct TCcittParameters {
  int32_t k = 0;  // < 0 Group 4, 0 Group 3 one-dimensional, > 0 Group 3 two-dimensional
  bool encodedByteAlign = false;
  bool blackIs1 = false;

  static TCcittParameters Read(const TPDFDictionary* parms) {
    TCcittParameters parameters;
    if (parms == nullptr) {
      return parameters;
    }
    const auto flag = [parms](ByteView key) {
      const auto* value = PDFCast<TPDFBoolean>(parms->Get(key, true));
      return value != nullptr && value->Value();
    };
    parameters.k = parms->GetInteger("K", 0);
    parameters.encodedByteAlign = flag("EncodedByteAlign");
    parameters.blackIs1 = flag("BlackIs1");
    return parameters;
  }
};

}  // namespace

void TPDFImageDecoder::DecodeJbig2() {
  // Segments shared by the images of a document sit in the /JBIG2Globals stream.
  ByteString globals;
  if (codecParameters_ != nullptr) {
    if (const auto* stream = PDFCast<TPDFStream>(codecParameters_->Get("JBIG2Globals", true))) {
      globals = DecodeStreamFilters(*stream);
    }
  }
  const ByteString data = std::move(sampleData_);
  sampleData_.clear();
  TJBIG2Image page;
  try {
    page = DecodeJBIG2(AsBytes(data), AsBytes(globals));
  } catch (const EParvellError&) {
    return;  // nothing decodable: the image stays undrawn
  }
  if (page.width <= 0 || page.height <= 0) {
    return;
  }
  // JBIG2 writes 1 for black, as the fax decoder does; the page size is the bitmap's own.
  uint32_t color0 = kWhite;
  uint32_t color1 = kBlack;
  if (family_ == TColourFamily::Indexed && IndexedHival() >= 1 &&
      maskKind_ != TImageMaskKind::Stencil) {
    color0 = IndexedColor(1);
    color1 = IndexedColor(0);
  }
  if (!maskImage_ && decodeInverted_) {
    std::swap(color0, color1);
  }
  // JBIG2 bit 1 is black, image sample 0.
  const size_t rowBytes = page.RowBytes();
  TakeBilevel(std::move(page.rows), rowBytes, page.width, page.height, color0, color1, 0);
}

void TPDFImageDecoder::DecodeCcitt() {
  const TCcittParameters parameters = TCcittParameters::Read(codecParameters_);
  const int32_t k = parameters.k;
  const bool byteAlign = parameters.encodedByteAlign;
  const bool blackIs1 = parameters.blackIs1;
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
  if (family_ == TColourFamily::Indexed && IndexedHival() >= 1 &&
      maskKind_ != TImageMaskKind::Stencil) {
    color0 = IndexedColor(1);
    color1 = IndexedColor(0);
  }
  if (blackIs1) {
    std::swap(color0, color1);
  }
  if (!maskImage_ && decodeInverted_) {
    std::swap(color0, color1);
  }
  // The decoder's bit 1 is black: image sample 1 with BlackIs1, else 0.
  TakeBilevel(std::move(bits), decoder.RowBytes(), width_, height_, color0, color1,
              blackIs1 ? 1 : 0);
}

void TPDFImageDecoder::TakeBilevel(std::vector<uint8_t> bits, size_t rowBytes, int32_t width,
                                   int32_t height, uint32_t color0, uint32_t color1,
                                   uint32_t sampleOfBit1) {
  decoded_ = true;
  const bool complete = bits.size() >= rowBytes * static_cast<size_t>(height) &&
                        (static_cast<size_t>(width) + 7) / 8 <= rowBytes;
  const bool stencil = maskKind_ == TImageMaskKind::Stencil && !maskImage_;
  if (complete && (stencil || (maskKind_ == TImageMaskKind::None && !maskImage_))) {
    // Nothing needs the raster: the picture draws from the bits, converting only the pixels that
    // a drawing reads.
    PlanRaster(width, height);
    if (bits.size() > kMaxKeptBitmapBytes) {
      // Far more bits than the reduced picture shows: only those it shows are kept.
      bitmap_ = TBilevelBitmap::Gather(bits, rowBytes, sourceRows_, sourceColumns_);
    } else {
      bitmap_.bits = std::move(bits);
      bitmap_.rowBytes = rowBytes;
      bitmap_.rows = sourceRows_;
      bitmap_.columns = sourceColumns_;
    }
    KeepBitmap(color0, color1);
    return;
  }
  AllocateRaster(width, height);
  if (bits.size() < rowBytes * static_cast<size_t>(height)) {
    ApplyColorKeyToBilevel(bits, rowBytes, sampleOfBit1);
    return;
  }
  // Scanned pages make this loop hot: the byte and bit of every output column are found once.
  std::vector<size_t> columnByte(sourceColumns_.size());
  std::vector<uint8_t> columnShift(sourceColumns_.size());
  for (size_t x = 0; x < sourceColumns_.size(); ++x) {
    columnByte[x] = static_cast<size_t>(sourceColumns_[x]) / 8;
    columnShift[x] = static_cast<uint8_t>(7 - sourceColumns_[x] % 8);
  }
  const size_t outWidth = sourceColumns_.size();
  if (maskKind_ == TImageMaskKind::Stencil && !maskImage_) {
    // A stencil paints the places of the black entry.
    const uint8_t paintedBit = color1 == kBlack ? 1 : 0;
    std::vector<uint8_t> painted(sourceRows_.size() * outWidth);
    uint8_t* out = painted.data();
    for (const int32_t row : sourceRows_) {
      const uint8_t* rowBits = bits.data() + static_cast<size_t>(row) * rowBytes;
      for (size_t x = 0; x < outWidth; ++x) {
        *out++ = (rowBits[columnByte[x]] >> columnShift[x] & 1) == paintedBit ? 1 : 0;
      }
    }
    raster_.rgb.clear();
    raster_.rgb.shrink_to_fit();
    TakePainted(painted);
    return;
  }
  const uint8_t colors[2][3] = {{static_cast<uint8_t>(color0), static_cast<uint8_t>(color0 >> 8),
                                 static_cast<uint8_t>(color0 >> 16)},
                                {static_cast<uint8_t>(color1), static_cast<uint8_t>(color1 >> 8),
                                 static_cast<uint8_t>(color1 >> 16)}};
  uint8_t* out = raster_.rgb.data();
  if (outWidth == static_cast<size_t>(width) && (outWidth + 7) / 8 <= rowBytes) {
    // Every column is kept: each byte of a row becomes eight pixels, taken whole from a table
    // of the 256 byte values; the last partial byte goes pixel by pixel.
    std::vector<uint8_t> expanded(256 * 24);
    for (size_t value = 0; value < 256; ++value) {
      for (size_t bit = 0; bit < 8; ++bit) {
        std::memcpy(&expanded[value * 24 + bit * 3], colors[value >> (7 - bit) & 1], 3);
      }
    }
    const size_t wholeBytes = outWidth / 8;
    for (const int32_t row : sourceRows_) {
      const uint8_t* rowBits = bits.data() + static_cast<size_t>(row) * rowBytes;
      for (size_t byte = 0; byte < wholeBytes; ++byte, out += 24) {
        std::memcpy(out, &expanded[size_t{rowBits[byte]} * 24], 24);
      }
      for (size_t x = wholeBytes * 8; x < outWidth; ++x, out += 3) {
        std::memcpy(out, colors[rowBits[x / 8] >> (7 - x % 8) & 1], 3);
      }
    }
    FinishPicture();
    ApplyColorKeyToBilevel(bits, rowBytes, sampleOfBit1);
    return;
  }
  for (const int32_t row : sourceRows_) {
    const uint8_t* rowBits = bits.data() + static_cast<size_t>(row) * rowBytes;
    for (size_t x = 0; x < outWidth; ++x) {
      const uint8_t* color = colors[rowBits[columnByte[x]] >> columnShift[x] & 1];
      out[0] = color[0];
      out[1] = color[1];
      out[2] = color[2];
      out += 3;
    }
  }
  FinishPicture();
  ApplyColorKeyToBilevel(bits, rowBytes, sampleOfBit1);
}

void TPDFImageDecoder::KeepBitmap(uint32_t color0, uint32_t color1) {
  sampleData_.clear();
  sampleData_.shrink_to_fit();
  if (maskKind_ == TImageMaskKind::Stencil) {
    // A stencil paints the places of the black entry.
    paintedBit_ = color1 == kBlack ? 1 : 0;
    return;
  }
  picture_ = std::make_unique<TPDFPicture>();
  picture_->width = raster_.width;
  picture_->height = raster_.height;
  picture_->source = std::make_unique<TBilevelPixels>(bitmap_, color0, 255, color1, 255);
  raster_ = TRaster();
}

bool TPDFImageDecoder::TakeSampleBits() {
  const bool stencil = maskKind_ == TImageMaskKind::Stencil;
  if (bitsPerComponent_ != 1 || maskImage_ ||
      !(stencil || (maskKind_ == TImageMaskKind::None && family_ == TColourFamily::DeviceGray))) {
    return false;
  }
  // Rows start on a byte; bytes past the end of the data read as 0.
  const size_t rowBytes = (static_cast<size_t>(width_) + 7) / 8;
  const auto data = AsBytes(sampleData_);
  PlanRaster(width_, height_);
  if (rowBytes * static_cast<size_t>(height_) > kMaxKeptBitmapBytes) {
    bitmap_ = TBilevelBitmap::Gather(data, rowBytes, sourceRows_, sourceColumns_);
  } else {
    bitmap_.bits.assign(rowBytes * static_cast<size_t>(height_), 0);
    std::copy_n(data.begin(), std::min(data.size(), bitmap_.bits.size()), bitmap_.bits.begin());
    bitmap_.rowBytes = rowBytes;
    bitmap_.rows = sourceRows_;
    bitmap_.columns = sourceColumns_;
  }
  decoded_ = true;
  decode_ = TDecodeArray::Of({0, 1});
  // Sample 0 is black and 1 white, exchanged by an inverting Decode array; a stencil paints
  // where the sample is 0 (1 when inverted), which is where it is black.
  const bool oneIsBlack = decodeInverted_;
  KeepBitmap(oneIsBlack ? kWhite : kBlack, oneIsBlack ? kBlack : kWhite);
  return true;
}

template <typename ColorAt>
void TPDFImageDecoder::TakeColors(int32_t width, int32_t height, ColorAt colorAt) {
  AllocateRaster(width, height);
  decoded_ = true;
  size_t out = 0;
  for (const int32_t row : sourceRows_) {
    const size_t rowStart = static_cast<size_t>(row) * static_cast<size_t>(width);
    for (const int32_t column : sourceColumns_) {
      const uint32_t color = colorAt(rowStart + static_cast<size_t>(column));
      raster_.rgb[out++] = static_cast<uint8_t>(color);
      raster_.rgb[out++] = static_cast<uint8_t>(color >> 8);
      raster_.rgb[out++] = static_cast<uint8_t>(color >> 16);
    }
  }
}

void TPDFImageDecoder::DecodeDct() {
  // A line feed left before the start-of-image marker by some writers.
  if (sampleData_.starts_with("\x0A\xFF\xD8")) {
    sampleData_.erase(0, 1);
  }
  const ByteString data = std::move(sampleData_);
  sampleData_.clear();
  if (width_ <= 0 || height_ <= 0) {
    return;
  }
  TJpegPixels pixels;
  if (family_ == TColourFamily::DeviceCMYK && decode_.IsAbsentOrDefaultCmyk()) {
    // CMYK samples through the colour manager. An image too large to decode raises here.
    TPDFJPEGImage jpeg;
    jpeg.SetColorManager(manager_);
    jpeg.LoadFromData(data);
    pixels = jpeg.Bitmap();
  } else {
    try {
      pixels = DecodeJpegPixels(AsBytes(data));
    } catch (const EParvellError&) {
      return;  // data that holds no decodable JPEG image is not drawn
    }
  }
  if (pixels.Empty() || pixels.width <= 0 || pixels.height <= 0) {
    return;
  }
  TakePixels(pixels.rgb, pixels.width, pixels.height);
  // A colour key compares the decoded components: one of a grey or Separation image, three of
  // an RGB or Lab image. The pixels of other JPEGs are colours already, and their key is
  // dropped.
  static constexpr int32_t kRgbPositions[3] = {0, 1, 2};
  const bool three = family_ == TColourFamily::DeviceRGB || family_ == TColourFamily::Lab;
  const bool one = family_ == TColourFamily::DeviceGray || family_ == TColourFamily::Separation;
  if (three || one) {
    ApplyColorKeyToBytes(pixels.rgb.data(), pixels.rgb.size(), pixels.width, 3, kRgbPositions,
                         three ? 3 : 1);
  } else if (maskKind_ == TImageMaskKind::ColorKey) {
    maskKind_ = TImageMaskKind::None;
  }
  ApplyCodecColorPasses();
  FinishCodecRaster();
}

void TPDFImageDecoder::DecodeJpx() {
  const ByteString data = std::move(sampleData_);
  sampleData_.clear();
  if (width_ <= 0 || height_ <= 0) {
    return;
  }
  // The codestream's opacity channel is the soft mask when the dictionary says so and gives no
  // /SMask of its own; it then takes the place of a /Mask.
  const bool opacityInData =
      opacityInData_ != 0 && maskKind_ != TImageMaskKind::Soft && !maskImage_;
  // The colour channels the image's colour space has (an Indexed image's one index); a channel
  // more is its opacity. Unknown without a colour space, which a JPEG 2000 image may leave out.
  const int32_t colourChannels = family_ == TColourFamily::Indexed   ? 1
                                 : family_ == TColourFamily::Unknown ? 0
                                                                     : ComponentCount();
  TJpeg2000Bitmap bitmap;
  try {
    bitmap.LoadFromData(AsBytes(data), colourChannels, opacityInData);
  } catch (const EParvellError&) {
    return;  // an image that does not load is not drawn
  }
  const bool useOpacity = opacityInData && !bitmap.Opacity().empty();
  if (useOpacity && (opacityInData_ == 2 || bitmap.OpacityPremultiplied())) {
    // Colours preblended with the /Matte colour of the dictionary (black when it has none).
    std::vector<uint8_t> matte;
    for (const double value : matte_) {
      const double component = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
      matte.push_back(static_cast<uint8_t>(RoundHalfEven32(component * 255)));
    }
    bitmap.Unpremultiply(matte);
  }
  const int32_t width = bitmap.Width();
  const int32_t height = bitmap.Height();
  const int32_t bytes = bitmap.BytesPerPixel();
  const std::vector<uint8_t>& pixels = bitmap.Pixels();
  if (width <= 0 || height <= 0 || (bytes != 1 && bytes != 3 && bytes != 4) ||
      pixels.size() <
          static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bytes)) {
    return;
  }
  const bool cmyk = bytes == 4 && family_ == TColourFamily::DeviceCMYK;
  // The decoded samples of an Indexed image are indices into its palette.
  const bool indexed = bytes == 1 && family_ == TColourFamily::Indexed;
  uint32_t palette[256];
  bool known[256] = {};
  auto colorAt = [&](size_t pixel) -> uint32_t {
    const uint8_t* p = pixels.data() + pixel * static_cast<size_t>(bytes);
    if (cmyk) {
      // Four bytes from the highest down: C, M, Y, K.
      return CmykColor(p[3], p[2], p[1], p[0]);
    }
    if (indexed) {
      const uint8_t index = p[0];
      if (!known[index]) {
        palette[index] = IndexedColor(std::min<int64_t>(index, IndexedHival()));
        known[index] = true;
      }
      return palette[index];
    }
    if (bytes == 1) {
      return uint32_t{p[0]} * 0x010101u;
    }
    return p[2] | uint32_t{p[1]} << 8 | uint32_t{p[0]} << 16;
  };
  TakeColors(width, height, colorAt);
  if (useOpacity) {
    const std::vector<uint8_t>& opacity = bitmap.Opacity();
    maskPlane_.width = raster_.width;
    maskPlane_.height = raster_.height;
    maskPlane_.values.clear();
    maskPlane_.values.reserve(static_cast<size_t>(raster_.width) * raster_.height);
    for (const int32_t row : sourceRows_) {
      for (const int32_t column : sourceColumns_) {
        maskPlane_.values.push_back(opacity[static_cast<size_t>(row) * static_cast<size_t>(width) +
                                            static_cast<size_t>(column)]);
      }
    }
    maskDecode_ = TDecodeArray();
    maskKind_ = TImageMaskKind::Soft;
  } else {
    // A colour key compares the decoded components: grey, red, green and blue (the three lowest
    // bytes) or the four bytes of CMYK from the highest down.
    static constexpr int32_t kGrey[1] = {0};
    static constexpr int32_t kRgb[3] = {2, 1, 0};
    static constexpr int32_t kCmyk[4] = {3, 2, 1, 0};
    const int32_t components = bytes == 1 ? 1 : cmyk ? 4 : 3;
    ApplyColorKeyToBytes(pixels.data(), pixels.size(), width, static_cast<size_t>(bytes),
                         components == 1   ? kGrey
                         : components == 3 ? kRgb
                                           : kCmyk,
                         components);
  }
  ApplyCodecColorPasses();
  FinishCodecRaster();
}

void TPDFImageDecoder::TakePixels(const std::vector<uint8_t>& rgb, int32_t width, int32_t height) {
  // Bytes past the end of a short decode read as 0.
  const auto byteAt = [&rgb](size_t index) -> uint32_t {
    return index < rgb.size() ? rgb[index] : 0;
  };
  TakeColors(width, height, [&](size_t pixel) {
    return byteAt(3 * pixel) | byteAt(3 * pixel + 1) << 8 | byteAt(3 * pixel + 2) << 16;
  });
}

void TPDFImageDecoder::ApplyCodecColorPasses() {
  try {
    if (family_ == TColourFamily::Lab) {
      ApplyLab();
    } else if (family_ == TColourFamily::Separation) {
      ApplySeparation();
    } else if (family_ == TColourFamily::DeviceN) {
      ApplyDeviceNFirstComponent();
    }
  } catch (const std::exception&) {
    // A tint transform that fails leaves the pixels converted so far.
  }
}

void TPDFImageDecoder::FinishCodecRaster() {
  if (maskKind_ == TImageMaskKind::Stencil) {
    // Dark samples paint, as sample 0 does in a stencil (light ones with Decode [1 0]).
    std::vector<uint8_t> painted(raster_.rgb.size() / 3);
    for (size_t i = 0; i < painted.size(); ++i) {
      painted[i] = (raster_.rgb[3 * i] < 128) != decodeInverted_ ? 1 : 0;
    }
    raster_.rgb.clear();
    raster_.rgb.shrink_to_fit();
    TakePainted(painted);
    return;
  }
  FinishPicture();
}
