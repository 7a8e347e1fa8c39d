#include "font/TrueTypeOutlines.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

namespace {

struct TMacRomanName {
  const char* name;
  int32_t code;
};

// The MacRomanEncoding column of the PDF Latin character set (ISO 32000-1, Annex D.2): Mac OS
// Roman without the control codes and without the mathematical and Apple glyphs that PDF places
// in the Symbol set. Code 202 is a second space and not listed, as in the Annex.
// clang-format off
constexpr TMacRomanName kMacRomanNames[] = {
    {"space", 32}, {"exclam", 33}, {"quotedbl", 34}, {"numbersign", 35}, {"dollar", 36},
    {"percent", 37}, {"ampersand", 38}, {"quotesingle", 39}, {"parenleft", 40}, {"parenright", 41},
    {"asterisk", 42}, {"plus", 43}, {"comma", 44}, {"hyphen", 45}, {"period", 46}, {"slash", 47},
    {"zero", 48}, {"one", 49}, {"two", 50}, {"three", 51}, {"four", 52}, {"five", 53}, {"six", 54},
    {"seven", 55}, {"eight", 56}, {"nine", 57}, {"colon", 58}, {"semicolon", 59}, {"less", 60},
    {"equal", 61}, {"greater", 62}, {"question", 63}, {"at", 64}, {"A", 65}, {"B", 66}, {"C", 67},
    {"D", 68}, {"E", 69}, {"F", 70}, {"G", 71}, {"H", 72}, {"I", 73}, {"J", 74}, {"K", 75},
    {"L", 76}, {"M", 77}, {"N", 78}, {"O", 79}, {"P", 80}, {"Q", 81}, {"R", 82}, {"S", 83},
    {"T", 84}, {"U", 85}, {"V", 86}, {"W", 87}, {"X", 88}, {"Y", 89}, {"Z", 90},
    {"bracketleft", 91}, {"backslash", 92}, {"bracketright", 93}, {"asciicircum", 94},
    {"underscore", 95}, {"grave", 96}, {"a", 97}, {"b", 98}, {"c", 99}, {"d", 100}, {"e", 101},
    {"f", 102}, {"g", 103}, {"h", 104}, {"i", 105}, {"j", 106}, {"k", 107}, {"l", 108}, {"m", 109},
    {"n", 110}, {"o", 111}, {"p", 112}, {"q", 113}, {"r", 114}, {"s", 115}, {"t", 116}, {"u", 117},
    {"v", 118}, {"w", 119}, {"x", 120}, {"y", 121}, {"z", 122}, {"braceleft", 123}, {"bar", 124},
    {"braceright", 125}, {"asciitilde", 126}, {"Adieresis", 128}, {"Aring", 129},
    {"Ccedilla", 130}, {"Eacute", 131}, {"Ntilde", 132}, {"Odieresis", 133}, {"Udieresis", 134},
    {"aacute", 135}, {"agrave", 136}, {"acircumflex", 137}, {"adieresis", 138}, {"atilde", 139},
    {"aring", 140}, {"ccedilla", 141}, {"eacute", 142}, {"egrave", 143}, {"ecircumflex", 144},
    {"edieresis", 145}, {"iacute", 146}, {"igrave", 147}, {"icircumflex", 148}, {"idieresis", 149},
    {"ntilde", 150}, {"oacute", 151}, {"ograve", 152}, {"ocircumflex", 153}, {"odieresis", 154},
    {"otilde", 155}, {"uacute", 156}, {"ugrave", 157}, {"ucircumflex", 158}, {"udieresis", 159},
    {"dagger", 160}, {"degree", 161}, {"cent", 162}, {"sterling", 163}, {"section", 164},
    {"bullet", 165}, {"paragraph", 166}, {"germandbls", 167}, {"registered", 168},
    {"copyright", 169}, {"trademark", 170}, {"acute", 171}, {"dieresis", 172}, {"AE", 174},
    {"Oslash", 175}, {"plusminus", 177}, {"yen", 180}, {"mu", 181}, {"ordfeminine", 187},
    {"ordmasculine", 188}, {"ae", 190}, {"oslash", 191}, {"questiondown", 192},
    {"exclamdown", 193}, {"logicalnot", 194}, {"florin", 196}, {"guillemotleft", 199},
    {"guillemotright", 200}, {"ellipsis", 201}, {"Agrave", 203}, {"Atilde", 204}, {"Otilde", 205},
    {"OE", 206}, {"oe", 207}, {"endash", 208}, {"emdash", 209}, {"quotedblleft", 210},
    {"quotedblright", 211}, {"quoteleft", 212}, {"quoteright", 213}, {"divide", 214},
    {"ydieresis", 216}, {"Ydieresis", 217}, {"fraction", 218}, {"currency", 219},
    {"guilsinglleft", 220}, {"guilsinglright", 221}, {"fi", 222}, {"fl", 223}, {"daggerdbl", 224},
    {"periodcentered", 225}, {"quotesinglbase", 226}, {"quotedblbase", 227}, {"perthousand", 228},
    {"Acircumflex", 229}, {"Ecircumflex", 230}, {"Aacute", 231}, {"Edieresis", 232},
    {"Egrave", 233}, {"Iacute", 234}, {"Icircumflex", 235}, {"Idieresis", 236}, {"Igrave", 237},
    {"Oacute", 238}, {"Ocircumflex", 239}, {"Ograve", 241}, {"Uacute", 242}, {"Ucircumflex", 243},
    {"Ugrave", 244}, {"dotlessi", 245}, {"circumflex", 246}, {"tilde", 247}, {"macron", 248},
    {"breve", 249}, {"dotaccent", 250}, {"ring", 251}, {"cedilla", 252}, {"hungarumlaut", 253},
    {"ogonek", 254}, {"caron", 255},
};
// clang-format on

// Composite glyphs nest a few levels in real fonts (accented letters built from composites);
// deeper nesting, and a glyph that refers to itself or to a cycle, ends here.
constexpr int32_t kMaxCompositeDepth = 8;

// Effort one outline may take, counted in contour ends, point flags and components read and in
// points drawn: far above real glyphs (a simple glyph holds at most 65536 points), it bounds what
// a hostile composite can cost. Components past it are left out.
constexpr int64_t kMaxOutlineWork = int64_t{1} << 19;

// Effort all outlines of one rasterizer may take in one render; later outlines are empty. A page
// needs a few thousand outlines of a few hundred points; a hostile font could otherwise make
// every glyph index cost the most a single outline may.
constexpr int64_t kMaxRasterizerWork = int64_t{1} << 25;

// Commands the outline cache may hold (about 56 bytes each); further outlines are built for each
// use and dropped. A shape reserves room for 20 commands; an entry and its selector cost about
// two commands more.
constexpr int64_t kMaxCachedCommands = int64_t{1} << 21;
constexpr int64_t kShapeOverhead = 2;

// The decimal number `text` (an optional sign and digits, nothing else), 0 when it is not one
// or does not fit 32 bits.
int64_t DecimalOrZero(ByteView text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') {
      return 0;
    }
  }
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) {
    return 0;
  }
  return value;
}

