/*
 * Keeps fontconfig answers in one file across runs. The constructor reads the file, lets Parse
 * fill the stamp and the answers, then compares version, environment and a fresh stamp of every
 * stored path, and drops everything on any mismatch. Each Record call first goes through Adopt, so
 * memory only ever holds answers of a single stamp. It then stores the answer and calls Write,
 * which turns all answers into text with Text and puts that text in place by writing a temporary
 * file and renaming it. Text and Parse share the line format described above Text.
 */
#include "font/PlatformFontAnswers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace {

// Must be the first line of the file; Parse rejects any other first line.
constexpr ByteView kHeader = "tinctor platform font answers";
// StampEnvironment gives this value for an unset variable. Text writes it unchanged although
// Storable rejects it, so Parse reads it back and the comparison with a fresh StampEnvironment
// still holds.
constexpr ByteView kUnset = "\x01";

// Fields are separated by tabs and answers by line ends; a text holding either (or a NUL), or
// the unset mark, cannot be stored.
bool Storable(ByteView text) {
  // The explicit length of 5 makes the NUL part of the set; without it the set would end at the
  // NUL.
  return text.find_first_of(ByteView("\t\n\r\0\x01", 5)) == ByteView::npos;
}

// Always gives at least one field: an empty line gives one empty field, "a\t\tb" gives "a", "" and
// "b", and a trailing tab gives a trailing empty field.
std::vector<ByteView> SplitFields(ByteView line) {
  std::vector<ByteView> fields;
  for (;;) {
    const size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == ByteView::npos) {
      return fields;
    }
    line.remove_prefix(tab + 1);
  }
}

template <typename TNumber>
bool ParseNumber(ByteView text, TNumber& value) {
  // The whole text must be consumed, so empty text, trailing characters, or a minus sign for an
  // unsigned type all fail.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool ParseFlag(ByteView text, bool& value) {
  if (text != "0" && text != "1") {
    return false;
  }
  value = text == "1";
  return true;
}

// Reads until end of file and retries reads interrupted by EINTR. A read error, or a file longer
// than maxSize, gives none, so a file over 4 MiB counts as absent. The size is checked before each
// append, so no more than maxSize bytes are ever held.
std::optional<ByteString> ReadSmallFile(const ByteString& path, int64_t maxSize) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    return std::nullopt;
  }
  ByteString text;
  char buffer[1 << 14];
  bool ok = true;
  for (;;) {
    const ssize_t count = read(descriptor, buffer, sizeof buffer);
    if (count == 0) {
      break;
    }
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      ok = false;
      break;
    }
    if (static_cast<int64_t>(text.size()) + count > maxSize) {
      ok = false;
      break;
    }
    text.append(buffer, static_cast<size_t>(count));
  }
  close(descriptor);
  return ok ? std::optional<ByteString>(std::move(text)) : std::nullopt;
}

// Creates the folders of `path` (without its last part) that are missing, private to the user.
void CreateParentFolders(const ByteString& path) {
  // The search starts at 1 so that the leading slash of an absolute path never yields mkdir("").
  // For "/a/b/c" this creates "/a" and then "/a/b". Failures, such as a folder that already
  // exists, are ignored.
  for (size_t slash = path.find('/', 1); slash != ByteString::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
}

}  // namespace

std::vector<TPathStamp> StampPaths(const std::vector<ByteString>& paths) {
  std::vector<TPathStamp> stamps;
  stamps.reserve(paths.size());
  for (const ByteString& path : paths) {
    TPathStamp stamp;
    stamp.path = path;
    struct stat status {};
    // stat follows symbolic links. A missing path keeps exists false and all numbers zero, so two
    // stamps of the same missing path compare equal.
    if (stat(path.c_str(), &status) == 0) {
      stamp.exists = true;
      stamp.inode = static_cast<uint64_t>(status.st_ino);
      stamp.size = static_cast<int64_t>(status.st_size);
      // Nanoseconds since the epoch: seconds times 1e9 plus the nanosecond part.
      stamp.modified = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                       static_cast<int64_t>(status.st_mtim.tv_nsec);
    }
    stamps.push_back(std::move(stamp));
  }
  return stamps;
}

std::vector<std::pair<ByteString, ByteString>> StampEnvironment(
    const std::vector<ByteString>& names) {
  std::vector<std::pair<ByteString, ByteString>> environment;
  for (const ByteString& name : names) {
    const char* value = std::getenv(name.c_str());
    environment.emplace_back(name, value != nullptr ? ByteString(value) : ByteString(kUnset));
  }
  return environment;
}

