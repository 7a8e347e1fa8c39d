// Annotations drawn from their normal appearance streams on top of a page's content.
#include <algorithm>
#include <cmath>

#include "objects/Objects.h"
#include "render/OptionalContent.h"
#include "render/RasterSurface.h"
#include "render/Renderer.h"

namespace {

// Annotation flags (ISO 32000-1, 12.5.3).
constexpr int32_t kHiddenFlag = 2;
constexpr int32_t kNoViewFlag = 32;

// Four numbers of an array (references resolved); false unless it is one of exactly four numbers.
bool ReadFour(TPDFObject* object, double values[4]) {
  const auto* array = PDFCast<TPDFArray>(ResolveReference(object));
  if (array == nullptr || array->Count() != 4) {
    return false;
  }
  for (int32_t i = 0; i < 4; ++i) {
    const auto* number = PDFCast<TPDFNumeric>(ResolveReference(array->ItemAt(i)));
    if (number == nullptr || !std::isfinite(number->Value())) {
      return false;
    }
    values[i] = number->Value();
  }
  return true;
}

// The normal appearance stream and its reference: /AP /N itself, or the state /AS names in it.
// Nothing for an appearance given as a direct object, or a state dictionary without /AS.
TPDFStream* NormalAppearance(const TPDFDictionary& annotation, TPDFIndRef*& reference) {
  const auto* appearances = PDFCast<TPDFDictionary>(annotation.Get("AP", true));
  if (appearances == nullptr) {
    return nullptr;
  }
  TPDFObject* normal = appearances->Get("N", false);
  if (auto* states = PDFCast<TPDFDictionary>(ResolveReference(normal))) {
    const auto* state = PDFCast<TPDFName>(annotation.Get("AS", true));
    if (state == nullptr) {
      return nullptr;
    }
    normal = states->Get(state->Value(), false);
  }
  reference = PDFCast<TPDFIndRef>(normal);
  return reference == nullptr ? nullptr : PDFCast<TPDFStream>(ResolveReference(normal));
}

}  // namespace

void TPDFRenderer::DrawAnnotations(TPDFContentRun& run) {
  auto* page = PDFCast<TPDFDictionary>(run.object);
  const auto* annotations =
      page == nullptr ? nullptr : PDFCast<TPDFArray>(page->Get("Annots", true));
  if (annotations == nullptr) {
    return;
  }
  for (TPDFObject* item : annotations->Items()) {
    // Direct annotation dictionaries are valid PDF and are drawn like indirect ones.
    auto* annotation = PDFCast<TPDFDictionary>(ResolveReference(item));
    if (annotation == nullptr) {
      continue;
    }
    ChargeWork(kRunWork);
    const int32_t flags = annotation->GetInteger("F", 0);
    if ((flags & (kHiddenFlag | kNoViewFlag)) != 0 ||
        !optionalContent_->IsVisible(annotation->Get("OC", true))) {
      continue;
    }
    matrix_ = pageMatrix_;
    DrawAnnotation(run, *annotation);
  }
}

void TPDFRenderer::DrawAnnotation(TPDFContentRun& run, TPDFDictionary& annotation) {
  double rect[4];
  if (!ReadFour(annotation.Get("Rect", true), rect)) {
    return;
  }
  TPDFIndRef* reference = nullptr;
  TPDFStream* appearance = NormalAppearance(annotation, reference);
  double box[4];
  if (appearance == nullptr || !ReadFour(appearance->Dictionary().Get("BBox", true), box)) {
    return;
  }
  const double x1 = std::min(rect[0], rect[2]);
  const double x2 = std::max(rect[0], rect[2]);
  const double y1 = std::min(rect[1], rect[3]);
  const double y2 = std::max(rect[1], rect[3]);
  if (!(x2 > x1) || !(y2 > y1)) {
    return;  // an empty rectangle shows nothing
  }
  // The form's /Matrix maps its bounding box; the box so transformed is fitted onto /Rect
  // (ISO 32000-1, 12.5.5).
  TPDFMatrix form;
  ReadMatrix(appearance->Dictionary().Get("Matrix", true), form);
  double left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
  for (const auto& [bx, by] : {std::pair{box[0], box[1]}, std::pair{box[2], box[1]},
                               std::pair{box[0], box[3]}, std::pair{box[2], box[3]}}) {
    double tx = 0, ty = 0;
    form.Transform(bx, by, tx, ty);
    left = std::min(left, tx);
    right = std::max(right, tx);
    bottom = std::min(bottom, ty);
    top = std::max(top, ty);
  }
  if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(bottom) ||
      !std::isfinite(top)) {
    return;
  }
  const double sx = right > left ? (x2 - x1) / (right - left) : 1;
  const double sy = top > bottom ? (y2 - y1) / (top - bottom) : 1;

  SaveState(run);
  TRasterSurface& surface = *run.surface;
  if (!run.pathInProgress) {
    surface.NewPath();
  }
  double dx = 0, dy = 0;
  matrix_.Transform(x1, y1, dx, dy);
  surface.MoveTo(dx, dy);
  matrix_.Transform(x2, y1, dx, dy);
  surface.LineTo(dx, dy);
  matrix_.Transform(x2, y2, dx, dy);
  surface.LineTo(dx, dy);
  matrix_.Transform(x1, y2, dx, dy);
  surface.LineTo(dx, dy);
  surface.ClosePath();
  surface.SetClip(2);
  surface.DiscardPath();
  run.pathInProgress = false;

  const TPDFMatrix saved = matrix_;
  const TPDFMatrix fit{sx, 0, 0, sy, x1 - left * sx, y1 - bottom * sy};
  matrix_ = TPDFMatrix::Multiply(form, TPDFMatrix::Multiply(fit, matrix_));
  fallbackResources_ = run.resources;
  // The appearance's own /Matrix is part of the mapping above, so the run must not apply it
  // again: it runs as the content of the stream, not as a form drawn by "Do".
  // A failure reported by the page's content (a form's, say) outlives a sound appearance.
  const ByteString earlierMessage = messageText_;
  InterpretContent(surface, appearance, nullptr, reference);
  if (messageText_.empty()) {
    messageText_ = earlierMessage;
  }
  matrix_ = saved;
  RestoreState(run);
  SelectFont(run);
}
