// Soft masks set by "gs" and forms drawn as transparency groups.
//
// A soft mask is made when "gs" sets it: its group form is drawn, under the matrix of that
// moment, into a layer over the part of the raster the clip lets through (cut to the group's box
// where the mask is 0 outside it); the layer's luminosity over the /BC backdrop, or its alpha,
// mapped by /TR, becomes an A8 mask in raster pixels that every later painting order of the
// graphics state goes through. A form with /Group /S /Transparency drawn with an alpha below 1 or
// under a soft mask is drawn into a layer of its own and composited once, with that alpha and
// through that mask; its content starts with alpha 1 and no soft mask. Groups are isolated and
// do not knock out (with the Normal blend mode, isolation changes no pixel); blend modes are not
// applied.
#include <algorithm>
#include <cmath>
#include <limits>

#include "colour/ColourSpaces.h"
#include "colour/Functions.h"
#include "objects/Objects.h"
#include "render/RasterSurface.h"
#include "render/Renderer.h"

namespace {

// 0.30 red + 0.59 green + 0.11 blue of a device colour (red + 256 green + 65536 blue), in
// 1/256ths that add up to 256: a grey's luminosity is that grey.
uint8_t Luminosity(uint32_t color) {
  return static_cast<uint8_t>(
      (77 * (color & 0xFF) + 151 * ((color >> 8) & 0xFF) + 28 * ((color >> 16) & 0xFF) + 128) >> 8);
}

// Ends a layer that is still open when its drawing is cut short by a failure.
class TLayerGuard {
 public:
  explicit TLayerGuard(TRasterSurface& surface) : surface_(surface) {}
  ~TLayerGuard() {
    if (open_) {
      surface_.DiscardLayer();
    }
  }
  TLayerGuard(const TLayerGuard&) = delete;
  TLayerGuard& operator=(const TLayerGuard&) = delete;
  void Release() { open_ = false; }

