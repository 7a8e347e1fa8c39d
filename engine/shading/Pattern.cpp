/*
 * Resolves a pattern object, reads its optional matrix, then branches on PatternType. Type 2 hands
 * /Shading to TShading::Load and keeps the pattern only if that shading loads. Type 1 needs a
 * stream, whose dictionary gives the paint type, box and steps. The two local helpers return a
 * fallback or false rather than accept a mistyped or non-finite entry, so every number stored in
 * the pattern is finite.
 */
#include "shading/Pattern.h"

#include <algorithm>
#include <cmath>

#include "objects/Objects.h"

namespace {

// A finite number entry, else `fallback`.
double NumberEntry(const TPDFDictionary& dictionary, ByteView key, double fallback) {
  const auto* number = PDFCast<TPDFNumeric>(dictionary.Get(key, true));
  return number != nullptr && std::isfinite(number->Value()) ? number->Value() : fallback;
}

// Four or six finite numbers of an array entry; false when it is anything else.
template <size_t N>
bool NumberArray(const TPDFDictionary& dictionary, ByteView key, std::array<double, N>& values) {
  const auto* array = PDFCast<TPDFArray>(dictionary.Get(key, true));
  if (array == nullptr || array->Count() != static_cast<int32_t>(N)) {
    return false;
  }
  for (size_t i = 0; i < N; ++i) {
    const auto* number =
        PDFCast<TPDFNumeric>(ResolveReference(array->ItemAt(static_cast<int32_t>(i))));
    if (number == nullptr || !std::isfinite(number->Value())) {
      return false;
    }
    values[i] = number->Value();
  }
  return true;
}

}  // namespace

TPattern::TPattern() = default;
TPattern::~TPattern() = default;

std::unique_ptr<TPattern> TPattern::Load(TPDFObject* object, TPDFColorManager& manager,
                                         const TShadingLimits& limits) {
  object = ResolveReference(object);
  auto* stream = PDFCast<TPDFStream>(object);
  const TPDFDictionary* dictionary =
      stream != nullptr ? &stream->Dictionary() : PDFCast<TPDFDictionary>(object);
  if (dictionary == nullptr) {
    return nullptr;
  }
  auto pattern = std::make_unique<TPattern>();
  // A missing or malformed /Matrix leaves the default-constructed TPDFMatrix in place.
  if (std::array<double, 6> m{}; NumberArray(*dictionary, "Matrix", m)) {
    pattern->matrix_ = {m[0], m[1], m[2], m[3], m[4], m[5]};
  }
  const double type = NumberEntry(*dictionary, "PatternType", 0);
  if (type == 2) {
    pattern->type_ = TPatternType::Shading;
    pattern->shading_ = TShading::Load(dictionary->Get("Shading", true), manager, limits);
    return pattern->shading_ != nullptr ? std::move(pattern) : nullptr;
  }
  if (type != 1 || stream == nullptr) {
    return nullptr;
  }
  pattern->type_ = TPatternType::Tiling;
  pattern->cell_ = stream;
  // Any PaintType other than 2, including a missing one, is taken as coloured.
  pattern->paintType_ = NumberEntry(*dictionary, "PaintType", 1) == 2 ? 2 : 1;
  std::array<double, 4> box{};
  if (!NumberArray(*dictionary, "BBox", box)) {
    return nullptr;
  }
  // Normalises the corners: [10 20 0 5] becomes (0, 5, 10, 20), so an empty box shows as equal
  // opposite edges.
  pattern->bbox_ = {std::min(box[0], box[2]), std::min(box[1], box[3]), std::max(box[0], box[2]),
                    std::max(box[1], box[3])};
  pattern->xStep_ = NumberEntry(*dictionary, "XStep", 0);
  pattern->yStep_ = NumberEntry(*dictionary, "YStep", 0);
  // The fallback of 0 means that a missing XStep or YStep rejects the pattern as well.
  if (pattern->xStep_ == 0 || pattern->yStep_ == 0 || pattern->bbox_[0] == pattern->bbox_[2] ||
      pattern->bbox_[1] == pattern->bbox_[3]) {
    return nullptr;
  }
  return pattern;
}
