#include "font/PlatformFonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "font/PlatformFontAnswers.h"

namespace {

// Pattern lists of the standard fonts, in standard font number order (1..14). A base font name
// followed by "*" that occurs in list n names standard font n; the last such list wins.
constexpr std::array<ByteView, kStandardFontCount> kStandardFontPatterns = {
    "Courier*CourierNew*CourierNewPSMT*CourierNewPS*",
    "Courier-Bold*Courier,Bold*CourierNew-Bold*CourierNew,Bold*CourierNewPS,BoldMT*"
    "CourierNewPS,Bold*CourierNewPS,BoldMT,Bold*",
    "Courier-BoldOblique*Courier,BoldItalic*CourierNew-BoldItalic*CourierNew,BoldItalic*"
    "CourierNewPS-BoldItalicMT*",
    "Courier-Oblique*Courier,Italic*CourierNew-Italic*CourierNew,Italic*CourierNewPS-ItalicMT*"
    "CourierNewPS,ItalicMT,Italic*",
    "Helvetica*Arial*ArialMT*HelveticaNeue-Roman*HelveticaNeue-UltraLight*Arial,BoldMT,Bold*",
    "Helvetica-Bold*Helvetica,Bold*Arial-Bold*Arial,Bold*Arial-BoldMT*HelveticaNeue,Bold*",
    "Helvetica-BoldOblique*Helvetica-BoldItalic*Helvetica,BoldItalic*Arial-BoldItalic*"
    "Arial,BoldItalic*Arial-BoldItalicMT*",
    "Helvetica-Oblique*Helvetica-Italic*Helvetica,Italic*Arial-Italic*Arial,Italic*"
    "Arial-ItalicMT*",
    "Times-Roman*TimesNewRoman*TimesNewRomanPS*TimesNewRomanPSMT*",
    "Times-Bold*TimesNewRoman-Bold*TimesNewRoman,Bold*TimesNewRomanPS-Bold*"
    "TimesNewRomanPS-BoldMT*TimesNewRomanPS,Bold*TimesNewRomanPS,BoldMT*",
    "Times-Italic*TimesNewRoman-Italic*TimesNewRoman,Italic*TimesNewRomanPS-Italic*"
    "TimesNewRomanPS-ItalicMT*",
    "Times-BoldItalic*TimesNewRoman-BoldItalic*TimesNewRoman,BoldItalic*"
    "TimesNewRomanPS-BoldItalic*TimesNewRomanPS-BoldItalicMT*",
    "Symbol*",
    "ZapfDingbats*",
};

constexpr std::array<ByteView, kStandardFontCount> kStandardFontSubstitutes = {
    "CourierNew",    "CourierNew,Bold",    "CourierNew,BoldItalic", "CourierNew,Italic",
    "Arial",         "Arial,Bold",         "Arial,BoldItalic",      "Arial,Italic",
    "TimesNewRoman", "TimesNewRoman,Bold", "TimesNewRoman,Italic",  "TimesNewRoman,BoldItalic",
    "Symbol",        "ZapfDingbats",
};

// Well-known family names that documents use and that fontconfig answers through its aliases
// with a metric-compatible installed font (Liberation for the Microsoft core fonts, URW base 35
// for the PostScript fonts). A name joins the family list only when that answer is a real one.
constexpr ByteView kLatinAliasCandidates[] = {"Arial",
                                              "Arial Narrow",
                                              "Avant Garde",
                                              "AvantGarde",
                                              "Book Antiqua",
                                              "Bookman",
                                              "Bookman Old Style",
                                              "Calibri",
                                              "Cambria",
                                              "Century Schoolbook",
                                              "Courier",
                                              "Courier New",
                                              "Dingbats",
                                              "Helvetica",
                                              "Helvetica Narrow",
                                              "ITC Avant Garde Gothic",
                                              "ITC Bookman",
                                              "ITC Zapf Chancery",
                                              "New Century Schoolbook",
                                              "Palatino",
                                              "Palatino Linotype",
                                              "Symbol",
                                              "Times",
                                              "Times New Roman",
                                              "Zapf Chancery",
                                              "Zapf Dingbats",
                                              "ZapfChancery",
                                              "ZapfDingbats",
                                              "ITC Zapf Dingbats"};

// Japanese family names of that kind; fontconfig's aliases rarely bind these, so they join the
// list when the font that answers them (asked with the language "ja") covers Japanese.
constexpr ByteView kJapaneseAliasCandidates[] = {
    "HeiseiKakuGo-W5", "HeiseiMin-W3", "MS Gothic",    "MS Mincho",
    "MS PGothic",      "MS PMincho",   "MS UI Gothic",
};

// Beginnings of Japanese family names, lower case with spaces, hyphens and underscores removed.
constexpr ByteView kJapaneseNamePrefixes[] = {
    "msuigothic",  "msgothic", "mspgothic", "msmincho",  "mspmincho", "heiseikakugo", "heiseimin",
    "kozgo",       "kozmin",   "ryumin",    "gothicbbb", "futogo",    "midashigo",    "hiragino",
    "meiryo",      "yugothic", "yumincho",  "ipagothic", "ipamincho", "ipapgothic",   "ipapmincho",
    "ipaexgothic", "hggothic", "hgmincho",  "hgpgothic", "hgpmincho",
};

// Results of face lookups kept for the process; beyond this many the lookups are not kept.
constexpr size_t kMaxCachedLocations = 512;

bool StartsWith(ByteView text, ByteView prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(ByteView text, ByteView suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void ReplaceAll(ByteString& text, ByteView from, ByteView to) {
  size_t position = 0;
  while ((position = text.find(from, position)) != ByteString::npos) {
    text.replace(position, from.size(), to);
    position += to.size();
  }
}

ByteString WithoutSpaces(ByteView text) {
  ByteString result;
  for (const char c : text) {
    if (c != ' ') {
      result += c;
    }
  }
  return result;
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive ASCII order with byte order breaking ties, so the order is total.
bool FamilyLess(const ByteString& left, const ByteString& right) {
  const size_t count = std::min(left.size(), right.size());
  for (size_t i = 0; i < count; ++i) {
    const char l = LowerAscii(left[i]);
    const char r = LowerAscii(right[i]);
    if (l != r) {
      return static_cast<unsigned char>(l) < static_cast<unsigned char>(r);
    }
  }
  if (left.size() != right.size()) {
    return left.size() < right.size();
  }
  return left < right;
}

// A whole-string decimal number without sign; none when anything else is there.
std::optional<uint32_t> ParseDecimal(ByteView text) {
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<uint32_t> ParseHex(ByteView text) {
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// The Unicode values that glyph names carry in their own spelling ("uniXXXX", "uXXXX" to
// "uXXXXXX", as the Adobe Glyph List reads them), and the one-letter Latin names, which the
// Adobe Glyph List maps to the letter itself. 0 for every other name.
uint32_t UnicodeOfGlyphNameSpelling(ByteView name) {
  if (name.size() == 1 &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return static_cast<unsigned char>(name[0]);
  }
  std::optional<uint32_t> value;
  if (name.size() == 7 && StartsWith(name, "uni")) {
    value = ParseHex(name.substr(3));
  } else if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
    value = ParseHex(name.substr(1));
  }
  if (!value || (*value >= 0xD800 && *value <= 0xDFFF) || *value > 0x10FFFF) {
    return 0;
  }
  return *value;
}

uint32_t ReadUint32(ByteView data, size_t offset) {
  const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(data[i])); };
  return (byte(offset) << 24) | (byte(offset + 1) << 16) | (byte(offset + 2) << 8) |
         byte(offset + 3);
}

uint32_t ReadUint16(ByteView data, size_t offset) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(data[offset])) << 8) |
         static_cast<uint8_t>(data[offset + 1]);
}

