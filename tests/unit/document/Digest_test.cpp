#include "document/Digest.h"

#include <gtest/gtest.h>

#include "document/Libcrypto.h"
#include "support/HexText.h"

namespace {

TEST(Digest, KnownDigests) {
  const ByteString million(1000000, 'a');  // fed to the service in many pieces
  struct Case {
    ByteString (*digest)(ByteView);
    ByteString input;
    const char* expected;
  } cases[] = {
      // RFC 1321 test suite.
      {Md5Digest, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {Md5Digest, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {Md5Digest, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {Md5Digest, million, "7707d6ae4e027c70eea2a935c2296f21"},
      // FIPS 180-4 examples.
      {Sha256Digest, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {Sha256Digest, million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {Sha384Digest, "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c"
       "825a7"},
      {Sha512Digest, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3f"
       "eebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(c.digest(c.input)), c.expected) << c.input.substr(0, 20);
  }
}

TEST(Libcrypto, HashFedInPiecesEqualsOneCall) {
  ByteString data;
  for (int i = 0; i < 20000; ++i) {
    data.push_back(static_cast<char>(i * 31));
  }
  TLibcryptoDigest hash(THashAlgorithm::Sha384);
  hash.Update(ByteView(data).substr(0, 7999));
  hash.Update(ByteView(data).substr(7999, 1));
  hash.Update(ByteView(data).substr(8000));
  EXPECT_EQ(hash.Finish(), Sha384Digest(data));
  EXPECT_THROW(hash.Update("more"), EParvellError);
}

}  // namespace
