#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Base.h"
#include "canvas/Canvas.h"
#include "font/TrueTypeOutlines.h"
#include "font/TrueTypeParser.h"
#include "support/Fixtures.h"

namespace {

// One path command as the canvas received it: kind and up to three points (end point last).
struct TCommand {
  char kind = ' ';  // M, L, Q, C, Z
  std::vector<double> values;
  bool operator==(const TCommand&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TCommand& command) {
  out << command.kind;
  for (const double value : command.values) {
    out << ' ' << value;
  }
  return out;
}

class TRecordingCanvas : public TPDFGenericCanvas {
 public:
  std::vector<TCommand> commands;

  void NewPath() override { commands.push_back({'N', {}}); }
  void MoveTo(double x, double y) override { commands.push_back({'M', {x, y}}); }
  void LineTo(double x, double y) override { commands.push_back({'L', {x, y}}); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    commands.push_back({'C', {x1, y1, x2, y2, x3, y3}});
  }
  void QuadTo(double cx, double cy, double x, double y) override {
    commands.push_back({'Q', {cx, cy, x, y}});
  }
  void ClosePath() override { commands.push_back({'Z', {}}); }
  void StrokePath() override {}
  void FillPath() override {}
  void FillStrokePath() override {}
  void DrawPicture(const TPDFPicture&, double, double, double, double, double, double) override {}
};

TCommand M(double x, double y) {
  return {'M', {x, y}};
}
TCommand L(double x, double y) {
  return {'L', {x, y}};
}
TCommand Q(double cx, double cy, double x, double y) {
  return {'Q', {cx, cy, x, y}};
}
TCommand Z() {
  return {'Z', {}};
}

// Font units of the 2048-unit fixture in the 1000-unit glyph space (exact: 1000/2048 is a
// binary fraction).
double S(double units) {
  return units * 1000.0 / 2048.0;
}

std::vector<TCommand> Draw(TPDFTrueTypeRasterizer2& rasterizer, ByteView selector,
                           const TPDFMatrix& matrix = {}, double y = 0, double x = 0,
                           bool* drawn = nullptr) {
  TRecordingCanvas canvas;
  const bool result = rasterizer.DrawGlyph(canvas, matrix, selector, y, x);
  if (drawn != nullptr) {
    *drawn = result;
  }
  return canvas.commands;
}

std::string ReadFontFixture(const std::string& name) {
  return ReadFixture("fonts/" + name);
}

// Glyph names of the fixtures with their Unicode values, standing in for the glyph list.
uint32_t FixtureGlyphList(ByteView name) {
  static const std::map<ByteString, uint32_t, std::less<>> kValues = {
      {"space", 0x20}, {"A", 0x41}, {"O", 0x4F}, {"Aring", 0xC5}, {"bullet", 0x2022}};
  const auto found = kValues.find(name);
  return found == kValues.end() ? 0 : found->second;
}

// Big-endian bytes for hand-made font tables.
class TBytes {
 public:
  TBytes& U8(uint32_t value) {
    bytes_.push_back(static_cast<char>(value & 0xFF));
    return *this;
  }
  TBytes& U16(uint32_t value) { return U8(value >> 8).U8(value); }
  TBytes& U32(uint32_t value) { return U16(value >> 16).U16(value); }
  TBytes& Raw(ByteView text) {
    bytes_.append(text);
    return *this;
  }
  const ByteString& Data() const { return bytes_; }