 private:
  TRasterSurface& surface_;
  bool open_ = true;
};

// Restores a counter when a nested drawing ends, also by a failure.
class TDepthGuard {
 public:
  explicit TDepthGuard(int32_t& depth) : depth_(depth) { ++depth_; }
  ~TDepthGuard() { --depth_; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;

 private:
  int32_t& depth_;
};

constexpr double kEverywhere = std::numeric_limits<double>::infinity();

// Whether a form's group colour space (/Group /CS) is DeviceCMYK or converts as it.
bool GroupIsCmyk(TPDFStream& form) {
  const auto* group = PDFCast<TPDFDictionary>(form.Dictionary().Get("Group", true));
  TPDFObject* space = group == nullptr ? nullptr : group->Get("CS", true);
  if (const auto* name = PDFCast<TPDFName>(space)) {
    return ColourFamilyOfName(name->Value(), true) == TColourFamily::DeviceCMYK;
  }
  const auto* array = PDFCast<TPDFArray>(space);
  const auto* first =
      array == nullptr ? nullptr : PDFCast<TPDFName>(ResolveReference(array->ItemAt(0)));
  if (first == nullptr || ColourFamilyOfName(first->Value()) != TColourFamily::ICCBased) {
    return false;
  }
  return TPDFICCBasedColourSpace(*array).AlternateFamily() == TColourFamily::DeviceCMYK;
}

}  // namespace

bool TPDFRenderer::FormDeviceBox(TPDFStream& form, double box[4]) const {
  const auto* array = PDFCast<TPDFArray>(form.Dictionary().Get("BBox", true));
  if (array == nullptr || array->Count() != 4) {
    return false;
  }
  double values[4];
  for (int32_t i = 0; i < 4; ++i) {
    const auto* number = PDFCast<TPDFNumeric>(ResolveReference(array->ItemAt(i)));
    if (number == nullptr || !std::isfinite(number->Value())) {
      return false;
    }
    values[i] = number->Value();
  }
  TPDFMatrix formMatrix;
  ReadMatrix(form.Dictionary().Get("Matrix", true), formMatrix);
  const TPDFMatrix toDevice = TPDFMatrix::Multiply(formMatrix, matrix_);
  box[0] = box[1] = kEverywhere;
  box[2] = box[3] = -kEverywhere;
  for (const auto& [x, y] : {std::pair{values[0], values[1]}, std::pair{values[2], values[1]},
                             std::pair{values[0], values[3]}, std::pair{values[2], values[3]}}) {
    double dx = 0, dy = 0;
    toDevice.Transform(x, y, dx, dy);
    if (!std::isfinite(dx) || !std::isfinite(dy)) {
      return false;
    }
    box[0] = std::min(box[0], dx);
    box[1] = std::min(box[1], dy);
    box[2] = std::max(box[2], dx);
    box[3] = std::max(box[3], dy);
  }
  return true;
}

void TPDFRenderer::SetSoftMask(TPDFContentRun& run, TPDFObject* entry) {
  TPDFGraphicsState& state = run.state;
  if (run.surface->Mode() == TRasterSurfaceMode::Probe) {
    return;  // a mask changes only opacities, never a colour
  }
  if (const auto* name = PDFCast<TPDFName>(entry)) {
    if (name->Value() == "None") {
      state.softMask = TCairoSoftMask();
    }
    return;
  }
  auto* mask = PDFCast<TPDFDictionary>(entry);
  const auto* kind = mask == nullptr ? nullptr : PDFCast<TPDFName>(mask->Get("S", true));
  if (kind == nullptr || (kind->Value() != "Alpha" && kind->Value() != "Luminosity")) {
    return;
  }
  TPDFObject* groupEntry = mask->Get("G", false);
  auto* group = PDFCast<TPDFStream>(ResolveReference(groupEntry));
  if (group == nullptr) {
    return;
  }
  const TCairoRegion clip = run.surface->CurrentClip();
  if (lastMask_.mask.IsSet() && lastMask_.dictionary == mask && lastMask_.matrix == matrix_ &&
      lastMask_.clip.Top() == clip.Top() && lastMask_.fillColor == state.fillColor &&
      lastMask_.strokeColor == state.strokeColor) {
    state.softMask = lastMask_.mask;
    return;
  }
  // A mask that cannot be made is not applied.
  const TCairoSoftMask made = MakeSoftMask(run, *mask, *group, PDFCast<TPDFIndRef>(groupEntry));
  state.softMask = made;
  if (made.IsSet()) {
    lastMask_ = {mask, matrix_, clip, state.fillColor, state.strokeColor, made};
  }
}

TCairoSoftMask TPDFRenderer::MakeSoftMask(TPDFContentRun& run, TPDFDictionary& mask,
                                          TPDFStream& group, TPDFIndRef* reference) {
  TRasterSurface& surface = *run.surface;
  if (surface.Mode() != TRasterSurfaceMode::Library) {
    return TCairoSoftMask();
  }
  const auto* kind = PDFCast<TPDFName>(mask.Get("S", true));
  const bool luminosity = kind != nullptr && kind->Value() == "Luminosity";

  // The transfer function maps mask values; an evaluation failure ends the run, as a failing
  // tint transform does.
  std::array<uint8_t, 256> transfer;
  for (size_t i = 0; i < transfer.size(); ++i) {
    transfer[i] = static_cast<uint8_t>(i);
  }
  if (TPDFObject* function = mask.Get("TR", true); PDFCast<TPDFName>(function) == nullptr) {
    if (const std::unique_ptr<TPDFFunction> map = CreatePDFFunction(function);
        map != nullptr && map->InputCount() == 1) {
      ChargeWork(256 * 16);
      std::vector<double> inputs;
      std::vector<double> outputs;
      for (size_t i = 0; i < transfer.size(); ++i) {
        inputs.assign(1, static_cast<double>(i) / 255.0);
        map->Evaluate(inputs, outputs);
        const double value = outputs.empty() || std::isnan(outputs[0]) ? 0.0 : outputs[0];
        transfer[i] = static_cast<uint8_t>(RoundHalfEven(std::clamp(value, 0.0, 1.0) * 255.0L));
      }
    }
  }

  // The backdrop of a luminosity mask: /BC in the group's colour space, read by its number of
  // components (grey, RGB or CMYK). Without /BC every component is 0, as print engines read it:
  // black in a grey or RGB group, no ink (white) in a CMYK group.
  uint32_t backdrop = 0;
  const auto* colour = PDFCast<TPDFArray>(mask.Get("BC", true));
  if (luminosity && colour == nullptr && GroupIsCmyk(group)) {
    double r = 0, g = 0, b = 0;
    colorManager_->CmykToRgb(0, 0, 0, 0, r, g, b);
    backdrop = colorManager_->RgbToColor(r, g, b);
  } else if (luminosity && colour != nullptr) {
    double c[4] = {0, 0, 0, 0};
    const int32_t count = colour->Count();
    for (int32_t i = 0; i < std::min(count, 4); ++i) {
      const auto* number = PDFCast<TPDFNumeric>(ResolveReference(colour->ItemAt(i)));
      c[i] = number != nullptr && std::isfinite(number->Value()) ? number->Value() : 0;
    }
    if (count == 1) {
      backdrop = PackDeviceColor(c[0], c[0], c[0]);
    } else if (count == 3) {
      backdrop = colorManager_->RgbToColor(c[0], c[1], c[2]);
    } else if (count == 4) {
      double r = 0, g = 0, b = 0;
      colorManager_->CmykToRgb(c[0], c[1], c[2], c[3], r, g, b);
      backdrop = colorManager_->RgbToColor(r, g, b);
    }
  }

  // Outside the group's box the mask holds the value of the bare backdrop; where that lets
  // nothing through, the mask need cover only the box.
  const uint8_t outside = transfer[luminosity ? Luminosity(backdrop) : 0];
  double box[4];
  const bool hasBox = FormDeviceBox(group, box);
  const TPixelBox area = outside == 0 && hasBox ? surface.LayerBox(box[0], box[1], box[2], box[3])
                                                : surface.LayerBox(-kEverywhere, -kEverywhere,
                                                                   kEverywhere, kEverywhere);
  if (area.IsEmpty()) {
    // Nothing painted later can show where the mask lets nothing through or the clip nothing.
    return TCairoSoftMask::Closed();
  }
  if (maskDepth_ >= kMaxMaskDepth || maskPixels_ + area.Area() > kMaxMaskPixels) {
    return TCairoSoftMask();
  }
  maskPixels_ += area.Area();
  ChargeWork(kRunWork + area.Area() / kLayerPixelsPerWork);
  if (!surface.BeginLayer(area, luminosity ? &backdrop : nullptr)) {
    return TCairoSoftMask();
  }
  const TDepthGuard depth(maskDepth_);
  TLayerGuard layer(surface);
  SaveState(run);
  if (hasBox && !run.pathInProgress) {
    // The group is drawn within its box.
    const auto* array = PDFCast<TPDFArray>(group.Dictionary().Get("BBox", true));
    double v[4];
    for (int32_t i = 0; i < 4; ++i) {
      v[i] = PDFCast<TPDFNumeric>(ResolveReference(array->ItemAt(i)))->Value();
    }
    TPDFMatrix formMatrix;
    ReadMatrix(group.Dictionary().Get("Matrix", true), formMatrix);
    const TPDFMatrix toDevice = TPDFMatrix::Multiply(formMatrix, matrix_);
    double x = 0, y = 0;
    surface.NewPath();
    toDevice.Transform(v[0], v[1], x, y);
    surface.MoveTo(x, y);
    toDevice.Transform(v[2], v[1], x, y);
    surface.LineTo(x, y);
    toDevice.Transform(v[2], v[3], x, y);
    surface.LineTo(x, y);
    toDevice.Transform(v[0], v[3], x, y);
    surface.LineTo(x, y);
    surface.ClosePath();
    surface.SetClip(1);
    surface.DiscardPath();
  }
  DrawGroupContent(run, group, reference);
  RestoreState(run);
  layer.Release();
  return surface.EndLayerAsMask(luminosity, transfer);
}

void TPDFRenderer::DrawGroupContent(TPDFContentRun& run, TPDFStream& form, TPDFIndRef* reference) {
  SaveState(run);
  run.state.fillAlpha = 1;
  run.state.strokeAlpha = 1;
  run.state.softMask = TCairoSoftMask();
  DrawForm(run, form, reference);
  RestoreState(run);
}

bool TPDFRenderer::DrawTransparencyGroup(TPDFContentRun& run, TPDFStream& form,
                                         TPDFIndRef* reference) {
  const auto* group = PDFCast<TPDFDictionary>(form.Dictionary().Get("Group", true));
  const auto* kind = group == nullptr ? nullptr : PDFCast<TPDFName>(group->Get("S", true));
  if (kind == nullptr || kind->Value() != "Transparency") {
    return false;
  }
  const double alpha =
      std::isnan(run.state.fillAlpha) ? 1.0 : std::clamp(run.state.fillAlpha, 0.0, 1.0);
  const TCairoSoftMask mask = run.state.softMask;
  // Without an alpha or a mask to apply, the group's pixels are those of its objects drawn one by
  // one.
  if (alpha >= 1 && !mask.IsSet()) {
    return false;
  }
  TRasterSurface& surface = *run.surface;
  if (surface.Mode() != TRasterSurfaceMode::Library || runDepth_ >= kMaxRunDepth ||
      std::find(formsInProgress_.begin(), formsInProgress_.end(), &form) !=
          formsInProgress_.end()) {
    return false;
  }
  double box[4];
  const TPixelBox area = FormDeviceBox(form, box) ? surface.LayerBox(box[0], box[1], box[2], box[3])
                                                  : surface.LayerBox(-kEverywhere, -kEverywhere,
                                                                     kEverywhere, kEverywhere);
  if (area.IsEmpty() || alpha <= 0) {
    return true;  // nothing of the group shows
  }
  ChargeWork(area.Area() / kLayerPixelsPerWork);
  if (!surface.BeginLayer(area, nullptr)) {
    return false;
  }
  {
    TLayerGuard layer(surface);
    DrawGroupContent(run, form, reference);
    layer.Release();
  }
  surface.EndLayer(alpha, mask);
  return true;
}
