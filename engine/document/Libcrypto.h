// The platform's cryptographic service: message digests (MD5, SHA-256/384/512) over libcrypto's
// EVP interface. The security handler and the
// document identifiers reach the service only through this module.
#pragma once

#include <memory>

#include "Base.h"

struct evp_md_ctx_st;

// The digest algorithms the service offers.
enum class THashAlgorithm { Md5, Sha256, Sha384, Sha512 };

// One running digest computation. Owns the library's digest context; feeds the input to the
// library in pieces of at most 8000 bytes. Throws EParvellError when the service refuses a step
// (the engine relies on full-length digests, so a short or missing digest is never returned).
class TLibcryptoDigest {
 public:
  explicit TLibcryptoDigest(THashAlgorithm algorithm);
  ~TLibcryptoDigest();
  TLibcryptoDigest(const TLibcryptoDigest&) = delete;
  TLibcryptoDigest& operator=(const TLibcryptoDigest&) = delete;

  void Update(ByteView data);
  // The digest of everything fed so far; the object cannot be fed afterwards.
  ByteString Finish();

  // Digest length in bytes of the algorithm: 16, 32, 48 or 64.
  static size_t DigestLength(THashAlgorithm algorithm);

 private:
  struct TContextDeleter {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, TContextDeleter> context_;
  THashAlgorithm algorithm_;
  bool finished_ = false;
};

// The digest of data in one call.
ByteString CryptoHash(THashAlgorithm algorithm, ByteView data);
