#include "document/Repair.h"

#include <algorithm>
#include <unordered_map>

#include "objects/Objects.h"

namespace {

// Header tokens are short: the walk back from "obj" over the generation, the object number and
// the white space between them stops after this many bytes.
constexpr size_t kHeaderReach = 64;
// The scratch store that parses object dictionaries is emptied after this many objects.
constexpr int32_t kScratchObjects = 4096;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsWhiteSpace(char c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

bool IsDelimiter(char c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
      return true;
    default:
      return false;
  }
}

bool IsStreamPadding(char c) {
  return c == 0 || c == 9 || c == 12 || c == 32;
}

// The next occurrence of a keyword at or after a position. The scan asks with positions that never
// decrease, so an answer still ahead of the question is reused: each keyword is searched for once
// over the whole file instead of once per object.
class TKeywordFinder {
 public:
  TKeywordFinder(ByteView text, ByteView keyword) : text_(text), keyword_(keyword) {}

  size_t Next(size_t from) {
    if (!known_ || from < asked_ || (found_ != ByteView::npos && found_ < from)) {
      found_ = text_.find(keyword_, from);
      known_ = true;
    }
    asked_ = from;
    return found_;
  }

 private:
  ByteView text_;
  ByteView keyword_;
  size_t found_ = ByteView::npos;
  size_t asked_ = 0;
  bool known_ = false;
};

// Reads "N G" in front of the "obj" at `keyword`: the object number, white space, the generation,
// optional white space. The number must not be glued to a preceding regular byte, and the keyword
// must end at white space, a delimiter or the end of the file.
bool ReadHeader(ByteView file, size_t keyword, int64_t& number, int64_t& generation,
                size_t& start) {
  const size_t after = keyword + 3;
  if (after < file.size() && !IsWhiteSpace(file[after]) && !IsDelimiter(file[after])) {
    return false;
  }
  const size_t limit = keyword > kHeaderReach ? keyword - kHeaderReach : 0;
  size_t at = keyword;
  while (at > limit && IsWhiteSpace(file[at - 1])) {
    --at;
  }
  const size_t generationEnd = at;
  while (at > limit && IsDigit(file[at - 1])) {
    --at;
  }
  const size_t generationStart = at;
  if (generationStart == generationEnd || generationEnd - generationStart > 5) {
    return false;
  }
  while (at > limit && IsWhiteSpace(file[at - 1])) {
    --at;
  }
  const size_t numberEnd = at;
  if (numberEnd == generationStart) {
    return false;
  }
  while (at > limit && IsDigit(file[at - 1])) {
    --at;
  }
  if (at == numberEnd || numberEnd - at > 10) {
    return false;
  }
  if (at > 0 && !IsWhiteSpace(file[at - 1]) && !IsDelimiter(file[at - 1])) {
    return false;
  }
  number = 0;
  for (size_t i = at; i < numberEnd; ++i) {
    number = number * 10 + (file[i] - '0');
  }
  generation = 0;
  for (size_t i = generationStart; i < generationEnd; ++i) {
    generation = generation * 10 + (file[i] - '0');
  }
  start = at;
  return true;
}

// Where the data of a stream starts after its keyword: past padding and one line end; npos
// without a line end.
size_t StreamDataStart(ByteView file, size_t keywordEnd) {
  size_t at = keywordEnd;
  while (at < file.size() && IsStreamPadding(file[at])) {
    ++at;
  }
  if (at < file.size() && file[at] == '\r') {
    ++at;
    return at < file.size() && file[at] == '\n' ? at + 1 : at;
  }
  if (at < file.size() && file[at] == '\n') {
    return at + 1;
  }
  return ByteView::npos;
}

}  // namespace

