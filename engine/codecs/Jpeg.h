// JPEG decoding (the DCTDecode filter of ISO 32000-1, 7.4.8) over libjpeg: the header facts of a
// JPEG file, its samples as the library delivers them, and the pixels the graphics library draws
// for a JPEG file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Base.h"

// Largest JPEG image decoded, in pixels: 2^27, an A3 page scanned at 800 dpi. A JPEG
// header can claim 65535 x 65535 pixels for a few bytes of data; such claims are refused before
// any pixel memory is allocated.
inline constexpr int64_t kMaxJpegPixels = int64_t{1} << 27;

// Memory libjpeg may use for its own buffers (whole-image coefficient arrays of progressive
// files); a file that needs more fails cleanly instead of exhausting memory.
inline constexpr long kMaxJpegWorkMemory = 512L << 20;

// Scans a progressive file may have. Each scan walks the whole image, so a file of thousands of
// tiny scans costs minutes; real files have about ten.
inline constexpr int kMaxJpegScans = 1000;

// The colour space of the components stored in a JPEG file.
enum class TJpegColorSpace { Unknown, Gray, RGB, YCbCr, CMYK, YCCK };

// What a JPEG header tells.
struct TJpegHeader {
  int32_t width = 0;
  int32_t height = 0;
  int32_t components = 0;
  TJpegColorSpace colorSpace = TJpegColorSpace::Unknown;
  bool progressive = false;    // the file has several scans
  bool adobeMarker = false;    // an Adobe APP14 marker is present
  int32_t adobeTransform = 0;  // its transform: 0 none (RGB, CMYK), 1 YCbCr, 2 YCCK
};

// Decoded samples, rows from the top down without padding. `components` bytes per pixel: 1 for
// grey, 3 for red, green, blue (YCbCr converted), 4 for C, M, Y, K as stored (YCCK converted to
// CMYK, Adobe-inverted values left inverted). When decoding stopped early on damaged data,
// `rowsDecoded` is less than `height` and the remaining rows are zero.
struct TJpegSamples {
  TJpegHeader header;
  int32_t width = 0;
  int32_t height = 0;
  int32_t components = 0;
  int32_t rowsDecoded = 0;
  std::vector<uint8_t> samples;
};

// Decoded pixels: width x height, rows from the top down, red, green, blue per pixel. When
// decoding stopped early on damaged data, `rowsDecoded` is less than `height` and the remaining
// rows are white. An image that could not be decoded at all has no pixels.
struct TJpegPixels {
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowsDecoded = 0;
  std::vector<uint8_t> rgb;

  bool Empty() const { return rgb.empty(); }
  bool Complete() const { return !Empty() && rowsDecoded == height; }
};

// The header of JPEG data; none when the data holds no readable JPEG header. Never throws.
std::optional<TJpegHeader> ReadJpegHeader(std::span<const uint8_t> data);

// Decodes to samples as above. Throws EParvellError when the data holds no decodable image
// ("JPEG image decoding failed") or an image beyond kMaxJpegPixels ("JPEG image too large").
TJpegSamples DecodeJpegSamples(std::span<const uint8_t> data);

// The pixels the graphics library draws for a JPEG file (every JPEG image that TPDFJPEGImage does
// not decode): grey as equal red, green and blue; YCbCr and RGB as the library converts them; CMYK
// and YCCK by the plain formula red = (1 - C) (1 - K) (green with M, blue with Y), rounded to
// the nearest integer, where the values of a file with an Adobe APP14 marker are taken as stored
// inverted (Adobe's convention, which PDF files undo with Decode [1 0 1 0 1 0 1 0]). No ICC
// profile is applied. Throws as DecodeJpegSamples.
TJpegPixels DecodeJpegPixels(std::span<const uint8_t> data);

// Samples as the engine's own JPEG image (image/JpegImage.h) takes them: grey files quantised in
// one pass to a palette of 236 grey levels and delivered as those levels (one byte per pixel),
// CMYK files as libjpeg delivers them (four bytes, no inversion), other colour files as libjpeg
// converts them to RGB (three bytes). Width 0 when the data holds no JPEG header, decoding cannot
// start or the layout is none of these. Damaged data stops decoding (rowsDecoded < height). Throws
// EParvellError only for an image beyond kMaxJpegPixels.
TJpegSamples DecodeJpegQuantisedSamples(std::span<const uint8_t> data);
