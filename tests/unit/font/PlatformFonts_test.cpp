#include "font/PlatformFonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Records the path calls a rasterizer makes and the box of the points it visits (end points and
// control points alike).
class TRecordingCanvas : public TPDFGenericCanvas {
 public:
  std::vector<std::string> calls;
  double left = std::numeric_limits<double>::infinity();
  double bottom = std::numeric_limits<double>::infinity();
  double right = -std::numeric_limits<double>::infinity();
  double top = -std::numeric_limits<double>::infinity();

  void NewPath() override { calls.push_back("NewPath"); }
  void MoveTo(double x, double y) override { Record("MoveTo", {x, y}); }
  void LineTo(double x, double y) override { Record("LineTo", {x, y}); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    Record("CurveTo", {x1, y1, x2, y2, x3, y3});
  }
  void QuadTo(double cx, double cy, double x, double y) override {
    Record("QuadTo", {cx, cy, x, y});
  }
  void ClosePath() override { calls.push_back("ClosePath"); }
  void StrokePath() override { calls.push_back("StrokePath"); }
  void FillPath() override { calls.push_back("FillPath"); }
  void FillStrokePath() override { calls.push_back("FillStrokePath"); }
  void DrawPicture(const TPDFPicture&, double, double, double, double, double, double) override {
    calls.push_back("DrawPicture");
  }

  int Count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
      return c.compare(0, prefix.size(), prefix) == 0;
    }));
  }

 private:
  void Record(const char* name, std::initializer_list<double> values) {
    std::string text = name;
    const double* v = values.begin();
    for (size_t i = 0; i + 1 < values.size(); i += 2) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, " %.4f %.4f", v[i], v[i + 1]);
      text += buffer;
      left = std::min(left, v[i]);
      right = std::max(right, v[i]);
      bottom = std::min(bottom, v[i + 1]);
      top = std::max(top, v[i + 1]);
    }
    calls.push_back(text);
  }
};

// The face a standard font is drawn with.
TPlatformFontChoice StandardChoice(ByteView baseFontName) {
  return StandardFontChoice(StandardFontNumber(baseFontName));
}

std::vector<std::string> DrawCalls(TPDFPlatformFontRasterizer& rasterizer, ByteView selector,
                                   double x = 0, double y = 0) {
  TRecordingCanvas canvas;
  rasterizer.DrawGlyph(canvas, TPDFMatrix{}, selector, y, x);
  return canvas.calls;
}

TEST(StandardFonts, NumberOfABaseFontName) {
  const struct {
    const char* name;
    int32_t number;
  } cases[] = {
      {"Courier", 1},
      {"CourierNewPSMT", 1},
      {"Courier-Oblique", 4},
      {"Helvetica", 5},
      // "Arial*" occurs in list 5 only.
      {"Arial", 5},
      {"Arial,Bold", 6},
      // Helvetica-Bold is in list 6; "Helvetica-Bold*" is not a substring of list 5.
      {"Helvetica-Bold", 6},
      {"Helvetica-BoldOblique", 7},
      {"Times-Roman", 9},
      {"TimesNewRomanPS-BoldItalicMT", 12},
      {"Symbol", 13},
      {"ZapfDingbats", 14},
      {"MyCorp-Serif", 0},
      {"Helvetica-Narrow", 0},
      // An empty name would otherwise be found in every list.
      {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StandardFontNumber(c.name), c.number) << c.name;
  }
}

TEST(StandardFonts, SubstituteNames) {
  EXPECT_EQ(StandardFontSubstitute(1), "CourierNew");
  EXPECT_EQ(StandardFontSubstitute(6), "Arial,Bold");
  EXPECT_EQ(StandardFontSubstitute(12), "TimesNewRoman,BoldItalic");
  EXPECT_EQ(StandardFontSubstitute(14), "ZapfDingbats");
  EXPECT_EQ(StandardFontSubstitute(0), "");
  EXPECT_EQ(StandardFontSubstitute(15), "");
  // Every substitute leads back to a standard font of the same family and style.
  for (int32_t n = 1; n <= kStandardFontCount; ++n) {
    EXPECT_EQ(StandardFontNumber(StandardFontSubstitute(n)), n) << n;
  }
}