// The whole file, or none when it cannot be read or exceeds `maxSize` bytes.
std::optional<ByteString> ReadWholeFile(const ByteString& path, int64_t maxSize) {
  std::ifstream stream(path, std::ios::binary | std::ios::ate);
  if (!stream) {
    return std::nullopt;
  }
  const std::streamoff size = stream.tellg();
  if (size < 0 || size > maxSize) {
    return std::nullopt;
  }
  ByteString data(static_cast<size_t>(size), '\0');
  stream.seekg(0);
  if (!stream.read(data.data(), size)) {
    return std::nullopt;
  }
  return data;
}

// fontconfig objects behind unique_ptrs with fontconfig's own destructors.
struct TPatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct TFontSetDeleter {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct TObjectSetDeleter {
  void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
using TPatternPtr = std::unique_ptr<FcPattern, TPatternDeleter>;
using TFontSetPtr = std::unique_ptr<FcFontSet, TFontSetDeleter>;
using TObjectSetPtr = std::unique_ptr<FcObjectSet, TObjectSetDeleter>;

// fontconfig loads its configuration once; false when it cannot, and every lookup then finds
// nothing.
bool FontconfigReady() {
  static const bool ready = FcInit() == FcTrue;
  return ready;
}

// The way the engine asks fontconfig (BestUsableFont, FamilyEntries, InFamilyList): raise it
// whenever a question changes, so that answers kept from earlier runs are asked again.
constexpr ByteView kAskingVersion = "1";

// The environment variables that steer fontconfig, or where it finds its files.
const std::vector<ByteString>& SteeringVariables() {
  static const std::vector<ByteString> names = {"FONTCONFIG_FILE",
                                                "FONTCONFIG_PATH",
                                                "FONTCONFIG_SYSROOT",
                                                "HOME",
                                                "XDG_CONFIG_HOME",
                                                "XDG_DATA_HOME",
                                                "LANG",
                                                "LC_ALL",
                                                "LC_CTYPE",
                                                "LANGUAGE"};
  return names;
}

ByteString AnswersVersion() {
  return ByteString(kAskingVersion) + " fontconfig " + std::to_string(FcGetVersion());
}

// An absolute folder named by an environment variable; none when unset, empty or relative.
std::optional<ByteString> FolderVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') {
    return std::nullopt;
  }
  return ByteString(value);
}

// The user's cache folder for the answers: $XDG_CACHE_HOME/tinctor, else ~/.cache/tinctor;
// none without either.
ByteString AnswersPath() {
  if (const std::optional<ByteString> cache = FolderVariable("XDG_CACHE_HOME")) {
    return *cache + "/tinctor/platform-fonts";
  }
  if (const std::optional<ByteString> home = FolderVariable("HOME")) {
    return *home + "/.cache/tinctor/platform-fonts";
  }
  return {};
}

