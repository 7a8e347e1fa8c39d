#include "objects/Objects.h"

#include <algorithm>
#include <limits>

namespace {

// The frequent names that SharedName reuses. A value counts as frequent when "[" + value + "]"
// occurs in this text.
constexpr ByteView kSharedNames =
    "[MediaBox][Length][CropBox][Type][Subtype][Name][Pages][Page][Parent][Font][Contents]"
    "[BaseFont][PDF][Text][ImageB][ImageC][ImageI][Resources][ProcSet][ExtGState][Type1]"
    "[TrueType][WinAnsiEncoding][Filter][FlateDecode][Annot][URI][Goto][XYZ][iVRZ][Parvell]";

// Dictionaries with at least this many entries look keys up through a hash index.
constexpr size_t kIndexedDictionarySize = 16;

// Store growth: when fewer than kMinSpareObjects slots are spare, kObjectGrowth more are reserved.
constexpr size_t kMinSpareObjects = 100;
constexpr int32_t kObjectGrowth = 1000;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Bytes a literal string writes as a backslash and a letter (0: written unchanged).
constexpr std::array<char, 256> kStringEscapes = [] {
  std::array<char, 256> table{};
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['('] = '(';
  table[')'] = ')';
  table['\\'] = '\\';
  return table;
}();

void AppendHexByte(ByteString& out, uint8_t byte) {
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 15]);
}

void AppendInteger(ByteString& out, int64_t value) {
  out += std::to_string(value);
}

// Marks a container as being written (or shifted) and counts the nesting depth; a container met
// again inside itself, or nesting beyond kPDFMaxNesting, throws, so writing a cyclic or absurdly
// deep structure ends in bounded time.
class TNestingGuard {
 public:
  TNestingGuard(bool& busy, int32_t& depth) : busy_(busy), depth_(depth) {
    if (busy_) {
      throw EParvellError("object contains itself");
    }
    if (depth_ >= kPDFMaxNesting) {
      throw EParvellError("objects nested too deeply");
    }
    busy_ = true;
    ++depth_;
  }
  ~TNestingGuard() {
    busy_ = false;
    --depth_;
  }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

 private:
  bool& busy_;
  int32_t& depth_;
};

// Offset of "[" + value + "]" in the frequent-name text, or npos.
size_t FindSharedName(ByteView value) {
  if (value.size() + 2 > kSharedNames.size()) {
    return ByteView::npos;
  }
  ByteString probe;
  probe.reserve(value.size() + 2);
  probe.push_back('[');
  probe.append(value);
  probe.push_back(']');
  return kSharedNames.find(probe);
}

