// The content stream interpreter of TPDFRenderer: tokenizer, operand stack, graphics state,
// path and colour operators, marked and optional content, form XObjects and inline images.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "colour/ColourSpaces.h"
#include "colour/Functions.h"
#include "document/PageTree.h"
#include "filters/FilterChain.h"
#include "font/FontCollection.h"
#include "font/Type3.h"
#include "image/ImageDecoder.h"
#include "image/InlineImage.h"
#include "objects/ContentLexer.h"
#include "objects/Objects.h"
#include "render/ImageDrawing.h"
#include "render/OptionalContent.h"
#include "render/RasterSurface.h"
#include "render/Renderer.h"
#include "render/ShadingDrawing.h"

namespace {

// Names stored in the graphics state (font names, colour space keys taken from a profile's
// /Alternate) are copied with every "q"; a hostile file can make them megabytes long. No real
// resource name comes near this length.
constexpr size_t kMaxStateNameLength = 4096;
// Longest dash array kept; the rest of a longer array is dropped.
constexpr size_t kMaxDashElements = 1024;

enum TContentOperator : int {
  kOpNone,
  kOpSave,                    // q
  kOpRestore,                 // Q
  kOpConcat,                  // cm
  kOpLineWidth,               // w
  kOpLineCap,                 // J
  kOpLineJoin,                // j
  kOpMiterLimit,              // M
  kOpDash,                    // d
  kOpExtGState,               // gs
  kOpMoveTo,                  // m
  kOpLineTo,                  // l
  kOpCurveTo,                 // c
  kOpCurveToV,                // v
  kOpCurveToY,                // y
  kOpClosePath,               // h
  kOpRectangle,               // re
  kOpStroke,                  // S
  kOpCloseStroke,             // s
  kOpFill,                    // f, F
  kOpFillEvenOdd,             // f*
  kOpFillStroke,              // B
  kOpFillStrokeEvenOdd,       // B*
  kOpCloseFillStroke,         // b
  kOpCloseFillStrokeEvenOdd,  // b*
  kOpEndPath,                 // n
  kOpClip,                    // W
  kOpClipEvenOdd,             // W*
  kOpStrokeSpace,             // CS
  kOpFillSpace,               // cs
  kOpStrokeColor,             // SC, SCN
  kOpFillColor,               // sc, scn
  kOpStrokeGray,              // G
  kOpFillGray,                // g
  kOpStrokeRgb,               // RG
  kOpFillRgb,                 // rg
  kOpStrokeCmyk,              // K
  kOpFillCmyk,                // k
  kOpShading,                 // sh
  kOpXObject,                 // Do
  kOpInlineImage,             // BI
  kOpBeginMarked,             // BMC
  kOpBeginMarkedProperties,   // BDC
  kOpEndMarked,               // EMC
  kOpGlyphBox,                // d1
  kOpBeginText,               // BT
  kOpArray,                   // [
  kOpFont,                    // Tf
  kOpCharSpacing,             // Tc
  kOpWordSpacing,             // Tw
  kOpHorizontalScaling,       // Tz
  kOpLeading,                 // TL
  kOpRise,                    // Ts
  kOpRenderMode,              // Tr
  kOpTextMove,                // Td
  kOpTextMoveLeading,         // TD
  kOpTextMatrix,              // Tm
  kOpNextLine,                // T*
  kOpShow,                    // Tj
  kOpShowArray,               // TJ
  kOpNextLineShow,            // '
  kOpNextLineShowSpaced,      // "
};

// An operator's bytes (at most three) with its length, as one number: byte for byte, every
// token with the same key is the same text.
constexpr uint32_t OperatorKey(ByteView token) {
  uint32_t key = static_cast<uint32_t>(token.size()) << 24;
  for (size_t i = 0; i < token.size(); ++i) {
    key |= uint32_t{static_cast<uint8_t>(token[i])} << (8 * (2 - i));
  }
  return key;
}

struct TOperatorEntry {
  uint32_t key;
  TContentOperator op;
};

constexpr auto kOperators = [] {
  constexpr std::pair<ByteView, TContentOperator> names[] = {
      {"q", kOpSave},
      {"Q", kOpRestore},
      {"cm", kOpConcat},
      {"w", kOpLineWidth},
      {"J", kOpLineCap},
      {"j", kOpLineJoin},
      {"M", kOpMiterLimit},
      {"d", kOpDash},
      {"gs", kOpExtGState},
      {"m", kOpMoveTo},
      {"l", kOpLineTo},
      {"c", kOpCurveTo},
      {"v", kOpCurveToV},
      {"y", kOpCurveToY},
      {"h", kOpClosePath},
      {"re", kOpRectangle},
      {"S", kOpStroke},
      {"s", kOpCloseStroke},
      {"f", kOpFill},
      {"F", kOpFill},
      {"f*", kOpFillEvenOdd},
      {"B", kOpFillStroke},
      {"B*", kOpFillStrokeEvenOdd},
      {"b", kOpCloseFillStroke},
      {"b*", kOpCloseFillStrokeEvenOdd},
      {"n", kOpEndPath},
      {"W", kOpClip},
      {"W*", kOpClipEvenOdd},
      {"CS", kOpStrokeSpace},
      {"cs", kOpFillSpace},
      {"SC", kOpStrokeColor},
      {"SCN", kOpStrokeColor},
      {"sc", kOpFillColor},
      {"scn", kOpFillColor},
      {"G", kOpStrokeGray},
      {"g", kOpFillGray},
      {"RG", kOpStrokeRgb},
      {"rg", kOpFillRgb},
      {"K", kOpStrokeCmyk},
      {"k", kOpFillCmyk},
      {"sh", kOpShading},
      {"Do", kOpXObject},
      {"BI", kOpInlineImage},
      {"BMC", kOpBeginMarked},
      {"BDC", kOpBeginMarkedProperties},
      {"EMC", kOpEndMarked},
      {"d1", kOpGlyphBox},
      {"BT", kOpBeginText},
      {"[", kOpArray},
      {"Tf", kOpFont},
      {"Tc", kOpCharSpacing},
      {"Tw", kOpWordSpacing},
      {"Tz", kOpHorizontalScaling},
      {"TL", kOpLeading},
      {"Ts", kOpRise},
      {"Tr", kOpRenderMode},
      {"Td", kOpTextMove},
      {"TD", kOpTextMoveLeading},
      {"Tm", kOpTextMatrix},
      {"T*", kOpNextLine},
      {"Tj", kOpShow},
      {"TJ", kOpShowArray},
      {"'", kOpNextLineShow},
      {"\"", kOpNextLineShowSpaced},
  };
  std::array<TOperatorEntry, std::size(names)> entries{};
  for (size_t i = 0; i < std::size(names); ++i) {
    entries[i] = {OperatorKey(names[i].first), names[i].second};
  }
  std::sort(entries.begin(), entries.end(),
            [](const TOperatorEntry& x, const TOperatorEntry& y) { return x.key < y.key; });
  return entries;
}();

// The operators, byte for byte; every other token is an operand.
TContentOperator FindOperator(ByteView token) {
  if (token.empty() || token.size() > 3) {
    return kOpNone;
  }
  const uint32_t key = OperatorKey(token);
  const auto found = std::lower_bound(
      kOperators.begin(), kOperators.end(), key,
      [](const TOperatorEntry& entry, uint32_t value) { return entry.key < value; });
  return found != kOperators.end() && found->key == key ? found->op : kOpNone;
}

// Where outlines replayed onto it lie: the box of their points (whose outline box suffices).
class TOutlineBox final : public TPDFGenericCanvas {
 public:
  void NewPath() override {}
  void MoveTo(double x, double y) override { Add(x, y); }
  void LineTo(double x, double y) override { Add(x, y); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    Add(x1, y1);
    Add(x2, y2);
    Add(x3, y3);
  }
  void QuadTo(double cx, double cy, double x, double y) override {
    Add(cx, cy);
    Add(x, y);
  }
  void ClosePath() override {}
  void StrokePath() override {}
  void FillPath() override {}
  void FillStrokePath() override {}
  void DrawPicture(const TPDFPicture&, double, double, double, double, double, double) override {
    unbounded_ = true;
  }
  bool OutlineBoxSuffices() const override { return true; }

