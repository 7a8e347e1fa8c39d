#include "filters/SimpleFilters.h"

#include <algorithm>

namespace {

// Base-85 digits run from "!" (0) to "u" (84); "~" is kept as a digit too (it only belongs in the
// end marker, and a stray one makes its group overflow); "z" abbreviates a group of five "!".
bool IsAscii85Digit(uint8_t c) {
  return (c >= '!' && c <= 'u') || c == '~';
}

// Appends the four bytes of a group value, most significant first; a value beyond 32 bits (only
// possible in damaged data) gives four zero bytes. Only the first `count` bytes are kept.
void AppendGroup(ByteString& output, uint64_t value, size_t count) {
  if (value > 0xFFFFFFFFu) {
    value = 0;
  }
  for (size_t i = 0; i < count; ++i) {
    output.push_back(static_cast<char>((value >> (24 - 8 * i)) & 0xFF));
  }
}

// Value of a hexadecimal digit, or -1 for the letters G to Z that the hex filters keep anyway.
int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

bool IsAsciiLetterOrDigit(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

uint8_t ToUpper(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

// Decodes the letters and digits of `digits` in pairs; everything else is skipped.
ByteString DecodeHexDigits(std::span<const uint8_t> digits) {
  ByteString output;
  output.reserve(digits.size() / 2 + 1);
  int high = -2;  // -2: no pending first digit of a pair
  for (const uint8_t raw : digits) {
    if (!IsAsciiLetterOrDigit(raw)) {
      continue;
    }
    const int value = HexValue(ToUpper(raw));
    if (high == -2) {
      high = value;
      continue;
    }
    output.push_back(static_cast<char>(high < 0 || value < 0 ? 0 : high * 16 + value));
    high = -2;
  }
  if (high != -2) {
    output.push_back(static_cast<char>(high < 0 ? 0 : high * 16));  // odd count: "0" appended
  }
  return output;
}

}  // namespace

ByteString Ascii85Decode(std::span<const uint8_t> text, size_t outputLimit) {
  // The data must end with the marker "~>" (only skipped characters may follow it).
  size_t end = text.size();
  auto previousKept = [&text](size_t from) -> size_t {
    while (from > 0) {
      const uint8_t c = text[from - 1];
      if (IsAscii85Digit(c) || c == 'z') {
        return from - 1;
      }
      --from;
    }
    return text.size();
  };
  const size_t closing = previousKept(end);
  if (closing == text.size() || text[closing] != '>') {
    return {};
  }
  const size_t tilde = previousKept(closing);
  if (tilde == text.size() || text[tilde] != '~') {
    return {};
  }
  end = tilde;

  ByteString output;
  output.reserve(std::min(end, outputLimit));
  uint64_t value = 0;
  size_t digits = 0;
  for (size_t i = 0; i < end && output.size() < outputLimit; ++i) {
    const uint8_t c = text[i];
    // "z" counts as five "!" digits wherever it stands, even inside a group.
    const size_t repeat = c == 'z' ? 5 : (IsAscii85Digit(c) ? 1 : 0);
    const uint64_t digit = c == 'z' ? 0 : uint64_t{c} - '!';
    for (size_t r = 0; r < repeat; ++r) {
      value = value * 85 + digit;
      if (++digits == 5) {
        AppendGroup(output, value, 4);
        value = 0;
        digits = 0;
      }
    }
  }
  if (digits >= 2 && output.size() < outputLimit) {
    for (size_t k = digits; k < 5; ++k) {
      value = value * 85 + 84;  // padded with "u"
    }
    AppendGroup(output, value, digits - 1);
  }
  if (output.size() > outputLimit) {
    output.resize(outputLimit);
  }
  return output;
}

ByteString DecodeHexString(std::span<const uint8_t> text) {
  if (text.size() < 2 || text.front() != '<' || text.back() != '>') {
    return {};
  }
  return DecodeHexDigits(text.subspan(1, text.size() - 2));
}

ByteString AsciiHexDecode(std::span<const uint8_t> data) {
  return DecodeHexDigits(data);
}

ByteString RunLengthDecode(std::span<const uint8_t> data, size_t outputLimit) {
  ByteString output;
  output.reserve(std::min<size_t>(4096, outputLimit));
  size_t i = 0;
  while (i < data.size() && output.size() < outputLimit) {
    const uint8_t length = data[i++];
    if (length == 128) {
      break;  // end of data
    }
    const size_t room = outputLimit - output.size();
    if (length < 128) {
      const size_t count = std::min({size_t{length} + 1, data.size() - i, room});
      output.append(reinterpret_cast<const char*>(data.data() + i), count);
      i += size_t{length} + 1;
    } else if (i < data.size()) {
      output.append(std::min<size_t>(257 - length, room), static_cast<char>(data[i]));
      ++i;
    }
  }
  return output;
}
