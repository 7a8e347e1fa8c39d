// Helpers shared by the filter tests: hexadecimal test vectors and zlib-compressed inputs.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Bytes from hexadecimal text; characters that are not hex digits (spaces) are skipped.
inline std::string FromHex(std::string_view hex) {
  std::string bytes;
  int high = -1;
  for (const char c : hex) {
    int value = -1;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      value = c - 'A' + 10;
    }
    if (value < 0) {
      continue;
    }
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + value));
      high = -1;
    }
  }
  return bytes;
}

// A zlib stream of `data` made by zlib's own compress().
inline std::string Compress(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress(reinterpret_cast<Bytef*>(out.data()), &size,
               reinterpret_cast<const Bytef*>(data.data()),
               static_cast<uLong>(data.size())) != Z_OK) {
    return {};
  }
  out.resize(size);
  return out;
}

inline std::span<const uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// The sample image bytes the predictor vectors were encoded from: (7 i^2 + i / 3 + 37) mod 256.
inline std::string PredictorSamples(size_t count) {
  std::string samples;
  for (size_t i = 0; i < count; ++i) {
    samples.push_back(static_cast<char>((7 * i * i + i / 3 + 37) % 256));
  }
  return samples;
}

// Hexadecimal text of `bytes`, a blank after each byte.
inline std::string ToHex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    hex += {kDigits[c >> 4], kDigits[c & 15], ' '};
  }
  return hex;
}

// LZW codes as (code, width) pairs packed most significant bit first, the last byte padded with
// zero bits.
inline std::string PackCodes(const std::vector<std::pair<uint32_t, int>>& codes) {
  std::string bytes;
  uint32_t accumulator = 0;
  int bits = 0;
  for (const auto& [code, width] : codes) {
    accumulator = (accumulator << width) | code;
    bits += width;
    while (bits >= 8) {
      bytes.push_back(static_cast<char>(accumulator >> (bits - 8)));
      bits -= 8;
      accumulator &= (1u << bits) - 1;
    }
  }
  if (bits > 0) {
    bytes.push_back(static_cast<char>(accumulator << (8 - bits)));
  }
  return bytes;
}

// 254 nine-bit literal codes, then "X" and the end code in ten bits: decodes to `expected` only
// with early change on, which makes codes ten bits wide after the 254th code.
inline std::string EarlyChangeBoundaryStream(std::string& expected) {
  std::vector<std::pair<uint32_t, int>> codes;
  expected.clear();
  for (int i = 0; i < 254; ++i) {
    expected.push_back(static_cast<char>('a' + i % 26));
    codes.push_back({static_cast<uint32_t>('a' + i % 26), 9});
  }
  codes.push_back({'X', 10});
  codes.push_back({257, 10});
  expected += "X";
  return PackCodes(codes);
}