TEST(ChoosePlatformFont, NameCleaningStylesAndFlags) {
  const std::vector<ByteString> families = {"Arial",           "Courier New", "Symbol",
                                            "Times New Roman", "Verdana",     "ZapfDingbats"};
  const struct {
    const char* name;
    int32_t flags;
    TPlatformFontChoice expected;
  } cases[] = {
      // Subset tag and "MT" go, "-Bold" becomes ",Bold": standard font 6, Arial in bold.
      {"ABCDEF+Arial-BoldMT", 0, {"Arial", true, false}},
      {"Helvetica", 0, {"Arial", false, false}},
      {"Courier-Oblique", 0, {"Courier New", false, true}},
      {"TimesNewRoman-BoldItalic", 0, {"Times New Roman", true, true}},
      // "TimesNewRomanPS,BoldItalic" is no standard font name and no family.
      {"TimesNewRomanPS-BoldItalicMT", 0, {"Arial", true, true}},
      // "Times,BoldItalic" is no standard font name; without a family "Times" the default face.
      {"Times-BoldItalic", 0, {"Arial", true, true}},
      // "-BoldOblique" keeps both styles.
      {"Helvetica-BoldOblique", 0, {"Arial", true, true}},
      {"Courier-BoldOblique", 0, {"Courier New", true, true}},
      // A family found with its spaces removed.
      {"TimesNewRoman", 0, {"Times New Roman", false, false}},
      {"ArialMT-Italic", 0, {"Arial", false, true}},
      // A family followed by "Italic".
      {"VerdanaItalic", 0, {"Verdana", false, true}},
      {"Verdana,Bold", 0, {"Verdana", true, false}},
      {"Symbol", 0, {"Symbol", false, false}},
      {"ZapfDingbats", 0, {"ZapfDingbats", false, false}},
      // A lower-case prefix is no subset tag, but everything from "+" on is dropped.
      {"abcdef+Verdana", 0, {"Arial", false, false}},
      {"Verdana+Extra", 0, {"Verdana", false, false}},
      // No family: the flags decide; serif wins over fixed pitch, italic is added.
      {"MyCorp-Serif", kFontFlagSerif | kFontFlagItalic, {"Times New Roman", false, true}},
      {"MyCorp-Mono", kFontFlagFixedPitch, {"Courier", false, false}},
      {"MyCorp-Both", kFontFlagFixedPitch | kFontFlagSerif, {"Times New Roman", false, false}},
      {"MyCorp-Sans,Bold", 0, {"Arial", true, false}},
      {"", 0, {"Arial", false, false}},
      // Names that clean down to nothing.
      {"MT", 0, {"Arial", false, false}},
      {"ABCDEF+", 0, {"Arial", false, false}},
      // A bare style is the tail of an entry of list 12 ("TimesNewRoman,BoldItalic*") or 10.
      {"-BoldOblique", 0, {"Times New Roman", true, true}},
      {"ABCDEF+,Bold,Bold", 0, {"Times New Roman", true, false}},
  };
  for (const auto& c : cases) {
    const TPlatformFontChoice choice = ChoosePlatformFont(c.name, c.flags, families);
    EXPECT_EQ(choice.face, c.expected.face) << c.name;
    EXPECT_EQ(choice.bold, c.expected.bold) << c.name;
    EXPECT_EQ(choice.italic, c.expected.italic) << c.name;
  }
}

TEST(StandardFonts, FacesOfTheStandardFontsThemselves) {
  const struct {
    int32_t number;
    TPlatformFontChoice choice;
    const char* family;
  } cases[] = {
      {1, {"Courier", false, false}, "Nimbus Mono PS"},
      {3, {"Courier", true, true}, "Nimbus Mono PS"},
      {6, {"Helvetica", true, false}, "Nimbus Sans"},
      {8, {"Helvetica", false, true}, "Nimbus Sans"},
      {9, {"Times", false, false}, "Nimbus Roman"},
      {11, {"Times", false, true}, "Nimbus Roman"},
      {12, {"Times", true, true}, "Nimbus Roman"},
      {13, {"Symbol", false, false}, "Standard Symbols PS"},
      {14, {"ZapfDingbats", false, false}, "D050000L"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StandardFontChoice(c.number), c.choice) << c.number;
    const std::optional<TPlatformFontLocation> location = FindPlatformFont(c.choice);
    ASSERT_TRUE(location.has_value()) << c.number;
    EXPECT_EQ(location->family, c.family) << c.number;
    // URW's OpenType files have CFF outlines.
    EXPECT_EQ(location->format, "CFF") << c.number;
  }
  EXPECT_EQ(StandardFontChoice(0), TPlatformFontChoice{});
  EXPECT_EQ(StandardFontChoice(15), TPlatformFontChoice{});
  // Each style goes to its own file.
  std::vector<ByteString> paths;
  for (int32_t n = 5; n <= 8; ++n) {
    paths.push_back(FindPlatformFont(StandardFontChoice(n)).value_or(TPlatformFontLocation{}).path);
  }
  std::sort(paths.begin(), paths.end());
  EXPECT_TRUE(std::unique(paths.begin(), paths.end()) == paths.end());
}

