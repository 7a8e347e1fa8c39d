// Shared vocabulary of the engine: the byte string types, the engine's one exception type and the
// numeric helpers that turn reals into integers. Every module may include this header.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>

// A counted 8-bit string; may hold NUL bytes. All PDF data, names and engine texts are byte
// strings.
using ByteString = std::string;
using ByteView = std::string_view;

// The engine's common exception: raised by deeper failures (decoders, loaders, the interpreter)
// and caught only where a failure is meant to be contained. Carries a byte-string message.
class EParvellError : public std::exception {
 public:
  explicit EParvellError(ByteString message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const ByteString& Message() const noexcept { return message_; }

 private:
  ByteString message_;
};

// Rounds to the nearest integer with halves going to the even neighbour (2.5 -> 2, 3.5 -> 4).
// NaN gives 0; values outside the int64 range saturate. Colour conversion calls it for every
// component of every pixel, so it is inline: rintl rounds in the current mode, which the engine
// never changes from round-to-nearest-even, and compiles to one instruction (nearbyintl gives the
// same value through a library call that also guards the inexact flag, which nothing reads).
inline int64_t RoundHalfEven(long double value) {
  if (std::isnan(value)) {
    return 0;
  }
  const long double r = std::rintl(value);
  if (r >= 9223372036854775807.0L) {
    return std::numeric_limits<int64_t>::max();
  }
  if (r <= -9223372036854775808.0L) {
    return std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(r);
}

// RoundHalfEven narrowed to 32 bits, saturating at the int32 limits.
int32_t RoundHalfEven32(long double value);

// Cuts toward zero (reference numbers, array indices from reals). NaN gives 0; saturates.
int32_t TruncToInt32(long double value);

// Number text with at most `decimals` decimals: rounded (halves to even), trailing zeros and a
// trailing point dropped, "." as separator, at least one digit before the point.
// 612 -> "612", 0.5 -> "0.5", 1/3 -> "0.3333", -0.00001 -> "0".
ByteString FormatNumber(double value, int decimals = 4);

// Appends a short code of the text FormatNumber(value, decimals) writes: two values append the
// same bytes exactly when their texts are the same, and no code is the beginning of another, so
// the codes of several numbers appended in a row tell those numbers' texts apart too. A key for
// caches that treat values of one text as one, without the cost of writing the text.
void AppendNumberTextKey(double value, int decimals, ByteString& key);

// Checked narrowing of untrusted sizes: false when the value does not fit.
template <typename To, typename From>
constexpr bool FitsIn(From value) {
  return std::in_range<To>(value);
}

// A read-only byte span over a byte string (decoders take spans).
inline std::span<const uint8_t> AsBytes(ByteView text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
