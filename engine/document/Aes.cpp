/*
 * Implements the AES block cipher (FIPS-197) for 128-, 192- and 256-bit keys and CBC-mode
 * encryption and decryption built on it. The S-box, its inverse and the GF(2^8) multiplication
 * tables are computed at compile time from the field arithmetic, and a combined
 * SubBytes/MixColumns word table speeds up the inner encryption rounds. A TAesCipher expands its
 * key into round keys once in its constructor; EncryptBlock and DecryptBlock then only read them.
 * CBC encryption uses the processor's AES instructions on x86-64 when the CPU reports them, and
 * otherwise chains EncryptBlock. AesCbcDecrypt takes the first 16 bytes of its data as the
 * initialisation vector and strips the padding counted by the last byte.
 */
#include "document/Aes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <bit>
#include <cstring>

namespace {

// Multiplies by x in GF(2^8): shift left, and when the top bit falls out, reduce by XOR with 0x1b.
// For example 0x80 gives 0x00 ^ 0x1b = 0x1b.
constexpr uint8_t XTime(uint8_t value) {
  return static_cast<uint8_t>((value << 1) ^ ((value & 0x80) != 0 ? 0x1b : 0x00));
}

// Multiplication in GF(2^8) with the AES polynomial x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t GfMultiply(uint8_t a, uint8_t b) {
  // Shift-and-add: for each set bit of b, XOR in the current a, which is doubled once per bit. For
  // example 0x80 * 3 gives 0x80, then 0x80 ^ XTime(0x80) = 0x9b.
  uint8_t product = 0;
  while (b != 0) {
    if ((b & 1) != 0) {
      product ^= a;
    }
    a = XTime(a);
    b >>= 1;
  }
  return product;
}

// Called only with counts 1 to 4.
constexpr uint8_t RotateLeft(uint8_t value, int count) {
  return static_cast<uint8_t>((value << count) | (value >> (8 - count)));
}

// The S-box of FIPS-197 section 5.1.1: the multiplicative inverse followed by the affine map.
constexpr std::array<uint8_t, 256> MakeSBox() {
  std::array<uint8_t, 256> box{};
  for (int x = 0; x < 256; ++x) {
    uint8_t inverse = 0;
    // Finds the inverse by brute force, at most 255 products per byte, all at compile time. Zero
    // has no inverse, so the loop is skipped and 0 maps through the affine step to 0x63.
    for (int y = 1; y < 256 && x != 0; ++y) {
      if (GfMultiply(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) == 1) {
        inverse = static_cast<uint8_t>(y);
        break;
      }
    }
    // The affine map XORs the inverse with its rotations by 1 to 4 bits and the constant 0x63.
    box[x] = static_cast<uint8_t>(inverse ^ RotateLeft(inverse, 1) ^ RotateLeft(inverse, 2) ^
                                  RotateLeft(inverse, 3) ^ RotateLeft(inverse, 4) ^ 0x63);
  }
  return box;
}

constexpr std::array<uint8_t, 256> MakeInverseSBox(const std::array<uint8_t, 256>& box) {
  std::array<uint8_t, 256> inverse{};
  for (int x = 0; x < 256; ++x) {
    // The S-box is a permutation, so every entry of the inverse is written exactly once.
    inverse[box[x]] = static_cast<uint8_t>(x);
  }
  return inverse;
}

// table[x] is x times factor. Factors 2 and 3 serve MixColumns, and 9, 11, 13 and 14 serve
// InvMixColumns.
constexpr std::array<uint8_t, 256> MakeMultiplyTable(uint8_t factor) {
  std::array<uint8_t, 256> table{};
  for (int x = 0; x < 256; ++x) {
    table[x] = GfMultiply(static_cast<uint8_t>(x), factor);
  }
  return table;
}

constexpr std::array<uint8_t, 256> kSBox = MakeSBox();
constexpr std::array<uint8_t, 256> kInverseSBox = MakeInverseSBox(kSBox);
constexpr std::array<uint8_t, 256> kMul2 = MakeMultiplyTable(2);
constexpr std::array<uint8_t, 256> kMul3 = MakeMultiplyTable(3);
constexpr std::array<uint8_t, 256> kMul9 = MakeMultiplyTable(9);
constexpr std::array<uint8_t, 256> kMul11 = MakeMultiplyTable(11);
constexpr std::array<uint8_t, 256> kMul13 = MakeMultiplyTable(13);
constexpr std::array<uint8_t, 256> kMul14 = MakeMultiplyTable(14);

static_assert(kSBox[0x00] == 0x63 && kSBox[0x53] == 0xed && kSBox[0xff] == 0x16);

