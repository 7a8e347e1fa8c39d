#include "document/SecurityHandler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include "document/Aes.h"
#include "document/Digest.h"
#include "document/Libcrypto.h"
#include "objects/Objects.h"

namespace {

// The password padding string of the PDF standard (ISO 32000-1, Algorithm 2 step a).
constexpr char kPasswordPadding[] =
    "\x28\xbf\x4e\x5e\x4e\x75\x8a\x41\x64\x00\x4e\x56\xff\xfa\x01\x08"
    "\x2e\x2e\x00\xb6\xd0\x68\x3e\x80\x2f\x0c\xa9\xfe\x64\x53\x69\x7a";
constexpr ByteView kPadding(kPasswordPadding, 32);

// Passwords of revisions 5 and 6 are used up to this many bytes (ISO 32000-2, 7.6.4.3.3).
constexpr size_t kMaxUnicodePasswordBytes = 127;

// The password cut to 32 bytes and filled up to 32 bytes with the padding string.
ByteString PadPassword(ByteView password) {
  ByteString padded(password.substr(0, 32));
  padded.append(kPadding.substr(0, 32 - padded.size()));
  return padded;
}

ByteString XorKey(ByteView key, uint8_t value) {
  ByteString result(key);
  for (char& byte : result) {
    byte = static_cast<char>(static_cast<uint8_t>(byte) ^ value);
  }
  return result;
}

ByteString LittleEndian(uint32_t value, int bytes) {
  ByteString result;
  for (int i = 0; i < bytes; ++i) {
    result.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  }
  return result;
}

// Crypt filter lengths are written in bytes by most producers (16) and in bits by others (128).
int64_t CryptFilterBits(std::optional<int64_t> length, int64_t defaultBits) {
  if (!length || *length <= 0) {
    return defaultBits;
  }
  return *length <= 16 ? *length * 8 : *length;
}

int32_t SaturateToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A stream that names its own crypt filter Identity is stored in the clear (ISO 32000-1, 7.6.5).
bool HasIdentityCryptFilter(const TPDFDictionary& dictionary) {
  const TPDFObject* filter = dictionary.Get("Filter");
  const TPDFObject* parameters = dictionary.Get("DecodeParms");
  if (const auto* filters = PDFCast<TPDFArray>(filter)) {
    filter = ResolveReference(filters->ItemAt(0));
    if (const auto* parameterList = PDFCast<TPDFArray>(parameters)) {
      parameters = ResolveReference(parameterList->ItemAt(0));
    } else {
      parameters = nullptr;
    }
  }
  const auto* filterName = PDFCast<TPDFName>(filter);
  if (filterName == nullptr || filterName->Value() != "Crypt") {
    return false;
  }
  const auto* parameterDictionary = PDFCast<TPDFDictionary>(parameters);
  const auto* name = parameterDictionary != nullptr
                         ? PDFCast<TPDFName>(parameterDictionary->Get("Name"))
                         : nullptr;
  return name == nullptr || name->Value() == "Identity";
}

}  // namespace

ByteString Rc4Crypt(ByteView key, ByteView data) {
  if (key.empty()) {
    throw EParvellError("RC4 Decryption with empty key");
  }
  std::array<uint8_t, 256> state;
  for (int i = 0; i < 256; ++i) {
    state[i] = static_cast<uint8_t>(i);
  }
  uint8_t j = 0;
  for (size_t i = 0; i < 256; ++i) {
    j = static_cast<uint8_t>(j + state[i] + static_cast<uint8_t>(key[i % key.size()]));
    std::swap(state[i], state[j]);
  }
  ByteString result(data);
  uint8_t x = 0;
  uint8_t y = 0;
  for (char& byte : result) {
    x = static_cast<uint8_t>(x + 1);
    y = static_cast<uint8_t>(y + state[x]);
    std::swap(state[x], state[y]);
    byte = static_cast<char>(static_cast<uint8_t>(byte) ^
                             state[static_cast<uint8_t>(state[x] + state[y])]);
  }
  return result;
}

