// Conversion of raw image samples into RGB pixels, the colour passes after it (Lab, Separation),
// colour keys, and the pictures handed to the surface.
#include <algorithm>
#include <cmath>

#include "colour/ColourSpaces.h"
#include "image/ImageDecoder.h"

namespace {

// Reads samples of 1, 2, 4, 8 or 16 bits from rows that each start on a byte. Bytes past the
// end of the data read as 0, so data shorter than the image claims needs no padding.
class TSampleReader {
 public:
  // The reader keeps only a pointer to the bytes of `data` and their count, so the string must
  // stay alive and unchanged while the reader is used. `rowLength` is the byte stride from one row
  // to the next.
  TSampleReader(const ByteString& data, int64_t rowLength, int32_t bits)
      : data_(reinterpret_cast<const uint8_t*>(data.data())),
        size_(data.size()),
        rowLength_(static_cast<uint64_t>(rowLength)),
        bits_(bits) {}

  // Sample `index` (components counted) of row `row`; 16-bit samples whole.
  uint32_t Read(int64_t row, int64_t index) const {
    // Offsets are computed in 64-bit unsigned arithmetic, so row times stride cannot overflow for
    // any image size that an int32 width and height allow.
    const uint64_t start = static_cast<uint64_t>(row) * rowLength_;
    const auto i = static_cast<uint64_t>(index);
    switch (bits_) {
      case 8:
        return ByteAt(start + i);
      case 16:
        // Sixteen-bit samples are read high byte first: the bytes 0x12 0x34 give 0x1234.
        return uint32_t{ByteAt(start + 2 * i)} << 8 | ByteAt(start + 2 * i + 1);
      default: {
        // For 1, 2 and 4 bits, a sample never crosses a byte boundary, because 8 is a multiple of
        // each depth. For example, a 4-bit sample at index 3 has bit offset 12, so it lives in
        // byte start+1 with a shift of 8-4-4 = 0 and a mask of 0xF, which gives the low nibble.
        const uint64_t bit = i * static_cast<uint64_t>(bits_);
        const uint32_t byte = ByteAt(start + bit / 8);
        return byte >> (8 - bits_ - static_cast<int32_t>(bit % 8)) & ((1u << bits_) - 1);
      }
    }
  }

 private:
  // This is the only read of the data. An offset past the end yields 0, which is how short data
  // pads itself.
  uint8_t ByteAt(uint64_t offset) const { return offset < size_ ? data_[offset] : 0; }

