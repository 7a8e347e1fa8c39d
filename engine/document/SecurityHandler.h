// The standard security handler of PDF encryption: reads the encryption dictionary, tests
// passwords, derives the file key and the per-object keys, and decrypts strings and streams.
// Revisions 2 to 4 (RC4 with 40- to 128-bit keys, the V2 and AESV2 crypt filters) and revisions 5
// and 6 (AES-256, the AESV3 crypt filter) are supported; any other /Encrypt is reported as state 2.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Base.h"

class TPDFObject;
class TPDFDictionary;

// RC4: the key schedule over the key bytes (repeated to 256 bytes) and the generator, XORed with
// the data; the result has the data's length. Encryption and decryption are the same operation.
// Throws EParvellError for an empty key.
ByteString Rc4Crypt(ByteView key, ByteView data);

// Encryption states (EncryptionState).
enum class TEncryptionState : int32_t {
  None = 0,      // the trailer has no /Encrypt
  Standard = 1,  // a standard handler variant we decrypt
  Other = 2,     // any other /Encrypt: the content is unreadable
};

// What the security query (QuerySecurity) asks about.
enum class TSecurityItem : uint32_t {
  Encryption = 0,
  EmptyUserPassword = 1,
  EmptyOwnerPassword = 2,
  Printing = 3,
  Modifying = 4,
  Copying = 5,
  Annotating = 6,
  FillingForms = 7,
  ExtractingForAccessibility = 8,
  Assembling = 9,
  Strength = 10,
};

// The answers of the security query.
enum class TSecurityAnswer : int32_t {
  NotEncrypted = 0,
  Encrypted = 1,
  PasswordOpens = 2,
  PasswordRefused = 3,
  PrintingAllowed = 4,
  Denied = 5,
  Allowed = 6,
  Rc4With40Bits = 7,
  Rc4With128Bits = 8,
  OtherHandler = 9,  // any answer about a document of another security handler
  PrintingDegraded = 10,
  NoStrength = 11,  // not encrypted, or a strength without its own answer
  AesWith128Bits = 12,
};

// Cipher kinds (CipherKind).
enum class TCipherKind : int32_t {
  None = 0,  // not a supported variant
  RC4 = 1,
  AES = 2,
};

// The entries of an encryption dictionary that the handler reads, and the first string of the
// trailer's /ID. Filled from the document by TPDFSecurityHandler::Create, or directly by tests.
struct TPDFEncryptionValues {
  bool hasEncrypt = false;               // the trailer has an /Encrypt entry
  bool isDictionary = false;             // it resolves to a dictionary
  ByteString filter;                     // /Filter
  int32_t version = 0;                   // /V
  int32_t revision = 0;                  // /R
  std::optional<int64_t> length;         // /Length (bits), when a number
  ByteString ownerEntry;                 // /O
  ByteString userEntry;                  // /U
  ByteString ownerKeyEntry;              // /OE (revisions 5 and 6)
  ByteString userKeyEntry;               // /UE (revisions 5 and 6)
  int32_t permissions = 0;               // /P, as a signed 32-bit value
  ByteString stringFilter = "Identity";  // /StrF
  ByteString streamFilter = "Identity";  // /StmF
  bool hasStdCF = false;                 // /CF holds a dictionary /StdCF
  ByteString stdCFMethod;                // its /CFM
  std::optional<int64_t> stdCFLength;    // its /Length, when a number
  bool encryptMetadata = true;           // /EncryptMetadata
  int32_t encryptObjectNumber = 0;       // object number of /Encrypt when it is a reference
  ByteString firstId;                    // first string of the trailer's /ID, empty without one
};

// The security handler of one document; the document owns it. Built from the trailer, it keeps
// the encryption parameters, the password accepted so far and its file key. Decryption throws
// EParvellError when no password was accepted; the queries never throw.
class TPDFSecurityHandler {
 public:
  explicit TPDFSecurityHandler(TPDFEncryptionValues values);

  // Reads /Encrypt (resolved through the store) and /ID from the trailer; a missing trailer is a
  // document without encryption.
  static std::unique_ptr<TPDFSecurityHandler> Create(const TPDFDictionary* trailer);
  static TPDFEncryptionValues ReadValues(const TPDFDictionary* trailer);