TEST(ChoosePlatformFont, HeiseiKakuGoStyles) {
  const struct {
    const char* name;
    bool bold;
    bool italic;
  } cases[] = {
      {"HeiseiKakuGo-W5", false, false},          {"HeiseiKakuGo-W5-UniJIS-UCS2-H", false, false},
      {"HeiseiKakuGo-W5,Bold", true, false},      {"HeiseiKakuGo-W5,Italic", false, true},
      {"HeiseiKakuGo-W5,BoldItalic", true, true},
  };
  for (const auto& c : cases) {
    const std::optional<TPlatformFontChoice> choice = HeiseiKakuGoSubstitute(c.name);
    ASSERT_TRUE(choice.has_value()) << c.name;
    EXPECT_EQ(*choice, (TPlatformFontChoice{"MS UI Gothic", c.bold, c.italic})) << c.name;
  }
  EXPECT_FALSE(HeiseiKakuGoSubstitute("HeiseiMin-W3").has_value());
  EXPECT_FALSE(HeiseiKakuGoSubstitute("HeiseiKakuGo").has_value());
}

TEST(PlatformFamilies, JapaneseNames) {
  EXPECT_TRUE(IsJapaneseFamilyName("MS UI Gothic"));
  EXPECT_TRUE(IsJapaneseFamilyName("MS-Mincho"));
  EXPECT_TRUE(IsJapaneseFamilyName("MSPGothic"));
  EXPECT_TRUE(IsJapaneseFamilyName("HeiseiKakuGo-W5"));
  EXPECT_TRUE(IsJapaneseFamilyName("KozMinPro-Regular"));
  EXPECT_FALSE(IsJapaneseFamilyName("Arial"));
  EXPECT_FALSE(IsJapaneseFamilyName("MS Sans Serif"));
  EXPECT_FALSE(IsJapaneseFamilyName(""));
}

TEST(PlatformFamilies, ListHoldsInstalledFamiliesAndAnsweredAliases) {
  const std::vector<ByteString>& families = PlatformFamilyList();
  EXPECT_EQ(&families, &PlatformFamilyList());
  for (const char* name :
       {"Liberation Sans", "DejaVu Sans", "Nimbus Sans", "IPAGothic", "Arial", "Times New Roman",
        "Courier New", "Courier", "Symbol", "MS UI Gothic", "HeiseiKakuGo-W5"}) {
    EXPECT_TRUE(std::find(families.begin(), families.end(), name) != families.end()) << name;
  }
  // An alias that only a generic fallback answers stays out: no Cambria-compatible font is
  // installed, and fontconfig answers Cambria with its default serif font.
  EXPECT_TRUE(std::find(families.begin(), families.end(), "Cambria") == families.end());
  const auto lower = [](std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return text;
  };
  for (size_t i = 1; i < families.size(); ++i) {
    EXPECT_LE(lower(families[i - 1]), lower(families[i])) << families[i - 1] << ", " << families[i];
    EXPECT_NE(families[i - 1], families[i]);
  }
}

TEST(PlatformFamilies, ChoiceAgainstTheInstalledList) {
  EXPECT_EQ(ChoosePlatformFont("TimesNewRoman", 0), (TPlatformFontChoice{"Times New Roman"}));
  EXPECT_EQ(ChoosePlatformFont("CourierNew,Bold", 0), (TPlatformFontChoice{"Courier New", true}));
  EXPECT_EQ(ChoosePlatformFont("MSUIGothic", 0), (TPlatformFontChoice{"MS UI Gothic"}));
  // "Times,Bold" is no standard font name, but "Times" is a family fontconfig answers.
  EXPECT_EQ(ChoosePlatformFont("Times-Bold", 0), (TPlatformFontChoice{"Times", true}));
  // Non-embedded TrueType names go to the Liberation fonts, Symbol and ZapfDingbats to URW's.
  const struct {
    const char* name;
    const char* family;
    bool bold;
  } cases[] = {
      {"Helvetica", "Liberation Sans", false},
      {"Arial,Bold", "Liberation Sans", true},
      {"ABCDEF+TimesNewRomanPSMT", "Liberation Serif", false},
      {"CourierNewPS-BoldMT", "Liberation Mono", true},
      {"Symbol", "Standard Symbols PS", false},
      {"ZapfDingbats", "D050000L", false},
  };
  for (const auto& c : cases) {
    const TPlatformFontChoice choice = ChoosePlatformFont(c.name, 0);
    EXPECT_EQ(choice.bold, c.bold) << c.name;
    const std::optional<TPlatformFontLocation> location = FindPlatformFont(choice);
    ASSERT_TRUE(location.has_value()) << c.name;
    EXPECT_EQ(location->family, c.family) << c.name;
  }
}

