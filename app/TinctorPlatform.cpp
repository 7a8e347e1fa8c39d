#include "TinctorPlatform.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

ByteString LongPathName(const ByteString& path) {
  if (path.empty() || path.find('\0') != ByteString::npos) {
    return {};
  }
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) {
    return {};
  }
  return ByteString(resolved.get());
}

bool DirectoryExists(const ByteString& path) {
  struct stat info {};
  return !path.empty() && path.find('\0') == ByteString::npos && stat(path.c_str(), &info) == 0 &&
         S_ISDIR(info.st_mode);
}

std::vector<ByteString> FindPdfFileNames(const ByteString& folder) {
  std::vector<ByteString> names;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) {
    return names;
  }
  while (const dirent* entry = readdir(dir.get())) {
    const ByteString name = entry->d_name;
    if (name.size() < 4 || UpperCase(ByteView(name).substr(name.size() - 4)) != ".PDF") {
      continue;
    }
    ByteString full = folder;
    if (!full.empty() && full.back() != '/') {
      full.push_back('/');
    }
    full += name;
    struct stat info {};
    if (stat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      names.push_back(name);
    }
  }
  return names;
}

void WriteWholeFile(const ByteString& path, ByteView text) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    throw EParvellError("cannot create the file " + path + ": " + std::strerror(errno));
  }
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) {
    throw EParvellError("cannot write the file " + path + ": " + std::strerror(errno));
  }
  if (std::fclose(file.release()) != 0) {
    throw EParvellError("cannot write the file " + path + ": " + std::strerror(errno));
  }
}

int CompareNoCase(ByteView a, ByteView b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const auto ca = static_cast<unsigned char>(AsciiUpper(a[i]));
    const auto cb = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (ca != cb) {
      return ca < cb ? -1 : 1;
    }
  }
  if (a.size() != b.size()) {
    return a.size() < b.size() ? -1 : 1;
  }
  return 0;
}

ByteString UpperCase(ByteView text) {
  ByteString result(text);
  for (char& c : result) {
    c = AsciiUpper(c);
  }
  return result;
}

ByteString Trimmed(ByteView text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') {
    ++begin;
  }
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') {
    --end;
  }
  return ByteString(text.substr(begin, end - begin));
}
