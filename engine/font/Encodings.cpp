#include "font/Encodings.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "Resources.h"

namespace {

constexpr int kLatinFontCount = 12;
constexpr char kNotdef[] = ".notdef";

// The words of the table lines of a resource text: comment lines ("#") and empty lines are
// skipped. The views point into the resource bytes, which live as long as the program.
std::vector<std::vector<ByteView>> TableRows(std::string_view resourceName) {
  const std::span<const uint8_t> bytes = FindResource(resourceName);
  const ByteView text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::vector<std::vector<ByteView>> rows;
  size_t position = 0;
  while (position < text.size()) {
    size_t end = text.find('\n', position);
    if (end == ByteView::npos) {
      end = text.size();
    }
    const ByteView line = text.substr(position, end - position);
    position = end + 1;
    if (line.empty() || line.front() == '#') {
      continue;
    }
    std::vector<ByteView> words;
    size_t start = 0;
    while (start < line.size()) {
      const size_t stop = std::min(line.find(' ', start), line.size());
      if (stop > start) {
        words.push_back(line.substr(start, stop - start));
      }
      start = stop + 1;
    }
    rows.push_back(std::move(words));
  }
  return rows;
}

// A decimal or hexadecimal integer word of a table; `fallback` when the word is not one.
int32_t Number(ByteView word, int32_t fallback, int base = 10) {
  int32_t value = fallback;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  if (error != std::errc() || end != word.data() + word.size()) {
    return fallback;
  }
  return value;
}

// The Latin character set with the widths of the twelve Latin standard fonts, the metrics rows of
// all fourteen and MacExpertEncoding, parsed from their resource texts once. A malformed row is
// skipped: the tables are ours, so this only guards against a damaged build.
struct TLatinTables {
  std::vector<TPDFLatinGlyph> glyphs;                        // by name
  std::vector<std::array<int32_t, kLatinFontCount>> widths;  // parallel to glyphs
  std::array<TPDFStandardFontMetrics, 14> metrics{};         // by font number - 1
  std::array<ByteView, 14> fontNames{};
  std::vector<std::pair<uint8_t, ByteView>> macExpert;  // code, name
};

bool NameLess(const TPDFLatinGlyph& glyph, ByteView name) {
  return glyph.name < name;
}

const TLatinTables& LatinTables() {
  static const TLatinTables tables = [] {
    TLatinTables result;
    for (const std::vector<ByteView>& row : TableRows("latin-charset.txt")) {
      if (row.size() != 6) {
        continue;
      }
      TPDFLatinGlyph glyph;
      glyph.name = row[0];
      glyph.standardCode = static_cast<int16_t>(Number(row[1], -1));
      glyph.macRomanCode = static_cast<int16_t>(Number(row[2], -1));
      glyph.winAnsiCode = static_cast<int16_t>(Number(row[3], -1));
      glyph.pdfDocCode = static_cast<int16_t>(Number(row[4], -1));
      glyph.unicode = static_cast<char16_t>(Number(row[5], 0, 16));
      result.glyphs.push_back(glyph);
    }
    std::sort(result.glyphs.begin(), result.glyphs.end(),
              [](const TPDFLatinGlyph& a, const TPDFLatinGlyph& b) { return a.name < b.name; });
    // Width rows name their glyph; an unknown name finds no row and keeps width 0.
    result.widths.resize(result.glyphs.size());
    for (const std::vector<ByteView>& row : TableRows("standard-font-widths.txt")) {
      const auto found = std::lower_bound(result.glyphs.begin(), result.glyphs.end(),
                                          row.empty() ? ByteView() : row[0], NameLess);
      if (row.size() != kLatinFontCount + 1 || found == result.glyphs.end() ||
          found->name != row[0]) {
        continue;
      }
      auto& widths = result.widths[static_cast<size_t>(found - result.glyphs.begin())];
      for (int font = 0; font < kLatinFontCount; ++font) {
        widths[static_cast<size_t>(font)] = Number(row[static_cast<size_t>(font) + 1], 0);
      }
    }
    // One row per font, in font number order.
    size_t font = 0;
    for (const std::vector<ByteView>& row : TableRows("standard-font-metrics.txt")) {
      if (row.size() != 7 || font >= result.metrics.size()) {
        continue;
      }
      result.fontNames[font] = row[0];
      TPDFStandardFontMetrics& metrics = result.metrics[font];
      for (size_t i = 0; i < 4; ++i) {
        metrics.boundingBox[i] = Number(row[i + 1], 0);
      }
      metrics.ascent = Number(row[5], 0);
      metrics.descent = Number(row[6], 0);
      ++font;
    }
    for (const std::vector<ByteView>& row : TableRows("macexpert-encoding.txt")) {
      const int32_t code = row.size() == 2 ? Number(row[0], -1) : -1;
      if (code >= 0 && code <= 255) {
        result.macExpert.emplace_back(static_cast<uint8_t>(code), row[1]);
      }
    }
    return result;
  }();
  return tables;
}

// The glyphs of one of the two symbolic standard fonts, sorted by name for binary search. Their
// codes are those of the fonts' built-in encodings.
std::vector<TPDFFontGlyph> LoadFontGlyphs(std::string_view resourceName) {
  std::vector<TPDFFontGlyph> glyphs;
  for (const std::vector<ByteView>& row : TableRows(resourceName)) {
    const int32_t code = row.size() == 3 ? Number(row[1], -1) : -1;
    if (code >= 0 && code <= 255) {
      glyphs.push_back({row[0], static_cast<uint8_t>(code), Number(row[2], 0)});
    }
  }
  std::sort(glyphs.begin(), glyphs.end(),
            [](const TPDFFontGlyph& a, const TPDFFontGlyph& b) { return a.name < b.name; });
  return glyphs;
}

const std::vector<TPDFFontGlyph>& SymbolGlyphs() {
  static const std::vector<TPDFFontGlyph> glyphs = LoadFontGlyphs("symbol-charset.txt");
  return glyphs;
}

const std::vector<TPDFFontGlyph>& DingbatsGlyphs() {
  static const std::vector<TPDFFontGlyph> glyphs = LoadFontGlyphs("dingbats-charset.txt");
  return glyphs;
}

const TPDFFontGlyph* FindFontGlyph(const std::vector<TPDFFontGlyph>& glyphs, ByteView name) {
  const auto found =
      std::lower_bound(glyphs.begin(), glyphs.end(), name,
                       [](const TPDFFontGlyph& glyph, ByteView key) { return glyph.name < key; });
  return found != glyphs.end() && found->name == name ? &*found : nullptr;
}

TPDFCharsetNames BuiltInNames(const std::vector<TPDFFontGlyph>& glyphs) {
  TPDFCharsetNames names;
  names.fill(kNotdef);
  for (const TPDFFontGlyph& glyph : glyphs) {
    names[glyph.code] = ByteString(glyph.name);
  }
  return names;
}

// One name of the Adobe Glyph List with the UTF-16 text it stands for (one character, or a short
// sequence for some Hebrew names). All values of the list lie in the Basic Multilingual Plane.
struct TGlyphListEntry {
  ByteView name;
  std::u16string text;
};

const std::vector<TGlyphListEntry>& GlyphList() {
  static const std::vector<TGlyphListEntry> list = [] {
    std::vector<TGlyphListEntry> entries;
    for (const std::vector<ByteView>& row : TableRows("glyphlist.txt")) {
      // "name;XXXX" with further values of a sequence as their own words.
      const size_t separator = row.empty() ? ByteView::npos : row[0].find(';');
      if (separator == ByteView::npos) {
        continue;
      }
      TGlyphListEntry entry{row[0].substr(0, separator), {}};
      for (size_t i = 0; i < row.size(); ++i) {
        const ByteView word = i == 0 ? row[0].substr(separator + 1) : row[i];
        const int32_t value = Number(word, -1, 16);
        if (value > 0 && value <= 0xFFFF) {
          entry.text.push_back(static_cast<char16_t>(value));
        }
      }
      if (!entry.text.empty()) {
        entries.push_back(std::move(entry));
      }
    }
    std::sort(entries.begin(), entries.end(),
              [](const TGlyphListEntry& a, const TGlyphListEntry& b) { return a.name < b.name; });
    return entries;
  }();
  return list;
}

const TGlyphListEntry* FindGlyphListEntry(ByteView name) {
  const std::vector<TGlyphListEntry>& list = GlyphList();
  const auto found =
      std::lower_bound(list.begin(), list.end(), name,
                       [](const TGlyphListEntry& entry, ByteView key) { return entry.name < key; });
  return found != list.end() && found->name == name ? &*found : nullptr;
}

// The value of a run of upper-case hexadecimal digits; none when another character occurs.
std::optional<char32_t> UpperHex(ByteView digits) {
  char32_t value = 0;
  for (const char c : digits) {
    if (c >= '0' && c <= '9') {
      value = value * 16 + static_cast<char32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      value = value * 16 + static_cast<char32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

bool IsScalarValue(char32_t value) {
  return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

// The character spelled by a "uniXXXX" or "uXXXX[XX]" name, read the way the Adobe Glyph List
// reads such names; 0 when the name is of neither form.
char32_t SpelledUnicode(ByteView name) {
  if (name.starts_with("uni") && name.size() >= 7 && (name.size() - 3) % 4 == 0) {
    // Every group must be well formed; a name spelling a sequence gives its first character.
    for (size_t group = 3; group < name.size(); group += 4) {
      const std::optional<char32_t> value = UpperHex(name.substr(group, 4));
      if (!value || !IsScalarValue(*value)) {
        return 0;
      }
    }
    return *UpperHex(name.substr(3, 4));
  }
  if (name.starts_with("u") && name.size() >= 5 && name.size() <= 7) {
    const std::optional<char32_t> value = UpperHex(name.substr(1));
    if (value && IsScalarValue(*value)) {
      return *value;
    }
  }
  return 0;
}

// The table row of a standard font; none for a value outside the fourteen.
std::optional<size_t> FontIndex(TPDFStandardFont font) {
  const int number = static_cast<int>(font);
  if (number < 1 || number > 14) {
    return std::nullopt;
  }
  return static_cast<size_t>(number - 1);
}

}  // namespace

// The predefined encodings of simple fonts, by the names a font dictionary gives them.
std::optional<TPDFBaseEncoding> BaseEncodingFromName(ByteView name) {
  if (name == "StandardEncoding") {
    return TPDFBaseEncoding::Standard;
  }
  if (name == "MacRomanEncoding") {
    return TPDFBaseEncoding::MacRoman;
  }
  if (name == "WinAnsiEncoding") {
    return TPDFBaseEncoding::WinAnsi;
  }
  if (name == "PDFDocEncoding") {
    return TPDFBaseEncoding::PDFDoc;
  }
  if (name == "MacExpertEncoding") {
    return TPDFBaseEncoding::MacExpert;
  }
  return std::nullopt;
}

TPDFCharsetNames GlyphNamesForEncoding(TPDFBaseEncoding encoding) {
  TPDFCharsetNames names;
  names.fill(ByteString());
  const TLatinTables& tables = LatinTables();
  if (encoding == TPDFBaseEncoding::MacExpert) {
    for (const auto& [code, name] : tables.macExpert) {
      names[code] = ByteString(name);
    }
  } else {
    // In byte order of the names, so that of two names sharing a code the later one wins.
    for (const TPDFLatinGlyph& glyph : tables.glyphs) {
      const int16_t code = encoding == TPDFBaseEncoding::Standard   ? glyph.standardCode
                           : encoding == TPDFBaseEncoding::MacRoman ? glyph.macRomanCode
                           : encoding == TPDFBaseEncoding::WinAnsi  ? glyph.winAnsiCode
                                                                    : glyph.pdfDocCode;
      if (code >= 0 && code <= 255) {
        names[static_cast<size_t>(code)] = ByteString(glyph.name);
      }
    }
  }
  for (size_t code = 0; code < names.size(); ++code) {
    if (!names[code].empty()) {
      continue;
    }
    // ISO 32000-1 Annex D.2, notes 3, 5 and 6: WinAnsiEncoding shows its unused codes as bullets
    // and repeats space and hyphen at 160 and 173; MacRomanEncoding repeats space at 202.
    if (encoding == TPDFBaseEncoding::WinAnsi && code >= 33) {
      names[code] = code == 160 ? "space" : code == 173 ? "hyphen" : "bullet";
    } else if (encoding == TPDFBaseEncoding::MacRoman && code == 202) {
      names[code] = "space";
    } else {
      names[code] = kNotdef;
    }
  }
  return names;
}

void ApplyDifferences(TPDFCharsetNames& names, std::span<const TPDFDifferencesItem> differences) {
  int64_t code = 0;
  for (const TPDFDifferencesItem& item : differences) {
    if (const int64_t* number = std::get_if<int64_t>(&item)) {
      code = *number;
      continue;
    }
    if (code >= 0 && code <= 255) {
      names[static_cast<size_t>(code)] = std::get<ByteString>(item);
    }
    // Past 255 no later name can land, so the code stops growing there (and cannot overflow).
    if (code <= 255) {
      ++code;
    }
  }
}

std::span<const TPDFLatinGlyph> LatinCharset() {
  return LatinTables().glyphs;
}

const TPDFLatinGlyph* FindLatinGlyph(ByteView name) {
  const std::vector<TPDFLatinGlyph>& glyphs = LatinTables().glyphs;
  const auto found = std::lower_bound(glyphs.begin(), glyphs.end(), name, NameLess);
  return found != glyphs.end() && found->name == name ? &*found : nullptr;
}

char32_t GlyphNameToUnicode(ByteView name) {
  if (const TGlyphListEntry* entry = FindGlyphListEntry(name)) {
    return entry->text.front();
  }
  return SpelledUnicode(name);
}

std::u16string GlyphNameToUnicodeText(ByteView name) {
  if (const TGlyphListEntry* entry = FindGlyphListEntry(name)) {
    return entry->text;
  }
  // A "uni" name may spell a sequence, one group of four digits per character.
  std::u16string text;
  if (name.starts_with("uni") && SpelledUnicode(name) != 0) {
    for (size_t group = 3; group < name.size(); group += 4) {
      AppendUtf16(text, *UpperHex(name.substr(group, 4)));
    }
  } else if (const char32_t value = SpelledUnicode(name); value != 0) {
    AppendUtf16(text, value);
  }
  return text;
}

std::optional<TPDFStandardFont> StandardFontFromNumber(int number) {
  if (number < 1 || number > 14) {
    return std::nullopt;
  }
  return static_cast<TPDFStandardFont>(number);
}

ByteView StandardFontName(TPDFStandardFont font) {
  const std::optional<size_t> index = FontIndex(font);
  return index ? LatinTables().fontNames[*index] : ByteView();
}

TPDFStandardFontMetrics StandardFontMetrics(TPDFStandardFont font) {
  const std::optional<size_t> index = FontIndex(font);
  return index ? LatinTables().metrics[*index] : TPDFStandardFontMetrics();
}

std::optional<int32_t> StandardFontWidth(TPDFStandardFont font, ByteView glyphName) {
  // Symbol keeps its widths beside its codes; ZapfDingbats' widths are left to the font loader,
  // which takes them from the font dictionary.
  if (font == TPDFStandardFont::Symbol) {
    if (const TPDFFontGlyph* glyph = FindSymbolGlyph(glyphName)) {
      return glyph->width;
    }
    return std::nullopt;
  }
  if (font == TPDFStandardFont::ZapfDingbats) {
    return std::nullopt;
  }
  const TLatinTables& tables = LatinTables();
  const auto found =
      std::lower_bound(tables.glyphs.begin(), tables.glyphs.end(), glyphName, NameLess);
  if (found == tables.glyphs.end() || found->name != glyphName) {
    return std::nullopt;
  }
  const std::optional<size_t> index = FontIndex(font);
  if (!index || *index >= kLatinFontCount) {
    return std::nullopt;
  }
  return tables.widths[static_cast<size_t>(found - tables.glyphs.begin())][*index];
}

const TPDFFontGlyph* FindSymbolGlyph(ByteView name) {
  return FindFontGlyph(SymbolGlyphs(), name);
}

const TPDFFontGlyph* FindDingbatsGlyph(ByteView name) {
  return FindFontGlyph(DingbatsGlyphs(), name);
}

TPDFCharsetNames SymbolGlyphNames() {
  return BuiltInNames(SymbolGlyphs());
}

TPDFCharsetNames DingbatsGlyphNames() {
  return BuiltInNames(DingbatsGlyphs());
}

void AppendUtf16(std::u16string& text, char32_t value) {
  if (value > 0xFFFF) {
    value -= 0x10000;
    text.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
    text.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
  } else {
    text.push_back(static_cast<char16_t>(value));
  }
}
