#include "Base.h"

#include <array>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>

int32_t RoundHalfEven32(long double value) {
  const int64_t r = RoundHalfEven(value);
  if (r > std::numeric_limits<int32_t>::max()) {
    return std::numeric_limits<int32_t>::max();
  }
  if (r < std::numeric_limits<int32_t>::min()) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(r);
}

int32_t TruncToInt32(long double value) {
  if (std::isnan(value)) {
    return 0;
  }
  if (value >= 2147483647.0L) {
    return std::numeric_limits<int32_t>::max();
  }
  if (value <= -2147483648.0L) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(value);
}

ByteString FormatNumber(double value, int decimals) {
  if (!std::isfinite(value)) {
    return "0";
  }
  if (decimals < 0) {
    decimals = 0;
  }
  if (decimals > 17) {
    decimals = 17;
  }
  // Scale, round halves to even on the scaled value, then print the integer with a decimal point
  // inserted; this avoids printf's binary-exact rounding of e.g. 0.00005.
  // Powers of ten up to 10^17 are exact in long double; a table spares a powl call per number.
  static constexpr std::array<long double, 18> kPowersOfTen = [] {
    std::array<long double, 18> powers{};
    long double power = 1.0L;
    for (long double& p : powers) {
      p = power;
      power *= 10.0L;
    }
    return powers;
  }();
  const long double scaled =
      static_cast<long double>(value) * kPowersOfTen[static_cast<size_t>(decimals)];
  if (std::fabs(scaled) >= 9.0e18L) {
    // Whole numbers this large have no decimals to write; the largest double has 309 digits.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
  }
  int64_t units = RoundHalfEven(scaled);
  const bool negative = units < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  ByteString digits = std::to_string(magnitude);
  if (static_cast<int>(digits.size()) <= decimals) {
    digits.insert(0, static_cast<size_t>(decimals) - digits.size() + 1, '0');
  }
  ByteString whole = digits.substr(0, digits.size() - static_cast<size_t>(decimals));
  ByteString fraction = digits.substr(digits.size() - static_cast<size_t>(decimals));
  while (!fraction.empty() && fraction.back() == '0') {
    fraction.pop_back();
  }
  ByteString text;
  if (negative && magnitude != 0) {
    text.push_back('-');
  }
  text += whole;
  if (!fraction.empty()) {
    text.push_back('.');
    text += fraction;
  }
  return text;
}