TPlatformFontAnswers& Answers() {
  static TPlatformFontAnswers answers(AnswersPath(), AnswersVersion(),
                                      StampEnvironment(SteeringVariables()));
  return answers;
}

// The state fontconfig answers in: the configuration files it read and their folders, its font
// folders, and the places where a user's configuration or fonts would appear. Taken once, when
// the first answer is recorded (fontconfig is running then).
const TFontconfigStamp& CurrentStamp() {
  static const TFontconfigStamp stamp = [] {
    std::vector<ByteString> paths = {"/etc/fonts", "/etc/fonts/fonts.conf", "/etc/fonts/conf.d"};
    const std::optional<ByteString> home = FolderVariable("HOME");
    const std::optional<ByteString> config = FolderVariable("XDG_CONFIG_HOME");
    const std::optional<ByteString> data = FolderVariable("XDG_DATA_HOME");
    if (config || home) {
      const ByteString base = config ? *config : *home + "/.config";
      paths.insert(paths.end(), {base + "/fontconfig", base + "/fontconfig/fonts.conf",
                                 base + "/fontconfig/conf.d"});
    }
    if (data || home) {
      paths.push_back((data ? *data : *home + "/.local/share") + "/fonts");
    }
    if (home) {
      paths.insert(paths.end(),
                   {*home + "/.fonts", *home + "/.fonts.conf", *home + "/.fonts.conf.d"});
    }
    const auto addList = [&paths](FcStrList* list, bool withFolder) {
      while (const FcChar8* item = list != nullptr ? FcStrListNext(list) : nullptr) {
        ByteString path(reinterpret_cast<const char*>(item));
        if (withFolder) {
          if (const size_t slash = path.rfind('/'); slash != ByteString::npos && slash > 0) {
            paths.push_back(path.substr(0, slash));
          }
        }
        paths.push_back(std::move(path));
      }
      if (list != nullptr) {
        FcStrListDone(list);
      }
    };
    addList(FcConfigGetConfigFiles(nullptr), true);
    addList(FcConfigGetFontDirs(nullptr), false);
    // The folders the configuration names, also those that do not exist yet: fonts installed
    // there later must be seen.
    addList(FcConfigGetConfigDirs(nullptr), false);
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    TFontconfigStamp result;
    result.version = AnswersVersion();
    result.environment = StampEnvironment(SteeringVariables());
    result.paths = StampPaths(paths);
    return result;
  }();
  return stamp;
}

std::optional<ByteString> PatternString(FcPattern* pattern, const char* object, int index = 0) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, index, &value) != FcResultMatch || value == nullptr) {
    return std::nullopt;
  }
  return ByteString(reinterpret_cast<const char*>(value));
}

// A usable font fontconfig found: whether the request itself or an alias bound to it named the
// font, rather than a generic fallback; and whether it covers Japanese text.
struct TFontMatch {
  TPlatformFontLocation location;
  bool answeredByName = false;
  bool coversJapanese = false;
};

// True when `family` is among the families of the substituted request with a strong or "same"
// binding: the requested name itself and what alias rules with binding="same" add (the metric
// aliases and URW's PostScript name aliases do). Generic fallbacks are added with weak binding.
bool FamilyBoundToRequest(FcPattern* pattern, const ByteString& family) {
  FcPatternIter iter;
  FcPatternIterStart(pattern, &iter);
  if (FcPatternFindIter(pattern, &iter, FC_FAMILY) != FcTrue) {
    return false;
  }
  const int count = FcPatternIterValueCount(pattern, &iter);
  for (int i = 0; i < count; ++i) {
    FcValue value;
    FcValueBinding binding = FcValueBindingWeak;
    if (FcPatternIterGetValue(pattern, &iter, i, &value, &binding) != FcResultMatch ||
        value.type != FcTypeString || binding == FcValueBindingWeak) {
      continue;
    }
    if (family == reinterpret_cast<const char*>(value.u.s)) {
      return true;
    }
  }
  return false;
}

// fontconfig's candidates for a face, best first (FcFontSort without trimming, so that the
// TrueType or OpenType copy of a font stays in the list beside its Type 1 copy); the first one
// in a format FreeType reads as outlines we can use is taken. The language is fixed so that the
// answer does not depend on the user's locale: "ja" for Japanese names, else "en".
std::optional<TFontMatch> BestUsableFont(const TPlatformFontChoice& choice) {
  if (!FontconfigReady() || choice.face.find('\0') != ByteString::npos) {
    return std::nullopt;
  }
  TPatternPtr pattern(FcPatternCreate());
  if (!pattern) {
    return std::nullopt;
  }
  const auto* family = reinterpret_cast<const FcChar8*>(choice.face.c_str());
  const auto* language =
      reinterpret_cast<const FcChar8*>(IsJapaneseFamilyName(choice.face) ? "ja" : "en");
  FcPatternAddString(pattern.get(), FC_FAMILY, family);
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, choice.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, choice.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddString(pattern.get(), FC_LANG, language);
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  if (FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern) != FcTrue) {
    return std::nullopt;
  }
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  TFontSetPtr fonts(FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
  if (!fonts) {
    return std::nullopt;
  }
  for (int i = 0; i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    const std::optional<ByteString> format = PatternString(font, FC_FONTFORMAT);
    const std::optional<ByteString> path = PatternString(font, FC_FILE);
    if (!format || !path || (*format != "TrueType" && *format != "CFF")) {
      continue;
    }
    TFontMatch match;
    match.location.path = *path;
    match.location.format = *format;
    match.location.family = PatternString(font, FC_FAMILY).value_or(ByteString());
    match.answeredByName = FamilyBoundToRequest(pattern.get(), match.location.family);
    int index = 0;
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch && index >= 0) {
      match.location.index = index;
    }
    // Hiragana "a" and the ideograph "sun": a font with both is a Japanese font.
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch) {
      match.coversJapanese = FcCharSetHasChar(charset, 0x3042) == FcTrue &&
                             FcCharSetHasChar(charset, 0x65E5) == FcTrue;
    }
    return match;
  }
  return std::nullopt;
}

