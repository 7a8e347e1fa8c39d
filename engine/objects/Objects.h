// The PDF object model and its owning object store.
//
// Every PDF value lives as one of nine classes derived from TPDFObject. All objects of a document
// belong to one TPDFStructure: the store creates them through its factory operations (or its
// parser), keeps the only owning list of them and frees them. Containers (dictionaries, arrays,
// streams) hold plain, non-owning pointers to their members. Lookups never throw: a missing key,
// an index out of range or an unresolvable reference gives nullptr, integer getters fall back to a
// default, and the parser gives a TPDFNull for text that is not an object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Base.h"

class TPDFStructure;
class TPDFName;
class TPDFDictionary;
class TPDFArray;
class TPDFStream;
class TPDFIndRef;
class TPDFObjectStream;  // the decoded-object-stream cache of the document (engine/document)

// The classes of PDF objects, as TPDFObject::Kind() reports them.
enum class TPDFKind : uint8_t {
  Name,
  Dictionary,
  Null,
  Boolean,
  Numeric,
  String,
  Array,
  Stream,
  IndRef,
};

// Deepest nesting of arrays and dictionaries that the parser builds and that WriteText writes.
// Deeper text is a parse failure (the parse gives a TPDFNull); deeper objects are written as a
// failed entry. Bounds the stack on hostile input such as 100000 "[".
inline constexpr int kPDFMaxNesting = 256;

// Longest chain of references that GetInteger follows (1 0 R -> 2 0 R -> ...); a longer chain or a
// cycle gives the default.
inline constexpr int kPDFMaxReferenceChain = 32;

// The root of the object model. Created only by its store (TPDFStructure) and freed only by it.
// The `indirect`, object number and generation fields describe the object when it is the value of
// an indirect object.
class TPDFObject {
 public:
  virtual ~TPDFObject() = default;
  TPDFObject(const TPDFObject&) = delete;
  TPDFObject& operator=(const TPDFObject&) = delete;

  // Appends the object as PDF syntax to `out`. Throws EParvellError for a container that contains
  // itself or is nested deeper than kPDFMaxNesting (dictionaries catch this per entry).
  virtual void WriteText(ByteString& out) const = 0;
  // Convenience: the text of WriteText as a new byte string.
  ByteString Text() const;

  // Removes the object from its store and frees it, unless something of the store still holds it
  // (see TPDFStructure::Discard). The pointer must not be used after a successful release.
  virtual void Release();
  // Adds delta to the object number of every indirect reference inside.
  virtual void ShiftObjectNumbers(int32_t delta);
  // True when `object` is a direct member of this one (a key or value, an item).
  virtual bool Refers(const TPDFObject* object) const;

  void MarkIndirect(int32_t objectNumber, int32_t generation);

  TPDFStructure& Owner() const { return *owner_; }
  bool Indirect() const { return indirect_; }
  int32_t ObjectNumber() const { return objectNumber_; }
  int32_t Generation() const { return generation_; }
  TPDFKind Kind() const { return kind_; }

 protected:
  TPDFObject(TPDFStructure& owner, TPDFKind kind) : owner_(&owner), kind_(kind) {}

 private:
  TPDFStructure* owner_;
  bool indirect_ = false;
  int32_t objectNumber_ = 0;
  int32_t generation_ = 0;
  TPDFKind kind_;
};

// The object as class T when it is one (by kind), else nullptr; nullptr stays nullptr.
// Example: if (auto* dict = PDFCast<TPDFDictionary>(obj)) { ... }
template <typename T>
T* PDFCast(TPDFObject* object) {
  return object != nullptr && object->Kind() == T::kKind ? static_cast<T*>(object) : nullptr;
}
template <typename T>
const T* PDFCast(const TPDFObject* object) {
  return object != nullptr && object->Kind() == T::kKind ? static_cast<const T*>(object) : nullptr;
}

