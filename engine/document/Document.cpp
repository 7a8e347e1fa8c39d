#include "document/Document.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <unordered_set>

#include "document/Digest.h"
#include "document/PageTree.h"
#include "document/Repair.h"
#include "document/SecurityHandler.h"
#include "document/XRefReader.h"
#include "filters/FilterChain.h"

namespace {

// Entries accepted per byte of file beyond a fixed allowance: every object needs some bytes of
// the file (or of a compressed object stream), so a small file claiming millions of objects is
// refused instead of filling memory with entries.
constexpr int64_t kEntryAllowance = 1 << 16;
constexpr int64_t kEntriesPerFileByte = 16;
// A rebuilt table tries at most this many of the last trailers, catalogs and page tree roots the
// scan found, each kind on its own: a real file has a few (one per incremental update), and a
// hostile one with millions must not have them all parsed and kept.
constexpr size_t kRootCandidates = 1000;

// The last `limit` items of a list, newest first.
template <typename T>
std::vector<T> LastItems(const std::vector<T>& items, size_t limit) {
  const size_t count = std::min(items.size(), limit);
  return std::vector<T>(items.rbegin(), items.rbegin() + static_cast<std::ptrdiff_t>(count));
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsWhiteSpace(char c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

bool IsDelimiter(char c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
      return true;
    default:
      return false;
  }
}

// Bytes skipped between "stream" and its line end, and after the last stream byte.
bool IsStreamPadding(char c) {
  return c == 0 || c == 9 || c == 12 || c == 32;
}

// Reads a run of digits and "." at `at`; false when there is none. The value of "12" or "12.0"
// is 12.
bool ReadNumberText(ByteView text, size_t& at, double& value) {
  const size_t start = at;
  while (at < text.size() && (IsDigit(text[at]) || text[at] == '.')) {
    ++at;
  }
  if (at == start) {
    return false;
  }
  double whole = 0.0;
  double scale = 0.0;
  for (size_t i = start; i < at; ++i) {
    if (text[i] == '.') {
      if (scale != 0.0) {
        break;
      }
      scale = 1.0;
      continue;
    }
    if (scale == 0.0) {
      whole = whole * 10.0 + (text[i] - '0');
    } else {
      scale /= 10.0;
      whole += (text[i] - '0') * scale;
    }
  }
  value = whole;
  return true;
}

void SkipWhiteSpace(ByteView text, size_t& at) {
  while (at < text.size() && IsWhiteSpace(text[at])) {
    ++at;
  }
}

// "n g obj\r" in front of an object taken from an object stream.
ByteString ObjectHeader(int32_t number, int32_t generation) {
  return std::to_string(number) + " " + std::to_string(generation) + " obj\r";
}

// A number item of the pair array of an object stream, or -1.
int64_t PairItem(const TPDFArray& pairs, int64_t index) {
  if (index < 0 || index > std::numeric_limits<int32_t>::max()) {
    return -1;
  }
  const auto* number = PDFCast<TPDFNumeric>(pairs.ItemAt(static_cast<int32_t>(index)));
  return number != nullptr ? number->IntValue() : -1;
}

// A cross-reference stream dictionary serving as trailer loses the entries that describe the
// stream itself; so does a trailer's /Prev, which describes the file rather than the document.
void DropCrossReferenceKeys(TPDFDictionary& dictionary) {
  for (const ByteView key : {"Prev", "Type", "W", "Index", "Length", "Filter"}) {
    dictionary.Remove(key);
  }
}

class TDepthGuard {
 public:
  explicit TDepthGuard(int& depth) : depth_(depth) { ++depth_; }
  ~TDepthGuard() { --depth_; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;

 private:
  int& depth_;
};

}  // namespace

TPDFObject* TPDFIndObj::Object() {
  return document_->LoadIndObj(*this);
}

TPDFDocument::TPDFDocument() {
  store_.SetLookupHandler(
      [this](const TPDFIndRef&, int32_t number, int32_t) { return LookupObject(number); });
  store_.SetNumberingHandler([this](TPDFObject& object) { AddObject(object); });
  trailer_ = store_.NewDictionary();
  pageTree_ = std::make_unique<TPDFPageTree>(nullptr, store_);
}

TPDFDocument::~TPDFDocument() = default;

void TPDFDocument::ClearLoadState() {
  pageTree_ = std::make_unique<TPDFPageTree>(nullptr, store_);
  security_.reset();
  objectStreams_.clear();
  store_.Reset();
  trailer_ = store_.NewDictionary();
  trailerSeen_ = false;
  seenNumbers_.Clear();
  entries_.clear();
  sectionOffsets_.clear();
  objects_.clear();
  numberIndex_.clear();
  largestObjectNumber_ = 0;
  highestObjectNumber_ = 0;
  linearized_ = false;
  loadDepth_ = 0;
  rebuilt_ = false;
}

void TPDFDocument::ResetDocument() {
  ClearLoadState();
  repairScan_.reset();
  fileBytes_.clear();
  fileBytes_.shrink_to_fit();
  version_.clear();
}

bool TPDFDocument::ReadDocument(ByteString fileBytes) {
  const auto attempt = [this](bool rebuild) {
    try {
      return LoadDocument(rebuild);
    } catch (const std::exception&) {
      return false;
    }
  };
  repairScan_.reset();
  fileBytes_ = std::move(fileBytes);
  fileSize_ = static_cast<int64_t>(fileBytes_.size());
  bool loaded = attempt(false);
  // Mail headers and other junk in front of the header: offsets then count from "%PDF-".
  if (!loaded) {
    const size_t header = fileBytes_.find("%PDF-");
    if (header != ByteString::npos && header > 0) {
      repairScan_.reset();
      fileBytes_.erase(0, header);
      loaded = attempt(false);
    }
  }
  // Cross-references that cannot be read (a cut file, wrong offsets, a lost table or trailer) or
  // that lead to no page tree: the object table is rebuilt by scanning the file. When that finds
  // no page tree either, the failure stays the one the cross-references gave, unless only a
  // password stood in the way.
  if (!loaded) {
    const bool noPageTree = noPageTree_;
    const bool needsPassword = needsPassword_;
    loaded = attempt(true);
    if (!loaded) {
      noPageTree_ = noPageTree;
      needsPassword_ = needsPassword || needsPassword_;
    }
  }
  if (!loaded) {
    ResetDocument();
  }
  try {
    AcceptPassword("");
  } catch (const std::exception&) {
    // A document whose encryption data cannot even be read stays without an accepted password.
  }
  return loaded;
}

bool TPDFDocument::CheckHeader() {
  const ByteView head = ByteView(fileBytes_).substr(0, 1024);
  // The version is the run of digits and "." after the marker; two points make it invalid.
  const auto versionAfter = [&](size_t position) {
    const ByteView after = head.substr(std::min(position, head.size()), 10);
    if (after.empty()) {
      return false;
    }
    size_t length = 0;
    while (length < after.size() && (IsDigit(after[length]) || after[length] == '.')) {
      ++length;
    }
    const ByteView run = after.substr(0, length);
    if (std::count(run.begin(), run.end(), '.') > 1) {
      return false;
    }
    version_ = ByteString(run);
    return true;
  };
  const size_t pdf = head.find("%PDF-");
  if (pdf != ByteView::npos && versionAfter(pdf + 5)) {
    return true;
  }
  const size_t postScript = head.find("%!PS-Adobe-");
  if (postScript != ByteView::npos) {
    const ByteView rest = head.substr(postScript + 11, 20);
    const size_t marker = rest.find("PDF-");
    if (marker != ByteView::npos && versionAfter(postScript + 11 + marker + 4)) {
      return true;
    }
  }
  return false;
}

void TPDFDocument::ReadCrossReferences(bool& success) {
  TPDFXRefReader reader(fileBytes_);
  reader.SetEntryHandler([this](int32_t number, int64_t second, char letter, int64_t third) {
    if (number < 0 || number > kMaxObjectNumber) {
      return;
    }
    highestObjectNumber_ = std::max(highestObjectNumber_, number);
    if (letter != 'n' && letter != 'c') {
      return;
    }
    // Sections arrive newest first: the first in-use entry of a number wins, and free entries
    // do not hide older in-use ones.
    if (!seenNumbers_.Add(number)) {
      return;
    }
    if (static_cast<int64_t>(entries_.size()) >= entryLimit_) {
      throw EParvellError("More cross-reference entries than the file can hold");
    }
    TEntry entry;
    entry.objectNumber = number;
    entry.inUse = true;
    if (letter == 'n') {
      entry.generation = static_cast<int32_t>(std::clamp<int64_t>(
          third, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
      entry.offset = second;
    } else {
      entry.compressed = true;
      entry.objectStreamNumber = static_cast<int32_t>(
          std::clamp<int64_t>(second, -1, std::numeric_limits<int32_t>::max()));
      entry.objectStreamIndex =
          static_cast<int32_t>(std::clamp<int64_t>(third, -1, std::numeric_limits<int32_t>::max()));
    }
    entries_.push_back(entry);
  });
  reader.SetTrailerHandler([this](const ByteString& text) {
    // Only the newest trailer counts. A cross-reference stream dictionary serving as trailer
    // loses the entries that describe the stream itself.
    if (trailerSeen_) {
      return;
    }
    trailerSeen_ = true;
    if (auto* dictionary = PDFCast<TPDFDictionary>(store_.ParseText(text))) {
      DropCrossReferenceKeys(*dictionary);
      trailer_ = dictionary;
    }
  });
  reader.SetSectionHandler([this](int64_t offset) {
    if (offset > 0) {
      sectionOffsets_.push_back(offset);
    } else {
      std::replace(sectionOffsets_.begin(), sectionOffsets_.end(), -offset, int64_t{0});
    }
  });
  entries_.reserve(1000);
  success = reader.ReadSection(reader.FindStartXref()) == 1;
}

// Some writers number the table from 1 instead of 0, so that the free head counts as object 1 and
// every object is numbered one too high; the file then holds "1 0 obj" where object 2 should be.
void TPDFDocument::RepairOffByOne() {
  if (entries_.empty() || entries_.front().objectNumber != 2) {
    return;
  }
  const auto* size = PDFCast<TPDFNumeric>(trailer_->Get("Size", true));
  if (size == nullptr || size->Value() != static_cast<double>(entries_.size() + 1)) {
    return;
  }
  const int64_t offset = entries_.front().offset;
  if (offset < 0 ||
      ByteView(fileBytes_).substr(std::min<size_t>(offset, fileBytes_.size()), 7) != "1 0 obj") {
    return;
  }
  for (TEntry& entry : entries_) {
    --entry.objectNumber;
  }
}

// Each object's text runs from its offset to the next larger offset of any object or section, or
// to the end of the file.
void TPDFDocument::BuildObjectRanges() {
  struct TMark {
    int64_t offset;
    int32_t entry;  // -1 for a section start
  };
  std::vector<TMark> marks;
  marks.reserve(sectionOffsets_.size() + entries_.size());
  for (const int64_t offset : sectionOffsets_) {
    marks.push_back({offset, -1});
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].inUse) {
      marks.push_back({entries_[i].offset, static_cast<int32_t>(i)});
    }
  }
  std::stable_sort(marks.begin(), marks.end(),
                   [](const TMark& a, const TMark& b) { return a.offset < b.offset; });
  // Two entries at the same offset both end at the next larger one: at most one of them is right,
  // and its text must not be cut to nothing by the other.
  size_t nextLarger = 0;
  for (size_t i = 0; i < marks.size(); ++i) {
    if (marks[i].entry < 0) {
      continue;
    }
    const TEntry& entry = entries_[static_cast<size_t>(marks[i].entry)];
    if (entry.generation < 0) {
      continue;
    }
    nextLarger = std::max(nextLarger, i + 1);
    while (nextLarger < marks.size() && marks[nextLarger].offset <= marks[i].offset) {
      ++nextLarger;
    }
    const int64_t end = nextLarger < marks.size() ? marks[nextLarger].offset : fileSize_;
    TPDFIndObj& item = objects_.emplace_back(*this, entry.objectNumber, entry.generation);
    item.offset_ = entry.offset;
    item.length_ = std::max<int64_t>(end - entry.offset, 0);
    item.compressed_ = entry.compressed;
    item.objectStreamNumber_ = entry.objectStreamNumber;
    item.objectStreamIndex_ = entry.objectStreamIndex;
  }
  BuildNumberIndex();
}

void TPDFDocument::BuildNumberIndex() {
  numberIndex_.clear();
  numberIndex_.reserve(objects_.size());
  largestObjectNumber_ = 0;
  for (size_t i = 0; i < objects_.size(); ++i) {
    numberIndex_.emplace_back(objects_[i].objectNumber_, static_cast<int32_t>(i));
    largestObjectNumber_ = std::max(largestObjectNumber_, objects_[i].objectNumber_);
  }
  std::sort(numberIndex_.begin(), numberIndex_.end());
  // A number with two objects (a rebuilt table's compressed definition appended after an older
  // direct one) keeps the later.
  size_t kept = 0;
  for (size_t i = 0; i < numberIndex_.size(); ++i) {
    if (i + 1 < numberIndex_.size() && numberIndex_[i + 1].first == numberIndex_[i].first) {
      continue;
    }
    numberIndex_[kept++] = numberIndex_[i];
  }
  numberIndex_.resize(kept);
}

bool TPDFDocument::ParseDocument() {
  return LoadDocument(false);
}

// One load: through the cross-references, or with `rebuild` through the object table of the
// repair scan.
bool TPDFDocument::LoadDocument(bool rebuild) {
  ClearLoadState();
  noPageTree_ = false;
  needsPassword_ = false;
  fileSize_ = static_cast<int64_t>(fileBytes_.size());
  entryLimit_ = kEntryAllowance + kEntriesPerFileByte * fileSize_;
  version_.clear();
  if (!CheckHeader()) {
    return false;
  }
  if (rebuild) {
    rebuilt_ = true;
    InstallScannedObjects();
  } else {
    bool success = false;
    ReadCrossReferences(success);
    RepairOffByOne();
    BuildObjectRanges();
    // The entry table has served its purpose once every object has its TPDFIndObj.
    std::vector<TEntry>().swap(entries_);
    if (!success) {
      return false;
    }
  }

  // Security hook: a supplied password decrypts the whole document at once. Without one, the
  // empty password is tried now, before the page tree is built, so that object streams read for
  // the catalog and the page tree are decrypted first (they keep the cache they get on first use).
  if (openPassword_) {
    AcceptPassword(*openPassword_);
    DecryptDocument();
  } else if (EncryptionState() == TEncryptionState::Standard) {
    AcceptPassword("");
  }
  // Object streams are read only now, so that they are decrypted with the password accepted.
  if (rebuild) {
    AddScannedCompressedObjects();
    ChooseScannedRoot();
  }

  TPDFDictionary* root = PagesRoot();
  if (root != nullptr) {
    InstallPageTree(root);
  }
  // A page tree that claims pages but leads to none (its kids lost, missing or looping), or no
  // page tree at all in a rebuilt table: the pages are the page objects found in the file. A tree
  // that claims no page keeps its count (a document without pages).
  const bool lost =
      root != nullptr ? pageTree_->TotalPages() > 0 && pageTree_->FindPage(1) == nullptr : rebuild;
  if (lost) {
    if (TPDFDictionary* scanned = ScannedPagesRoot()) {
      root = scanned;
      InstallPageTree(root);
    }
  }
  if (root == nullptr) {
    noPageTree_ = true;
    // A catalog or page tree inside an object stream cannot be read without the password: the
    // document needs a user password rather than lacking a page tree.
    needsPassword_ =
        EncryptionState() == TEncryptionState::Standard && !Security().PasswordAccepted();
    return false;
  }
  DetectLinearization();
  return true;
}

void TPDFDocument::InstallPageTree(TPDFDictionary* root) {
  // The tree selects its first page as it is made.
  auto tree = std::make_unique<TPDFPageTree>(root, store_);
  tree->SetClosureHandler([this](int32_t number) { LoadObjectClosure(number); });
  pageTree_ = std::move(tree);
}

// A linearized file starts with its linearization dictionary; its hints are of no use here, so
// the dictionary is emptied.
void TPDFDocument::DetectLinearization() {
  const ByteView head = ByteView(fileBytes_).substr(0, 1024);
  if (head.find("/Linearized") == ByteView::npos) {
    return;
  }
  const size_t obj = head.find(" obj");
  if (obj == ByteView::npos) {
    return;
  }
  // "n g obj": step back over the generation and the blanks to the object number.
  size_t at = obj;
  while (at > 0 && IsDigit(head[at - 1])) {
    --at;
  }
  while (at > 0 && IsWhiteSpace(head[at - 1])) {
    --at;
  }
  const size_t end = at;
  while (at > 0 && IsDigit(head[at - 1])) {
    --at;
  }
  if (at == end || end - at > 9) {
    return;
  }
  const int32_t number = std::stoi(ByteString(head.substr(at, end - at)));
  if (auto* dictionary = PDFCast<TPDFDictionary>(LookupObject(number))) {
    if (dictionary->IndexOf("Linearized") >= 0) {
      linearized_ = true;
      dictionary->Clear();
    }
  }
}

TPDFIndObj* TPDFDocument::FindEntry(int32_t objectNumber) {
  const auto found = std::lower_bound(numberIndex_.begin(), numberIndex_.end(),
                                      std::make_pair(objectNumber, int32_t{-1}));
  if (found == numberIndex_.end() || found->first != objectNumber) {
    return nullptr;
  }
  return &objects_[static_cast<size_t>(found->second)];
}

TPDFObject* TPDFDocument::LookupObject(int32_t objectNumber) {
  TPDFIndObj* item = FindEntry(objectNumber);
  return item != nullptr ? LoadIndObj(*item) : nullptr;
}

TPDFObject* TPDFDocument::LoadIndObj(TPDFIndObj& item) {
  if (item.loaded_) {
    return item.object_;
  }
  if (loadDepth_ >= kMaxLoadDepth) {
    return nullptr;
  }
  TDepthGuard guard(loadDepth_);
  // Marked first: a load that leads back to this object (a /Length referring to its own stream,
  // an object stream said to contain itself) finds no object instead of recursing.
  item.loaded_ = true;
  TPDFObject* object = nullptr;
  if (item.compressed_) {
    const ByteString text = CompressedObjectText(item);
    object = ParseObjectText(item.objectNumber_, item.generation_, text);
    // The object stream was decrypted as a whole.
    item.decrypted_ = true;
  } else {
    if (item.offset_ > 0 && item.offset_ < fileSize_) {
      const ByteView text =
          ByteView(fileBytes_)
              .substr(static_cast<size_t>(item.offset_), static_cast<size_t>(item.length_));
      object = ParseObjectText(item.objectNumber_, item.generation_, text);
    }
    if (object == nullptr) {
      object = LoadFromScan(item);
    }
  }
  if (object == nullptr) {
    object = store_.NewNull();
  }
  object->MarkIndirect(item.objectNumber_, item.generation_);
  item.object_ = object;
  return object;
}

// "n g obj" and the object; a dictionary followed by "stream" becomes a stream. Text that does not
// start with this object's numbers and "obj" gives nullptr.
TPDFObject* TPDFDocument::ParseObjectText(int32_t objectNumber, int32_t objectGeneration,
                                          ByteView text) {
  size_t at = 0;
  while (at < text.size() && !IsDigit(text[at]) && text[at] != '.') {
    ++at;
  }
  double number = 0.0;
  double generation = 0.0;
  if (!ReadNumberText(text, at, number) || number != objectNumber) {
    return nullptr;
  }
  SkipWhiteSpace(text, at);
  if (!ReadNumberText(text, at, generation) || generation != objectGeneration) {
    return nullptr;
  }
  SkipWhiteSpace(text, at);
  if (text.substr(at, 3) != "obj") {
    return nullptr;
  }
  at += 3;
  if (at < text.size() && !IsWhiteSpace(text[at]) && !IsDelimiter(text[at])) {
    return nullptr;
  }
  size_t used = 0;
  TPDFObject* object = store_.ParseTextAt(text.substr(at), used);
  auto* dictionary = PDFCast<TPDFDictionary>(object);
  if (dictionary == nullptr) {
    return object;
  }

  // Stream data: after "stream" and its line end, /Length bytes, checked against "endstream".
  const size_t dictionaryEnd = at + used;
  if (text.find("stream") == ByteView::npos || text.size() - dictionaryEnd < 13) {
    return object;
  }
  const size_t keyword = text.find("stream", dictionaryEnd);
  if (keyword == ByteView::npos) {
    return object;
  }
  size_t start = keyword + 6;
  while (start < text.size() && IsStreamPadding(text[start])) {
    ++start;
  }
  if (start < text.size() && text[start] == '\r') {
    ++start;
    if (start < text.size() && text[start] == '\n') {
      ++start;
    }
  } else if (start < text.size() && text[start] == '\n') {
    ++start;
  } else {
    return object;
  }
  int64_t length = 0;
  TPDFObject* lengthValue = dictionary->Get("Length", false);
  if (const auto* reference = PDFCast<TPDFIndRef>(lengthValue)) {
    TPDFIndObj* target = FindEntry(reference->ReferencedNumber());
    lengthValue = target != nullptr ? LoadIndObj(*target) : nullptr;
  }
  if (const auto* number = PDFCast<TPDFNumeric>(lengthValue)) {
    // A negative length is no length: the data then runs up to "endstream".
    length = std::max<int64_t>(number->IntValue(), 0);
  } else {
    return object;
  }
  if (length > static_cast<int64_t>(text.size() - start)) {
    // Too long: "endstream" cannot follow; the object stays a dictionary.
    return object;
  }
  size_t check = start + static_cast<size_t>(length);
  while (check < text.size() && IsStreamPadding(text[check])) {
    ++check;
  }
  if (check < text.size() && text[check] == '\r') {
    ++check;
  }
  if (check < text.size() && text[check] == '\n') {
    ++check;
  }
  if (text.substr(check, 9) != "endstream") {
    // Too short: the data runs on to "endstream".
    const size_t end = text.find("endstream", check);
    if (end == ByteView::npos) {
      return object;
    }
    length += static_cast<int64_t>(end - check);
  }
  TPDFStream* stream =
      store_.NewStream(ByteString(text.substr(start, static_cast<size_t>(length))));
  stream->Dictionary().CopyFrom(*dictionary);
  stream->Dictionary().PutName("Length", store_.NewNumber(static_cast<double>(length)));
  return stream;
}

ByteString TPDFDocument::CompressedObjectText(const TPDFIndObj& item) {
  ByteString text = ObjectHeader(item.objectNumber_, item.generation_) + "null\rendobj";
  auto* stream = PDFCast<TPDFStream>(LookupObject(item.objectStreamNumber_));
  if (stream == nullptr || stream->Dictionary().TypeName() != "ObjStm") {
    return text;
  }
  const TPDFObjectStream* cache = ObjectStreamCache(*stream);
  const int64_t index = item.objectStreamIndex_;
  if (cache == nullptr || cache->first <= 0 || cache->count <= 0 || index < 0 ||
      index >= cache->count || cache->pairs->Count() < 2 * int64_t{cache->count}) {
    return text;
  }
  if (PairItem(*cache->pairs, 2 * index) != item.objectNumber_) {
    return text;
  }
  const auto dataSize = static_cast<int64_t>(cache->decodedData.size());
  const int64_t begin = int64_t{cache->first} + PairItem(*cache->pairs, 2 * index + 1);
  const int64_t end = index + 1 < cache->count
                          ? int64_t{cache->first} + PairItem(*cache->pairs, 2 * index + 3)
                          : dataSize;
  const int64_t from = std::clamp<int64_t>(begin, 0, dataSize);
  const int64_t to = std::clamp<int64_t>(end, from, dataSize);
  return ObjectHeader(item.objectNumber_, item.generation_) +
         cache->decodedData.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

TPDFObjectStream* TPDFDocument::ObjectStreamCache(TPDFStream& stream) {
  if (stream.ObjectStreamCache() != nullptr) {
    return stream.ObjectStreamCache();
  }
  // Security hook: an object stream of an encrypted document is decrypted before it is decoded.
  if (EncryptionState() == TEncryptionState::Standard && Security().PasswordAccepted()) {
    TPDFIndObj* owner = FindEntry(stream.ObjectNumber());
    if (owner != nullptr && !owner->decrypted_) {
      Security().AcceptPassword(ByteView(Security().AcceptedPassword()).substr(1));
      Security().DecryptObject(stream, owner->objectNumber_, owner->generation_);
      owner->decrypted_ = true;
    }
  }
  auto cache = std::make_unique<TPDFObjectStream>();
  const TPDFDictionary& dictionary = stream.Dictionary();
  cache->first = dictionary.GetInteger("First", 0);
  cache->count = dictionary.GetInteger("N", 0);
  cache->decodedData = DecodeStreamFilters(stream);
  const size_t headLength =
      static_cast<size_t>(std::clamp<int64_t>(cache->first, 0, cache->decodedData.size()));
  ByteString pairText = "[ ";
  pairText.append(cache->decodedData, 0, headLength);
  pairText += " ]";
  cache->pairs = PDFCast<TPDFArray>(store_.ParseText(pairText));
  if (cache->pairs == nullptr) {
    cache->pairs = store_.NewArray();
  }
  TPDFObjectStream* result = cache.get();
  objectStreams_.push_back(std::move(cache));
  stream.SetObjectStreamCache(result);
  return result;
}

const TPDFRepairScan& TPDFDocument::RepairScan() {
  if (!repairScan_) {
    repairScan_ = std::make_unique<TPDFRepairScan>(fileBytes_, kMaxObjectNumber);
  }
  return *repairScan_;
}

// An entry whose offset does not lead to its object's header (a producer's wrong offset, bytes
// inserted or lost in front of the object): the object is taken from where the scan found it.
TPDFObject* TPDFDocument::LoadFromScan(TPDFIndObj& item) {
  if (rebuilt_) {
    return nullptr;
  }
  const TPDFRepairScan::TObject* found = RepairScan().Find(item.objectNumber_);
  if (found == nullptr ||
      (found->offset == item.offset_ && found->generation == item.generation_)) {
    return nullptr;
  }
  const ByteView text =
      ByteView(fileBytes_)
          .substr(static_cast<size_t>(found->offset), static_cast<size_t>(found->length));
  TPDFObject* object = ParseObjectText(found->number, found->generation, text);
  if (object != nullptr) {
    // The file's own generation counts, also for the object's decryption key.
    item.generation_ = found->generation;
    item.offset_ = found->offset;
    item.length_ = found->length;
  }
  return object;
}

// The object table from the scan: one object per number, its text up to the next header or
// trailer. The trailer is the last trailer (or cross-reference stream) dictionary that names a
// catalog, else the last one at all, else empty.
void TPDFDocument::InstallScannedObjects() {
  const TPDFRepairScan& scan = RepairScan();
  for (const TPDFRepairScan::TObject& found : scan.Objects()) {
    highestObjectNumber_ = std::max(highestObjectNumber_, found.number);
    TPDFIndObj& item = objects_.emplace_back(*this, found.number, found.generation);
    item.offset_ = found.offset;
    item.length_ = found.length;
  }
  BuildNumberIndex();
  const auto text = [&](const TPDFRepairScan::TTrailer& trailer) {
    return ByteView(fileBytes_)
        .substr(static_cast<size_t>(trailer.offset), static_cast<size_t>(trailer.length));
  };
  std::optional<TPDFRepairScan::TTrailer> chosen;
  TPDFStructure scratch;
  for (const TPDFRepairScan::TTrailer& trailer : LastItems(scan.Trailers(), kRootCandidates)) {
    scratch.Reset();
    const auto* dictionary = PDFCast<TPDFDictionary>(scratch.ParseText(text(trailer)));
    if (dictionary == nullptr) {
      continue;
    }
    if (!chosen) {
      chosen = trailer;
    }
    if (dictionary->IndexOf("Root") >= 0) {
      chosen = trailer;
      break;
    }
  }
  if (chosen) {
    if (auto* dictionary = PDFCast<TPDFDictionary>(store_.ParseText(text(*chosen)))) {
      DropCrossReferenceKeys(*dictionary);
      trailer_ = dictionary;
    }
  }
}

// The objects of every object stream the scan met, in file order: a later object stream, or a
// later direct definition, wins. Object streams never hold object streams, so a pair table that
// lists one (itself, say) is not followed there.
void TPDFDocument::AddScannedCompressedObjects() {
  const TPDFRepairScan& scan = RepairScan();
  const std::unordered_set<int32_t> streamNumbers(scan.ObjectStreams().begin(),
                                                  scan.ObjectStreams().end());
  std::unordered_set<int32_t> read;
  bool added = false;
  for (const int32_t number : scan.ObjectStreams()) {
    if (!read.insert(number).second) {
      continue;
    }
    TPDFIndObj* owner = FindEntry(number);
    if (owner == nullptr) {
      continue;
    }
    auto* stream = PDFCast<TPDFStream>(LoadIndObj(*owner));
    if (stream == nullptr || stream->Dictionary().TypeName() != "ObjStm") {
      continue;
    }
    const TPDFObjectStream* cache = ObjectStreamCache(*stream);
    const int64_t count = std::min<int64_t>(cache->count, cache->pairs->Count() / 2);
    for (int64_t index = 0; index < count; ++index) {
      const int64_t member = PairItem(*cache->pairs, 2 * index);
      if (member <= 0 || member > kMaxObjectNumber ||
          streamNumbers.contains(static_cast<int32_t>(member))) {
        continue;
      }
      const TPDFIndObj* direct = FindEntry(static_cast<int32_t>(member));
      if (direct != nullptr && direct->offset_ > owner->offset_) {
        continue;
      }
      TPDFIndObj& item = objects_.emplace_back(*this, static_cast<int32_t>(member), 0);
      // The object stream's place orders it against other definitions.
      item.offset_ = owner->offset_;
      item.compressed_ = true;
      item.objectStreamNumber_ = number;
      item.objectStreamIndex_ = static_cast<int32_t>(index);
      highestObjectNumber_ = std::max(highestObjectNumber_, static_cast<int32_t>(member));
      added = true;
    }
  }
  if (added) {
    BuildNumberIndex();
  }
}

bool TPDFDocument::UsableCatalog(TPDFObject* object) {
  const auto* catalog = PDFCast<TPDFDictionary>(object);
  return catalog != nullptr && PDFCast<TPDFDictionary>(catalog->Get("Pages", true)) != nullptr;
}

// The catalog of a rebuilt table: the trailer's /Root when it leads to a page tree, else that of
// an earlier trailer, else the last object that says it is a catalog, else a new catalog over the
// last page tree root found.
void TPDFDocument::ChooseScannedRoot() {
  if (UsableCatalog(trailer_->Get("Root", true))) {
    return;
  }
  const auto useRoot = [&](int32_t number) {
    const TPDFIndObj* item = FindEntry(number);
    trailer_->PutName("Root", store_.NewRef(number, item != nullptr ? item->generation_ : 0));
  };
  const TPDFRepairScan& scan = RepairScan();
  TPDFStructure scratch;
  for (const TPDFRepairScan::TTrailer& trailer : LastItems(scan.Trailers(), kRootCandidates)) {
    scratch.Reset();
    const auto* dictionary = PDFCast<TPDFDictionary>(scratch.ParseText(
        ByteView(fileBytes_)
            .substr(static_cast<size_t>(trailer.offset), static_cast<size_t>(trailer.length))));
    const auto* root =
        dictionary != nullptr ? PDFCast<TPDFIndRef>(dictionary->Get("Root", false)) : nullptr;
    if (root != nullptr && UsableCatalog(LookupObject(root->ReferencedNumber()))) {
      useRoot(root->ReferencedNumber());
      return;
    }
  }
  for (const int32_t number : LastItems(scan.Catalogs(), kRootCandidates)) {
    if (UsableCatalog(LookupObject(number))) {
      useRoot(number);
      return;
    }
  }
  // Catalogs kept in object streams: only the compressed objects need looking at.
  for (auto at = numberIndex_.rbegin(); at != numberIndex_.rend(); ++at) {
    TPDFIndObj& item = objects_[static_cast<size_t>(at->second)];
    if (!item.compressed_) {
      continue;
    }
    TPDFObject* object = LoadIndObj(item);
    const auto* dictionary = PDFCast<TPDFDictionary>(object);
    if (dictionary != nullptr && dictionary->TypeName() == "Catalog" && UsableCatalog(object)) {
      useRoot(item.objectNumber_);
      return;
    }
  }
  for (const int32_t number : LastItems(scan.PageTreeRoots(), kRootCandidates)) {
    const auto* node = PDFCast<TPDFDictionary>(LookupObject(number));
    if (node == nullptr || node->TypeName() != "Pages" ||
        PDFCast<TPDFArray>(node->Get("Kids", true)) == nullptr) {
      continue;
    }
    const TPDFIndObj* item = FindEntry(number);
    TPDFDictionary* catalog = store_.NewDictionary();
    catalog->PutName("Type", store_.SharedName("Catalog"));
    catalog->PutName("Pages", store_.NewRef(number, item != nullptr ? item->generation_ : 0));
    trailer_->PutName("Root", AddObjectRef(*catalog));
    return;
  }
}

// A new page tree node over the objects the scan found with /Type /Page (a page written as a
// stream counts), in file order, made the catalog's /Pages; nullptr when there are none.
TPDFDictionary* TPDFDocument::ScannedPagesRoot() {
  std::vector<int32_t> pages;
  std::unordered_set<int32_t> seen;
  for (const int32_t number : RepairScan().Pages()) {
    if (!seen.insert(number).second) {
      continue;
    }
    TPDFObject* object = LookupObject(number);
    const auto* page = PDFCast<TPDFDictionary>(object);
    if (const auto* stream = PDFCast<TPDFStream>(object)) {
      page = &stream->Dictionary();
    }
    if (page != nullptr && page->TypeName() == "Page") {
      pages.push_back(number);
    }
  }
  if (pages.empty()) {
    return nullptr;
  }
  TPDFDictionary* root = store_.NewDictionary();
  root->PutName("Type", store_.SharedName("Pages"));
  TPDFArray* kids = store_.NewArray();
  kids->Reserve(static_cast<int32_t>(pages.size()));
  for (const int32_t number : pages) {
    kids->Append(store_.NewRef(number, FindEntry(number)->generation_));
  }
  root->PutName("Kids", kids);
  root->PutName("Count", store_.NewNumber(static_cast<double>(pages.size())));
  Catalog()->PutName("Pages", AddObjectRef(*root));
  return root;
}

TPDFDictionary* TPDFDocument::Catalog() {
  if (auto* catalog = PDFCast<TPDFDictionary>(trailer_->Get("Root", true))) {
    return catalog;
  }
  TPDFDictionary* catalog = store_.NewDictionary();
  trailer_->PutName("Root", AddObjectRef(*catalog));
  return catalog;
}

TPDFDictionary* TPDFDocument::PagesRoot() {
  return PDFCast<TPDFDictionary>(Catalog()->Get("Pages", true));
}

TPDFDictionary* TPDFDocument::InfoDictionary() {
  if (auto* info = PDFCast<TPDFDictionary>(trailer_->Get("Info", true))) {
    return info;
  }
  TPDFDictionary* info = store_.NewDictionary();
  trailer_->PutName("Info", AddObjectRef(*info));
  return info;
}

TPDFIndObj& TPDFDocument::AddObject(TPDFObject& object) {
  auto* size = PDFCast<TPDFNumeric>(trailer_->Get("Size", false));
  if (size == nullptr) {
    size = store_.NewNumber(1);
    trailer_->PutName("Size", size);
  }
  if (largestObjectNumber_ >= std::numeric_limits<int32_t>::max() - 1) {
    throw EParvellError("No object number left for a new object");
  }
  const int32_t number = largestObjectNumber_ + 1;
  TPDFIndObj& item = objects_.emplace_back(*this, number, 0);
  item.loaded_ = true;
  item.object_ = &object;
  // Made here, never encrypted.
  item.decrypted_ = true;
  object.MarkIndirect(number, 0);
  // The new number is the largest: appending keeps the index sorted.
  numberIndex_.emplace_back(number, static_cast<int32_t>(objects_.size() - 1));
  largestObjectNumber_ = number;
  size->SetValue(static_cast<double>(number) + 1.0);
  return item;
}

TPDFIndRef* TPDFDocument::AddObjectRef(TPDFObject& object) {
  const TPDFIndObj& item = AddObject(object);
  return store_.NewRef(item.ObjectNumber(), item.Generation());
}

void TPDFDocument::BuildBlankDocument() {
  ResetDocument();
  noPageTree_ = false;
  version_ = "1.4";
  TPDFDictionary* catalog = store_.NewDictionary();
  catalog->PutName("Type", store_.NewName("Catalog"));
  trailer_->PutName("Root", AddObjectRef(*catalog));
  TPDFDictionary* pages = store_.NewDictionary();
  TPDFIndRef* pagesReference = AddObjectRef(*pages);
  catalog->PutName("Pages", pagesReference);
  TPDFDictionary* page = store_.NewDictionary();
  TPDFIndRef* pageReference = AddObjectRef(*page);

  pages->PutName("Type", store_.SharedName("Pages"));
  pages->PutName("Count", store_.NewNumber(1));
  TPDFArray* kids = store_.NewArray();
  kids->Append(pageReference);
  pages->PutName("Kids", kids);

  const double box[4] = {0.0, 0.0, 612.0, 792.0};
  page->PutName("Type", store_.SharedName("Page"));
  page->PutName("Parent", store_.NewRef(pagesReference->ReferencedNumber(), 0));
  page->PutName("MediaBox", store_.NewRealArray(box, 3));
  page->PutName("CropBox", store_.NewRealArray(box, 3));
  TPDFDictionary* resources = store_.NewDictionary();
  TPDFArray* procSet = store_.NewArray();
  for (const ByteView name : {"PDF", "Text", "ImageB", "ImageC", "ImageI"}) {
    procSet->Append(store_.SharedName(name));
  }
  resources->PutName("ProcSet", procSet);
  page->PutName("Resources", resources);

  trailer_->PutName("Info", AddObjectRef(*store_.NewDictionary()));

  // A document identifier from the time of creation.
  char timeText[64] = {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(timeText, sizeof timeText, "%Y-%m-%d %H:%M:%S", &local);
  const ByteString digest = Md5Digest(timeText);
  TPDFArray* id = store_.NewArray();
  id->Append(store_.NewString(digest, TPDFStringMode::Hexadecimal));
  id->Append(store_.NewString(digest, TPDFStringMode::Hexadecimal));
  trailer_->PutName("ID", id);

  InstallPageTree(PagesRoot());
}

TPDFSecurityHandler& TPDFDocument::Security() {
  if (!security_) {
    security_ = TPDFSecurityHandler::Create(trailer_);
  }
  return *security_;
}

TEncryptionState TPDFDocument::EncryptionState() {
  return Security().EncryptionState();
}

bool TPDFDocument::AcceptPassword(ByteView password) {
  return Security().AcceptPassword(password);
}

bool TPDFDocument::DecryptDocument() {
  TPDFSecurityHandler& security = Security();
  if (security.EncryptionState() != TEncryptionState::Standard || !security.PasswordAccepted()) {
    return false;
  }
  // Sets the file key again from the accepted password.
  security.AcceptPassword(ByteView(security.AcceptedPassword()).substr(1));
  const int32_t encryptNumber = security.EncryptObjectNumber();
  // Index loop: loading may add nothing, but the deque is never walked by iterator while in use.
  const size_t count = objects_.size();
  for (size_t i = 0; i < count; ++i) {
    TPDFIndObj& item = objects_[i];
    if (item.compressed_ || item.decrypted_) {
      continue;
    }
    // The encryption dictionary's own strings are not encrypted.
    if (encryptNumber != 0 && item.objectNumber_ == encryptNumber) {
      item.decrypted_ = true;
      continue;
    }
    try {
      if (TPDFObject* object = LoadIndObj(item)) {
        security.DecryptObject(*object, item.objectNumber_, item.generation_);
      }
    } catch (const std::exception&) {
      // An object that fails to decrypt is skipped.
    }
    item.decrypted_ = true;
  }
  TPDFObject* encrypt = trailer_->Get("Encrypt", false);
  trailer_->Remove("Encrypt");
  if (const auto* reference = PDFCast<TPDFIndRef>(encrypt)) {
    const int32_t number = reference->ReferencedNumber();
    const TPDFIndObj* item = FindEntry(number);
    if (item != nullptr && PDFCast<TPDFDictionary>(item->object_) != nullptr) {
      numberIndex_.erase(std::lower_bound(numberIndex_.begin(), numberIndex_.end(),
                                          std::make_pair(number, int32_t{-1})));
    }
  }
  // Read the (now absent) encryption again: the state becomes 0.
  security_.reset();
  return true;
}

void TPDFDocument::LoadObjectClosure(int32_t objectNumber) {
  const bool decrypt =
      EncryptionState() == TEncryptionState::Standard && Security().PasswordAccepted();
  std::vector<int32_t> pending{objectNumber};
  std::unordered_set<int32_t> seen;
  std::vector<TPDFObject*> members;
  std::unordered_set<const TPDFObject*> walked;
  while (!pending.empty()) {
    const int32_t number = pending.back();
    pending.pop_back();
    if (!seen.insert(number).second) {
      continue;
    }
    TPDFIndObj* item = FindEntry(number);
    if (item == nullptr) {
      continue;
    }
    TPDFObject* object = LoadIndObj(*item);
    if (object == nullptr) {
      continue;
    }
    if (decrypt && !item->decrypted_) {
      try {
        Security().DecryptObject(*object, item->objectNumber_, item->generation_);
      } catch (const std::exception&) {
        // As in DecryptDocument: the object stays as it is.
      }
      item->decrypted_ = true;
    }
    // Every reference inside the object, containers walked once each.
    members.assign(1, object);
    while (!members.empty()) {
      TPDFObject* member = members.back();
      members.pop_back();
      if (member == nullptr || !walked.insert(member).second) {
        continue;
      }
      if (const auto* reference = PDFCast<TPDFIndRef>(member)) {
        pending.push_back(reference->ReferencedNumber());
      } else if (const auto* array = PDFCast<TPDFArray>(member)) {
        const auto items = array->Items();
        members.insert(members.end(), items.begin(), items.end());
      } else if (const auto* dictionary = PDFCast<TPDFDictionary>(member)) {
        for (int32_t i = 0; i < dictionary->Count(); ++i) {
          members.push_back(dictionary->EntryAt(i).value);
        }
      } else if (const auto* stream = PDFCast<TPDFStream>(member)) {
        members.push_back(&stream->Dictionary());
      }
    }
  }
}
