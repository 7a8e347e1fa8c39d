#include "document/Libcrypto.h"

#include <openssl/evp.h>

#include <algorithm>

namespace {

// The service is fed in pieces of this size, as the engine always did with its platform service.
constexpr size_t kPieceSize = 8000;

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

struct TCipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

}  // namespace

void TLibcryptoDigest::TContextDeleter::operator()(evp_md_ctx_st* context) const {
  EVP_MD_CTX_free(context);
}

TLibcryptoDigest::TLibcryptoDigest(THashAlgorithm algorithm)
    : context_(EVP_MD_CTX_new()), algorithm_(algorithm) {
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

ByteString CryptoAesCbcEncrypt(ByteView key, ByteView iv, ByteView data) {
  const EVP_CIPHER* cipher = nullptr;
  switch (key.size()) {
    case 16:
      cipher = EVP_aes_128_cbc();
      break;
    case 24:
      cipher = EVP_aes_192_cbc();
      break;
    case 32:
      cipher = EVP_aes_256_cbc();
      break;
    default:
      throw EParvellError("Cryptographic service: bad AES key length");
  }
  if (iv.size() != 16 || data.size() % 16 != 0 || !FitsIn<int>(data.size())) {
    throw EParvellError("Cryptographic service: bad AES input");
  }
  std::unique_ptr<EVP_CIPHER_CTX, TCipherContextDeleter> context(EVP_CIPHER_CTX_new());
  ByteString result(data.size() + 16, '\0');
  int written = 0;
  int finalWritten = 0;
  auto* out = reinterpret_cast<unsigned char*>(result.data());
  if (!context ||
      EVP_EncryptInit_ex(context.get(), cipher, nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()),
                         reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
      EVP_EncryptUpdate(context.get(), out, &written,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out + written, &finalWritten) != 1 ||
      static_cast<size_t>(written) + static_cast<size_t>(finalWritten) != data.size()) {
    throw EParvellError("Cryptographic service: AES encryption failed");
  }
  result.resize(data.size());
  return result;
}
