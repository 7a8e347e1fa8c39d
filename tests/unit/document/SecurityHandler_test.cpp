/*
 * Tests the password-based security handler from RC4 up to whole encrypted documents. Covered are
 * RC4 test vectors, the encryption values read from a fixture's trailer, how variants and key
 * lengths are classified, password checks, security query codes, damaged entries, recursive object
 * decryption and, through TPDFDocument, opening and decrypting. TFixture locates objects in the
 * raw fixture bytes by their "n 0 obj" text, so the handler can be exercised apart from the
 * document loader. A handler is built from ReadValues(trailer) or from hand-made
 * TPDFEncryptionValues. A password must be accepted with AcceptPassword before DecryptObject or
 * DecryptString give plaintext.
 */
#include "document/SecurityHandler.h"

#include <gtest/gtest.h>

#include "document/Document.h"
#include "document/PageTree.h"
#include "filters/FilterChain.h"
#include "objects/Objects.h"
#include "support/Fixtures.h"
#include "support/HexText.h"

namespace {

ByteString EncryptedFixture(const ByteString& name) {
  // Every encrypted fixture is read from the "encrypted/" subfolder of the fixture directory.
  return ReadFixture("encrypted/" + name);
}

// Finds the objects of an encrypted fixture by their "n g obj" text: enough to reach the trailer,
// the encryption dictionary and the uncompressed page objects without the document loader.
class TFixture {
 public:
  explicit TFixture(const ByteString& name) : bytes_(EncryptedFixture(name)) {
    // The store resolves each reference by object number alone, ignoring the reference and its
    // generation, by parsing that object straight out of bytes_. The lambda captures this, so the
    // store must not outlive the fixture that owns it.
    store_.SetLookupHandler(
        [this](const TPDFIndRef&, int32_t number, int32_t) { return ParseObject(number); });
  }

  const TPDFDictionary* Trailer() {
    // rfind picks the last trailer keyword, so after an incremental update the newest trailer is
    // the one returned.
    size_t start = bytes_.rfind("trailer");
    if (start != ByteString::npos) {
      // Skip the seven letters of "trailer" so parsing starts at the dictionary.
      start += 7;
    } else {
      // A cross-reference stream: its dictionary is the trailer.
      const size_t startxref = bytes_.rfind("startxref");
      // The offset after the nine letters of "startxref" is parsed with stoul, which skips the
      // leading line break and stops at the first non-digit. The 20-character window is enough for
      // any offset. The dictionary starts three characters after the next "obj" from that offset.
      start = bytes_.find("obj", std::stoul(bytes_.substr(startxref + 9, 20))) + 3;
    }
    // ParseText reads only the first object of the remaining text, so whatever follows the trailer
    // dictionary is ignored.
    return PDFCast<TPDFDictionary>(store_.ParseText(ByteView(bytes_).substr(start)));
  }

  // The value of object `number`; a stream comes with its stored (still encrypted) data.
  TPDFObject* ParseObject(int32_t number) {
    // ObjectStart gives the offset just past "n 0 obj", so only generation 0 objects can be found.
    const size_t start = ObjectStart(number);
    if (start == ByteString::npos) {
      return nullptr;
    }
    size_t consumed = 0;
    // consumed reports how many bytes the value took, which locates a possible stream keyword
    // after a dictionary.
    TPDFObject* value = store_.ParseTextAt(ByteView(bytes_).substr(start), consumed);
    // The object number and generation are recorded so callers can hand them to DecryptObject,
    // which derives the per-object key from them.
    value->MarkIndirect(number, 0);
    auto* dictionary = PDFCast<TPDFDictionary>(value);
    size_t data = start + consumed;
    // Spaces and line ends between the dictionary and the stream keyword are skipped.
    while (data < bytes_.size() &&
           (bytes_[data] == ' ' || bytes_[data] == '\r' || bytes_[data] == '\n')) {
      ++data;
    }
    // Non-dictionaries, and dictionaries not followed by "stream", are returned as parsed.
    if (dictionary == nullptr || bytes_.compare(data, 6, "stream") != 0) {
      return value;
    }
    data += 6;
    // The stream keyword ends with CR LF or LF; a CR is taken as the first of two bytes.
    data += bytes_[data] == '\r' ? 2 : 1;
    const int32_t length = dictionary->GetInteger("Length", 0);
    // The stored bytes are copied still encrypted, so each test decides when and with which key to
    // decrypt them.
    TPDFStream* stream = store_.NewStream(bytes_.substr(data, static_cast<size_t>(length)));
    // The parsed dictionary's entries are copied into the stream's own dictionary, since the
    // stream is a separate new object.
    stream->Dictionary().CopyFrom(*dictionary);
    stream->MarkIndirect(number, 0);
    return stream;
  }

  // The first content stream of the first page (the page tree must be uncompressed).
  TPDFStream* Content() {
    const auto* root = PDFCast<TPDFDictionary>(Trailer()->Get("Root"));
    const auto* pages = PDFCast<TPDFDictionary>(root->Get("Pages"));
    const auto* kids = PDFCast<TPDFArray>(pages->Get("Kids"));
    // The array item is resolved explicitly through ResolveReference, which goes through the
    // store's lookup handler and so through ParseObject.
    const auto* page = PDFCast<TPDFDictionary>(ResolveReference(kids->ItemAt(0)));
    return PDFCast<TPDFStream>(page->Get("Contents"));
  }

  // Public so tests can build their own objects in the same store the fixture parses into.
  TPDFStructure store_;

 private:
  // A match counts only at the start of the file or right after CR or LF. Example: for object 7
  // the head is "7 0 obj", and the occurrence inside "17 0 obj" is skipped because a '1' precedes
  // it.
  size_t ObjectStart(int32_t number) const {
    const ByteString head = std::to_string(number) + " 0 obj";
    for (size_t at = bytes_.find(head); at != ByteString::npos; at = bytes_.find(head, at + 1)) {
      if (at == 0 || bytes_[at - 1] == '\n' || bytes_[at - 1] == '\r') {
        return at + head.size();
      }
    }
    return ByteString::npos;
  }

