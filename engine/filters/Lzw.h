// LZW decoding of whole byte strings as PDF's LZWDecode filter defines it (ISO 32000-1, 7.4.4):
// variable-width codes of 9 to 12 bits, most significant bit first, clear code 256,
// end-of-data code 257, optional early change of the code width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Base.h"
#include "filters/Flate.h"

// Predictor parameters of an LZWDecode filter; the same entries and defaults as TPDFFlateParms.
struct TPDFLZWParms {
  int32_t predictor = 1;
  int32_t colors = 1;
  int32_t bitsPerComponent = 8;
  int32_t columns = 1;
};

// One LZW decoding run over a whole buffer. Created by the caller for one call and discarded after
// it; holds its code table and output only during that call. Never throws: damaged data decodes
// as far as it goes, and decoding stops once the output limit is reached (the output so far is
// kept).
class TPDFLZWDecompressor {
 public:
  TPDFLZWDecompressor();

  // Early change on (the PDF default, /EarlyChange 1): the code width grows one code before the
  // table would overflow the current width. Off (/EarlyChange 0): it grows at that code.
  void SetEarlyChange(bool on) { earlyChange_ = on; }
  bool EarlyChange() const { return earlyChange_; }

  // Largest output of one call; defaults to kMaxDecodedSize.
  void SetOutputLimit(size_t limit) { outputLimit_ = limit; }

  // LZW decoding without a predictor.
  ByteString Decompress(std::span<const uint8_t> data);

  // LZW decoding, then the PNG predictors (10 and above) or the TIFF predictor (2) named in parms
  // are undone exactly as for Flate data; with any other Predictor the output stays as decoded.
  ByteString DecompressWithParms(std::span<const uint8_t> data, const TPDFLZWParms& parms);

 private:
  // Where a table string lies: every string of codes 258 and up is a run of bytes already in the
  // output, so the table keeps positions instead of copies.
  struct TTableEntry {
    size_t offset = 0;
    size_t length = 0;
  };

  void Reset(std::span<const uint8_t> data);
  void ResetTable();
  uint32_t ReadCode();
  size_t MakeRoom(size_t length);
  bool AppendByte(uint8_t byte);
  bool AppendRun(const TTableEntry& run);
  bool Emit(uint32_t code, TTableEntry& written);
  void AddEntry(const TTableEntry& entry);

  static constexpr uint32_t kInitialWidth = 9;
  static constexpr uint32_t kMaxWidth = 12;
  static constexpr uint32_t kClearCode = 256;
  static constexpr uint32_t kEndOfDataCode = 257;
  static constexpr uint32_t kFirstFreeCode = 258;
  static constexpr uint32_t kTableSize = 4096;

  bool earlyChange_ = true;
  size_t outputLimit_ = kMaxDecodedSize;
  std::span<const uint8_t> input_;
  size_t bytePosition_ = 0;
  uint32_t bitPosition_ = 0;
  uint32_t width_ = kInitialWidth;
  uint32_t bitMask_ = (1u << kInitialWidth) - 1;
  uint32_t nextCode_ = kFirstFreeCode;
  uint32_t changeCode_ = 0;
  std::vector<TTableEntry> table_;
  TTableEntry previous_;
  ByteString output_;
  size_t outputLength_ = 0;
  bool outputFull_ = false;
};