TEST(FindPlatformFont, FacesResolveToInstalledFiles) {
  const struct {
    TPlatformFontChoice choice;
    const char* family;
    const char* format;
  } cases[] = {
      {{"Arial"}, "Liberation Sans", "TrueType"},
      {{"Arial", true, true}, "Liberation Sans", "TrueType"},
      {{"Times New Roman", true}, "Liberation Serif", "TrueType"},
      {{"Courier New"}, "Liberation Mono", "TrueType"},
      {{"Courier"}, "Nimbus Mono PS", "CFF"},
      {{"Helvetica"}, "Nimbus Sans", "CFF"},
      {{"Symbol"}, "Standard Symbols PS", "CFF"},
      {{"ZapfDingbats"}, "D050000L", "CFF"},
      // Japanese names are matched with the language "ja", which IPAGothic answers.
      {{"MS UI Gothic"}, "IPAGothic", "TrueType"},
      {{"HeiseiKakuGo-W5"}, "IPAGothic", "TrueType"},
      {{"MS UI Gothic", true}, "IPAGothic", "TrueType"},
      // fontconfig's own first answer for this family is the Type 1 file NimbusSansNarrow-*.pfb.
      {{"Nimbus Sans Narrow"}, "Nimbus Sans Narrow", "CFF"},
      {{"Helvetica Narrow", true}, "Nimbus Sans Narrow", "CFF"},
  };
  for (const auto& c : cases) {
    const std::optional<TPlatformFontLocation> location = FindPlatformFont(c.choice);
    ASSERT_TRUE(location.has_value()) << c.choice.face;
    EXPECT_EQ(location->family, c.family) << c.choice.face;
    EXPECT_EQ(location->format, c.format) << c.choice.face;
  }
  const std::optional<TPlatformFontLocation> bold = FindPlatformFont({"Arial", true});
  const std::optional<TPlatformFontLocation> regular = FindPlatformFont({"Arial"});
  ASSERT_TRUE(bold && regular);
  EXPECT_NE(bold->path, regular->path);
}

TEST(FindPlatformFont, NeverChoosesTypeOneFiles) {
  // URW base 35 installs each font as .otf and as Type 1 (.t1, .pfb); only the former are read.
  const auto isTypeOne = [](const ByteString& path) {
    for (const char* extension : {".pfb", ".pfa", ".t1"}) {
      const std::string e = extension;
      if (path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0) {
        return true;
      }
    }
    return false;
  };
  for (const ByteString& family : PlatformFamilyList()) {
    for (const int style : {0, 1, 2, 3}) {
      const TPlatformFontChoice choice{family, (style & 1) != 0, (style & 2) != 0};
      const std::optional<TPlatformFontLocation> location = FindPlatformFont(choice);
      ASSERT_TRUE(location.has_value()) << family;
      EXPECT_TRUE(location->format == "TrueType" || location->format == "CFF") << family;
      EXPECT_FALSE(isTypeOne(location->path)) << family << ": " << location->path;
    }
  }
}