  const uint8_t* data_;
  uint64_t size_;
  uint64_t rowLength_;
  int32_t bits_;
};

// Bytes of one row of `samples` samples of `bits` bits; `width` for depths the reader does not
// know.
int64_t SampleRowLength(int64_t samples, int32_t bits, int64_t width) {
  // Partial bytes round up. For example, 10 one-bit samples take 2 bytes, and 5 four-bit samples
  // take 3 bytes.
  switch (bits) {
    case 1:
      return (samples + 7) / 8;
    case 2:
      return (samples + 3) / 4;
    case 4:
      return (samples + 1) / 2;
    case 8:
      return samples;
    case 16:
      return 2 * samples;
    default:
      return width;
  }
}

// These are exactly the depths that TSampleReader and ScaleSample handle. Callers check this
// before building a reader.
bool SupportedDepth(int32_t bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
}

// A sample brought to 0..255: 1, 2 and 4 bits stretched (integer arithmetic), 16 bits by their
// high byte.
uint8_t ScaleSample(uint32_t value, int32_t bits) {
  // Worked values: a 2-bit sample of 2 gives 510/3 = 170, a 4-bit sample of 7 gives 1785/15 = 119,
  // and a 16-bit sample of 0x1234 keeps 0x12.
  switch (bits) {
    case 1:
      return static_cast<uint8_t>(value * 255);
    case 2:
      return static_cast<uint8_t>(value * 255 / 3);
    case 4:
      return static_cast<uint8_t>(value * 255 / 15);
    case 16:
      return static_cast<uint8_t>(value >> 8);
    default:
      return static_cast<uint8_t>(value);
  }
}

// Colours are packed with red in the lowest byte and blue in bits 16–23, and are written out as R,
// G, B. There is no bounds check, so `pixel` must be below rgb.size()/3.
void PutColor(std::vector<uint8_t>& rgb, size_t pixel, uint32_t color) {
  rgb[3 * pixel] = static_cast<uint8_t>(color);
  rgb[3 * pixel + 1] = static_cast<uint8_t>(color >> 8);
  rgb[3 * pixel + 2] = static_cast<uint8_t>(color >> 16);
}

// The same byte goes into all three channels: 0x80 gives 0x808080.
uint32_t GreyColor(uint8_t v) {
  return uint32_t{v} * 0x010101u;
}

// Width and height of the picture that stands for a width x height image: the same, or reduced
// in proportion so that it holds at most kMaxImagePixels.
void ReducedSize(int64_t width, int64_t height, int32_t& outWidth, int32_t& outHeight) {
  // The area test uses 64-bit products, so a large width times height cannot wrap.
  if (width * height <= kMaxImagePixels) {
    outWidth = static_cast<int32_t>(width);
    outHeight = static_cast<int32_t>(height);
    return;
  }
  // Both sides shrink by the same factor sqrt(limit/area), which keeps the aspect ratio. For
  // example, with a limit of 100, a 40x10 image gets a scale of 0.5 and becomes 20x5.
  const long double scale =
      std::sqrt(static_cast<long double>(kMaxImagePixels) /
                (static_cast<long double>(width) * static_cast<long double>(height)));
  int64_t w = std::max<int64_t>(1, static_cast<int64_t>(std::floor(width * scale)));
  int64_t h = std::max<int64_t>(1, static_cast<int64_t>(std::floor(height * scale)));
  // Each side is kept between 1 and its source size.
  w = std::min(w, width);
  h = std::min(h, height);
  // Flooring, plus the floor of 1, can still leave the product above the limit. For example, with
  // a limit of 100, a 1000x1 image gets w = 316 and h = 1, so the loop lowers the longer side
  // until 100x1 fits.
  while (w * h > kMaxImagePixels) {
    if (w >= h) {
      --w;
    } else {
      --h;
    }
  }
  outWidth = static_cast<int32_t>(w);
  outHeight = static_cast<int32_t>(h);
}

// For each of `output` positions, the source position under its centre.
std::vector<int32_t> SamplePositions(int32_t source, int32_t output) {
  // Output pixel i takes source position floor((i+0.5)*source/output), the source cell under its
  // centre. With source 10 and output 4, the positions are 1, 3, 6 and 8. Results are always below
  // `source`. A zero or negative `output` gives an empty vector.
  std::vector<int32_t> positions(static_cast<size_t>(std::max(output, 0)));
  for (int32_t i = 0; i < output; ++i) {
    positions[static_cast<size_t>(i)] =
        static_cast<int32_t>((2 * int64_t{i} + 1) * source / (2 * int64_t{output}));
  }
  return positions;
}

// Nearest-neighbour resampling of `channels`-byte pixels.
std::vector<uint8_t> Resample(const std::vector<uint8_t>& pixels, int32_t width, int32_t height,
                              int32_t channels, int32_t outWidth, int32_t outHeight) {
  // `pixels` must hold width*height*channels bytes, because the reads are unchecked.
  std::vector<uint8_t> result(static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight) *
                              static_cast<size_t>(channels));
  const std::vector<int32_t> columns = SamplePositions(width, outWidth);
  const std::vector<int32_t> rows = SamplePositions(height, outHeight);
  size_t out = 0;
  for (const int32_t row : rows) {
    const size_t rowStart = static_cast<size_t>(row) * static_cast<size_t>(width);
    for (const int32_t column : columns) {
      const size_t in = (rowStart + static_cast<size_t>(column)) * static_cast<size_t>(channels);
      for (int32_t c = 0; c < channels; ++c) {
        result[out++] = pixels[in + static_cast<size_t>(c)];
      }
    }
  }
  return result;
}

}  // namespace

