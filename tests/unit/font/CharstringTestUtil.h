// Helpers of the Type 1 and CFF tests: a canvas that records what a glyph draws, outlines
// brought to one comparable form, FreeType as an independent oracle for the same font program,
// and small font programs assembled from charstring text.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base.h"
#include "canvas/Canvas.h"
#include "font/FontRasterizer.h"

namespace charstring_test {

struct TSegment {
  char kind = 'L';  // 'L' line, 'C' cubic, 'Q' quadratic
  std::vector<double> points;
};

struct TContour {
  double x = 0;
  double y = 0;
  std::vector<TSegment> segments;
};

using TOutline = std::vector<TContour>;

inline std::string ToText(const TOutline& outline) {
  std::ostringstream text;
  for (const TContour& contour : outline) {
    text << "M " << contour.x << ' ' << contour.y;
    for (const TSegment& segment : contour.segments) {
      text << ' ' << segment.kind;
      for (const double value : segment.points) {
        text << ' ' << value;
      }
    }
    text << " Z\n";
  }
  return text.str();
}

// Drops what differs only in notation or does not change the filled area: lines of length 0, a
// last line back to the contour's start (the close does it), contours without segments, and the
// order of the contours.
inline TOutline Normalize(TOutline outline) {
  TOutline result;
  for (TContour& contour : outline) {
    double x = contour.x;
    double y = contour.y;
    std::vector<TSegment> kept;
    for (TSegment& segment : contour.segments) {
      const size_t n = segment.points.size();
      const bool empty =
          segment.kind == 'L' && segment.points[n - 2] == x && segment.points[n - 1] == y;
      x = segment.points[n - 2];
      y = segment.points[n - 1];
      if (!empty) {
        kept.push_back(std::move(segment));
      }
    }
    contour.segments = std::move(kept);
    if (!contour.segments.empty()) {
      const TSegment& last = contour.segments.back();
      const size_t n = last.points.size();
      if (last.kind == 'L' && std::fabs(last.points[n - 2] - contour.x) < 1e-6 &&
          std::fabs(last.points[n - 1] - contour.y) < 1e-6) {
        contour.segments.pop_back();
      }
    }
    if (!contour.segments.empty()) {
      result.push_back(std::move(contour));
    }
  }
  std::sort(result.begin(), result.end(),
            [](const TContour& a, const TContour& b) { return ToText({a}) < ToText({b}); });
  return result;
}

// True when both outlines have the same contours and segments, points within `tolerance`.
inline bool SameOutline(const TOutline& a, const TOutline& b, double tolerance) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::fabs(a[i].x - b[i].x) > tolerance || std::fabs(a[i].y - b[i].y) > tolerance ||
        a[i].segments.size() != b[i].segments.size()) {
      return false;
    }
    for (size_t j = 0; j < a[i].segments.size(); ++j) {
      const TSegment& p = a[i].segments[j];
      const TSegment& q = b[i].segments[j];
      if (p.kind != q.kind || p.points.size() != q.points.size()) {
        return false;
      }
      for (size_t k = 0; k < p.points.size(); ++k) {
        if (std::fabs(p.points[k] - q.points[k]) > tolerance) {
          return false;
        }
      }
    }
  }
  return true;
}

// A canvas that records the path it is given as an outline.
class TRecordingCanvas : public TPDFGenericCanvas {
 public:
  void NewPath() override { outline.clear(); }
  void MoveTo(double x, double y) override {
    outline.push_back({x, y, {}});
    closed_ = false;
  }
  void LineTo(double x, double y) override { Add({'L', {x, y}}); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    Add({'C', {x1, y1, x2, y2, x3, y3}});
  }
  void QuadTo(double cx, double cy, double x, double y) override { Add({'Q', {cx, cy, x, y}}); }
  void ClosePath() override {
    ++closes;
    closed_ = true;
  }
  void StrokePath() override {}
  void FillPath() override {}
  void FillStrokePath() override {}
  void DrawPicture(const TPDFPicture&, double, double, double, double, double, double) override {}

  TOutline outline;
  int32_t closes = 0;