TPDFSecurityHandler::TPDFSecurityHandler(TPDFEncryptionValues values) : values_(std::move(values)) {
  if (!values_.hasEncrypt) {
    state_ = TEncryptionState::None;
    return;
  }
  state_ = TEncryptionState::Other;
  if (!values_.isDictionary || values_.filter != "Standard") {
    return;
  }
  const int32_t v = values_.version;
  const int32_t r = values_.revision;
  if ((v == 1 || v == 2) && (r == 2 || r == 3)) {
    // Revision 2 always uses a 5-byte key; /Length counts only from revision 3 on. Without
    // /Length, writers mostly meant 128 bits; the standard's default of 40 is tried second.
    const bool guessLength = v == 2 && r == 3 && !values_.length;
    const int64_t bits = (v == 1 || r == 2) ? 40 : values_.length.value_or(128);
    keyLengthBits_ = SaturateToInt32(bits);
    keyByteCandidates_ = {static_cast<size_t>(std::clamp<int64_t>(bits / 8, 5, 16))};
    if (guessLength) {
      keyByteCandidates_.push_back(5);
    }
    state_ = TEncryptionState::Standard;
    return;
  }
  const bool cryptFilters = (v == 4 && r == 4) || (v == 5 && (r == 5 || r == 6));
  if (!cryptFilters) {
    return;
  }
  identityStrings_ = values_.stringFilter == "Identity";
  identityStreams_ = values_.streamFilter == "Identity";
  // An AES-256 document that encrypts neither strings nor streams (only its embedded files,
  // under /EFF) still has its passwords, which open it like any other; nothing is decrypted.
  if (v == 5 && identityStrings_ && identityStreams_) {
    aes_ = true;
    keyLengthBits_ = 256;
    keyByteCandidates_ = {32};
    state_ = TEncryptionState::Standard;
    return;
  }
  const bool knownStrings = identityStrings_ || values_.stringFilter == "StdCF";
  const bool knownStreams = identityStreams_ || values_.streamFilter == "StdCF";
  if (!knownStrings || !knownStreams || (identityStrings_ && identityStreams_) ||
      !values_.hasStdCF) {
    return;
  }
  const ByteString& method = values_.stdCFMethod;
  if (v == 4 && method == "AESV2") {
    aes_ = true;
    keyLengthBits_ = SaturateToInt32(CryptFilterBits(values_.stdCFLength, 128));
    keyByteCandidates_ = {16};
  } else if (v == 4 && method == "V2") {
    const int64_t bits = CryptFilterBits(values_.stdCFLength, 40);
    keyLengthBits_ = SaturateToInt32(bits);
    keyByteCandidates_ = {static_cast<size_t>(std::clamp<int64_t>(bits / 8, 5, 16))};
    if (!values_.stdCFLength) {
      // Without a crypt filter length the key may follow the dictionary's /Length or be the
      // usual 128 bits; 40 bits is tried first.
      for (const int64_t other : {values_.length.value_or(128), int64_t{128}}) {
        const auto bytes = static_cast<size_t>(std::clamp<int64_t>(other / 8, 5, 16));
        if (std::find(keyByteCandidates_.begin(), keyByteCandidates_.end(), bytes) ==
            keyByteCandidates_.end()) {
          keyByteCandidates_.push_back(bytes);
        }
      }
    }
  } else if (v == 5 && method == "AESV3") {
    aes_ = true;
    keyLengthBits_ = 256;
    keyByteCandidates_ = {32};
  } else {
    return;
  }
  state_ = TEncryptionState::Standard;
}