TEST(LoadPlatformFont, ReadsTheWholeFileAndItsFlavour) {
  const TPlatformFontFile arial = LoadPlatformFont({"Arial"});
  ASSERT_GT(arial.data.size(), 1000u);
  EXPECT_EQ(arial.data.substr(0, 4), ByteString("\x00\x01\x00\x00", 4));
  EXPECT_FALSE(arial.cffFlavoured);
  EXPECT_EQ(arial.collectionShift, 0u);
  EXPECT_EQ(arial.FaceData().size(), arial.data.size());

  for (const char* name : {"Helvetica", "Symbol", "ZapfDingbats"}) {
    const TPlatformFontFile file = LoadPlatformFont(StandardChoice(name));
    ASSERT_FALSE(file.data.empty()) << name;
    EXPECT_EQ(file.data.substr(0, 4), "OTTO") << name;
    EXPECT_TRUE(file.cffFlavoured) << name;
  }

  const TPlatformFontFile gothic = LoadPlatformFont({"MS UI Gothic"});
  EXPECT_EQ(gothic.location.family, "IPAGothic");
  EXPECT_FALSE(gothic.data.empty());

  // A face fontconfig cannot be asked for falls back to Arial, keeping the style.
  const TPlatformFontFile fallback = LoadPlatformFont({ByteString("Bad\0Name", 8), true});
  EXPECT_FALSE(FindPlatformFont({ByteString("Bad\0Name", 8)}).has_value());
  EXPECT_EQ(fallback.location, FindPlatformFont({"Arial", true}));
}

// Writes a table directory with the records `tags` at `offset` of `data`.
void PutTableDirectory(ByteString& data, size_t offset, std::initializer_list<const char*> tags) {
  data.replace(offset, 4, "OTTO");
  data[offset + 5] = static_cast<char>(tags.size());
  size_t record = offset + 12;
  for (const char* tag : tags) {
    data.replace(record, 4, tag);
    record += 16;
  }
}

ByteString TableDirectory(std::initializer_list<const char*> tags, size_t offset, size_t size) {
  ByteString data(size, '\0');
  PutTableDirectory(data, offset, tags);
  return data;
}

TEST(LoadPlatformFont, CollectionShiftAndCffTableOfRawBytes) {
  // A collection of two fonts whose table directories lie at 0x20 and 0x60.
  ByteString collection(0xA0, '\0');
  collection.replace(0, 20,
                     ByteString("ttcf\x00\x01\x00\x00\x00\x00\x00\x02"
                                "\x00\x00\x00\x20\x00\x00\x00\x60",
                                20));
  PutTableDirectory(collection, 0x20, {"cmap", "glyf"});
  PutTableDirectory(collection, 0x60, {"cmap", "CFF "});
  EXPECT_EQ(CollectionShift(collection, 0), 0x20u);
  EXPECT_EQ(CollectionShift(collection, 1), 0x60u);
  EXPECT_FALSE(HasCffTable(collection, 0x20));
  EXPECT_TRUE(HasCffTable(collection, 0x60));
  // An index beyond the collection, a negative one, a plain font and truncated data: no shift.
  EXPECT_EQ(CollectionShift(collection, 2), 0u);
  EXPECT_EQ(CollectionShift(collection, -1), 0u);
  EXPECT_EQ(CollectionShift(TableDirectory({"CFF "}, 0, 64), 0), 0u);
  EXPECT_EQ(CollectionShift(collection.substr(0, 14), 1), 0u);
  // An offset pointing past the end of the file.
  ByteString wild = collection;
  wild.replace(12, 4, ByteString("\x7F\x00\x00\x00", 4));
  EXPECT_EQ(CollectionShift(wild, 0), 0u);
  // A directory that claims more records than the data holds is read as far as it goes.
  ByteString truncated = TableDirectory({"glyf"}, 0, 28);
  truncated[5] = 100;
  EXPECT_FALSE(HasCffTable(truncated, 0));
  EXPECT_TRUE(HasCffTable(TableDirectory({"CFF "}, 0, 28), 0));
  EXPECT_FALSE(HasCffTable(TableDirectory({"CFF "}, 0, 28), 20));
  EXPECT_FALSE(HasCffTable("", 0));
}

TEST(PlatformFontRasterizer, DrawsGlyphsOfTheStandardFonts) {
  const struct {
    const char* baseFont;
    const char* selector;
  } cases[] = {
      {"Helvetica", "A"},
      {"Helvetica-Bold", "B"},
      {"Times-Italic", "g"},
      {"Courier", "A"},
      // Names outside the font's own glyph names reach it through Unicode.
      {"Helvetica", "uni0041"},
      {"Helvetica", "u20AC"},
      // Symbol and ZapfDingbats draw from URW's fonts by their glyph names.
      {"Symbol", "alpha"},
      {"Symbol", "summation"},
      {"ZapfDingbats", "a1"},
      {"ZapfDingbats", "a100"},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<TPDFPlatformFontRasterizer> rasterizer =
        TPDFPlatformFontRasterizer::Load(StandardChoice(c.baseFont));
    ASSERT_GT(rasterizer->GlyphCount(), 0) << c.baseFont;
    ASSERT_TRUE(rasterizer->File().cffFlavoured) << c.baseFont;
    TRecordingCanvas canvas;
    EXPECT_TRUE(rasterizer->DrawGlyph(canvas, TPDFMatrix{}, c.selector, 0, 0))
        << c.baseFont << " " << c.selector;
    EXPECT_GT(canvas.Count("MoveTo"), 0) << c.baseFont << " " << c.selector;
    // Every contour is closed.
    EXPECT_EQ(canvas.Count("MoveTo"), canvas.Count("ClosePath")) << c.baseFont << " " << c.selector;
    EXPECT_EQ(canvas.Count("FillPath") + canvas.Count("NewPath"), 0);
  }
}