 private:
  ByteString bytes_;
};

// Assembles an sfnt from tables given as bytes: header, directory in the order given, tables
// 4-byte aligned.
ByteString BuildFont(const std::vector<std::pair<ByteString, ByteString>>& tables,
                     uint32_t version = 0x00010000) {
  TBytes font;
  font.U32(version).U16(static_cast<uint32_t>(tables.size())).U16(0).U16(0).U16(0);
  uint32_t offset = 12 + 16 * static_cast<uint32_t>(tables.size());
  for (const auto& [tag, data] : tables) {
    font.Raw(tag).U32(0).U32(offset).U32(static_cast<uint32_t>(data.size()));
    offset += (static_cast<uint32_t>(data.size()) + 3) & ~3u;
  }
  for (const auto& [tag, data] : tables) {
    font.Raw(data);
    font.Raw(ByteString((4 - data.size() % 4) % 4, '\0'));
  }
  return font.Data();
}

ByteString Head(uint16_t unitsPerEm, int16_t indexToLocFormat = 1) {
  TBytes head;
  head.U32(0x00010000).U32(0).U32(0).U32(0x5F0F3CF5).U16(0).U16(unitsPerEm);
  head.U32(0).U32(0).U32(0).U32(0);                          // created, modified
  head.U16(0).U16(0).U16(0).U16(0).U16(0).U16(0);            // bbox, macStyle, lowestRecPPEM
  head.U16(0).U16(static_cast<uint16_t>(indexToLocFormat));  // direction hint, loca format
  return head.U16(0).Data();
}

ByteString Maxp(uint16_t numGlyphs) {
  return TBytes().U32(0x00005000).U16(numGlyphs).Data();
}

// glyf and long loca tables from glyph descriptions.
std::vector<std::pair<ByteString, ByteString>> GlyphTables(const std::vector<ByteString>& glyphs) {
  TBytes loca;
  ByteString glyf;
  for (const ByteString& glyph : glyphs) {
    loca.U32(static_cast<uint32_t>(glyf.size()));
    glyf += glyph;
  }
  loca.U32(static_cast<uint32_t>(glyf.size()));
  return {{"loca", loca.Data()}, {"glyf", glyf}};
}

// A simple glyph of on-curve points, one contour, 16-bit coordinates.
ByteString SquareGlyph(int16_t x0, int16_t y0, int16_t size) {
  TBytes glyph;
  glyph.U16(1).U16(0).U16(0).U16(0).U16(0).U16(3).U16(0);
  glyph.U8(1).U8(1).U8(1).U8(1);
  glyph.U16(static_cast<uint16_t>(x0))
      .U16(static_cast<uint16_t>(size))
      .U16(0)
      .U16(static_cast<uint16_t>(-size));
  glyph.U16(static_cast<uint16_t>(y0)).U16(0).U16(static_cast<uint16_t>(size)).U16(0);
  return glyph.Data();
}

// A composite glyph of components (glyph index, x offset, y offset), 16-bit x, y arguments.
ByteString CompositeGlyph(const std::vector<std::array<int, 3>>& components) {
  TBytes glyph;
  glyph.U16(0xFFFF).U16(0).U16(0).U16(0).U16(0);
  for (size_t i = 0; i < components.size(); ++i) {
    const uint16_t more = i + 1 < components.size() ? 32 : 0;
    glyph.U16(1 | 2 | more).U16(static_cast<uint16_t>(components[i][0]));
    glyph.U16(static_cast<uint16_t>(components[i][1])).U16(static_cast<uint16_t>(components[i][2]));
  }
  return glyph.Data();
}

// A font of the given glyphs with 1000 units per em (outlines come out in font units).
ByteString GlyphFont(const std::vector<ByteString>& glyphs,
                     std::vector<std::pair<ByteString, ByteString>> extra = {}) {
  std::vector<std::pair<ByteString, ByteString>> tables = {
      {"head", Head(1000)}, {"maxp", Maxp(static_cast<uint16_t>(glyphs.size()))}};
  for (auto& table : GlyphTables(glyphs)) {
    tables.push_back(std::move(table));
  }
  for (auto& table : extra) {
    tables.push_back(std::move(table));
  }
  return BuildFont(tables);
}

// A cmap table holding one format 4 subtable (3,1) with the given segments (start, end, delta,
// rangeOffset), a glyph index array and a length field of its own choosing (-1: the true one).
ByteString Format4CMap(const std::vector<std::array<uint16_t, 4>>& segments,
                       const std::vector<uint16_t>& glyphArray, int32_t length = -1) {
  const uint32_t segCount = static_cast<uint32_t>(segments.size());
  const uint32_t trueLength = 16 + 8 * segCount + 2 * static_cast<uint32_t>(glyphArray.size());
  TBytes body;
  body.U16(4).U16(length < 0 ? trueLength : static_cast<uint32_t>(length)).U16(0);
  body.U16(2 * segCount).U16(0).U16(0).U16(0);
  for (const auto& segment : segments) {
    body.U16(segment[1]);
  }
  body.U16(0);
  for (const auto& segment : segments) {
    body.U16(segment[0]);
  }
  for (const auto& segment : segments) {
    body.U16(segment[2]);
  }
  for (const auto& segment : segments) {
    body.U16(segment[3]);
  }
  for (const uint16_t glyph : glyphArray) {
    body.U16(glyph);
  }
  return TBytes().U16(0).U16(1).U16(3).U16(1).U32(12).Raw(body.Data()).Data();
}

std::map<uint16_t, uint16_t> CodesOf(const TPDFTTEncodingRecord& record) {
  std::map<uint16_t, uint16_t> result;
  for (size_t k = 0; k < record.codes.size(); ++k) {
    result.emplace(record.codes[k], record.glyphs[k]);
  }
  return result;
}

class TTrueTypeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    quadratic_.LoadFont(ReadFontFixture("quadratic.ttf"));
    symbolic_.LoadFont(ReadFontFixture("symbolic.ttf"));
  }
  TPDFTrueTypeRasterizer2 quadratic_;
  TPDFTrueTypeRasterizer2 symbolic_;
};

// --- Parsing ---------------------------------------------------------------------------------

TEST_F(TTrueTypeFixture, ParserReadsHeadGlyphCountMetricsAndNames) {
  const TPDFTrueTypeParser& parser = quadratic_.Parser();
  EXPECT_EQ(parser.HeadInfo().unitsPerEm, 2048);
  EXPECT_EQ(parser.GlyphCount(), 10);
  EXPECT_EQ(parser.CFFOffset(), 0);
  EXPECT_GE(parser.TableIndex("glyf"), 0);
  EXPECT_EQ(parser.TableIndex("CFF "), -1);
  // hhea in thousandths of an em (1536 and -512 units, truncated).
  EXPECT_EQ(parser.HheaInfo().ascender, 750);
  EXPECT_EQ(parser.HheaInfo().descender, -250);
  // Advances: 1229 units is 600.09 thousandths, truncated; the font stores 7 pairs, glyphs past
  // them take the last advance.
  EXPECT_EQ(parser.HheaInfo().numberOfHMetrics, 7);
  EXPECT_EQ(parser.AdvanceOfGlyph(1), 600);
  EXPECT_EQ(parser.AdvanceOfGlyph(4), 250);
  EXPECT_EQ(parser.AdvanceOfGlyph(9), 1000);
  EXPECT_EQ(parser.AdvanceOfGlyph(60000), 1000);
  EXPECT_EQ(symbolic_.Parser().AdvanceOfGlyph(0), 500);

  // post format 2: standard Macintosh names and the font's own strings.
  EXPECT_EQ(parser.PostNameCount(), 10);
  const char* const names[] = {".notdef", "A",     "O",    "offstart", "space",
                               "ring",    "Aring", "half", "slant",    "nested"};
  for (int32_t glyph = 0; glyph < 10; ++glyph) {
    EXPECT_EQ(parser.PostName(glyph), names[glyph]) << glyph;
    EXPECT_EQ(parser.GlyphIndexOfName(names[glyph]), glyph);
  }
  EXPECT_EQ(parser.GlyphIndexOfName("missing"), -1);
  EXPECT_EQ(parser.GlyphIndexOfName(""), -1);
  EXPECT_EQ(parser.PostInfo().version, 2.0);
  EXPECT_EQ(parser.PostInfo().isFixedPitch, 0u);
  // post format 3 has no names.
  EXPECT_EQ(symbolic_.Parser().PostNameCount(), 0);
  EXPECT_EQ(symbolic_.Parser().GlyphIndexOfName("square"), -1);
}