// Slot of a frequent name in the store's cache: the ordinal of its "[" in the list text, when the
// match is exactly one list entry; -1 otherwise.
int SharedNameSlot(ByteView value, size_t offset) {
  if (offset == ByteView::npos) {
    return -1;
  }
  const ByteView inner = kSharedNames.substr(offset + 1, value.size());
  if (inner.find(']') != ByteView::npos) {
    return -1;  // "A][B" spans two entries: frequent, but not cached
  }
  return static_cast<int>(std::count(kSharedNames.begin(), kSharedNames.begin() + offset, '['));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TPDFObject

ByteString TPDFObject::Text() const {
  ByteString out;
  WriteText(out);
  return out;
}

void TPDFObject::Release() {
  Owner().Discard(this);
}

void TPDFObject::ShiftObjectNumbers(int32_t) {}

bool TPDFObject::Refers(const TPDFObject*) const {
  return false;
}

void TPDFObject::MarkIndirect(int32_t objectNumber, int32_t generation) {
  indirect_ = true;
  objectNumber_ = objectNumber;
  generation_ = generation;
}

// ---------------------------------------------------------------------------------------------
// Leaves

void TPDFName::WriteText(ByteString& out) const {
  out.push_back('/');
  for (const char c : value_) {
    const auto byte = static_cast<uint8_t>(c);
    const bool escape = byte <= 32 || byte >= 127 || c == '#' || c == '%' || c == '(' || c == ')' ||
                        c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
                        c == '}';
    if (escape) {
      out.push_back('#');
      AppendHexByte(out, byte);
    } else {
      out.push_back(c);
    }
  }
}

void TPDFName::SetValue(ByteView value) {
  value_ = value;
  Owner().NameValueChanged();
}

void TPDFNull::WriteText(ByteString& out) const {
  out += "null";
}

void TPDFBoolean::WriteText(ByteString& out) const {
  out += value_ ? "true" : "false";
}

void TPDFNumeric::WriteText(ByteString& out) const {
  out += FormatNumber(value_, Owner().Decimals());
}

int32_t TPDFNumeric::IntValue() const {
  return RoundHalfEven32(value_);
}

void TPDFString::WriteText(ByteString& out) const {
  if (mode_ == TPDFStringMode::Hexadecimal) {
    out.reserve(out.size() + value_.size() * 2 + 2);
    out.push_back('<');
    for (const char c : value_) {
      AppendHexByte(out, static_cast<uint8_t>(c));
    }
    out.push_back('>');
    return;
  }
  out.reserve(out.size() + value_.size() + 2);
  out.push_back('(');
  for (const char c : value_) {
    const char letter = kStringEscapes[static_cast<uint8_t>(c)];
    if (letter != 0) {
      out.push_back('\\');
      out.push_back(letter);
    } else {
      out.push_back(c);
    }
  }
  out.push_back(')');
}

void TPDFIndRef::WriteText(ByteString& out) const {
  AppendInteger(out, referencedNumber_);
  out.push_back(' ');
  AppendInteger(out, referencedGeneration_);
  out += " R";
}

void TPDFIndRef::ShiftObjectNumbers(int32_t delta) {
  // Saturate instead of overflowing on absurd numbers.
  const int64_t shifted = int64_t{referencedNumber_} + delta;
  referencedNumber_ = static_cast<int32_t>(std::clamp<int64_t>(
      shifted, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

TPDFObject* TPDFIndRef::Resolve() const {
  return Owner().Lookup(*this);
}

TPDFObject* ResolveReference(TPDFObject* object) {
  if (auto* reference = PDFCast<TPDFIndRef>(object)) {
    return reference->Resolve();
  }
  return object;
}

// ---------------------------------------------------------------------------------------------
// TPDFDictionary

void TPDFDictionary::WriteText(ByteString& out) const {
  TNestingGuard guard(busy_, Owner().WriteDepth());
  const bool breakLines = entries_.size() > 1 || Owner().AlwaysBreakLines();
  out += "<<";
  out.push_back(breakLines ? '\n' : ' ');
  for (const TPDFDictionaryEntry& entry : entries_) {
    const size_t mark = out.size();
    try {
      entry.key->WriteText(out);
      out.push_back(' ');
      entry.value->WriteText(out);
      if (breakLines && out.back() != '\n') {
        out.push_back('\n');
      }
    } catch (const std::exception&) {
      // A member that cannot be written (one that contains itself, or nests too deeply) leaves a
      // marker and the rest of the dictionary is still written.
      out.resize(mark);
      out += "% bug \n";
    }
  }
  if (!breakLines && entries_.size() == 1) {
    out.push_back(' ');
  }
  out += ">>\n";
}

// Members are not released one by one: every member would be discarded while this dictionary
// still holds it, and Discard keeps what a container holds, so only the dictionary itself can go.
void TPDFDictionary::Release() {
  Owner().Discard(this);
}

void TPDFDictionary::ShiftObjectNumbers(int32_t delta) {
  // A dictionary that contains itself is shifted once; nesting beyond the limit is left alone.
  if (busy_ || Owner().WriteDepth() >= kPDFMaxNesting) {
    return;
  }
  TNestingGuard guard(busy_, Owner().WriteDepth());
  for (const TPDFDictionaryEntry& entry : entries_) {
    entry.value->ShiftObjectNumbers(delta);
  }
}

bool TPDFDictionary::Refers(const TPDFObject* object) const {
  for (const TPDFDictionaryEntry& entry : entries_) {
    if (entry.key == object || entry.value == object) {
      return true;
    }
  }
  return false;
}

int32_t TPDFDictionary::FindKey(ByteView key) const {
  if (entries_.size() < kIndexedDictionarySize) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].key->Value() == key) {
        return static_cast<int32_t>(i);
      }
    }
    return -1;
  }
  // A key's value may have changed since the index was built (TPDFName::SetValue bumps the
  // store's name epoch): rebuild then.
  if (!index_ || indexNameEpoch_ != Owner().NameEpoch()) {
    if (!index_) {
      index_ = std::make_unique<std::unordered_map<ByteView, int32_t>>();
    }
    index_->clear();
    index_->reserve(entries_.size() * 2);
    for (size_t i = 0; i < entries_.size(); ++i) {
      index_->emplace(entries_[i].key->Value(), static_cast<int32_t>(i));  // first one wins
    }
    indexNameEpoch_ = Owner().NameEpoch();
  }
  const auto found = index_->find(key);
  return found == index_->end() ? -1 : found->second;
}

