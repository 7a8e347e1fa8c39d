// Fuzz target for shadings and patterns: the input is a list of objects in PDF syntax, a
// dictionary followed by "stream ... endstream" becoming a stream; "n 0 R" refers to the n-th
// object of the list. The first object is loaded as a shading (and as a pattern), turned into a
// paint on a small raster under a few matrices and painted, as "sh" and pattern fills do.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base.h"
#include "colour/ColourSpaces.h"
#include "objects/Objects.h"
#include "render/CairoLayer.h"
#include "render/CairoPaint.h"
#include "render/RasterSurface.h"
#include "render/ShadingDrawing.h"
#include "shading/Pattern.h"
#include "shading/Shading.h"

namespace {

constexpr size_t kMaxObjects = 64;
constexpr int32_t kRasterSide = 64;
// Shading space to raster pixels: plain, flipped and shrunk, rotated and enlarged, singular.
constexpr std::array<TPDFMatrix, 4> kMatrices{
    {{1, 0, 0, 1, 0, 0}, {0.25, 0, 0, -0.25, 0, 64}, {0, 40, -40, 0, 32, 0}, {1, 1, 1, 1, 0, 0}}};

ByteView TrimFront(ByteView text) {
  const size_t start = text.find_first_not_of(ByteView("\0\t\n\f\r ", 6));
  return start == ByteView::npos ? ByteView() : text.substr(start);
}

// Parses objects one after another; a dictionary directly followed by "stream" takes the bytes
// after the keyword's line end up to "endstream" as its stream data.
std::vector<TPDFObject*> ParseObjects(TPDFStructure& store, ByteView text) {
  std::vector<TPDFObject*> objects;
  while (objects.size() < kMaxObjects && !text.empty()) {
    size_t consumed = 0;
    TPDFObject* object = store.ParseTextAt(text, consumed);
    if (consumed == 0) {
      break;
    }
    text.remove_prefix(consumed);
    ByteView rest = TrimFront(text);
    auto* dictionary = PDFCast<TPDFDictionary>(object);
    if (dictionary != nullptr && rest.starts_with("stream")) {
      rest.remove_prefix(6);
      if (rest.starts_with("\r\n")) {
        rest.remove_prefix(2);
      } else if (rest.starts_with("\n") || rest.starts_with("\r")) {
        rest.remove_prefix(1);
      }
      const size_t end = std::min(rest.find("endstream"), rest.size());
      TPDFStream* stream = store.NewStream(ByteString(rest.substr(0, end)));
      stream->Dictionary().CopyFrom(*dictionary);
      object = stream;
      text = rest.substr(std::min(end + 9, rest.size()));
    }
    objects.push_back(object);
  }
  return objects;
}

void Paint(TShading& shading) {
  const TCairoSurfacePtr raster = CreateWhiteRaster(kRasterSide, kRasterSide);
  if (!raster) {
    return;
  }
  TRasterSurface surface;
  surface.AttachLibrary(raster.get(), TRenderSettings());
  for (const TPDFMatrix& matrix : kMatrices) {
    int64_t work = 0;
    const std::unique_ptr<TCairoPaint> paint =
        CreateShadingPaint(shading, matrix, kRasterSide, kRasterSide, work);
    surface.PaintEverywhere(*paint);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView text(reinterpret_cast<const char*>(data), size);
  TPDFStructure store;
  const std::vector<TPDFObject*> objects = ParseObjects(store, text);
  if (objects.empty()) {
    return 0;
  }
  store.SetLookupHandler([&objects](const TPDFIndRef&, int32_t number, int32_t) -> TPDFObject* {
    return number >= 1 && static_cast<size_t>(number) <= objects.size()
               ? objects[static_cast<size_t>(number) - 1]
               : nullptr;
  });
  TPDFSimpleColorManager manager;
  // Fewer elements than a render allows, so that one input stays fast.
  TShadingLimits limits;
  limits.meshElements = 4096;
  if (const std::unique_ptr<TShading> shading = TShading::Load(objects.front(), manager, limits)) {
    Paint(*shading);
  }
  if (const std::unique_ptr<TPattern> pattern = TPattern::Load(objects.front(), manager, limits);
      pattern != nullptr && pattern->Shading() != nullptr) {
    Paint(*pattern->Shading());
  }
  return 0;
}