TEST_F(TTrueTypeFixture, ParserReadsSimpleAndCompositeGlyphRecords) {
  const TPDFTrueTypeParser& parser = quadratic_.Parser();
  const TPDFTTglyfTable o = parser.Glyph(2);
  EXPECT_EQ(o.numberOfContours, 1);
  EXPECT_EQ(o.endPtsOfContours, std::vector<uint16_t>{5});
  const std::vector<std::array<int32_t, 3>> expected = {
      {0, 1024, 1}, {0, 2048, 0}, {1024, 2048, 0}, {2048, 1024, 1}, {2048, 0, 0}, {0, 0, 0}};
  ASSERT_EQ(o.points.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(o.points[i].x, expected[i][0]) << i;
    EXPECT_EQ(o.points[i].y, expected[i][1]) << i;
    EXPECT_EQ(o.pointFlags[i] & 1, expected[i][2]) << i;
  }
  EXPECT_EQ(o.xMax, 2048);

  // Aring: word arguments (flag 1) that are x, y offsets (flag 2).
  const TPDFTTglyfTable aring = parser.Glyph(6);
  EXPECT_EQ(aring.numberOfContours, 0);
  ASSERT_EQ(aring.components.size(), 2u);
  EXPECT_EQ(aring.components[1].glyphIndex, 5u);
  EXPECT_EQ(aring.components[1].flags & 3, 3u);
  EXPECT_EQ(aring.components[1].argument1, 768);
  EXPECT_EQ(aring.components[1].argument2, 2100);
  // half: one scale (flag 8) and signed byte arguments.
  const TPDFTTglyfTable half = parser.Glyph(7);
  ASSERT_EQ(half.components.size(), 1u);
  EXPECT_EQ(half.components[0].flags & (1 | 8), 8u);
  EXPECT_EQ(half.components[0].argument1, 100);
  EXPECT_EQ(half.components[0].argument2, -20);
  EXPECT_EQ(half.components[0].xScale, 0.5);
  EXPECT_EQ(half.components[0].yScale, 0.5);
  // slant: a two-by-two (flag 128) stored as xScale, scale01, scale10, yScale.
  const TPDFTTglyfTable slant = parser.Glyph(8);
  ASSERT_EQ(slant.components.size(), 1u);
  EXPECT_NE(slant.components[0].flags & 128, 0u);
  EXPECT_EQ(slant.components[0].xScale, 1);
  EXPECT_EQ(slant.components[0].scale01, 0);
  EXPECT_EQ(slant.components[0].scale10, 0.5);
  EXPECT_EQ(slant.components[0].yScale, 1);

  // An empty glyph (loca[i+1] = loca[i]) and indices outside the font.
  for (const int64_t index : {4, -1, 10, 70000}) {
    const TPDFTTglyfTable glyph = parser.Glyph(index);
    EXPECT_EQ(glyph.numberOfContours, 0) << index;
    EXPECT_TRUE(glyph.points.empty() && glyph.components.empty()) << index;
  }
}

TEST_F(TTrueTypeFixture, ParserReadsCharacterMaps) {
  const TPDFTrueTypeParser& parser = quadratic_.Parser();
  const int32_t unicode = parser.FindCMap(3, 1);
  ASSERT_GE(unicode, 0);
  const TPDFTTEncodingRecord record = parser.CMapSubtable(unicode);
  EXPECT_EQ(record.format, 4);
  // The final 0xFFFF segment gives no code.
  EXPECT_EQ(CodesOf(record), (std::map<uint16_t, uint16_t>{
                                 {0x20, 4}, {0x41, 1}, {0x4F, 2}, {0xC5, 6}, {0x2022, 7}}));
  const TPDFTTEncodingRecord mac = parser.CMapSubtable(parser.FindCMap(1, 0));
  EXPECT_EQ(mac.format, 0);
  ASSERT_EQ(mac.codes.size(), 256u);
  EXPECT_EQ(mac.glyphs[0x81], 6);
  EXPECT_EQ(mac.glyphs[0x42], 0);
  EXPECT_EQ(parser.FindCMap(3, 0), -1);
  const TPDFTTEncodingRecord none = parser.CMapSubtable(99);
  EXPECT_EQ(none.platformID, 0);
  EXPECT_TRUE(none.codes.empty());
  EXPECT_EQ(CodesOf(symbolic_.Parser().CMapSubtable(symbolic_.Parser().FindCMap(3, 0))),
            (std::map<uint16_t, uint16_t>{{0xF041, 1}, {0xF042, 2}}));
}

// --- Outlines --------------------------------------------------------------------------------

TEST_F(TTrueTypeFixture, OutlinesFollowTheQuadraticContoursPointByPoint) {
  // The triangle of "A" for reuse in composites: offset (dx, dy) and scale k in font units.
  auto a = [](double k, double dx, double dy) {
    auto p = [&](double x, double y, char kind) {
      return TCommand{kind, {S(k * x + dx), S(k * y + dy)}};
    };
    return std::vector<TCommand>{
        p(0, 0, 'M'),     p(1024, 2048, 'L'), p(2048, 0, 'L'),    p(2048, 0, 'L'),    Z(),
        p(512, 256, 'M'), p(1536, 256, 'L'),  p(1024, 1280, 'L'), p(1024, 1280, 'L'), Z()};
  };
  auto ring = [](double dx, double dy) {
    return std::vector<TCommand>{
        M(S(dx), S(dy)),       L(S(dx + 512), S(dy)), L(S(dx + 512), S(dy + 512)),
        L(S(dx), S(dy + 512)), L(S(dx), S(dy + 512)), Z()};
  };
  auto join = [](std::vector<TCommand> first, const std::vector<TCommand>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  };
  const struct {
    const char* selector;
    std::vector<TCommand> expected;
  } cases[] = {
      // A contour of on-curve points: lines, a line to the last point on closing, close.
      {"GID:1", a(1, 0, 0)},
      // on, off, off, on, off, off: a curve to the midpoint of two off-curve points, one to the
      // on-curve point; the contour ends off-curve and closes with curves back to its start.
      {"GID:2",
       {M(S(0), S(1024)), Q(S(0), S(2048), S(512), S(2048)), Q(S(1024), S(2048), S(2048), S(1024)),
        Q(S(2048), S(0), S(1024), S(0)), Q(S(0), S(0), S(0), S(1024)), Z()}},
      // A contour whose first point is off-curve starts with a move to it.
      {"GID:3",
       {M(S(1024), S(0)), L(S(2048), S(1024)), L(S(1024), S(2048)), L(S(0), S(1024)),
        L(S(0), S(1024)), Z()}},
      // An empty glyph.
      {"GID:4", {}},
      // Composite: A, then the ring moved by (768, 2100).
      {"GID:6", join(a(1, 0, 0), ring(768, 2100))},
      // A single scale of 0.5 draws A at half size, moved by the signed byte offsets.
      {"GID:7", a(0.5, 100, -20)},
      // A two-by-two transform: x' = x + 0.5 y + 10, y' = y + 20.
      {"GID:8",
       {M(S(10), S(20)), L(S(522), S(20)), L(S(778), S(532)), L(S(266), S(532)), L(S(266), S(532)),
        Z()}},
      // A composite of a composite: Aring moved by (1024, 0).
      {"GID:9", join(a(1, 1024, 0), ring(1024 + 768, 2100))},
  };
  for (const auto& test : cases) {
    bool drawn = false;
    EXPECT_EQ(Draw(quadratic_, test.selector, {}, 0, 0, &drawn), test.expected) << test.selector;
    EXPECT_TRUE(drawn) << test.selector;
  }
}

