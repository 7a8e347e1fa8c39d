#include "document/Digest.h"

#include "document/Libcrypto.h"

ByteString Md5Digest(ByteView data) {
  if (data.empty()) {
    // The digest of no bytes is a constant; the service is not asked for it.
    return ByteString("\xd4\x1d\x8c\xd9\x8f\x00\xb2\x04\xe9\x80\x09\x98\xec\xf8\x42\x7e", 16);
  }
  return CryptoHash(THashAlgorithm::Md5, data);
}

ByteString Sha256Digest(ByteView data) {
  return CryptoHash(THashAlgorithm::Sha256, data);
}

ByteString Sha384Digest(ByteView data) {
  return CryptoHash(THashAlgorithm::Sha384, data);
}

ByteString Sha512Digest(ByteView data) {
  return CryptoHash(THashAlgorithm::Sha512, data);
}
