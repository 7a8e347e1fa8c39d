// The MQ arithmetic decoder of ITU-T T.88 Annex E and the integer decoders of Annex A built on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// A set of adaptive contexts: each entry packs the index into the probability table (bits 1-7)
// and the more probable symbol (bit 0). All zero is the state T.88 starts every context in.
using TJBIG2Contexts = std::vector<uint8_t>;

// The MQ decoder over one run of coded bytes (T.88 E.3). Reads nothing past the data: once the
// data is used up it is fed 0xFF bytes, as after a marker, so a stream cut short still decodes
// (to whatever the remaining decisions give). Holds no contexts: the procedures own those, since
// they outlive one run of bytes (refinement bitmaps in Huffman-coded symbol dictionaries restart
// the decoder on each bitmap's bytes with the same contexts). Never throws.
class TJBIG2ArithmeticDecoder {
 public:
  TJBIG2ArithmeticDecoder() = default;
  explicit TJBIG2ArithmeticDecoder(std::span<const uint8_t> data) { Start(data); }

  // INITDEC: starts decoding at the first byte of data.
  void Start(std::span<const uint8_t> data);
  // DECODE: one decision in the context cx (an entry of a TJBIG2Contexts).
  int DecodeBit(uint8_t& cx);

 private:
  void ReadByte();
  void Renormalise();

  std::span<const uint8_t> data_;
  size_t position_ = 0;
  uint32_t c_ = 0;
  uint32_t a_ = 0;
  int ct_ = 0;
};

// The contexts of the integer decoders of T.88 Annex A (IADH ... IARI, 512 each) and of the
// symbol ID decoder IAID (2^(code length + 1)). Owned by the procedure that decodes with them.
struct TJBIG2IntegerContexts {
  using TSet = std::array<uint8_t, 512>;
  TSet iadh{}, iadw{}, iaex{}, iaai{}, iadt{}, iait{}, iafs{}, iads{}, iardx{}, iardy{}, iardw{},
      iardh{}, iari{};
  TJBIG2Contexts iaid;
  int idCodeLength = 0;

  // Symbol codes longer than this are refused: the IAID set would need 2^(n+1) bytes.
  static constexpr int kMaxIdCodeLength = 24;
  // Sizes IAID for symbol IDs of codeLength bits; throws EParvellError past kMaxIdCodeLength.
  explicit TJBIG2IntegerContexts(int codeLength = 0);
};

// Integer decoding procedure of T.88 A.2: the value, or no value for out-of-band. Values beyond
// the 32-bit range are refused with EParvellError.
std::optional<int32_t> DecodeJBIG2Integer(TJBIG2ArithmeticDecoder& decoder,
                                          TJBIG2IntegerContexts::TSet& contexts);

// IAID decoding of T.88 A.3: a symbol ID of contexts.idCodeLength bits.
uint32_t DecodeJBIG2SymbolId(TJBIG2ArithmeticDecoder& decoder, TJBIG2IntegerContexts& contexts);