TEST_F(TTrueTypeFixture, DrawGlyphPlacesTheOutlineThenAppliesTheMatrix) {
  // translate(x, y) first, then the matrix: (0, 0) -> (100, 50) -> (2 * 100 + 10, 2 * 50 + 20).
  const std::vector<TCommand> commands = Draw(quadratic_, "GID:1", {2, 0, 0, 2, 10, 20}, 50, 100);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands[0], M(210, 120));
  EXPECT_EQ(commands[1], L(2 * (S(1024) + 100) + 10, 2 * (S(2048) + 50) + 20));
  EXPECT_EQ(quadratic_.UnitScale(), 1.0);
}

TEST_F(TTrueTypeFixture, SelectorsResolveThroughMapsAndNamesInOrder) {
  TPDFTrueTypeRasterizer2& plain = quadratic_;
  TPDFTrueTypeRasterizer2 listed;
  listed.LoadFont(ReadFontFixture("quadratic.ttf"));
  listed.SetGlyphNameToUnicode(FixtureGlyphList);
  TPDFTrueTypeRasterizer2 lying;
  lying.LoadFont(ReadFontFixture("quadratic.ttf"));
  lying.SetGlyphNameToUnicode([](ByteView name) { return name == "O" ? 0x41u : 0u; });
  symbolic_.SetSymbolic(true);
  TPDFTrueTypeRasterizer2 nonSymbolic;
  nonSymbolic.LoadFont(ReadFontFixture("symbolic.ttf"));

  const struct {
    TPDFTrueTypeRasterizer2* rasterizer;
    const char* selector;
    int64_t glyph;
  } cases[] = {
      {&plain, "GID:3", 3},          // glyph index as given
      {&plain, "GID:70000", 70000},  // past the glyphs: drawn as an empty record
      {&plain, "GID:x", 0},          // not a number
      {&plain, "GID:", 0},
      {&listed, "A", 1},       // glyph list and the (3,1) map
      {&listed, "bullet", 7},  // only the (3,1) map has U+2022
      {&lying, "O", 1},        // the (3,1) map comes before the (1,0) map and post names
      {&plain, "Aring", 6},    // MacRoman code 0x81 through the (1,0) map
      {&plain, "O", 2},
      {&plain, "ring", 5},      // not in the (1,0) map: post name
      {&plain, "offstart", 3},  // post name (a string of the post table)
      {&plain, "nested", 9},
      {&plain, "bullet", 0},      // no glyph list, MacRoman code 0xA5 maps to 0, no post name
      {&plain, "unknown", 0},     // .notdef
      {&plain, "CID:65", 0},      // not symbolic: CID selectors are names
      {&symbolic_, "CID:65", 1},  // (3,0) map, code 0xF041
      {&symbolic_, "CID:66", 2},
      {&symbolic_, "CID:67", 3},  // not in the (3,0) map: the (1,0) map
      {&symbolic_, "CID:68", 0},
      {&symbolic_, "GID:3", 3},  // GID selectors bypass the maps
      {&nonSymbolic, "CID:65", 0},
      {&nonSymbolic, "square", 0},  // post format 3 has no names
  };
  for (const auto& test : cases) {
    EXPECT_EQ(test.rasterizer->GlyphIndexOfSelector(test.selector), test.glyph) << test.selector;
  }
  // A symbolic code draws the glyph it maps to.
  EXPECT_EQ(Draw(symbolic_, "CID:65"), (std::vector<TCommand>{M(100, 100), L(600, 100), L(600, 600),
                                                              L(100, 600), L(100, 600), Z()}));
  // An unmappable name draws glyph 0, the .notdef rectangle.
  EXPECT_EQ(Draw(plain, "unknown").size(), 6u);
}

TEST_F(TTrueTypeFixture, EachSelectorIsBuiltOnce) {
  int lookups = 0;
  quadratic_.SetGlyphNameToUnicode([&](ByteView name) {
    ++lookups;
    return FixtureGlyphList(name);
  });
  const std::vector<TCommand> first = Draw(quadratic_, "A");
  const std::vector<TCommand> second = Draw(quadratic_, "A", {}, 0, 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, Draw(quadratic_, "GID:1"));
  EXPECT_EQ(lookups, 1);
  // Loading another font forgets the outlines.
  quadratic_.LoadFont(ReadFontFixture("symbolic.ttf"));
  EXPECT_NE(Draw(quadratic_, "A"), first);
}

TEST(TPDFTrueTypeRasterizer2, FontsWithoutGlyphsDrawNothing) {
  const ByteString otto =
      BuildFont({{"head", Head(1000)}, {"maxp", Maxp(3)}, {"CFF ", "cff"}}, 0x4F54544F);
  const struct {
    const char* what;
    ByteString data;
  } cases[] = {
      {"no data", ""},
      {"not a font", "%PDF-1.4 this is not a font at all"},
      {"font collection", "ttcf" + ByteString(60, '\0')},
      {"OpenType with CFF outlines", otto},
      {"no glyf table", BuildFont({{"head", Head(1000)}, {"maxp", Maxp(3)}})},
  };
  for (const auto& test : cases) {
    TPDFTrueTypeRasterizer2 rasterizer;
    rasterizer.LoadFont(test.data);
    bool drawn = true;
    EXPECT_TRUE(Draw(rasterizer, "GID:1", {}, 0, 0, &drawn).empty()) << test.what;
    EXPECT_FALSE(drawn) << test.what;
    EXPECT_EQ(rasterizer.Parser().GlyphCount(), 0) << test.what;
  }
  TPDFTrueTypeParser parser;
  parser.LoadFromData(otto);
  EXPECT_EQ(parser.CFFOffset(), 12 + 3 * 16 + 56 + 8);
  EXPECT_EQ(parser.NumGlyphs(), 3u);
  parser.LoadFromData("ttcf" + otto);
  EXPECT_TRUE(parser.Directory().empty());
}

