#include "filters/Lzw.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kOutputStep = 4096;

}  // namespace

TPDFLZWDecompressor::TPDFLZWDecompressor() : table_(kTableSize) {}

void TPDFLZWDecompressor::ResetTable() {
  width_ = kInitialWidth;
  bitMask_ = (1u << width_) - 1;
  // With early change the width grows when the entry one below the width's last code is added.
  changeCode_ = (1u << width_) - (earlyChange_ ? 2 : 1);
  nextCode_ = kFirstFreeCode;
}

void TPDFLZWDecompressor::Reset(std::span<const uint8_t> data) {
  input_ = data;
  bytePosition_ = 0;
  bitPosition_ = 0;
  ResetTable();
  previous_ = {};
  output_.assign(std::min(kOutputStep, outputLimit_), '\0');
  outputLength_ = 0;
  outputFull_ = false;
}

uint32_t TPDFLZWDecompressor::ReadCode() {
  // A code must lie wholly inside the data: the last byte's unused low bits are padding, and
  // reading them as a code would append a spurious byte to data that lacks an end-of-data code.
  if (bytePosition_ >= input_.size() ||
      (input_.size() - bytePosition_) * 8 - bitPosition_ < width_) {
    return kEndOfDataCode;
  }
  auto byteAt = [this](size_t i) -> uint32_t { return i < input_.size() ? input_[i] : 0; };
  const uint32_t window =
      (byteAt(bytePosition_) << 16) | (byteAt(bytePosition_ + 1) << 8) | byteAt(bytePosition_ + 2);
  const uint32_t code = (window >> (24 - bitPosition_ - width_)) & bitMask_;
  bitPosition_ += width_;
  bytePosition_ += bitPosition_ / 8;
  bitPosition_ %= 8;
  return code;
}

size_t TPDFLZWDecompressor::MakeRoom(size_t length) {
  size_t allowed = length;
  if (allowed > outputLimit_ - outputLength_) {
    allowed = outputLimit_ - outputLength_;
    outputFull_ = true;
  }
  const size_t needed = outputLength_ + allowed;
  if (needed > output_.size()) {
    // Doubling keeps long outputs linear; growing by a fixed step would copy quadratically.
    const size_t grown = std::max(needed, output_.size() + std::max(output_.size(), kOutputStep));
    output_.resize(std::min(grown, outputLimit_));
  }
  return allowed;
}

bool TPDFLZWDecompressor::AppendByte(uint8_t byte) {
  if (MakeRoom(1) == 1) {
    output_[outputLength_++] = static_cast<char>(byte);
  }
  return !outputFull_;
}

bool TPDFLZWDecompressor::AppendRun(const TTableEntry& run) {
  const size_t count = MakeRoom(run.length);
  // The run lies before outputLength_, so source and destination never overlap.
  std::memcpy(output_.data() + outputLength_, output_.data() + run.offset, count);
  outputLength_ += count;
  return !outputFull_;
}

bool TPDFLZWDecompressor::Emit(uint32_t code, TTableEntry& written) {
  written.offset = outputLength_;
  if (code < kClearCode) {
    written.length = 1;
    return AppendByte(static_cast<uint8_t>(code));
  }
  if (code < kFirstFreeCode || code >= nextCode_) {
    written.length = 0;  // a code with no string (damaged data): nothing is written
    return true;
  }
  written.length = table_[code].length;
  return AppendRun(table_[code]);
}

void TPDFLZWDecompressor::AddEntry(const TTableEntry& entry) {
  table_[nextCode_] = entry;
  if (nextCode_ == changeCode_ && width_ < kMaxWidth) {
    ++width_;
    bitMask_ = (1u << width_) - 1;
    changeCode_ = (1u << width_) - (earlyChange_ ? 2 : 1);
  }
  // A full table keeps overwriting its last entry until the encoder sends a clear code.
  if (nextCode_ < kTableSize - 1) {
    ++nextCode_;
  }
}

ByteString TPDFLZWDecompressor::Decompress(std::span<const uint8_t> data) {
  Reset(data);
  bool afterClear = true;
  // Every code uses at least 9 input bits, so the loop ends after at most 8 * size / 9 codes.
  for (;;) {
    const uint32_t code = ReadCode();
    if (code == kEndOfDataCode) {
      break;
    }
    if (code == kClearCode) {
      ResetTable();
      afterClear = true;
      continue;
    }
    TTableEntry written;
    bool room = true;
    if (afterClear) {
      // The first code after a clear (or at the start) defines no entry.
      room = Emit(code, written);
      afterClear = false;
    } else if (code < nextCode_) {
      room = Emit(code, written);
      // The previous string is directly followed in the output by this code's string, so the
      // new entry (previous string plus this string's first byte) is a run starting where the
      // previous string starts. Damaged data may leave either string empty.
      if (previous_.length == 0) {
        AddEntry({written.offset, std::min<size_t>(written.length, 1)});
      } else if (written.length == 0) {
        AddEntry(previous_);
      } else {
        AddEntry({previous_.offset, previous_.length + 1});
      }
    } else {
      // The code being defined right now (the KwKwK case): the previous string followed by its
      // own first byte.
      written.offset = outputLength_;
      written.length = 0;
      if (previous_.length != 0) {
        room = AppendRun(previous_) && AppendRun({previous_.offset, 1});
        written.length = previous_.length + 1;
      }
      AddEntry({previous_.offset, written.length});
    }
    previous_ = written;
    if (!room) {
      break;  // output limit reached: keep what was decoded
    }
  }
  output_.resize(outputLength_);
  ByteString result;
  result.swap(output_);
  return result;
}

ByteString TPDFLZWDecompressor::DecompressWithParms(std::span<const uint8_t> data,
                                                    const TPDFLZWParms& parms) {
  ByteString decoded = Decompress(data);
  if (parms.predictor != 2 && parms.predictor < 10) {
    return decoded;
  }
  const TPDFFlateParms flateParms{.predictor = parms.predictor,
                                  .colors = parms.colors,
                                  .bitsPerComponent = parms.bitsPerComponent,
                                  .columns = parms.columns};
  return UndoPredictor(decoded, flateParms);
}
