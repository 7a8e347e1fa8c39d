// Damaged copies of a good PDF file, as truncated downloads, mail gateways and careless producers
// make them. Each takes the file's text and answers the damaged copy.
#pragma once

#include <cstdio>
#include <string>

namespace damage {

inline bool IsSpace(char c) {
  return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

// Everything from the last occurrence of `keyword` on is lost.
inline std::string CutBefore(const std::string& text, const std::string& keyword) {
  return text.substr(0, text.rfind(keyword));
}

// 200 bytes of junk after the header line: every offset in the file is 200 bytes short.
inline std::string InsertedAfterHeader(std::string text) {
  return text.insert(text.find('\n') + 1, std::string(199, 'x') + "\n");
}

// The offset after the last "startxref" points 5000 bytes past the end of the file.
inline std::string StartxrefPastTheEnd(std::string text) {
  size_t at = text.rfind("startxref") + 9;
  while (at < text.size() && IsSpace(text[at])) {
    ++at;
  }
  size_t end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
    ++end;
  }
  return text.replace(at, end - at, std::to_string(text.size() + 5000));
}

// The classic table entry of object `number` (in a table "xref\n0 N\n" of 20-byte entries)
// points `delta` bytes past the object's header.
inline std::string OffsetOff(std::string text, int number, long delta) {
  const size_t table = text.rfind("xref\n0 ");
  const size_t entry = text.find('\n', table + 5) + 1 + 20 * static_cast<size_t>(number);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%010ld", std::stol(text.substr(entry, 10)) + delta);
  return text.replace(entry, 10, digits);
}

// The object "number 0 obj" ... "endobj" is gone (the last one of that number).
inline std::string WithoutObject(std::string text, int number) {
  const size_t start = text.rfind(std::to_string(number) + " 0 obj");
  return text.erase(start, text.find("endobj", start) + 6 - start);
}

// The last "trailer" and its dictionary are gone.
inline std::string WithoutTrailer(std::string text) {
  const size_t start = text.rfind("trailer");
  return text.erase(start, text.find(">>", start) + 2 - start);
}

}  // namespace damage