// --- Hand-made tables: format details and damage ----------------------------------------------

TEST(TPDFTrueTypeParser, PostFormat25AndFormat2Strings) {
  // Format 2.5: glyph 5 with offset -2 is standard name 3, "space".
  TBytes post25;
  post25.U32(0x00025000).U32(0).U16(0).U16(0).U32(0).U32(0).U32(0).U32(0).U32(0).U16(6);
  post25.U8(0).U8(0).U8(0).U8(0).U8(0).U8(0xFE);
  TPDFTrueTypeParser parser;
  parser.LoadFromData(BuildFont({{"maxp", Maxp(6)}, {"post", post25.Data()}}));
  EXPECT_EQ(parser.PostName(5), "space");
  EXPECT_EQ(parser.PostName(1), ".null");
  EXPECT_EQ(parser.PostName(0), "");  // offset 0 gives standard name 0 only from glyph 1 on

  // Format 2: indices 258 and 259 name two strings; a numberOfGlyphs above the glyph count is
  // capped; 3 is "space".
  TBytes post2;
  post2.U32(0x00020000).U32(0).U16(0).U16(0).U32(0).U32(0).U32(0).U32(0).U32(0).U16(3);
  post2.U16(259).U16(258).U16(3).U8(3).Raw("one").U8(3).Raw("two");
  parser.LoadFromData(BuildFont({{"maxp", Maxp(3)}, {"post", post2.Data()}}));
  EXPECT_EQ(parser.PostNameCount(), 3);
  EXPECT_EQ(parser.PostName(0), "two");
  EXPECT_EQ(parser.PostName(1), "one");
  EXPECT_EQ(parser.PostName(2), "space");
  EXPECT_EQ(parser.GlyphIndexOfName("one"), 1);
}

TEST(TPDFTrueTypeParser, Format4Segments) {
  auto codes = [](const ByteString& cmap) {
    TPDFTrueTypeParser parser;
    parser.LoadFromData(BuildFont({{"cmap", cmap}}));
    return CodesOf(parser.CMapSubtable(parser.FindCMap(3, 1)));
  };
  // idRangeOffset 0 and idDelta -29: code 0x41 maps to glyph 36.
  EXPECT_EQ(
      codes(Format4CMap({{0x41, 0x42, static_cast<uint16_t>(-29), 0}, {0xFFFF, 0xFFFF, 1, 0}}, {})),
      (std::map<uint16_t, uint16_t>{{0x41, 36}, {0x42, 37}}));
  // idRangeOffset into the glyph index array (segment 0 of 2: offset 4 reaches entry 0), idDelta
  // added to entries that are not 0.
  EXPECT_EQ(codes(Format4CMap({{0x30, 0x32, 5, 4}, {0xFFFF, 0xFFFF, 1, 0}}, {10, 0, 12})),
            (std::map<uint16_t, uint16_t>{{0x30, 15}, {0x31, 0}, {0x32, 17}}));
  // A length too small for the segment arrays: the glyph index array is empty (not a negative
  // count), so codes that would read it map to glyph 0; delta segments still map.
  EXPECT_EQ(codes(Format4CMap({{0x30, 0x31, 5, 6}, {0x41, 0x41, 1, 0}, {0xFFFF, 0xFFFF, 1, 0}},
                              {10, 11}, 8)),
            (std::map<uint16_t, uint16_t>{{0x30, 0}, {0x31, 0}, {0x41, 0x42}}));
  // Overlapping segments: a code is given once, by the first segment that has it.
  TPDFTrueTypeParser parser;
  parser.LoadFromData(BuildFont({{"cmap", Format4CMap({{0x41, 0x5A, 100, 0},
                                                       {0x30, 0x60, 200, 0},
                                                       {0x00, 0xFFFE, 0, 0},
                                                       {0xFFFF, 0xFFFF, 1, 0}},
                                                      {})}}));
  const TPDFTTEncodingRecord record = parser.CMapSubtable(0);
  EXPECT_EQ(record.codes.size(), 0xFFFFu);
  const std::map<uint16_t, uint16_t> overlapping = CodesOf(record);
  EXPECT_EQ(overlapping.size(), 0xFFFFu);
  EXPECT_EQ(overlapping.at(0x41), 0x41 + 100);
  EXPECT_EQ(overlapping.at(0x5B), 0x5B + 200);
  EXPECT_EQ(overlapping.at(0x20), 0x20);
}

TEST(TPDFTrueTypeParser, AbsurdCountsCostOnlyWhatTheDataHolds) {
  // Every count at its 16-bit maximum over a few bytes of data: maxp, post format 2, hhea's
  // metric count, a cmap that claims 65535 records (four of them on one format 4 body of 32767
  // segments) and a directory that claims 65535 tables.
  TBytes post;
  post.U32(0x00020000).U32(0).U16(0).U16(0).U32(0).U32(0).U32(0).U32(0).U32(0).U16(0xFFFF);
  TBytes hhea;
  hhea.U32(0x00010000);
  hhea.Raw(ByteString(30, '\0')).U16(0xFFFF);
  TBytes cmap;
  cmap.U16(0).U16(0xFFFF);
  for (int i = 0; i < 4; ++i) {
    cmap.U16(3).U16(1).U32(4 + 8 * 4);
  }
  cmap.U16(4).U16(0xFFFF).U16(0).U16(0xFFFE);
  ByteString font = BuildFont({{"head", Head(1000)},
                               {"maxp", Maxp(0xFFFF)},
                               {"loca", ""},
                               {"glyf", ""},
                               {"post", post.Data()},
                               {"hhea", hhea.Data()},
                               {"hmtx", TBytes().U16(500).U16(0).Data()},
                               {"cmap", cmap.Data()}});
  const auto begin = std::chrono::steady_clock::now();
  TPDFTrueTypeRasterizer2 rasterizer;
  rasterizer.LoadFont(font);
  const TPDFTrueTypeParser& parser = rasterizer.Parser();
  EXPECT_EQ(parser.GlyphCount(), 0xFFFF);
  EXPECT_EQ(parser.Glyph(0xFFFE).numberOfContours, 0);
  EXPECT_EQ(parser.AdvanceOfGlyph(0), 500);
  EXPECT_EQ(parser.AdvanceOfGlyph(1), 0);  // claimed pairs past the data read as 0
  EXPECT_EQ(parser.PostNameCount(), 0xFFFF);
  EXPECT_EQ(parser.PostName(0xFFFE), "");
  for (int32_t glyph = 0; glyph < 10; ++glyph) {
    EXPECT_TRUE(Draw(rasterizer, "GID:" + std::to_string(glyph * 6553)).empty());
  }
  EXPECT_TRUE(Draw(rasterizer, "A").empty());
  // The claimed directory: entries past the data are dropped.
  font[4] = font[5] = '\xFF';
  rasterizer.LoadFont(font);
  EXPECT_LE(rasterizer.Parser().Directory().size(), font.size() / 16);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
}