// SubBytes and MixColumns of one byte as the word it adds to its column: byte x of row 0 adds
// (2 S(x), S(x), S(x), 3 S(x)) to rows 0-3 (row 0 in the low byte); rows 1-3 add the same word
// rotated by 8, 16 and 24 bits.
constexpr std::array<uint32_t, 256> MakeRoundTable() {
  std::array<uint32_t, 256> table{};
  for (int x = 0; x < 256; ++x) {
    const uint32_t s = kSBox[x];
    // For x = 0: S = 0x63, 2S = 0xc6, 3S = 0xa5, so the word is 0xa56363c6.
    table[x] = kMul2[s] | s << 8 | s << 16 | static_cast<uint32_t>(kMul3[s]) << 24;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kRoundTable = MakeRoundTable();
// Columns are read and written as words, row 0 in the low byte.
static_assert(std::endian::native == std::endian::little);

using TState = std::array<uint8_t, 16>;

void AddRoundKey(TState& state, const uint8_t* roundKey) {
  for (size_t i = 0; i < state.size(); ++i) {
    state[i] ^= roundKey[i];
  }
}

// InvShiftRows and InvSubBytes together; the state is column-major (byte r + 4c is row r,
// column c) and row r moves r places to the right.
void InverseShiftSubstitute(TState& state) {
  // Needs a separate buffer because bytes move between columns; in place, a byte could be
  // overwritten before it is read.
  TState shifted{};
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      // For example, row 1 of column 0 lands in column 1.
      shifted[row + 4 * ((column + row) % 4)] = kInverseSBox[state[row + 4 * column]];
    }
  }
  state = shifted;
}

// ShiftRows and SubBytes together: row r moves r places to the left.
void ShiftSubstitute(TState& state) {
  TState shifted{};
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      shifted[row + 4 * column] = kSBox[state[row + 4 * ((column + row) % 4)]];
    }
  }
  state = shifted;
}

void InverseMixColumns(TState& state) {
  for (int column = 0; column < 4; ++column) {
    uint8_t* c = state.data() + 4 * column;
    const uint8_t a0 = c[0];
    const uint8_t a1 = c[1];
    const uint8_t a2 = c[2];
    const uint8_t a3 = c[3];
    // Multiplies each column by the circulant matrix of 14, 11, 13, 9.
    c[0] = kMul14[a0] ^ kMul11[a1] ^ kMul13[a2] ^ kMul9[a3];
    c[1] = kMul9[a0] ^ kMul14[a1] ^ kMul11[a2] ^ kMul13[a3];
    c[2] = kMul13[a0] ^ kMul9[a1] ^ kMul14[a2] ^ kMul11[a3];
    c[3] = kMul11[a0] ^ kMul13[a1] ^ kMul9[a2] ^ kMul14[a3];
  }
}

}  // namespace

// Gives 10, 12 or 14 rounds for 4, 6 or 8 key words. The key must hold 4 * keyWords bytes, which
// the derived constructors check through CheckedKey. roundKeys_ receives 4 * (rounds + 1) words,
// for example 60 words (240 bytes) for AES-256.
TAesCipher::TAesCipher(std::span<const uint8_t> key, int keyWords) : rounds_(keyWords + 6) {
  // Key expansion of FIPS-197 section 5.2, word by word.
  const int totalWords = 4 * (rounds_ + 1);
  uint8_t* words = roundKeys_.data();
  std::memcpy(words, key.data(), static_cast<size_t>(4 * keyWords));
  uint8_t roundConstant = 0x01;
  for (int i = keyWords; i < totalWords; ++i) {
    uint8_t temp[4];
    std::memcpy(temp, words + 4 * (i - 1), 4);
    // Every keyWords-th word gets RotWord, SubWord and the round constant in its first byte. The
    // constant doubles in the field: 01, 02, 04, ..., 80, then 1b, 36.
    if (i % keyWords == 0) {
      const uint8_t first = temp[0];
      temp[0] = static_cast<uint8_t>(kSBox[temp[1]] ^ roundConstant);
      temp[1] = kSBox[temp[2]];
      temp[2] = kSBox[temp[3]];
      temp[3] = kSBox[first];
      roundConstant = XTime(roundConstant);
    } else if (keyWords > 6 && i % keyWords == 4) {
      for (uint8_t& byte : temp) {
        byte = kSBox[byte];
      }
    }
    for (int b = 0; b < 4; ++b) {
      // w[i] = w[i - keyWords] XOR temp.
      words[4 * i + b] = static_cast<uint8_t>(words[4 * (i - keyWords) + b] ^ temp[b]);
    }
  }
}