// Every converter walks sourceRows_ by sourceColumns_ in this order. Output pixel k is therefore
// row k / raster_.width, column k % raster_.width of the reduced picture. This call does not size
// raster_.rgb.
void TPDFImageDecoder::PlanRaster(int32_t width, int32_t height) {
  ReducedSize(width, height, raster_.width, raster_.height);
  sourceColumns_ = SamplePositions(width, raster_.width);
  sourceRows_ = SamplePositions(height, raster_.height);
}

// The raster starts zeroed, so any pixel a converter leaves unwritten draws black.
void TPDFImageDecoder::AllocateRaster(int32_t width, int32_t height) {
  PlanRaster(width, height);
  raster_.rgb.assign(static_cast<size_t>(raster_.width) * static_cast<size_t>(raster_.height) * 3,
                     0);
}

// The order matters here. Conversion and the colour passes write the raster, then the colour key
// rereads the raw samples. Because of that, sampleData_ may only be released after
// ApplyColorKeyToSamples.
void TPDFImageDecoder::ConvertSamples() {
  if (width_ <= 0 || height_ <= 0) {
    sampleData_.clear();
    return;
  }
  // One-bit grey images and stencils keep their bits without any RGB raster, and this path returns
  // early.
  if (TakeSampleBits()) {
    return;
  }
  AllocateRaster(width_, height_);
  decoded_ = true;
  try {
    ConvertPixels();
    if (family_ == TColourFamily::Lab ||
        (family_ == TColourFamily::Indexed && IndexedBaseFamily() == TColourFamily::Lab)) {
      ApplyLab();
    }
    if (family_ == TColourFamily::Separation) {
      ApplySeparation();
    }
  } catch (const std::exception&) {
    // A tint transform that fails leaves the pixels converted so far; the image still draws.
  }
  ApplyColorKeyToSamples();
  sampleData_.clear();
  sampleData_.shrink_to_fit();
  // The 128 threshold on the red byte turns the converted grey into painted or not.
  if (maskKind_ == TImageMaskKind::Stencil) {
    // Painted places are white after the conversion.
    std::vector<uint8_t> painted(raster_.rgb.size() / 3);
    for (size_t i = 0; i < painted.size(); ++i) {
      painted[i] = raster_.rgb[3 * i] >= 128 ? 1 : 0;
    }
    raster_.rgb.clear();
    raster_.rgb.shrink_to_fit();
    TakePainted(painted);
    return;
  }
  FinishPicture();
}

