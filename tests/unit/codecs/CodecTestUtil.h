// Helpers shared by the codec tests: committed fixtures and a writer of bit strings.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/Fixtures.h"

// The bytes of tests/fixtures/codecs/<name>.
inline std::string ReadCodecFixture(const std::string& name) {
  return ReadFixture("codecs/" + name);
}

inline std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Packs text of '0' and '1' characters (other characters are skipped) into bytes, most
// significant bit first; the last byte is padded with zeros.
class TBitWriter {
 public:
  TBitWriter& Add(std::string_view bits) {
    for (const char c : bits) {
      if (c != '0' && c != '1') {
        continue;
      }
      if (count_ % 8 == 0) {
        bytes_.push_back('\0');
      }
      if (c == '1') {
        bytes_.back() = static_cast<char>(bytes_.back() | (0x80 >> (count_ % 8)));
      }
      ++count_;
    }
    return *this;
  }
  // Zero bits up to the next byte boundary.
  TBitWriter& Align() {
    count_ = (count_ + 7) / 8 * 8;
    return *this;
  }
  const std::string& Data() const { return bytes_; }

 private:
  std::string bytes_;
  size_t count_ = 0;
};