  // The whole fixture file. Every parse works on views into it, so it is never modified after
  // construction.
  ByteString bytes_;
};

// Decrypts the Info dictionary in place under its own object number and generation. The marker
// strings for a missing Info or Title make a failure show what was absent.
ByteString DecryptedTitle(TFixture& fixture, const TPDFSecurityHandler& handler) {
  auto* info = PDFCast<TPDFDictionary>(fixture.Trailer()->Get("Info"));
  if (info == nullptr) {
    return "<no info>";
  }
  handler.DecryptObject(*info, info->ObjectNumber(), info->Generation());
  const auto* title = PDFCast<TPDFString>(info->Get("Title"));
  return title != nullptr ? title->Value() : "<no title>";
}

// The PDF operator that sets the RGB fill colour to red; every fixture's first page content
// contains it, so finding it proves the content decrypted and decoded.
constexpr char kRedFill[] = "1 0 0 rg";

TEST(SecurityHandler, Rc4KnownVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
  };
  for (const Case& c : cases) {
    // Hex yields lower-case digits, the form the expected ciphertexts are written in.
    EXPECT_EQ(Hex(Rc4Crypt(c.key, c.plain)), c.cipher) << c.key;
    // RC4 XORs the data with a keystream that depends only on the key, so applying it twice must
    // restore the plaintext.
    EXPECT_EQ(Rc4Crypt(c.key, Rc4Crypt(c.key, c.plain)), c.plain);
  }
  // RFC 6229: the first keystream bytes of the 40-bit key 0102030405.
  EXPECT_EQ(Hex(Rc4Crypt(ByteString("\x01\x02\x03\x04\x05", 5), ByteString(16, '\0'))),
            "b2396305f03dc027ccc3524a0a1118a8");
  // An empty key cannot seed RC4, so Rc4Crypt throws instead of returning data.
  EXPECT_THROW(Rc4Crypt("", "data"), EParvellError);
}