void TPDFDictionary::DropIndex() {
  index_.reset();
}

void TPDFDictionary::RemoveAt(int32_t index) {
  if (index < 0 || index >= Count()) {
    return;
  }
  entries_.erase(entries_.begin() + index);
  DropIndex();
}

void TPDFDictionary::Put(TPDFName* key, TPDFObject* value) {
  if (key == nullptr || value == nullptr) {
    return;
  }
  const int32_t index = FindKey(key->Value());
  if (index >= 0) {
    entries_[static_cast<size_t>(index)].value = value;
    return;
  }
  entries_.push_back({key, value});
  if (index_) {
    if (indexNameEpoch_ == Owner().NameEpoch()) {
      index_->emplace(key->Value(), Count() - 1);
    } else {
      DropIndex();
    }
  }
}

void TPDFDictionary::PutName(ByteView key, TPDFObject* value) {
  if (value == this) {
    return;
  }
  Put(Owner().SharedName(key), value);
}

int32_t TPDFDictionary::IndexOf(ByteView key) const {
  return FindKey(key);
}

TPDFObject* TPDFDictionary::Get(ByteView key, bool resolve) const {
  const int32_t index = FindKey(key);
  if (index < 0) {
    return nullptr;
  }
  TPDFObject* value = entries_[static_cast<size_t>(index)].value;
  return resolve ? ResolveReference(value) : value;
}

int32_t TPDFDictionary::GetInteger(ByteView key, int32_t defaultValue) const {
  TPDFObject* value = Get(key, false);
  // A chain of references ends after kPDFMaxReferenceChain steps (cycles such as 1 0 R -> 2 0 R
  // -> 1 0 R included).
  for (int step = 0; step < kPDFMaxReferenceChain && PDFCast<TPDFIndRef>(value); ++step) {
    value = ResolveReference(value);
  }
  if (const auto* number = PDFCast<TPDFNumeric>(value)) {
    return number->IntValue();
  }
  return defaultValue;
}

ByteString TPDFDictionary::TypeName() const {
  if (const auto* name = PDFCast<TPDFName>(Get("Type", false))) {
    return name->Value();
  }
  return {};
}

TPDFDictionaryEntry TPDFDictionary::EntryAt(int32_t index) const {
  if (index < 0 || index >= Count()) {
    return {};
  }
  return entries_[static_cast<size_t>(index)];
}

void TPDFDictionary::Detach(ByteView key) {
  RemoveAt(FindKey(key));
}

// The value and the key would be released or discarded while this dictionary still holds them,
// which keeps them in the store; removing the entry is all that remains.
void TPDFDictionary::Remove(ByteView key) {
  RemoveAt(FindKey(key));
}

// As Remove: members are discarded while still held, so they stay in the store.
void TPDFDictionary::Clear() {
  entries_.clear();
  DropIndex();
}