TEST(PlatformFontRasterizer, DrawsTrueTypeSubstitutes) {
  // Non-embedded TrueType fonts go through the same rasterizer; TrueType outlines are quadratic.
  for (const char* name : {"Arial,Bold", "TimesNewRomanPS-ItalicMT", "CourierNew", "MSUIGothic"}) {
    const std::unique_ptr<TPDFPlatformFontRasterizer> rasterizer =
        TPDFPlatformFontRasterizer::Load(ChoosePlatformFont(name, 0));
    EXPECT_FALSE(rasterizer->File().cffFlavoured) << name;
    TRecordingCanvas canvas;
    EXPECT_TRUE(rasterizer->DrawGlyph(canvas, TPDFMatrix{}, "S", 0, 0)) << name;
    EXPECT_GT(canvas.Count("QuadTo"), 0) << name;
    EXPECT_EQ(canvas.Count("CurveTo"), 0) << name;
    EXPECT_EQ(canvas.Count("MoveTo"), canvas.Count("ClosePath")) << name;
    EXPECT_GT(canvas.top, 600) << name;
    EXPECT_LT(canvas.top, 800) << name;
  }
}

TEST(PlatformFontRasterizer, OutlinesAreInThousandthsOfAnEmWithYUp) {
  const std::unique_ptr<TPDFPlatformFontRasterizer> helvetica =
      TPDFPlatformFontRasterizer::Load(StandardChoice("Helvetica"));
  TRecordingCanvas a;
  ASSERT_TRUE(helvetica->DrawGlyph(a, TPDFMatrix{}, "A", 0, 0));
  // URW's Nimbus Sans, as its metrics file NimbusSans-Regular.afm gives it: A of straight lines
  // in the box 17 0 653 729 (Adobe's Helvetica is 718 high), p with a descender to -218.
  EXPECT_EQ(a.left, 17);
  EXPECT_EQ(a.bottom, 0);
  EXPECT_EQ(a.right, 653);
  EXPECT_EQ(a.top, 729);
  EXPECT_EQ(a.Count("CurveTo") + a.Count("QuadTo"), 0);
  TRecordingCanvas p;
  ASSERT_TRUE(helvetica->DrawGlyph(p, TPDFMatrix{}, "p", 0, 0));
  EXPECT_NEAR(p.bottom, -218, 1);
  EXPECT_NEAR(p.top, 539, 1);

  // The CFF road gives the same scale: URW's Standard Symbols PS.
  const std::unique_ptr<TPDFPlatformFontRasterizer> symbol =
      TPDFPlatformFontRasterizer::Load(StandardChoice("Symbol"));
  TRecordingCanvas alpha;
  ASSERT_TRUE(symbol->DrawGlyph(alpha, TPDFMatrix{}, "alpha", 0, 0));
  EXPECT_GT(alpha.top, 400);
  EXPECT_LT(alpha.top, 560);
  EXPECT_NEAR(alpha.bottom, -18, 10);
}

TEST(PlatformFontRasterizer, OffsetsComeBeforeTheMatrix) {
  const std::unique_ptr<TPDFPlatformFontRasterizer> helvetica =
      TPDFPlatformFontRasterizer::Load(StandardChoice("Helvetica"));
  TRecordingCanvas plain;
  TRecordingCanvas moved;
  ASSERT_TRUE(helvetica->DrawGlyph(plain, TPDFMatrix{}, "A", 0, 0));
  ASSERT_TRUE(helvetica->DrawGlyph(moved, TPDFMatrix{0.012, 0, 0, -0.012, 100, 200}, "A", 50, 500));
  // (x + 500, y + 50) in glyph space, then scaled by 0.012 with y flipped and moved.
  EXPECT_NEAR(moved.left, 100 + 0.012 * (plain.left + 500), 1e-9);
  EXPECT_NEAR(moved.right, 100 + 0.012 * (plain.right + 500), 1e-9);
  EXPECT_NEAR(moved.top, 200 - 0.012 * (plain.bottom + 50), 1e-9);
  EXPECT_NEAR(moved.bottom, 200 - 0.012 * (plain.top + 50), 1e-9);
  EXPECT_EQ(moved.calls.size(), plain.calls.size());
}