// A name, without its leading slash. Shared names (see TPDFStructure::SharedName) are never freed
// before the store.
class TPDFName final : public TPDFObject {
 public:
  static constexpr TPDFKind kKind = TPDFKind::Name;
  void WriteText(ByteString& out) const override;

  const ByteString& Value() const { return value_; }
  void SetValue(ByteView value);
  bool Shared() const { return shared_; }

 private:
  friend class TPDFStructure;
  TPDFName(TPDFStructure& owner, ByteView value) : TPDFObject(owner, kKind), value_(value) {}
  ByteString value_;
  bool shared_ = false;
};

// One entry of a dictionary: the key name and its value (both nullptr outside the range).
struct TPDFDictionaryEntry {
  TPDFName* key = nullptr;
  TPDFObject* value = nullptr;
};

// A dictionary: entries in insertion order, searched by the byte value of the key. Holds its keys
// and values without owning them. Large dictionaries keep a hash index from key to entry so that
// parsing one with many keys stays linear.
class TPDFDictionary final : public TPDFObject {
 public:
  static constexpr TPDFKind kKind = TPDFKind::Dictionary;
  void WriteText(ByteString& out) const override;
  void Release() override;
  void ShiftObjectNumbers(int32_t delta) override;
  bool Refers(const TPDFObject* object) const override;

  // Replaces the value of the first entry whose key has the same value, else appends an entry.
  void Put(TPDFName* key, TPDFObject* value);
  // Put with the key SharedName(key); does nothing when value is this dictionary itself.
  void PutName(ByteView key, TPDFObject* value);
  // Index of the first entry whose key equals `key` (bytes), or -1.
  int32_t IndexOf(ByteView key) const;
  // The value of `key`, or nullptr; with resolve, a TPDFIndRef value is resolved (one step).
  TPDFObject* Get(ByteView key, bool resolve = true) const;
  // The value followed through references (at most kPDFMaxReferenceChain): its IntValue when it
  // is a number, else `defaultValue`.
  int32_t GetInteger(ByteView key, int32_t defaultValue) const;
  // The value bytes of /Type when it is a name (not resolved), else empty.
  ByteString TypeName() const;
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  TPDFDictionaryEntry EntryAt(int32_t index) const;
  // Removes the entry; frees nothing.
  void Detach(ByteView key);
  // Removes the entry (members stay in the store until it is reset or destroyed).
  void Remove(ByteView key);
  // Empties the dictionary (members stay in the store).
  void Clear();
  // From a dictionary of the same store: its entries (the same member objects) replace this one's.
  // From another store: the other dictionary is written as text, parsed into this store and the
  // result's entries copied.
  void CopyFrom(const TPDFDictionary& source);

 private:
  friend class TPDFStructure;
  friend class TPDFStream;
  explicit TPDFDictionary(TPDFStructure& owner) : TPDFObject(owner, kKind) {}
  int32_t FindKey(ByteView key) const;
  void DropIndex();
  void RemoveAt(int32_t index);

  std::vector<TPDFDictionaryEntry> entries_;
  // Key value -> first entry index; built only for large dictionaries, rebuilt when the entries
  // or any name value of the store changed since it was built.
  mutable std::unique_ptr<std::unordered_map<ByteView, int32_t>> index_;
  mutable uint64_t indexNameEpoch_ = 0;
  mutable bool busy_ = false;  // being written or shifted (cycle guard)
};

class TPDFNull final : public TPDFObject {
 public:
  static constexpr TPDFKind kKind = TPDFKind::Null;
  void WriteText(ByteString& out) const override;

 private:
  friend class TPDFStructure;
  explicit TPDFNull(TPDFStructure& owner) : TPDFObject(owner, kKind) {}
};

class TPDFBoolean final : public TPDFObject {
 public:
  static constexpr TPDFKind kKind = TPDFKind::Boolean;
  void WriteText(ByteString& out) const override;
  bool Value() const { return value_; }
  void SetValue(bool value) { value_ = value; }