void TPDFDictionary::CopyFrom(const TPDFDictionary& source) {
  if (&source == this) {
    return;
  }
  if (&source.Owner() == &Owner()) {
    entries_ = source.entries_;
    DropIndex();
    return;
  }
  // Members of another store must not be shared: go through the text.
  TPDFObject* parsed = Owner().ParseText(source.Text());
  if (auto* copy = PDFCast<TPDFDictionary>(parsed)) {
    entries_ = copy->entries_;
  } else {
    entries_.clear();
  }
  DropIndex();
}

// ---------------------------------------------------------------------------------------------
// TPDFArray

void TPDFArray::WriteText(ByteString& out) const {
  TNestingGuard guard(busy_, Owner().WriteDepth());
  size_t lineStart = out.size();
  out += "[ ";
  for (const TPDFObject* item : items_) {
    item->WriteText(out);
    if (out.back() != '\n') {
      out.push_back(' ');
    }
    if (out.size() - lineStart > 80) {
      out.push_back('\n');
      lineStart = out.size();
    }
  }
  out.push_back(']');
}

// As for dictionaries, items would be discarded while still held: only the array can go.
void TPDFArray::Release() {
  Owner().Discard(this);
}

void TPDFArray::ShiftObjectNumbers(int32_t delta) {
  if (busy_ || Owner().WriteDepth() >= kPDFMaxNesting) {
    return;
  }
  TNestingGuard guard(busy_, Owner().WriteDepth());
  for (TPDFObject* item : items_) {
    item->ShiftObjectNumbers(delta);
  }
}

bool TPDFArray::Refers(const TPDFObject* object) const {
  return std::find(items_.begin(), items_.end(), object) != items_.end();
}

void TPDFArray::Append(TPDFObject* object) {
  if (object != nullptr) {
    items_.push_back(object);
  }
}

// As for the store: at least n spare slots, growing by at least half so that repeated small
// reservations stay linear.
void TPDFArray::Reserve(int32_t n) {
  if (n > 0 && items_.capacity() - items_.size() < static_cast<size_t>(n)) {
    items_.reserve(
        std::max(items_.size() + static_cast<size_t>(n), items_.size() + items_.size() / 2));
  }
}

TPDFObject* TPDFArray::ItemAt(int32_t index) const {
  if (index < 0 || index >= Count()) {
    return nullptr;
  }
  return items_[static_cast<size_t>(index)];
}

void TPDFArray::Delete(int32_t index) {
  if (index >= 0 && index < Count()) {
    items_.erase(items_.begin() + index);
  }
}

void TPDFArray::ReplaceWithRef(int32_t index, TPDFIndRef* reference) {
  if (reference != nullptr && index >= 0 && index < Count()) {
    items_[static_cast<size_t>(index)] = reference;
  }
}

bool TPDFArray::AllNumeric() const {
  return std::all_of(items_.begin(), items_.end(),
                     [](const TPDFObject* item) { return item->Kind() == TPDFKind::Numeric; });
}

// ---------------------------------------------------------------------------------------------
// TPDFStream

void TPDFStream::WriteText(ByteString& out) const {
  dictionary_->WriteText(out);
  out.reserve(out.size() + data_.size() + 18);
  out += "stream\n";
  out += data_;
  out += "\nendstream";
}

// The dictionary is freed only together with the stream: a stream that something still holds
// keeps both (freeing the dictionary first would leave the held stream without one).
void TPDFStream::Release() {
  TPDFStructure& store = Owner();
  TPDFDictionary* dictionary = dictionary_;
  if (store.IsHeld(this)) {
    return;
  }
  store.Discard(this);
  store.Discard(dictionary);
}

void TPDFStream::ShiftObjectNumbers(int32_t delta) {
  dictionary_->ShiftObjectNumbers(delta);
}

bool TPDFStream::Refers(const TPDFObject* object) const {
  return dictionary_->Refers(object);
}

void TPDFStream::SetDictionary(TPDFDictionary* dictionary) {
  if (dictionary == nullptr || dictionary == dictionary_ || &dictionary->Owner() != &Owner()) {
    return;
  }
  TPDFDictionary* previous = dictionary_;
  dictionary_ = dictionary;
  Owner().Discard(previous);
}

