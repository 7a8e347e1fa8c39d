// Decoding of CCITT fax data (the CCITTFaxDecode filter of ISO 32000-1, 7.4.6) into a bi-level
// bitmap: Group 3 one-dimensional and two-dimensional coding (ITU-T T.4) and Group 4 coding
// (ITU-T T.6) with its uncompressed mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Base.h"

// Largest bitmap one decoder fills: 256 MiB are 2^31 pixels, an A0 drawing scanned at 1100 dpi.
// Sizes that need more are refused when the decoder is created, before anything is allocated.
inline constexpr size_t kMaxCCITTOutputSize = size_t{256} << 20;

// Widest row a decoder accepts: about 22 metres at 1200 dpi. Bounds the two lists of changing
// elements, which hold up to one entry per pixel of a row.
inline constexpr int32_t kMaxCCITTColumns = int32_t{1} << 20;

// Decodes CCITT fax data into a bitmap of Rows rows of ceil(Columns / 8) bytes each; pixels run
// from the most significant bit, 1 is black and 0 white. Only black pixels are written, so the
// caller hands in a zero-filled buffer of OutputSize() bytes. The decoder reads the data it is
// given and owns only its working lists. The constructor throws EParvellError for sizes it
// refuses; what each decoding operation does with damaged data is said at the operation.
class TVrkCCITTDecoder {
 public:
  // fillBits: Group 3 EOL codes are padded with zero bits so that they end on a byte boundary
  // (switched on by the first EOL when it is found so). byteAlign: EncodedByteAlign; every
  // Group 3 one-dimensional row and every Group 4 row ends on a byte boundary. fillOrder: 1 for
  // the most significant bit of each byte first (the PDF order), 2 for the least significant.
  // Throws EParvellError for negative sizes, a fill order other than 1 or 2, more than
  // kMaxCCITTColumns columns or a bitmap larger than kMaxCCITTOutputSize.
  TVrkCCITTDecoder(int32_t columns, bool fillBits, bool byteAlign, int32_t fillOrder, int32_t rows);

  int32_t Columns() const { return columns_; }
  int32_t Rows() const { return rows_; }
  size_t RowBytes() const { return rowBytes_; }
  size_t OutputSize() const { return rowBytes_ * static_cast<size_t>(rows_); }

  // Group 3 one-dimensional data (K = 0), each row optionally preceded by an EOL. Damaged data
  // ends decoding quietly: the rows decoded so far stay, the others stay white.
  void DecodeGroup3OneD(std::span<uint8_t> output, std::span<const uint8_t> data);

  // Group 3 two-dimensional data (K > 0): every row begins with an EOL and a tag bit choosing one-
  // or two-dimensional coding; the search for each EOL steps over any byte-alignment padding.
  // Damaged data throws EParvellError with the standard's complaint; the rows decoded before it
  // stay in the output.
  void DecodeGroup3TwoD(std::span<uint8_t> output, std::span<const uint8_t> data);

  // Group 4 data (K < 0). A code that is no mode code (the end-of-facsimile-block, or data that
  // ran out) ends the row, so the remaining rows stay white; any other damage clears the whole
  // output to white.
  void DecodeGroup4(std::span<uint8_t> output, std::span<const uint8_t> data);

 private:
  // A run length read from run codes; endOfLine when an EOL code stopped the reading (its bits
  // are not consumed).
  struct TRun {
    int64_t length = 0;
    bool endOfLine = false;
  };

  void Start(std::span<uint8_t> output, std::span<const uint8_t> data);
  uint8_t* RowAt(size_t row) { return output_.data() + row * rowBytes_; }

  // Bit reading, most significant bit first; bits past the end read as zero.
  uint32_t PeekBits(int count) const;
  void SkipBits(int count) { bitPosition_ += static_cast<uint64_t>(count); }
  uint32_t ReadBits(int count);
  void AlignToByte() { bitPosition_ = (bitPosition_ + 7) & ~uint64_t{7}; }
  bool FindNextOne(uint64_t& position) const;

  TRun ReadRun(bool white);
  int ReadEndOfLine(bool firstEndOfLine);
  void DecodeOneDRow(uint8_t* row, bool align);
  void DecodeTwoDRow(uint8_t* row, bool group4);
  void DecodeUncompressed(uint8_t* row, int64_t& position, bool& white);
  void FindB1B2(int64_t a0, bool white, int64_t& b1, int64_t& b2);
  void Record(int64_t position);
  void Paint(uint8_t* row, int64_t from, int64_t to);
  void Charge(uint64_t work);
  void FinishRow();

  int32_t columns_;
  int32_t rows_;
  size_t rowBytes_;
  bool fillBits_;
  bool byteAlign_;
  int32_t fillOrder_;

  std::span<uint8_t> output_;
  std::span<const uint8_t> data_;
  std::vector<uint8_t> reversedData_;
  uint64_t bitPosition_ = 0;

  // Changing elements (positions where the colour changes) of the reference row and of the row
  // being decoded; they swap roles after every row.
  std::vector<int64_t> reference_;
  std::vector<int64_t> current_;
  size_t searchIndex_ = 0;
  size_t elementCapacity_ = 0;
  bool elementsOverflowed_ = false;

  // Damaged two-dimensional data can send a row's position back and forth; the work of painting
  // and searching is bounded by a multiple of what valid data of this size needs.
  uint64_t workLeft_ = 0;
};
