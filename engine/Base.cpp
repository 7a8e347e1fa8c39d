#include "Base.h"

#include <array>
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

namespace {

// FormatNumber's first step: `decimals` brought into 0..17 and the value scaled by 10^decimals.
// False for a value too large to have decimals (its text is the whole number); otherwise `units`
// is the scaled value rounded halves to even, which the text writes with the point inserted (a
// value that is not finite counts as 0).
bool ScaledUnits(double value, int& decimals, int64_t& units) {
  if (decimals < 0) {
    decimals = 0;
  }
  if (decimals > 17) {
    decimals = 17;
  }
  if (!std::isfinite(value)) {
    units = 0;
    return true;
  }
  // Scale, then round halves to even on the scaled value; this avoids printf's binary-exact
  // rounding of e.g. 0.00005. Powers of ten up to 10^17 are exact in long double; a table spares
  // a powl call per number.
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
    return false;
  }
  units = RoundHalfEven(scaled);
  return true;
}

}  // namespace

ByteString FormatNumber(double value, int decimals) {
  int64_t units = 0;
  if (!ScaledUnits(value, decimals, units)) {
    // Whole numbers this large have no decimals to write; the largest double has 309 digits.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
  }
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

void AppendNumberTextKey(double value, int decimals, ByteString& key) {
  // A text stands for one number, so texts of different numbers differ. Below 10^15 units the
  // text writes units / 10^decimals exactly and the units stand for the text one to one. Every
  // other text, rare in practice, is copied as it is: its number is at least 10^15 / 10^decimals
  // (the whole-number branch: at least 9 * 10^18 / 10^decimals less printf's rounding by less
  // than 1), larger than the number of any text coded by its units, so no text is coded both ways.
  constexpr int64_t kUnitsBound = 1'000'000'000'000'000;  // 10^15
  // Units are coded as zigzag numbers (0, -1, 1, -2 ... -> 0, 1, 2, 3 ...), all below 2^51; the
  // code 2^51 announces a copied text, which ends with a space (texts hold none).
  constexpr uint64_t kTextFollows = uint64_t{1} << 51;
  int64_t units = 0;
  uint64_t code = kTextFollows;
  if (ScaledUnits(value, decimals, units) && units > -kUnitsBound && units < kUnitsBound) {
    code = units < 0 ? 2 * static_cast<uint64_t>(-units) - 1 : 2 * static_cast<uint64_t>(units);
  }
  const bool textFollows = code == kTextFollows;
  // Seven bits a byte, low bits first, the top bit set on every byte but the last: no code is the
  // beginning of another, so the codes of several numbers in a row stay apart.
  char bytes[10];
  size_t count = 0;
  while (code >= 0x80) {
    bytes[count++] = static_cast<char>(0x80 | (code & 0x7F));
    code >>= 7;
  }
  bytes[count++] = static_cast<char>(code);
  key.append(bytes, count);
  if (textFollows) {
    key += FormatNumber(value, decimals);
    key.push_back(' ');
  }
}