TEST(TPDFTrueTypeParser, UnitsPerEmZeroIsTakenAsAThousand) {
  TBytes hhea;
  hhea.U32(0x00010000).U16(800).U16(static_cast<uint16_t>(-200));
  hhea.Raw(ByteString(26, '\0')).U16(1);
  // GlyphFont's head says 1000; make it say 0.
  ByteString data = GlyphFont({SquareGlyph(10, 20, 300)},
                              {{"hhea", hhea.Data()}, {"hmtx", TBytes().U16(640).U16(0).Data()}});
  const ByteString head = Head(1000);
  const size_t headAt = data.find(head);
  ASSERT_NE(headAt, ByteString::npos);
  data[headAt + 18] = data[headAt + 19] = '\0';
  TPDFTrueTypeRasterizer2 rasterizer;
  rasterizer.LoadFont(data);
  EXPECT_EQ(rasterizer.Parser().HeadInfo().unitsPerEm, 1000);
  EXPECT_EQ(rasterizer.Parser().HheaInfo().ascender, 800);
  EXPECT_EQ(rasterizer.Parser().HheaInfo().descender, -200);
  EXPECT_EQ(rasterizer.Parser().AdvanceOfGlyph(0), 640);
  EXPECT_EQ(Draw(rasterizer, "GID:0"), (std::vector<TCommand>{M(10, 20), L(310, 20), L(310, 320),
                                                              L(10, 320), L(10, 320), Z()}));

  // An hhea of another version is not read, so hmtx has no advances: 750 for every glyph.
  data[data.find(hhea.Data()) + 1] = 2;
  rasterizer.LoadFont(data);
  EXPECT_EQ(rasterizer.Parser().HheaInfo().ascender, 0);
  EXPECT_EQ(rasterizer.Parser().AdvanceOfGlyph(0), 750);
}

TEST(TPDFTrueTypeParser, DamagedSimpleGlyphsAreEmpty) {
  // Contour ends that do not ascend, a flag repeat past the point count, a glyph cut off by the
  // end of the data.
  TBytes unordered;
  unordered.U16(2).U16(0).U16(0).U16(0).U16(0).U16(2).U16(1).U16(0);
  unordered.U8(1).U8(1).U8(1).U8(0).U8(0).U8(0);
  TBytes repeat;
  repeat.U16(1).U16(0).U16(0).U16(0).U16(0).U16(2).U16(0);
  repeat.U8(1 | 2 | 4 | 16 | 32 | 8).U8(200);  // repeated 200 more times, 2 are used
  repeat.U8(1).U8(2).U8(3).U8(4).U8(5).U8(6);
  const ByteString square = SquareGlyph(0, 0, 100);
  TPDFTrueTypeParser parser;
  parser.LoadFromData(GlyphFont({unordered.Data(), repeat.Data(), square}));
  EXPECT_EQ(parser.Glyph(0).numberOfContours, 0);
  EXPECT_TRUE(parser.Glyph(0).points.empty());
  const TPDFTTglyfTable repeated = parser.Glyph(1);
  ASSERT_EQ(repeated.points.size(), 3u);
  EXPECT_EQ(repeated.points[2].x, 1 + 2 + 3);
  EXPECT_EQ(repeated.points[2].y, 4 + 5 + 6);
  EXPECT_EQ(parser.Glyph(2).points.size(), 4u);

  const ByteString font = GlyphFont({square});
  parser.LoadFromData(font.substr(0, font.size() - 8));
  EXPECT_EQ(parser.GlyphCount(), 1);
  EXPECT_TRUE(parser.Glyph(0).points.empty());
}

