// The set of object numbers a document load has already met, so that loops through references,
// page trees and update chains end. Kept as pages of 65536 one-byte flags, each allocated when a
// number in its range is first added: a file's numbers cluster, and a hostile number far out costs
// one page, not a table as large as the number.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// A set of non-negative 32-bit integers. Negative numbers are never members. Owns its pages.
class TSortedIntegerSet {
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
