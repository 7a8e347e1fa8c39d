// AES (FIPS-197) and the cipher-block-chaining form in which PDF encryption stores AES data: a
// 16-byte initialisation vector, the blocks, and padding that names its own length in the last
// byte. Encryption serves the revision 6 password hash.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "Base.h"

// The cipher and its inverse for one key. Expands the round keys once at construction and then
// encrypts or decrypts single 16-byte blocks. Holds no other state; copies are independent.
class TAesCipher {
 public:
  static constexpr size_t kBlockSize = 16;

  void EncryptBlock(std::span<const uint8_t, kBlockSize> in,
                    std::span<uint8_t, kBlockSize> out) const;
  void DecryptBlock(std::span<const uint8_t, kBlockSize> in,
                    std::span<uint8_t, kBlockSize> out) const;
  // Encrypts the whole blocks of `data` in cipher block chaining mode from `iv` into `out` (room
  // for as many bytes): with the processor's AES instructions when it has them (the same cipher,
  // a tenth of the time), else block by block as EncryptBlock does.
  void EncryptCbc(std::span<const uint8_t, kBlockSize> iv, std::span<const uint8_t> data,
                  uint8_t* out) const;

 protected:
  // key holds keyWords 32-bit words (4, 6 or 8); the caller checks the length.
  TAesCipher(std::span<const uint8_t> key, int keyWords);

 private:
  // Up to 15 round keys of 16 bytes (AES-256 has 14 rounds).
  std::array<uint8_t, 15 * kBlockSize> roundKeys_{};
  int rounds_ = 0;
};

// AES-128: a 16-byte key, 10 rounds. Throws EParvellError for a key of another length.
class TAes128 : public TAesCipher {
 public:
  explicit TAes128(std::span<const uint8_t> key);
};

// AES-192: a 24-byte key, 12 rounds. Throws EParvellError for a key of another length.
class TAes192 : public TAesCipher {
 public:
  explicit TAes192(std::span<const uint8_t> key);
};

// AES-256: a 32-byte key, 14 rounds. Throws EParvellError for a key of another length.
class TAes256 : public TAesCipher {
 public:
  explicit TAes256(std::span<const uint8_t> key);
};

// Encrypts whole 16-byte blocks in cipher block chaining mode without padding, with a 16-, 24- or
// 32-byte key and a 16-byte initialisation vector. Throws EParvellError for a key or vector of
// another length, or data that is not whole blocks.
ByteString AesCbcEncrypt(ByteView key, ByteView iv, ByteView data);

// Decrypts whole 16-byte blocks in cipher block chaining mode with a 16- or 32-byte key and the
// given 16-byte initialisation vector; no padding is removed. A trailing partial block is ignored.
// Throws EParvellError for a key or vector of another length.
ByteString AesCbcDecryptBlocks(ByteView key, ByteView iv, ByteView data);

// Decrypts PDF AES data with a 16-byte (AES-128) or 32-byte (AES-256) key: the first 16 bytes are
// the initialisation vector, the following whole blocks are decrypted in cipher block chaining
// mode (a trailing partial block is ignored), and as many bytes as the last decrypted byte says
// are dropped from the end. Damaged data never reads out of bounds: data without a whole block
// after the vector gives no bytes, and a padding count above the decrypted length is ignored.
// Throws EParvellError("AES Decryption with empty key") for an empty key, and EParvellError for a
// key of another length.
ByteString AesCbcDecrypt(ByteView key, ByteView data);
