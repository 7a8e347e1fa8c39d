// Message digests used by the security handler and for document identifiers: MD5 (RFC 1321) and
// SHA-256/384/512 (FIPS 180-4), computed by the platform's cryptographic service. Each returns the
// full digest (16, 32, 48 or 64 bytes) or throws EParvellError when the service fails.
#pragma once

#include "Base.h"

ByteString Md5Digest(ByteView data);
ByteString Sha256Digest(ByteView data);
ByteString Sha384Digest(ByteView data);
ByteString Sha512Digest(ByteView data);
