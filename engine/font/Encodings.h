// The tables of simple fonts that the engine carries: the standard Latin character set with its
// four encodings, MacExpertEncoding, the Symbol and ZapfDingbats glyphs, the widths and bounding
// boxes of the fourteen standard fonts and the Adobe Glyph List. The tables are text files of
// resources/ read once, on first use, and kept for the life of the program.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "Base.h"

// The base encodings of simple fonts (ISO 32000-1 Annex D), numbered as the font loader counts
// them.
enum class TPDFBaseEncoding { Standard = 0, MacRoman = 1, WinAnsi = 2, PDFDoc = 3, MacExpert = 4 };

// The base encoding a font dictionary's Encoding or BaseEncoding name stands for ("WinAnsiEncoding"
// -> WinAnsi); none for any other name.
std::optional<TPDFBaseEncoding> BaseEncodingFromName(ByteView name);

// A glyph name per one-byte code of a simple font.
using TPDFCharsetNames = std::array<ByteString, 256>;

// The glyph names of the 256 codes of a base encoding, ".notdef" where the encoding has none.
// As readers of these encodings do: unused WinAnsiEncoding codes from 33 up draw "bullet", codes
// 160 and 173 there are "space" and "hyphen", and MacRomanEncoding's code 202 is "space".
TPDFCharsetNames GlyphNamesForEncoding(TPDFBaseEncoding encoding);

// One element of a Differences array: a number (the next code) or a glyph name. Other elements
// are left out by the caller.
using TPDFDifferencesItem = std::variant<int64_t, ByteString>;

// Applies a Differences array: a number sets the current code, a name goes to the current code,
// which then increases by one. Codes outside 0..255 are skipped.
void ApplyDifferences(TPDFCharsetNames& names, std::span<const TPDFDifferencesItem> differences);

// One glyph of the standard Latin character set: its codes in the four Latin encodings (-1 where
// an encoding lacks it) and its Unicode value.
struct TPDFLatinGlyph {
  ByteView name;
  int16_t standardCode = -1;
  int16_t macRomanCode = -1;
  int16_t winAnsiCode = -1;
  int16_t pdfDocCode = -1;
  char16_t unicode = 0;
};

// The 229 glyphs of the Latin character set, in byte order of their names.
std::span<const TPDFLatinGlyph> LatinCharset();

// The Latin glyph of that name; none when the set lacks it.
const TPDFLatinGlyph* FindLatinGlyph(ByteView name);

// The Unicode value of a glyph name: the Adobe Glyph List's, else the value a name of the forms
// "uniXXXX" (four upper-case hex digits, more groups of four ignored) or "uXXXX" to "uXXXXXX"
// spells; 0 when there is none. A name the list maps to several characters gives the first.
char32_t GlyphNameToUnicode(ByteView name);

// Appends a Unicode code point as UTF-16: one unit, or a surrogate pair above U+FFFF.
void AppendUtf16(std::u16string& text, char32_t value);

// All characters the name stands for, as UTF-16 text; empty when there is none.
std::u16string GlyphNameToUnicodeText(ByteView name);

// The fourteen standard fonts, numbered as the font loader counts them.
enum class TPDFStandardFont {
  Courier = 1,
  CourierBold,
  CourierBoldOblique,
  CourierOblique,
  Helvetica,
  HelveticaBold,
  HelveticaBoldOblique,
  HelveticaOblique,
  TimesRoman,
  TimesBold,
  TimesItalic,
  TimesBoldItalic,
  Symbol,
  ZapfDingbats,
};

// The standard font with number 1..14; none for other numbers.
std::optional<TPDFStandardFont> StandardFontFromNumber(int number);

// The PostScript name of a standard font ("Times-Roman").
ByteView StandardFontName(TPDFStandardFont font);

// Font bounding box, ascent and descent of a standard font, in thousandths of an em.
struct TPDFStandardFontMetrics {
  std::array<int32_t, 4> boundingBox{};
  int32_t ascent = 0;
  int32_t descent = 0;
};
TPDFStandardFontMetrics StandardFontMetrics(TPDFStandardFont font);

// The width of a glyph in a standard font: the Latin fonts know the Latin character set, Symbol
// its own glyphs; none for other names and for ZapfDingbats (see FindDingbatsGlyph).
std::optional<int32_t> StandardFontWidth(TPDFStandardFont font, ByteView glyphName);

// A glyph of the Symbol or ZapfDingbats font: its code in the font's built-in encoding and its
// width.
struct TPDFFontGlyph {
  ByteView name;
  uint8_t code = 0;
  int32_t width = 0;
};
const TPDFFontGlyph* FindSymbolGlyph(ByteView name);
const TPDFFontGlyph* FindDingbatsGlyph(ByteView name);

// The built-in encodings of Symbol and ZapfDingbats: a glyph name per code, ".notdef" elsewhere.
TPDFCharsetNames SymbolGlyphNames();
TPDFCharsetNames DingbatsGlyphNames();