void TPDFImageDecoder::ConvertPixels() {
  const int32_t bits = bitsPerComponent_;
  const bool stencil = maskKind_ == TImageMaskKind::Stencil;
  // A stencil has one component whatever colour space a damaged dictionary names.
  const int64_t n = stencil ? 1 : ComponentCount();
  // A row holds n*width samples. For example, 8-bit RGB at width 100 gives 300 bytes.
  const int64_t rowLength = SampleRowLength(n * width_, bits, width_);
  // The product is formed in long double so it cannot overflow. Data longer than the image is cut
  // to the needed length, while shorter data is left as it is and reads as zeros beyond its end.
  const long double needed = static_cast<long double>(rowLength) * height_;
  if (needed < static_cast<long double>(sampleData_.size())) {
    sampleData_.resize(static_cast<size_t>(needed));
  }
  if (!SupportedDepth(bits)) {
    return;  // the raster stays black
  }
  const TSampleReader reader(sampleData_, rowLength, bits);
  std::vector<uint8_t>& rgb = raster_.rgb;
  const size_t outWidth = sourceColumns_.size();
  // `pixel` counts output pixels in raster order. `row` and `column` are source positions taken
  // from the plan.
  auto forEachPixel = [&](auto&& convert) {
    size_t pixel = 0;
    for (const int32_t row : sourceRows_) {
      for (size_t x = 0; x < outWidth; ++x, ++pixel) {
        convert(row, int64_t{sourceColumns_[x]}, pixel);
      }
    }
  };

  if (family_ == TColourFamily::DeviceGray || family_ == TColourFamily::Separation || stencil) {
    // A stencil is inverted against the Decode flag. With the default Decode, sample 0 becomes
    // 255, which is white, and that is what ConvertSamples then counts as painted.
    const bool inverted = stencil ? !decodeInverted_ : decodeInverted_;
    forEachPixel([&](int32_t row, int64_t column, size_t pixel) {
      uint8_t v = ScaleSample(reader.Read(row, column), bits);
      if (inverted) {
        v = static_cast<uint8_t>(255 - v);
      }
      PutColor(rgb, pixel, GreyColor(v));
    });
    decode_ = TDecodeArray::Of({0, 1});
  } else if (family_ == TColourFamily::DeviceRGB || family_ == TColourFamily::Lab) {
    // Lab samples are stored raw here, as the L, a and b bytes. ApplyLab maps them to colours
    // afterwards.
    forEachPixel([&](int32_t row, int64_t column, size_t pixel) {
      for (int64_t c = 0; c < 3; ++c) {
        rgb[3 * pixel + static_cast<size_t>(c)] =
            ScaleSample(reader.Read(row, 3 * column + c), bits);
      }
    });
    decode_ = TDecodeArray::Of({0, 1, 0, 1, 0, 1});
  } else if (family_ == TColourFamily::DeviceN) {
    if (n <= 0 || DeviceNSpace() == nullptr) {
      return;
    }
    // The buffer is reused for each pixel. Its bytes are the tuple that DeviceNColor uses as its
    // cache key.
    std::vector<uint8_t> components(static_cast<size_t>(n));
    forEachPixel([&](int32_t row, int64_t column, size_t pixel) {
      for (int64_t c = 0; c < n; ++c) {
        components[static_cast<size_t>(c)] = ScaleSample(reader.Read(row, n * column + c), bits);
      }
      PutColor(rgb, pixel, DeviceNColor(components.data(), static_cast<int32_t>(n)));
    });
  } else if (family_ == TColourFamily::DeviceCMYK) {
    forEachPixel([&](int32_t row, int64_t column, size_t pixel) {
      uint8_t cmyk[4];
      for (int64_t c = 0; c < 4; ++c) {
        cmyk[c] = ScaleSample(reader.Read(row, 4 * column + c), bits);
      }
      PutColor(rgb, pixel, CmykColor(cmyk[0], cmyk[1], cmyk[2], cmyk[3]));
    });
  } else if (family_ == TColourFamily::Indexed) {
    // Indexed samples go through a palette that is filled lazily rather than per pixel.
    ConvertIndexed(bits, rowLength);
  }
  // Any other colour space: the raster stays black.
}

void TPDFImageDecoder::ConvertIndexed(int32_t bits, int64_t rowLength) {
  const TSampleReader reader(sampleData_, rowLength, bits);
  // The palette holds at most 2^bits entries (65536 for 16-bit indices); entries are converted
  // when first used.
  const int64_t hival = IndexedHival();
  // The size is bounded both by the palette and by what the depth can address. For example, hival
  // 255 with 4-bit indices gives 16 entries. Indices are clamped to hival below, so every slot is
  // in range. A negative hival gives an empty palette and black pixels.
  const int64_t entries = std::min<int64_t>(hival + 1, int64_t{1} << bits);
  std::vector<uint32_t> palette(static_cast<size_t>(std::max<int64_t>(entries, 0)));
  std::vector<uint8_t> known(palette.size(), 0);
  auto entryColor = [&](int64_t index) -> uint32_t {
    if (index < 0) {
      return 0;
    }
    const auto slot = static_cast<size_t>(index);
    if (known[slot] == 0) {
      palette[slot] = IndexedColor(index);
      known[slot] = 1;
    }
    return palette[slot];
  };

  size_t pixel = 0;
  for (const int32_t row : sourceRows_) {
    for (const int32_t column : sourceColumns_) {
      const int64_t index = std::min<int64_t>(reader.Read(row, column), hival);
      PutColor(raster_.rgb, pixel, entryColor(index));
      ++pixel;
    }
  }
}

