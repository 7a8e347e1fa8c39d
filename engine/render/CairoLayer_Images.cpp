// Decoded pictures as Cairo image surfaces: sampled down to what a surface can hold, and
// converted into premultiplied ARGB (or RGB24) only where they are needed.
#include <cairo.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "canvas/Canvas.h"
#include "render/CairoLayer.h"

namespace {

// Surfaces of this many bytes or more get pixel memory of their own (see CreateZeroSurface).
constexpr size_t kMappedBytes = size_t{4} << 20;

// The colour that marks the pixels left unconverted, when asked to: opaque magenta.
constexpr uint32_t kMarkColor = 0xFFFF00FF;

const cairo_user_data_key_t kMappingKey{};

struct TMapping {
  void* address = nullptr;
  size_t size = 0;
};

void Unmap(void* data) {
  const std::unique_ptr<TMapping> mapping(static_cast<TMapping*>(data));
  munmap(mapping->address, mapping->size);
}

// An image surface whose pixels are all zero. A large sparse one lives in an anonymous mapping of
// small pages that the kernel makes when they are first written, so that the rows a drawing never
// reads cost no memory; Cairo's own zeroed memory may come in huge pages, of which one write makes
// two megabytes, which is quicker when most of them are written anyway.
TCairoSurfacePtr CreateZeroSurface(cairo_format_t format, int32_t width, int32_t height,
                                   bool sparse) {
  const int stride = cairo_format_stride_for_width(format, width);
  const size_t size = static_cast<size_t>(std::max(stride, 0)) * static_cast<size_t>(height);
  if (!sparse || stride <= 0 || height <= 0 || size < kMappedBytes) {
    TCairoSurfacePtr surface(cairo_image_surface_create(format, width, height));
    return cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS ? std::move(surface)
                                                                       : nullptr;
  }
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (address == MAP_FAILED) {
    return nullptr;
  }
  madvise(address, size, MADV_NOHUGEPAGE);  // advice only
  auto mapping = std::make_unique<TMapping>(TMapping{address, size});
  TCairoSurfacePtr surface(cairo_image_surface_create_for_data(static_cast<unsigned char*>(address),
                                                               format, width, height, stride));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface.get(), &kMappingKey, mapping.get(), &Unmap) !=
          CAIRO_STATUS_SUCCESS) {
    surface.reset();
    munmap(address, size);
    return nullptr;
  }
  mapping.release();  // the surface unmaps it now
  return surface;
}

// Premultiplies one channel by alpha, rounding to nearest: the classic exact division by 255.
uint8_t Premultiply(uint32_t channel, uint32_t alpha) {
  const uint32_t t = channel * alpha + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// The picture position under the centre of position `at` of a side sampled down from `size` to
// `sampled` pixels.
int32_t SampledPosition(int32_t at, int32_t size, int32_t sampled) {
  if (size == sampled) {
    return at;
  }
  return static_cast<int32_t>((2 * static_cast<uint64_t>(at) + 1) * static_cast<uint64_t>(size) /
                              (2 * static_cast<uint64_t>(sampled)));
}

std::vector<int32_t> AllPositions(int32_t count) {
  std::vector<int32_t> positions(static_cast<size_t>(std::max(count, 0)));
  std::iota(positions.begin(), positions.end(), 0);
  return positions;
}

}  // namespace

std::unique_ptr<TCairoImage> TCairoImage::Create(const TPDFPicture& picture) {
  return Build(picture, true, false, 0, 0);
}

std::unique_ptr<TCairoImage> TCairoImage::CreateOpaque(const TPDFPicture& picture) {
  return Build(picture, false, false, 0, 0);
}

std::unique_ptr<TCairoImage> TCairoImage::CreateKeyed(const TPDFPicture& picture, uint32_t low,
                                                      uint32_t high) {
  return Build(picture, true, true, low, high);
}

std::unique_ptr<TCairoImage> TCairoImage::Build(const TPDFPicture& picture, bool useAlpha,
                                                bool keyed, uint32_t low, uint32_t high) {
  if (!picture.IsValid()) {
    return nullptr;
  }
  // A picture too large for one surface is sampled down to the largest size that fits.
  int64_t width = std::min<int64_t>(picture.width, kMaxSide);
  int64_t height = std::min<int64_t>(picture.height, kMaxSide);
  if (width * height > kMaxPixels) {
    const double shrink = std::sqrt(static_cast<double>(kMaxPixels) /
                                    (static_cast<double>(width) * static_cast<double>(height)));
    width = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(width) * shrink));
    height = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(height) * shrink));
  }
  auto image = std::make_unique<TCairoImage>();
  image->argb_ = keyed || (useAlpha && picture.HasAlpha());
  image->picture_ = &picture;
  image->useAlpha_ = useAlpha;
  image->keyed_ = keyed;
  image->low_ = low;
  image->high_ = high;
  image->width_ = picture.width;
  image->height_ = picture.height;
  image->surfaceWidth_ = static_cast<int32_t>(width);
  image->surfaceHeight_ = static_cast<int32_t>(height);
  return image;
}

