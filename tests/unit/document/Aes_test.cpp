#include "document/Aes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "support/HexText.h"

namespace {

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
      TAes128(AsBytes(key)).DecryptBlock(AsBytes(cipher).first<16>(), out);
    } else {
      TAes256(AsBytes(key)).DecryptBlock(AsBytes(cipher).first<16>(), out);
    }
    EXPECT_EQ(ByteString(reinterpret_cast<char*>(out), 16), plain) << c.key;
    // Block by block, and in chained form (with the processor's instructions when it has them).
    uint8_t encrypted[16] = {};
    if (key.size() == 16) {
      TAes128(AsBytes(key)).EncryptBlock(AsBytes(plain).first<16>(), encrypted);
    } else {
      TAes256(AsBytes(key)).EncryptBlock(AsBytes(plain).first<16>(), encrypted);
    }
    EXPECT_EQ(ByteString(reinterpret_cast<char*>(encrypted), 16), cipher) << c.key;
    EXPECT_EQ(AesCbcEncrypt(key, ByteString(16, '\0'), plain), cipher) << c.key;
  }
}

TEST(Aes, CbcEncryptionVectorAndBadInput) {
  // NIST SP 800-38A F.2.1, first block of CBC-AES128.Encrypt.
  const ByteString key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const ByteString iv = FromHex("000102030405060708090a0b0c0d0e0f");
  const ByteString plain = FromHex("6bc1bee22e409f96e93d7e117393172a");
  EXPECT_EQ(AesCbcEncrypt(key, iv, plain), FromHex("7649abac8119b246cee98e9b12e9197d"));
  EXPECT_THROW(AesCbcEncrypt(key, iv, "not a block"), EParvellError);
  EXPECT_THROW(AesCbcEncrypt(key.substr(0, 10), iv, plain), EParvellError);
  EXPECT_THROW(AesCbcEncrypt(key, iv.substr(0, 8), plain), EParvellError);
}

// The cipher against libcrypto's for every key length over many blocks: both must agree byte for
// byte, and decrypting gives the plain text back.
TEST(Aes, AgreesWithLibcrypto) {
  for (const size_t keyLength : {size_t{16}, size_t{24}, size_t{32}}) {
    const ByteString key = Sequence(keyLength, static_cast<int>(keyLength));
    const ByteString iv = Sequence(16, 3);
    const ByteString plain = Sequence(16 * 37, 11);
    const EVP_CIPHER* cipher = keyLength == 16   ? EVP_aes_128_cbc()
                               : keyLength == 24 ? EVP_aes_192_cbc()
                                                 : EVP_aes_256_cbc();
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    ASSERT_NE(context, nullptr);
    ByteString expected(plain.size() + 16, '\0');
    int written = 0;
    ASSERT_EQ(EVP_EncryptInit_ex(context, cipher, nullptr,
                                 reinterpret_cast<const unsigned char*>(key.data()),
                                 reinterpret_cast<const unsigned char*>(iv.data())),
              1);
    EVP_CIPHER_CTX_set_padding(context, 0);
    ASSERT_EQ(EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(expected.data()),
                                &written, reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size())),
              1);
    EVP_CIPHER_CTX_free(context);
    expected.resize(static_cast<size_t>(written));
    const ByteString encrypted = AesCbcEncrypt(key, iv, plain);
    EXPECT_EQ(encrypted, expected) << keyLength;
    if (keyLength != 24) {
      EXPECT_EQ(AesCbcDecryptBlocks(key, iv, encrypted), plain) << keyLength;
    }
  }
}

TEST(Aes, FipsAppendixBExample) {
  // FIPS-197 appendix B: key 2b7e1516..., input 3243f6a8... gives 3925841d....
  const ByteString key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const ByteString cipher = FromHex("3925841d02dc09fbdc118597196a0b32");
  uint8_t out[16] = {};
  TAes128(AsBytes(key)).DecryptBlock(AsBytes(cipher).first<16>(), out);
  EXPECT_EQ(ByteString(reinterpret_cast<char*>(out), 16),
            FromHex("3243f6a8885a308d313198a2e0370734"));
}

TEST(Aes, RejectsKeysOfWrongLength) {
  const ByteString key(15, 'k');
  EXPECT_THROW(TAes128{AsBytes(key)}, EParvellError);
  EXPECT_THROW(TAes256{AsBytes(key)}, EParvellError);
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
      const ByteString stored = iv + AesCbcEncrypt(key, iv, Padded(plain));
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
    return iv + AesCbcEncrypt(key, iv, block);
  };
  const ByteString twoBlocks = iv + AesCbcEncrypt(key, iv, Padded(Sequence(20, 4)));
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