// Any failure returns 0, which is black: no Indexed space, a base family without a fixed entry
// size, or a lookup string shorter than (index+1)*entrySize bytes. For example, an RGB base at
// index 2 reads lookup bytes 6 to 8.
uint32_t TPDFImageDecoder::IndexedColor(int64_t index) {
  const TPDFIndexedColourSpace* indexed = IndexedSpace();
  if (indexed == nullptr) {
    return 0;
  }
  const TColourFamily baseFamily = IndexedBaseFamily();
  const TPDFDeviceNColorSpace* deviceN = DeviceNSpace();
  const ByteString& lookup = indexed->Lookup();
  int64_t entrySize = 0;
  if (baseFamily == TColourFamily::DeviceRGB || baseFamily == TColourFamily::Lab) {
    entrySize = 3;
  } else if (baseFamily == TColourFamily::DeviceGray) {
    entrySize = 1;
  } else if (baseFamily == TColourFamily::DeviceCMYK) {
    entrySize = 4;
  } else if (baseFamily == TColourFamily::DeviceN && deviceN != nullptr &&
             deviceN->ColorantCount() <= kMaxDeviceNComponents) {
    entrySize = deviceN->ColorantCount();
  }
  if (index < 0 || entrySize <= 0 ||
      static_cast<long double>(entrySize) * (index + 1) > static_cast<long double>(lookup.size())) {
    return 0;
  }
  // The three bytes are packed in the same red-lowest order that PutColor expects.
  const auto* entry = reinterpret_cast<const uint8_t*>(lookup.data()) + entrySize * index;
  if (entrySize == 3) {
    return entry[0] | uint32_t{entry[1]} << 8 | uint32_t{entry[2]} << 16;
  }
  if (entrySize == 1) {
    return GreyColor(entry[0]);
  }
  // A four-byte entry can come from either CMYK or a four-colorant DeviceN, so the base family
  // decides which conversion applies.
  if (baseFamily == TColourFamily::DeviceCMYK) {
    return CmykColor(entry[0], entry[1], entry[2], entry[3]);
  }
  return DeviceNColor(entry, static_cast<int32_t>(entrySize));
}

uint32_t TPDFImageDecoder::CmykColor(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
  // All four components fit one 32-bit key. Once the cache holds kMaxColorCacheEntries, new
  // colours are still computed but are no longer stored.
  const uint32_t key = uint32_t{c} << 24 | uint32_t{m} << 16 | uint32_t{y} << 8 | k;
  const auto found = cmykCache_.find(key);
  if (found != cmykCache_.end()) {
    return found->second;
  }
  double r = 0, g = 0, b = 0;
  Manager().CmykToRgb(c / 255.0, m / 255.0, y / 255.0, k / 255.0, r, g, b);
  const uint32_t color = PackDeviceColor(r, g, b);
  if (cmykCache_.size() < kMaxColorCacheEntries) {
    cmykCache_.emplace(key, color);
  }
  return color;
}

