#include "document/XRefReader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "filters/FilterChain.h"
#include "objects/Objects.h"

namespace {

// Window sizes: a subsection header (and each nominal table entry), the look-around at a section
// start, the trailer dictionary, and the dictionary of a cross-reference stream.
constexpr int64_t kEntryWindow = 20;
constexpr int64_t kSectionWindow = 40;
constexpr int64_t kTrailerWindow = 2048;
constexpr int64_t kStreamDictionaryWindow = 20480;
// A classic entry: 10 digits offset, blank, 5 digits generation, blank, type letter.
constexpr size_t kEntryLength = 18;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsLineBlank(char c) {
  return c == '\n' || c == '\r' || c == ' ';
}

// Bytes skipped between the "stream" keyword and its line end.
bool IsStreamPadding(char c) {
  return c == 0 || c == 9 || c == 12 || c == 32;
}

ByteView Trim(ByteView text) {
  while (!text.empty() && static_cast<uint8_t>(text.front()) <= 32) {
    text.remove_prefix(1);
  }
  while (!text.empty() && static_cast<uint8_t>(text.back()) <= 32) {
    text.remove_suffix(1);
  }
  return text;
}

// A decimal integer with an optional sign, or `fallback` when the text is not one (or does not fit
// in 63 bits).
int64_t DecimalOr(ByteView text, int64_t fallback) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 18) {
    return fallback;
  }
  int64_t value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) {
      return fallback;
    }
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// An offset or count from a PDF number: rounded, and kept far away from the int64 limits so that
// offset arithmetic cannot overflow.
int64_t NumberToInt64(double value) {
  constexpr long double kLimit = 9007199254740992.0L;  // 2^53
  return RoundHalfEven(std::clamp<long double>(value, -kLimit, kLimit));
}

// The value of a numeric entry, or nothing (no references are followed: the scratch store used
// here has no lookup handler).
bool NumberEntry(const TPDFDictionary& dictionary, ByteView key, int64_t& value) {
  if (const auto* number = PDFCast<TPDFNumeric>(dictionary.Get(key, false))) {
    value = NumberToInt64(number->Value());
    return true;
  }
  return false;
}

int64_t NumberItem(const TPDFArray& array, int32_t index) {
  if (const auto* number = PDFCast<TPDFNumeric>(array.ItemAt(index))) {
    return NumberToInt64(number->Value());
  }
  return 0;
}

// A big-endian unsigned field of `width` bytes; a 4-byte field with its top bit set reads as
// negative, as 32-bit fields do. Widths above 4 read as 64-bit values.
int64_t ReadField(ByteView data, size_t position, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) {
    value = (value << 8) | static_cast<uint8_t>(data[position + static_cast<size_t>(i)]);
  }
  if (width == 4) {
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return -1;
  }
  return static_cast<int64_t>(value);
}

}  // namespace

TPDFXRefReader::TPDFXRefReader(ByteView source) : source_(source) {
  // Intact files examine each table byte once; a hostile file whose sections overlap or chain
  // through each other must not make the reader loop over the same data without end.
  workLimit_ = (int64_t{64} << 20) + 16 * static_cast<int64_t>(source_.size());
}

void TPDFXRefReader::Charge(int64_t bytes) {
  work_ += std::max<int64_t>(bytes, 0);
  if (work_ > workLimit_) {
    throw EParvellError("Cross-reference data needs more reading than the file can justify");
  }
}

ByteView TPDFXRefReader::ReadBytes(int64_t offset, int64_t count) const {
  const auto size = static_cast<int64_t>(source_.size());
  offset = std::max<int64_t>(offset, 0);
  if (count <= 0 || offset >= size) {
    return {};
  }
  return source_.substr(static_cast<size_t>(offset),
                        static_cast<size_t>(std::min(count, size - offset)));
}