  // 0 without /Encrypt, 1 for a supported standard handler variant, 2 for any other /Encrypt.
  TEncryptionState EncryptionState() const { return state_; }
  // Key length in bits: 40 for revision 2, the /Length read otherwise (128 when a revision 3
  // dictionary has none, 40 for an RC4 crypt filter without one), 256 for AES-256. A missing
  // length is settled by the key that opens the document.
  int32_t KeyLengthBits() const { return keyLengthBits_; }
  // 0 when not supported, 1 RC4, 2 AES.
  TCipherKind CipherKind() const;
  bool UsesAES() const { return aes_; }
  int32_t Permissions() const { return values_.permissions; }
  int32_t Revision() const { return values_.revision; }
  int32_t Version() const { return values_.version; }
  bool EncryptsMetadata() const { return values_.encryptMetadata; }
  // Object number of the encryption dictionary when the trailer refers to it, else 0. Its strings
  // are never encrypted.
  int32_t EncryptObjectNumber() const { return values_.encryptObjectNumber; }

  // Without /Encrypt both tests answer true exactly for the empty password; for an unsupported
  // variant they answer false.
  bool TryUserPassword(ByteView password) const;
  bool TryOwnerPassword(ByteView password) const;
  // Tries the password as user, then as owner password. On success remembers "!" + password as
  // the accepted password and the file key it gave; otherwise clears both.
  bool AcceptPassword(ByteView password);
  bool PasswordAccepted() const { return !acceptedPassword_.empty(); }
  // Empty, or "!" followed by the password that was accepted.
  const ByteString& AcceptedPassword() const { return acceptedPassword_; }
  const ByteString& AcceptedKey() const { return acceptedKey_; }

  // The key for the strings and streams of one object (ISO 32000-1 Algorithm 1; for AES-256 the
  // file key itself).
  ByteString ObjectKey(int32_t number, int32_t generation) const;
  // Decrypts the bytes of a string or of a stream's data of object (number, generation).
  ByteString DecryptString(int32_t number, int32_t generation, ByteView data) const;
  ByteString DecryptStream(int32_t number, int32_t generation, ByteView data) const;
  // Decrypts in place every string inside the value of indirect object (number, generation) and,
  // for a stream, its data (setting /Length). Streams that are stored in the clear stay as they
  // are: cross-reference streams, metadata under /EncryptMetadata false, and streams whose own
  // crypt filter is Identity.
  void DecryptObject(TPDFObject& object, int32_t number, int32_t generation) const;

  // The answer codes of the facade's security query for item 0 to 10 (see QuerySecurity of the
  // engine facade): presence, the empty user and owner passwords, the permissions and the strength.
  TSecurityAnswer QuerySecurity(TSecurityItem item) const;

 private:
  // The file key the password gives as user (owner) password, or nothing when it does not open.
  std::optional<ByteString> UserFileKey(ByteView password) const;
  std::optional<ByteString> OwnerFileKey(ByteView password) const;
  // Revisions 2 to 4.
  std::optional<ByteString> UserFileKey(ByteView password, size_t keyBytes) const;
  ByteString ComputeFileKey(ByteView userPassword, size_t keyBytes) const;
  ByteString ComputeUserEntry(ByteView fileKey) const;
  bool UserEntryMatches(ByteView computed) const;
  // Revisions 5 and 6.
  ByteString PasswordHash(ByteView password, ByteView salt, ByteView userData) const;
  ByteString Decrypt(bool forStream, int32_t number, int32_t generation, ByteView data) const;

  TPDFEncryptionValues values_;
  TEncryptionState state_ = TEncryptionState::None;
  int32_t keyLengthBits_ = 0;
  // The key byte counts (n of the key computation) to try; more than one when a length is missing.
  std::vector<size_t> keyByteCandidates_;
  bool aes_ = false;
  bool identityStrings_ = false;
  bool identityStreams_ = false;
  ByteString acceptedPassword_;
  ByteString acceptedKey_;
};