uint32_t TPDFImageDecoder::DeviceNColor(const uint8_t* components, int32_t count) {
  // Pixels of one component tuple share one colour: the tuple alone decides the transform's
  // inputs. The space is asked for each tuple's colour when the pixels first meet the tuple, in
  // pixel order, so the space's own cache (which keeps the first colour computed for a text key)
  // holds what it would without this one, and every colour is what the space gives. Past
  // kMaxColorCacheEntries tuples the rest are asked for every time, counting towards
  // kMaxTintEvaluations.
  const ByteView key(reinterpret_cast<const char*>(components), static_cast<size_t>(count));
  // Find fills `place`, and Insert stores at that same place, so the tuple is searched for only
  // once.
  TColourCache::TPlace place;
  if (const std::optional<uint32_t> found = deviceNCache_.Find(key, place)) {
    return *found;
  }
  auto evaluate = [&](const uint8_t* values) {
    tintInputs_.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      tintInputs_[static_cast<size_t>(i)] = values[i] / 255.0;
    }
    ++tintEvaluations_;
    return DeviceNSpace()->ComputeColor(tintInputs_);
  };
  if (tintEvaluations_ >= kMaxTintEvaluations) {
    // Each component to the centre of one of `levels` equal steps, levels^count <= 65536.
    const auto levels = std::clamp<int32_t>(
        static_cast<int32_t>(std::floor(std::pow(65536.0, 1.0 / count) + 1e-9)), 1, 256);
    ByteString quantised(key);
    if (levels < 256) {
      for (char& c : quantised) {
        // Each byte maps to the centre of its step. For example, with 16 levels a byte of 200
        // falls in level 12 and becomes 25*255/32 = 199.
        const int32_t level = static_cast<uint8_t>(c) * levels / 256;
        c = static_cast<char>((2 * level + 1) * 255 / (2 * levels));
      }
    }
    // Quantised tuples live in their own cache, so they never take the place of exact tuples.
    TColourCache::TPlace quantisedPlace;
    if (const std::optional<uint32_t> known = quantisedCache_.Find(quantised, quantisedPlace)) {
      return *known;
    }
    const uint32_t color = evaluate(reinterpret_cast<const uint8_t*>(quantised.data()));
    quantisedCache_.Insert(quantised, quantisedPlace, color);
    return color;
  }
  const uint32_t color = evaluate(components);
  deviceNCache_.Insert(key, place, color);
  return color;
}

// The raster bytes are read as L, a and b. L is spread over 0..100, and a and b over their ranges.
// For example, a byte of 128 with a range of -100..100 gives about 0.39. The cache lasts for one
// call and is capped.
void TPDFImageDecoder::ApplyLab() {
  const TPDFLabColorSpace* lab = LabSpace();
  if (lab == nullptr) {
    return;
  }
  std::unordered_map<uint32_t, uint32_t> cache;
  std::vector<uint8_t>& rgb = raster_.rgb;
  const double aRange = lab->AMax() - lab->AMin();
  const double bRange = lab->BMax() - lab->BMin();
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const uint32_t key = uint32_t{rgb[i]} | uint32_t{rgb[i + 1]} << 8 | uint32_t{rgb[i + 2]} << 16;
    uint32_t color = 0;
    const auto found = cache.find(key);
    if (found != cache.end()) {
      color = found->second;
    } else {
      color = lab->ComputeColor(Manager(), rgb[i] * 100.0 / 255,
                                lab->AMin() + rgb[i + 1] * aRange / 255,
                                lab->BMin() + rgb[i + 2] * bRange / 255);
      if (cache.size() < kMaxColorCacheEntries) {
        cache.emplace(key, color);
      }
    }
    PutColor(rgb, i / 3, color);
  }
}

// The tint is the red byte, which is correct for the grey raster this pass follows. With the
// 256-entry table, each tint value is computed at most once.
void TPDFImageDecoder::ApplySeparation() {
  TPDFSeparationColorSpace* separation = SeparationSpace();
  if (separation == nullptr) {
    return;
  }
  uint32_t colors[256];
  bool known[256] = {};
  std::vector<uint8_t>& rgb = raster_.rgb;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const uint8_t v = rgb[i];
    if (!known[v]) {
      colors[v] = separation->ComputeColor(v / 255.0);
      known[v] = true;
    }
    PutColor(rgb, i / 3, colors[v]);
  }
}