// One name of the family list as the choice searches it: an installed family, or a well-known
// alias that belongs to the list only when fontconfig answers it with a real font.
struct TFamilyEntry {
  enum class TKind { Installed, LatinAlias, JapaneseAlias };
  ByteString name;
  TKind kind = TKind::Installed;
};

// Every installed family and every alias candidate, sorted by FamilyLess, each name once (an
// installed name is not asked about as an alias). Built once per process; asking fontconfig about
// the aliases (a substitution and a sort of all fonts each) waits until a name reaches them.
const std::vector<TFamilyEntry>& FamilyEntries() {
  static const std::vector<TFamilyEntry> entries = [] {
    std::vector<TFamilyEntry> list;
    std::optional<std::vector<ByteString>> installed = Answers().Families();
    if (!installed) {
      if (!FontconfigReady()) {
        return list;
      }
      installed.emplace();
      TPatternPtr all(FcPatternCreate());
      TObjectSetPtr objects(FcObjectSetBuild(FC_FAMILY, nullptr));
      if (all && objects) {
        TFontSetPtr fonts(FcFontList(nullptr, all.get(), objects.get()));
        for (int i = 0; fonts && i < fonts->nfont; ++i) {
          // A family may carry several names (IPAGothic has its Japanese name too); each counts.
          for (int n = 0;; ++n) {
            const std::optional<ByteString> name = PatternString(fonts->fonts[i], FC_FAMILY, n);
            if (!name) {
              break;
            }
            installed->push_back(*name);
          }
        }
      }
      Answers().RecordFamilies(*installed, CurrentStamp());
    }
    for (ByteString& name : *installed) {
      list.push_back({std::move(name), TFamilyEntry::TKind::Installed});
    }
    for (const ByteView name : kLatinAliasCandidates) {
      list.push_back({ByteString(name), TFamilyEntry::TKind::LatinAlias});
    }
    for (const ByteView name : kJapaneseAliasCandidates) {
      list.push_back({ByteString(name), TFamilyEntry::TKind::JapaneseAlias});
    }
    // Installed entries first among equal names, so that the one kept is the installed one.
    std::stable_sort(list.begin(), list.end(), [](const TFamilyEntry& a, const TFamilyEntry& b) {
      return FamilyLess(a.name, b.name);
    });
    list.erase(
        std::unique(list.begin(), list.end(),
                    [](const TFamilyEntry& a, const TFamilyEntry& b) { return a.name == b.name; }),
        list.end());
    return list;
  }();
  return entries;
}

// Whether an entry belongs to the family list: installed families always; a Latin alias when a
// font that the alias rules bind to the name answers it, rather than a generic fallback; a
// Japanese alias when the font that answers it covers Japanese. Asked once per name.
bool InFamilyList(const TFamilyEntry& entry) {
  if (entry.kind == TFamilyEntry::TKind::Installed) {
    return true;
  }
  static std::map<ByteString, bool, std::less<>> answers;
  if (const auto found = answers.find(entry.name); found != answers.end()) {
    return found->second;
  }
  std::optional<bool> listed = Answers().AliasListed(entry.name);
  if (!listed) {
    const std::optional<TFontMatch> match = BestUsableFont({entry.name});
    listed = match && (entry.kind == TFamilyEntry::TKind::LatinAlias ? match->answeredByName
                                                                     : match->coversJapanese);
    if (FontconfigReady()) {
      Answers().RecordAlias(entry.name, *listed, CurrentStamp());
    }
  }
  answers.emplace(entry.name, *listed);
  return *listed;
}

// How a family of the list answers a cleaned base font name: by its name (with or without its
// spaces), or as the italic of the family ("ArialItalic").
enum class TFamilyAnswer { None, Face, Italic };

TFamilyAnswer AnswerOf(const ByteString& family, const ByteString& name) {
  if (family == name || WithoutSpaces(family) == name) {
    return TFamilyAnswer::Face;
  }
  if (family + "Italic" == name) {
    return TFamilyAnswer::Italic;
  }
  return TFamilyAnswer::None;
}