TPDFEncryptionValues TPDFSecurityHandler::ReadValues(const TPDFDictionary* trailer) {
  TPDFEncryptionValues values;
  if (trailer == nullptr) {
    return values;
  }
  if (const auto* ids = PDFCast<TPDFArray>(trailer->Get("ID"))) {
    if (const auto* first = PDFCast<TPDFString>(ResolveReference(ids->ItemAt(0)))) {
      values.firstId = first->Value();
    }
  }
  values.hasEncrypt = trailer->IndexOf("Encrypt") >= 0;
  if (!values.hasEncrypt) {
    return values;
  }
  if (const auto* reference = PDFCast<TPDFIndRef>(trailer->Get("Encrypt", false))) {
    values.encryptObjectNumber = reference->ReferencedNumber();
  }
  const auto* encrypt = PDFCast<TPDFDictionary>(trailer->Get("Encrypt"));
  if (encrypt == nullptr) {
    return values;
  }
  values.isDictionary = true;
  const auto nameOf = [](const TPDFDictionary& dictionary, ByteView key, ByteView fallback) {
    const auto* name = PDFCast<TPDFName>(dictionary.Get(key));
    return name != nullptr ? name->Value() : ByteString(fallback);
  };
  const auto stringOf = [](const TPDFDictionary& dictionary, ByteView key) {
    const auto* string = PDFCast<TPDFString>(dictionary.Get(key));
    return string != nullptr ? string->Value() : ByteString();
  };
  const auto numberOf = [](const TPDFDictionary& dictionary,
                           ByteView key) -> std::optional<int64_t> {
    const auto* number = PDFCast<TPDFNumeric>(dictionary.Get(key));
    if (number == nullptr) {
      return std::nullopt;
    }
    return RoundHalfEven(number->Value());
  };
  values.filter = nameOf(*encrypt, "Filter", "");
  values.version = encrypt->GetInteger("V", 0);
  values.revision = encrypt->GetInteger("R", 0);
  values.length = numberOf(*encrypt, "Length");
  values.ownerEntry = stringOf(*encrypt, "O");
  values.userEntry = stringOf(*encrypt, "U");
  values.ownerKeyEntry = stringOf(*encrypt, "OE");
  values.userKeyEntry = stringOf(*encrypt, "UE");
  // /P is a 32-bit field; some producers write it unsigned (4294967292 for -4).
  if (const auto permissions = numberOf(*encrypt, "P")) {
    values.permissions = static_cast<int32_t>(static_cast<uint32_t>(*permissions));
  }
  values.stringFilter = nameOf(*encrypt, "StrF", "Identity");
  values.streamFilter = nameOf(*encrypt, "StmF", "Identity");
  if (const auto* filters = PDFCast<TPDFDictionary>(encrypt->Get("CF"))) {
    if (const auto* standard = PDFCast<TPDFDictionary>(filters->Get("StdCF"))) {
      values.hasStdCF = true;
      values.stdCFMethod = nameOf(*standard, "CFM", "None");
      values.stdCFLength = numberOf(*standard, "Length");
    }
  }
  if (const auto* metadata = PDFCast<TPDFBoolean>(encrypt->Get("EncryptMetadata"))) {
    values.encryptMetadata = metadata->Value();
  }
  return values;
}

std::unique_ptr<TPDFSecurityHandler> TPDFSecurityHandler::Create(const TPDFDictionary* trailer) {
  return std::make_unique<TPDFSecurityHandler>(ReadValues(trailer));
}

TCipherKind TPDFSecurityHandler::CipherKind() const {
  if (state_ != TEncryptionState::Standard) {
    return TCipherKind::None;
  }
  return aes_ ? TCipherKind::AES : TCipherKind::RC4;
}

// ISO 32000-1 Algorithm 2: the file key from the user password.
ByteString TPDFSecurityHandler::ComputeFileKey(ByteView userPassword, size_t keyBytes) const {
  ByteString input = PadPassword(userPassword);
  input.append(ByteView(values_.ownerEntry).substr(0, 32));
  input.append(LittleEndian(static_cast<uint32_t>(values_.permissions), 4));
  input.append(values_.firstId);
  if (values_.revision >= 4 && !values_.encryptMetadata) {
    input.append("\xff\xff\xff\xff", 4);
  }
  ByteString digest = Md5Digest(input);
  if (values_.revision >= 3) {
    for (int i = 0; i < 50; ++i) {
      digest = Md5Digest(ByteView(digest).substr(0, keyBytes));
    }
  }
  return digest.substr(0, keyBytes);
}

// ISO 32000-1 Algorithms 4 (revision 2) and 5 (revisions 3 and 4): the /U value a key gives.
ByteString TPDFSecurityHandler::ComputeUserEntry(ByteView fileKey) const {
  if (values_.revision == 2) {
    return Rc4Crypt(fileKey, kPadding);
  }
  ByteString input(kPadding);
  input.append(values_.firstId);
  ByteString entry = Rc4Crypt(fileKey, Md5Digest(input));
  for (uint8_t i = 1; i <= 19; ++i) {
    entry = Rc4Crypt(XorKey(fileKey, i), entry);
  }
  entry.append(16, '\0');
  return entry;
}