int64_t TPDFXRefReader::FindStartXref() const {
  const size_t size = source_.size();
  size_t endMarker = ByteView::npos;
  // A cut end-of-file marker ("%%E" without "OF") in the last 10 bytes still counts.
  const size_t tailStart = size > 10 ? size - 10 : 0;
  const size_t cut = source_.substr(tailStart).find("%%E");
  if (cut != ByteView::npos && source_.substr(tailStart + cut, 5) != "%%EOF") {
    endMarker = source_.rfind("%%E");
  }
  // Otherwise the last "%%EOF", wherever junk after it ends the file.
  if (endMarker == ByteView::npos) {
    endMarker = source_.rfind("%%EOF");
  }
  if (endMarker == ByteView::npos) {
    return 0;
  }
  const size_t keyword = source_.substr(0, endMarker).rfind("startxref");
  if (keyword == ByteView::npos) {
    return 0;
  }
  // Each line between "startxref" and the marker may hold the offset, possibly followed by a
  // comment; the last positive value counts.
  ByteView between = source_.substr(keyword + 9, endMarker - (keyword + 9));
  int64_t result = 0;
  while (!between.empty()) {
    const size_t lineEnd = between.find_first_of("\r\n");
    ByteView line = between.substr(0, lineEnd);
    between.remove_prefix(lineEnd == ByteView::npos ? between.size() : lineEnd + 1);
    line = Trim(line);
    line = Trim(line.substr(0, line.find('%')));
    const int64_t value = DecimalOr(line, 0);
    if (value > 0) {
      result = value;
    }
  }
  return result;
}

int32_t TPDFXRefReader::ReadSection(int64_t offset) {
  return ReadChain(offset, 0);
}

// Follows /Prev links iteratively; a failing section fails the whole chain. An offset read before
// (a /Prev loop) ends the chain: everything behind it has been reported already.
int32_t TPDFXRefReader::ReadChain(int64_t offset, int nesting) {
  for (;;) {
    if (!visited_.insert(offset).second) {
      return 1;
    }
    if (sectionHandler_) {
      sectionHandler_(offset);
    }
    const TSectionResult result = ReadOneSection(offset, nesting);
    if (!result.ok) {
      if (sectionHandler_) {
        sectionHandler_(-offset);
      }
      return 0;
    }
    if (!result.hasPrev) {
      return 1;
    }
    offset = result.prev;
  }
}

TPDFXRefReader::TSectionResult TPDFXRefReader::ReadOneSection(int64_t offset, int nesting) {
  // Start offsets off by a few bytes are common: look at a window around the offset.
  const int64_t windowStart = offset < 10 ? 0 : offset - 10;
  const ByteView window = ReadBytes(windowStart, kSectionWindow);
  Charge(kSectionWindow);
  const size_t txref = window.find("txref");
  size_t xref = window.find("xref");
  const size_t obj = window.find(" obj");
  // The "xref" of a "startxref" is not a table.
  if (xref != ByteView::npos && txref != ByteView::npos && xref == txref + 1) {
    xref = ByteView::npos;
  }
  if (xref == ByteView::npos && obj != ByteView::npos) {
    return ReadXRefStream(windowStart + static_cast<int64_t>(obj) + 4);
  }
  if (xref == ByteView::npos || (obj != ByteView::npos && obj < xref)) {
    return {};
  }
  return ReadClassicTable(windowStart + static_cast<int64_t>(xref) + 4, nesting);
}