TEST(PlatformFontRasterizer, MissingGlyphsAndBadSelectorsDrawNothing) {
  const std::unique_ptr<TPDFPlatformFontRasterizer> helvetica =
      TPDFPlatformFontRasterizer::Load(StandardChoice("Helvetica"));
  const ByteString withNul("A\0B", 3);
  for (const ByteView selector :
       {ByteView(""), ByteView("nosuchglyph"), ByteView(".notdef"), ByteView("GID:0"),
        ByteView("GID:99999999"), ByteView("GID:4294967296"), ByteView("GID:x"), ByteView("GID:"),
        ByteView("CID:-1"), ByteView("GID: 5"), ByteView("uniD800"), ByteView("u110000"),
        ByteView(withNul)}) {
    TRecordingCanvas canvas;
    EXPECT_FALSE(helvetica->DrawGlyph(canvas, TPDFMatrix{}, selector, 0, 0)) << selector;
    EXPECT_TRUE(canvas.calls.empty()) << selector;
    EXPECT_FALSE(helvetica->AdvanceWidth(selector).has_value()) << selector;
  }
  // A Latin font has no dingbats.
  const std::unique_ptr<TPDFPlatformFontRasterizer> dingbats =
      TPDFPlatformFontRasterizer::Load(StandardChoice("ZapfDingbats"));
  TRecordingCanvas canvas;
  EXPECT_FALSE(helvetica->DrawGlyph(canvas, TPDFMatrix{}, "a1", 0, 0));
  EXPECT_TRUE(dingbats->DrawGlyph(canvas, TPDFMatrix{}, "a1", 0, 0));
}

TEST(PlatformFontRasterizer, UnreadableFontsDrawNothing) {
  const ByteString garbage = "this is no font file at all, only some words of text";
  for (const ByteString& data : {ByteString(), garbage}) {
    TPlatformFontFile file;
    file.data = data;
    TPDFPlatformFontRasterizer rasterizer(file);
    EXPECT_EQ(rasterizer.GlyphCount(), 0);
    TRecordingCanvas canvas;
    EXPECT_FALSE(rasterizer.DrawGlyph(canvas, TPDFMatrix{}, "A", 0, 0));
    EXPECT_FALSE(rasterizer.DrawGlyph(canvas, TPDFMatrix{}, "GID:1", 0, 0));
    EXPECT_FALSE(rasterizer.HasGlyphName("A"));
    EXPECT_TRUE(canvas.calls.empty());
  }
}

TEST(PlatformFontRasterizer, SelectorsByNameNumberAndCode) {
  const std::unique_ptr<TPDFPlatformFontRasterizer> helvetica =
      TPDFPlatformFontRasterizer::Load(StandardChoice("Helvetica"));
  const std::vector<std::string> byName = DrawCalls(*helvetica, "A");
  ASSERT_FALSE(byName.empty());
  // The same glyph drawn again comes from the cache unchanged.
  EXPECT_EQ(DrawCalls(*helvetica, "A"), byName);
  // "CID:n" is character code n of the font's character maps.
  EXPECT_EQ(DrawCalls(*helvetica, "CID:65"), byName);
  EXPECT_EQ(DrawCalls(*helvetica, "uni0041"), byName);
  // "GID:n" is glyph index n: some index draws the same A, and every index draws something
  // different from its neighbours.
  bool foundByIndex = false;
  for (int32_t index = 1; index < helvetica->GlyphCount() && !foundByIndex; ++index) {
    foundByIndex = DrawCalls(*helvetica, "GID:" + std::to_string(index)) == byName;
  }
  EXPECT_TRUE(foundByIndex);
  EXPECT_TRUE(DrawCalls(*helvetica, "GID:" + std::to_string(helvetica->GlyphCount())).empty());

  // Codes of symbolic fonts: URW's Symbol and Dingbats map their built-in encodings' codes.
  const std::unique_ptr<TPDFPlatformFontRasterizer> symbol =
      TPDFPlatformFontRasterizer::Load(StandardChoice("Symbol"));
  const std::unique_ptr<TPDFPlatformFontRasterizer> dingbats =
      TPDFPlatformFontRasterizer::Load(StandardChoice("ZapfDingbats"));
  EXPECT_FALSE(DrawCalls(*symbol, "alpha").empty());
  EXPECT_EQ(DrawCalls(*symbol, "CID:97"), DrawCalls(*symbol, "alpha"));
  EXPECT_FALSE(DrawCalls(*dingbats, "a60").empty());
  EXPECT_EQ(DrawCalls(*dingbats, "CID:97"), DrawCalls(*dingbats, "a60"));

  // A glyph-name table supplied from outside reaches names the font does not spell.
  const std::unique_ptr<TPDFPlatformFontRasterizer> gothic =
      TPDFPlatformFontRasterizer::Load({"MS UI Gothic"});
  EXPECT_TRUE(DrawCalls(*gothic, "a-hiragana").empty());
  gothic->SetGlyphNameToUnicode([](ByteView name) { return name == "a-hiragana" ? 0x3042u : 0u; });
  EXPECT_FALSE(DrawCalls(*gothic, "a-hiragana").empty());
  EXPECT_EQ(DrawCalls(*gothic, "a-hiragana"), DrawCalls(*gothic, "uni3042"));
}