 private:
  void Add(TSegment segment) {
    // A segment after a close starts a new contour at the closed one's start, as PDF paths do.
    if (outline.empty() || closed_) {
      const double x = outline.empty() ? 0 : outline.back().x;
      const double y = outline.empty() ? 0 : outline.back().y;
      outline.push_back({x, y, {}});
      closed_ = false;
    }
    outline.back().segments.push_back(std::move(segment));
  }
  bool closed_ = false;
};

// Draws `selector` with the identity matrix at the origin: the outline in program units times
// the rasterizer's unit scale.
inline TOutline Draw(TPDFFontRasterizer& font, const std::string& selector, bool* drawn = nullptr) {
  TRecordingCanvas canvas;
  const bool result = font.DrawGlyph(canvas, TPDFMatrix{}, selector, 0, 0);
  if (drawn != nullptr) {
    *drawn = result;
  }
  return Normalize(canvas.outline);
}

// FreeType's outline of a glyph, in font units, unhinted: the oracle for the decoders.
class TFreeTypeOracle {
 public:
  explicit TFreeTypeOracle(const std::string& data) : data_(data) {
    if (FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      return;
    }
    if (FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(data_.data()),
                           static_cast<FT_Long>(data_.size()), 0, &face_) != 0) {
      face_ = nullptr;
      return;
    }
    // One font unit per pixel: 26.6 coordinates carry 1/64 of a unit.
    FT_Set_Pixel_Sizes(face_, 0, face_->units_per_EM);
  }
  ~TFreeTypeOracle() {
    if (face_ != nullptr) {
      FT_Done_Face(face_);
    }
    if (library_ != nullptr) {
      FT_Done_FreeType(library_);
    }
  }
  TFreeTypeOracle(const TFreeTypeOracle&) = delete;
  TFreeTypeOracle& operator=(const TFreeTypeOracle&) = delete;

  bool Loaded() const { return face_ != nullptr; }

  // By glyph name, or by glyph index for a selector "GID:n".
  TOutline Glyph(const std::string& selector) {
    TOutline outline;
    if (face_ == nullptr) {
      return outline;
    }
    FT_UInt index = 0;
    if (selector.rfind("GID:", 0) == 0) {
      index = static_cast<FT_UInt>(std::stoul(selector.substr(4)));
    } else {
      index = FT_Get_Name_Index(face_, selector.c_str());
    }
    if (FT_Load_Glyph(face_, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
      return outline;
    }
    FT_Outline_Funcs funcs = {};
    funcs.move_to = [](const FT_Vector* to, void* user) {
      static_cast<TOutline*>(user)->push_back({to->x / 64.0, to->y / 64.0, {}});
      return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
      static_cast<TOutline*>(user)->back().segments.push_back({'L', {to->x / 64.0, to->y / 64.0}});
      return 0;
    };
    funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
      static_cast<TOutline*>(user)->back().segments.push_back(
          {'Q', {c->x / 64.0, c->y / 64.0, to->x / 64.0, to->y / 64.0}});
      return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
      static_cast<TOutline*>(user)->back().segments.push_back(
          {'C',
           {c1->x / 64.0, c1->y / 64.0, c2->x / 64.0, c2->y / 64.0, to->x / 64.0, to->y / 64.0}});
      return 0;
    };
    FT_Outline_Decompose(&face_->glyph->outline, &funcs, &outline);
    return Normalize(outline);
  }

 private:
  std::string data_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// Charstring text ("100 200 rmoveto 5 callsubr") to bytes. Type 1 and Type 2 share the