TPDFXRefReader::TSectionResult TPDFXRefReader::ReadClassicTable(int64_t position, int nesting) {
  const auto size = static_cast<int64_t>(source_.size());
  int64_t p = position;
  for (;;) {
    const ByteView head = ReadBytes(p, kEntryWindow);
    Charge(kEntryWindow);
    if (head.substr(0, 3).find('%') != ByteView::npos || head.find("trailer") != ByteView::npos) {
      break;
    }
    // Subsection header "first count": anything that is not a digit separates the numbers.
    int64_t q = p;
    const auto skipNonDigits = [&]() {
      while (q < size && !IsDigit(source_[static_cast<size_t>(q)])) {
        ++q;
      }
    };
    const auto readDigits = [&](int64_t notANumber) {
      const int64_t start = q;
      while (q < size && IsDigit(source_[static_cast<size_t>(q)])) {
        ++q;
      }
      const int64_t value = DecimalOr(
          source_.substr(static_cast<size_t>(start), static_cast<size_t>(q - start)), notANumber);
      return value > std::numeric_limits<int32_t>::max() ? notANumber : value;
    };
    skipNonDigits();
    if (q >= size) {
      throw EParvellError("Cross-reference subsection header runs past the end of the file");
    }
    const int64_t first = readDigits(-1);
    skipNonDigits();
    if (q >= size) {
      throw EParvellError("Cross-reference subsection header runs past the end of the file");
    }
    const int64_t count = readDigits(0);
    skipNonDigits();
    Charge(q - p);
    if (first < 0 || count <= 0) {
      break;
    }
    p = q;

    // Entries are nominally 20 bytes; each one is taken as its first 18 bytes followed by any run
    // of line ends and blanks, so one- and two-byte line ends and padded entries all read.
    const ByteView entries = ReadBytes(p, count * kEntryWindow);
    size_t at = 0;
    int64_t objectNumber = first;
    for (int64_t i = 0; i < count; ++i) {
      if (at + kEntryLength > entries.size() ||
          objectNumber > std::numeric_limits<int32_t>::max()) {
        break;
      }
      const ByteView entry = entries.substr(at, kEntryLength);
      // A count larger than the entries present runs into the trailer: stop there.
      if (entry.starts_with("trailer")) {
        break;
      }
      ReportEntry(static_cast<int32_t>(objectNumber), DecimalOr(entry.substr(0, 10), 0), entry[17],
                  DecimalOr(entry.substr(11, 5), 0));
      ++objectNumber;
      at += kEntryLength;
      while (at < entries.size() && IsLineBlank(entries[at])) {
        ++at;
      }
    }
    Charge(static_cast<int64_t>(at));
    p += static_cast<int64_t>(at);
  }

  const size_t trailer =
      p < size ? source_.find("trailer", static_cast<size_t>(p)) : ByteView::npos;
  if (trailer == ByteView::npos) {
    Charge(size - p);
    return {};
  }
  Charge(static_cast<int64_t>(trailer) - p + kTrailerWindow);
  ByteView rest = ReadBytes(static_cast<int64_t>(trailer), kTrailerWindow).substr(7);
  if (rest.find("<<") == ByteView::npos || rest.find(">>") == ByteView::npos) {
    return {};
  }
  TPDFStructure scratch;
  const auto* dictionary = PDFCast<TPDFDictionary>(scratch.ParseText(rest));
  if (dictionary == nullptr) {
    return {};
  }
  if (trailerHandler_) {
    trailerHandler_(dictionary->Text());
  }
  TSectionResult result;
  result.ok = true;
  int64_t xrefStream = 0;
  if (NumberEntry(*dictionary, "XRefStm", xrefStream)) {
    hybridSeen_ = true;
    // Its result does not matter: the classic table already covers the file's objects.
    if (nesting < kMaxHybridNesting) {
      ReadChain(xrefStream, nesting + 1);
    }
  }
  int64_t prev = 0;
  // "/Prev 0" written by some producers means "no previous section": offset 0 is the header.
  if (NumberEntry(*dictionary, "Prev", prev) && prev > 0) {
    result.hasPrev = true;
    result.prev = prev;
  }
  return result;
}

