// Shadings and patterns on the raster: a loaded shading becomes a Cairo paint placed on the
// device pixels, and a Pattern colour space carries its underlying space for uncoloured patterns.
#pragma once

#include <memory>

#include "canvas/Canvas.h"
#include "colour/ColourSpaces.h"

class TCairoPaint;
class TShading;

// A Pattern colour space; `base` is the underlying space of [/Pattern base] (owned by the
// renderer's loaded spaces or the colour module), nullptr for /Pattern alone.
class TPDFPatternColourSpace : public TPDFColourSpace {
 public:
  explicit TPDFPatternColourSpace(TPDFColourSpace* base)
      : TPDFColourSpace(TColourFamily::Pattern), base_(base) {}
  TPDFColourSpace* Base() const { return base_; }

 private:
  TPDFColourSpace* base_;
};

// The paint of `shading` whose space maps to device pixels by `toDevice`, on a raster of
// width x height pixels: gradients and meshes interpolate the shading's device colours, a
// function-based shading is sampled into a picture. /BBox and the unextended ends of axial and
// radial shadings limit where it paints. An empty paint when the matrix is singular or nothing
// can be drawn. `work` grows by the function samples and mesh elements it takes. With
// `withBackground` (a shading pattern), the shading's /Background paints under it, within /BBox.
// Never throws.
std::unique_ptr<TCairoPaint> CreateShadingPaint(TShading& shading, const TPDFMatrix& toDevice,
                                                int32_t width, int32_t height, int64_t& work,
                                                bool withBackground = false);
