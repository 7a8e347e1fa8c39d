/*
 * Supplies the bodies of the string list, the byte streams and the integer set declared in the
 * header. String-list lookups all go through Compare, and a sorted list uses Find's binary search
 * for both IndexOf and AddEntry, so Compare must stay a consistent total order. The streams
 * implement only Read, Write, Seek and Size; ReadAll, WriteBytes and Position in the base class
 * are built on those four calls. The integer set splits each value into a page number and a flag
 * slot.
 */
#include "objects/ParvellExtra.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// Folds only ASCII a to z, so bytes of multi-byte characters are compared unchanged.
inline unsigned char FoldCase(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// A function-local static, so the reference Strings returns for an index outside the range stays
// valid after the call.
const ByteString& EmptyText() {
  static const ByteString empty;
  return empty;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TParvellStringList

int TParvellStringList::Compare(ByteView a, ByteView b) const {
  // Bytes are compared as unsigned values; when one text is a prefix of the other, the shorter
  // sorts first. For example, case-insensitive "ab" against "ABC" matches in both common bytes and
  // answers -1.
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (!caseSensitive_) {
      x = FoldCase(x);
      y = FoldCase(y);
    }
    if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  if (a.size() == b.size()) {
    return 0;
  }
  return a.size() < b.size() ? -1 : 1;
}

// IndexOf calls Find and Find calls IndexOf, but each call takes the branch for the other
// sortedness, so they never recurse without end.
bool TParvellStringList::Find(ByteView text, int32_t& index) const {
  if (!sorted_) {
    index = IndexOf(text);
    if (index < 0) {
      index = Count();
      return false;
    }
    return true;
  }
  // Lower bound: the first entry not below text, so duplicates answer their first occurrence.
  int32_t low = 0;
  // Example: entries a, b, b, c and text b. Middle 2 is not below b, so high becomes 2; middle 1
  // gives high 1; middle 0 is below b, so low becomes 1. The answer is index 1, found.
  int32_t high = Count();
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (Compare(entries_[static_cast<size_t>(middle)].text, text) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  index = low;
  return low < Count() && Compare(entries_[static_cast<size_t>(low)].text, text) == 0;
}

// On an unsorted list this returns the first match in insertion order; on a sorted list it returns
// the first of any equal entries.
int32_t TParvellStringList::IndexOf(ByteView text) const {
  if (sorted_) {
    int32_t index = 0;
    return Find(text, index) ? index : -1;
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (Compare(entries_[i].text, text) == 0) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

int32_t TParvellStringList::AddEntry(ByteView text, void* object, TOwner owner) {
  // An unsorted list always appends. In the sorted list a, b, b, c with duplicates accepted, a new
  // b first finds index 1, then steps past both equals and goes in at 3.
  int32_t index = Count();
  if (sorted_) {
    const bool found = Find(text, index);
    if (found && !acceptDuplicates_) {
      return index;  // `owner` frees an object handed over with the ignored duplicate
    }
    if (found) {
      // Duplicates go after their equals, keeping the order of addition.
      while (index < Count() && Compare(entries_[static_cast<size_t>(index)].text, text) == 0) {
        ++index;
      }
    }
  }
  TEntry entry;
  entry.text.assign(text);
  entry.object = object;
  entry.owner = std::move(owner);
  entries_.insert(entries_.begin() + index, std::move(entry));
  return index;
}

int32_t TParvellStringList::Add(ByteView text, void* object) {
  // The no-op deleter keeps the pointer unowned, so removing the entry never frees it.
  return AddEntry(text, object, TOwner(nullptr, [](void*) {}));
}

void TParvellStringList::Insert(int32_t index, ByteView text, void* object) {
  index = std::clamp(index, 0, Count());
  TEntry entry;
  entry.text.assign(text);
  entry.object = object;
  entries_.insert(entries_.begin() + index, std::move(entry));
  // No comparison is made, so the list cannot know whether the order still holds and drops its
  // sorted flag.
  sorted_ = false;
}

void TParvellStringList::Delete(int32_t index) {
  if (InRange(index)) {
    entries_.erase(entries_.begin() + index);
  }
}

void TParvellStringList::Clear() {
  entries_.clear();
}

const ByteString& TParvellStringList::Strings(int32_t index) const {
  return InRange(index) ? entries_[static_cast<size_t>(index)].text : EmptyText();
}

// Changing a text may break the order of a sorted list, which then counts as unsorted.
void TParvellStringList::SetString(int32_t index, ByteView text) {
  if (InRange(index)) {
    entries_[static_cast<size_t>(index)].text.assign(text);
    sorted_ = false;
  }
}

void* TParvellStringList::Objects(int32_t index) const {
  return InRange(index) ? entries_[static_cast<size_t>(index)].object : nullptr;
}

void TParvellStringList::SetObject(int32_t index, void* object) {
  if (!InRange(index)) {
    return;
  }
  TEntry& entry = entries_[static_cast<size_t>(index)];
  // When the owner holds the same pointer being set again, ownership is kept. When it holds a
  // different one, that object is freed and the new pointer stays unowned.
  if (entry.owner && entry.owner.get() != object) {
    entry.owner.reset();
  }
  entry.object = object;
}

int64_t TParvellStringList::Values(int32_t index) const {
  return InRange(index) ? entries_[static_cast<size_t>(index)].value : 0;
}

void TParvellStringList::SetValue(int32_t index, int64_t value) {
  if (InRange(index)) {
    entries_[static_cast<size_t>(index)].value = value;
  }
}

void TParvellStringList::Sort() {
  // A stable sort keeps entries that compare equal, such as case variants in a case-insensitive
  // list, in their order of addition.
  std::stable_sort(entries_.begin(), entries_.end(), [this](const TEntry& a, const TEntry& b) {
    return Compare(a.text, b.text) < 0;
  });
}

void TParvellStringList::SetSorted(bool sorted) {
  if (sorted && !sorted_) {
    Sort();
  }
  sorted_ = sorted;
}

void TParvellStringList::SetText(ByteView text) {
  Clear();
  // Lines are appended unsorted and sorted afterwards, so when the list was sorted, all lines are
  // kept in sorted order, duplicates included, whatever acceptDuplicates_ says.
  const bool wasSorted = sorted_;
  sorted_ = false;  // lines keep their order
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == ByteView::npos) {
      Add(text.substr(start));
      break;
    }
    Add(text.substr(start, end - start));
    start = end + 1;
    // CR LF counts as one break. For "a\r\nb\rc\n", the result is a, b and c; the last break
    // leaves start at the end, so no empty line is added.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') {
      ++start;
    }
  }
  SetSorted(wasSorted);
}

ByteString TParvellStringList::Text() const {
  ByteString text;
  for (const TEntry& entry : entries_) {
    text += entry.text;
    // Because SetText adds no line for a final break, SetText(Text()) gives back the same entries.
    text += "\r\n";
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Byte streams

ByteString TParvellStream::ReadAll() {
  // The bytes known to remain are read in one call. The loop that follows picks up anything that a
  // growing or sizeless stream still delivers.
  const int64_t size = Size();
  const int64_t position = Position();
  ByteString bytes;
  if (size > position) {
    if (!FitsIn<size_t>(size - position)) {
      throw EParvellError("stream too large");
    }
    bytes.resize(static_cast<size_t>(size - position));
    bytes.resize(Read(bytes.data(), bytes.size()));
  }
  // A stream that grows or reports no size: read on until it ends.
  char buffer[65536];
  for (;;) {
    const size_t count = Read(buffer, sizeof buffer);
    if (count == 0) {
      break;
    }
    bytes.append(buffer, count);
  }
  return bytes;
}

void TParvellStream::WriteBytes(ByteView bytes) {
  if (Write(bytes.data(), bytes.size()) != bytes.size()) {
    throw EParvellError("stream write failed");
  }
}

size_t TParvellMemoryStream::Read(void* buffer, size_t count) {
  if (position_ >= data_.size()) {
    return 0;
  }
  const size_t available = std::min(count, data_.size() - position_);
  std::memcpy(buffer, data_.data() + position_, available);
  position_ += available;
  return available;
}

size_t TParvellMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) {
    return 0;
  }
  // Example: with 4 bytes held and the position at 10, the data first grows to 10 with zero bytes,
  // the overlap is 0, and all of the new bytes are appended.
  if (position_ > data_.size()) {
    data_.resize(position_);  // writing after a seek past the end fills the gap with zeros
  }
  // At position 2 over 4 bytes, a 5-byte write overwrites 2 bytes and appends 3.
  const size_t overlap = std::min(count, data_.size() - position_);
  std::memcpy(data_.data() + position_, buffer, overlap);
  data_.append(static_cast<const char*>(buffer) + overlap, count - overlap);
  position_ += count;
  return count;
}

int64_t TParvellMemoryStream::Seek(int64_t offset, TParvellSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TParvellSeekOrigin::Current) {
    base = static_cast<int64_t>(position_);
  } else if (origin == TParvellSeekOrigin::End) {
    base = static_cast<int64_t>(data_.size());
  }
  int64_t target = 0;
  // An overflowing sum saturates toward the side of the offset before the clamp below. For
  // example, End with -10 over 4 bytes gives -6, which is clamped to 0.
  if (__builtin_add_overflow(base, offset, &target)) {
    target = offset < 0 ? 0 : std::numeric_limits<int64_t>::max();
  }
  // Positions past the end are allowed (a later Write fills the gap with zeros); they are capped
  // at 2^31 - 1 so that a stray seek cannot make a Write allocate without bound.
  target = std::clamp<int64_t>(target, 0, std::numeric_limits<int32_t>::max());
  position_ = static_cast<size_t>(target);
  return static_cast<int64_t>(position_);
}

ByteString TParvellMemoryStream::TakeData() {
  // The moved-from string is left in an unspecified state; Clear makes it empty and sets the
  // position back to 0.
  ByteString data = std::move(data_);
  Clear();
  return data;
}

void TParvellMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

TParvellWideFileStream::TParvellWideFileStream(ByteView fileName, TParvellFileMode mode) {
  const ByteString name(fileName);
  // c_str would end the name at an embedded NUL byte, so such a name would open a different path.
  if (name.find('\0') != ByteString::npos) {
    throw EParvellError("invalid file name");
  }
  if (mode == TParvellFileMode::OpenRead) {
    descriptor_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } else {
    descriptor_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if (descriptor_ < 0) {
    throw EParvellError("cannot open file " + name + ": " + std::strerror(errno));
  }
  // A folder opens for reading on Linux but is no file to read.
  struct stat status {};
  // The check runs for both modes, so Create also fails on something that opened but is not a
  // regular file.
  if (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor_);
    descriptor_ = -1;
    throw EParvellError("not a regular file: " + name);
  }
}

TParvellWideFileStream::~TParvellWideFileStream() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

size_t TParvellWideFileStream::Read(void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    // The loop keeps reading until count bytes have arrived. A short result therefore means end of
    // file, never a partial read.
    const ssize_t got = ::read(descriptor_, static_cast<char*>(buffer) + done, count - done);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw EParvellError(ByteString("file read failed: ") + std::strerror(errno));
    }
    // Zero bytes read marks end of file and ends the loop with the bytes gathered so far.
    if (got == 0) {
      break;
    }
    done += static_cast<size_t>(got);
  }
  return done;
}