bool TCairoImage::Allocate(bool sparse) {
  if (!surface_) {
    surface_ = CreateZeroSurface(argb_ ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, surfaceWidth_,
                                 surfaceHeight_, sparse);
  }
  return surface_ != nullptr;
}

_cairo_surface* TCairoImage::Surface() {
  if (!whole_ && Allocate(false)) {
    Convert(AllPositions(surfaceHeight_), AllPositions(surfaceWidth_));
    whole_ = true;
  }
  return surface_.get();
}

_cairo_surface* TCairoImage::SurfaceFor(std::span<const int32_t> rows,
                                        std::span<const int32_t> columns, bool mark) {
  // Fewer than a quarter of the rows: most pages of a large surface are never written.
  if (!Allocate(4 * rows.size() < static_cast<size_t>(surfaceHeight_))) {
    return nullptr;
  }
  if (mark) {
    cairo_surface_t* surface = surface_.get();
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
    for (int32_t row = 0; row < surfaceHeight_; ++row) {
      auto* target = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(row) * stride);
      std::fill(target, target + surfaceWidth_, kMarkColor);
    }
    cairo_surface_mark_dirty(surface);
    whole_ = false;
  } else if (whole_) {
    return surface_.get();
  }
  Convert(rows, columns);
  return surface_.get();
}

void TCairoImage::Convert(std::span<const int32_t> rows, std::span<const int32_t> columns) {
  if (rows.empty() || columns.empty()) {
    return;
  }
  const TPDFPicture& picture = *picture_;
  cairo_surface_t* surface = surface_.get();
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
  const bool pictureAlpha = useAlpha_ && picture.HasAlpha();
  const bool hasAlpha = keyed_ || pictureAlpha;
  const uint8_t lowR = low_ & 0xFF, lowG = (low_ >> 8) & 0xFF, lowB = (low_ >> 16) & 0xFF;
  const uint8_t highR = high_ & 0xFF, highG = (high_ >> 8) & 0xFF, highB = (high_ >> 16) & 0xFF;
  // Whole rows of a picture held in buffers are read in place; other pixels are gathered.
  const bool inPlace = picture.source == nullptr && surfaceWidth_ == width_ &&
                       columns.size() == static_cast<size_t>(width_);
  std::vector<int32_t> pictureColumns;
  std::vector<uint8_t> rgbRow;
  std::vector<uint8_t> alphaRow;
  if (!inPlace) {
    pictureColumns.resize(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
      pictureColumns[i] = SampledPosition(columns[i], width_, surfaceWidth_);
    }
    rgbRow.resize(3 * columns.size());
    alphaRow.resize(pictureAlpha ? columns.size() : 0);
  }
  for (const int32_t row : rows) {
    const int32_t pictureRow = SampledPosition(row, height_, surfaceHeight_);
    const uint8_t* rgb = nullptr;
    const uint8_t* alphas = nullptr;
    if (inPlace) {
      const size_t start = static_cast<size_t>(pictureRow) * static_cast<size_t>(width_);
      rgb = picture.rgb.data() + 3 * start;
      alphas = pictureAlpha ? picture.alpha.data() + start : nullptr;
    } else {
      picture.Read(pictureRow, pictureColumns, rgbRow.data(),
                   pictureAlpha ? alphaRow.data() : nullptr);
      rgb = rgbRow.data();
      alphas = pictureAlpha ? alphaRow.data() : nullptr;
    }
    auto* target = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(row) * stride);
    if (!hasAlpha) {
      for (size_t i = 0; i < columns.size(); ++i, rgb += 3) {
        target[columns[i]] = 0xFF000000u | uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
      }
      continue;
    }
    for (size_t i = 0; i < columns.size(); ++i, rgb += 3) {
      const uint8_t r = rgb[0];
      const uint8_t g = rgb[1];
      const uint8_t b = rgb[2];
      uint32_t alpha = alphas != nullptr ? alphas[i] : 255;
      if (keyed_ && r >= lowR && r <= highR && g >= lowG && g <= highG && b >= lowB && b <= highB) {
        alpha = 0;
      }
      target[columns[i]] = alpha << 24 | uint32_t{Premultiply(r, alpha)} << 16 |
                           uint32_t{Premultiply(g, alpha)} << 8 | Premultiply(b, alpha);
    }
  }
  cairo_surface_mark_dirty(surface);
  convertedPixels_ += static_cast<int64_t>(rows.size()) * static_cast<int64_t>(columns.size());
}