 private:
  friend class TPDFStructure;
  TPDFBoolean(TPDFStructure& owner, bool value) : TPDFObject(owner, kKind), value_(value) {}
  bool value_;
};

// A number; written with the store's decimals.
class TPDFNumeric final : public TPDFObject {
 public:
  static constexpr TPDFKind kKind = TPDFKind::Numeric;
  void WriteText(ByteString& out) const override;
  double Value() const { return value_; }
  // The value rounded to the nearest integer, halves to even, saturated to 32 bits.
  int32_t IntValue() const;
  void SetValue(double value) { value_ = value; }

 private:
  friend class TPDFStructure;
  TPDFNumeric(TPDFStructure& owner, double value) : TPDFObject(owner, kKind), value_(value) {}
  double value_;
};

// How a string is written back: (literal) or <hexadecimal>.
enum class TPDFStringMode : uint8_t { Literal = 0, Hexadecimal = 1 };

// A string: the bytes it denotes (escapes already resolved).
class TPDFString final : public TPDFObject {
 public:
  static constexpr TPDFKind kKind = TPDFKind::String;
  void WriteText(ByteString& out) const override;
  const ByteString& Value() const { return value_; }
  // Replaces the value; the mode stays.
  void SetValue(ByteString value) { value_ = std::move(value); }
  TPDFStringMode Mode() const { return mode_; }

 private:
  friend class TPDFStructure;
  TPDFString(TPDFStructure& owner, ByteString value, TPDFStringMode mode)
      : TPDFObject(owner, kKind), value_(std::move(value)), mode_(mode) {}
  ByteString value_;
  TPDFStringMode mode_;
};

// An array of plain (non-owning) item pointers; may reserve spare slots at the end.
class TPDFArray final : public TPDFObject {
 public:
  static constexpr TPDFKind kKind = TPDFKind::Array;
  void WriteText(ByteString& out) const override;
  void Release() override;
  void ShiftObjectNumbers(int32_t delta) override;
  bool Refers(const TPDFObject* object) const override;

  void Append(TPDFObject* object);
  // Makes sure at least n slots are spare.
  void Reserve(int32_t n);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // The item at index, nullptr outside 0..Count()-1.
  TPDFObject* ItemAt(int32_t index) const;
  // Removes the item and closes the gap (the item stays in the store).
  void Delete(int32_t index);
  // Puts `reference` in place of the item at index (nothing outside the range).
  void ReplaceWithRef(int32_t index, TPDFIndRef* reference);
  // True when every item is a TPDFNumeric (also for an empty array).
  bool AllNumeric() const;
  std::span<TPDFObject* const> Items() const { return items_; }

 private:
  friend class TPDFStructure;
  explicit TPDFArray(TPDFStructure& owner) : TPDFObject(owner, kKind) {}
  std::vector<TPDFObject*> items_;
  mutable bool busy_ = false;  // being written or shifted (cycle guard)
};

// A stream: its own dictionary (created with it, held not owned) and the data as stored (still
// encoded). The object-stream cache pointer is set by the document and owned by it.
class TPDFStream final : public TPDFObject {
 public:
  static constexpr TPDFKind kKind = TPDFKind::Stream;
  void WriteText(ByteString& out) const override;
  // Frees the stream and its dictionary, unless another object of the store holds the stream.
  void Release() override;
  void ShiftObjectNumbers(int32_t delta) override;
  bool Refers(const TPDFObject* object) const override;

  TPDFDictionary& Dictionary() const { return *dictionary_; }
  const ByteString& Data() const { return data_; }
  // Uses `dictionary` (of the same store) and discards the previous one.
  void SetDictionary(TPDFDictionary* dictionary);
  // Replaces the data and sets /Length to its byte count.
  void SetRawData(ByteString data);

