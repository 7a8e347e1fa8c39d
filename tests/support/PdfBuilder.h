// Builds small, well-formed PDF files for tests: objects are given as their body text, numbered
// in order, and written by TPdfFileWriter with one cross-reference table and its trailer.
#pragma once

#include <string>
#include <vector>

#include "support/PdfFileWriter.h"

class TPdfBuilder {
 public:
  // Adds an object body (the text between "N 0 obj" and "endobj") and returns its number.
  int Add(const std::string& body) {
    bodies_.push_back(body);
    return static_cast<int>(bodies_.size());
  }

  // Adds a stream object whose /Length is filled in; `dictionaryEntries` go inside << >>.
  int AddStream(const std::string& dictionaryEntries, const std::string& data) {
    return Add("<< " + dictionaryEntries + " /Length " + std::to_string(data.size()) +
               " >>\nstream\n" + data + "\nendstream");
  }

  // The whole file; `trailerEntries` go into the trailer dictionary besides /Size.
  std::string Build(const std::string& trailerEntries, const std::string& version = "1.4") const {
    TPdfFileWriter file("%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n");
    for (size_t i = 0; i < bodies_.size(); ++i) {
      file.Object(static_cast<int>(i + 1), bodies_[i]);
    }
    file.XrefTable(trailerEntries);
    return file.Text();
  }

 private:
  std::vector<std::string> bodies_;
};

// One page of a test document: its box entries (e.g. "/MediaBox [0 0 612 792]") and its
// content stream (empty for none).
struct TPageSpec {
  std::string boxes = "/MediaBox [0 0 612 792]";
  std::string content;
};

// A document of the given pages under one page tree root (object 2); object 1 is the catalog.
inline std::string MakePagesPdf(const std::vector<TPageSpec>& pages) {
  std::vector<int> pageNumbers;
  int next = 3;
  for (const TPageSpec& page : pages) {
    pageNumbers.push_back(next);
    next += page.content.empty() ? 1 : 2;
  }
  std::string kids;
  for (const int number : pageNumbers) {
    kids += std::to_string(number) + " 0 R ";
  }
  TPdfBuilder pdf;
  pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (size_t i = 0; i < pages.size(); ++i) {
    std::string body = "<< /Type /Page /Parent 2 0 R " + pages[i].boxes;
    if (!pages[i].content.empty()) {
      body += " /Contents " + std::to_string(pageNumbers[i] + 1) + " 0 R";
    }
    pdf.Add(body + " >>");
    if (!pages[i].content.empty()) {
      pdf.AddStream("", pages[i].content);
    }
  }
  return pdf.Build("/Root 1 0 R");
}

// A stream object body with its /Length.
inline std::string Stream(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// A one-page document: page object 3 with `resources` and content stream 4; the `extra` objects
// follow as 5 0 R, 6 0 R, ...
inline std::string PageDocument(const std::string& content, const std::string& resources = "",
                                const std::vector<std::string>& extra = {},
                                const std::string& boxes = "/MediaBox [0 0 200 200]") {
  TPdfBuilder pdf;
  pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add("<< /Type /Page /Parent 2 0 R " + boxes + " /Resources << " + resources +
          " >> /Contents 4 0 R >>");
  pdf.Add(Stream("", content));
  for (const std::string& body : extra) {
    pdf.Add(body);
  }
  return pdf.Build("/Root 1 0 R");
}