// The first colorant takes the raster byte and every other colorant is 0. Each of the 256 values
// is computed at most once.
void TPDFImageDecoder::ApplyDeviceNFirstComponent() {
  TPDFDeviceNColorSpace* deviceN = DeviceNSpace();
  if (deviceN == nullptr || deviceN->ColorantCount() <= 0) {
    return;
  }
  uint32_t colors[256];
  bool known[256] = {};
  std::vector<double> values(static_cast<size_t>(deviceN->ColorantCount()), 0.0);
  std::vector<uint8_t>& rgb = raster_.rgb;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const uint8_t v = rgb[i];
    if (!known[v]) {
      values.assign(values.size(), 0.0);
      values[0] = v / 255.0;
      colors[v] = deviceN->ComputeColor(values);
      known[v] = true;
    }
    PutColor(rgb, i / 3, colors[v]);
  }
}

// colorKey_ holds a min,max pair per component, and too few pairs drop the key. The mask starts
// fully opaque, and keyed pixels are then set to 0. Switching the kind to Explicit makes any later
// call return false.
bool TPDFImageDecoder::BeginColorKey(int32_t components) {
  if (maskKind_ != TImageMaskKind::ColorKey) {
    return false;
  }
  if (components <= 0 || colorKey_.size() < 2 * static_cast<size_t>(components)) {
    maskKind_ = TImageMaskKind::None;
    return false;
  }
  maskPlane_.width = raster_.width;
  maskPlane_.height = raster_.height;
  maskPlane_.values.assign(static_cast<size_t>(raster_.width) * static_cast<size_t>(raster_.height),
                           255);
  maskDecode_ = TDecodeArray();
  maskKind_ = TImageMaskKind::Explicit;
  return true;
}

bool TPDFImageDecoder::KeyHides(const uint32_t* samples, int32_t components) const {
  for (int32_t c = 0; c < components; ++c) {
    // A range whose numbers are no numbers (NaN) hides nothing.
    const auto value = static_cast<double>(samples[c]);
    // The ranges are inclusive, and every component must fall inside its range for the pixel to be
    // hidden.
    if (!(value >= colorKey_[2 * static_cast<size_t>(c)] &&
          value <= colorKey_[2 * static_cast<size_t>(c) + 1])) {
      return false;
    }
  }
  return true;
}

// Keys compare raw samples at their own depth: a 4-bit image's key ranges lie in 0..15. The reader
// uses the same row length and positions as the conversion, so the mask aligns with the raster.
void TPDFImageDecoder::ApplyColorKeyToSamples() {
  const int32_t bits = bitsPerComponent_;
  // Indexed images are keyed on the index, the one sample of their pixels.
  const int32_t n = family_ == TColourFamily::Indexed ? 1 : ComponentCount();
  if (maskKind_ != TImageMaskKind::ColorKey) {
    return;
  }
  if (!SupportedDepth(bits) || !BeginColorKey(n)) {
    maskKind_ = TImageMaskKind::None;
    return;
  }
  const int64_t rowLength = SampleRowLength(int64_t{n} * width_, bits, width_);
  const TSampleReader reader(sampleData_, rowLength, bits);
  std::vector<uint32_t> samples(static_cast<size_t>(n));
  size_t pixel = 0;
  for (const int32_t row : sourceRows_) {
    for (const int32_t column : sourceColumns_) {
      for (int32_t c = 0; c < n; ++c) {
        samples[static_cast<size_t>(c)] = reader.Read(row, int64_t{n} * column + c);
      }
      if (KeyHides(samples.data(), n)) {
        maskPlane_.values[pixel] = 0;
      }
      ++pixel;
    }
  }
}

