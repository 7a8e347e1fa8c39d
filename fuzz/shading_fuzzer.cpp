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
#include "ObjectList.h"
#include "colour/ColourSpaces.h"
#include "objects/Objects.h"
#include "render/CairoLayer.h"
#include "render/CairoPaint.h"
#include "render/RasterSurface.h"
#include "render/ShadingDrawing.h"
#include "shading/Pattern.h"
#include "shading/Shading.h"

namespace {

constexpr int32_t kRasterSide = 64;
// Shading space to raster pixels: plain, flipped and shrunk, rotated and enlarged, singular.
constexpr std::array<TPDFMatrix, 4> kMatrices{
    {{1, 0, 0, 1, 0, 0}, {0.25, 0, 0, -0.25, 0, 64}, {0, 40, -40, 0, 32, 0}, {1, 1, 1, 1, 0, 0}}};

using fuzz_input::ParseObjects;
using fuzz_input::ReferToList;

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
  ReferToList(store, objects);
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