  TPDFObjectStream* ObjectStreamCache() const { return objectStreamCache_; }
  void SetObjectStreamCache(TPDFObjectStream* cache) { objectStreamCache_ = cache; }

 private:
  friend class TPDFStructure;
  TPDFStream(TPDFStructure& owner, TPDFDictionary* dictionary)
      : TPDFObject(owner, kKind), dictionary_(dictionary) {}
  TPDFDictionary* dictionary_;
  ByteString data_;
  TPDFObjectStream* objectStreamCache_ = nullptr;
};

// An indirect reference "n g R". Resolve asks the store's lookup handler.
class TPDFIndRef final : public TPDFObject {
 public:
  static constexpr TPDFKind kKind = TPDFKind::IndRef;
  void WriteText(ByteString& out) const override;
  void ShiftObjectNumbers(int32_t delta) override;

  // The referenced object number and generation (not the reference's own indirect numbers).
  int32_t ReferencedNumber() const { return referencedNumber_; }
  int32_t ReferencedGeneration() const { return referencedGeneration_; }
  // The object from the store's lookup handler, or nullptr without a handler or when not found.
  TPDFObject* Resolve() const;

 private:
  friend class TPDFStructure;
  TPDFIndRef(TPDFStructure& owner, int32_t number, int32_t generation)
      : TPDFObject(owner, kKind), referencedNumber_(number), referencedGeneration_(generation) {}
  int32_t referencedNumber_;
  int32_t referencedGeneration_;
};

// When `object` is a TPDFIndRef, the object it resolves to (one step, may be nullptr); otherwise
// `object` itself.
TPDFObject* ResolveReference(TPDFObject* object);

// The object store of one document: creates every object (factory operations and parser), owns
// them all and frees them on Discard, Reset or destruction. Not copyable. The document installs a
// lookup handler (resolves references, guarding its own recursion) and a numbering handler.
class TPDFStructure {
 public:
  // (reference, object number, generation) -> object or nullptr.
  using TLookupHandler =
      std::function<TPDFObject*(const TPDFIndRef& reference, int32_t number, int32_t generation)>;
  // Makes `object` an indirect object with a new number.
  using TNumberingHandler = std::function<void(TPDFObject& object)>;

  TPDFStructure();
  ~TPDFStructure();
  TPDFStructure(const TPDFStructure&) = delete;
  TPDFStructure& operator=(const TPDFStructure&) = delete;

  // Appends a new object to the owning list, growing it 1000 slots at a time.
  void Register(std::unique_ptr<TPDFObject> object);
  // Makes sure at least n slots of the owning list are spare.
  void Reserve(int32_t n);

  TPDFDictionary* NewDictionary();
  TPDFArray* NewArray();
  TPDFNull* NewNull();
  TPDFBoolean* NewBoolean(bool value);
  TPDFNumeric* NewNumber(double value);
  // A new, unshared name.
  TPDFName* NewName(ByteView value);
  // For one of the frequent names: the first name of the store with that value, else a new one;
  // any other value: a new one. Either way the name is marked shared (never freed before Reset).
  TPDFName* SharedName(ByteView value);
  // The first name of the store with that value, or nullptr (linear in the store's size).
  TPDFName* FindName(ByteView value) const;
  TPDFString* NewString(ByteString value, TPDFStringMode mode = TPDFStringMode::Literal);
  TPDFIndRef* NewRef(int32_t objectNumber, int32_t generation);
  // A stream with a new dictionary that holds only /Length, the byte count of `data`.
  TPDFStream* NewStream(ByteString data);
  // An array of the items 0..lastIndex of `objects` (lastIndex -1: empty; clamped to the list).
  TPDFArray* NewArrayOf(std::span<TPDFObject* const> objects, int32_t lastIndex);
  TPDFArray* NewIntegerArray(std::span<const int32_t> values, int32_t lastIndex);
  TPDFArray* NewRealArray(std::span<const double> values, int32_t lastIndex);