void TAesCipher::EncryptBlock(std::span<const uint8_t, kBlockSize> in,
                              std::span<uint8_t, kBlockSize> out) const {
  // The cipher of FIPS-197 section 5.1.
  TState state;
  std::memcpy(state.data(), in.data(), kBlockSize);
  AddRoundKey(state, roundKeys_.data());
  // The inner rounds by whole columns: ShiftRows picks byte r of column c + r, and each byte adds
  // its table word, rotated to its row, to the column.
  const auto rotate = [](uint32_t word, int bits) {
    return bits == 0 ? word : word << bits | word >> (32 - bits);
  };
  // Rounds 1 to rounds - 1 include MixColumns through kRoundTable. The last round has no
  // MixColumns and is done below by ShiftSubstitute and AddRoundKey.
  for (int round = 1; round < rounds_; ++round) {
    const uint8_t* key = roundKeys_.data() + kBlockSize * static_cast<size_t>(round);
    uint32_t columns[4];
    for (int column = 0; column < 4; ++column) {
      uint32_t word = 0;
      for (int row = 0; row < 4; ++row) {
        // ShiftRows takes row r from column (column + r) % 4, and rotating by 8r moves the table's
        // coefficient pattern so that it starts at row r.
        word ^= rotate(kRoundTable[state[row + 4 * ((column + row) % 4)]], 8 * row);
      }
      uint32_t keyWord = 0;
      // Loading the key bytes as a little-endian word puts row 0 in the low byte, matching the
      // table words.
      std::memcpy(&keyWord, key + 4 * column, 4);
      columns[column] = word ^ keyWord;
    }
    // All four columns are computed before the state is overwritten, because each column reads
    // bytes from the other columns of the old state.
    std::memcpy(state.data(), columns, kBlockSize);
  }
  ShiftSubstitute(state);
  AddRoundKey(state, roundKeys_.data() + kBlockSize * static_cast<size_t>(rounds_));
  std::memcpy(out.data(), state.data(), kBlockSize);
}

void TAesCipher::DecryptBlock(std::span<const uint8_t, kBlockSize> in,
                              std::span<uint8_t, kBlockSize> out) const {
  // The inverse cipher of FIPS-197 section 5.3.
  TState state;
  std::memcpy(state.data(), in.data(), kBlockSize);
  // The inverse cipher uses the round keys in reverse order, and within a round it applies the
  // inverse shift and substitution first, then the round key, then InvMixColumns.
  AddRoundKey(state, roundKeys_.data() + kBlockSize * static_cast<size_t>(rounds_));
  for (int round = rounds_ - 1; round >= 1; --round) {
    InverseShiftSubstitute(state);
    AddRoundKey(state, roundKeys_.data() + kBlockSize * static_cast<size_t>(round));
    InverseMixColumns(state);
  }
  InverseShiftSubstitute(state);
  AddRoundKey(state, roundKeys_.data());
  std::memcpy(out.data(), state.data(), kBlockSize);
}

namespace {

std::span<const uint8_t> CheckedKey(std::span<const uint8_t> key, size_t length) {
  if (key.size() != length) {
    // Throws before the TAesCipher constructor reads any key bytes.
    throw EParvellError("AES key of wrong length");
  }
  return key;
}

}  // namespace

TAes128::TAes128(std::span<const uint8_t> key) : TAesCipher(CheckedKey(key, 16), 4) {}

TAes192::TAes192(std::span<const uint8_t> key) : TAesCipher(CheckedKey(key, 24), 6) {}

TAes256::TAes256(std::span<const uint8_t> key) : TAesCipher(CheckedKey(key, 32), 8) {}

namespace {

ByteString CbcDecrypt(const TAesCipher& cipher, ByteView iv, ByteView data) {
  constexpr size_t kBlock = TAesCipher::kBlockSize;
  if (iv.size() != kBlock) {
    throw EParvellError("AES initialisation vector of wrong length");
  }
  // A trailing partial block is dropped. For example, 40 bytes give 2 blocks and 32 output bytes.
  const size_t blocks = data.size() / kBlock;
  const auto bytes = AsBytes(data);
  ByteString result(blocks * kBlock, '\0');
  auto* out = reinterpret_cast<uint8_t*>(result.data());
  // The chaining value must be the previous ciphertext block, so it points into the input rather
  // than into the decrypted output.
  auto previous = AsBytes(iv).first<kBlock>();
  for (size_t i = 0; i < blocks; ++i) {
    const auto block = bytes.subspan(i * kBlock).first<kBlock>();
    std::span<uint8_t, kBlock> target(out + i * kBlock, kBlock);
    cipher.DecryptBlock(block, target);
    for (size_t b = 0; b < kBlock; ++b) {
      // Plaintext = D(C_i) XOR C_(i-1), where the IV stands in for C_(-1).
      target[b] ^= previous[b];
    }
    previous = block;
  }
  return result;
}

}  // namespace

