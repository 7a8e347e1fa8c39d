// Small utility classes of the engine: ordered string lists carrying an object per entry, seekable
// byte streams over memory and over a file, and a paged set of non-negative integers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ParvellBase.h"

// An ordered list of byte strings, each carrying an optional object pointer and an integer. The
// object pointer is plain (not owned) unless the entry was added with AddOwned, in which case the
// entry owns it and frees it when the entry is deleted or the list is cleared or destroyed.
// Comparison ignores ASCII case; TParvellCaseSensitiveStringList compares bytes. A sorted list
// keeps its order on Add and finds by binary search; by default it ignores a duplicate Add and
// answers the index of the existing entry. Nothing here throws except on allocation failure.
class TParvellStringList {
 public:
  TParvellStringList() : TParvellStringList(false) {}
  virtual ~TParvellStringList() = default;
  TParvellStringList(const TParvellStringList&) = delete;
  TParvellStringList& operator=(const TParvellStringList&) = delete;
  TParvellStringList(TParvellStringList&&) = default;
  TParvellStringList& operator=(TParvellStringList&&) = default;

  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  bool CaseSensitive() const { return caseSensitive_; }

  // Appends (unsorted) or inserts at the sorted place; answers the entry's index.
  int32_t Add(ByteView text, void* object = nullptr);
  // As Add; the list owns `object` from now on (a duplicate ignored by a sorted list frees it).
  template <typename T>
  int32_t AddOwned(ByteView text, std::unique_ptr<T> object) {
    T* raw = object.get();
    return AddEntry(text, raw,
                    TOwner(object.release(), [](void* p) { delete static_cast<T*>(p); }));
  }
  // Inserts at index (clamped to 0..Count()); a sorted list loses its sorted flag.
  void Insert(int32_t index, ByteView text, void* object = nullptr);
  // Removes the entry (freeing an owned object); nothing outside the range.
  void Delete(int32_t index);
  void Clear();

  // Entry access; outside the range an empty text, nullptr and 0.
  const ByteString& Strings(int32_t index) const;
  void SetString(int32_t index, ByteView text);
  void* Objects(int32_t index) const;
  template <typename T>
  T* ObjectAs(int32_t index) const {
    return static_cast<T*>(Objects(index));
  }
  // Replaces the object pointer; a previously owned object different from it is freed.
  void SetObject(int32_t index, void* object);
  int64_t Values(int32_t index) const;
  void SetValue(int32_t index, int64_t value);

  // Index of the first entry equal to `text` (by the list's comparison), or -1. Binary search
  // when sorted.
  int32_t IndexOf(ByteView text) const;
  // Sorted lists: true when found; `index` receives the found or insertion place. Unsorted lists
  // search linearly and give Count() as the insertion place when not found.
  bool Find(ByteView text, int32_t& index) const;

  bool Sorted() const { return sorted_; }
  // Turning sorting on sorts the list (stable).
  void SetSorted(bool sorted);
  void Sort();
  // Whether a sorted list accepts duplicates (default false: a duplicate Add is ignored).
  void SetAcceptDuplicates(bool accept) { acceptDuplicates_ = accept; }

  // Replaces the entries by the lines of `text`, split at CR LF, CR or LF; a final line break does
  // not add an empty line.
  void SetText(ByteView text);
  // Every entry followed by CR LF.
  ByteString Text() const;

  // -1, 0 or 1 by the list's comparison (ASCII case folded unless case-sensitive).
  int Compare(ByteView a, ByteView b) const;

 protected:
  explicit TParvellStringList(bool caseSensitive) : caseSensitive_(caseSensitive) {}

 private:
  using TOwner = std::unique_ptr<void, void (*)(void*)>;
  struct TEntry {
    ByteString text;
    void* object = nullptr;
    int64_t value = 0;
    TOwner owner{nullptr, [](void*) {}};
  };
  int32_t AddEntry(ByteView text, void* object, TOwner owner);
  bool InRange(int32_t index) const { return index >= 0 && index < Count(); }

  std::vector<TEntry> entries_;
  bool caseSensitive_;
  bool sorted_ = false;
  bool acceptDuplicates_ = false;
};

// A TParvellStringList that compares bytes exactly.
class TParvellCaseSensitiveStringList : public TParvellStringList {
 public:
  TParvellCaseSensitiveStringList() : TParvellStringList(true) {}
};

enum class TParvellSeekOrigin { Begin, Current, End };

// A seekable stream of bytes. Reading past the end reads fewer bytes; seeking clamps at 0.
// Implementations throw EParvellError when the underlying file fails.
class TParvellStream {
 public:
  virtual ~TParvellStream() = default;
  // Reads up to count bytes; answers how many were read.
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes count bytes at the position; answers how many were written.
  virtual size_t Write(const void* buffer, size_t count) = 0;
  // Moves the position; answers the new position.
  virtual int64_t Seek(int64_t offset, TParvellSeekOrigin origin) = 0;
  virtual int64_t Size() = 0;

  int64_t Position() { return Seek(0, TParvellSeekOrigin::Current); }
  void SetPosition(int64_t position) { Seek(position, TParvellSeekOrigin::Begin); }
  // The bytes from the position to the end; the position moves to the end.
  ByteString ReadAll();
  // Writes all of `bytes`; throws EParvellError when fewer were written.
  void WriteBytes(ByteView bytes);
};

// A byte stream over a growable byte string held by the stream.
class TParvellMemoryStream final : public TParvellStream {
 public:
  TParvellMemoryStream() = default;
  explicit TParvellMemoryStream(ByteString data) : data_(std::move(data)) {}
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TParvellSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }

  const ByteString& Data() const { return data_; }
  // Hands the bytes out and leaves the stream empty at position 0.
  ByteString TakeData();
  void Clear();

 private:
  ByteString data_;
  size_t position_ = 0;
};

enum class TParvellFileMode { OpenRead, Create };

// A byte stream over a file opened by name (UTF-8 bytes on this platform). OpenRead opens an
// existing file for reading; Create makes or truncates a file for writing. The constructor throws
// EParvellError when the file cannot be opened (or is not a regular file, for reading).
class TParvellWideFileStream final : public TParvellStream {
 public:
  TParvellWideFileStream(ByteView fileName, TParvellFileMode mode);
  ~TParvellWideFileStream() override;
  TParvellWideFileStream(const TParvellWideFileStream&) = delete;
  TParvellWideFileStream& operator=(const TParvellWideFileStream&) = delete;

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TParvellSeekOrigin origin) override;
  int64_t Size() override;

 private:
  int descriptor_ = -1;
};

// A set of non-negative 32-bit integers kept as pages of 65536 one-byte flags; a page is allocated
// when a number in its range is first added. Negative numbers are never members.
class TVrkSortedUniqueIntegerList {
 public:
  // Adds the number; true when it was new (false for a negative number).
  bool Add(int32_t value);
  bool Contains(int32_t value) const;
  // Drops all pages.
  void Clear() { pages_.clear(); }

 private:
  using TPage = std::array<uint8_t, 65536>;
  std::vector<std::unique_ptr<TPage>> pages_;
};