  // Whether a painting order over the box would be drawn on `surface` (true when the box is
  // unbounded, false when it is empty).
  bool Shows(const TRasterSurface& surface, bool stroke) const {
    if (unbounded_) {
      return true;
    }
    return !empty_ && surface.PaintShows(minX_, minY_, maxX_, maxY_, stroke);
  }

 private:
  void Add(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) {
      unbounded_ = true;
    } else if (empty_) {
      minX_ = maxX_ = x;
      minY_ = maxY_ = y;
      empty_ = false;
    } else {
      minX_ = std::min(minX_, x);
      maxX_ = std::max(maxX_, x);
      minY_ = std::min(minY_, y);
      maxY_ = std::max(maxY_, y);
    }
  }

  double minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
  bool empty_ = true;
  bool unbounded_ = false;
};

// Whether the text render mode of `state` paints only in grey colours, without patterns.
bool TextPaintsGrey(const TPDFGraphicsState& state) {
  const int32_t mode = state.textRenderMode;
  const bool fills = mode == 0 || mode == 2 || mode == 4 || mode == 6;
  const bool strokes = mode == 1 || mode == 2 || mode == 5 || mode == 6;
  return !(fills && (state.fillPaint != nullptr || !IsGreyColour(state.fillColor))) &&
         !(strokes && (state.strokePaint != nullptr || !IsGreyColour(state.strokeColor)));
}

ByteView WithoutSlash(ByteView name) {
  return !name.empty() && name[0] == '/' ? name.substr(1) : name;
}

// The value of `key` when it is a dictionary (a reference resolved), else nullptr.
TPDFDictionary* DictionaryEntry(TPDFDictionary* dictionary, ByteView key) {
  return dictionary == nullptr ? nullptr : PDFCast<TPDFDictionary>(dictionary->Get(key, true));
}

// resources[category][name], references resolved; nullptr when any step is missing.
TPDFObject* ResourceEntry(TPDFDictionary* resources, ByteView category, ByteView name) {
  TPDFDictionary* group = DictionaryEntry(resources, category);
  return group == nullptr ? nullptr : group->Get(name, true);
}

ByteString BoundedName(ByteView name) {
  return ByteString(name.substr(0, kMaxStateNameLength));
}

// Restores a flag or counter of the renderer when a nested run ends, also by an exception.
template <typename T>
class TScopedValue {
 public:
  TScopedValue(T& target, T value) : target_(target), previous_(target) { target_ = value; }
  ~TScopedValue() { target_ = previous_; }
  TScopedValue(const TScopedValue&) = delete;
  TScopedValue& operator=(const TScopedValue&) = delete;

 private:
  T& target_;
  T previous_;
};

}  // namespace

// Six numbers of a PDF array (references resolved), or false.
bool ReadMatrix(TPDFObject* object, TPDFMatrix& m) {
  const auto* array = PDFCast<TPDFArray>(ResolveReference(object));
  if (array == nullptr || array->Count() != 6) {
    return false;
  }
  double values[6];
  for (int32_t i = 0; i < 6; ++i) {
    const auto* number = PDFCast<TPDFNumeric>(ResolveReference(array->ItemAt(i)));
    if (number == nullptr) {
      return false;
    }
    values[i] = number->Value();
  }
  m = {values[0], values[1], values[2], values[3], values[4], values[5]};
  return true;
}

// ---------------------------------------------------------------------------------------------
// Runs

void TPDFRenderer::InterpretContent(TRasterSurface& surface, TPDFObject* object,
                                    const ByteString* contentText, TPDFIndRef* reference) {
  // The saved state is meant for this run only, whether or not it gets to start.
  const bool useSavedState = useSavedState_;
  useSavedState_ = false;
  const bool uncoloured = uncolouredNextRun_;
  uncolouredNextRun_ = false;
  if (object == nullptr || runDepth_ >= kMaxRunDepth) {
    return;
  }
  TScopedValue<int32_t> depth(runDepth_, runDepth_ + 1);
  auto run = std::make_unique<TPDFContentRun>();
  run->surface = &surface;
  run->object = object;
  run->baseMatrix = matrix_;
  run->uncolouredGlyph = uncoloured;
  if (useSavedState) {
    run->state = savedState_;
  }
  messageText_.clear();
  try {
    ChargeWork(kRunWork);
    LoadRunResources(*run, contentText != nullptr);
    if (contentText != nullptr) {
      run->content = *contentText;
      ChargeWork(static_cast<int64_t>(run->content.size()));
    } else {
      LoadRunContent(*run, reference);
    }
    run->state.textMatrix = TPDFMatrix();
    run->state.textLineMatrix = TPDFMatrix();
    run->state.matrixCopy = matrix_;
    SaveState(*run);
    RunContent(*run);
    // A page's annotations are drawn over its content, unless the page's own content failed;
    // forms and glyph procedures have none.
    if (runDepth_ == 1 && contentText == nullptr && PDFCast<TPDFDictionary>(object) != nullptr) {
      DrawAnnotations(*run);
    }
  } catch (const EParvellError& error) {
    messageText_ = "Rendering exception: " + error.Message() + "\r\nToken position " +
                   std::to_string(run->position + 1);
  }
}

void TPDFRenderer::LoadRunResources(TPDFContentRun& run, bool hasContentText) {
  if (auto* dictionary = PDFCast<TPDFDictionary>(run.object)) {
    if (!hasContentText) {
      run.resources = PDFCast<TPDFDictionary>(InheritedPageEntry(*dictionary, "Resources"));
    } else {
      run.resources = DictionaryEntry(dictionary, "Resources");
      if (run.resources == nullptr) {
        run.resources = fallbackResources_;
      }
    }
  } else if (auto* stream = PDFCast<TPDFStream>(run.object)) {
    TPDFDictionary& dictionary = stream->Dictionary();
    run.resources = PDFCast<TPDFDictionary>(InheritedPageEntry(dictionary, "Resources"));
    if (run.resources == nullptr &&
        (dictionary.IndexOf("Type") < 0 || dictionary.TypeName() == "XObject")) {
      run.resources = fallbackResources_;
    }
  }
}