// one-byte numbers; larger numbers are 255 + int32 in Type 1 and 28 + int16 in Type 2.
// "byte:N" writes the byte N as it is.
inline ByteString EncodeCharstring(const std::string& program, bool type2) {
  static const std::map<std::string, std::vector<int>> kType1 = {{"hstem", {1}},
                                                                 {"vstem", {3}},
                                                                 {"vmoveto", {4}},
                                                                 {"rlineto", {5}},
                                                                 {"hlineto", {6}},
                                                                 {"vlineto", {7}},
                                                                 {"rrcurveto", {8}},
                                                                 {"closepath", {9}},
                                                                 {"callsubr", {10}},
                                                                 {"return", {11}},
                                                                 {"hsbw", {13}},
                                                                 {"endchar", {14}},
                                                                 {"rmoveto", {21}},
                                                                 {"hmoveto", {22}},
                                                                 {"vhcurveto", {30}},
                                                                 {"hvcurveto", {31}},
                                                                 {"dotsection", {12, 0}},
                                                                 {"vstem3", {12, 1}},
                                                                 {"hstem3", {12, 2}},
                                                                 {"seac", {12, 6}},
                                                                 {"sbw", {12, 7}},
                                                                 {"div", {12, 12}},
                                                                 {"callothersubr", {12, 16}},
                                                                 {"pop", {12, 17}},
                                                                 {"setcurrentpoint", {12, 33}}};
  static const std::map<std::string, std::vector<int>> kType2 = {
      {"hstem", {1}},       {"vstem", {3}},       {"vmoveto", {4}},    {"rlineto", {5}},
      {"hlineto", {6}},     {"vlineto", {7}},     {"rrcurveto", {8}},  {"callsubr", {10}},
      {"return", {11}},     {"endchar", {14}},    {"hstemhm", {18}},   {"hintmask", {19}},
      {"cntrmask", {20}},   {"rmoveto", {21}},    {"hmoveto", {22}},   {"vstemhm", {23}},
      {"rcurveline", {24}}, {"rlinecurve", {25}}, {"vvcurveto", {26}}, {"hhcurveto", {27}},
      {"callgsubr", {29}},  {"vhcurveto", {30}},  {"hvcurveto", {31}}, {"and", {12, 3}},
      {"or", {12, 4}},      {"not", {12, 5}},     {"abs", {12, 9}},    {"add", {12, 10}},
      {"sub", {12, 11}},    {"div", {12, 12}},    {"neg", {12, 14}},   {"eq", {12, 15}},
      {"drop", {12, 18}},   {"put", {12, 20}},    {"get", {12, 21}},   {"ifelse", {12, 22}},
      {"random", {12, 23}}, {"mul", {12, 24}},    {"sqrt", {12, 26}},  {"dup", {12, 27}},
      {"exch", {12, 28}},   {"index", {12, 29}},  {"roll", {12, 30}},  {"hflex", {12, 34}},
      {"flex", {12, 35}},   {"hflex1", {12, 36}}, {"flex1", {12, 37}}};
  const auto& table = type2 ? kType2 : kType1;
  ByteString bytes;
  std::istringstream tokens(program);
  std::string token;
  while (tokens >> token) {
    if (token.rfind("byte:", 0) == 0) {
      bytes.push_back(static_cast<char>(std::stoi(token.substr(5))));
      continue;
    }
    const auto op = table.find(token);
    if (op != table.end()) {
      for (const int byte : op->second) {
        bytes.push_back(static_cast<char>(byte));
      }
      continue;
    }
    const int value = std::stoi(token);
    if (value >= -107 && value <= 107) {
      bytes.push_back(static_cast<char>(value + 139));
    } else if (type2) {
      bytes.push_back(28);
      bytes.push_back(static_cast<char>((value >> 8) & 0xFF));
      bytes.push_back(static_cast<char>(value & 0xFF));
    } else {
      bytes.push_back(static_cast<char>(255));
      for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
      }
    }
  }
  return bytes;
}

// eexec encryption (Adobe Type 1 Font Format, 7.1) with four leading zero bytes.
inline ByteString EexecEncrypt(const ByteString& plain) {
  uint16_t r = 55665;
  ByteString cipher;
  for (const char c : std::string(4, '\0') + plain) {
    const uint8_t byte = static_cast<uint8_t>(static_cast<uint8_t>(c) ^ (r >> 8));
    cipher.push_back(static_cast<char>(byte));
    r = static_cast<uint16_t>((static_cast<uint32_t>(byte) + r) * 52845u + 22719u);
  }
  return cipher;
}