TEST(TPDFTrueTypeRasterizer2, CompositesThatReferToThemselvesEnd) {
  const struct {
    const char* what;
    std::vector<ByteString> glyphs;
  } cases[] = {
      // glyph 0 holds itself and the square of glyph 1
      {"itself", {CompositeGlyph({{0, 10, 0}, {1, 0, 0}}), SquareGlyph(0, 0, 100)}},
      // glyphs 0 and 2 hold each other
      {"cycle",
       {CompositeGlyph({{2, 0, 10}, {1, 0, 0}}), SquareGlyph(0, 0, 100),
        CompositeGlyph({{0, 0, 0}})}},
      // glyph 0 holds itself twice on every level
      {"doubling", {CompositeGlyph({{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}), SquareGlyph(0, 0, 100)}},
  };
  for (const auto& test : cases) {
    TPDFTrueTypeRasterizer2 rasterizer;
    rasterizer.LoadFont(GlyphFont(test.glyphs));
    const std::vector<TCommand> commands = Draw(rasterizer, "GID:0");
    size_t squares = 0;
    for (const TCommand& command : commands) {
      squares += command.kind == 'M' ? 1 : 0;
    }
    // The square is drawn from several levels of the nesting, but a bounded number of times.
    EXPECT_GE(squares, 2u) << test.what;
    EXPECT_LE(squares, 4096u) << test.what;
  }
}

TEST(TPDFTrueTypeRasterizer2, PointMatchingArgumentsMoveNothing) {
  // A two-by-two component (flag 128) of the square with word arguments 5, 7: as x, y offsets
  // (flag 2) they move it, as point numbers (flag 2 clear) they do not.
  auto composite = [](uint16_t flags) {
    TBytes glyph;
    glyph.U16(0xFFFF).U16(0).U16(0).U16(0).U16(0);
    glyph.U16(flags).U16(1).U16(5).U16(7);
    glyph.U16(0x4000).U16(0).U16(0x2000).U16(0x4000);  // x' = x + 0.5 y, y' = y
    return glyph.Data();
  };
  const struct {
    uint16_t flags;
    double dx;
    double dy;
  } cases[] = {{1 | 2 | 128, 5, 7}, {1 | 128, 0, 0}};
  for (const auto& test : cases) {
    TPDFTrueTypeRasterizer2 rasterizer;
    rasterizer.LoadFont(GlyphFont({composite(test.flags), SquareGlyph(10, 20, 300)}));
    const double x = 10 + 0.5 * 20 + test.dx;
    const double y = 20 + test.dy;
    EXPECT_EQ(Draw(rasterizer, "GID:0"),
              (std::vector<TCommand>{M(x, y), L(x + 300, y), L(x + 450, y + 300),
                                     L(x + 150, y + 300), L(x + 150, y + 300), Z()}))
        << test.flags;
  }
}

// Counts what it receives.
class TCountingCanvas : public TPDFGenericCanvas {
 public:
  int64_t points = 0;
  void NewPath() override {}
  void MoveTo(double, double) override { ++points; }
  void LineTo(double, double) override { ++points; }
  void CurveTo(double, double, double, double, double, double) override { points += 3; }
  void QuadTo(double, double, double, double) override { points += 2; }
  void ClosePath() override {}
  void StrokePath() override {}
  void FillPath() override {}
  void FillStrokePath() override {}
  void DrawPicture(const TPDFPicture&, double, double, double, double, double, double) override {}
};

TEST(TPDFTrueTypeRasterizer2, HostileCompositesCostBoundedEffort) {
  // Glyph 1: one contour of 65536 on-curve points at the origin, from 512 flag bytes (flag 0x39:
  // on-curve, x and y the same, repeated 255 more times). Glyph 0: 2000 references to glyph 1.
  TBytes big;
  big.U16(1).U16(0).U16(0).U16(0).U16(0).U16(0xFFFF).U16(0);
  for (int i = 0; i < 256; ++i) {
    big.U8(0x39).U8(255);
  }
  const std::vector<std::array<int, 3>> references(2000, std::array<int, 3>{1, 0, 0});
  const ByteString composite = CompositeGlyph(references);
  TPDFTrueTypeParser parser;
  parser.LoadFromData(GlyphFont({composite, big.Data()}));
  ASSERT_EQ(parser.Glyph(1).points.size(), 65536u);
  ASSERT_EQ(parser.Glyph(0).components.size(), 1024u);  // cut at the component cap

  // 502 glyphs: glyph 1 is the big one; through loca every odd glyph from 3 on shares glyph 0's
  // data, so that each of them costs the most an outline may.
  const uint32_t compositeSize = static_cast<uint32_t>(composite.size());
  const uint32_t end = compositeSize + static_cast<uint32_t>(big.Data().size());
  TBytes loca;
  loca.U32(0).U32(compositeSize).U32(end);
  for (int entry = 3; entry <= 502; ++entry) {
    loca.U32(entry % 2 == 1 ? 0 : compositeSize);
  }
  const ByteString hostile = BuildFont({{"head", Head(1000)},
                                        {"maxp", Maxp(502)},
                                        {"loca", loca.Data()},
                                        {"glyf", composite + big.Data()}});
  const auto begin = std::chrono::steady_clock::now();
  TPDFTrueTypeRasterizer2 rasterizer;
  rasterizer.LoadFont(hostile);
  TCountingCanvas one;
  rasterizer.DrawGlyph(one, {}, "GID:1", 0, 0);
  EXPECT_EQ(one.points, 65536 + 1);  // the big glyph alone is drawn whole
  int64_t total = 0;
  for (int glyph = 3; glyph < 502; glyph += 2) {
    TCountingCanvas canvas;
    rasterizer.DrawGlyph(canvas, {}, "GID:" + std::to_string(glyph), 0, 0);
    // An outline takes whole components up to its effort cap, never the 1024 references.
    EXPECT_LT(canvas.points, 16 * 65537) << glyph;
    total += canvas.points;
  }
  // Glyph 3 took several references; the later glyphs stop when the rasterizer's effort is spent.
  EXPECT_GT(total, 2 * 65537);
  EXPECT_LT(total, int64_t{1} << 26);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(300));
}

TEST_F(TTrueTypeFixture, TruncatedFontsNeverReadPastTheirData) {
  // Every prefix of the fixture loads and draws every glyph and a few names without reading
  // outside its bytes (the sanitizer build checks) and without drawing anything not finite.
  const ByteString font = ReadFontFixture("quadratic.ttf");
  for (size_t length = 0; length <= font.size(); ++length) {
    TPDFTrueTypeRasterizer2 rasterizer;
    rasterizer.SetGlyphNameToUnicode(FixtureGlyphList);
    rasterizer.LoadFont(font.substr(0, length));
    for (const char* selector : {"GID:0", "GID:1", "GID:2", "GID:3", "GID:6", "GID:7", "GID:8",
                                 "GID:9", "A", "Aring", "ring", "CID:65"}) {
      for (const TCommand& command : Draw(rasterizer, selector)) {
        for (const double value : command.values) {
          ASSERT_TRUE(std::isfinite(value)) << length << ' ' << selector;
        }
      }
    }
  }
}

TEST(MacRomanCodeOfName, LatinNamesHaveTheirMacRomanCodes) {
  const struct {
    const char* name;
    int32_t code;
  } cases[] = {
      {"A", 0x41},        {"quotesingle", 0x27},
      {"grave", 0x60},    {"Adieresis", 0x80},
      {"currency", 0xDB}, {"caron", 0xFF},
      {"space", 0x20},    {"notequal", -1},  // a Symbol glyph, not in the Latin set
      {"Lslash", -1},                        // Latin, but MacRomanEncoding lacks it
      {"apple", -1},      {"", -1},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(MacRomanCodeOfName(test.name), test.code) << test.name;
  }
}

// --- FreeType as oracle on installed fonts ----------------------------------------------------

struct TFreeTypeFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~TFreeTypeFace() {
    if (face != nullptr) {
      FT_Done_Face(face);
    }
    if (library != nullptr) {
      FT_Done_FreeType(library);
    }
  }
};

