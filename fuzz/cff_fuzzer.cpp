// Fuzz target for CFF font programs: the input is a bare CFF program or an OpenType font; the
// first glyphs are drawn by glyph index and by CID, and every glyph the built-in encoding names,
// into a canvas that only counts what it is given.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "Base.h"
#include "canvas/Canvas.h"
#include "font/Type1.h"

namespace {

class TCountingCanvas : public TPDFGenericCanvas {
 public:
  void NewPath() override {}
  void MoveTo(double, double) override { ++count; }
  void LineTo(double, double) override { ++count; }
  void CurveTo(double, double, double, double, double, double) override { ++count; }
  void QuadTo(double, double, double, double) override { ++count; }
  void ClosePath() override { ++count; }
  void StrokePath() override {}
  void FillPath() override {}
  void FillStrokePath() override {}
  void DrawPicture(const TPDFPicture&, double, double, double, double, double, double) override {}
  int64_t count = 0;
};

// Glyphs drawn per kind of selector; enough to reach every fixture's glyphs.
constexpr int32_t kGlyphsDrawn = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPDFType1Decoder decoder;
  if (!decoder.LoadCFFData(ByteView(reinterpret_cast<const char*>(data), size))) {
    return 0;
  }
  std::set<ByteString> selectors = {"CID:300"};
  for (int32_t i = 0; i < kGlyphsDrawn; ++i) {
    selectors.insert("GID:" + std::to_string(i));
    selectors.insert("CID:" + std::to_string(i));
  }
  for (const ByteString& name : decoder.BuiltInEncoding()) {
    selectors.insert(name);
  }
  TCountingCanvas canvas;
  for (const ByteString& selector : selectors) {
    decoder.DrawGlyph(canvas, TPDFMatrix{0.01, 0, 0, 0.01, 0, 0}, selector, 0, 0);
  }
  return 0;
}