namespace {

#if defined(__x86_64__)
// The rounds of EncryptBlock in the processor's AES instructions, which take the state and the
// round keys in the byte order of FIPS-197.
__attribute__((target("aes,sse2"))) void EncryptCbcWithInstructions(const uint8_t* roundKeys,
                                                                    int rounds, const uint8_t* iv,
                                                                    const uint8_t* in, uint8_t* out,
                                                                    size_t blocks) {
  // Room for up to 14 rounds plus the initial key.
  __m128i keys[15];
  for (int round = 0; round <= rounds; ++round) {
    keys[round] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys + 16 * round));
  }
  __m128i chained = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
  for (size_t block = 0; block < blocks; ++block) {
    __m128i state =
        _mm_xor_si128(chained, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * block)));
    state = _mm_xor_si128(state, keys[0]);
    // aesenc performs ShiftRows, SubBytes, MixColumns and AddRoundKey. aesenclast omits
    // MixColumns, as the last round requires.
    for (int round = 1; round < rounds; ++round) {
      state = _mm_aesenc_si128(state, keys[round]);
    }
    // The ciphertext block becomes the chaining value for the next block.
    chained = _mm_aesenclast_si128(state, keys[rounds]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * block), chained);
  }
}

bool HasAesInstructions() {
  // The function-local static queries the CPU only once, and its initialisation is thread-safe.
  static const bool has = __builtin_cpu_supports("aes") != 0;
  return has;
}
#endif

}  // namespace

void TAesCipher::EncryptCbc(std::span<const uint8_t, kBlockSize> iv, std::span<const uint8_t> data,
                            uint8_t* out) const {
  // `out` must hold blocks * 16 bytes. A trailing partial block is ignored; AesCbcEncrypt rejects
  // such lengths beforehand.
  const size_t blocks = data.size() / kBlockSize;
#if defined(__x86_64__)
  if (HasAesInstructions()) {
    EncryptCbcWithInstructions(roundKeys_.data(), rounds_, iv.data(), data.data(), out, blocks);
    return;
  }
#endif
  std::array<uint8_t, kBlockSize> chained;
  std::memcpy(chained.data(), iv.data(), kBlockSize);
  for (size_t i = 0; i < blocks * kBlockSize; i += kBlockSize) {
    for (size_t b = 0; b < kBlockSize; ++b) {
      // Each plaintext block is XORed into the previous ciphertext (the IV at first), encrypted,
      // and then copied back as the next chaining value.
      chained[b] ^= data[i + b];
    }
    std::span<uint8_t, kBlockSize> target(out + i, kBlockSize);
    EncryptBlock(chained, target);
    std::memcpy(chained.data(), target.data(), kBlockSize);
  }
}

ByteString AesCbcEncrypt(ByteView key, ByteView iv, ByteView data) {
  constexpr size_t kBlock = TAesCipher::kBlockSize;
  // A 32-byte key selects AES-256 and a 24-byte key AES-192. Any other length goes to AES-128,
  // whose check throws unless the key is 16 bytes. The derived cipher is copied into a plain
  // TAesCipher.
  const TAesCipher cipher = key.size() == 32   ? TAesCipher(TAes256(AsBytes(key)))
                            : key.size() == 24 ? TAesCipher(TAes192(AsBytes(key)))
                                               : TAesCipher(TAes128(AsBytes(key)));
  if (iv.size() != kBlock) {
    throw EParvellError("AES initialisation vector of wrong length");
  }
  if (data.size() % kBlock != 0) {
    throw EParvellError("AES data of a length that is no multiple of the block size");
  }
  ByteString result(data.size(), '\0');
  cipher.EncryptCbc(AsBytes(iv).first<kBlock>(), AsBytes(data),
                    reinterpret_cast<uint8_t*>(result.data()));
  return result;
}

ByteString AesCbcDecryptBlocks(ByteView key, ByteView iv, ByteView data) {
  // A 32-byte key selects AES-256; every other length goes to TAes128 and its 16-byte check.
  if (key.size() == 32) {
    return CbcDecrypt(TAes256(AsBytes(key)), iv, data);
  }
  return CbcDecrypt(TAes128(AsBytes(key)), iv, data);
}

ByteString AesCbcDecrypt(ByteView key, ByteView data) {
  constexpr size_t kBlock = TAesCipher::kBlockSize;
  if (key.empty()) {
    throw EParvellError("AES Decryption with empty key");
  }
  // Fewer than one whole block after the initialisation vector decrypts to nothing.
  if (data.size() < 2 * kBlock) {
    return {};
  }
  // The IV is the first block. Any partial tail after it is dropped by CbcDecrypt.
  ByteString result = AesCbcDecryptBlocks(key, data.substr(0, kBlock), data.substr(kBlock));
  // The last byte counts the padding bytes. A count beyond the data is damage: keep the bytes.
  const size_t padding = static_cast<uint8_t>(result.back());
  if (padding <= result.size()) {
    result.resize(result.size() - padding);
  }
  return result;
}