// The outline commands of a FreeType outline (font units), each contour as the implied-point
// rule of TrueType gives it, scaled by `scale`.
std::vector<TCommand> CommandsOfOutline(const FT_Outline& outline, double scale) {
  std::vector<TCommand> result;
  int first = 0;
  for (int contour = 0; contour < outline.n_contours; ++contour) {
    const int last = outline.contours[contour];
    auto at = [&](int i) {
      return std::pair<double, double>(outline.points[i].x * scale, outline.points[i].y * scale);
    };
    std::vector<std::pair<double, double>> offCurve;
    auto finish = [&](std::pair<double, double> end) {
      for (size_t j = 0; j < offCurve.size(); ++j) {
        const auto& q = offCurve[j];
        const auto target = j + 1 < offCurve.size()
                                ? std::pair((q.first + offCurve[j + 1].first) / 2,
                                            (q.second + offCurve[j + 1].second) / 2)
                                : end;
        result.push_back(Q(q.first, q.second, target.first, target.second));
      }
      offCurve.clear();
    };
    result.push_back(M(at(first).first, at(first).second));
    auto current = at(first);
    for (int i = first + 1; i <= last; ++i) {
      if (FT_CURVE_TAG(outline.tags[i]) == FT_CURVE_TAG_ON) {
        if (offCurve.empty()) {
          result.push_back(L(at(i).first, at(i).second));
        }
        finish(at(i));
        current = at(i);
      } else {
        offCurve.push_back(at(i));
      }
    }
    if (offCurve.empty()) {
      result.push_back(L(current.first, current.second));
    }
    finish(at(first));
    result.push_back(Z());
    first = last + 1;
  }
  return result;
}

class TFreeTypeOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(TFreeTypeOracle, GlyphRecordsAndOutlinesMatchFreeType) {
  const std::string path = GetParam();
  if (!std::filesystem::exists(path)) {
    GTEST_SKIP() << path << " is not installed";
  }
  std::ifstream file(path, std::ios::binary);
  const ByteString data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  TFreeTypeFace ft;
  ASSERT_EQ(FT_Init_FreeType(&ft.library), 0);
  ASSERT_EQ(FT_New_Memory_Face(ft.library, reinterpret_cast<const FT_Byte*>(data.data()),
                               static_cast<FT_Long>(data.size()), 0, &ft.face),
            0);
  TPDFTrueTypeRasterizer2 rasterizer;
  rasterizer.LoadFont(data);
  const TPDFTrueTypeParser& parser = rasterizer.Parser();
  ASSERT_EQ(parser.GlyphCount(), ft.face->num_glyphs);
  ASSERT_EQ(parser.HeadInfo().unitsPerEm, ft.face->units_per_EM);
  const double scale = 1000.0 / parser.HeadInfo().unitsPerEm;
  int64_t composites = 0;
  for (int32_t index = 0; index < parser.GlyphCount(); ++index) {
    SCOPED_TRACE(index);
    // The record as stored: points of simple glyphs, components of composite ones.
    ASSERT_EQ(FT_Load_Glyph(ft.face, static_cast<FT_UInt>(index),
                            FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_RECURSE),
              0);
    const FT_GlyphSlot slot = ft.face->glyph;
    const TPDFTTglyfTable glyph = parser.Glyph(index);
    if (slot->format == FT_GLYPH_FORMAT_COMPOSITE) {
      ++composites;
      ASSERT_EQ(glyph.components.size(), slot->num_subglyphs);
      for (size_t k = 0; k < glyph.components.size(); ++k) {
        FT_Int subglyph = 0;
        FT_UInt flags = 0;
        FT_Int argument1 = 0;
        FT_Int argument2 = 0;
        FT_Matrix transform{};
        FT_Get_SubGlyph_Info(slot, static_cast<FT_UInt>(k), &subglyph, &flags, &argument1,
                             &argument2, &transform);
        const TPDFTTComponent& component = glyph.components[k];
        EXPECT_EQ(component.glyphIndex, static_cast<uint32_t>(subglyph));
        EXPECT_EQ(component.argument1, argument1);
        EXPECT_EQ(component.argument2, argument2);
        EXPECT_EQ(component.xScale * 65536, transform.xx);
        EXPECT_EQ(component.scale01 * 65536, transform.yx);
        EXPECT_EQ(component.scale10 * 65536, transform.xy);
        EXPECT_EQ(component.yScale * 65536, transform.yy);
      }
    } else {
      const FT_Outline& outline = slot->outline;
      ASSERT_EQ(glyph.numberOfContours, outline.n_contours);
      ASSERT_EQ(glyph.points.size(), static_cast<size_t>(outline.n_points));
      for (int i = 0; i < outline.n_contours; ++i) {
        EXPECT_EQ(glyph.endPtsOfContours[i], outline.contours[i]);
      }
      // FreeType moves an outline whose xMin differs from the hmtx left side bearing so that
      // the two agree (3 glyphs of DejaVu Sans): the points may differ by one x shift.
      const FT_Pos shift = outline.n_points > 0 ? outline.points[0].x - glyph.points[0].x : 0;
      for (int i = 0; i < outline.n_points; ++i) {
        EXPECT_EQ(glyph.points[i].x + shift, outline.points[i].x);
        EXPECT_EQ(glyph.points[i].y, outline.points[i].y);
        EXPECT_EQ(glyph.pointFlags[i] & 1, FT_CURVE_TAG(outline.tags[i]) == FT_CURVE_TAG_ON);
      }
    }
    // The drawn outline against FreeType's assembled one (composites resolved at any depth;
    // FreeType rounds transformed component points to font units, hence the tolerance).
    ASSERT_EQ(
        FT_Load_Glyph(ft.face, static_cast<FT_UInt>(index), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING),
        0);
    const std::vector<TCommand> expected = CommandsOfOutline(slot->outline, scale);
    const std::vector<TCommand> drawn = Draw(rasterizer, "GID:" + std::to_string(index));
    ASSERT_EQ(drawn.size(), expected.size());
    const double shift = drawn.empty() ? 0 : expected[0].values[0] - drawn[0].values[0];
    for (size_t k = 0; k < drawn.size(); ++k) {
      ASSERT_EQ(drawn[k].kind, expected[k].kind) << k;
      for (size_t v = 0; v < drawn[k].values.size(); ++v) {
        ASSERT_NEAR(drawn[k].values[v] + (v % 2 == 0 ? shift : 0), expected[k].values[v], scale)
            << k;
      }
    }
  }
  EXPECT_GT(composites, 0);
}

INSTANTIATE_TEST_SUITE_P(
    InstalledFonts, TFreeTypeOracle,
    ::testing::Values("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                      TINCTOR_SOURCE_DIR "/tests/fixtures/fonts/quadratic.ttf"));

}  // namespace
