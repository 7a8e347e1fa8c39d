#include "colour/ColourCache.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace {

uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDu;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53u;
  h ^= h >> 33;
  return h;
}

// A salt for each cache: a start for the process that a document cannot know (the clock and
// where the program was loaded), stepped on for every cache made.
uint64_t NextSalt() {
  static std::atomic<uint64_t> next = [] {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<uint64_t>(ticks) ^ reinterpret_cast<uintptr_t>(&Mix);
  }();
  return Mix(next.fetch_add(0x9E3779B97F4A7C15u, std::memory_order_relaxed));
}

constexpr size_t kFirstSlots = 64;
// Entries are numbered in 32 bits.
constexpr size_t kMostEntries = size_t{1} << 30;

}  // namespace

TColourCache::TColourCache(size_t maxEntries)
    : maxEntries_(std::min(maxEntries, kMostEntries)), salt_(NextSalt()) {}

uint64_t TColourCache::Hash(ByteView key) const {
  uint64_t h = salt_ ^ (key.size() * 0x9E3779B97F4A7C15u);
  size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, key.data() + i, 8);
    h = Mix(h ^ word);
  }
  uint64_t tail = 0;
  if (i < key.size()) {
    std::memcpy(&tail, key.data() + i, key.size() - i);
  }
  return Mix(h ^ tail);
}

size_t TColourCache::SlotOf(ByteView key, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  const auto tag = static_cast<uint32_t>(hash >> 32);
  for (size_t index = hash & mask;; index = (index + 1) & mask) {
    const TSlot slot = slots_[index];
    if (slot.entry == 0) {
      return index;
    }
    if (slot.tag == tag) {
      const TEntry& entry = entries_[slot.entry - 1];
      if (entry.hash == hash && entry.length == key.size() &&
          (entry.length <= kInlineKey
               ? ByteView(entry.bytes, entry.length) == key
               : ByteView(keys_).substr(entry.offset, entry.length) == key)) {
        return index;
      }
    }
  }
}

std::optional<uint32_t> TColourCache::Find(ByteView key) const {
  TPlace place;
  return Find(key, place);
}

std::optional<uint32_t> TColourCache::Find(ByteView key, TPlace& place) const {
  place.hash = Hash(key);
  place.slots = slots_.size();
  if (slots_.empty()) {
    return std::nullopt;
  }
  place.slot = SlotOf(key, place.hash);
  const TSlot slot = slots_[place.slot];
  if (slot.entry == 0) {
    return std::nullopt;
  }
  return entries_[slot.entry - 1].color;
}

void TColourCache::Insert(ByteView key, uint32_t color) {
  TPlace place;
  if (Find(key, place)) {
    return;
  }
  Insert(key, place, color);
}

void TColourCache::Insert(ByteView key, const TPlace& place, uint32_t color) {
  if (Full()) {
    return;
  }
  size_t index = place.slot;
  if (2 * (entries_.size() + 1) > slots_.size()) {
    Grow();
    index = SlotOf(key, place.hash);
  } else if (place.slots != slots_.size() || slots_[index].entry != 0) {
    // Keys were stored since the Find: only slots fill, so the place noted is still the first
    // free one on the key's path unless a key took it.
    index = SlotOf(key, place.hash);
  }
  TSlot& slot = slots_[index];
  if (slot.entry != 0) {
    return;  // the key itself was stored since
  }
  TEntry& entry = entries_.emplace_back();
  entry.hash = place.hash;
  entry.length = key.size();
  entry.color = color;
  if (key.size() <= kInlineKey) {
    std::copy(key.begin(), key.end(), entry.bytes);
  } else {
    entry.offset = keys_.size();
    keys_.append(key);
  }
  slot.entry = static_cast<uint32_t>(entries_.size());
  slot.tag = static_cast<uint32_t>(place.hash >> 32);
}

void TColourCache::Grow() {
  slots_.assign(slots_.empty() ? kFirstSlots : 2 * slots_.size(), TSlot{});
  const size_t mask = slots_.size() - 1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const uint64_t hash = entries_[i].hash;
    size_t index = hash & mask;
    while (slots_[index].entry != 0) {
      index = (index + 1) & mask;
    }
    slots_[index] = TSlot{static_cast<uint32_t>(i + 1), static_cast<uint32_t>(hash >> 32)};
  }
}
