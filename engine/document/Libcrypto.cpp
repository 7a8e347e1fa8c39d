#include "document/Libcrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>

namespace {

// The service is fed in pieces of this size, as the engine always did with its platform service.
constexpr size_t kPieceSize = 8000;

// The library starts without reading the system's OpenSSL configuration: the digests the PDF
// formats define are needed whatever a configuration restricts (a FIPS-only one refuses MD5), and
// reading it cost every run about a millisecond.
void StartLibrary() {
  static const bool started = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
  (void)started;
}

const EVP_MD* DigestOf(THashAlgorithm algorithm) {
  switch (algorithm) {
    case THashAlgorithm::Md5:
      return EVP_md5();
    case THashAlgorithm::Sha256:
      return EVP_sha256();
    case THashAlgorithm::Sha384:
      return EVP_sha384();
    case THashAlgorithm::Sha512:
      return EVP_sha512();
  }
  return nullptr;
}

}  // namespace

void TLibcryptoDigest::TContextDeleter::operator()(evp_md_ctx_st* context) const {
  EVP_MD_CTX_free(context);
}

TLibcryptoDigest::TLibcryptoDigest(THashAlgorithm algorithm)
    : context_((StartLibrary(), EVP_MD_CTX_new())), algorithm_(algorithm) {
  const EVP_MD* digest = DigestOf(algorithm);
  if (!context_ || digest == nullptr || EVP_DigestInit_ex(context_.get(), digest, nullptr) != 1) {
    throw EParvellError("Cryptographic service: cannot create hash");
  }
}

TLibcryptoDigest::~TLibcryptoDigest() = default;

void TLibcryptoDigest::Update(ByteView data) {
  if (finished_) {
    throw EParvellError("Cryptographic service: hash already finished");
  }
  while (!data.empty()) {
    const size_t piece = std::min(data.size(), kPieceSize);
    if (EVP_DigestUpdate(context_.get(), data.data(), piece) != 1) {
      throw EParvellError("Cryptographic service: cannot hash data");
    }
    data.remove_prefix(piece);
  }
}

ByteString TLibcryptoDigest::Finish() {
  if (finished_) {
    throw EParvellError("Cryptographic service: hash already finished");
  }
  finished_ = true;
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), value, &length) != 1 ||
      length != DigestLength(algorithm_)) {
    throw EParvellError("Cryptographic service: cannot read hash value");
  }
  return ByteString(reinterpret_cast<const char*>(value), length);
}

size_t TLibcryptoDigest::DigestLength(THashAlgorithm algorithm) {
  switch (algorithm) {
    case THashAlgorithm::Md5:
      return 16;
    case THashAlgorithm::Sha256:
      return 32;
    case THashAlgorithm::Sha384:
      return 48;
    case THashAlgorithm::Sha512:
      return 64;
  }
  return 0;
}

ByteString CryptoHash(THashAlgorithm algorithm, ByteView data) {
  TLibcryptoDigest hash(algorithm);
  hash.Update(data);
  return hash.Finish();
}