// Builds the outline of one glyph into a recorded shape: simple glyphs by the implied-point rule
// of TrueType's quadratic contours, composite glyphs through their components' transforms,
// nested up to kMaxCompositeDepth levels and within an effort limit. Borrows the parser and the
// shape; never throws.
class TOutlineBuilder {
 public:
  // Builds into `shape` with at most `workLimit` effort.
  TOutlineBuilder(const TPDFTrueTypeParser& parser, TPDFGenericShape& shape, int64_t workLimit)
      : parser_(parser), shape_(shape), workLimit_(workLimit) {}

  int64_t Work() const { return work_; }

  // Adds glyph `index` transformed by `transform`; `depth` counts the composite levels above.
  void AddGlyph(int64_t index, const TPDFMatrix& transform, int32_t depth) {
    if (work_ >= workLimit_) {
      return;
    }
    const TPDFTTglyfTable glyph =
        parser_.Glyph(index, static_cast<size_t>(workLimit_ - work_), work_);
    if (glyph.numberOfContours >= 1) {
      AddSimpleOutline(glyph, transform);
      work_ += static_cast<int64_t>(glyph.points.size());
      return;
    }
    if (depth >= kMaxCompositeDepth) {
      return;
    }
    for (const TPDFTTComponent& component : glyph.components) {
      if (work_ >= workLimit_) {
        return;
      }
      ++work_;
      // The component's own transform, applied before the glyph's. Offsets only come from x, y
      // arguments (flag 2); point-matching arguments are point numbers and move nothing.
      TPDFMatrix own;
      if ((component.flags & 2) != 0) {
        own.e = component.argument1;
        own.f = component.argument2;
      }
      if ((component.flags & (8 | 64 | 128)) != 0) {
        own.a = component.xScale;
        own.d = component.yScale;
      }
      if ((component.flags & 128) != 0) {
        own.b = component.scale01;
        own.c = component.scale10;
      }
      AddGlyph(component.glyphIndex, TPDFMatrix::Multiply(own, transform), depth + 1);
    }
  }