TEST(PlatformFontRasterizer, CharacterCodeNumbersGoThroughUnicode) {
  const TPlatformFontChoice heisei = *HeiseiKakuGoSubstitute("HeiseiKakuGo-W5");
  const std::unique_ptr<TPDFPlatformFontRasterizer> gothic =
      TPDFPlatformFontRasterizer::Load(heisei, TPlatformGlyphNumbers::CharacterCode);
  ASSERT_EQ(gothic->File().location.family, "IPAGothic");
  // Hiragana "a" by its code, whether the selector says CID or GID.
  const std::vector<std::string> hiragana = DrawCalls(*gothic, "CID:12354");
  ASSERT_FALSE(hiragana.empty());
  EXPECT_EQ(DrawCalls(*gothic, "GID:12354"), hiragana);
  EXPECT_FALSE(DrawCalls(*gothic, "CID:65").empty());
  TRecordingCanvas canvas;
  EXPECT_FALSE(gothic->DrawGlyph(canvas, TPDFMatrix{}, "GID:0", 0, 0));
  // A code map turns codes into Unicode first (here: code 1 is hiragana "a").
  gothic->SetCodeToUnicode([](uint32_t code) { return code == 1 ? 0x3042u : 0u; });
  EXPECT_EQ(DrawCalls(*gothic, "CID:1"), hiragana);
  EXPECT_TRUE(DrawCalls(*gothic, "CID:12354").empty());
}

TEST(PlatformFontRasterizer, AdvanceWidthsInThousandthsOfAnEm) {
  const struct {
    TPlatformFontChoice choice;
    const char* selector;
    double width;
  } cases[] = {
      // The published widths of the standard fonts, which URW's fonts share.
      {StandardChoice("Helvetica"), "A", 667},
      {StandardChoice("Helvetica"), "space", 278},
      {StandardChoice("Helvetica-Bold"), "B", 722},
      {StandardChoice("Times-Roman"), "A", 722},
      {StandardChoice("Courier"), "A", 600},
      {StandardChoice("Symbol"), "alpha", 631},
      {StandardChoice("ZapfDingbats"), "a1", 974},
      // Liberation Sans has Arial's widths.
      {ChoosePlatformFont("Arial,Bold", 0), "B", 722},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<TPDFPlatformFontRasterizer> rasterizer =
        TPDFPlatformFontRasterizer::Load(c.choice);
    const std::optional<double> width = rasterizer->AdvanceWidth(c.selector);
    ASSERT_TRUE(width.has_value()) << c.choice.face << " " << c.selector;
    EXPECT_NEAR(*width, c.width, 1) << c.choice.face << " " << c.selector;
  }
  const std::unique_ptr<TPDFPlatformFontRasterizer> symbol =
      TPDFPlatformFontRasterizer::Load(StandardChoice("Symbol"));
  EXPECT_TRUE(symbol->HasGlyphName("alpha"));
  EXPECT_FALSE(symbol->HasGlyphName("uni03B1"));
  EXPECT_FALSE(symbol->HasGlyphName(""));
}

}  // namespace