TPlatformFontAnswers::TPlatformFontAnswers(
    ByteString path, ByteString version, std::vector<std::pair<ByteString, ByteString>> environment)
    : path_(std::move(path)) {
  // No file is read, and Write later returns early, so answers live only in memory.
  if (path_.empty()) {
    return;
  }
  const std::optional<ByteString> text = ReadSmallFile(path_, kMaxFileSize);
  // Because of short-circuit evaluation, the stored paths are only stat'ed when the text parsed
  // and both version and environment match. The lambda rebuilds the stored path list so that a
  // path created, deleted or touched since the file was written discards it.
  if (!text || !Parse(*text) || stamp_.version != version || stamp_.environment != environment ||
      StampPaths([this] {
        std::vector<ByteString> paths;
        for (const TPathStamp& stamp : stamp_.paths) {
          paths.push_back(stamp.path);
        }
        return paths;
      }()) != stamp_.paths) {
    // Parse may have filled some answers before failing, so both the answers and the stamp are
    // reset.
    Clear();
    stamp_ = {};
  }
}

std::optional<bool> TPlatformFontAnswers::AliasListed(const ByteString& name) const {
  if (const auto found = aliases_.find(name); found != aliases_.end()) {
    return found->second;
  }
  return std::nullopt;
}

std::optional<std::optional<TPlatformFontLocation>> TPlatformFontAnswers::Location(
    const ByteString& key) const {
  if (const auto found = locations_.find(key); found != locations_.end()) {
    return found->second;
  }
  return std::nullopt;
}

void TPlatformFontAnswers::Clear() {
  families_.reset();
  aliases_.clear();
  locations_.clear();
}

void TPlatformFontAnswers::Adopt(const TFontconfigStamp& stamp) {
  // Under an equal stamp the answers are kept. Under a different stamp every answer is dropped,
  // including those read from the file.
  if (stamp != stamp_) {
    Clear();
    stamp_ = stamp;
  }
}

void TPlatformFontAnswers::RecordFamilies(const std::vector<ByteString>& families,
                                          const TFontconfigStamp& stamp) {
  Adopt(stamp);
  families_ = families;
  Write();
}

void TPlatformFontAnswers::RecordAlias(const ByteString& name, bool listed,
                                       const TFontconfigStamp& stamp) {
  Adopt(stamp);
  // Once aliases and locations together reach kMaxAnswers, nothing more is recorded, not even a
  // new value for an existing name, and the file is not rewritten. Families do not count toward
  // this limit.
  if (aliases_.size() + locations_.size() < kMaxAnswers) {
    aliases_[name] = listed;
    Write();
  }
}

void TPlatformFontAnswers::RecordLocation(const ByteString& key,
                                          const std::optional<TPlatformFontLocation>& location,
                                          const TFontconfigStamp& stamp) {
  Adopt(stamp);
  if (aliases_.size() + locations_.size() < kMaxAnswers) {
    locations_[key] = location;
    Write();
  }
}

// One line per item, fields separated by tabs:
//   header, "version", "environment" NAME VALUE, "path" PATH EXISTS INODE SIZE MODIFIED,
//   "families" COUNT followed by COUNT lines "family" NAME, "alias" NAME LISTED,
//   "location" KEY FOUND [PATH FAMILY FORMAT INDEX].
// Items that cannot be stored are left out (they are asked of fontconfig again next time); a
// stamp that cannot be stored leaves the whole file out.
ByteString TPlatformFontAnswers::Text() const {
  ByteString text(kHeader);
  text += "\nversion\t" + stamp_.version + "\n";
  bool storable = Storable(stamp_.version);
  for (const auto& [name, value] : stamp_.environment) {
    storable = storable && Storable(name) && (value == kUnset || Storable(value));
    text += "environment\t" + name + "\t" + value + "\n";
  }
  for (const TPathStamp& path : stamp_.paths) {
    storable = storable && Storable(path.path);
    text += "path\t" + path.path + "\t" + (path.exists ? "1" : "0") + "\t" +
            std::to_string(path.inode) + "\t" + std::to_string(path.size) + "\t" +
            std::to_string(path.modified) + "\n";
  }
  // An empty text tells Write to leave the existing file alone.
  if (!storable) {
    return {};
  }
  // The list is written whole or not at all, so Parse never meets a count that disagrees with the
  // family lines that follow.
  if (families_ && std::all_of(families_->begin(), families_->end(),
                               [](const ByteString& name) { return Storable(name); })) {
    text += "families\t" + std::to_string(families_->size()) + "\n";
    for (const ByteString& name : *families_) {
      text += "family\t" + name + "\n";
    }
  }
  for (const auto& [name, listed] : aliases_) {
    if (Storable(name)) {
      text += "alias\t" + name + "\t" + (listed ? "1" : "0") + "\n";
    }
  }
  for (const auto& [key, location] : locations_) {
    if (!Storable(key)) {
      continue;
    }
    if (!location) {
      text += "location\t" + key + "\t0\n";
    } else if (Storable(location->path) && Storable(location->family) &&
               Storable(location->format)) {
      text += "location\t" + key + "\t1\t" + location->path + "\t" + location->family + "\t" +
              location->format + "\t" + std::to_string(location->index) + "\n";
    }
  }
  return text;
}