 private:
  struct TPoint {
    double x = 0;
    double y = 0;
  };

  // Quadratic curves through the pending off-curve points: between two of them the curve ends
  // on their midpoint (the implied on-curve point), the last one ends on `end`.
  void FlushPending(const TPoint& end) {
    for (size_t j = 0; j + 1 < pending_.size(); ++j) {
      const TPoint& q = pending_[j];
      const TPoint& next = pending_[j + 1];
      shape_.AddQuadTo(q.x, q.y, (q.x + next.x) / 2, (q.y + next.y) / 2);
    }
    shape_.AddQuadTo(pending_.back().x, pending_.back().y, end.x, end.y);
    pending_.clear();
  }

  // Walks the points in order. A contour starts with a move to its first point, on or off the
  // curve; an on-curve point ends a line or the pending curves; the contour end closes with a
  // line to the current point or the pending curves back to the contour start.
  void AddSimpleOutline(const TPDFTTglyfTable& glyph, const TPDFMatrix& transform) {
    pending_.clear();
    size_t contour = 0;
    bool starting = true;
    TPoint start;
    TPoint current;
    for (size_t i = 0; i < glyph.points.size(); ++i) {
      TPoint point;
      transform.Transform(glyph.points[i].x, glyph.points[i].y, point.x, point.y);
      const bool onCurve = (glyph.pointFlags[i] & 1) != 0;
      if (starting) {
        shape_.AddMoveTo(point.x, point.y);
        start = point;
        current = point;
        starting = false;
      } else if (onCurve) {
        if (pending_.empty()) {
          shape_.AddLineTo(point.x, point.y);
        } else {
          FlushPending(point);
        }
        current = point;
      } else {
        pending_.push_back(point);
      }
      if (contour < glyph.endPtsOfContours.size() && i == glyph.endPtsOfContours[contour]) {
        if (pending_.empty()) {
          shape_.AddLineTo(current.x, current.y);
        } else {
          FlushPending(start);
        }
        shape_.AddClosePath();
        ++contour;
        starting = true;
      }
    }
  }

  const TPDFTrueTypeParser& parser_;
  TPDFGenericShape& shape_;
  std::vector<TPoint> pending_;
  int64_t workLimit_;
  int64_t work_ = 0;
};

}  // namespace

int32_t MacRomanCodeOfName(ByteView name) {
  for (const TMacRomanName& entry : kMacRomanNames) {
    if (name == entry.name) {
      return entry.code;
    }
  }
  return -1;
}

void TPDFTrueTypeRasterizer2::LoadFont(ByteView data) {
  parser_.LoadFromData(data);
  shapes_.clear();
  cachedCommands_ = 0;
  work_ = 0;
}

int64_t TPDFTrueTypeRasterizer2::LookUpCode(int32_t cmapIndex, int64_t lowByte) const {
  const TPDFTTEncodingRecord record = parser_.CMapSubtable(cmapIndex);
  for (size_t k = record.codes.size(); k > 0; --k) {
    if ((record.codes[k - 1] & 0xFF) == lowByte) {
      return record.glyphs[k - 1];
    }
  }
  return 0;
}

