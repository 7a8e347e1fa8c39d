#include "filters/Flate.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// zlib counts buffer space in 32-bit units; larger buffers are handed over in pieces.
constexpr size_t kZlibPiece = size_t{1} << 30;

// A zlib stream set up for inflating raw deflate data (the zlib header is checked by the caller)
// or for deflating into a zlib stream at the default level; ended when the holder dies. `Ready`
// is false when zlib could not set it up.
class TZlibStream {
 public:
  enum class EMode { Inflate, Deflate };

  explicit TZlibStream(EMode mode) : mode_(mode) {
    const int rc = mode == EMode::Inflate ? inflateInit2(&stream_, -MAX_WBITS)
                                          : deflateInit(&stream_, Z_DEFAULT_COMPRESSION);
    ready_ = rc == Z_OK;
  }
  ~TZlibStream() {
    if (!ready_) {
      return;
    }
    if (mode_ == EMode::Inflate) {
      inflateEnd(&stream_);
    } else {
      deflateEnd(&stream_);
    }
  }
  TZlibStream(const TZlibStream&) = delete;
  TZlibStream& operator=(const TZlibStream&) = delete;

  bool Ready() const { return ready_; }
  z_stream& Stream() { return stream_; }

  // Hands zlib the next piece of `data` once it has used up the previous one.
  void Feed(std::span<const uint8_t> data, size_t& position) {
    if (stream_.avail_in != 0 || position >= data.size()) {
      return;
    }
    const size_t piece = std::min(kZlibPiece, data.size() - position);
    // zlib's next_in is not const-qualified in the default build; it never writes through it.
    stream_.next_in = const_cast<Bytef*>(data.data() + position);
    stream_.avail_in = static_cast<uInt>(piece);
    position += piece;
  }

 private:
  EMode mode_;
  z_stream stream_{};
  bool ready_ = false;
};

// The two-byte zlib header (RFC 1950, 2.2): deflate with a window of at most 32 KiB, a valid
// check value and no preset dictionary (a dictionary the data does not carry cannot be decoded).
bool IsUsableZlibHeader(std::span<const uint8_t> data) {
  if (data.size() < 2) {
    return false;
  }
  const unsigned cmf = data[0];
  const unsigned flg = data[1];
  return (cmf & 0x0F) == Z_DEFLATED && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0 &&
         (flg & 0x20) == 0;
}

// Row geometry of predicted data, computed with checked arithmetic from untrusted parameters.
struct TRowGeometry {
  size_t rowLength = 0;      // bytes per row without a tag byte
  size_t bytesPerPixel = 1;  // distance of the left neighbour in bytes
};

// False when a parameter is below 1 or the row length does not fit in `limit` bytes (then no
// complete row can exist in the data anyway).
bool ComputeRowGeometry(const TPDFFlateParms& parms, size_t limit, TRowGeometry& geometry) {
  if (parms.colors < 1 || parms.bitsPerComponent < 1 || parms.columns < 1) {
    return false;
  }
  // Both factors are below 2^31, so bits per pixel fits in 64 bits.
  const uint64_t bitsPerPixel =
      static_cast<uint64_t>(parms.bitsPerComponent) * static_cast<uint64_t>(parms.colors);
  uint64_t rowBits = 0;
  if (__builtin_mul_overflow(bitsPerPixel, static_cast<uint64_t>(parms.columns), &rowBits)) {
    return false;
  }
  const uint64_t rowLength = rowBits / 8 + (rowBits % 8 != 0 ? 1 : 0);
  if (rowLength > limit) {
    return false;
  }
  geometry.rowLength = static_cast<size_t>(rowLength);
  // The PNG definition: bytes per complete pixel, rounded up, at least one.
  geometry.bytesPerPixel = static_cast<size_t>(std::max<uint64_t>(1, (bitsPerPixel + 7) / 8));
  return true;
}

uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) {
    return static_cast<uint8_t>(a);
  }
  if (pb <= pc) {
    return static_cast<uint8_t>(b);
  }
  return static_cast<uint8_t>(c);
}