bool TPDFSecurityHandler::UserEntryMatches(ByteView computed) const {
  // Revision 2 compares all 32 bytes; later revisions only the first 16 (the rest is arbitrary).
  const size_t compared = values_.revision == 2 ? 32 : 16;
  const ByteView stored = values_.userEntry;
  return stored.size() >= compared && computed.size() >= compared &&
         stored.substr(0, compared) == computed.substr(0, compared);
}

// ISO 32000-2 Algorithm 2.B (revision 6), or plain SHA-256 (revision 5).
ByteString TPDFSecurityHandler::PasswordHash(ByteView password, ByteView salt,
                                             ByteView userData) const {
  ByteString input(password);
  input.append(salt);
  input.append(userData);
  ByteString k = Sha256Digest(input);
  if (values_.revision == 5) {
    return k;
  }
  // At least 64 rounds; afterwards the last byte of E decides, so the loop ends by round 288.
  ByteString e;
  for (int round = 0; round < 64 || static_cast<uint8_t>(e.back()) > round - 32; ++round) {
    ByteString block(password);
    block.append(k);
    block.append(userData);
    ByteString k1;
    k1.reserve(block.size() * 64);
    for (int i = 0; i < 64; ++i) {
      k1.append(block);
    }
    e = AesCbcEncrypt(ByteView(k).substr(0, 16), ByteView(k).substr(16, 16), k1);
    // The first 16 bytes of E as a big-endian number, modulo 3, equal their byte sum modulo 3.
    unsigned sum = 0;
    for (size_t i = 0; i < 16; ++i) {
      sum += static_cast<uint8_t>(e[i]);
    }
    switch (sum % 3) {
      case 0:
        k = Sha256Digest(e);
        break;
      case 1:
        k = Sha384Digest(e);
        break;
      default:
        k = Sha512Digest(e);
        break;
    }
  }
  return k.substr(0, 32);
}

std::optional<ByteString> TPDFSecurityHandler::UserFileKey(ByteView password) const {
  if (state_ == TEncryptionState::None) {
    return password.empty() ? std::optional<ByteString>(ByteString()) : std::nullopt;
  }
  if (state_ != TEncryptionState::Standard) {
    return std::nullopt;
  }
  if (values_.version == 5) {
    // ISO 32000-2 Algorithms 2.A and 11: /U holds the hash, a validation salt and a key salt.
    const ByteView user = values_.userEntry;
    const ByteView userKey = values_.userKeyEntry;
    if (user.size() < 48 || userKey.size() < 32) {
      return std::nullopt;
    }
    const ByteView cut = password.substr(0, kMaxUnicodePasswordBytes);
    if (PasswordHash(cut, user.substr(32, 8), {}) != user.substr(0, 32)) {
      return std::nullopt;
    }
    const ByteString intermediate = PasswordHash(cut, user.substr(40, 8), {});
    return AesCbcDecryptBlocks(intermediate, ByteString(16, '\0'), userKey.substr(0, 32));
  }
  for (const size_t keyBytes : keyByteCandidates_) {
    if (std::optional<ByteString> key = UserFileKey(password, keyBytes)) {
      return key;
    }
  }
  return std::nullopt;
}

std::optional<ByteString> TPDFSecurityHandler::UserFileKey(ByteView password,
                                                           size_t keyBytes) const {
  ByteString key = ComputeFileKey(password, keyBytes);
  if (!UserEntryMatches(ComputeUserEntry(key))) {
    return std::nullopt;
  }
  return key;
}