// Each fixture opens with its password; the file key agrees with the one qpdf reports for it, the
// owner password gives the same key, and strings and the page content decrypt.
TEST(SecurityHandler, FixturesOpenAndDecrypt) {
  struct Case {
    const char* file;
    const char* password;  // the user password ("" or "user")
    TCipherKind cipher;
    int32_t bits;
    const char* key;  // as `qpdf --show-encryption-key` prints it
  } cases[] = {
      {"r2-rc40-empty.pdf", "", TCipherKind::RC4, 40, "0e7b66938a"},
      {"r2-rc40-user.pdf", "user", TCipherKind::RC4, 40, "ee4fd3a223"},
      {"r3-rc128-empty.pdf", "", TCipherKind::RC4, 128, "abe32231c5baae9679dc306bb3a7427d"},
      {"r3-rc128-user.pdf", "user", TCipherKind::RC4, 128, "55831911f0f2b9a08ac3cbcc766166db"},
      {"r3-rc128-restricted.pdf", "", TCipherKind::RC4, 128, "2e6237f1d38f3ea19d6c9c987fc64d90"},
      // Revision 3 with short keys: the iterated steps run over the first n key bytes.
      {"r3-rc40-empty-gs.pdf", "", TCipherKind::RC4, 40, "bdbf2c059f"},
      {"r3-rc56-user-gs.pdf", "user", TCipherKind::RC4, 56, "e39fbf43f52287"},
      // Revision 4 with the V2 (RC4) crypt filter.
      {"r4-rc128-empty.pdf", "", TCipherKind::RC4, 128, "abe32231c5baae9679dc306bb3a7427d"},
      {"r4-aes128-empty.pdf", "", TCipherKind::AES, 128, "abe32231c5baae9679dc306bb3a7427d"},
      {"r4-aes128-user.pdf", "user", TCipherKind::AES, 128, "55831911f0f2b9a08ac3cbcc766166db"},
      // /EncryptMetadata false enters the file key.
      {"r4-aes128-cleartext-metadata.pdf", "", TCipherKind::AES, 128,
       "1108101ea597f1f35b9393c012b8e3fe"},
      {"r5-aes256-empty.pdf", "", TCipherKind::AES, 256,
       "c384e302e73b51b3fd2019ff687fe5614f8a79cb64201373128c0967795844cb"},
      {"r6-aes256-empty.pdf", "", TCipherKind::AES, 256,
       "dc33f3061b788f54ad5ad3e4d4e9fd6d9d345735d4d476399dfff2eeced35423"},
      {"r6-aes256-user.pdf", "user", TCipherKind::AES, 256,
       "65f17995499b84123a57a626ad9baa8b79f6558ec210cce7b4a921220f97f0ed"},
      {"r6-aes256-cleartext-metadata.pdf", "", TCipherKind::AES, 256,
       "e8e82ca797f9f8b34aafa4993949e2a4f978e131484bf980c3ab94f65e523d06"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TFixture fixture(c.file);
    // ReadValues pulls the encryption entries and the first /ID string out of the trailer. The
    // handler decides the variant from them alone, before any password is tried.
    TPDFSecurityHandler handler(TPDFSecurityHandler::ReadValues(fixture.Trailer()));
    EXPECT_EQ(handler.EncryptionState(), TEncryptionState::Standard);
    EXPECT_EQ(handler.CipherKind(), c.cipher);
    EXPECT_EQ(handler.KeyLengthBits(), c.bits);
    const ByteString password = c.password;
    // Only fixtures with an empty user password accept the empty string as user password.
    EXPECT_EQ(handler.TryUserPassword(""), password.empty());
    EXPECT_EQ(handler.QuerySecurity(TSecurityItem::EmptyUserPassword),
              password.empty() ? TSecurityAnswer::PasswordOpens : TSecurityAnswer::PasswordRefused);
    EXPECT_FALSE(handler.TryUserPassword("wrong"));
    EXPECT_FALSE(handler.TryOwnerPassword("wrong"));
    // "owner" is the owner password of every fixture, so the empty string never passes the owner
    // check.
    EXPECT_FALSE(handler.TryOwnerPassword(""));

    // The owner password must derive exactly the same file key as the user password.
    ASSERT_TRUE(handler.AcceptPassword("owner"));
    EXPECT_EQ(handler.AcceptedPassword(), "!owner");
    EXPECT_EQ(Hex(handler.AcceptedKey()), c.key);
    // Accepting a second password replaces the first; the reported password follows the leading
    // "!".
    ASSERT_TRUE(handler.AcceptPassword(password));
    EXPECT_EQ(handler.AcceptedPassword(), "!" + password);
    EXPECT_EQ(Hex(handler.AcceptedKey()), c.key);
    // Item 2 also tries the password accepted at opening as owner password.
    EXPECT_EQ(handler.QuerySecurity(TSecurityItem::EmptyOwnerPassword),
              TSecurityAnswer::PasswordRefused);

    EXPECT_EQ(DecryptedTitle(fixture, handler), "Tinctor fixture");
    TPDFStream* content = fixture.Content();
    ASSERT_NE(content, nullptr);
    // Decryption works on the stream in place. For AES the stored data also holds the
    // initialisation vector and padding, so the plaintext is shorter than what was stored.
    handler.DecryptObject(*content, content->ObjectNumber(), content->Generation());
    // Ghostscript rewrites the content but keeps the colour operator.
    EXPECT_NE(DecodeStreamFilters(*content).find(kRedFill), ByteString::npos);
    // DecryptObject must rewrite /Length to the new data size, or later readers would use the
    // stored length.
    EXPECT_EQ(content->Dictionary().GetInteger("Length", -1),
              static_cast<int32_t>(content->Data().size()));

    // A refused password clears the accepted state: the reported password becomes empty and
    // DecryptString throws from then on.
    EXPECT_FALSE(handler.AcceptPassword("wrong"));
    EXPECT_EQ(handler.AcceptedPassword(), "");
    EXPECT_THROW(handler.DecryptString(1, 0, "x"), EParvellError);
  }
}

// The page tree of these fixtures lies in object streams, which TFixture cannot reach, so only the
// derived file key is checked.
TEST(SecurityHandler, ObjectStreamFixturesGiveTheFileKey) {
  struct Case {
    const char* file;
    const char* key;
  } cases[] = {
      {"r4-aes128-objstm.pdf", "abe32231c5baae9679dc306bb3a7427d"},
      {"r6-aes256-objstm.pdf", "21c5553650cccbbcf598ddd7050d732772aaec8c37b6a09dc42304f22800689f"},
  };
  for (const Case& c : cases) {
    TFixture fixture(c.file);
    TPDFSecurityHandler handler(TPDFSecurityHandler::ReadValues(fixture.Trailer()));
    ASSERT_TRUE(handler.AcceptPassword("")) << c.file;
    EXPECT_EQ(Hex(handler.AcceptedKey()), c.key) << c.file;
  }
}

TEST(SecurityHandler, CleartextMetadataStaysAsStored) {
  for (const char* file :
       {"r4-aes128-cleartext-metadata.pdf", "r6-aes256-cleartext-metadata.pdf"}) {
    TFixture fixture(file);
    TPDFSecurityHandler handler(TPDFSecurityHandler::ReadValues(fixture.Trailer()));
    // /EncryptMetadata false in these fixtures makes the handler report that metadata is not
    // encrypted.
    EXPECT_FALSE(handler.EncryptsMetadata());
    ASSERT_TRUE(handler.AcceptPassword(""));
    const auto* root = PDFCast<TPDFDictionary>(fixture.Trailer()->Get("Root"));
    auto* metadata = PDFCast<TPDFStream>(root->Get("Metadata"));
    ASSERT_NE(metadata, nullptr) << file;
    const ByteString stored = metadata->Data();
    // The XMP packet is readable as stored, proving the file really keeps metadata in the clear.
    EXPECT_NE(stored.find("xmpmeta"), ByteString::npos) << file;
    // DecryptObject must recognise the metadata stream and leave its data untouched; decrypting
    // plain text would garble it.
    handler.DecryptObject(*metadata, metadata->ObjectNumber(), metadata->Generation());
    EXPECT_EQ(metadata->Data(), stored) << file;
  }
}

// Minimal values for the standard handler with the given /V and /R. They carry no /O, /U or /ID,
// so no password can be verified against them.
TPDFEncryptionValues StandardValues(int32_t v, int32_t r) {
  TPDFEncryptionValues values;
  values.hasEncrypt = true;
  values.isDictionary = true;
  values.filter = "Standard";
  values.version = v;
  values.revision = r;
  return values;
}

// Routes both strings and streams through a /StdCF crypt filter with the given /CFM. length is
// optional so the absent-/Length cases can be built.
TPDFEncryptionValues CryptFilterValues(int32_t v, int32_t r, ByteView method,
                                       std::optional<int64_t> length) {
  TPDFEncryptionValues values = StandardValues(v, r);
  values.stringFilter = "StdCF";
  values.streamFilter = "StdCF";
  values.hasStdCF = true;
  values.stdCFMethod = method;
  values.stdCFLength = length;
  return values;
}

TEST(SecurityHandler, VariantsAndTheirKeyLengths) {
  // Default-constructed values stand for a trailer without /Encrypt.
  TPDFEncryptionValues none;
  TPDFEncryptionValues notDictionary = StandardValues(2, 3);
  notDictionary.isDictionary = false;
  TPDFEncryptionValues otherFilter = StandardValues(2, 3);
  otherFilter.filter = "Adobe.PubSec";
  TPDFEncryptionValues v2Length56 = StandardValues(2, 3);
  v2Length56.length = 56;
  TPDFEncryptionValues v2Length128R2 = StandardValues(2, 2);
  v2Length128R2.length = 128;
  TPDFEncryptionValues v1Length128 = StandardValues(1, 3);
  v1Length128.length = 128;
  TPDFEncryptionValues otherStringFilter = CryptFilterValues(4, 4, "AESV2", 16);
  otherStringFilter.stringFilter = "MyFilter";
  TPDFEncryptionValues identityStrings = CryptFilterValues(4, 4, "AESV2", 16);
  identityStrings.stringFilter = "Identity";
  TPDFEncryptionValues bothIdentity = CryptFilterValues(4, 4, "AESV2", 16);
  bothIdentity.stringFilter = "Identity";
  bothIdentity.streamFilter = "Identity";
  // Only embedded files encrypted (/EFF): no /CF /StdCF is needed.
  TPDFEncryptionValues embeddedFilesOnly = CryptFilterValues(5, 6, "AESV3", 32);
  embeddedFilesOnly.stringFilter = "Identity";
  embeddedFilesOnly.streamFilter = "Identity";
  embeddedFilesOnly.hasStdCF = false;
  TPDFEncryptionValues noStdCF = CryptFilterValues(4, 4, "AESV2", 16);
  noStdCF.hasStdCF = false;
  struct Case {
    const char* what;
    TPDFEncryptionValues values;
    TEncryptionState state;
    TCipherKind cipher;
    int32_t bits;
  } cases[] = {
      {"no /Encrypt", none, TEncryptionState::None, TCipherKind::None, 0},
      {"/Encrypt not a dictionary", notDictionary, TEncryptionState::Other, TCipherKind::None, 0},
      {"another security handler", otherFilter, TEncryptionState::Other, TCipherKind::None, 0},
      {"V1 R2", StandardValues(1, 2), TEncryptionState::Standard, TCipherKind::RC4, 40},
      {"V1 ignores /Length", v1Length128, TEncryptionState::Standard, TCipherKind::RC4, 40},
      {"V2 R3 without /Length: 128 bits until a password says", StandardValues(2, 3),
       TEncryptionState::Standard, TCipherKind::RC4, 128},
      {"V2 R3 /Length 56", v2Length56, TEncryptionState::Standard, TCipherKind::RC4, 56},
      {"R2 keys are 5 bytes whatever /Length says", v2Length128R2, TEncryptionState::Standard,
       TCipherKind::RC4, 40},
      {"V2 R4 is not a variant", StandardValues(2, 4), TEncryptionState::Other, TCipherKind::None,
       0},
      {"V3 is not supported", StandardValues(3, 3), TEncryptionState::Other, TCipherKind::None, 0},
      {"V4 AESV2 /Length in bytes", CryptFilterValues(4, 4, "AESV2", 16),
       TEncryptionState::Standard, TCipherKind::AES, 128},
      {"V4 AESV2 /Length in bits", CryptFilterValues(4, 4, "AESV2", 128),
       TEncryptionState::Standard, TCipherKind::AES, 128},
      {"V4 AESV2 without /Length", CryptFilterValues(4, 4, "AESV2", std::nullopt),
       TEncryptionState::Standard, TCipherKind::AES, 128},
      {"V4 V2 without /Length", CryptFilterValues(4, 4, "V2", std::nullopt),
       TEncryptionState::Standard, TCipherKind::RC4, 40},
      {"V4 V2 /Length 16", CryptFilterValues(4, 4, "V2", 16), TEncryptionState::Standard,
       TCipherKind::RC4, 128},
      {"V4 /CFM None", CryptFilterValues(4, 4, "None", 16), TEncryptionState::Other,
       TCipherKind::None, 0},
      {"V4 /CFM AESV3", CryptFilterValues(4, 4, "AESV3", 32), TEncryptionState::Other,
       TCipherKind::None, 0},
      {"V4 with R3", CryptFilterValues(4, 3, "AESV2", 16), TEncryptionState::Other,
       TCipherKind::None, 0},
      {"V4 crypt filter not StdCF", otherStringFilter, TEncryptionState::Other, TCipherKind::None,
       0},
      {"V4 strings in the clear", identityStrings, TEncryptionState::Standard, TCipherKind::AES,
       128},
      {"V4 with nothing encrypted", bothIdentity, TEncryptionState::Other, TCipherKind::None, 0},
      {"V4 without /CF /StdCF", noStdCF, TEncryptionState::Other, TCipherKind::None, 0},
      {"V5 R5", CryptFilterValues(5, 5, "AESV3", 32), TEncryptionState::Standard, TCipherKind::AES,
       256},
      {"V5 R6", CryptFilterValues(5, 6, "AESV3", 32), TEncryptionState::Standard, TCipherKind::AES,
       256},
      {"V5 R6 with only embedded files encrypted", embeddedFilesOnly, TEncryptionState::Standard,
       TCipherKind::AES, 256},
      {"V5 R6 with AESV2", CryptFilterValues(5, 6, "AESV2", 16), TEncryptionState::Other,
       TCipherKind::None, 0},
      {"V5 R7", CryptFilterValues(5, 7, "AESV3", 32), TEncryptionState::Other, TCipherKind::None,
       0},
  };
  for (const Case& c : cases) {
    TPDFSecurityHandler handler(c.values);
    EXPECT_EQ(handler.EncryptionState(), c.state) << c.what;
    EXPECT_EQ(handler.CipherKind(), c.cipher) << c.what;
    // The key length is checked only for supported variants; for the others the handler has no key
    // to size.
    if (c.state == TEncryptionState::Standard) {
      EXPECT_EQ(handler.KeyLengthBits(), c.bits) << c.what;
    }
  }
}

TEST(SecurityHandler, PasswordsWithoutEncryptionOrUnsupported) {
  // With no /Encrypt, the empty string passes as both user and owner password and any other string
  // fails.
  TPDFSecurityHandler plain{TPDFEncryptionValues{}};
  EXPECT_TRUE(plain.TryUserPassword(""));
  EXPECT_TRUE(plain.TryOwnerPassword(""));
  EXPECT_FALSE(plain.TryUserPassword("x"));
  EXPECT_FALSE(plain.TryOwnerPassword("x"));
  EXPECT_TRUE(plain.AcceptPassword(""));
  EXPECT_EQ(plain.AcceptedPassword(), "!");
  // Even with a password accepted, DecryptString throws when the document is not encrypted at all.
  EXPECT_THROW(plain.DecryptString(1, 0, "x"), EParvellError);

  // /CFM None is an unsupported variant, so no password, not even the empty one, is accepted.
  TPDFSecurityHandler other(CryptFilterValues(4, 4, "None", 16));
  EXPECT_FALSE(other.TryUserPassword(""));
  EXPECT_FALSE(other.AcceptPassword(""));
}

TEST(SecurityHandler, QuerySecurityCodes) {
  // r3-rc128-restricted.pdf: /P -3388 allows low-resolution printing and accessibility only.
  TFixture fixture("r3-rc128-restricted.pdf");
  TPDFSecurityHandler restricted(TPDFSecurityHandler::ReadValues(fixture.Trailer()));
  EXPECT_EQ(restricted.Permissions(), -3388);
  // The empty user password is accepted before the handler is moved into the table, so the
  // "restricted" row is answered with a password already accepted.
  restricted.AcceptPassword("");

  TPDFEncryptionValues allowed40 = StandardValues(1, 2);
  // -4 is 0xFFFFFFFC: every permission bit from 3 upwards is set.
  allowed40.permissions = -4;
  TPDFEncryptionValues aes128 = CryptFilterValues(4, 4, "AESV2", 16);
  aes128.permissions = -4;
  TPDFEncryptionValues rc4Long = StandardValues(2, 3);
  rc4Long.length = 96;
  rc4Long.permissions = -4;
  TPDFEncryptionValues aes256 = CryptFilterValues(5, 6, "AESV3", 32);
  aes256.permissions = -4;

  struct Case {
    const char* what;
    // const because QuerySecurity is called on a const handler; it answers from state fixed at
    // construction or at password acceptance.
    const TPDFSecurityHandler handler;
    std::array<int32_t, 12> codes;  // items 0 to 11
  } cases[] = {
      {"not encrypted",
       TPDFSecurityHandler(TPDFEncryptionValues{}),
       {0, 2, 2, 4, 6, 6, 6, 6, 6, 6, 11, 11}},
      {"another handler",
       TPDFSecurityHandler(StandardValues(3, 3)),
       {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
      // Empty user password; "owner" is the owner password. Bit 3 set, bit 12 clear: 10.
      {"restricted", std::move(restricted), {1, 2, 3, 10, 5, 5, 5, 5, 6, 5, 8, 11}},
      // No valid /U: neither empty password opens. 40-bit keys print fully and lack bits 9-11.
      {"40-bit, all bits", TPDFSecurityHandler(allowed40), {1, 3, 3, 4, 6, 6, 6, 5, 5, 5, 7, 11}},
      {"AES-128, all bits", TPDFSecurityHandler(aes128), {1, 3, 3, 4, 6, 6, 6, 6, 6, 6, 12, 11}},
      {"RC4 96-bit", TPDFSecurityHandler(rc4Long), {1, 3, 3, 4, 6, 6, 6, 5, 5, 5, 11, 11}},
      {"AES-256, all bits", TPDFSecurityHandler(aes256), {1, 3, 3, 4, 6, 6, 6, 6, 6, 6, 11, 11}},
  };
  for (const Case& c : cases) {
    for (uint32_t item = 0; item < c.codes.size(); ++item) {
      // Answers are compared as plain integers, so the test pins down the numeric codes the enum
      // carries.
      EXPECT_EQ(static_cast<int32_t>(c.handler.QuerySecurity(static_cast<TSecurityItem>(item))),
                c.codes[item])
          << c.what << " item " << item;
    }
    // An item number past the last known one is answered the same way as item 11.
    EXPECT_EQ(
        static_cast<int32_t>(c.handler.QuerySecurity(static_cast<TSecurityItem>(0xffffffffu))),
        c.codes[11])
        << c.what;
  }
}

// Damaged encryption dictionaries never read out of bounds; entries longer than needed are cut.
TEST(SecurityHandler, DamagedEntries) {
  TFixture r3("r3-rc128-empty.pdf");
  const TPDFEncryptionValues good3 = TPDFSecurityHandler::ReadValues(r3.Trailer());
  TFixture r2("r2-rc40-empty.pdf");
  const TPDFEncryptionValues good2 = TPDFSecurityHandler::ReadValues(r2.Trailer());
  TFixture r6("r6-aes256-empty.pdf");
  const TPDFEncryptionValues good6 = TPDFSecurityHandler::ReadValues(r6.Trailer());
  // Takes the values by copy, applies one change and returns the copy, so each case starts from an
  // intact dictionary.
  const auto with = [](TPDFEncryptionValues values, auto change) {
    change(values);
    return values;
  };
  struct Case {
    const char* what;
    TPDFEncryptionValues values;
    bool opens;
  } cases[] = {
      {"empty /O", with(good3, [](auto& v) { v.ownerEntry.clear(); }), false},
      {"empty /U", with(good3, [](auto& v) { v.userEntry.clear(); }), false},
      {"/U of 10 bytes", with(good3, [](auto& v) { v.userEntry.resize(10); }), false},
      {"/U of 16 bytes is enough from revision 3",
       with(good3, [](auto& v) { v.userEntry.resize(16); }), true},
      {"/U of 31 bytes in revision 2", with(good2, [](auto& v) { v.userEntry.resize(31); }), false},
      {"/O and /U with trailing bytes",
       with(good3,
            [](auto& v) {
              // Trailing bytes beyond the needed length are cut off, so the password still
              // verifies.
              v.ownerEntry += ByteString(16, '\0');
              v.userEntry += ByteString(16, '\0');
            }),
       true},
      {"/O of 20 bytes", with(good3, [](auto& v) { v.ownerEntry.resize(20); }), false},
      {"/Length not a multiple of 8", with(good3, [](auto& v) { v.length = 129; }), true},
      {"huge /Length", with(good3, [](auto& v) { v.length = int64_t{1} << 40; }), true},
      {"negative /Length", with(good3, [](auto& v) { v.length = -8; }), false},
      {"no /ID", with(good3, [](auto& v) { v.firstId.clear(); }), false},
      {"revision 6 /U of 47 bytes", with(good6, [](auto& v) { v.userEntry.resize(47); }), false},
      {"revision 6 /UE of 31 bytes", with(good6, [](auto& v) { v.userKeyEntry.resize(31); }),
       false},
      {"revision 6 /O and /OE empty",
       with(good6,
            [](auto& v) {
              v.ownerEntry.clear();
              v.ownerKeyEntry.clear();
            }),
       true},
      {"revision 6 with long entries",
       with(good6,
            [](auto& v) {
              v.userEntry += ByteString(79, ' ');
              v.userKeyEntry += ByteString(16, ' ');
            }),
       true},
  };
  for (const Case& c : cases) {
    TPDFSecurityHandler handler(c.values);
    EXPECT_EQ(handler.AcceptPassword(""), c.opens) << c.what;
    // The result is ignored; the call only has to stay within the damaged entries.
    handler.TryOwnerPassword("owner");  // must stay in bounds as well
  }
}

// A revision 3 dictionary without /Length: 16-byte keys are tried first, then 5-byte keys; a
// revision 4 RC4 crypt filter without /Length: 5-byte keys first, then /Length and 16 bytes.
TEST(SecurityHandler, MissingLengthIsFoundFromThePassword) {
  struct Case {
    const char* file;
    const char* password;
    int32_t bits;
  } cases[] = {
      {"r3-rc128-empty.pdf", "", 128},
      {"r3-rc128-user.pdf", "owner", 128},
      {"r3-rc40-empty-gs.pdf", "", 40},
      {"r3-rc40-empty-gs.pdf", "owner", 40},
  };
  for (const Case& c : cases) {
    TFixture fixture(c.file);
    TPDFEncryptionValues values = TPDFSecurityHandler::ReadValues(fixture.Trailer());
    // Forcing /V 2 and dropping /Length makes the handler find the key length by trying lengths
    // against the password.
    values.version = 2;
    values.length.reset();
    TPDFSecurityHandler handler(values);
    // For r3-rc128-user the owner password is given, so the search also runs through the
    // owner-password path.
    ASSERT_TRUE(handler.AcceptPassword(c.password)) << c.file;
    EXPECT_EQ(handler.KeyLengthBits(), c.bits) << c.file;
    EXPECT_EQ(DecryptedTitle(fixture, handler), "Tinctor fixture") << c.file;
  }
  // The same for the RC4 crypt filter of revision 4 without its /Length.
  TFixture fixture("r4-rc128-empty.pdf");
  TPDFEncryptionValues values = TPDFSecurityHandler::ReadValues(fixture.Trailer());
  // Only the crypt filter's /Length is removed; /V 4 and /CFM V2 stay, so the revision 4 search
  // order applies.
  values.stdCFLength.reset();
  TPDFSecurityHandler handler(values);
  ASSERT_TRUE(handler.AcceptPassword(""));
  EXPECT_EQ(handler.KeyLengthBits(), 128);
  EXPECT_EQ(DecryptedTitle(fixture, handler), "Tinctor fixture");
}

TEST(SecurityHandler, DecryptObjectWalksEachStringOnce) {
  TFixture fixture("r3-rc128-empty.pdf");
  TPDFSecurityHandler handler(TPDFSecurityHandler::ReadValues(fixture.Trailer()));
  ASSERT_TRUE(handler.AcceptPassword(""));
  TPDFStructure& store = fixture.store_;
  // The string is encrypted under the same per-object key the handler derives for object 12,
  // generation 0, so decrypting it yields "plain".
  const ByteString secret = Rc4Crypt(handler.ObjectKey(12, 0), "plain");

  // << /A [(x) <<  /B (x) >>] /C /Name /D 5 >> where one string is held twice and the array
  // holds itself.
  TPDFString* shared = store.NewString(secret);
  TPDFDictionary* inner = store.NewDictionary();
  inner->PutName("B", shared);
  TPDFArray* array = store.NewArray();
  array->Append(shared);
  array->Append(inner);
  // The array holds itself, so DecryptObject must track visited objects or it would recurse
  // forever.
  array->Append(array);
  TPDFDictionary* outer = store.NewDictionary();
  outer->PutName("A", array);
  outer->PutName("C", store.NewName("Name"));
  outer->PutName("D", store.NewNumber(5));
  // The shared string is reached twice. RC4 is its own inverse, so a second pass would restore the
  // ciphertext; "plain" proves it was decrypted once.
  handler.DecryptObject(*outer, 12, 0);
  EXPECT_EQ(shared->Value(), "plain");

  // A cross-reference stream is stored in the clear.
  TPDFStream* xref = store.NewStream(secret);
  // A stream with /Type /XRef is never encrypted, so its data must come back unchanged.
  xref->Dictionary().PutName("Type", store.NewName("XRef"));
  handler.DecryptObject(*xref, 12, 0);
  EXPECT_EQ(xref->Data(), secret);
  // So is a stream whose own crypt filter is Identity; a named one is decrypted.
  for (const char* name : {"Identity", "StdCF"}) {
    TPDFStream* stream = store.NewStream(secret);
    // /Filter /Crypt with /DecodeParms /Name picks the stream's own crypt filter and overrides the
    // document's stream filter.
    stream->Dictionary().PutName("Filter", store.NewName("Crypt"));
    TPDFDictionary* parameters = store.NewDictionary();
    parameters->PutName("Name", store.NewName(name));
    stream->Dictionary().PutName("DecodeParms", parameters);
    handler.DecryptObject(*stream, 12, 0);
    EXPECT_EQ(stream->Data(), ByteView(name) == "Identity" ? secret : ByteString("plain")) << name;
  }
}

TEST(SecurityHandler, UnsignedPermissionsAndMissingIdFromTheTrailer) {
  TPDFStructure store;
  const ByteString text =
      "<< /Encrypt << /Filter /Standard /V 1 /R 2 /P 4294967292 /O <00> /U <00> >> >>";
  const auto* trailer = PDFCast<TPDFDictionary>(store.ParseText(text));
  ASSERT_NE(trailer, nullptr);
  const TPDFEncryptionValues values = TPDFSecurityHandler::ReadValues(trailer);
  EXPECT_EQ(values.permissions, -4);
  // No /ID in the trailer gives an empty first ID rather than an error.
  EXPECT_EQ(values.firstId, "");
  // /Encrypt is a direct dictionary here, so it has no object number and 0 is reported.
  EXPECT_EQ(values.encryptObjectNumber, 0);
  EXPECT_EQ(TPDFSecurityHandler(values).EncryptionState(), TEncryptionState::Standard);

  const auto* noEncrypt = PDFCast<TPDFDictionary>(store.ParseText("<< /Size 3 >>"));
  // Create accepts a trailer without /Encrypt, or no trailer at all, and returns an unencrypted
  // handler.
  EXPECT_EQ(TPDFSecurityHandler::Create(noEncrypt)->EncryptionState(), TEncryptionState::None);
  EXPECT_EQ(TPDFSecurityHandler::Create(nullptr)->EncryptionState(), TEncryptionState::None);
  const auto* nullEncrypt = PDFCast<TPDFDictionary>(store.ParseText("<< /Encrypt null >>"));
  // /Encrypt present but null is not a dictionary, so it is classed as another handler rather than
  // as no encryption.
  EXPECT_EQ(TPDFSecurityHandler::Create(nullEncrypt)->EncryptionState(), TEncryptionState::Other);
}

}  // namespace

// Through the document: the empty password is accepted while loading, before the page tree reads
// object streams, and DecryptDocument leaves a plain document behind.
class TEncryptedDocument : public ::testing::Test {
 protected:
  // Reads Title through the document, so for a locked document this is the stored, still encrypted
  // string.
  static ByteString Title(TPDFDocument& document) {
    const auto* title = PDFCast<TPDFString>(document.InfoDictionary()->Get("Title"));
    return title != nullptr ? title->Value() : "<no title>";
  }
  // False when the page has no content streams; otherwise only the first stream is decoded and
  // searched.
  static bool FirstContentIsRed(TPDFDocument& document) {
    const auto& streams = document.PageTree().ContentStreams();
    return !streams.empty() &&
           DecodeStreamFilters(*streams.front()).find(kRedFill) != ByteString::npos;
  }
};

TEST_F(TEncryptedDocument, EmptyUserPasswordOpensAndDecrypts) {
  for (const char* file :
       {"r2-rc40-empty.pdf", "r3-rc128-empty.pdf", "r3-rc40-empty-gs.pdf", "r4-rc128-empty.pdf",
        "r4-aes128-empty.pdf", "r4-aes128-cleartext-metadata.pdf", "r4-aes128-objstm.pdf",
        "r5-aes256-empty.pdf", "r6-aes256-empty.pdf", "r6-aes256-cleartext-metadata.pdf",
        "r6-aes256-objstm.pdf"}) {
    SCOPED_TRACE(file);
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocument(EncryptedFixture(file)));
    EXPECT_EQ(document.EncryptionState(), TEncryptionState::Standard);
    // The empty user password is accepted during loading, without SetOpenPassword being called.
    EXPECT_EQ(document.Security().AcceptedPassword(), "!");
    EXPECT_EQ(document.PageTree().TotalPages(), 1);
    // Loading alone leaves the document encrypted; DecryptDocument decrypts every object and
    // removes /Encrypt.
    ASSERT_TRUE(document.DecryptDocument());
    EXPECT_EQ(document.EncryptionState(), TEncryptionState::None);
    // Once decrypted, the document counts as unencrypted, so the empty password is reported as
    // opening it.
    EXPECT_EQ(document.Security().QuerySecurity(TSecurityItem::EmptyUserPassword),
              TSecurityAnswer::PasswordOpens);
    EXPECT_EQ(document.Trailer().IndexOf("Encrypt"), -1);
    EXPECT_EQ(Title(document), "Tinctor fixture");
    EXPECT_TRUE(FirstContentIsRed(document));
    // A second call fails because there is nothing left to decrypt.
    EXPECT_FALSE(document.DecryptDocument());
  }
}

TEST_F(TEncryptedDocument, UserPasswordNeededUnlessSupplied) {
  for (const char* file : {"r2-rc40-user.pdf", "r3-rc128-user.pdf", "r3-rc56-user-gs.pdf",
                           "r4-aes128-user.pdf", "r6-aes256-user.pdf"}) {
    SCOPED_TRACE(file);
    TPDFDocument locked;
    ASSERT_TRUE(locked.ReadDocument(EncryptedFixture(file)));
    EXPECT_EQ(locked.EncryptionState(), TEncryptionState::Standard);
    EXPECT_FALSE(locked.Security().PasswordAccepted());
    // Without an accepted password, DecryptDocument fails and leaves the state as it was.
    EXPECT_FALSE(locked.DecryptDocument());
    EXPECT_EQ(locked.EncryptionState(), TEncryptionState::Standard);
    EXPECT_EQ(locked.Security().QuerySecurity(TSecurityItem::EmptyUserPassword),
              TSecurityAnswer::PasswordRefused);
    EXPECT_NE(Title(locked), "Tinctor fixture");

    for (const char* password : {"user", "owner"}) {
      TPDFDocument opened;
      // The password must be set before ReadDocument, because it is accepted while loading.
      opened.SetOpenPassword(password);
      ASSERT_TRUE(opened.ReadDocument(EncryptedFixture(file))) << password;
      // With a supplied password the document comes out of ReadDocument already decrypted, unlike
      // the empty-password case above.
      EXPECT_EQ(opened.EncryptionState(), TEncryptionState::None) << password;
      EXPECT_EQ(Title(opened), "Tinctor fixture") << password;
      EXPECT_TRUE(FirstContentIsRed(opened)) << password;
    }
  }
}

// The page tree lies in an object stream: the supplied password is accepted before it is read.
TEST_F(TEncryptedDocument, SuppliedPasswordOpensObjectStreams) {
  for (const char* password : {"user", "owner"}) {
    TPDFDocument document;
    document.SetOpenPassword(password);
    // The page tree sits inside an encrypted object stream, so loading only succeeds if the
    // supplied password is accepted before the page tree is read.
    ASSERT_TRUE(document.ReadDocument(EncryptedFixture("r6-aes256-user-objstm.pdf"))) << password;
    EXPECT_EQ(document.PageTree().TotalPages(), 1) << password;
    EXPECT_EQ(Title(document), "Tinctor fixture") << password;
    EXPECT_TRUE(FirstContentIsRed(document)) << password;
  }
}

// An AES-256 fixture edited to encrypt neither strings nor streams (/StmF and /StrF Identity, as
// documents that encrypt only embedded files write them), keeping every offset.
ByteString IdentityFiltersOnly(ByteString bytes) {
  // Each replacement changes the length: +3 for the filters, -1 for /AuthEvent and -1 for /CFM.
  // That nets to 0, so every byte offset after the encryption dictionary still holds. Only the
  // first occurrence of each pattern is replaced.
  for (const auto& [from, to] :
       {std::pair<ByteView, ByteView>{"/StmF /StdCF /StrF /StdCF", "/StmF/Identity/StrF/Identity"},
        {"/AuthEvent /DocOpen ", "/AuthEvent/DocOpen"},
        {"/CFM /AESV3", "/CFM/AESV3"}}) {
    const size_t at = bytes.find(from);
    if (at == ByteString::npos) {
      // A missing pattern yields an empty string, which the callers reject with ASSERT_FALSE.
      return {};
    }
    bytes.replace(at, from.size(), to);
  }
  return bytes;
}

TEST_F(TEncryptedDocument, IdentityFiltersStillNeedTheUserPassword) {
  const ByteString locked = IdentityFiltersOnly(EncryptedFixture("r6-aes256-user.pdf"));
  ASSERT_FALSE(locked.empty());
  TPDFDocument document;
  ASSERT_TRUE(document.ReadDocument(locked));
  // Not rebuilt shows the edited file's cross-reference offsets were still valid.
  EXPECT_FALSE(document.Rebuilt());
  EXPECT_EQ(document.EncryptionState(), TEncryptionState::Standard);
  // Identity filters encrypt no strings or streams, yet the user password is still verified, so
  // the empty password is refused.
  EXPECT_FALSE(document.Security().PasswordAccepted());
  EXPECT_EQ(document.Security().QuerySecurity(TSecurityItem::EmptyUserPassword),
            TSecurityAnswer::PasswordRefused);
  EXPECT_FALSE(document.DecryptDocument());
  // With its password it opens, and strings stay as stored.
  for (const char* password : {"user", "owner"}) {
    TPDFDocument opened;
    opened.SetOpenPassword(password);
    ASSERT_TRUE(opened.ReadDocument(locked)) << password;
    EXPECT_EQ(opened.EncryptionState(), TEncryptionState::None) << password;
    // With Identity string filtering, strings are never decrypted, so the title stays as stored.
    EXPECT_NE(Title(opened), "Tinctor fixture") << password;
  }
  // The empty password opens the edited empty-password fixture.
  TPDFDocument open;
  ASSERT_TRUE(open.ReadDocument(IdentityFiltersOnly(EncryptedFixture("r6-aes256-empty.pdf"))));
  EXPECT_TRUE(open.Security().PasswordAccepted());
  EXPECT_TRUE(open.DecryptDocument());
}

TEST_F(TEncryptedDocument, OtherSecurityHandlerIsReportedNotDecrypted) {
  ByteString bytes = EncryptedFixture("r3-rc128-empty.pdf");
  const size_t filter = bytes.find("/Standard");
  ASSERT_NE(filter, ByteString::npos);
  // "/Standarx" has the same nine characters as "/Standard", so offsets stay valid while the
  // handler name becomes unknown.
  bytes.replace(filter, 9, "/Standarx");
  TPDFDocument document;
  ASSERT_TRUE(document.ReadDocument(bytes));
  EXPECT_EQ(document.EncryptionState(), TEncryptionState::Other);
  EXPECT_FALSE(document.DecryptDocument());
  // An unknown handler answers every query item with OtherHandler, including the empty-password
  // item.
  EXPECT_EQ(document.Security().QuerySecurity(TSecurityItem::Encryption),
            TSecurityAnswer::OtherHandler);
  EXPECT_EQ(document.Security().QuerySecurity(TSecurityItem::EmptyUserPassword),
            TSecurityAnswer::OtherHandler);
}
