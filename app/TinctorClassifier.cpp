#include "TinctorClassifier.h"

#include <vector>

#include "Engine.h"
#include "TinctorDriver.h"
#include "TinctorPlatform.h"

namespace {

// A sample bitmap of N x N 24-bit pixels larger than this cannot be made; such an N ends the run
// as an unexpected failure instead of testing billions of pixels per page.
constexpr uint64_t kMaxSampleBytes = uint64_t{1} << 31;

// The resolution at which pages are rendered: one pixel per point.
constexpr int32_t kClassifyDpi = 72;

constexpr int32_t kFormatBmp = 0;

uint32_t ReadLE(ByteView data, size_t offset, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    value |= static_cast<uint32_t>(static_cast<uint8_t>(data[offset + i])) << (8 * i);
  }
  return value;
}

// An uncompressed BMP file image, read in place: 1, 4 and 8 bits with a colour table, 24 and 32
// bits without; rows bottom-up (positive height) or top-down (negative height). The header and
// the sizes are checked once; pixels are then read one at a time, so that sampling a page costs
// the N x N sampled pixels and not a decoded copy of the whole raster.
class TBmpImage {
 public:
  explicit TBmpImage(ByteView bmp);

  int64_t Width() const { return width_; }
  int64_t Height() const { return height_; }

  // True when the pixel at (x, y), y counted from the top, has equal red, green and blue.
  bool IsGrey(int64_t x, int64_t y) const;

 private:
  const uint8_t* pixels_ = nullptr;  // first byte of the pixel rows
  int64_t width_ = 0;
  int64_t height_ = 0;
  uint64_t stride_ = 0;
  uint32_t bitCount_ = 0;
  bool topDown_ = false;
  ByteView palette_;  // 4 bytes an entry: blue, green, red, unused
};

TBmpImage::TBmpImage(ByteView bmp) {
  if (bmp.empty()) {
    return;
  }
  if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') {
    throw EParvellError("the page image is not a BMP image");
  }
  const uint32_t pixelOffset = ReadLE(bmp, 10, 4);
  const uint32_t headerSize = ReadLE(bmp, 14, 4);
  const auto width = static_cast<int32_t>(ReadLE(bmp, 18, 4));
  const auto rawHeight = static_cast<int32_t>(ReadLE(bmp, 22, 4));
  const uint32_t bitCount = ReadLE(bmp, 28, 2);
  const uint32_t compression = ReadLE(bmp, 30, 4);
  uint32_t paletteSize = ReadLE(bmp, 46, 4);
  if (headerSize < 40 || headerSize > bmp.size() - 14 || width < 0 ||
      rawHeight == INT32_MIN || (compression != 0 && !(compression == 3 && bitCount == 32))) {
    throw EParvellError("the page image has an unsupported BMP header");
  }
  const bool topDown = rawHeight < 0;
  const int64_t height = topDown ? -static_cast<int64_t>(rawHeight) : rawHeight;
  if (width == 0 || height == 0) {
    return;
  }
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) {
    throw EParvellError("the page image has an unsupported pixel depth");
  }
  if (bitCount <= 8) {
    if (paletteSize == 0 || paletteSize > (1u << bitCount)) {
      paletteSize = 1u << bitCount;
    }
    const size_t paletteStart = 14 + static_cast<size_t>(headerSize);
    if (paletteStart + 4 * static_cast<size_t>(paletteSize) > bmp.size()) {
      throw EParvellError("the page image's colour table is cut short");
    }
    palette_ = bmp.substr(paletteStart, 4 * size_t{paletteSize});
  }
  const uint64_t stride = ((static_cast<uint64_t>(width) * bitCount + 31) / 32) * 4;
  if (pixelOffset > bmp.size() || stride * static_cast<uint64_t>(height) > bmp.size() - pixelOffset) {
    throw EParvellError("the page image's pixel rows are cut short");
  }
  pixels_ = reinterpret_cast<const uint8_t*>(bmp.data()) + pixelOffset;
  width_ = width;
  height_ = height;
  stride_ = stride;
  bitCount_ = bitCount;
  topDown_ = topDown;
}

bool TBmpImage::IsGrey(int64_t x, int64_t y) const {
  const int64_t fileRow = topDown_ ? y : height_ - 1 - y;
  const uint8_t* row = pixels_ + static_cast<size_t>(fileRow) * stride_;
  const uint8_t* p = nullptr;
  if (bitCount_ >= 24) {
    p = row + x * (bitCount_ / 8);
  } else {
    const uint64_t bit = static_cast<uint64_t>(x) * bitCount_;
    const uint32_t shift = 8 - bitCount_ - static_cast<uint32_t>(bit % 8);
    const uint32_t index = (row[bit / 8] >> shift) & ((1u << bitCount_) - 1);
    if (4 * size_t{index} >= palette_.size()) {
      return true;  // an index past the colour table reads as black
    }
    p = reinterpret_cast<const uint8_t*>(palette_.data()) + 4 * size_t{index};
  }
  return p[0] == p[1] && p[1] == p[2];
}

// The source pixel of each of the n sample positions across `extent` raster pixels: the raster
// pixel under the sample's centre, floor((2i + 1) * extent / 2n). Consecutive repeats are
// dropped, since a repeated source pixel cannot change the verdict.
std::vector<int64_t> SourcePositions(int64_t extent, int32_t n) {
  std::vector<int64_t> positions;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t source = (2 * i + 1) * extent / (2 * static_cast<int64_t>(n));
    if (positions.empty() || positions.back() != source) {
      positions.push_back(source);
    }
  }
  return positions;
}

}  // namespace

bool SampledRasterIsGrey(ByteView bmpImage, int32_t sampleSize) {
  if (sampleSize < 0) {
    sampleSize = 0;
  }
  const uint64_t n = static_cast<uint64_t>(sampleSize);
  const uint64_t rowBytes = (n * 3 + 3) / 4 * 4;
  if (n != 0 && rowBytes > kMaxSampleBytes / n) {
    throw EParvellError("the sample size " + std::to_string(sampleSize) +
                        " is too large for a sample bitmap");
  }
  const TBmpImage image(bmpImage);
  if (sampleSize == 0 || image.Width() == 0 || image.Height() == 0) {
    return true;
  }
  const std::vector<int64_t> columns = SourcePositions(image.Width(), sampleSize);
  const std::vector<int64_t> rows = SourcePositions(image.Height(), sampleSize);
  for (const int64_t y : rows) {
    for (const int64_t x : columns) {
      if (!image.IsGrey(x, y)) {
        return false;
      }
    }
  }
  return true;
}

bool ClassifyPage(TRunState& state, int32_t page) {
  TEngine& engine = *state.engine;
  if (engine.GoToPage(page) == 0) {
    return false;
  }
  engine.JoinPageContents();
  ByteString image;
  engine.RasterizePage(kClassifyDpi, page, image, kFormatBmp);
  const bool grey = SampledRasterIsGrey(image, state.sampleSize);
  ByteView verdict;
  if (grey) {
    verdict = "bw/gray";
    ++state.greyPages;
  } else {
    verdict = "color";
    ++state.colourPages;
  }
  if (state.PageMode()) {
    state.csvText += state.DocumentName();
    state.csvText += ';';
    state.csvText += std::to_string(page);
    state.csvText += ';';
    state.csvText += std::to_string(RoundHalfEven(engine.CurrentPageHeight()));
    state.csvText += ';';
    state.csvText += std::to_string(RoundHalfEven(engine.CurrentPageWidth()));
    state.csvText += ';';
    state.csvText += verdict;
    state.csvText += ";  \r\n";
  }
  return true;
}