// The choice for a base font name, with `findFamily(name, choice)` searching the family list for
// the cleaned name and filling the face (and italic) of the choice when a family answers it.
template <typename TFindFamily>
TPlatformFontChoice ChooseFace(ByteView baseFontName, int32_t descriptorFlags,
                               const TFindFamily& findFamily) {
  ByteString name(baseFontName);
  // PostScript names of Monotype fonts end in "MT" ("ArialMT", "Arial-BoldMT").
  if (EndsWith(name, "MT")) {
    name.resize(name.size() - 2);
  }
  if (const size_t position = name.find("MT-"); position != ByteString::npos) {
    name.erase(position, 3);
  }
  // A subset tag is six capital letters and "+" (ISO 32000-1, 9.6.4).
  if (name.size() > 7 && name[6] == '+' &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; })) {
    name.erase(0, 7);
  }
  if (const size_t position = name.find('+'); position != ByteString::npos) {
    name.resize(position);
  }
  // The compound suffixes go first: "-BoldOblique" must not become ",Bold" followed by
  // "Oblique", which would lose both styles.
  ReplaceAll(name, "-BoldItalic", ",BoldItalic");
  ReplaceAll(name, "-BoldOblique", ",BoldItalic");
  ReplaceAll(name, "-Bold", ",Bold");
  ReplaceAll(name, "-Italic", ",Italic");
  ReplaceAll(name, "-Oblique", ",Italic");
  ReplaceAll(name, ",Bold,Bold", ",Bold");

  if (const int32_t number = StandardFontNumber(name); number > 0) {
    name = ByteString(StandardFontSubstitute(number));
  }

  TPlatformFontChoice choice;
  if (EndsWith(name, ",Bold")) {
    name.resize(name.size() - 5);
    choice.bold = true;
  }
  if (EndsWith(name, ",Italic")) {
    name.resize(name.size() - 7);
    choice.italic = true;
  }
  if (EndsWith(name, ",BoldItalic")) {
    name.resize(name.size() - 11);
    choice.bold = true;
    choice.italic = true;
  }

  if (findFamily(name, choice)) {
    return choice;
  }

  // No installed family: the descriptor's flags pick a face of the right kind; serif is tested
  // last and wins over fixed pitch.
  choice.face = "Arial";
  if ((descriptorFlags & kFontFlagFixedPitch) != 0) {
    choice.face = "Courier";
  }
  if ((descriptorFlags & kFontFlagSerif) != 0) {
    choice.face = "Times New Roman";
  }
  if ((descriptorFlags & kFontFlagItalic) != 0) {
    choice.italic = true;
  }
  return choice;
}

// One attempt at finding and reading a face; none when either fails.
std::optional<TPlatformFontFile> TryLoadPlatformFont(const TPlatformFontChoice& choice) {
  std::optional<TPlatformFontLocation> location = FindPlatformFont(choice);
  if (!location) {
    return std::nullopt;
  }
  std::optional<ByteString> data = ReadWholeFile(location->path, kMaxPlatformFontFileSize);
  if (!data || data->empty()) {
    return std::nullopt;
  }
  TPlatformFontFile file;
  file.location = std::move(*location);
  file.data = std::move(*data);
  // FreeType numbers named instances of variable fonts in the upper 16 bits of the index; the
  // face within the collection is the lower half.
  file.collectionShift = CollectionShift(file.data, file.location.index & 0xFFFF);
  file.cffFlavoured = HasCffTable(file.data, file.collectionShift);
  return file;
}

// FT_Outline_Decompose callbacks: FreeType's font units (y up) scaled to the 1000-unit glyph
// space. FreeType reports each contour from its move to its last segment; the close is ours.
struct TOutlineSink {
  TPDFGenericShape* shape = nullptr;
  double scale = 1;
  bool contourOpen = false;
};

// Coordinates of a FreeType point in the 1000-unit glyph space.
double Scaled(FT_Pos value, const TOutlineSink& sink) {
  return static_cast<double>(value) * sink.scale;
}

int SinkMoveTo(const FT_Vector* to, void* user) {
  auto& sink = *static_cast<TOutlineSink*>(user);
  if (sink.contourOpen) {
    sink.shape->AddClosePath();
  }
  sink.shape->AddMoveTo(Scaled(to->x, sink), Scaled(to->y, sink));
  sink.contourOpen = true;
  return 0;
}

int SinkLineTo(const FT_Vector* to, void* user) {
  auto& sink = *static_cast<TOutlineSink*>(user);
  sink.shape->AddLineTo(Scaled(to->x, sink), Scaled(to->y, sink));
  return 0;
}

int SinkConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto& sink = *static_cast<TOutlineSink*>(user);
  sink.shape->AddQuadTo(Scaled(control->x, sink), Scaled(control->y, sink), Scaled(to->x, sink),
                        Scaled(to->y, sink));
  return 0;
}

int SinkCubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to,
                void* user) {
  auto& sink = *static_cast<TOutlineSink*>(user);
  sink.shape->AddCurveTo(Scaled(control1->x, sink), Scaled(control1->y, sink),
                         Scaled(control2->x, sink), Scaled(control2->y, sink), Scaled(to->x, sink),
                         Scaled(to->y, sink));
  return 0;
}

}  // namespace

int32_t StandardFontNumber(ByteView baseFontName) {
  // An empty name followed by "*" would be found in every list.
  if (baseFontName.empty()) {
    return 0;
  }
  const ByteString needle = ByteString(baseFontName) + "*";
  int32_t number = 0;
  for (int32_t i = 0; i < kStandardFontCount; ++i) {
    if (kStandardFontPatterns[i].find(needle) != ByteView::npos) {
      number = i + 1;
    }
  }
  return number;
}