// PNG row filters (PNG, ISO/IEC 15948, section 9): `row` holds the filtered bytes on entry and the
// reconstructed ones on exit; `above` is the reconstructed previous row (zeros for the first).
void UnfilterPngRow(uint8_t tag, uint8_t* row, const uint8_t* above, size_t length, size_t bpp) {
  switch (tag) {
    case 1:
    case 202:  // 202 is accepted as a second spelling of Sub
      for (size_t i = bpp; i < length; ++i) {
        row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      }
      break;
    case 2:
      for (size_t i = 0; i < length; ++i) {
        row[i] = static_cast<uint8_t>(row[i] + above[i]);
      }
      break;
    case 3:
      for (size_t i = 0; i < length; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        row[i] = static_cast<uint8_t>(row[i] + (left + above[i]) / 2);
      }
      break;
    case 4:
      for (size_t i = 0; i < length; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        const int upperLeft = i >= bpp ? above[i - bpp] : 0;
        row[i] = static_cast<uint8_t>(row[i] + Paeth(left, above[i], upperLeft));
      }
      break;
    default:  // 0 None; unknown tags leave the row as stored
      break;
  }
}

ByteString UndoPngPredictor(ByteView data, const TRowGeometry& geometry) {
  const size_t rowLength = geometry.rowLength;
  const size_t rows = data.size() / (rowLength + 1);
  ByteString result(rows * rowLength, '\0');
  auto* out = reinterpret_cast<uint8_t*>(result.data());
  const auto* in = reinterpret_cast<const uint8_t*>(data.data());
  const ByteString zeroRow(rowLength, '\0');
  const auto* above = reinterpret_cast<const uint8_t*>(zeroRow.data());
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* source = in + r * (rowLength + 1);
    uint8_t* row = out + r * rowLength;
    std::copy(source + 1, source + 1 + rowLength, row);
    UnfilterPngRow(source[0], row, above, rowLength, geometry.bytesPerPixel);
    above = row;
  }
  return result;
}

// TIFF predictor 2 (TIFF 6.0, section 14): each colour component is stored as its difference to
// the same component of the pixel on its left. Works in place on whole rows.
void UndoTiffRow(uint8_t* row, const TPDFFlateParms& parms, const TRowGeometry& geometry) {
  const size_t colors = static_cast<size_t>(parms.colors);
  const size_t length = geometry.rowLength;
  switch (parms.bitsPerComponent) {
    case 16: {
      // Big-endian 16-bit components; the sum carries from the low into the high byte.
      const size_t stride = 2 * colors;
      for (size_t i = stride; i + 1 < length; i += 2) {
        const unsigned left = (unsigned{row[i - stride]} << 8) | row[i - stride + 1];
        const unsigned value = ((unsigned{row[i]} << 8) | row[i + 1]) + left;
        row[i] = static_cast<uint8_t>(value >> 8);
        row[i + 1] = static_cast<uint8_t>(value);
      }
      break;
    }
    case 1:
    case 2:
    case 4: {
      // Components packed most significant bit first; none straddles a byte at these depths.
      const unsigned bits = static_cast<unsigned>(parms.bitsPerComponent);
      const unsigned mask = (1u << bits) - 1;
      const size_t count = colors * static_cast<size_t>(parms.columns);
      auto shiftOf = [bits](size_t k) { return 8 - bits - static_cast<unsigned>(k * bits % 8); };
      for (size_t k = colors; k < count; ++k) {
        const size_t leftIndex = k - colors;
        const unsigned left = (row[leftIndex * bits / 8] >> shiftOf(leftIndex)) & mask;
        uint8_t& target = row[k * bits / 8];
        const unsigned shift = shiftOf(k);
        const unsigned value = (((target >> shift) & mask) + left) & mask;
        target = static_cast<uint8_t>((target & ~(mask << shift)) | (value << shift));
      }
      break;
    }
    default: {
      // 8 bits, and depths that PDF does not allow, are differenced byte by byte.
      const size_t bpp = geometry.bytesPerPixel;
      for (size_t i = bpp; i < length; ++i) {
        row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      }
      break;
    }
  }
}

}  // namespace

