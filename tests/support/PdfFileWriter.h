// Writes small PDF files for the document tests with exact offsets. Objects are appended as text
// and their offsets recorded; a section (classic table or cross-reference stream) lists the
// objects written since the previous section, so incremental updates are a second section whose
// trailer carries /Prev. Damaged variants are made by editing the finished text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class TPdfFileWriter {
 public:
  explicit TPdfFileWriter(std::string header = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n")
      : text_(std::move(header)) {}

  // "n g obj\n" + body + "\nendobj\n".
  void Object(int number, const std::string& body, int generation = 0) {
    Record(number, generation);
    text_ +=
        std::to_string(number) + " " + std::to_string(generation) + " obj\n" + body + "\nendobj\n";
  }

  // A stream object; /Length is the data size plus `lengthDelta`.
  void Stream(int number, const std::string& entries, const std::string& data,
              long lengthDelta = 0) {
    Object(number, "<< " + entries + " /Length " +
                       std::to_string(static_cast<long>(data.size()) + lengthDelta) +
                       " >>\nstream\n" + data + "\nendstream");
  }

  // An object stream holding the given (number, text) objects; they become compressed entries.
  void ObjectStream(int number, const std::vector<std::pair<int, std::string>>& objects,
                    const std::string& extraEntries = "") {
    std::string pairs;
    std::string bodies;
    for (const auto& [objectNumber, body] : objects) {
      pairs += std::to_string(objectNumber) + " " + std::to_string(bodies.size()) + " ";
      bodies += body + "\n";
    }
    Stream(number,
           "/Type /ObjStm /N " + std::to_string(objects.size()) + " /First " +
               std::to_string(pairs.size()) + " " + extraEntries,
           pairs + bodies);
    int index = 0;
    for (const auto& entry : objects) {
      pending_[entry.first] = {2, static_cast<uint64_t>(number), index++};
    }
  }

  void Raw(const std::string& text) { text_ += text; }

  size_t Offset(int number) const { return offsets_.at(number); }
  size_t Size() const { return text_.size(); }
  const std::string& Text() const { return text_; }

  // "xref", subsections for the objects written since the last section (with the free head in
  // the first section), "trailer", the dictionary, "startxref" and "%%EOF". Entry line ends are
  // `entryEnd` (two bytes, or one byte with a padded entry). Answers the table's offset.
  size_t XrefTable(const std::string& trailerEntries, const std::string& entryEnd = "\r\n") {
    const size_t offset = text_.size();
    text_ += "xref\n";
    if (firstSection_) {
      pending_[0] = {0, 0, 65535};
    }
    for (const auto& [first, run] : Runs()) {
      text_ += std::to_string(first) + " " + std::to_string(run.size()) + "\n";
      for (const TEntry& entry : run) {
        char line[32];
        std::snprintf(line, sizeof line, "%010llu %05d %c",
                      static_cast<unsigned long long>(entry.field2), entry.field3,
                      entry.type == 0 ? 'f' : 'n');
        text_ += line + entryEnd;
      }
    }
    text_ +=
        "trailer\n<< /Size " + std::to_string(MaxNumber() + 1) + " " + trailerEntries + " >>\n";
    Finish(offset);
    return offset;
  }

  // A cross-reference stream object (number) with /W [1 4 2] listing the objects written since
  // the last section and itself, unfiltered data; trailer entries go into its dictionary.
  size_t XrefStream(int number, const std::string& trailerEntries) {
    const size_t offset = text_.size();
    if (firstSection_) {
      pending_[0] = {0, 0, 65535};
    }
    pending_[number] = {1, offset, 0};
    offsets_[number] = offset;
    std::string index;
    std::string data;
    for (const auto& [first, run] : Runs()) {
      index += std::to_string(first) + " " + std::to_string(run.size()) + " ";
      for (const TEntry& entry : run) {
        data.push_back(static_cast<char>(entry.type));
        for (int shift = 24; shift >= 0; shift -= 8) {
          data.push_back(static_cast<char>((entry.field2 >> shift) & 0xFF));
        }
        data.push_back(static_cast<char>((entry.field3 >> 8) & 0xFF));
        data.push_back(static_cast<char>(entry.field3 & 0xFF));
      }
    }
    text_ += std::to_string(number) + " 0 obj\n<< /Type /XRef /Size " +
             std::to_string(MaxNumber() + 1) + " /W [1 4 2] /Index [" + index + "] /Length " +
             std::to_string(data.size()) + " " + trailerEntries + " >>\nstream\n" + data +
             "\nendstream\nendobj\n";
    Finish(offset);
    return offset;
  }

 private:
  struct TEntry {
    int type;         // 0 free, 1 in use, 2 compressed
    uint64_t field2;  // offset or object stream number
    int field3;       // generation or index
  };

  void Record(int number, int generation) {
    offsets_[number] = text_.size();
    pending_[number] = {1, text_.size(), generation};
    maxNumber_ = std::max(maxNumber_, number);
  }

  int MaxNumber() {
    for (const auto& entry : pending_) {
      maxNumber_ = std::max(maxNumber_, entry.first);
    }
    return maxNumber_;
  }

  // The pending entries as runs of consecutive object numbers.
  std::vector<std::pair<int, std::vector<TEntry>>> Runs() const {
    std::vector<std::pair<int, std::vector<TEntry>>> runs;
    int previous = -2;
    for (const auto& [number, entry] : pending_) {
      if (number != previous + 1) {
        runs.push_back({number, {}});
      }
      runs.back().second.push_back(entry);
      previous = number;
    }
    return runs;
  }

  void Finish(size_t offset) {
    text_ += "startxref\n" + std::to_string(offset) + "\n%%EOF\n";
    pending_.clear();
    firstSection_ = false;
  }

  std::string text_;
  std::map<int, size_t> offsets_;
  std::map<int, TEntry> pending_;
  int maxNumber_ = 0;
  bool firstSection_ = true;
};

// A one-section document: catalog 1, page tree root 2, and the given page objects from 3 on,
// written as "<< /Type /Page /Parent 2 0 R <entries> >>"; /Count is the number of pages unless
// `count` is given.
inline std::string SimplePdf(const std::vector<std::string>& pageEntries, int count = -1) {
  TPdfFileWriter pdf;
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t i = 0; i < pageEntries.size(); ++i) {
    kids += std::to_string(i + 3) + " 0 R ";
  }
  pdf.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                    std::to_string(count < 0 ? static_cast<int>(pageEntries.size()) : count) +
                    " >>");
  for (size_t i = 0; i < pageEntries.size(); ++i) {
    pdf.Object(static_cast<int>(i + 3), "<< /Type /Page /Parent 2 0 R " + pageEntries[i] + " >>");
  }
  pdf.XrefTable("/Root 1 0 R");
  return pdf.Text();
}