  // Frees the object unless it is a shared name or any object of the store holds it (Refers to it,
  // or has it as its stream dictionary); later objects move down. Linear in the store's size:
  // never call it per member in a loop. An object not in this store is ignored.
  void Discard(TPDFObject* object);
  // True when some object of the store holds `object` (the test Discard makes).
  bool IsHeld(const TPDFObject* object) const;
  // Frees every object and returns to the initial settings.
  void Reset();

  // Parses one object from the start of `text` (after white space and comments). Never throws:
  // text that is not an object, or a failure, gives a new TPDFNull.
  TPDFObject* ParseText(ByteView text);
  // As ParseText; `consumed` receives the bytes used from the start of text to the end of the
  // object (0 for an empty text or a failure; the skipped white space when no object starts).
  TPDFObject* ParseTextAt(ByteView text, size_t& consumed);

  // Resolves through the lookup handler; nullptr without one.
  TPDFObject* Lookup(const TPDFIndRef& reference) const;
  void SetLookupHandler(TLookupHandler handler) { lookupHandler_ = std::move(handler); }
  // Gives `object` a new object number through the numbering handler; false without one.
  bool NumberObject(TPDFObject& object) const;
  void SetNumberingHandler(TNumberingHandler handler) { numberingHandler_ = std::move(handler); }

  bool AlwaysBreakLines() const { return alwaysBreakLines_; }
  void SetAlwaysBreakLines(bool value) { alwaysBreakLines_ = value; }
  int32_t Decimals() const { return decimals_; }
  // Sets the decimals written for reals (clamped to 0..17) and the matching number format text.
  void SetDecimals(int32_t decimals);
  const ByteString& NumberFormat() const { return numberFormat_; }

  // The owning list, in creation order (freed slots closed up).
  int32_t Count() const { return static_cast<int32_t>(objects_.size()); }
  TPDFObject* ObjectAt(int32_t index) const;

  // Bumped whenever a name value changes; dictionaries' key indexes compare against it.
  uint64_t NameEpoch() const { return nameEpoch_; }

 private:
  friend class TPDFName;
  friend class TPDFObject;
  friend class TPDFDictionary;
  friend class TPDFArray;
  friend class TPDFStream;
  template <typename T, typename... Args>
  T* Create(Args&&... args);
  void NameValueChanged() {
    ++nameEpoch_;
    sharedNameCache_.fill(nullptr);
  }
  // Nesting depth of the WriteText call in progress (bounded by kPDFMaxNesting).
  int32_t& WriteDepth() const { return writeDepth_; }

  std::vector<std::unique_ptr<TPDFObject>> objects_;
  TLookupHandler lookupHandler_;
  TNumberingHandler numberingHandler_;
  bool alwaysBreakLines_ = true;
  ByteString numberFormat_ = "0.0000";
  int32_t decimals_ = 4;
  uint64_t nameEpoch_ = 1;
  mutable int32_t writeDepth_ = 0;
  // The name SharedName answered for each of the frequent names (index into the fixed list).
  std::array<TPDFName*, 31> sharedNameCache_{};
};

// Strings as the object parser reads them. LiteralStringClose gives the index of the ")" that
// balances the "(" at `open` (a backslash hides a following "(", ")" or backslash), or npos.
size_t LiteralStringClose(ByteView text, size_t open);
// The bytes of a literal string's text between its parentheses, escapes and line ends decoded.
ByteString DecodeLiteralString(ByteView raw);
// The bytes of a hexadecimal string's text between "<" and ">".
ByteString DecodeHexString(ByteView digits);
// The bytes a string token denotes: a literal "(...)" up to the ")" that balances its "(", or a
// hexadecimal "<...>" up to its ">"; nullopt for any other text (a literal that is never closed,
// a dictionary). The same bytes as ParseText gives for the token, without making an object.
std::optional<ByteString> StringTokenBytes(ByteView token);