void TPDFStream::SetRawData(ByteString data) {
  data_ = std::move(data);
  const double length = static_cast<double>(data_.size());
  if (auto* number = PDFCast<TPDFNumeric>(dictionary_->Get("Length", false))) {
    number->SetValue(length);
  } else {
    dictionary_->PutName("Length", Owner().NewNumber(length));
  }
}

// ---------------------------------------------------------------------------------------------
// TPDFStructure

TPDFStructure::TPDFStructure() = default;

// unique_ptr members free every object; object destructors never touch other objects.
TPDFStructure::~TPDFStructure() = default;

template <typename T, typename... Args>
T* TPDFStructure::Create(Args&&... args) {
  // The store is the one place that allocates objects (their constructors are private).
  std::unique_ptr<T> object(new T(*this, std::forward<Args>(args)...));
  T* raw = object.get();
  Register(std::move(object));
  return raw;
}

void TPDFStructure::Register(std::unique_ptr<TPDFObject> object) {
  if (!object || &object->Owner() != this) {
    return;
  }
  if (objects_.capacity() - objects_.size() < kMinSpareObjects) {
    Reserve(kObjectGrowth);
  }
  objects_.push_back(std::move(object));
}

// Growing to exactly n spare slots would move the whole list every n objects, which makes
// loading a document with millions of objects quadratic; the list grows by at least half its size
// instead, so at least n slots are spare afterwards.
void TPDFStructure::Reserve(int32_t n) {
  if (n > 0 && objects_.capacity() - objects_.size() < static_cast<size_t>(n)) {
    objects_.reserve(
        std::max(objects_.size() + static_cast<size_t>(n), objects_.size() + objects_.size() / 2));
  }
}

TPDFDictionary* TPDFStructure::NewDictionary() {
  return Create<TPDFDictionary>();
}

TPDFArray* TPDFStructure::NewArray() {
  return Create<TPDFArray>();
}

TPDFNull* TPDFStructure::NewNull() {
  return Create<TPDFNull>();
}

TPDFBoolean* TPDFStructure::NewBoolean(bool value) {
  return Create<TPDFBoolean>(value);
}

TPDFNumeric* TPDFStructure::NewNumber(double value) {
  return Create<TPDFNumeric>(value);
}

TPDFName* TPDFStructure::NewName(ByteView value) {
  return Create<TPDFName>(value);
}

TPDFName* TPDFStructure::SharedName(ByteView value) {
  const size_t offset = FindSharedName(value);
  TPDFName* name = nullptr;
  if (offset != ByteView::npos) {
    // The first name of that value: remembered per frequent name, since searching the whole
    // store on every PutName would make building large documents quadratic. Any change of a
    // name's value empties the memory (NameValueChanged), and shared names are never freed.
    const int slot = SharedNameSlot(value, offset);
    if (slot >= 0 && sharedNameCache_[static_cast<size_t>(slot)] != nullptr) {
      return sharedNameCache_[static_cast<size_t>(slot)];
    }
    name = FindName(value);
    if (name != nullptr && slot >= 0) {
      sharedNameCache_[static_cast<size_t>(slot)] = name;
    }
  }
  if (name == nullptr) {
    name = NewName(value);
    const int slot = SharedNameSlot(value, offset);
    if (slot >= 0) {
      sharedNameCache_[static_cast<size_t>(slot)] = name;
    }
  }
  name->shared_ = true;
  return name;
}

TPDFName* TPDFStructure::FindName(ByteView value) const {
  for (const auto& object : objects_) {
    if (object->Kind() == TPDFKind::Name) {
      auto* name = static_cast<TPDFName*>(object.get());
      if (name->Value() == value) {
        return name;
      }
    }
  }
  return nullptr;
}

TPDFString* TPDFStructure::NewString(ByteString value, TPDFStringMode mode) {
  return Create<TPDFString>(std::move(value), mode);
}