std::optional<ByteString> TPDFSecurityHandler::OwnerFileKey(ByteView password) const {
  if (state_ == TEncryptionState::None) {
    return password.empty() ? std::optional<ByteString>(ByteString()) : std::nullopt;
  }
  if (state_ != TEncryptionState::Standard) {
    return std::nullopt;
  }
  if (values_.version == 5) {
    // ISO 32000-2 Algorithms 2.A and 12: the owner hash also covers the 48 bytes of /U.
    const ByteView owner = values_.ownerEntry;
    const ByteView ownerKey = values_.ownerKeyEntry;
    const ByteView user = values_.userEntry;
    if (owner.size() < 48 || ownerKey.size() < 32 || user.size() < 48) {
      return std::nullopt;
    }
    const ByteView cut = password.substr(0, kMaxUnicodePasswordBytes);
    if (PasswordHash(cut, owner.substr(32, 8), user.substr(0, 48)) != owner.substr(0, 32)) {
      return std::nullopt;
    }
    const ByteString intermediate = PasswordHash(cut, owner.substr(40, 8), user.substr(0, 48));
    return AesCbcDecryptBlocks(intermediate, ByteString(16, '\0'), ownerKey.substr(0, 32));
  }
  // ISO 32000-1 Algorithm 7: the owner key decrypts /O back to the user password. The standard
  // iterates MD5 over the whole digest while common writers iterate over the first n bytes, as
  // for the file key; with keys shorter than 16 bytes both forms are tried.
  const ByteString padded = PadPassword(password);
  for (const size_t keyBytes : keyByteCandidates_) {
    for (const size_t iterated : {keyBytes, size_t{16}}) {
      ByteString digest = Md5Digest(padded);
      if (values_.revision >= 3) {
        for (int i = 0; i < 50; ++i) {
          digest = Md5Digest(ByteView(digest).substr(0, iterated));
        }
      }
      const ByteString ownerKey = digest.substr(0, keyBytes);
      ByteString userPassword(ByteView(values_.ownerEntry).substr(0, 32));
      if (values_.revision == 2) {
        userPassword = Rc4Crypt(ownerKey, userPassword);
      } else {
        for (int i = 19; i >= 0; --i) {
          userPassword = Rc4Crypt(XorKey(ownerKey, static_cast<uint8_t>(i)), userPassword);
        }
      }
      if (std::optional<ByteString> key = UserFileKey(userPassword, keyBytes)) {
        return key;
      }
      if (values_.revision == 2 || keyBytes >= 16) {
        break;
      }
    }
  }
  return std::nullopt;
}

bool TPDFSecurityHandler::TryUserPassword(ByteView password) const {
  return UserFileKey(password).has_value();
}

bool TPDFSecurityHandler::TryOwnerPassword(ByteView password) const {
  return OwnerFileKey(password).has_value();
}

bool TPDFSecurityHandler::AcceptPassword(ByteView password) {
  // The document tests the accepted password again before each object stream and before the
  // whole document is decrypted; the answer cannot change, and revision 6 hashes are costly.
  if (PasswordAccepted() && ByteView(acceptedPassword_).substr(1) == password) {
    return true;
  }
  std::optional<ByteString> key = UserFileKey(password);
  if (!key) {
    key = OwnerFileKey(password);
  }
  if (!key) {
    acceptedPassword_.clear();
    acceptedKey_.clear();
    return false;
  }
  acceptedPassword_ = "!";
  acceptedPassword_.append(password);
  acceptedKey_ = std::move(*key);
  if (keyByteCandidates_.size() > 1) {
    // The key length was guessed: the key that opened the document tells it.
    keyLengthBits_ = static_cast<int32_t>(8 * acceptedKey_.size());
  }
  return true;
}

ByteString TPDFSecurityHandler::ObjectKey(int32_t number, int32_t generation) const {
  if (values_.version == 5) {
    return acceptedKey_;
  }
  // ISO 32000-1 Algorithm 1.
  ByteString input = acceptedKey_;
  input.append(LittleEndian(static_cast<uint32_t>(number), 3));
  input.append(LittleEndian(static_cast<uint32_t>(generation), 2));
  if (aes_) {
    input.append("sAlT");
  }
  return Md5Digest(input).substr(0, std::min<size_t>(acceptedKey_.size() + 5, 16));
}

ByteString TPDFSecurityHandler::Decrypt(bool forStream, int32_t number, int32_t generation,
                                        ByteView data) const {
  if (state_ != TEncryptionState::Standard || !PasswordAccepted()) {
    throw EParvellError("Decryption without an accepted password");
  }
  if (forStream ? identityStreams_ : identityStrings_) {
    return ByteString(data);
  }
  const ByteString key = ObjectKey(number, generation);
  return aes_ ? AesCbcDecrypt(key, data) : Rc4Crypt(key, data);
}

ByteString TPDFSecurityHandler::DecryptString(int32_t number, int32_t generation,
                                              ByteView data) const {
  return Decrypt(false, number, generation, data);
}

ByteString TPDFSecurityHandler::DecryptStream(int32_t number, int32_t generation,
                                              ByteView data) const {
  return Decrypt(true, number, generation, data);
}

