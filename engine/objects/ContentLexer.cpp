#include "objects/ContentLexer.h"

bool IsContentWhite(char c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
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
    const auto endsToken = [](char c) {
      return IsContentWhite(c) || c == '(' || c == '/' || c == '<' || c == '[' || c == ']' ||
             c == '%';
    };
    while (position < text.size() && !endsToken(text[position])) {
      ++position;
    }
  }
  return text.substr(start, position - start);
}