TPDFIndRef* TPDFStructure::NewRef(int32_t objectNumber, int32_t generation) {
  return Create<TPDFIndRef>(objectNumber, generation);
}

TPDFStream* TPDFStructure::NewStream(ByteString data) {
  TPDFStream* stream = Create<TPDFStream>(NewDictionary());
  stream->SetRawData(std::move(data));
  return stream;
}

namespace {

// Fills `array` with items 0..lastIndex of `values` (fewer when the list is shorter), each made
// into an object by `make`.
template <typename T, typename Make>
TPDFArray* FillArray(TPDFArray* array, std::span<const T> values, int32_t lastIndex, Make make) {
  const int64_t last = std::min<int64_t>(lastIndex, static_cast<int64_t>(values.size()) - 1);
  array->Reserve(static_cast<int32_t>(std::max<int64_t>(last + 1, 0)));
  for (int64_t i = 0; i <= last; ++i) {
    array->Append(make(values[static_cast<size_t>(i)]));
  }
  return array;
}

}  // namespace

TPDFArray* TPDFStructure::NewArrayOf(std::span<TPDFObject* const> objects, int32_t lastIndex) {
  return FillArray(NewArray(), objects, lastIndex, [](TPDFObject* object) { return object; });
}

TPDFArray* TPDFStructure::NewIntegerArray(std::span<const int32_t> values, int32_t lastIndex) {
  return FillArray(NewArray(), values, lastIndex,
                   [this](int32_t value) { return NewNumber(value); });
}

TPDFArray* TPDFStructure::NewRealArray(std::span<const double> values, int32_t lastIndex) {
  return FillArray(NewArray(), values, lastIndex,
                   [this](double value) { return NewNumber(value); });
}

bool TPDFStructure::IsHeld(const TPDFObject* object) const {
  for (const auto& candidate : objects_) {
    if (candidate->Refers(object)) {
      return true;
    }
    // A stream's own dictionary does not count as a member (Refers looks inside it), but it is
    // held all the same: freeing it would leave the stream without one.
    if (candidate->Kind() == TPDFKind::Stream &&
        &static_cast<const TPDFStream*>(candidate.get())->Dictionary() == object) {
      return true;
    }
  }
  return false;
}

void TPDFStructure::Discard(TPDFObject* object) {
  if (object == nullptr) {
    return;
  }
  // Newly made objects are the likeliest to be discarded: search from the end.
  auto found = objects_.end();
  for (auto it = objects_.end(); it != objects_.begin();) {
    --it;
    if (it->get() == object) {
      found = it;
      break;
    }
  }
  if (found == objects_.end()) {
    return;
  }
  if (object->Kind() == TPDFKind::Name && static_cast<TPDFName*>(object)->Shared()) {
    return;
  }
  if (IsHeld(object)) {
    return;
  }
  objects_.erase(found);
}

void TPDFStructure::Reset() {
  std::vector<std::unique_ptr<TPDFObject>>().swap(objects_);
  alwaysBreakLines_ = true;
  decimals_ = 4;
  numberFormat_ = "0.0000";
  sharedNameCache_.fill(nullptr);
  ++nameEpoch_;
}

TPDFObject* TPDFStructure::Lookup(const TPDFIndRef& reference) const {
  if (!lookupHandler_) {
    return nullptr;
  }
  return lookupHandler_(reference, reference.ReferencedNumber(), reference.ReferencedGeneration());
}

bool TPDFStructure::NumberObject(TPDFObject& object) const {
  if (!numberingHandler_) {
    return false;
  }
  numberingHandler_(object);
  return true;
}

void TPDFStructure::SetDecimals(int32_t decimals) {
  decimals_ = std::clamp(decimals, 0, 17);
  numberFormat_ = decimals_ == 0 ? ByteString("0") : "0." + ByteString(decimals_, '0');
}

TPDFObject* TPDFStructure::ObjectAt(int32_t index) const {
  if (index < 0 || index >= Count()) {
    return nullptr;
  }
  return objects_[static_cast<size_t>(index)].get();
}
