#include "font/Type3.h"

#include <charconv>
#include <vector>

#include "filters/FilterChain.h"
#include "objects/ContentLexer.h"
#include "objects/Objects.h"

namespace {

// A content number token as a real; 0 for anything else.
double NumberToken(ByteView token) {
  double value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  return error == std::errc() && end == token.data() + token.size() ? value : 0;
}

}  // namespace

void TPDFType3Rasterizer::LoadType3(TPDFDictionary& font) {
  font_ = &font;
  if (const auto* matrix = PDFCast<TPDFArray>(font.Get("FontMatrix", true));
      matrix != nullptr && matrix->Count() == 6) {
    double* const items[6] = {&fontMatrix_.a, &fontMatrix_.b, &fontMatrix_.c,
                              &fontMatrix_.d, &fontMatrix_.e, &fontMatrix_.f};
    for (int32_t i = 0; i < 6; ++i) {
      if (const auto* number = PDFCast<TPDFNumeric>(ResolveReference(matrix->ItemAt(i)))) {
        *items[i] = number->Value();
      }
    }
  }
  const auto* procedures = PDFCast<TPDFDictionary>(font.Get("CharProcs", true));
  if (procedures == nullptr) {
    return;
  }
  size_t bytes = 0;
  for (int32_t i = 0; i < procedures->Count() && procedures_.size() < kMaxGlyphs; ++i) {
    const TPDFDictionaryEntry entry = procedures->EntryAt(i);
    if (entry.key == nullptr) {
      continue;
    }
    ByteString procedure;
    if (const auto* stream = PDFCast<TPDFStream>(ResolveReference(entry.value));
        stream != nullptr && PDFCast<TPDFIndRef>(entry.value) != nullptr &&
        bytes < kMaxProcedureBytes) {
      procedure = DecodeStreamFilters(*stream);
      bytes += procedure.size();
    }
    procedures_.emplace(entry.key->Value(), std::move(procedure));
  }
}

const ByteString* TPDFType3Rasterizer::GlyphProcedure(ByteView name) const {
  const auto found = procedures_.find(name);
  return found == procedures_.end() ? nullptr : &found->second;
}

bool TPDFType3Rasterizer::DrawGlyph(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix,
                                    ByteView selector, double y, double x) {
  const ByteString* procedure = GlyphProcedure(selector);
  if (procedure == nullptr) {
    return false;
  }
  TPDFMatrix current = TPDFMatrix::Multiply({1, 0, 0, 1, x, y}, matrix);
  canvas.NewPath();
  std::vector<ByteView> operands;
  const auto pop = [&operands] {
    if (operands.empty()) {
      return 0.0;
    }
    const double value = NumberToken(operands.back());
    operands.pop_back();
    return value;
  };
  const auto point = [&](double px, double py, double& dx, double& dy) {
    current.Transform(px, py, dx, dy);
  };
  size_t position = 0;
  for (;;) {
    const ByteView token = NextContentToken(*procedure, position);
    if (token.empty()) {
      break;
    }
    double x1, y1, x2, y2, x3, y3;
    if (token == "m" || token == "l") {
      const double py = pop();
      const double px = pop();
      point(px, py, x1, y1);
      token == "m" ? canvas.MoveTo(x1, y1) : canvas.LineTo(x1, y1);
    } else if (token == "c") {
      const double py3 = pop(), px3 = pop(), py2 = pop(), px2 = pop(), py1 = pop(), px1 = pop();
      point(px1, py1, x1, y1);
      point(px2, py2, x2, y2);
      point(px3, py3, x3, y3);
      canvas.CurveTo(x1, y1, x2, y2, x3, y3);
    } else if (token == "h") {
      canvas.ClosePath();
    } else if (token == "f") {
      canvas.FillPath();
    } else if (token == "cm") {
      TPDFMatrix m;
      m.f = pop(), m.e = pop(), m.d = pop(), m.c = pop(), m.b = pop(), m.a = pop();
      current = TPDFMatrix::Multiply(m, current);
    } else {
      operands.push_back(token);
    }
  }
  return true;
}
