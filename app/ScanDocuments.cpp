/*
 * Builds the list of documents for a scan from command-line paths and path lists on standard
 * input, and assigns each document to a shard. FindScanDocuments sends each path through AddPath,
 * which either walks a folder with AddFolder (keeping names that pass HasPdfExtension) or takes
 * the path as it is; the list is then sorted and stripped of duplicates. InShard reduces
 * StablePathHash modulo the shard count, so a path's shard depends only on its bytes.
 */
#include "ScanDocuments.h"

#include <algorithm>
#include <filesystem>
#include <istream>
#include <string>

namespace {

// Only ASCII letters in the last four bytes are lowered, so "a.PDF" and "a.Pdf" match. A name
// shorter than four bytes cannot hold ".pdf".
bool HasPdfExtension(const ByteString& name) {
  if (name.size() < 4) {
    return false;
  }
  ByteString tail = name.substr(name.size() - 4);
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return tail == ".pdf";
}

// Adds the PDF files below `folder`. Unreadable folders are skipped rather than ending the run:
// an archive of a million files always holds a few that the account cannot read.
void AddFolder(const std::filesystem::path& folder, std::vector<ByteString>& documents) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied,
                                        error);
  const fs::recursive_directory_iterator end;
  // An error from opening or advancing the walk ends it, and the documents found so far are kept.
  // An entry whose type cannot be read fails is_regular_file and is left out.
  while (!error && walk != end) {
    std::error_code entryError;
    const fs::directory_entry& entry = *walk;
    if (HasPdfExtension(entry.path().filename().string()) && entry.is_regular_file(entryError)) {
      documents.push_back(entry.path().string());
    }
    walk.increment(error);
  }
}

void AddPath(const ByteString& path, std::vector<ByteString>& documents) {
  std::error_code error;
  // The error_code overload does not throw: a missing or unreadable path gives false and is added
  // as a document, to fail later when it is processed.
  if (std::filesystem::is_directory(path, error)) {
    AddFolder(path, documents);
  } else {
    documents.push_back(path);
  }
}

}  // namespace

std::vector<ByteString> FindScanDocuments(const std::vector<ByteString>& paths,
                                          std::istream& standardInput) {
  std::vector<ByteString> documents;
  bool inputRead = false;
  for (const ByteString& path : paths) {
    if (path != "-") {
      AddPath(path, documents);
      continue;
    }
    // The stream has already been read to its end, so a second "-" would add nothing.
    if (inputRead) {
      continue;
    }
    inputRead = true;
    std::string line;
    while (std::getline(standardInput, line)) {
      // Drops a trailing carriage return so that lists with CRLF line endings give the same paths.
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      if (!line.empty()) {
        AddPath(line, documents);
      }
    }
  }
  // std::unique drops only adjacent repeats, so the list must be sorted first. Spellings such as
  // "./a.pdf" and "a.pdf" stay separate entries.
  std::sort(documents.begin(), documents.end());
  documents.erase(std::unique(documents.begin(), documents.end()), documents.end());
  return documents;
}

uint64_t StablePathHash(ByteView path) {
  uint64_t hash = 0xCBF29CE484222325u;
  for (const char c : path) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x100000001B3u;
  }
  return hash;
}

bool InShard(ByteView path, int32_t index, int32_t count) {
  if (count <= 1) {
    return true;
  }
  // Shards are numbered from 1, so shard K takes the paths whose hash modulo N is K - 1. For
  // example, with N = 3 a hash of 10 leaves remainder 1 and goes to shard 2.
  return StablePathHash(path) % static_cast<uint64_t>(count) == static_cast<uint64_t>(index - 1);
}