void TPDFRenderer::LoadRunContent(TPDFContentRun& run, TPDFIndRef* reference) {
  if (auto* page = PDFCast<TPDFDictionary>(run.object)) {
    // The page's streams are read as one text between "q" and "Q", so that what one page leaves
    // on the state stack stays inside it. Streams meet at token boundaries (ISO 32000-1, 7.8.2):
    // a space before each keeps "f" at the end of one stream from running into the next stream.
    TPDFObject* contents = page->Get("Contents", true);
    std::vector<const TPDFStream*> streams;
    if (const auto* stream = PDFCast<TPDFStream>(contents)) {
      streams.push_back(stream);
    } else if (const auto* array = PDFCast<TPDFArray>(contents)) {
      for (int32_t i = 0; i < array->Count(); ++i) {
        if (const auto* part = PDFCast<TPDFStream>(ResolveReference(array->ItemAt(i)))) {
          streams.push_back(part);
        }
      }
    }
    run.content = "q\n";
    for (const TPDFStream* stream : streams) {
      const ByteString data = DecodedContent(*stream);
      ChargeWork(static_cast<int64_t>(data.size()));
      if (run.content.size() + data.size() > kMaxContentLength) {
        throw EParvellError("the page's content streams are too long");
      }
      run.content += ' ';
      run.content += data;
    }
    run.content += "\nQ\n";
  } else if (const auto* stream = PDFCast<TPDFStream>(run.object)) {
    if (reference != nullptr) {
      run.content = DecodedContent(*stream);
      ChargeWork(static_cast<int64_t>(run.content.size()));
    }
  }
}

ByteString TPDFRenderer::DecodedContent(const TPDFStream& stream) {
  if (shared_ == nullptr) {
    return DecodeStreamFilters(stream);
  }
  if (const auto found = shared_->contents.find(&stream); found != shared_->contents.end()) {
    return found->second;
  }
  ByteString data = DecodeStreamFilters(stream);
  if (data.size() <= kMaxSharedContentBytes - shared_->contentBytes) {
    shared_->contentBytes += data.size();
    shared_->contents.emplace(&stream, data);
  }
  return data;
}

void TPDFRenderer::ChargeWork(int64_t amount) {
  work_ += amount;
  if (work_ > kMaxRenderWork) {
    throw EParvellError("the page's content needs more work than one render allows");
  }
}