ByteView StandardFontSubstitute(int32_t number) {
  if (number < 1 || number > kStandardFontCount) {
    return {};
  }
  return kStandardFontSubstitutes[number - 1];
}

TPlatformFontChoice StandardFontChoice(int32_t number) {
  // In standard font number order; Courier and Helvetica list their oblique styles in another
  // order than Times its italic ones.
  static const TPlatformFontChoice kChoices[kStandardFontCount] = {
      {"Courier", false, false}, {"Courier", true, false},       {"Courier", true, true},
      {"Courier", false, true},  {"Helvetica", false, false},    {"Helvetica", true, false},
      {"Helvetica", true, true}, {"Helvetica", false, true},     {"Times", false, false},
      {"Times", true, false},    {"Times", false, true},         {"Times", true, true},
      {"Symbol", false, false},  {"ZapfDingbats", false, false},
  };
  if (number < 1 || number > kStandardFontCount) {
    return {};
  }
  return kChoices[number - 1];
}

std::optional<TPlatformFontChoice> HeiseiKakuGoSubstitute(ByteView baseFontName) {
  constexpr ByteView kPrefix = "HeiseiKakuGo-W5";
  if (!StartsWith(baseFontName, kPrefix)) {
    return std::nullopt;
  }
  TPlatformFontChoice choice{"MS UI Gothic"};
  const ByteView suffix = baseFontName.substr(kPrefix.size());
  // Each test that holds replaces the style the earlier ones set.
  if (StartsWith(suffix, ",Bold")) {
    choice.bold = true;
    choice.italic = false;
  }
  if (StartsWith(suffix, ",Italic")) {
    choice.bold = false;
    choice.italic = true;
  }
  if (StartsWith(suffix, ",BoldItalic")) {
    choice.bold = true;
    choice.italic = true;
  }
  return choice;
}

TPlatformFontChoice ChoosePlatformFont(ByteView baseFontName, int32_t descriptorFlags) {
  return ChooseFace(baseFontName, descriptorFlags,
                    [](const ByteString& name, TPlatformFontChoice& choice) {
                      for (const TFamilyEntry& entry : FamilyEntries()) {
                        const TFamilyAnswer answer = AnswerOf(entry.name, name);
                        if (answer != TFamilyAnswer::None && InFamilyList(entry)) {
                          choice.face = entry.name;
                          choice.italic = choice.italic || answer == TFamilyAnswer::Italic;
                          return true;
                        }
                      }
                      return false;
                    });
}

TPlatformFontChoice ChoosePlatformFont(ByteView baseFontName, int32_t descriptorFlags,
                                       std::span<const ByteString> families) {
  return ChooseFace(baseFontName, descriptorFlags,
                    [families](const ByteString& name, TPlatformFontChoice& choice) {
                      for (const ByteString& family : families) {
                        const TFamilyAnswer answer = AnswerOf(family, name);
                        if (answer != TFamilyAnswer::None) {
                          choice.face = family;
                          choice.italic = choice.italic || answer == TFamilyAnswer::Italic;
                          return true;
                        }
                      }
                      return false;
                    });
}

const std::vector<ByteString>& PlatformFamilyList() {
  static const std::vector<ByteString> families = [] {
    std::vector<ByteString> list;
    for (const TFamilyEntry& entry : FamilyEntries()) {
      if (InFamilyList(entry)) {
        list.push_back(entry.name);
      }
    }
    return list;
  }();
  return families;
}

bool IsJapaneseFamilyName(ByteView face) {
  ByteString key;
  for (const char c : face) {
    if (c != ' ' && c != '-' && c != '_') {
      key += LowerAscii(c);
    }
  }
  return std::any_of(std::begin(kJapaneseNamePrefixes), std::end(kJapaneseNamePrefixes),
                     [&](ByteView prefix) { return StartsWith(key, prefix); });
}

std::optional<TPlatformFontLocation> FindPlatformFont(const TPlatformFontChoice& choice) {
  static std::map<ByteString, std::optional<TPlatformFontLocation>, std::less<>> cache;
  ByteString key = choice.face;
  key += '\0';
  key += choice.bold ? 'b' : '-';
  key += choice.italic ? 'i' : '-';
  if (const auto found = cache.find(key); found != cache.end()) {
    return found->second;
  }
  // The key on disk: the style, then the face.
  ByteString storedKey = choice.bold ? "b" : "-";
  storedKey += choice.italic ? 'i' : '-';
  storedKey += choice.face;
  std::optional<TPlatformFontLocation> location;
  if (auto stored = Answers().Location(storedKey)) {
    location = std::move(*stored);
  } else {
    if (std::optional<TFontMatch> match = BestUsableFont(choice)) {
      location = std::move(match->location);
    }
    if (FontconfigReady()) {
      Answers().RecordLocation(storedKey, location, CurrentStamp());
    }
  }
  if (cache.size() < kMaxCachedLocations) {
    cache.emplace(std::move(key), location);
  }
  return location;
}

ByteView TPlatformFontFile::FaceData() const {
  const ByteView whole(data);
  return whole.substr(std::min<size_t>(collectionShift, whole.size()));
}