ByteString InflateData(std::span<const uint8_t> data, size_t outputLimit) {
  if (!IsUsableZlibHeader(data)) {
    return {};
  }
  // The deflate data after the header is inflated raw, so the Adler-32 checksum after it is not
  // verified: some producers write a wrong one over data that decodes completely (files of the
  // govdocs1 corpus), and dropping such a stream would lose a page's contents for nothing. Damage
  // inside the deflate data is still detected by inflate itself.
  data = data.subspan(2);
  TZlibStream inflater(TZlibStream::EMode::Inflate);
  if (!inflater.Ready()) {
    return {};
  }
  z_stream& stream = inflater.Stream();
  // The buffer may grow one byte past the limit: reaching that byte proves the limit is exceeded.
  const size_t capacityLimit = std::min(outputLimit, std::numeric_limits<size_t>::max() - 1) + 1;
  // First guess: the input length rounded up to 256; then the buffer doubles, so a stream that
  // expands a thousandfold costs a few reallocations rather than thousands.
  const size_t roundedInput = (data.size() + 255) / 256 * 256;
  ByteString output(std::min(roundedInput, capacityLimit), '\0');
  size_t produced = 0;
  size_t inputPosition = 0;
  for (;;) {
    inflater.Feed(data, inputPosition);
    if (produced == output.size()) {
      if (output.size() >= capacityLimit) {
        return {};  // more output than one decode may produce: treated as exhausted memory
      }
      const size_t grown = output.size() <= capacityLimit / 2 ? output.size() * 2 : capacityLimit;
      output.resize(std::min(grown, capacityLimit));
    }
    const size_t space = std::min(kZlibPiece, output.size() - produced);
    stream.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
    stream.avail_out = static_cast<uInt>(space);
    const int rc = inflate(&stream, Z_NO_FLUSH);
    produced += space - stream.avail_out;
    if (rc == Z_STREAM_END) {
      break;  // the checksum and any bytes after the deflate data are ignored
    }
    const bool inputUsedUp = stream.avail_in == 0 && inputPosition == data.size();
    if (rc == Z_BUF_ERROR && inputUsedUp) {
      break;  // stream cut short: keep what was decoded
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return {};  // corrupt deflate data or zlib out of memory
    }
    if (inputUsedUp && stream.avail_out != 0) {
      break;  // stream cut short; inflate has delivered everything the input allowed
    }
  }
  if (produced > outputLimit) {
    return {};
  }
  output.resize(produced);
  return output;
}

ByteString UndoPredictor(ByteView data, const TPDFFlateParms& parms) {
  TRowGeometry geometry;
  if (!ComputeRowGeometry(parms, data.size(), geometry)) {
    return {};
  }
  if (parms.predictor >= 10) {
    return UndoPngPredictor(data, geometry);
  }
  const size_t rows = data.size() / geometry.rowLength;
  ByteString result(data.substr(0, rows * geometry.rowLength));
  if (parms.predictor == 2) {
    auto* out = reinterpret_cast<uint8_t*>(result.data());
    for (size_t r = 0; r < rows; ++r) {
      UndoTiffRow(out + r * geometry.rowLength, parms, geometry);
    }
  }
  return result;
}

ByteString InflateWithPredictor(std::span<const uint8_t> data, const TPDFFlateParms& parms,
                                size_t outputLimit) {
  const ByteString inflated = InflateData(data, outputLimit);
  return UndoPredictor(inflated, parms);
}

ByteString DeflateData(std::span<const uint8_t> data) {
  TZlibStream deflater(TZlibStream::EMode::Deflate);
  if (!deflater.Ready()) {
    return {};
  }
  z_stream& stream = deflater.Stream();
  ByteString output(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  size_t produced = 0;
  size_t inputPosition = 0;
  for (;;) {
    deflater.Feed(data, inputPosition);
    const int flush = inputPosition == data.size() ? Z_FINISH : Z_NO_FLUSH;
    if (produced == output.size()) {
      output.resize(output.size() + 65536);
    }
    const size_t space = std::min(kZlibPiece, output.size() - produced);
    stream.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
    stream.avail_out = static_cast<uInt>(space);
    const int rc = deflate(&stream, flush);
    produced += space - stream.avail_out;
    if (rc == Z_STREAM_END) {
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return {};
    }
  }
  output.resize(produced);
  return output;
}
