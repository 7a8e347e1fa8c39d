#include "document/Aes.h"

#include <gtest/gtest.h>

#include "document/Libcrypto.h"

namespace {

ByteString FromHex(ByteView hex) {
  ByteString bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(ByteString(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

ByteString Sequence(size_t length, int start = 0) {
  ByteString bytes;
  for (size_t i = 0; i < length; ++i) {
    bytes.push_back(static_cast<char>((start + i * 7) & 0xff));
  }
  return bytes;
}

// PKCS #5 padding as PDF writers add it before encrypting.
ByteString Padded(ByteString data) {
  const size_t padding = 16 - data.size() % 16;
  data.append(padding, static_cast<char>(padding));
  return data;
}

TEST(Aes, Fips197Vectors) {
  const ByteString plain = FromHex("00112233445566778899aabbccddeeff");
  struct Case {
    const char* key;
    const char* cipher;
  } cases[] = {
      // FIPS-197 appendix C.1 (AES-128).
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      // FIPS-197 appendix C.3 (AES-256).
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const Case& c : cases) {
    const ByteString key = FromHex(c.key);
    const ByteString cipher = FromHex(c.cipher);
    uint8_t out[16] = {};
    if (key.size() == 16) {
      TParvellAES128(AsBytes(key)).DecryptBlock(AsBytes(cipher).first<16>(), out);
    } else {
      TParvellAES256(AsBytes(key)).DecryptBlock(AsBytes(cipher).first<16>(), out);
    }
    EXPECT_EQ(ByteString(reinterpret_cast<char*>(out), 16), plain) << c.key;
  }
}

TEST(Aes, FipsAppendixBExample) {
  // FIPS-197 appendix B: key 2b7e1516..., input 3243f6a8... gives 3925841d....
  const ByteString key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const ByteString cipher = FromHex("3925841d02dc09fbdc118597196a0b32");
  uint8_t out[16] = {};
  TParvellAES128(AsBytes(key)).DecryptBlock(AsBytes(cipher).first<16>(), out);
  EXPECT_EQ(ByteString(reinterpret_cast<char*>(out), 16),
            FromHex("3243f6a8885a308d313198a2e0370734"));
}

TEST(Aes, RejectsKeysOfWrongLength) {
  const ByteString key(15, 'k');
  EXPECT_THROW(TParvellAES128{AsBytes(key)}, EParvellError);
  EXPECT_THROW(TParvellAES256{AsBytes(key)}, EParvellError);
  EXPECT_THROW(AesCbcDecrypt(ByteString(24, 'k'), ByteString(48, 'd')), EParvellError);
  try {
    AesCbcDecrypt("", ByteString(48, 'd'));
    FAIL() << "no exception";
  } catch (const EParvellError& error) {
    EXPECT_EQ(error.Message(), "AES Decryption with empty key");
  }
}

// Our decryption against the cryptographic service's encryption, for both key sizes and for data
// lengths around the block size.
TEST(Aes, CbcDecryptionUndoesServiceEncryption) {
  const ByteString iv = Sequence(16, 3);
  for (size_t keyLength : {16u, 32u}) {
    const ByteString key = Sequence(keyLength, 11);
    for (size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 1000u}) {
      const ByteString plain = Sequence(length, 5);
      const ByteString stored = iv + CryptoAesCbcEncrypt(key, iv, Padded(plain));
      EXPECT_EQ(AesCbcDecrypt(key, stored), plain) << keyLength << " " << length;
      EXPECT_EQ(AesCbcDecryptBlocks(key, iv, stored.substr(16)), Padded(plain));
    }
  }
}

TEST(Aes, DamagedDataStaysInBounds) {
  const ByteString key = Sequence(16, 1);
  const ByteString iv = Sequence(16, 2);
  const auto withLastByte = [&](uint8_t last) {
    ByteString block = Sequence(16, 9);
    block.back() = static_cast<char>(last);
    return iv + CryptoAesCbcEncrypt(key, iv, block);
  };
  const ByteString twoBlocks = iv + CryptoAesCbcEncrypt(key, iv, Padded(Sequence(20, 4)));
  struct Case {
    const char* what;
    ByteString data;
    ByteString expected;
  } cases[] = {
      {"nothing at all", "", ""},
      {"shorter than the vector", ByteString(10, 'x'), ""},
      {"the vector only", iv, ""},
      {"a partial block after the vector", iv + ByteString(15, 'x'), ""},
      {"padding count 0 removes nothing", withLastByte(0),
       Sequence(16, 9).substr(0, 15) + ByteString(1, '\0')},
      {"padding count 16 removes the block", withLastByte(16), ""},
      {"padding count above the length keeps the bytes", withLastByte(200),
       Sequence(16, 9).substr(0, 15) + ByteString(1, static_cast<char>(200))},
      {"a trailing partial block is ignored", twoBlocks + "tail", Sequence(20, 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AesCbcDecrypt(key, c.data), c.expected) << c.what;
  }
}

}  // namespace
