#include "codecs/Jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr const char* kUnknownType = "Unknown JPEG 2000 file type";
constexpr const char* kDecodingFailed = "JPEG 2000 image decoding failed";

// ---------------------------------------------------------------------------------------------
// JP2 boxes (ISO/IEC 15444-1, annex I): the colour box (colr), the channel definitions and the
// palette with its component mapping, read from the header box before OpenJPEG decodes the
// codestream (OpenJPEG is told to leave them alone).

uint32_t ReadBig(std::span<const uint8_t> bytes, size_t offset, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    value = (value << 8) | bytes[offset + i];
  }
  return value;
}

constexpr uint32_t BoxType(const char (&name)[5]) {
  return (uint32_t{static_cast<uint8_t>(name[0])} << 24) |
         (uint32_t{static_cast<uint8_t>(name[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(name[2])} << 8) | static_cast<uint8_t>(name[3]);
}

struct TBox {
  uint32_t type = 0;
  std::span<const uint8_t> body;
};

// Takes the next box off the front of `rest`; false at the end or at a box that does not fit.
bool NextBox(std::span<const uint8_t>& rest, TBox& box) {
  if (rest.size() < 8) {
    return false;
  }
  uint64_t length = ReadBig(rest, 0, 4);
  size_t headerLength = 8;
  if (length == 1) {
    if (rest.size() < 16) {
      return false;
    }
    length = (uint64_t{ReadBig(rest, 8, 4)} << 32) | ReadBig(rest, 12, 4);
    headerLength = 16;
  } else if (length == 0) {
    length = rest.size();  // the last box runs to the end of the file
  }
  if (length < headerLength || length > rest.size()) {
    return false;
  }
  box.type = ReadBig(rest, 4, 4);
  box.body = rest.subspan(headerLength, static_cast<size_t>(length) - headerLength);
  rest = rest.subspan(static_cast<size_t>(length));
  return true;
}

struct TChannelDefinition {
  uint32_t channel = 0;
  uint32_t type = 0;  // 0 colour, 1 opacity, 2 premultiplied opacity
  uint32_t association = 0;
};

struct TComponentMapping {
  uint32_t component = 0;
  uint32_t kind = 0;  // 0 the component itself, 1 through the palette
  uint32_t column = 0;
};

struct TJp2Header {
  int32_t enumeratedColorSpace = -1;  // the colr box's EnumCS, -1 when none
  std::vector<TChannelDefinition> definitions;
  bool hasPalette = false;
  uint32_t paletteEntries = 0;
  std::vector<uint8_t> paletteDepths;  // per column: bit depth - 1, high bit for signed
  std::vector<int32_t> palette;        // paletteEntries rows of paletteDepths.size() values
  std::vector<TComponentMapping> mappings;
};

void ReadPalette(std::span<const uint8_t> body, TJp2Header& header) {
  if (body.size() < 3) {
    return;
  }
  const uint32_t entries = ReadBig(body, 0, 2);
  const uint32_t columns = body[2];
  if (entries == 0 || entries > 1024 || columns == 0 || body.size() < 3 + size_t{columns}) {
    return;
  }
  std::vector<uint8_t> depths(body.begin() + 3, body.begin() + 3 + columns);
  size_t offset = 3 + size_t{columns};
  std::vector<int32_t> values;
  values.reserve(size_t{entries} * columns);
  for (uint32_t e = 0; e < entries; ++e) {
    for (uint32_t c = 0; c < columns; ++c) {
      const int bits = (depths[c] & 0x7F) + 1;
      if (bits > 31) {
        return;
      }
      const size_t bytes = (static_cast<size_t>(bits) + 7) / 8;
      if (offset + bytes > body.size()) {
        return;
      }
      int64_t value = ReadBig(body, offset, bytes) & ((uint64_t{1} << bits) - 1);
      if ((depths[c] & 0x80) != 0 && value >= (int64_t{1} << (bits - 1))) {
        value -= int64_t{1} << bits;
      }
      values.push_back(static_cast<int32_t>(value));
      offset += bytes;
    }
  }
  header.hasPalette = true;
  header.paletteEntries = entries;
  header.paletteDepths = std::move(depths);
  header.palette = std::move(values);
}

TJp2Header ReadJp2Header(std::span<const uint8_t> file) {
  TJp2Header header;
  TBox box;
  std::span<const uint8_t> rest = file;
  while (NextBox(rest, box)) {
    if (box.type != BoxType("jp2h")) {
      continue;
    }
    bool colorSeen = false;
    std::span<const uint8_t> inner = box.body;
    TBox item;
    while (NextBox(inner, item)) {
      const std::span<const uint8_t> body = item.body;
      if (item.type == BoxType("colr") && !colorSeen) {
        // Only the first colr box counts; method 1 is an enumerated colour space.
        colorSeen = true;
        if (body.size() >= 7 && body[0] == 1) {
          header.enumeratedColorSpace = static_cast<int32_t>(ReadBig(body, 3, 4) & 0x7FFFFFFF);
        }
      } else if (item.type == BoxType("cdef") && body.size() >= 2) {
        const size_t count = std::min<size_t>(ReadBig(body, 0, 2), (body.size() - 2) / 6);
        for (size_t i = 0; i < count; ++i) {
          header.definitions.push_back({ReadBig(body, 2 + 6 * i, 2), ReadBig(body, 4 + 6 * i, 2),
                                        ReadBig(body, 6 + 6 * i, 2)});
        }
      } else if (item.type == BoxType("pclr")) {
        ReadPalette(body, header);
      } else if (item.type == BoxType("cmap")) {
        for (size_t i = 0; i + 4 <= body.size(); i += 4) {
          header.mappings.push_back({ReadBig(body, i, 2), body[i + 2], body[i + 3]});
        }
      }
    }
    break;
  }
  return header;
}

// ---------------------------------------------------------------------------------------------
// OpenJPEG over bytes in memory.

struct TMemorySource {
  std::span<const uint8_t> data;
  size_t position = 0;
};

OPJ_SIZE_T ReadFromMemory(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* source = static_cast<TMemorySource*>(user);
  if (source->position >= source->data.size()) {
    return static_cast<OPJ_SIZE_T>(-1);
  }
  const size_t length = std::min<size_t>(count, source->data.size() - source->position);
  std::memcpy(buffer, source->data.data() + source->position, length);
  source->position += length;
  return length;
}

OPJ_OFF_T SkipInMemory(OPJ_OFF_T count, void* user) {
  auto* source = static_cast<TMemorySource*>(user);
  if (count < 0) {
    if (source->position < static_cast<uint64_t>(-(count + 1)) + 1) {
      return -1;
    }
    source->position -= static_cast<size_t>(-(count + 1)) + 1;
    return count;
  }
  const size_t left = source->data.size() - std::min(source->position, source->data.size());
  source->position += std::min<uint64_t>(static_cast<uint64_t>(count), left);
  return count;
}

OPJ_BOOL SeekInMemory(OPJ_OFF_T position, void* user) {
  auto* source = static_cast<TMemorySource*>(user);
  if (position < 0 || static_cast<uint64_t>(position) > source->data.size()) {
    return OPJ_FALSE;
  }
  source->position = static_cast<size_t>(position);
  return OPJ_TRUE;
}

void IgnoreMessage(const char*, void*) {}

struct TCodecDeleter {
  void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct TStreamDeleter {
  void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct TImageDeleter {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

// One channel of the image as the bitmap sees it: a component, or a palette column looked up
// through a component.
struct TChannel {
  uint32_t dx = 1;
  uint32_t dy = 1;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t precision = 8;
  bool isSigned = false;
  const int32_t* samples = nullptr;
  std::vector<int32_t> ownSamples;  // palette channels
};

// The channel type of the channel definition box entry for channel `index`.
int ChannelType(const TJp2Header& header, size_t index) {
  for (const TChannelDefinition& definition : header.definitions) {
    if (definition.channel != index) {
      continue;
    }
    const uint32_t a = definition.association;
    if (definition.type == 0) {
      if (header.enumeratedColorSpace == 16 && a >= 1 && a <= 3) {
        return static_cast<int>(a);  // red, green, blue
      }
      if ((header.enumeratedColorSpace == 17 || header.enumeratedColorSpace == 18) && a == 1) {
        return 4;  // grey, or Y
      }
      if (header.enumeratedColorSpace == 18 && (a == 2 || a == 3)) {
        return static_cast<int>(a) + 3;  // Cb, Cr
      }
    } else if (definition.type == 1 && a == 0) {
      return 7;  // opacity of the whole image
    }
    return 0;
  }
  return 0;
}

uint8_t ScaleSample(int64_t sample, const TChannel& channel) {
  if (channel.isSigned) {
    sample += int64_t{1} << (channel.precision - 1);
  }
  if (channel.precision == 8) {
    return static_cast<uint8_t>(sample & 0xFF);
  }
  const int64_t scaled = sample * 255 / ((int64_t{1} << channel.precision) - 1);
  return static_cast<uint8_t>(std::clamp<int64_t>(scaled, 0, 255));
}

// 1 when the channel definition box names channel `index` the opacity of the whole image, 2
// when its premultiplied opacity, else 0.
int OpacityType(const TJp2Header& header, size_t index) {
  for (const TChannelDefinition& definition : header.definitions) {
    if (definition.channel == index) {
      return (definition.type == 1 || definition.type == 2) && definition.association == 0
                 ? static_cast<int>(definition.type)
                 : 0;
    }
  }
  return 0;
}

// Writes the 8-bit samples of `channel` into every `stride`-th byte from `out` over a width x
// height bitmap: each sample fills a block of dx x dy pixels, cut at the bitmap's edges.
void Spread(const TChannel& channel, int64_t width, int64_t height, uint8_t* out, size_t stride) {
  if (channel.dx == 1 && channel.dy == 1) {
    // One sample a pixel (the common case): row by row, the 8-bit unsigned ones as they are.
    const int64_t rows = std::min<int64_t>(channel.height, height);
    const int64_t columns = std::min<int64_t>(channel.width, width);
    const bool plain = !channel.isSigned && channel.precision == 8;
    for (int64_t y = 0; y < rows; ++y) {
      const auto* in = channel.samples + static_cast<size_t>(y) * channel.width;
      uint8_t* row = out + static_cast<size_t>(y * width) * stride;
      for (int64_t x = 0; x < columns; ++x) {
        row[static_cast<size_t>(x) * stride] =
            plain ? static_cast<uint8_t>(in[x] & 0xFF) : ScaleSample(in[x], channel);
      }
    }
    return;
  }
  for (uint32_t sy = 0; sy < channel.height; ++sy) {
    const int64_t top = int64_t{sy} * channel.dy;
    if (top >= height) {
      break;
    }
    const int64_t bottom = std::min<int64_t>(top + channel.dy, height);
    for (uint32_t sx = 0; sx < channel.width; ++sx) {
      const int64_t left = int64_t{sx} * channel.dx;
      if (left >= width) {
        break;
      }
      const int64_t right = std::min<int64_t>(left + channel.dx, width);
      const uint8_t value = ScaleSample(channel.samples[size_t{sy} * channel.width + sx], channel);
      for (int64_t y = top; y < bottom; ++y) {
        uint8_t* row = out + static_cast<size_t>(y * width) * stride;
        for (int64_t x = left; x < right; ++x) {
          row[static_cast<size_t>(x) * stride] = value;
        }
      }
    }
  }
}

uint8_t ClampToByte(double value) {
  return static_cast<uint8_t>(std::clamp<int32_t>(RoundHalfEven32(value), 0, 255));
}

}  // namespace

void TJpeg2000Bitmap::LoadFromData(std::span<const uint8_t> data, int32_t colourChannels,
                                   bool opacityInData) {
  Decode(data, colourChannels, opacityInData);
}

size_t TJpeg2000Bitmap::Decode(std::span<const uint8_t> data, int32_t colourChannels,
                               bool opacityInData) {
  width_ = 0;
  height_ = 0;
  bytesPerPixel_ = 0;
  colorSpace_ = kOtherColorSpace;
  pixels_.clear();
  opacity_.clear();
  opacityPremultiplied_ = false;
  colourPositions_.clear();

  static constexpr uint8_t kJp2Signature[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
  static constexpr uint8_t kCodestreamStart[4] = {0xFF, 0x4F, 0xFF, 0x51};
  if (data.size() < 8) {
    throw EJpeg2000Error(kUnknownType);
  }
  const bool jp2 = std::memcmp(data.data(), kJp2Signature, 8) == 0;
  if (!jp2 && std::memcmp(data.data(), kCodestreamStart, 4) != 0) {
    throw EJpeg2000Error(kUnknownType);
  }
  const TJp2Header header = jp2 ? ReadJp2Header(data) : TJp2Header{};

  std::unique_ptr<opj_codec_t, TCodecDeleter> codec(
      opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec) {
    throw EJpeg2000Error(kDecodingFailed);
  }
  opj_set_info_handler(codec.get(), IgnoreMessage, nullptr);
  opj_set_warning_handler(codec.get(), IgnoreMessage, nullptr);
  opj_set_error_handler(codec.get(), IgnoreMessage, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  // The palette and channel definitions are applied below, from the boxes read above.
  parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
  if (!opj_setup_decoder(codec.get(), &parameters)) {
    throw EJpeg2000Error(kDecodingFailed);
  }
  // Data cut short decodes as far as it goes.
  opj_decoder_set_strict_mode(codec.get(), OPJ_FALSE);

  TMemorySource source{data, 0};
  std::unique_ptr<opj_stream_t, TStreamDeleter> stream(
      opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  if (!stream) {
    throw EJpeg2000Error(kDecodingFailed);
  }
  opj_stream_set_read_function(stream.get(), ReadFromMemory);
  opj_stream_set_skip_function(stream.get(), SkipInMemory);
  opj_stream_set_seek_function(stream.get(), SeekInMemory);
  opj_stream_set_user_data(stream.get(), &source, nullptr);
  opj_stream_set_user_data_length(stream.get(), data.size());

  opj_image_t* rawImage = nullptr;
  const bool headerRead = opj_read_header(stream.get(), codec.get(), &rawImage);
  std::unique_ptr<opj_image_t, TImageDeleter> image(rawImage);
  if (!headerRead || !image || image->numcomps == 0 || image->x1 <= image->x0 ||
      image->y1 <= image->y0) {
    throw EJpeg2000Error(kDecodingFailed);
  }
  // Sizes from the header, checked before the decoder allocates anything for them.
  const int64_t width = int64_t{image->x1} - image->x0;
  const int64_t height = int64_t{image->y1} - image->y0;
  int64_t samples = 0;
  for (uint32_t i = 0; i < image->numcomps; ++i) {
    samples += int64_t{image->comps[i].w} * image->comps[i].h;
  }
  if (width * height > kMaxJpxPixels || samples > kMaxJpxSamples) {
    throw EJpeg2000Error("JPEG 2000 image too large");
  }
  std::vector<uint32_t> headerWidths;
  std::vector<uint32_t> headerHeights;
  for (uint32_t i = 0; i < image->numcomps; ++i) {
    headerWidths.push_back(image->comps[i].w);
    headerHeights.push_back(image->comps[i].h);
  }
  if (!opj_decode(codec.get(), stream.get(), image.get())) {
    throw EJpeg2000Error(kDecodingFailed);
  }
  opj_end_decompress(codec.get(), stream.get());

  // The decoded components, checked against the header's promise.
  std::vector<TChannel> components(image->numcomps);
  for (uint32_t i = 0; i < image->numcomps; ++i) {
    const opj_image_comp_t& comp = image->comps[i];
    if (comp.data == nullptr || comp.w != headerWidths[i] || comp.h != headerHeights[i] ||
        comp.dx == 0 || comp.dy == 0 || comp.prec < 1 || comp.prec > 31) {
      throw EJpeg2000Error(kDecodingFailed);
    }
    components[i] = {comp.dx, comp.dy, comp.w, comp.h, comp.prec, comp.sgnd != 0, comp.data, {}};
  }

  // A palette, with its mapping, turns components into channels (both boxes or neither).
  std::vector<TChannel> channels;
  if (header.hasPalette && !header.mappings.empty()) {
    int64_t paletteSamples = samples;
    for (const TComponentMapping& mapping : header.mappings) {
      if (mapping.component >= components.size() ||
          (mapping.kind == 1 && mapping.column >= header.paletteDepths.size()) ||
          mapping.kind > 1) {
        throw EJpeg2000Error(kDecodingFailed);
      }
      const TChannel& source = components[mapping.component];
      if (mapping.kind == 0) {
        channels.push_back({source.dx,
                            source.dy,
                            source.width,
                            source.height,
                            source.precision,
                            source.isSigned,
                            source.samples,
                            {}});
        continue;
      }
      paletteSamples += int64_t{source.width} * source.height;
      if (paletteSamples > kMaxJpxSamples) {
        throw EJpeg2000Error("JPEG 2000 image too large");
      }
      const uint8_t depth = header.paletteDepths[mapping.column];
      TChannel channel{source.dx,
                       source.dy,
                       source.width,
                       source.height,
                       static_cast<uint32_t>((depth & 0x7F) + 1),
                       (depth & 0x80) != 0,
                       nullptr,
                       {}};
      const size_t count = size_t{source.width} * source.height;
      const size_t columns = header.paletteDepths.size();
      channel.ownSamples.resize(count);
      for (size_t s = 0; s < count; ++s) {
        const int64_t index =
            std::clamp<int64_t>(source.samples[s], 0, int64_t{header.paletteEntries} - 1);
        channel.ownSamples[s] =
            header.palette[static_cast<size_t>(index) * columns + mapping.column];
      }
      channel.samples = channel.ownSamples.data();
      channels.push_back(std::move(channel));
    }
  } else {
    channels = std::move(components);
  }

  switch (header.enumeratedColorSpace) {
    case 16:
      colorSpace_ = kSRGB;
      break;
    case 17:
      colorSpace_ = kGreyscale;
      break;
    case 18:
      colorSpace_ = kSYCC;
      break;
    default:
      colorSpace_ = kOtherColorSpace;
      break;
  }
  // The opacity channel: the one the channel definitions name the opacity of the whole image,
  // else, when the caller knows the image carries one, the last of two or more channels.
  const size_t count = channels.size();
  size_t opacityChannel = count;
  for (size_t i = 0; i < count && opacityChannel == count; ++i) {
    const int type = OpacityType(header, i);
    if (type != 0) {
      opacityChannel = i;
      opacityPremultiplied_ = type == 2;
    }
  }
  if (opacityChannel == count &&
      ((colourChannels > 0 && count == static_cast<size_t>(colourChannels) + 1) ||
       (colourChannels <= 0 && opacityInData && (count == 2 || count == 4)))) {
    opacityChannel = count - 1;
  }
  const bool hasOpacity = opacityChannel < count;
  const size_t colourCount = hasOpacity ? count - 1 : count;
  // Three colour channels with an opacity channel make four bytes, the opacity the highest.
  bytesPerPixel_ = colourCount == 3 ? (hasOpacity ? 4 : 3) : colourCount == 4 ? 4 : 1;
  const size_t colourBytes = colourCount == 3 ? 3 : static_cast<size_t>(bytesPerPixel_);
  width_ = static_cast<int32_t>(width);
  height_ = static_cast<int32_t>(height);
  pixels_.assign(static_cast<size_t>(width * height) * static_cast<size_t>(bytesPerPixel_), 0);
  const size_t used = static_cast<size_t>(bytesPerPixel_);

  size_t colourIndex = 0;
  for (size_t i = 0; i < count; ++i) {
    const TChannel& channel = channels[i];
    if (i == opacityChannel) {
      opacity_.assign(static_cast<size_t>(width * height), 0);
      Spread(channel, width, height, opacity_.data(), 1);
      if (used == 4 && colourCount == 3) {
        Spread(channel, width, height, pixels_.data() + 3, used);
      }
      continue;
    }
    const size_t index = colourIndex++;
    int64_t position = 0;
    switch (ChannelType(header, i)) {
      case 1:
        position = 2;
        break;
      case 2:
      case 5:
        position = 1;
        break;
      case 3:
      case 6:
        position = 0;
        break;
      case 4:
        position = colorSpace_ == kSYCC ? 2 : 0;
        break;
      default:
        // In order from the highest colour byte down.
        position = static_cast<int64_t>(colourBytes) - static_cast<int64_t>(index) - 1;
        break;
    }
    // A grey pixel has one byte for the first colour channel; channels beyond the colour bytes
    // are left out.
    if (used == 1) {
      if (index != 0) {
        continue;
      }
      position = 0;
    } else if (position < 0 || position >= static_cast<int64_t>(colourBytes)) {
      continue;
    }
    Spread(channel, width, height, pixels_.data() + position, used);
    colourPositions_.push_back(static_cast<size_t>(position));
  }

  if (colorSpace_ == kSYCC && used >= 3) {
    for (size_t p = 0; p < pixels_.size(); p += used) {
      const double y = pixels_[p + 2];
      const double cb = pixels_[p + 1] - 128.0;
      const double cr = pixels_[p] - 128.0;
      pixels_[p + 2] = ClampToByte(y + 1.402 * cr);
      pixels_[p + 1] = ClampToByte(y - 0.34414 * cb - 0.71414 * cr);
      pixels_[p] = ClampToByte(y + 1.772 * cb);
    }
  }
  return std::min(source.position, data.size());
}

std::vector<uint8_t> TJpeg2000Bitmap::RgbPixels() const {
  const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  std::vector<uint8_t> rgb(count * 3);
  const size_t stride = static_cast<size_t>(bytesPerPixel_);
  for (size_t i = 0; i < count && stride != 0; ++i) {
    const uint8_t* pixel = &pixels_[i * stride];
    if (stride == 1) {
      rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = pixel[0];
    } else {
      rgb[3 * i] = pixel[2];
      rgb[3 * i + 1] = pixel[1];
      rgb[3 * i + 2] = pixel[0];
    }
  }
  return rgb;
}

void TJpeg2000Bitmap::Unpremultiply(std::span<const uint8_t> matte) {
  if (opacity_.empty() || bytesPerPixel_ <= 0) {
    return;
  }
  const size_t stride = static_cast<size_t>(bytesPerPixel_);
  for (size_t pixel = 0; pixel < opacity_.size(); ++pixel) {
    const int32_t alpha = opacity_[pixel];
    if (alpha == 0 || alpha == 255) {
      continue;
    }
    uint8_t* p = &pixels_[pixel * stride];
    for (size_t c = 0; c < colourPositions_.size(); ++c) {
      const int32_t m = c < matte.size() ? matte[c] : 0;
      uint8_t& value = p[colourPositions_[c]];
      // stored = m + alpha (colour - m), so colour = m + (stored - m) / alpha.
      const long double colour = m + static_cast<long double>(value - m) * 255 / alpha;
      value = static_cast<uint8_t>(std::clamp<int32_t>(RoundHalfEven32(colour), 0, 255));
    }
  }
}