// A Type 1 program with unencrypted charstrings (lenIV -1) given as charstring text; `clear` and
// `cipher` receive the two parts (the trailer is left out). The Subrs come before the CharStrings
// unless `subrsLast`.
inline void MakeType1(const std::vector<std::pair<std::string, std::string>>& glyphs,
                      const std::vector<std::string>& subrs, ByteString& clear, ByteString& cipher,
                      bool subrsLast = false) {
  clear =
      "%!FontType1-1.0: TinctorMade\n10 dict begin\n/FontName /TinctorMade def\n"
      "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/Encoding StandardEncoding def\n"
      "currentdict end\ncurrentfile eexec\n";
  ByteString subrText = "/Subrs " + std::to_string(subrs.size()) + " array\n";
  for (size_t i = 0; i < subrs.size(); ++i) {
    const ByteString code = EncodeCharstring(subrs[i], false);
    subrText +=
        "dup " + std::to_string(i) + " " + std::to_string(code.size()) + " RD " + code + " NP\n";
  }
  subrText += "ND\n";
  ByteString glyphText =
      "2 index /CharStrings " + std::to_string(glyphs.size()) + " dict dup begin\n";
  for (const auto& [name, program] : glyphs) {
    const ByteString code = EncodeCharstring(program, false);
    glyphText += "/" + name + " " + std::to_string(code.size()) + " RD " + code + " ND\n";
  }
  glyphText += "end\n";
  const ByteString plain =
      "dup /Private 8 dict dup begin\n/RD {string currentfile exch readstring pop} executeonly "
      "def\n/lenIV -1 def\n" +
      (subrsLast ? glyphText + subrText : subrText + glyphText) +
      "end\nreadonly put\nnoaccess put\nmark currentfile closefile\n";
  cipher = EexecEncrypt(plain);
}

inline ByteString CffIndex(const std::vector<ByteString>& items) {
  if (items.empty()) {
    return ByteString(2, '\0');
  }
  ByteString out;
  out.push_back(static_cast<char>(items.size() >> 8));
  out.push_back(static_cast<char>(items.size() & 0xFF));
  out.push_back(4);
  uint32_t offset = 1;
  auto put32 = [&out](uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
  };
  put32(offset);
  for (const ByteString& item : items) {
    offset += static_cast<uint32_t>(item.size());
    put32(offset);
  }
  for (const ByteString& item : items) {
    out += item;
  }
  return out;
}

// A bare CFF program with the predefined ISOAdobe charset (glyphs found by "GID:n"), charstrings,
// local and global subroutines all given as Type 2 charstring text.
inline ByteString MakeCFF(const std::vector<std::string>& glyphs,
                          const std::vector<std::string>& localSubrs,
                          const std::vector<std::string>& globalSubrs) {
  auto encodeAll = [](const std::vector<std::string>& programs) {
    std::vector<ByteString> out;
    for (const std::string& program : programs) {
      out.push_back(EncodeCharstring(program, true));
    }
    return out;
  };
  auto int5 = [](uint32_t value) {
    ByteString out(1, 29);
    for (int shift = 24; shift >= 0; shift -= 8) {
      out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    return out;
  };
  const ByteString globals = CffIndex(encodeAll(globalSubrs));
  const ByteString charStrings = CffIndex(encodeAll(glyphs));
  const ByteString privateDict = int5(6) + "\x13";
  const ByteString subrs = CffIndex(encodeAll(localSubrs));
  const ByteString header("\x01\x00\x04\x04", 4);
  const ByteString names = CffIndex({"T"});
  // The Top DICT holds two five-byte offsets and the Private size: 17 bytes in its INDEX.
  const size_t topIndexSize = 2 + 1 + 8 + 17;
  const size_t charStringsOffset = header.size() + names.size() + topIndexSize + 2 + globals.size();
  const size_t privateOffset = charStringsOffset + charStrings.size();
  const ByteString top = int5(static_cast<uint32_t>(charStringsOffset)) + "\x11" + int5(6) +
                         int5(static_cast<uint32_t>(privateOffset)) + "\x12";
  return header + names + CffIndex({top}) + ByteString(2, '\0') + globals + charStrings +
         privateDict + subrs;
}

}  // namespace charstring_test