TPDFRepairScan::TPDFRepairScan(ByteView file, int32_t maxObjectNumber) {
  TKeywordFinder objKeyword(file, "obj");
  TKeywordFinder trailerKeyword(file, "trailer");
  TKeywordFinder endstreamKeyword(file, "endstream");
  TPDFStructure scratch;
  // Position in objects_ of each object number defined so far, plus one (0: not yet).
  std::vector<int32_t> slots;
  // Headers inside stream data whose end is only known from the next "endstream" (its /Length
  // is indirect or wrong) are uncertain: such data may hold the text of other objects (an
  // embedded PDF file), but also real objects behind a stream that lost its "endstream". They
  // define only numbers that no other header defines, and trailers there are not taken.
  size_t uncertainUntil = 0;
  std::vector<TObject> uncertain;
  std::unordered_map<int32_t, size_t> uncertainSlots;
  // The objects whose text runs until the next header or trailer; an uncertain header does not
  // end the object whose data it sits in.
  int64_t open = -1;
  int64_t openUncertain = -1;
  const auto close = [](std::vector<TObject>& objects, int64_t& index, size_t at) {
    if (index >= 0) {
      TObject& object = objects[static_cast<size_t>(index)];
      object.length = std::max<int64_t>(static_cast<int64_t>(at) - object.offset, 0);
      index = -1;
    }
  };
  const auto closeOpen = [&](size_t at) {
    close(objects_, open, at);
    close(uncertain, openUncertain, at);
  };

  size_t cursor = 0;
  while (cursor < file.size()) {
    const size_t obj = objKeyword.Next(cursor);
    const size_t trailer = trailerKeyword.Next(cursor);
    if (obj == ByteView::npos && trailer == ByteView::npos) {
      break;
    }
    if (trailer < obj) {
      if (trailer < uncertainUntil) {
        cursor = trailer + 7;
        continue;
      }
      closeOpen(trailer);
      const size_t from = trailer + 7;
      const size_t end = std::min({objKeyword.Next(from), trailerKeyword.Next(from), file.size()});
      size_t at = from;
      while (at < end && IsWhiteSpace(file[at])) {
        ++at;
      }
      if (file.substr(at, 2) == "<<") {
        trailers_.push_back({static_cast<int64_t>(from), static_cast<int64_t>(end - from)});
      }
      cursor = from;
      continue;
    }

    int64_t number = 0;
    int64_t generation = 0;
    size_t start = 0;
    if (!ReadHeader(file, obj, number, generation, start)) {
      cursor = obj + 3;
      continue;
    }
    const bool certain = obj >= uncertainUntil;
    if (certain) {
      closeOpen(start);
    } else {
      close(uncertain, openUncertain, start);
    }
    const size_t after = obj + 3;
    cursor = after;
    if (number <= 0 || number > maxObjectNumber) {
      continue;
    }
    const auto objectNumber = static_cast<int32_t>(number);
    const TObject found = {objectNumber, static_cast<int32_t>(generation),
                           static_cast<int64_t>(start), 0};
    // Incremental updates append new definitions: the last one in the file wins.
    if (certain) {
      if (slots.size() <= static_cast<size_t>(objectNumber)) {
        slots.resize(static_cast<size_t>(objectNumber) + 1, 0);
      }
      int32_t& slot = slots[static_cast<size_t>(objectNumber)];
      if (slot == 0) {
        objects_.emplace_back();
        slot = static_cast<int32_t>(objects_.size());
      }
      open = slot - 1;
      objects_[static_cast<size_t>(open)] = found;
    } else {
      const auto [slot, added] = uncertainSlots.try_emplace(objectNumber, uncertain.size());
      if (added) {
        uncertain.emplace_back();
      }
      openUncertain = static_cast<int64_t>(slot->second);
      uncertain[slot->second] = found;
    }

    // The object's dictionary (up to the next "obj" or "trailer", which it never holds) tells
    // what it is and whether stream data follows. Data may hold anything, even the text of
    // other objects: it is skipped when its /Length is confirmed, and its headers are uncertain
    // otherwise.
    const size_t end = std::min({objKeyword.Next(after), trailerKeyword.Next(after), file.size()});
    size_t at = after;
    while (at < end && IsWhiteSpace(file[at])) {
      ++at;
    }
    if (file.substr(at, 2) != "<<") {
      continue;
    }
    if (scratch.Count() > kScratchObjects) {
      scratch.Reset();
    }
    size_t used = 0;
    const auto* dictionary =
        PDFCast<TPDFDictionary>(scratch.ParseTextAt(file.substr(after, end - after), used));
    if (dictionary == nullptr) {
      continue;
    }
    // Catalogs, page tree roots and pages are only candidates, checked when one is needed; a
    // cross-reference or object stream inside uncertain data may belong to an embedded file.
    const ByteString type = dictionary->TypeName();
    if (type == "XRef" && certain) {
      trailers_.push_back({static_cast<int64_t>(after), static_cast<int64_t>(end - after)});
    } else if (type == "ObjStm" && certain) {
      objectStreams_.push_back(objectNumber);
    } else if (type == "Catalog") {
      catalogs_.push_back(objectNumber);
    } else if (type == "Pages" && dictionary->IndexOf("Parent") < 0) {
      pageTreeRoots_.push_back(objectNumber);
    } else if (type == "Page") {
      pages_.push_back(objectNumber);
    }
    at = after + used;
    while (at < file.size() && IsWhiteSpace(file[at])) {
      ++at;
    }
    cursor = at;
    if (file.substr(at, 6) != "stream") {
      continue;
    }
    const size_t data = StreamDataStart(file, at + 6);
    if (data == ByteView::npos) {
      continue;
    }
    cursor = data;
    // A direct /Length that ends at "endstream" is trusted; otherwise the data runs to the next
    // "endstream", and the headers before it are uncertain. Without one (a cut file) the scan
    // goes on inside the data.
    if (const auto* length = PDFCast<TPDFNumeric>(dictionary->Get("Length", false));
        length != nullptr && length->Value() >= 0 &&
        length->Value() <= static_cast<double>(file.size() - data)) {
      size_t check = data + static_cast<size_t>(length->Value());
      while (check < file.size() && IsWhiteSpace(file[check])) {
        ++check;
      }
      if (file.substr(check, 9) == "endstream") {
        cursor = check + 9;
        continue;
      }
    }
    const size_t endstream = endstreamKeyword.Next(data);
    if (endstream != ByteView::npos) {
      uncertainUntil = std::max(uncertainUntil, endstream + 9);
    }
  }
  closeOpen(file.size());
  for (const TObject& object : uncertain) {
    if (slots.size() <= static_cast<size_t>(object.number) ||
        slots[static_cast<size_t>(object.number)] == 0) {
      objects_.push_back(object);
    }
  }
  std::sort(objects_.begin(), objects_.end(),
            [](const TObject& a, const TObject& b) { return a.number < b.number; });
}

const TPDFRepairScan::TObject* TPDFRepairScan::Find(int32_t number) const {
  const auto found =
      std::lower_bound(objects_.begin(), objects_.end(), number,
                       [](const TObject& object, int32_t value) { return object.number < value; });
  return found != objects_.end() && found->number == number ? &*found : nullptr;
}