int64_t TPDFTrueTypeRasterizer2::GlyphIndexOfSelector(ByteView selector) const {
  int64_t glyph = 0;
  if (selector.starts_with("GID:")) {
    glyph = DecimalOrZero(selector.substr(4));
  }
  if (symbolic_ && glyph == 0) {
    // "CID:n" of a symbolic font: code n through the maps in this order. A (3,0) map holds the
    // codes at 0xF000 + n, so only the low byte of a code is compared.
    const int64_t code = selector.size() > 4 ? DecimalOrZero(selector.substr(4)) : 0;
    const std::pair<uint16_t, uint16_t> maps[] = {{3, 0}, {1, 0}, {3, 1}};
    for (const auto& [platformID, encodingID] : maps) {
      const int32_t index = parser_.FindCMap(platformID, encodingID);
      if (glyph == 0 && index >= 0) {
        glyph = LookUpCode(index, code);
      }
    }
  }
  if (glyph == 0 && glyphNameToUnicode_) {
    const int32_t index = parser_.FindCMap(3, 1);
    // A name without Unicode value is not looked up (it would find the entry of code 0).
    const uint32_t unicode = index >= 0 ? glyphNameToUnicode_(selector) : 0;
    if (unicode != 0) {
      const TPDFTTEncodingRecord record = parser_.CMapSubtable(index);
      for (size_t k = 0; k < record.codes.size(); ++k) {
        if (record.codes[k] == unicode) {
          glyph = record.glyphs[k];
          break;
        }
      }
    }
  }
  if (glyph == 0) {
    const int32_t index = parser_.FindCMap(1, 0);
    const int32_t code = MacRomanCodeOfName(selector);
    const TPDFTTEncodingRecord record = parser_.CMapSubtable(index);
    if (index >= 0 && code >= 0 && record.codes.size() == 256) {
      for (size_t k = 0; k < record.codes.size(); ++k) {
        if (record.codes[k] == code) {
          glyph = record.glyphs[k];
          break;
        }
      }
    }
  }
  if (glyph == 0 && parser_.PostNameCount() > 0) {
    const int32_t index = parser_.GlyphIndexOfName(selector);
    if (index >= 0) {
      glyph = index;
    }
  }
  return glyph;
}

TPDFGenericShape TPDFTrueTypeRasterizer2::BuildOutline(int64_t index) const {
  int64_t work = 0;
  return BuildOutline(index, kMaxOutlineWork, work);
}

TPDFGenericShape TPDFTrueTypeRasterizer2::BuildOutline(int64_t index, int64_t workLimit,
                                                       int64_t& work) const {
  TPDFGenericShape shape;
  // Font units to the 1000-unit glyph space.
  const double scale = 1000.0 / parser_.HeadInfo().unitsPerEm;
  TOutlineBuilder builder(parser_, shape, workLimit);
  builder.AddGlyph(index, TPDFMatrix{scale, 0, 0, scale, 0, 0}, 0);
  work += builder.Work();
  return shape;
}

bool TPDFTrueTypeRasterizer2::DrawGlyph(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix,
                                        ByteView selector, double y, double x) {
  if (parser_.GlyphCount() == 0) {
    return false;
  }
  const TPDFMatrix placement = TPDFMatrix::Multiply(TPDFMatrix{1, 0, 0, 1, x, y}, matrix);
  const int64_t workLimit = std::min(kMaxOutlineWork, kMaxRasterizerWork - work_);
  const auto cached = shapes_.find(selector);
  if (cached != shapes_.end()) {
    TBuiltOutline& outline = cached->second;
    // Within one render a cached outline is free; at its first use in a later render it costs
    // what building it would, and is built again when that no longer fits.
    const bool reuse = outline.render == render_ || (outline.complete && outline.work < workLimit);
    if (reuse) {
      if (outline.render != render_) {
        work_ += outline.work;
        outline.render = render_;
      }
      if (outline.shape != nullptr) {
        outline.shape->Replay(canvas, placement);
      }
      return true;
    }
  }
  const int64_t before = work_;
  auto shape = std::make_unique<TPDFGenericShape>(
      BuildOutline(GlyphIndexOfSelector(selector), workLimit, work_));
  shape->Replay(canvas, placement);
  if (shape->Count() == 0) {
    shape.reset();
  }
  const int64_t work = work_ - before;
  const auto costOf = [selector](const std::unique_ptr<TPDFGenericShape>& built) {
    return (built != nullptr ? std::max<int64_t>(built->Count(), 20) : 0) + kShapeOverhead +
           static_cast<int64_t>(selector.size()) / 32;
  };
  const int64_t cost = costOf(shape);
  if (cached != shapes_.end()) {
    // An outline built again replaces the one cut short (the cache may pass its cap by the
    // difference, which only outlines cut short by the effort cap can make).
    cachedCommands_ += cost - costOf(cached->second.shape);
    cached->second = {std::move(shape), work, work < workLimit, render_};
    return true;
  }
  if (cachedCommands_ + cost <= kMaxCachedCommands) {
    cachedCommands_ += cost;
    shapes_.emplace(ByteString(selector),
                    TBuiltOutline{std::move(shape), work, work < workLimit, render_});
  }
  return true;
}

void TPDFTrueTypeRasterizer2::BeginRender() {
  ++render_;
  work_ = 0;
}