void TPDFImageDecoder::ApplyColorKeyToBytes(const uint8_t* pixels, size_t size, int32_t width,
                                            size_t stride, const int32_t* positions,
                                            int32_t components) {
  if (!BeginColorKey(components)) {
    return;
  }
  uint32_t samples[4] = {};
  size_t pixel = 0;
  for (const int32_t row : sourceRows_) {
    for (const int32_t column : sourceColumns_) {
      const size_t start =
          (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)) *
          stride;
      // At most four components are compared. Bytes beyond `size` count as 0.
      for (int32_t c = 0; c < components && c < 4; ++c) {
        const size_t at = start + static_cast<size_t>(positions[c]);
        samples[c] = at < size ? pixels[at] : 0;
      }
      if (KeyHides(samples, std::min(components, 4))) {
        maskPlane_.values[pixel] = 0;
      }
      ++pixel;
    }
  }
}

void TPDFImageDecoder::ApplyColorKeyToBilevel(const std::vector<uint8_t>& bits, size_t rowBytes,
                                              uint32_t sampleOfBit1) {
  if (!BeginColorKey(1)) {
    return;
  }
  size_t pixel = 0;
  for (const int32_t row : sourceRows_) {
    for (const int32_t column : sourceColumns_) {
      // Bytes missing from a short bitmap count as bit 0.
      const size_t at = static_cast<size_t>(row) * rowBytes + static_cast<size_t>(column) / 8;
      const uint32_t bit = at < bits.size() ? bits[at] >> (7 - column % 8) & 1 : 0;
      // This maps the bit back to its image sample. With sampleOfBit1 = 0, bit 1 is sample 0 and
      // bit 0 is sample 1.
      const uint32_t sample = bit != 0 ? sampleOfBit1 : 1 - sampleOfBit1;
      if (KeyHides(&sample, 1)) {
        maskPlane_.values[pixel] = 0;
      }
      ++pixel;
    }
  }
}

TPDFImageDecoder::TPlane TPDFImageDecoder::PlaneOf(const TRaster& raster) {
  TPlane plane;
  plane.width = raster.width;
  plane.height = raster.height;
  plane.values.resize(raster.rgb.size() / 3);
  // The opacity is the blue byte: exact for the grey rasters that masks are.
  for (size_t i = 0; i < plane.values.size(); ++i) {
    // Reading one byte of each pixel is exact only where all three channels are equal.
    plane.values[i] = raster.rgb[3 * i + 2];
  }
  return plane;
}

void TPDFImageDecoder::TakePainted(const std::vector<uint8_t>& painted) {
  // `painted` holds one byte per raster pixel, 1 where the stencil paints. That is why paintedBit_
  // is 1.
  bitmap_ = TBilevelBitmap::Pack(painted, raster_.width, raster_.height);
  paintedBit_ = 1;
}

TPDFPicture TPDFImageDecoder::ComposePicture(TRaster raster, TPlane mask, bool complement) {
  TPDFPicture picture;
  // When the sizes differ, both planes are resampled by nearest neighbour to the larger width and
  // the larger height, reduced to the pixel limit. For example, a 100x50 raster with a 200x200
  // mask both become 200x200, if that fits.
  if (!mask.values.empty() && (mask.width != raster.width || mask.height != raster.height) &&
      raster.width > 0 && raster.height > 0) {
    int32_t width = 0;
    int32_t height = 0;
    ReducedSize(std::max(raster.width, mask.width), std::max(raster.height, mask.height), width,
                height);
    raster.rgb = Resample(raster.rgb, raster.width, raster.height, 3, width, height);
    mask.values = Resample(mask.values, mask.width, mask.height, 1, width, height);
    raster.width = mask.width = width;
    raster.height = mask.height = height;
  }
  picture.width = raster.width;
  picture.height = raster.height;
  picture.rgb = std::move(raster.rgb);
  // Alpha is attached only when it has exactly one value per pixel. Otherwise the picture is drawn
  // opaque. `complement` turns each value v into 255-v.
  if (!mask.values.empty() && mask.values.size() * 3 == picture.rgb.size()) {
    picture.alpha = std::move(mask.values);
    if (complement) {
      for (uint8_t& value : picture.alpha) {
        value = static_cast<uint8_t>(255 - value);
      }
    }
  }
  return picture;
}