TPDFXRefReader::TSectionResult TPDFXRefReader::ReadXRefStream(int64_t position) {
  const ByteView window = ReadBytes(position, kStreamDictionaryWindow);
  Charge(static_cast<int64_t>(window.size()));
  TPDFStructure scratch;
  size_t used = 0;
  const auto* dictionary = PDFCast<TPDFDictionary>(scratch.ParseTextAt(window, used));
  int64_t size = 0;
  if (dictionary == nullptr || dictionary->TypeName() != "XRef" ||
      !NumberEntry(*dictionary, "Size", size)) {
    return {};
  }

  // Subsections (first object number, count).
  std::vector<std::pair<int64_t, int64_t>> subsections;
  if (const auto* index = PDFCast<TPDFArray>(dictionary->Get("Index", false))) {
    for (int32_t k = 0; k + 1 < index->Count(); k += 2) {
      subsections.emplace_back(NumberItem(*index, k), NumberItem(*index, k + 1));
    }
  } else {
    subsections.emplace_back(0, size);
  }
  int64_t prev = 0;
  NumberEntry(*dictionary, "Prev", prev);

  bool haveEntries = false;
  int widths[3] = {0, 0, 0};
  if (const auto* w = PDFCast<TPDFArray>(dictionary->Get("W", false));
      w != nullptr && w->Count() > 2) {
    haveEntries = true;
    for (int32_t k = 0; k < 3; ++k) {
      const int64_t width = NumberItem(*w, k);
      // Fields wider than 8 bytes cannot be offsets or numbers; all-zero widths carry no data.
      if (width < 0 || width > 8) {
        haveEntries = false;
      }
      widths[k] = static_cast<int>(std::clamp<int64_t>(width, 0, 8));
    }
    if (widths[0] + widths[1] + widths[2] == 0) {
      haveEntries = false;
    }
  }

  // The data follows the first "stream" after the dictionary; a dictionary that the parser ended
  // early may leave its tail (up to ">>") in front of the keyword.
  size_t from = used;
  size_t keyword = ByteView::npos;
  for (;;) {
    keyword = window.find("stream", from);
    const size_t close = window.find(">>", from);
    if (close == ByteView::npos || (keyword != ByteView::npos && keyword < close)) {
      break;
    }
    from = close + 2;
  }
  size_t dataStart = ByteView::npos;
  if (keyword != ByteView::npos) {
    size_t k = keyword + 6;
    while (k < window.size() && IsStreamPadding(window[k])) {
      ++k;
    }
    if (k < window.size() && window[k] == '\r') {
      ++k;
      if (k < window.size() && window[k] == '\n') {
        ++k;
      }
      dataStart = k;
    } else if (k < window.size() && window[k] == '\n') {
      dataStart = k + 1;
    }
  }
  int64_t length = 0;
  if (dataStart == ByteView::npos || !NumberEntry(*dictionary, "Length", length)) {
    haveEntries = false;
  }

  if (haveEntries) {
    const ByteView raw = ReadBytes(position + static_cast<int64_t>(dataStart), length);
    TPDFStream* stream = scratch.NewStream(ByteString(raw));
    stream->Dictionary().CopyFrom(*dictionary);
    const ByteString decoded = DecodeStreamFilters(*stream);
    Charge(static_cast<int64_t>(raw.size() + decoded.size()));
    const ByteView data = decoded;
    const size_t entryWidth = static_cast<size_t>(widths[0] + widths[1] + widths[2]);
    size_t at = 0;
    bool exhausted = false;
    for (const auto& [first, count] : subsections) {
      for (int64_t i = 0; i < count && !exhausted; ++i) {
        const int64_t objectNumber = first + i;
        if (at + entryWidth > data.size()) {
          exhausted = true;
          break;
        }
        if (objectNumber > std::numeric_limits<int32_t>::max()) {
          break;
        }
        const int64_t type = widths[0] == 0 ? 1 : ReadField(data, at, widths[0]);
        const int64_t second = ReadField(data, at + static_cast<size_t>(widths[0]), widths[1]);
        const int64_t third =
            ReadField(data, at + static_cast<size_t>(widths[0] + widths[1]), widths[2]);
        // Every entry occupies the full width, whatever its type, so that unknown types do not
        // shift the entries after them.
        at += entryWidth;
        const auto number = static_cast<int32_t>(objectNumber);
        switch (type) {
          case 0:
            ReportEntry(number, second, 'f', third);
            break;
          case 1:
            ReportEntry(number, second, 'n', third);
            break;
          case 2:
            ReportEntry(number, second, 'c', third);
            break;
          default:
            ReportEntry(number, 0, ' ', 0);
            break;
        }
      }
      if (exhausted) {
        break;
      }
    }
  }

  if (trailerHandler_) {
    trailerHandler_(dictionary->Text());
  }
  TSectionResult result;
  result.ok = true;
  if (prev >= 1) {
    result.hasPrev = true;
    result.prev = prev;
  }
  return result;
}