TPlatformFontFile LoadPlatformFont(const TPlatformFontChoice& choice) {
  if (std::optional<TPlatformFontFile> file = TryLoadPlatformFont(choice)) {
    return std::move(*file);
  }
  if (choice.face != "Arial") {
    if (std::optional<TPlatformFontFile> file =
            TryLoadPlatformFont({"Arial", choice.bold, choice.italic})) {
      return std::move(*file);
    }
  }
  return {};
}

uint32_t CollectionShift(ByteView data, int32_t index) {
  // TrueType collection header: "ttcf", version, numFonts, then one table directory offset per
  // font (the OpenType "Font Collections" layout).
  if (data.size() < 12 || !StartsWith(data, "ttcf") || index < 0) {
    return 0;
  }
  const uint32_t fontCount = ReadUint32(data, 8);
  const size_t entry = 12 + 4 * static_cast<size_t>(index);
  if (static_cast<uint32_t>(index) >= fontCount || entry + 4 > data.size()) {
    return 0;
  }
  const uint32_t offset = ReadUint32(data, entry);
  return offset < data.size() ? offset : 0;
}

bool HasCffTable(ByteView data, uint32_t shift) {
  // Table directory: sfnt version, numTables, three search fields, then 16-byte records that
  // start with the table tag.
  if (shift > data.size() || data.size() - shift < 12) {
    return false;
  }
  const uint32_t tableCount = ReadUint16(data, shift + 4);
  for (uint32_t i = 0; i < tableCount; ++i) {
    const size_t record = static_cast<size_t>(shift) + 12 + 16 * static_cast<size_t>(i);
    if (record + 16 > data.size()) {
      break;
    }
    if (data.substr(record, 4) == "CFF ") {
      return true;
    }
  }
  return false;
}

void TPDFPlatformFontRasterizer::TFreeTypeLibraryDeleter::operator()(
    FT_LibraryRec_* library) const {
  FT_Done_FreeType(library);
}

void TPDFPlatformFontRasterizer::TFreeTypeFaceDeleter::operator()(FT_FaceRec_* face) const {
  FT_Done_Face(face);
}

TPDFPlatformFontRasterizer::TPDFPlatformFontRasterizer(TPlatformFontFile file,
                                                       TPlatformGlyphNumbers numbers)
    : file_(std::move(file)), numbers_(numbers) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    throw EParvellError("FreeType could not be initialised");
  }
  library_.reset(library);
  if (file_.data.empty() || !FitsIn<FT_Long>(file_.data.size())) {
    return;
  }
  // FreeType reads the face from file_.data, which stays unchanged while the face lives.
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(file_.data.data()),
                         static_cast<FT_Long>(file_.data.size()), file_.location.index,
                         &face) != 0) {
    return;
  }
  face_.reset(face);
  // Bitmap-only faces have no em to scale outlines by.
  if (face_->units_per_EM == 0 || !FT_IS_SCALABLE(face_.get())) {
    face_.reset();
  }
}

TPDFPlatformFontRasterizer::~TPDFPlatformFontRasterizer() = default;

std::unique_ptr<TPDFPlatformFontRasterizer> TPDFPlatformFontRasterizer::Load(
    const TPlatformFontChoice& choice, TPlatformGlyphNumbers numbers) {
  return std::make_unique<TPDFPlatformFontRasterizer>(LoadPlatformFont(choice), numbers);
}

bool TPDFPlatformFontRasterizer::DrawGlyph(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix,
                                           ByteView selector, double y, double x) {
  const TCachedGlyph& glyph = Glyph(selector);
  if (!glyph.found) {
    return false;
  }
  glyph.shape.Replay(canvas, TPDFMatrix::Multiply({1, 0, 0, 1, x, y}, matrix));
  return true;
}

std::optional<double> TPDFPlatformFontRasterizer::AdvanceWidth(ByteView selector) {
  const TCachedGlyph& glyph = Glyph(selector);
  if (!glyph.found) {
    return std::nullopt;
  }
  return glyph.advance;
}

bool TPDFPlatformFontRasterizer::HasGlyphName(ByteView glyphName) const {
  if (!face_ || !FT_HAS_GLYPH_NAMES(face_.get()) || glyphName.empty() ||
      glyphName.find('\0') != ByteView::npos) {
    return false;
  }
  return NamedGlyph(ByteString(glyphName)) != 0;
}

uint32_t TPDFPlatformFontRasterizer::NamedGlyph(const ByteString& name) const {
  // FreeType finds a name by reading every glyph's name in turn; a font loaded for a document
  // is asked for up to 256 names (its encoding) and then for each glyph drawn, so the names of a
  // TrueType face are read once into a table. Its glyph name service reads the same names for
  // both (CFF faces read them differently and keep FreeType's own lookup).
  if (!namedGlyphsBuilt_) {
    namedGlyphsBuilt_ = true;
    namedGlyphsUsable_ = !file_.cffFlavoured && face_->num_glyphs > 0;
    char buffer[256];
    for (FT_Long index = 0; namedGlyphsUsable_ && index < face_->num_glyphs; ++index) {
      if (FT_Get_Glyph_Name(face_.get(), static_cast<FT_UInt>(index), buffer, sizeof buffer) != 0) {
        continue;  // a glyph without a name
      }
      const size_t length = std::strlen(buffer);
      if (length + 1 >= sizeof buffer) {
        namedGlyphsUsable_ = false;  // the name may have been cut
      } else if (length > 0) {
        namedGlyphs_.emplace(ByteString(buffer, length), static_cast<uint32_t>(index));
      }
    }
    if (!namedGlyphsUsable_) {
      namedGlyphs_.clear();
    }
  }
  if (!namedGlyphsUsable_) {
    return FT_Get_Name_Index(face_.get(), name.c_str());
  }
  const auto found = namedGlyphs_.find(name);
  return found == namedGlyphs_.end() ? 0 : found->second;
}

