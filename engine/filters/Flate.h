// Flate (zlib) decoding and encoding of whole byte strings, and the undoing of the PNG and TIFF
// predictors that FlateDecode and LZWDecode streams may carry (ISO 32000-1, 7.4.4.4).
// Everything here works on complete buffers and never throws: corrupt data gives empty output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "Base.h"

// Upper bound on the output of one decode call of any stream filter. A few hundred bytes of
// Flate or LZW data can expand to gigabytes; real streams (page contents, fonts, images of a
// few hundred megapixels) stay well below this. 512 MiB keeps one decode, plus the one buffer
// that feeds it, inside the memory of an ordinary desktop.
inline constexpr size_t kMaxDecodedSize = size_t{512} << 20;

// Predictor parameters of a FlateDecode filter (the /DecodeParms entries of the same names).
// Defaults are those of a parameter dictionary that lacks the entry.
struct TPDFFlateParms {
  int32_t predictor = 1;
  int32_t colors = 1;
  int32_t bitsPerComponent = 8;
  int32_t columns = 1;
};

// zlib inflate of a whole zlib stream (RFC 1950). The Adler-32 checksum and bytes after the end
// of the stream are ignored; a stream cut short gives everything decoded up to the cut. A bad
// header, a preset dictionary, corrupt deflate data, and output beyond `outputLimit` bytes give an
// empty string.
ByteString InflateData(std::span<const uint8_t> data, size_t outputLimit = kMaxDecodedSize);

// InflateData, then UndoPredictor with `parms`.
ByteString InflateWithPredictor(std::span<const uint8_t> data, const TPDFFlateParms& parms,
                                size_t outputLimit = kMaxDecodedSize);

// Undoes the predictor named in parms on decoded rows:
// - 10 and above: PNG predictors; every row is a tag byte (0 None, 1 Sub, 2 Up, 3 Average,
//   4 Paeth) and the row bytes; the tags are dropped.
// - 2: TIFF predictor 2, horizontal differencing per colour component (1, 2, 4, 8 or 16 bits;
//   other depths are differenced per byte).
// - any other value: the rows are passed unchanged.
// Rows are ceil(BitsPerComponent x Colors x Columns / 8) bytes; a trailing incomplete row is
// dropped. Colors, BitsPerComponent or Columns below 1 give an empty result (no row length).
ByteString UndoPredictor(ByteView data, const TPDFFlateParms& parms);

// zlib compression at the default level into a zlib stream; empty output when zlib fails.
ByteString DeflateData(std::span<const uint8_t> data);
