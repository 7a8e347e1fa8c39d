// JPEG 2000 decoding (the JPXDecode filter of ISO 32000-1, 7.4.9) over OpenJPEG: JP2 files and
// bare codestreams become a bitmap of one, three or four bytes per pixel.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Base.h"

// The failure of a JPEG 2000 load; its message is "Unknown JPEG 2000 file type", "JPEG 2000
// image decoding failed" or "JPEG 2000 image too large".
class EJpeg2000Error : public EParvellError {
 public:
  using EParvellError::EParvellError;
};

// Largest JPEG 2000 image area decoded, in pixels (64 Mi: an A4 page at 800 dpi); the bitmap
// takes up to four bytes a pixel.
inline constexpr int64_t kMaxJpxPixels = int64_t{1} << 26;

// Largest number of samples over all components (and palette channels): the decoder holds each
// as a 32-bit integer, so 64 Mi samples take 256 MiB.
inline constexpr int64_t kMaxJpxSamples = int64_t{1} << 26;

// A decoded JPEG 2000 image. With one colour channel (or two, or five and more, of which only
// the first is used) a pixel is one grey byte (palette entry i is grey i); with three colour
// channels three bytes, with four four. Byte k of a pixel is position k, the lowest byte first:
// blue, green, red (and the highest byte) for three and four bytes. A component lands at the
// position its JP2 channel definition (cdef box) and the enumerated colour space (colr box) give
// it: red, green and blue of an sRGB image, grey, and Y, Cb, Cr of an sYCC image, which is then
// converted to RGB; other colour channels fill the pixel from the highest colour byte down. A
// JP2 palette (pclr and cmap boxes) is applied first. Samples are scaled to 8 bits.
//
// The opacity channel is no colour channel: the one the cdef box names the opacity or
// premultiplied opacity of the whole image, else the last channel when there is one more than
// the colour channels the loader is told of, or, when it is told only that the image carries
// its opacity, the last of two or four channels (grey or RGB with opacity). It is handed out
// by Opacity() and, beside three colour channels, also takes the highest byte of a four-byte
// pixel. Owns its pixels; loading throws EJpeg2000Error.
class TJpeg2000Bitmap {
 public:
  // Enumerated colour spaces of the colr box as the bitmap reports them.
  static constexpr int32_t kSRGB = 1;
  static constexpr int32_t kGreyscale = 2;
  static constexpr int32_t kSYCC = 3;
  static constexpr int32_t kOtherColorSpace = -1;  // any other, or a bare codestream

  // Decodes a whole JP2 file or codestream. `colourChannels`: how many colour channels the image
  // is known to have (0 when not known); `opacityInData`: the image is known to carry its
  // opacity.
  void LoadFromData(std::span<const uint8_t> data, int32_t colourChannels = 0,
                    bool opacityInData = false);

  bool Empty() const { return pixels_.empty(); }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // 1, 3 or 4; 0 before loading.
  int32_t BytesPerPixel() const { return bytesPerPixel_; }
  int32_t ColorSpace() const { return colorSpace_; }
  // Rows from the top down without padding, BytesPerPixel bytes a pixel.
  const std::vector<uint8_t>& Pixels() const { return pixels_; }
  // The opacity channel, one byte a pixel in the order of Pixels(); empty when there is none.
  const std::vector<uint8_t>& Opacity() const { return opacity_; }
  // True when the channel definitions say the colours are premultiplied by the opacity.
  bool OpacityPremultiplied() const { return opacityPremultiplied_; }
  // Premultiplied colours back to plain ones: each colour byte of a partly transparent pixel,
  // stored as m + opacity x (colour - m) over the matte colour m (8-bit values of the colour
  // channels in channel order; black when left out), becomes its colour, rounded (halves to
  // even) and clamped to 0..255. Nothing without an opacity channel.
  void Unpremultiply(std::span<const uint8_t> matte = {});
  // The bitmap as red, green, blue bytes: a grey byte three times, the three lowest positions
  // of a wider pixel in the order 2, 1, 0 (the highest byte of four is dropped).
  std::vector<uint8_t> RgbPixels() const;

 private:
  size_t Decode(std::span<const uint8_t> data, int32_t colourChannels, bool opacityInData);

  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t bytesPerPixel_ = 0;
  int32_t colorSpace_ = kOtherColorSpace;
  std::vector<uint8_t> pixels_;
  std::vector<uint8_t> opacity_;
  bool opacityPremultiplied_ = false;
  std::vector<size_t> colourPositions_;  // byte of each colour channel written, in channel order
};