void TPDFRenderer::RunContent(TPDFContentRun& run) {
  // A probe ends once every sample may be coloured.
  while (run.surface->ProbeGoesOn()) {
    const ByteView token = NextContentToken(run.content, run.position);
    if (token.empty()) {
      break;
    }
    ChargeWork(16);
    const TContentOperator op = FindOperator(token);
    if (op == kOpNone) {
      PushOperand(run, token);
    } else {
      ExecuteOperator(run, op);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Operands

void TPDFRenderer::PushOperand(TPDFContentRun& run, ByteView token) {
  if (run.operands.size() >= kMaxOperands) {
    run.operands.erase(run.operands.begin(),
                       run.operands.begin() + static_cast<ptrdiff_t>(kMaxOperands / 2));
  }
  run.operands.push_back(token);
}

ByteView TPDFRenderer::PopOperand(TPDFContentRun& run) {
  if (run.operands.empty()) {
    return {};
  }
  const ByteView token = run.operands.back();
  run.operands.pop_back();
  return token;
}

double TPDFRenderer::PopNumber(TPDFContentRun& run) {
  return ContentNumberValue(PopOperand(run));
}

// "/" and the name as the object parser reads the operand (# escapes undone); any other operand
// as it stands.
ByteString TPDFRenderer::ParsedName(ByteView operand) {
  ByteString result(operand);
  if (!operand.empty() && operand[0] == '/') {
    if (const auto* name = PDFCast<TPDFName>(scratch_->ParseText(operand))) {
      result = "/" + name->Value();
    }
    scratch_->Reset();
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Operators

void TPDFRenderer::ExecuteOperator(TPDFContentRun& run, int op) {
  TPDFGraphicsState& state = run.state;
  TRasterSurface& surface = *run.surface;
  switch (op) {
    case kOpSave:
      SaveState(run);
      break;
    case kOpRestore:
      RestoreState(run);
      SelectFont(run);
      break;
    case kOpConcat: {
      TPDFMatrix m;
      m.f = PopNumber(run);
      m.e = PopNumber(run);
      m.d = PopNumber(run);
      m.c = PopNumber(run);
      m.b = PopNumber(run);
      m.a = PopNumber(run);
      matrix_.Concat(m);
      state.matrixCopy = matrix_;
      break;
    }
    case kOpLineWidth:
      state.lineWidth = PopNumber(run);
      if (state.lineWidth == 0) {
        state.lineWidth = 72 / resolution_;
      }
      break;
    case kOpLineCap:
      state.lineCap = RoundHalfEven32(PopNumber(run));
      break;
    case kOpLineJoin:
      state.lineJoin = RoundHalfEven32(PopNumber(run));
      break;
    case kOpMiterLimit:
      state.miterLimit = PopNumber(run);
      break;
    case kOpDash: {
      state.dashPhase = PopNumber(run);
      const size_t count = static_cast<size_t>(std::max(run.textOperandCount, 0));
      std::vector<double> elements(count);
      for (size_t i = count; i > 0; --i) {
        elements[i - 1] = PopNumber(run);
      }
      if (elements.size() > kMaxDashElements) {
        elements.resize(kMaxDashElements);
      }
      if (elements.size() % 2 == 1) {
        // An odd array repeats: [a b c] dashes as a b c a b c.
        elements.insert(elements.end(), elements.begin(), elements.end());
      }
      state.dashArray = std::move(elements);
      run.textOperandCount = 0;
      break;
    }
    case kOpExtGState:
      SetGraphicsStateParameters(run, PopOperand(run));
      break;
    case kOpMoveTo: {
      const double y = PopNumber(run);
      const double x = PopNumber(run);
      BeginPathIfNeeded(run);
      double dx, dy;
      if (DevicePoint(x, y, dx, dy)) {
        CountSegments(run, 1);
        surface.MoveTo(dx, dy);
        state.currentX = dx;
        state.currentY = dy;
      }
      break;
    }
    case kOpLineTo: {
      const double y = PopNumber(run);
      const double x = PopNumber(run);
      double dx, dy;
      if (DevicePoint(x, y, dx, dy)) {
        CountSegments(run, 1);
        surface.LineTo(dx, dy);
        state.currentX = dx;
        state.currentY = dy;
      }
      break;
    }
    case kOpCurveTo:
    case kOpCurveToV:
    case kOpCurveToY: {
      double p[6];  // x1 y1 x2 y2 x3 y3 in user space
      const int given = op == kOpCurveTo ? 6 : 4;
      for (int i = given - 1; i >= 0; --i) {
        p[op == kOpCurveToV ? i + 2 : i] = PopNumber(run);
      }
      double d[6];
      bool finite = true;
      if (op == kOpCurveToV) {
        d[0] = state.currentX;
        d[1] = state.currentY;
        finite = DevicePoint(p[2], p[3], d[2], d[3]) && DevicePoint(p[4], p[5], d[4], d[5]);
      } else {
        finite = DevicePoint(p[0], p[1], d[0], d[1]);
        if (op == kOpCurveToY) {
          // y: the end point is also the second control point.
          finite = finite && DevicePoint(p[2], p[3], d[4], d[5]);
          d[2] = d[4];
          d[3] = d[5];
        } else {
          finite =
              finite && DevicePoint(p[2], p[3], d[2], d[3]) && DevicePoint(p[4], p[5], d[4], d[5]);
        }
      }
      if (finite) {
        CountSegments(run, 1);
        surface.CurveTo(d[0], d[1], d[2], d[3], d[4], d[5]);
        state.currentX = d[4];
        state.currentY = d[5];
      }
      break;
    }
    case kOpClosePath:
      CountSegments(run, 1);
      surface.ClosePath();
      break;
    case kOpRectangle: {
      const double h = PopNumber(run);
      const double w = PopNumber(run);
      const double y = PopNumber(run);
      const double x = PopNumber(run);
      BeginPathIfNeeded(run);
      double d[8];
      if (DevicePoint(x, y, d[0], d[1]) && DevicePoint(x + w, y, d[2], d[3]) &&
          DevicePoint(x + w, y + h, d[4], d[5]) && DevicePoint(x, y + h, d[6], d[7])) {
        CountSegments(run, 5);
        surface.MoveTo(d[0], d[1]);
        surface.LineTo(d[2], d[3]);
        surface.LineTo(d[4], d[5]);
        surface.LineTo(d[6], d[7]);
        surface.ClosePath();
        state.currentX = d[0];
        state.currentY = d[1];
      }
      break;
    }
    case kOpStroke:
    case kOpCloseStroke:
      ApplyStrokeState(run);
      if (op == kOpCloseStroke) {
        surface.ClosePath();
      }
      if (run.visible) {
        surface.StrokePath();
      } else {
        surface.DiscardPath();
      }
      EndPath(run);
      break;
    case kOpFill:
    case kOpFillEvenOdd:
      ApplyFillState(run, op == kOpFill ? 1 : 2);
      if (run.visible) {
        surface.FillPath();
      } else {
        surface.DiscardPath();
      }
      EndPath(run);
      break;
    case kOpFillStroke:
    case kOpFillStrokeEvenOdd:
    case kOpCloseFillStroke:
    case kOpCloseFillStrokeEvenOdd:
      ApplyStrokeState(run);
      ApplyFillState(run, op == kOpFillStroke || op == kOpCloseFillStroke ? 1 : 2);
      if (op == kOpCloseFillStroke || op == kOpCloseFillStrokeEvenOdd) {
        surface.ClosePath();
      }
      if (run.visible) {
        surface.FillStrokePath();
      } else {
        surface.DiscardPath();
      }
      EndPath(run);
      break;
    case kOpEndPath:
      surface.DiscardPath();
      EndPath(run);
      break;
    case kOpClip:
      surface.SetClip(1);
      break;
    case kOpClipEvenOdd:
      surface.SetClip(2);
      break;
    case kOpStrokeSpace:
    case kOpFillSpace: {
      const bool stroke = op == kOpStrokeSpace;
      (stroke ? state.strokeSpace : state.fillSpace) = ResolveColorSpace(run, PopOperand(run));
      // A new space ends the pattern, except in a glyph or cell that paints in the colour it
      // was given.
      if (!run.uncolouredGlyph) {
        (stroke ? state.strokePaint : state.fillPaint).reset();
      }
      break;
    }
    case kOpStrokeColor:
      SetColor(run, true);
      break;
    case kOpFillColor:
      SetColor(run, false);
      break;
    case kOpStrokeGray:
    case kOpFillGray:
    case kOpStrokeRgb:
    case kOpFillRgb:
    case kOpStrokeCmyk:
    case kOpFillCmyk: {
      const bool stroke = op == kOpStrokeGray || op == kOpStrokeRgb || op == kOpStrokeCmyk;
      const TColourFamily family =
          op == kOpStrokeGray || op == kOpFillGray ? TColourFamily::DeviceGray
          : op == kOpStrokeRgb || op == kOpFillRgb ? TColourFamily::DeviceRGB
                                                   : TColourFamily::DeviceCMYK;
      (stroke ? state.strokeSpace : state.fillSpace) = &PlainColourSpace(family);
      SetColor(run, stroke);
      break;
    }
    case kOpShading:
      PaintShading(run, PopOperand(run));
      break;
    case kOpXObject: {
      const ByteView operand = PopOperand(run);
      SaveState(run);
      DrawXObject(run, operand);
      RestoreState(run);
      break;
    }
    case kOpInlineImage:
      InlineImage(run);
      break;
    case kOpBeginMarked:
      PopOperand(run);
      BeginMarkedContent(run, false);
      break;
    case kOpBeginMarkedProperties:
      BeginMarkedContent(run, true);
      break;
    case kOpEndMarked:
      EndMarkedContent(run);
      break;
    case kOpGlyphBox:
      run.uncolouredGlyph = true;
      break;
    case kOpBeginText:
      state.textMatrix = TPDFMatrix();
      state.textLineMatrix = TPDFMatrix();
      break;
    case kOpArray: {
      int32_t pushed = 0;
      for (;;) {
        const ByteView token = NextContentToken(run.content, run.position);
        if (token.empty() || token == "]") {
          break;
        }
        ChargeWork(16);
        PushOperand(run, token);
        if (pushed < INT32_MAX) {
          ++pushed;
        }
      }
      run.textOperandCount = pushed;
      break;
    }
    case kOpFont: {
      state.fontSize = PopNumber(run);
      state.fontName = BoundedName(PopOperand(run));
      SelectFont(run);
      break;
    }
    case kOpCharSpacing:
      state.characterSpacing = PopNumber(run);
      break;
    case kOpWordSpacing:
      state.wordSpacing = PopNumber(run);
      break;
    case kOpHorizontalScaling:
      state.horizontalScaling = PopNumber(run);
      break;
    case kOpLeading:
      state.leading = PopNumber(run);
      break;
    case kOpRise:
      state.textRise = PopNumber(run);
      break;
    case kOpRenderMode:
      state.textRenderMode = RoundHalfEven32(PopNumber(run));
      break;
    case kOpTextMove:
    case kOpTextMoveLeading: {
      const double ty = PopNumber(run);
      const double tx = PopNumber(run);
      if (op == kOpTextMoveLeading) {
        state.leading = -ty;
      }
      MoveTextLine(run, tx, ty);
      break;
    }
    case kOpTextMatrix: {
      TPDFMatrix m;
      m.f = PopNumber(run);
      m.e = PopNumber(run);
      m.d = PopNumber(run);
      m.c = PopNumber(run);
      m.b = PopNumber(run);
      m.a = PopNumber(run);
      state.textMatrix = m;
      state.textLineMatrix = m;
      break;
    }
    case kOpNextLine:
      MoveTextLine(run, 0, -state.leading);
      break;
    case kOpShow:
      run.textOperandCount = 1;
      ShowText(run);
      break;
    case kOpShowArray:
      if (run.textOperandCount > 0) {
        ShowText(run);
      }
      break;
    case kOpNextLineShow:
      MoveTextLine(run, 0, -state.leading);
      run.textOperandCount = 1;
      ShowText(run);
      break;
    case kOpNextLineShowSpaced: {
      MoveTextLine(run, 0, -state.leading);
      const ByteView text = PopOperand(run);
      state.characterSpacing = PopNumber(run);
      state.wordSpacing = PopNumber(run);
      PushOperand(run, text);
      run.textOperandCount = 1;
      ShowText(run);
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Graphics state

void TPDFRenderer::SaveState(TPDFContentRun& run) {
  if (run.depth >= kMaxStateDepth) {
    ++run.unsavedDepth;
    return;
  }
  // The state copy costs about as much as its names and dashes are long.
  ChargeWork(static_cast<int64_t>(run.state.fontName.size() + run.state.dashArray.size()));
  ++run.depth;
  if (run.states.size() <= static_cast<size_t>(run.depth)) {
    run.states.resize(static_cast<size_t>(run.depth) + 1);
  }
  run.state.clipToken = run.surface->SaveClip();
  run.states[static_cast<size_t>(run.depth)] = run.state;
}

void TPDFRenderer::RestoreState(TPDFContentRun& run) {
  if (run.unsavedDepth > 0) {
    // Closes a "q" that saved nothing: back to the deepest state that was saved.
    --run.unsavedDepth;
    run.state = run.states[static_cast<size_t>(run.depth)];
  } else if (run.depth > 0) {
    run.state = run.states[static_cast<size_t>(run.depth)];
    --run.depth;
  }
  run.surface->RestoreClip(run.state.clipToken);
  matrix_ = run.state.matrixCopy;
}

bool TPDFRenderer::DevicePoint(double x, double y, double& dx, double& dy) const {
  // Under a matrix with infinite or NaN entries (or coordinates that overflow) nothing is
  // drawn: the segment is skipped.
  matrix_.Transform(x, y, dx, dy);
  return std::isfinite(dx) && std::isfinite(dy);
}

void TPDFRenderer::BeginPathIfNeeded(TPDFContentRun& run) {
  if (!run.pathInProgress) {
    run.surface->NewPath();
    run.pathInProgress = true;
    run.pathSegments = 0;
  }
}

void TPDFRenderer::CountSegments(TPDFContentRun& run, int64_t count) {
  run.pathSegments += count;
  if (run.pathSegments > kMaxPathSegments) {
    throw EParvellError("a path has more than " + std::to_string(kMaxPathSegments) + " segments");
  }
}

void TPDFRenderer::EndPath(TPDFContentRun& run) {
  run.pathInProgress = false;
  run.pathSegments = 0;
}

void TPDFRenderer::ApplyStrokeState(TPDFContentRun& run) {
  const TPDFGraphicsState& state = run.state;
  TRasterSurface& surface = *run.surface;
  surface.SetStrokeAlpha(state.strokeAlpha);
  surface.SetStrokeColor(state.strokeColor);
  surface.SetStrokePaint(state.strokePaint);
  surface.SetSoftMask(state.softMask);
  // The length of the vector (0, line width) mapped by the current matrix.
  const long double c = matrix_.c;
  const long double d = matrix_.d;
  long double pen = std::fabs(static_cast<long double>(state.lineWidth)) * std::sqrt(c * c + d * d);
  if (std::isnan(pen)) {
    pen = 0;
  } else if (pen > kMaxPenWidth) {
    pen = kMaxPenWidth;
  }
  surface.SetPenWidth(static_cast<double>(pen));
  SetDash(run);
  surface.SetLineJoin(state.lineJoin);
  surface.SetLineCap(state.lineCap);
  surface.SetMiterLimit(state.miterLimit);
}

// The dash goes to the surface in units of the line width. An array that ISO 32000 does not
// allow (a negative element, or all elements 0) or that divides into infinities strokes solid:
// a pattern of zero length would otherwise never advance along the path.
void TPDFRenderer::SetDash(TPDFContentRun& run) {
  const TPDFGraphicsState& state = run.state;
  std::vector<float> dashes;
  double phase = 0;
  if (!state.dashArray.empty()) {
    const double width = state.lineWidth > 0 ? state.lineWidth : 1.0;
    bool valid = true;
    bool anyLength = false;
    dashes.reserve(state.dashArray.size());
    for (const double element : state.dashArray) {
      const auto dash = static_cast<float>(element / width);
      valid = valid && element >= 0 && std::isfinite(dash);
      anyLength = anyLength || dash > 0;
      dashes.push_back(dash);
    }
    phase = state.dashPhase / width;
    if (!valid || !anyLength || !std::isfinite(phase)) {
      dashes.clear();
      phase = 0;
    }
  }
  run.surface->SetDash(dashes, phase);
}

void TPDFRenderer::ApplyFillState(TPDFContentRun& run, int32_t rule) {
  run.surface->SetFillAlpha(run.state.fillAlpha);
  run.surface->SetSoftMask(run.state.softMask);
  run.surface->SetFillRule(rule);
  run.surface->SetFillColor(run.state.fillColor);
  run.surface->SetFillPaint(run.state.fillPaint);
}

void TPDFRenderer::SetGraphicsStateParameters(TPDFContentRun& run, ByteView name) {
  const auto* parameters =
      PDFCast<TPDFDictionary>(ResourceEntry(run.resources, "ExtGState", WithoutSlash(name)));
  if (parameters == nullptr ||
      (parameters->IndexOf("Type") >= 0 && parameters->TypeName() != "ExtGState")) {
    return;
  }
  TPDFGraphicsState& state = run.state;
  // A number entry, when it is present as a finite number.
  const auto number = [parameters](ByteView key, double& value) {
    const auto* entry = PDFCast<TPDFNumeric>(parameters->Get(key, true));
    if (entry == nullptr || !std::isfinite(entry->Value())) {
      return false;
    }
    value = entry->Value();
    return true;
  };
  double value = 0;
  if (number("LW", value)) {
    state.lineWidth = value;
  }
  if (number("LC", value)) {
    state.lineCap = TruncToInt32(value);
  }
  if (number("LJ", value)) {
    state.lineJoin = TruncToInt32(value);
  }
  if (number("ML", value)) {
    state.miterLimit = value;
  }
  if (const auto* font = PDFCast<TPDFArray>(parameters->Get("Font", true));
      font != nullptr && font->Count() == 2) {
    const auto* reference = PDFCast<TPDFIndRef>(font->ItemAt(0));
    const auto* size = PDFCast<TPDFNumeric>(ResolveReference(font->ItemAt(1)));
    if (reference != nullptr && size != nullptr) {
      state.fontName = reference->Text();
      state.fontSize = size->Value();
      SelectFont(run);
    }
  }
  if (number("CA", value)) {
    state.strokeAlpha = value;
  }
  if (number("ca", value)) {
    state.fillAlpha = value;
  }
  if (TPDFObject* mask = parameters->Get("SMask", true)) {
    SetSoftMask(run, mask);
  }
}

void TPDFRenderer::MoveTextLine(TPDFContentRun& run, double tx, double ty) {
  run.state.textLineMatrix.Concat({1, 0, 0, 1, tx, ty});
  run.state.textMatrix = run.state.textLineMatrix;
}

void TPDFRenderer::DrawType3Glyph(TPDFContentRun& run, TPDFType3Rasterizer& font,
                                  const TPDFMatrix& glyphMatrix, ByteView name, double x,
                                  double y) {
  const ByteString* procedure = font.GlyphProcedure(name);
  TPDFFontCollectionData* current = fonts_->CurrentFont();
  if (procedure == nullptr || current == nullptr) {
    return;
  }
  // The procedure runs as a nested run with the font's resources (else the current ones) on a
  // copy of the graphics state, placed at the glyph's origin; a glyph that shows its own font
  // ends at the run-depth limit and the work budget.
  SaveState(run);
  fallbackResources_ = run.resources;
  const TPDFMatrix saved = matrix_;
  matrix_ = TPDFMatrix::Multiply({1, 0, 0, 1, x, y}, glyphMatrix);
  useSavedState_ = true;
  savedState_ = run.state;
  savedState_.matrixCopy = matrix_;
  InterpretContent(*run.surface, font.FontDictionary(), procedure, nullptr);
  RestoreState(run);
  matrix_ = saved;
  fonts_->RestoreCurrentFont(current);
}

void TPDFRenderer::SelectFont(TPDFContentRun& run) {
  const ByteString& name = run.state.fontName;
  if (name.ends_with(" R")) {
    // The reference text an ExtGState /Font entry leaves in the state.
    if (const auto* reference = PDFCast<TPDFIndRef>(scratch_->ParseText(name))) {
      const int32_t number = reference->ReferencedNumber();
      const int32_t generation = reference->ReferencedGeneration();
      scratch_->Reset();
      if (fonts_->HasFont(number)) {
        fonts_->SelectFontByNumber(number);
      } else {
        fonts_->SelectFontByReference(*run.object->Owner().NewRef(number, generation));
      }
      return;
    }
    scratch_->Reset();
  }
  if (run.resources == nullptr || !name.starts_with('/')) {
    return;
  }
  TPDFDictionary* fonts = DictionaryEntry(run.resources, "Font");
  const ByteString key = ParsedName(name).substr(1);
  TPDFObject* font = fonts == nullptr ? nullptr : fonts->Get(key, false);
  if (const auto* reference = PDFCast<TPDFIndRef>(font)) {
    fonts_->SelectFontByReference(*reference);
  } else if (auto* dictionary = PDFCast<TPDFDictionary>(font)) {
    fonts_->SelectFontDictionary(*dictionary);
  }
}

// Shows the text operands: every glyph of the operator joins one path in device space, painted
// once at the end by the text render mode. Advances are in the 1000-unit glyph space of the
// font's widths.
void TPDFRenderer::ShowText(TPDFContentRun& run) {
  TPDFGraphicsState& state = run.state;
  const int32_t count = std::max(run.textOperandCount, 0);
  run.textOperandCount = 0;
  TPDFFontCollectionData* font = fonts_->CurrentFont();
  if (font == nullptr || state.fontSize == 0) {
    return;
  }
  TRasterSurface& surface = *run.surface;
  TPDFFontRasterizer* rasterizer = font->rasterizer.get();
  // A Type 3 font's glyph space is its own, mapped by its font matrix: one unit per text unit.
  auto* type3 = dynamic_cast<TPDFType3Rasterizer*>(rasterizer);
  const double u = type3 != nullptr ? 1 : 1000;
  surface.NewPath();
  const double s = rasterizer == nullptr ? 1.0 : rasterizer->UnitScale();
  ApplyFillState(run, 0);
  ApplyStrokeState(run);
  const TPDFMatrix saved = matrix_;
  struct TRestoreMatrix {
    TPDFMatrix& target;
    TPDFMatrix value;
    ~TRestoreMatrix() { target = value; }
  } restore{matrix_, saved};
  TPDFMatrix glyphMatrix = TPDFMatrix::Multiply(state.textMatrix, matrix_);
  if (type3 != nullptr) {
    glyphMatrix = TPDFMatrix::Multiply(type3->FontMatrix(), glyphMatrix);
  }
  const double fs = state.fontSize;
  const TPDFMatrix scale{fs / u * state.horizontalScaling / 100, 0, 0, fs / u, 0, 0};
  glyphMatrix = TPDFMatrix::Multiply(scale, glyphMatrix);
  matrix_ = glyphMatrix;
  const double spacingUnits = state.characterSpacing * u / std::fabs(fs);
  const double wordUnits = state.wordSpacing * u / std::fabs(fs);
  const double rise = state.textRise * u / std::fabs(fs);

  // The operands stay on the stack; the lowest of the used ones comes first.
  const size_t available = run.operands.size();
  const size_t used = std::min(static_cast<size_t>(count), available);
  // A probe needs glyph outlines only where they may paint in a colour that is not grey or add
  // to the clip, and runs the procedures of Type 3 glyphs, which paint by themselves; the
  // advances it always needs, as later text lands where they leave it.
  const bool drawGlyphs = surface.Mode() != TRasterSurfaceMode::Probe || type3 != nullptr ||
                          !TextPaintsGrey(state) || state.textRenderMode >= 4;
  double advance = 0;
  // The advance runs in the 1000-unit glyph space, like the widths, spacings and adjustments;
  // a rasterizer scales its offsets by its unit scale, so they are handed over divided by it.
  const double offsetScale = s != 0 ? s : 1.0;
  // When only part of the raster is drawn, the glyphs of a string that is filled or stroked
  // (not clipped to) wait until the box of their outlines tells whether the string reaches that
  // part at all.
  const int32_t paintMode = state.textRenderMode;
  const bool deferGlyphs =
      surface.HasRegion() && type3 == nullptr && paintMode >= 0 && paintMode <= 2;
  struct TDeferredGlyph {
    ByteString selector;
    double advance = 0;
  };
  std::vector<TDeferredGlyph> deferred;
  const auto drawGlyph = [&](ByteView selector) {
    ChargeWork(16);  // a glyph costs as much as a token
    if (!drawGlyphs || !run.visible || rasterizer == nullptr) {
      return;
    }
    if (type3 != nullptr) {
      DrawType3Glyph(run, *type3, glyphMatrix, selector, advance, rise);
      return;
    }
    if (deferGlyphs) {
      deferred.push_back({ByteString(selector), advance});
      return;
    }
    rasterizer->DrawGlyph(surface, glyphMatrix, selector, rise / offsetScale,
                          advance / offsetScale);
  };
  for (size_t i = available - used; i < available; ++i) {
    const ByteView operand = run.operands[i];
    if (operand.starts_with('(') || operand.starts_with('<')) {
      const ByteString bytes = StringTokenBytes(operand).value_or(ByteString());
      ChargeWork(static_cast<int64_t>(bytes.size()) * 16);
      if (font->isComposite) {
        for (const uint32_t cid : fonts_->SplitCodes(bytes)) {
          uint32_t glyph = cid;
          if (!font->cidToGIDMap.empty()) {
            // A CID past the end of the map selects glyph 0.
            const size_t at = 2 * static_cast<size_t>(cid);
            glyph = at + 1 < font->cidToGIDMap.size()
                        ? uint32_t{static_cast<uint8_t>(font->cidToGIDMap[at])} << 8 |
                              static_cast<uint8_t>(font->cidToGIDMap[at + 1])
                        : 0;
          }
          const std::optional<int32_t> width = font->CIDWidth(cid);
          const double g = width ? spacingUnits + *width : u;
          ByteString selector;
          if (drawGlyphs) {
            selector = "GID:";
            selector += std::to_string(glyph);
          }
          drawGlyph(selector);
          advance += g;
        }
      } else {
        for (const char byte : bytes) {
          const auto code = static_cast<uint8_t>(byte);
          double g = font->widths[code] + spacingUnits;
          if (code == 32) {
            g += wordUnits;
          }
          drawGlyph(font->glyphNames[code]);
          advance += g;
        }
      }
    } else {
      // A number of "TJ": moves the next glyph back by thousandths of the font size.
      advance -= ContentNumberValue(operand) * u / 1000;
    }
  }
  if (!drawGlyphs) {
    // The glyphs stay in the path: a later painting order may still paint it.
    surface.NoteUnmeasuredOutlines();
  }
  if (!deferred.empty()) {
    TOutlineBox box;
    for (const TDeferredGlyph& glyph : deferred) {
      rasterizer->DrawGlyph(box, glyphMatrix, glyph.selector, rise / offsetScale,
                            glyph.advance / offsetScale);
    }
    if (box.Shows(surface, paintMode != 0)) {
      for (const TDeferredGlyph& glyph : deferred) {
        rasterizer->DrawGlyph(surface, glyphMatrix, glyph.selector, rise / offsetScale,
                              glyph.advance / offsetScale);
      }
    }
  }
  // The text matrix moves by the advance, through the linear part of the glyph matrix (and of
  // a Type 3 font's matrix).
  double dx = advance * scale.a;
  double dy = advance * scale.b;
  if (type3 != nullptr) {
    const TPDFMatrix& fm = type3->FontMatrix();
    const double fx = dx * fm.a + dy * fm.c;
    dy = dx * fm.b + dy * fm.d;
    dx = fx;
  }
  state.textMatrix = TPDFMatrix::Multiply({1, 0, 0, 1, dx, dy}, state.textMatrix);

  const int32_t mode = state.textRenderMode;
  if (mode == 1 || mode == 2 || mode == 5 || mode == 6) {
    ApplyStrokeState(run);
  }
  if (mode == 0 || mode == 2 || mode == 4 || mode == 6) {
    ApplyFillState(run, 1);
  }
  if (mode >= 4 && mode <= 7) {
    surface.SetClip(1);
  }
  switch (mode) {
    case 0:
    case 4:
      surface.FillPath();
      break;
    case 1:
    case 5:
      surface.StrokePath();
      break;
    case 2:
    case 6:
      surface.FillStrokePath();
      break;
    case 7:
      surface.DiscardPath();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Colour

TPDFColourSpace* TPDFRenderer::ResolveColorSpace(TPDFContentRun& run, ByteView operand) {
  // Device spaces and /Pattern named directly, and a resource that names one; CalGray as
  // DeviceGray; [/Pattern base] with its underlying space; any other name, and any array of a
  // family the interpreter does not set colours in (CalRGB, Indexed, ...), paints as DeviceRGB.
  const auto isDevice = [](TColourFamily family) {
    return family == TColourFamily::DeviceGray || family == TColourFamily::DeviceRGB ||
           family == TColourFamily::DeviceCMYK;
  };
  if (operand.starts_with('/')) {
    if (const TColourFamily family = ColourFamilyOfName(operand.substr(1));
        isDevice(family) || family == TColourFamily::Pattern) {
      return &PlainColourSpace(family);
    }
  }
  return ResolveColourSpaceObject(
      run, operand, ResourceEntry(run.resources, "ColorSpace", WithoutSlash(operand)), 0);
}

// A colour space object (a resource, or the underlying space of a Pattern space) as the space
// the interpreter sets colours in.
TPDFColourSpace* TPDFRenderer::ResolveColourSpaceObject(TPDFContentRun& run, ByteView operand,
                                                        TPDFObject* space, int32_t depth) {
  const auto isDevice = [](TColourFamily family) {
    return family == TColourFamily::DeviceGray || family == TColourFamily::DeviceRGB ||
           family == TColourFamily::DeviceCMYK;
  };
  TPDFColourSpace& rgb = PlainColourSpace(TColourFamily::DeviceRGB);
  space = ResolveReference(space);
  if (const auto* name = PDFCast<TPDFName>(space)) {
    const TColourFamily family = ColourFamilyOfName(name->Value());
    return isDevice(family) || family == TColourFamily::Pattern ? &PlainColourSpace(family) : &rgb;
  }
  const auto* array = PDFCast<TPDFArray>(space);
  const auto* first =
      array == nullptr ? nullptr : PDFCast<TPDFName>(ResolveReference(array->ItemAt(0)));
  if (first == nullptr) {
    return &rgb;
  }
  const TColourFamily family = ColourFamilyOfName(first->Value());
  if (family == TColourFamily::CalGray) {
    // A calibrated grey takes one component, as DeviceGray does.
    return &PlainColourSpace(TColourFamily::DeviceGray);
  }
  if (family == TColourFamily::ICCBased) {
    // The profile is not applied: its alternate, a device space by /N when it names none. An
    // alternate that is no device space leaves colours as they are.
    const TPDFICCBasedColourSpace icc(*array);
    if (icc.AlternateName().empty()) {
      return &rgb;
    }
    return &PlainColourSpace(isDevice(icc.AlternateFamily()) ? icc.AlternateFamily()
                                                             : TColourFamily::Unknown);
  }
  if (family == TColourFamily::Pattern) {
    // [/Pattern base]: uncoloured patterns take their colour in the base space.
    TPDFColourSpace* base = nullptr;
    if (array->Count() > 1 && depth < kMaxColourSpaceDepth) {
      base = ResolveColourSpaceObject(run, operand, array->ItemAt(1), depth + 1);
    }
    if (base == nullptr || base->Family() == TColourFamily::Pattern) {
      return &PlainColourSpace(TColourFamily::Pattern);
    }
    for (TSpaceEntry& entry : loadedSpaces_) {
      if (entry.operandText == operand && entry.array == array) {
        return entry.space.get();
      }
    }
    loadedSpaces_.push_back(
        {ByteString(operand), array, std::make_unique<TPDFPatternColourSpace>(base)});
    return loadedSpaces_.back().space.get();
  }
  if (family != TColourFamily::Separation && family != TColourFamily::DeviceN &&
      family != TColourFamily::Lab) {
    return &rgb;
  }
  // Separation, DeviceN and Lab objects are made once per operand and colour space array: the
  // same operand in a form's resources may name another space than in the page's.
  for (TSpaceEntry& entry : loadedSpaces_) {
    if (entry.operandText == operand && entry.array == array) {
      return entry.space.get();
    }
  }
  loadedSpaces_.push_back({ByteString(operand), array, LoadColourSpace(space, *colorManager_)});
  return loadedSpaces_.back().space.get();
}

void TPDFRenderer::SetColor(TPDFContentRun& run, bool stroke) {
  if (run.uncolouredGlyph) {
    return;
  }
  TPDFGraphicsState& state = run.state;
  TPDFColourSpace* space = stroke ? state.strokeSpace : state.fillSpace;
  std::shared_ptr<const TCairoPaint>& paint = stroke ? state.strokePaint : state.fillPaint;
  uint32_t& target = stroke ? state.strokeColor : state.fillColor;
  if (space != nullptr && space->Family() == TColourFamily::Pattern) {
    // "scn /Name": the name comes last; an uncoloured pattern's colour comes before it, in
    // the underlying space.
    const ByteView name = PopOperand(run);
    if (const auto* pattern = dynamic_cast<const TPDFPatternColourSpace*>(space)) {
      uint32_t color = target;
      if (PopColour(run, pattern->Base(), color)) {
        target = color;
      }
    }
    paint = PatternPaint(run, name, target);
    return;
  }
  uint32_t color = 0;
  if (PopColour(run, space, color)) {
    target = color;
    paint.reset();
  }
}

bool TPDFRenderer::PopColour(TPDFContentRun& run, TPDFColourSpace* space, uint32_t& color) {
  const TColourFamily family = space == nullptr ? TColourFamily::DeviceGray : space->Family();
  if (family == TColourFamily::DeviceRGB) {
    const double b = PopNumber(run);
    const double g = PopNumber(run);
    const double r = PopNumber(run);
    color = colorManager_->RgbToColor(r, g, b);
  } else if (family == TColourFamily::DeviceCMYK) {
    const double k = PopNumber(run);
    const double y = PopNumber(run);
    const double m = PopNumber(run);
    const double c = PopNumber(run);
    double r = 0, g = 0, b = 0;
    colorManager_->CmykToRgb(c, m, y, k, r, g, b);
    color = colorManager_->RgbToColor(r, g, b);
  } else if (family == TColourFamily::DeviceGray) {
    const double gray = PopNumber(run);
    color = PackDeviceColor(gray, gray, gray);
  } else if (auto* separation = dynamic_cast<TPDFSeparationColorSpace*>(space)) {
    color = separation->ComputeColor(PopNumber(run));
  } else if (auto* deviceN = dynamic_cast<TPDFDeviceNColorSpace*>(space)) {
    const auto count = static_cast<size_t>(std::max(deviceN->ColorantCount(), 0));
    ChargeWork(static_cast<int64_t>(count));
    std::vector<double> components(count);
    for (size_t i = count; i > 0; --i) {
      components[i - 1] = PopNumber(run);
    }
    color = deviceN->ComputeColor(components);
  } else if (const auto* lab = dynamic_cast<const TPDFLabColorSpace*>(space)) {
    const double b = PopNumber(run);
    const double a = PopNumber(run);
    const double l = PopNumber(run);
    color = lab->ComputeColor(*colorManager_, l, a, b);
  } else {
    // A space the interpreter does not set colours in: the colour stays.
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Marked and optional content

void TPDFRenderer::BeginMarkedContent(TPDFContentRun& run, bool withProperties) {
  ByteView properties;
  ByteView tag;
  if (withProperties) {
    properties = PopOperand(run);
    tag = PopOperand(run);
  }
  run.visibility.push_back(run.visible);
  if (!withProperties || tag != "/OC") {
    return;
  }
  // Content inside hidden content stays hidden; a name that is no resource hides nothing.
  run.visible = run.visible && optionalContent_->IsVisible(ResourceEntry(
                                   run.resources, "Properties", WithoutSlash(properties)));
}

void TPDFRenderer::EndMarkedContent(TPDFContentRun& run) {
  if (run.visibility.empty()) {
    run.visible = true;
    return;
  }
  run.visible = run.visibility.back();
  run.visibility.pop_back();
}

// ---------------------------------------------------------------------------------------------
// XObjects and inline images

void TPDFRenderer::DrawXObject(TPDFContentRun& run, ByteView operand) {
  if (!run.visible) {
    return;
  }
  const ByteString name = ParsedName(operand);
  TPDFDictionary* xobjects = DictionaryEntry(run.resources, "XObject");
  if (xobjects == nullptr) {
    return;
  }
  TPDFObject* entry = xobjects->Get(WithoutSlash(name), false);
  auto* reference = PDFCast<TPDFIndRef>(entry);
  if (reference != nullptr) {
    entry = reference->Resolve();
  }
  auto* stream = PDFCast<TPDFStream>(entry);
  if (stream == nullptr) {
    return;
  }
  const auto* subtype = PDFCast<TPDFName>(stream->Dictionary().Get("Subtype", true));
  if (subtype == nullptr || !optionalContent_->IsVisible(stream->Dictionary().Get("OC", true))) {
    return;
  }
  if (subtype->Value() == "Form") {
    if (!DrawTransparencyGroup(run, *stream, reference)) {
      DrawForm(run, *stream, reference);
    }
  } else if (subtype->Value() == "Image") {
    ChargeWork(kRunWork);
    run.surface->SetSoftMask(run.state.softMask);
    // Decoding is cached per reference, but every drawing rebuilds the picture on the surface:
    // the pixels drawn count, so one large image drawn a million times cannot run for hours.
    run.surface->SetFillPaint(run.state.fillPaint);
    ChargeWork(
        DrawImageXObject(*images_, *run.surface, matrix_, run.state.fillColor, *stream, reference));
  }
}

void TPDFRenderer::DrawForm(TPDFContentRun& run, TPDFStream& form, TPDFIndRef* reference) {
  // A form that is already being drawn draws itself, directly or through other forms: skipped.
  for (const TPDFStream* open : formsInProgress_) {
    if (open == &form) {
      return;
    }
  }
  if (runDepth_ >= kMaxRunDepth) {
    return;
  }
  TPDFMatrix m;
  if (ReadMatrix(form.Dictionary().Get("Matrix", true), m)) {
    matrix_.Concat(m);
  }
  fallbackResources_ = run.resources;
  SaveState(run);
  useSavedState_ = true;
  savedState_ = run.state;
  formsInProgress_.push_back(&form);
  struct TPopForm {
    std::vector<const TPDFStream*>& forms;
    ~TPopForm() { forms.pop_back(); }
  } popForm{formsInProgress_};
  InterpretContent(*run.surface, &form, nullptr, reference);
  RestoreState(run);
}

void TPDFRenderer::InlineImage(TPDFContentRun& run) {
  TPDFInlineImage image;
  const size_t start = run.position;
  const bool found =
      ParseInlineImage(run.content, run.position, image, run.resources, &run.object->Owner());
  ChargeWork(static_cast<int64_t>(run.position - start) + image.scanWork);
  if (!found || !run.visible) {
    return;
  }
  // Inline images are decoded for every use: their cost is what their size claims.
  const int64_t pixels = std::abs(static_cast<int64_t>(image.Width())) *
                         std::abs(static_cast<int64_t>(image.Height()));
  ChargeWork(kRunWork + std::min(pixels, kMaxImagePixels));
  run.surface->SetFillPaint(run.state.fillPaint);
  run.surface->SetSoftMask(run.state.softMask);
  ChargeWork(DrawInlineImage(*images_, *run.surface, matrix_, run.state.fillColor, image,
                             &run.object->Owner()));
}
