// A bounded cache of device colours keyed by short byte strings: the colours of tint transform
// results by their inputs, the colours of image pixels by their samples. Conversions are
// expensive (a calculator function per colour) while images repeat their colours, so the cache
// sits on the per-pixel path: one flat table, no allocation per lookup, keys of up to 16 bytes
// kept in the table itself so that a lookup touches one place in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Base.h"

class TColourCache {
 public:
  // Holds at most `maxEntries` keys; later keys are not stored.
  explicit TColourCache(size_t maxEntries);

  // Where a key was looked for: what Insert needs to store the key without looking again.
  struct TPlace {
    uint64_t hash = 0;
    size_t slot = 0;
    size_t slots = 0;  // the table's size at the time
  };

  // The colour stored under `key`, if any.
  std::optional<uint32_t> Find(ByteView key) const;
  // The same, noting in `place` where the key is or would go.
  std::optional<uint32_t> Find(ByteView key, TPlace& place) const;
  // Stores `color` under `key`, unless the cache is full; a key already stored keeps the colour
  // it was first stored with. With `place`, from an earlier Find of the same key, the key is
  // usually not looked for again.
  void Insert(ByteView key, uint32_t color);
  void Insert(ByteView key, const TPlace& place, uint32_t color);

  size_t Size() const { return entries_.size(); }
  bool Full() const { return entries_.size() >= maxEntries_; }

 private:
  static constexpr size_t kInlineKey = 16;

  // A stored key with its colour: a key of up to kInlineKey bytes is held in `bytes`, a longer
  // one lies in keys_ at `offset`.
  struct TEntry {
    uint64_t hash = 0;
    size_t length = 0;
    uint32_t color = 0;
    union {
      char bytes[kInlineKey] = {};
      size_t offset;
    };
  };
  // A place of the table: 1 + the index of its entry (0: empty), and the upper half of the
  // entry's hash, so that probing past other keys rarely needs to look at their entries.
  struct TSlot {
    uint32_t entry = 0;
    uint32_t tag = 0;
  };

  uint64_t Hash(ByteView key) const;
  // The slot holding `key`, or the empty slot where it would go.
  size_t SlotOf(ByteView key, uint64_t hash) const;
  void Grow();

  size_t maxEntries_;
  // A per-cache salt: keys come from documents, and a document must not be able to choose keys
  // that all land in one run of slots and make every lookup walk the whole table.
  uint64_t salt_;
  std::vector<TEntry> entries_;
  // Open addressing with linear probing; the size is a power of two, at least twice the number
  // of entries.
  std::vector<TSlot> slots_;
  ByteString keys_;  // the long keys, one after another
};