void TPDFPlatformFontRasterizer::SetGlyphNameToUnicode(TGlyphNameToUnicode lookup) {
  glyphNameToUnicode_ = std::move(lookup);
  cache_.clear();
}

void TPDFPlatformFontRasterizer::SetCodeToUnicode(TCodeToUnicode lookup) {
  codeToUnicode_ = std::move(lookup);
  cache_.clear();
}

int32_t TPDFPlatformFontRasterizer::GlyphCount() const {
  return face_ ? static_cast<int32_t>(face_->num_glyphs) : 0;
}

const TPDFPlatformFontRasterizer::TCachedGlyph& TPDFPlatformFontRasterizer::Glyph(
    ByteView selector) {
  if (const auto found = cache_.find(selector); found != cache_.end()) {
    return found->second;
  }
  TCachedGlyph glyph;
  const uint32_t index = GlyphIndexOf(selector);
  // Glyph 0 is .notdef: a glyph the font lacks draws nothing rather than a box.
  if (face_ && index != 0 && index < static_cast<uint32_t>(face_->num_glyphs) &&
      FT_Load_Glyph(face_.get(), index,
                    FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP |
                        FT_LOAD_IGNORE_TRANSFORM) == 0 &&
      face_->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    const double scale = 1000.0 / face_->units_per_EM;
    TOutlineSink sink{&glyph.shape, scale, false};
    FT_Outline_Funcs funcs{};
    funcs.move_to = SinkMoveTo;
    funcs.line_to = SinkLineTo;
    funcs.conic_to = SinkConicTo;
    funcs.cubic_to = SinkCubicTo;
    if (FT_Outline_Decompose(&face_->glyph->outline, &funcs, &sink) == 0) {
      if (sink.contourOpen) {
        glyph.shape.AddClosePath();
      }
      glyph.found = true;
      glyph.advance = Scaled(face_->glyph->metrics.horiAdvance, sink);
    } else {
      glyph.shape = TPDFGenericShape();
    }
  }
  return cache_.emplace(ByteString(selector), std::move(glyph)).first->second;
}

uint32_t TPDFPlatformFontRasterizer::GlyphIndexOf(ByteView selector) const {
  if (!face_ || selector.empty()) {
    return 0;
  }
  const bool isGid = StartsWith(selector, "GID:");
  if (isGid || StartsWith(selector, "CID:")) {
    const std::optional<uint32_t> number = ParseDecimal(selector.substr(4));
    if (!number) {
      return 0;
    }
    if (numbers_ == TPlatformGlyphNumbers::CharacterCode) {
      const uint32_t unicode = codeToUnicode_ ? codeToUnicode_(*number) : *number;
      return unicode != 0 ? UnicodeIndex(unicode) : 0;
    }
    if (isGid) {
      return *number;
    }
    // A code of a symbolic font: the Microsoft symbol map places the codes at 0xF000 + code
    // (some fonts at the code itself), the Macintosh map at the code; a Unicode map last.
    uint32_t index = 0;
    if (*number <= 0xFF) {
      index = CharIndexIn(3, 0, 0xF000 + *number);
    }
    if (index == 0) {
      index = CharIndexIn(3, 0, *number);
    }
    if (index == 0) {
      index = CharIndexIn(1, 0, *number);
    }
    if (index == 0) {
      index = UnicodeIndex(*number);
    }
    return index;
  }
  // A glyph name: the font's own names first (CFF charsets and TrueType post tables name the
  // glyphs of symbol and dingbat fonts that Unicode does not), then its Unicode value.
  if (selector.find('\0') != ByteView::npos) {
    return 0;
  }
  if (FT_HAS_GLYPH_NAMES(face_.get())) {
    if (const uint32_t index = NamedGlyph(ByteString(selector)); index != 0) {
      return index;
    }
  }
  uint32_t unicode = glyphNameToUnicode_ ? glyphNameToUnicode_(selector) : 0;
  if (unicode == 0) {
    unicode = UnicodeOfGlyphNameSpelling(selector);
  }
  return unicode != 0 ? UnicodeIndex(unicode) : 0;
}

uint32_t TPDFPlatformFontRasterizer::CharIndexIn(int platformId, int encodingId,
                                                 uint32_t code) const {
  for (FT_Int i = 0; i < face_->num_charmaps; ++i) {
    FT_CharMap charmap = face_->charmaps[i];
    if (charmap->platform_id == platformId && charmap->encoding_id == encodingId) {
      if (FT_Set_Charmap(face_.get(), charmap) != 0) {
        return 0;
      }
      return FT_Get_Char_Index(face_.get(), code);
    }
  }
  return 0;
}

uint32_t TPDFPlatformFontRasterizer::UnicodeIndex(uint32_t unicode) const {
  if (FT_Select_Charmap(face_.get(), FT_ENCODING_UNICODE) != 0) {
    return 0;
  }
  return FT_Get_Char_Index(face_.get(), unicode);
}
