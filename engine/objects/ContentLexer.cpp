#include "objects/ContentLexer.h"

#include <array>
#include <cstdint>

namespace {

// Byte classes: white space, and the bytes that end a bare token (white space and the starts of
// strings, names, arrays and comments).
constexpr uint8_t kWhite = 1;
constexpr uint8_t kEndsToken = 2;

constexpr std::array<uint8_t, 256> kByteClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (const unsigned char c : {0, 9, 10, 12, 13, 32}) {
    classes[c] = kWhite | kEndsToken;
  }
  for (const unsigned char c : {'(', '/', '<', '[', ']', '%'}) {
    classes[c] = kEndsToken;
  }
  return classes;
}();

uint8_t ByteClass(char c) {
  return kByteClasses[static_cast<uint8_t>(c)];
}

}  // namespace

bool IsContentWhite(char c) {
  return (ByteClass(c) & kWhite) != 0;
}

ByteView NextContentToken(ByteView text, size_t& position, bool dictionaryBrackets) {
  // White space and comments: a "%" outside a string runs to the end of its line.
  for (;;) {
    while (position < text.size() && IsContentWhite(text[position])) {
      ++position;
    }
    if (position >= text.size() || text[position] != '%') {
      break;
    }
    while (position < text.size() && text[position] != '\n' && text[position] != '\r') {
      ++position;
    }
  }
  const size_t start = position;
  if (position >= text.size()) {
    return {};
  }
  const char first = text[position++];
  if (first == '(') {
    int64_t open = 1;
    while (position < text.size()) {
      const char c = text[position++];
      if (c == '\\') {
        if (position < text.size()) {
          ++position;
        }
      } else if (c == '(') {
        ++open;
      } else if (c == ')' && --open == 0) {
        break;
      }
    }
  } else if (first == '<') {
    const size_t close = text.find('>', position);
    position = close == ByteView::npos ? text.size() : close + 1;
    while (dictionaryBrackets && position < text.size() && text[position] == '>') {
      ++position;
    }
  } else if (first != '\'' && first != '[' && first != ']') {
    while (position < text.size() && (ByteClass(text[position]) & kEndsToken) == 0) {
      ++position;
    }
  }
  return text.substr(start, position - start);
}
