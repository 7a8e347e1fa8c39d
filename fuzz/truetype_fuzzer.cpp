// Fuzz target for TrueType fonts: the input is a font file. It is parsed, every glyph index the
// input can describe is drawn, and then a few selectors that go through the character maps and post
// names, once as a plain and once as a symbolic font, into a canvas that only checks the points it
// receives.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Base.h"
#include "canvas/Canvas.h"
#include "font/TrueTypeOutlines.h"

namespace {

// Receives the outline; a point that is not finite is a fault.
class TCheckingCanvas : public TPDFGenericCanvas {
 public:
  void NewPath() override {}
  void MoveTo(double x, double y) override { Check(x, y); }
  void LineTo(double x, double y) override { Check(x, y); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    Check(x1, y1);
    Check(x2, y2);
    Check(x3, y3);
  }
  void QuadTo(double cx, double cy, double x, double y) override {
    Check(cx, cy);
    Check(x, y);
  }
  void ClosePath() override {}
  void StrokePath() override {}
  void FillPath() override {}
  void FillStrokePath() override {}
  void DrawPicture(const TPDFPicture&, double, double, double, double, double, double) override {}

 private:
  static void Check(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) {
      std::abort();
    }
  }
};

uint32_t SomeGlyphNames(ByteView name) {
  if (name == "A") {
    return 0x41;
  }
  return name == "bullet" ? 0x2022 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView font(reinterpret_cast<const char*>(data), size);
  TCheckingCanvas canvas;
  const TPDFMatrix matrix{0.012, 0, 0, 0.012, 3, 4};
  for (const bool symbolic : {false, true}) {
    TPDFTrueTypeRasterizer2 rasterizer;
    rasterizer.SetSymbolic(symbolic);
    rasterizer.SetGlyphNameToUnicode(SomeGlyphNames);
    rasterizer.LoadFont(font);
    if (!symbolic) {
      // A loca entry takes at least two bytes, so glyphs past half the input size are empty
      // whatever the font claims: those are drawn only at the end of the range.
      const int32_t count = rasterizer.Parser().GlyphCount();
      const int64_t described = std::min<int64_t>(count, static_cast<int64_t>(size / 2) + 2);
      for (int64_t glyph = 0; glyph < described; ++glyph) {
        rasterizer.DrawGlyph(canvas, matrix, "GID:" + std::to_string(glyph), 0, 0);
      }
      for (const int64_t glyph : {int64_t{count} - 1, int64_t{count}}) {
        rasterizer.DrawGlyph(canvas, matrix, "GID:" + std::to_string(glyph), 0, 0);
      }
      rasterizer.Parser().AdvanceOfGlyph(count);
    }
    for (const char* selector :
         {"A", "Aring", "bullet", "space", ".notdef", "CID:65", "CID:300", "GID:-1", "GID:99999"}) {
      rasterizer.DrawGlyph(canvas, matrix, selector, 1, 2);
      rasterizer.DrawGlyph(canvas, matrix, selector, 1, 2);
    }
  }
  return 0;
}