void TPDFSecurityHandler::DecryptObject(TPDFObject& object, int32_t number,
                                        int32_t generation) const {
  // Each string is decrypted once even when a container holds it twice; containers are walked
  // once and no deeper than the parser nests them, so a container that holds itself ends.
  std::unordered_set<const TPDFObject*> visited;
  const auto walk = [&](auto& self, TPDFObject* item, int depth) -> void {
    if (item == nullptr || depth > kPDFMaxNesting || !visited.insert(item).second) {
      return;
    }
    if (auto* string = PDFCast<TPDFString>(item)) {
      string->SetValue(DecryptString(number, generation, string->Value()));
    } else if (auto* array = PDFCast<TPDFArray>(item)) {
      for (TPDFObject* member : array->Items()) {
        self(self, member, depth + 1);
      }
    } else if (auto* dictionary = PDFCast<TPDFDictionary>(item)) {
      for (int32_t i = 0; i < dictionary->Count(); ++i) {
        self(self, dictionary->EntryAt(i).value, depth + 1);
      }
    } else if (auto* stream = PDFCast<TPDFStream>(item)) {
      TPDFDictionary& streamDictionary = stream->Dictionary();
      const ByteString type = streamDictionary.TypeName();
      // Cross-reference streams are never encrypted (ISO 32000-1, 7.5.8.2); neither is metadata
      // when /EncryptMetadata is false.
      if (type == "XRef") {
        return;
      }
      const bool clearMetadata = type == "Metadata" && !values_.encryptMetadata;
      if (!clearMetadata && !HasIdentityCryptFilter(streamDictionary)) {
        stream->SetRawData(DecryptStream(number, generation, stream->Data()));
      }
      self(self, &streamDictionary, depth + 1);
    }
  };
  walk(walk, &object, 0);
}

TSecurityAnswer TPDFSecurityHandler::QuerySecurity(TSecurityItem item) const {
  using enum TSecurityAnswer;
  if (state_ == TEncryptionState::Other) {
    return OtherHandler;
  }
  const bool encrypted = state_ == TEncryptionState::Standard;
  const auto permitted = [&](uint32_t bitValue) {
    return (static_cast<uint32_t>(values_.permissions) & bitValue) != 0;
  };
  // Bits 9 to 11 exist from the 128-bit revisions on; AES-256 keys count as well.
  const bool longKey = keyLengthBits_ == 128 || keyLengthBits_ == 256;
  switch (item) {
    case TSecurityItem::Encryption:
      return encrypted ? Encrypted : NotEncrypted;
    case TSecurityItem::EmptyUserPassword:
      return !encrypted || TryUserPassword({}) ? PasswordOpens : PasswordRefused;
    case TSecurityItem::EmptyOwnerPassword: {
      if (!encrypted || TryOwnerPassword({})) {
        return PasswordOpens;
      }
      if (PasswordAccepted() && TryOwnerPassword(ByteView(acceptedPassword_).substr(1, 32))) {
        return PasswordOpens;
      }
      return PasswordRefused;
    }
    case TSecurityItem::Printing:
      if (!encrypted) {
        return PrintingAllowed;
      }
      if (!permitted(4)) {
        return Denied;
      }
      return keyLengthBits_ == 40 || permitted(2048) ? PrintingAllowed : PrintingDegraded;
    case TSecurityItem::Modifying:
      return !encrypted || permitted(8) ? Allowed : Denied;
    case TSecurityItem::Copying:
      return !encrypted || permitted(16) ? Allowed : Denied;
    case TSecurityItem::Annotating:
      return !encrypted || permitted(32) ? Allowed : Denied;
    case TSecurityItem::FillingForms:
      return !encrypted || (longKey && permitted(256)) ? Allowed : Denied;
    case TSecurityItem::ExtractingForAccessibility:
      return !encrypted || (longKey && permitted(512)) ? Allowed : Denied;
    case TSecurityItem::Assembling:
      return !encrypted || (longKey && permitted(1024)) ? Allowed : Denied;
    case TSecurityItem::Strength:
      if (!encrypted) {
        return NoStrength;
      }
      if (keyLengthBits_ == 40) {
        return Rc4With40Bits;
      }
      if (keyLengthBits_ == 128) {
        return aes_ ? AesWith128Bits : Rc4With128Bits;
      }
      return NoStrength;
    default:
      return NoStrength;
  }
}
