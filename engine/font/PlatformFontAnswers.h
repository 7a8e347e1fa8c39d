// What fontconfig answered about the installed fonts, kept in a file from run to run.
//
// Starting fontconfig means parsing its whole configuration (some sixty XML files): on a small
// document with a font it does not embed, that was half of the run. The answers a run asks for
// (the installed family names, whether an alias names a real font, which file draws a face) only
// change when fontconfig's configuration or its font folders change, so they are stored together
// with the state of those files (a "stamp": each path with its inode, size and modification
// time, and the environment that steers fontconfig) and reused while every stamped path is as it
// was. This is the way fontconfig keeps its own caches valid.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Base.h"
#include "font/PlatformFonts.h"

// The state of one path: missing, or its inode, size and modification time in nanoseconds.
struct TPathStamp {
  ByteString path;
  bool exists = false;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified = 0;

  bool operator==(const TPathStamp&) const = default;
};

// The state that fontconfig's answers depend on: a version text (fontconfig's and the way the
// engine asks), the environment variables that steer it, and the paths it read.
struct TFontconfigStamp {
  ByteString version;
  std::vector<std::pair<ByteString, ByteString>> environment;  // name, value ("\x01": unset)
  std::vector<TPathStamp> paths;

  bool operator==(const TFontconfigStamp&) const = default;
};

// The state of each path now (symbolic links followed).
std::vector<TPathStamp> StampPaths(const std::vector<ByteString>& paths);

// The environment variables by name, as TFontconfigStamp keeps them.
std::vector<std::pair<ByteString, ByteString>> StampEnvironment(
    const std::vector<ByteString>& names);

// The store: answers read from a file whose stamp still holds, and answers learned since. Every
// answer recorded rewrites the file (written beside it and renamed into place, so that parallel
// runs never read half a file). A path that cannot be read or written only means that nothing
// is kept; answers never fail.
class TPlatformFontAnswers {
 public:
  // Reads the file at `path` and keeps its answers when its version and environment are
  // `version` and `environment` and every path it stamped is as it was. An empty path keeps
  // nothing on disk.
  TPlatformFontAnswers(ByteString path, ByteString version,
                       std::vector<std::pair<ByteString, ByteString>> environment);

  const std::optional<std::vector<ByteString>>& Families() const { return families_; }
  std::optional<bool> AliasListed(const ByteString& name) const;
  // Outer none: not known; inner none: fontconfig has no usable font for the face.
  std::optional<std::optional<TPlatformFontLocation>> Location(const ByteString& key) const;

  // Each records an answer under `stamp` (the state fontconfig answered in): answers kept under
  // another stamp are dropped first.
  void RecordFamilies(const std::vector<ByteString>& families, const TFontconfigStamp& stamp);
  void RecordAlias(const ByteString& name, bool listed, const TFontconfigStamp& stamp);
  void RecordLocation(const ByteString& key, const std::optional<TPlatformFontLocation>& location,
                      const TFontconfigStamp& stamp);

  // The file's text for these answers (exposed for tests).
  ByteString Text() const;

  // Upper bound of the file read, and of the answers kept.
  static constexpr int64_t kMaxFileSize = int64_t{4} << 20;
  static constexpr size_t kMaxAnswers = 4096;

 private:
  bool Parse(ByteView text);
  void Adopt(const TFontconfigStamp& stamp);
  void Write() const;
  void Clear();

  ByteString path_;
  TFontconfigStamp stamp_;
  std::optional<std::vector<ByteString>> families_;
  std::unordered_map<ByteString, bool> aliases_;
  std::unordered_map<ByteString, std::optional<TPlatformFontLocation>> locations_;
};