size_t TParvellWideFileStream::Write(const void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(descriptor_, static_cast<const char*>(buffer) + done, count - done);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw EParvellError(ByteString("file write failed: ") + std::strerror(errno));
    }
    done += static_cast<size_t>(put);
  }
  return done;
}

int64_t TParvellWideFileStream::Seek(int64_t offset, TParvellSeekOrigin origin) {
  int whence = SEEK_SET;
  if (origin == TParvellSeekOrigin::Current) {
    whence = SEEK_CUR;
  } else if (origin == TParvellSeekOrigin::End) {
    whence = SEEK_END;
  }
  off_t result = ::lseek(descriptor_, static_cast<off_t>(offset), whence);
  if (result < 0) {
    // The position is moved back to 0 and its new value is answered.
    result = ::lseek(descriptor_, 0, SEEK_SET);  // before the start: clamp at 0
  }
  return static_cast<int64_t>(result);
}

int64_t TParvellWideFileStream::Size() {
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) {
    throw EParvellError(ByteString("file size unknown: ") + std::strerror(errno));
  }
  return static_cast<int64_t>(status.st_size);
}

// ---------------------------------------------------------------------------------------------
// TVrkSortedUniqueIntegerList

bool TVrkSortedUniqueIntegerList::Add(int32_t value) {
  if (value < 0) {
    return false;
  }
  // The high 16 bits choose the page and the low 16 bits choose the flag. For example, 70000 is
  // page 1, slot 4464. The page vector grows only up to the page of the largest value added.
  const auto page = static_cast<size_t>(value) >> 16;
  if (page >= pages_.size()) {
    pages_.resize(page + 1);
  }
  if (!pages_[page]) {
    pages_[page] = std::make_unique<TPage>();  // value-initialised: all flags clear
  }
  uint8_t& flag = (*pages_[page])[static_cast<size_t>(value) & 0xFFFF];
  if (flag != 0) {
    return false;
  }
  flag = 1;
  return true;
}

bool TVrkSortedUniqueIntegerList::Contains(int32_t value) const {
  if (value < 0) {
    return false;
  }
  const auto page = static_cast<size_t>(value) >> 16;
  // A lookup never allocates: a page that is missing or lies beyond the vector means the value is
  // not a member.
  return page < pages_.size() && pages_[page] &&
         (*pages_[page])[static_cast<size_t>(value) & 0xFFFF] != 0;
}