// Every line must end in a line feed. familiesExpected counts the "family" lines still owed after
// "families", and any other line in between fails. A second "families" line fails through the
// final else. Empty text returns false because no header was seen.
bool TPlatformFontAnswers::Parse(ByteView text) {
  size_t familiesExpected = 0;
  bool header = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == ByteView::npos) {
      return false;  // a file cut short
    }
    const ByteView line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!header) {
      if (line != kHeader) {
        return false;
      }
      header = true;
      continue;
    }
    const std::vector<ByteView> fields = SplitFields(line);
    const ByteView kind = fields[0];
    if (familiesExpected > 0 && kind != "family") {
      return false;
    }
    if (kind == "version" && fields.size() == 2) {
      stamp_.version = ByteString(fields[1]);
    } else if (kind == "environment" && fields.size() == 3) {
      stamp_.environment.emplace_back(fields[1], fields[2]);
    } else if (kind == "path" && fields.size() == 6) {
      TPathStamp path;
      path.path = ByteString(fields[1]);
      if (!ParseFlag(fields[2], path.exists) || !ParseNumber(fields[3], path.inode) ||
          !ParseNumber(fields[4], path.size) || !ParseNumber(fields[5], path.modified)) {
        return false;
      }
      stamp_.paths.push_back(std::move(path));
    } else if (kind == "families" && fields.size() == 2 && !families_) {
      // Allows at most 4096 * 16 = 65536 family names.
      if (!ParseNumber(fields[1], familiesExpected) || familiesExpected > kMaxAnswers * 16) {
        return false;
      }
      families_.emplace();
    } else if (kind == "family" && fields.size() == 2 && familiesExpected > 0) {
      families_->emplace_back(fields[1]);
      --familiesExpected;
    } else if (kind == "alias" && fields.size() == 3) {
      bool listed = false;
      if (!ParseFlag(fields[2], listed)) {
        return false;
      }
      aliases_[ByteString(fields[1])] = listed;
    } else if (kind == "location" && fields.size() == 3 && fields[2] == "0") {
      locations_[ByteString(fields[1])] = std::nullopt;
    } else if (kind == "location" && fields.size() == 7 && fields[2] == "1") {
      TPlatformFontLocation location;
      location.path = ByteString(fields[3]);
      location.family = ByteString(fields[4]);
      location.format = ByteString(fields[5]);
      if (!ParseNumber(fields[6], location.index)) {
        return false;
      }
      locations_[ByteString(fields[1])] = std::move(location);
    } else {
      return false;
    }
    // Checked after each line, so a file holding more than kMaxAnswers answers is rejected as a
    // whole.
    if (aliases_.size() + locations_.size() > kMaxAnswers) {
      return false;
    }
  }
  return header && familiesExpected == 0;
}

void TPlatformFontAnswers::Write() const {
  if (path_.empty()) {
    return;
  }
  const ByteString text = Text();
  if (text.empty()) {
    return;
  }
  CreateParentFolders(path_);
  // The process id keeps parallel runs from writing to the same temporary file. O_TRUNC empties a
  // leftover one, and O_NOFOLLOW refuses a symbolic link at that name.
  const ByteString temporary = path_ + "." + std::to_string(getpid()) + ".tmp";
  const int descriptor =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) {
    return;
  }
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = write(descriptor, text.data() + written, text.size() - written);
    // An interrupted write is retried. A result of zero ends the loop instead of spinning.
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      break;
    }
    written += static_cast<size_t>(count);
  }
  const bool complete = close(descriptor) == 0 && written == text.size();
  // rename replaces the old file in one step. After a short write, a failed close or a failed
  // rename, the temporary file is removed and the old file stays.
  if (!complete || rename(temporary.c_str(), path_.c_str()) != 0) {
    unlink(temporary.c_str());
  }
}
