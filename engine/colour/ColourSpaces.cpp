#include "colour/ColourSpaces.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "colour/Functions.h"
#include "filters/FilterChain.h"
#include "objects/Objects.h"

namespace {

long double Clamp01(long double v) {
  if (v < 0) {
    return 0;
  }
  if (v > 1) {
    return 1;
  }
  return v;
}

// Lower bound first, then upper (a reversed range gives its upper end).
long double ClampTo(long double v, long double low, long double high) {
  if (v < low) {
    v = low;
  }
  if (v > high) {
    v = high;
  }
  return v;
}

uint32_t Channel(long double v) {
  return static_cast<uint32_t>(RoundHalfEven(Clamp01(v) * 255));
}

uint32_t GreyColor(long double v) {
  return Channel(v) * 0x010101u;
}

// CMYK to RGB without the polynomial: each ink added to black, capped at full coverage.
void PlainCmykToRgb(long double c, long double m, long double y, long double k, long double& r,
                    long double& g, long double& b) {
  r = 1 - std::min<long double>(1, k + c * (1 - k));
  g = 1 - std::min<long double>(1, k + m * (1 - k));
  b = 1 - std::min<long double>(1, k + y * (1 - k));
}

TPDFName* NameOf(TPDFObject* object) {
  return PDFCast<TPDFName>(ResolveReference(object));
}

// An array item (resolved) read as numbers: all items must be numbers and the count must match.
bool ReadNumberArray(TPDFObject* object, size_t count, double* values) {
  const auto* array = PDFCast<TPDFArray>(ResolveReference(object));
  if (array == nullptr || static_cast<size_t>(array->Count()) != count) {
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    const auto* number =
        PDFCast<TPDFNumeric>(ResolveReference(array->ItemAt(static_cast<int32_t>(i))));
    if (number == nullptr) {
      return false;
    }
    values[i] = number->Value();
  }
  return true;
}

}  // namespace

uint32_t PackDeviceColor(long double r, long double g, long double b) {
  return Channel(r) + 256 * Channel(g) + 65536 * Channel(b);
}

ByteString IccBasedAlternate(const TPDFArray& space) {
  const auto* profile = PDFCast<TPDFStream>(ResolveReference(space.ItemAt(1)));
  if (profile == nullptr) {
    return {};
  }
  if (const auto* alternate = PDFCast<TPDFName>(profile->Dictionary().Get("Alternate", true))) {
    return alternate->Value();
  }
  switch (profile->Dictionary().GetInteger("N", 0)) {
    case 1:
      return "DeviceGray";
    case 3:
      return "DeviceRGB";
    case 4:
      return "DeviceCMYK";
    default:
      return {};
  }
}

TColourFamily ColourFamilyOfName(ByteView name, bool abbreviations) {
  static constexpr struct {
    ByteView name;
    TColourFamily family;
  } kFamilies[] = {
      {"DeviceGray", TColourFamily::DeviceGray}, {"DeviceRGB", TColourFamily::DeviceRGB},
      {"DeviceCMYK", TColourFamily::DeviceCMYK}, {"CalGray", TColourFamily::CalGray},
      {"CalRGB", TColourFamily::CalRGB},         {"Lab", TColourFamily::Lab},
      {"ICCBased", TColourFamily::ICCBased},     {"Indexed", TColourFamily::Indexed},
      {"Separation", TColourFamily::Separation}, {"DeviceN", TColourFamily::DeviceN},
      {"Pattern", TColourFamily::Pattern},
  };
  static constexpr struct {
    ByteView abbreviation;
    TColourFamily family;
  } kAbbreviations[] = {
      {"G", TColourFamily::DeviceGray},
      {"RGB", TColourFamily::DeviceRGB},
      {"CMYK", TColourFamily::DeviceCMYK},
      {"I", TColourFamily::Indexed},
  };
  for (const auto& entry : kFamilies) {
    if (entry.name == name) {
      return entry.family;
    }
  }
  if (abbreviations) {
    for (const auto& entry : kAbbreviations) {
      if (entry.abbreviation == name) {
        return entry.family;
      }
    }
  }
  return TColourFamily::Unknown;
}

TPDFColourSpace& PlainColourSpace(TColourFamily family) {
  static const std::array<std::unique_ptr<TPDFColourSpace>, 12> spaces = [] {
    std::array<std::unique_ptr<TPDFColourSpace>, 12> made;
    for (size_t i = 0; i < made.size(); ++i) {
      made[i] = std::make_unique<TPDFColourSpace>(static_cast<TColourFamily>(i));
    }
    return made;
  }();
  return *spaces[static_cast<size_t>(family)];
}

std::unique_ptr<TPDFColourSpace> LoadColourSpace(TPDFObject* space, TPDFColorManager& manager,
                                                 bool abbreviations, int32_t depth) {
  space = ResolveReference(space);
  if (const auto* name = PDFCast<TPDFName>(space)) {
    return std::make_unique<TPDFColourSpace>(ColourFamilyOfName(name->Value(), abbreviations));
  }
  const auto* array = PDFCast<TPDFArray>(space);
  if (array == nullptr || depth >= kMaxColourSpaceDepth) {
    return nullptr;
  }
  const TPDFName* first = NameOf(array->ItemAt(0));
  if (first == nullptr) {
    return nullptr;
  }
  switch (const TColourFamily family = ColourFamilyOfName(first->Value(), abbreviations)) {
    case TColourFamily::Lab: {
      auto lab = std::make_unique<TPDFLabColorSpace>();
      lab->Load(*array);
      return lab;
    }
    case TColourFamily::Separation: {
      auto separation = std::make_unique<TPDFSeparationColorSpace>(manager);
      separation->Load(*array);
      return separation;
    }
    case TColourFamily::DeviceN: {
      auto deviceN = std::make_unique<TPDFDeviceNColorSpace>(manager);
      deviceN->Load(*array);
      return deviceN;
    }
    case TColourFamily::ICCBased:
      return std::make_unique<TPDFICCBasedColourSpace>(*array);
    case TColourFamily::Indexed:
      return std::make_unique<TPDFIndexedColourSpace>(*array, manager, abbreviations, depth);
    default:
      return std::make_unique<TPDFColourSpace>(family);
  }
}

TPDFICCBasedColourSpace::TPDFICCBasedColourSpace(const TPDFArray& array)
    : TPDFColourSpace(TColourFamily::ICCBased),
      alternateName_(IccBasedAlternate(array)),
      alternateFamily_(ColourFamilyOfName(alternateName_)) {}

TPDFIndexedColourSpace::TPDFIndexedColourSpace(const TPDFArray& array, TPDFColorManager& manager,
                                               bool abbreviations, int32_t depth)
    : TPDFColourSpace(TColourFamily::Indexed),
      base_(LoadColourSpace(array.ItemAt(1), manager, abbreviations, depth + 1)) {
  const auto* hival = PDFCast<TPDFNumeric>(ResolveReference(array.ItemAt(2)));
  hival_ = hival == nullptr ? -1 : hival->IntValue();
  TPDFObject* lookup = ResolveReference(array.ItemAt(3));
  if (const auto* text = PDFCast<TPDFString>(lookup)) {
    lookup_ = text->Value();
  } else if (const auto* stream = PDFCast<TPDFStream>(lookup)) {
    lookup_ = DecodeStreamFilters(*stream);
  }
}

// ---------------------------------------------------------------------------------------------
// Colour manager

void TPDFSimpleColorManager::CmykToRgb(double cIn, double mIn, double yIn, double kIn, double& r,
                                       double& g, double& b) {
  const long double c = cIn;
  const long double m = mIn;
  const long double y = yIn;
  const long double k = kIn;
  if (!polynomialCmyk_) {
    long double rr = 0;
    long double gg = 0;
    long double bb = 0;
    PlainCmykToRgb(c, m, y, k, rr, gg, bb);
    r = static_cast<double>(rr);
    g = static_cast<double>(gg);
    b = static_cast<double>(bb);
    return;
  }
  // Multilinear interpolation between the 16 corner colours of the CMYK cube, expanded into a
  // polynomial with four-decimal coefficients; terms are summed left to right as written so
  // that every rounding step is the same on every run.
  r = static_cast<double>(1 - c - 0.8627L * k - 0.0745L * m + 0.2549L * c * m + 0.8627L * c * k +
                          0.0784L * k * m - 0.0275L * k * y + 0.0039L * m * y -
                          0.2588L * c * k * m + 0.0275L * c * k * y + 0.0275L * c * m * y +
                          0.0157L * k * m * y - 0.0471L * c * k * m * y);
  g = static_cast<double>(1 - m - 0.8784L * k - 0.051L * y - 0.3216L * c + 0.2588L * c * k +
                          0.5138L * c * m + 0.8784L * k * m + 0.0236L * c * y + 0.0314L * k * y +
                          0.1608L * m * y - 0.451L * c * k * m + 0.0117L * c * k * y -
                          0.1137L * c * m * y - 0.1412L * k * m * y + 0.0784L * c * k * m * y);
  b = static_cast<double>(1 - y - 0.8745L * k - 0.451L * m - 0.0627L * c + 0.0784L * c * k +
                          0.0862L * c * m + 0.3255L * k * m + 0.5176L * c * y + 0.8745L * k * y +
                          0.451L * m * y - 0.0941L * c * k * m - 0.5333L * c * k * y -
                          0.3176L * c * m * y - 0.3255L * k * m * y + 0.3255L * c * k * m * y);
}

uint32_t TPDFSimpleColorManager::RgbToColor(double r, double g, double b) {
  return PackDeviceColor(r, g, b);
}

void TPDFSimpleColorManager::LabToRgb(double lIn, double aIn, double bIn, double& r, double& g,
                                      double& b) {
  const long double l = ClampTo(lIn, 0, 100);
  const long double aStar = ClampTo(aIn, aMin_, aMax_);
  const long double bStar = ClampTo(bIn, bMin_, bMax_);
  const long double fy = (l + 16) / 116;
  const long double fx = fy + aStar / 500;
  const long double fz = fy - bStar / 200;
  // Inverse of the CIE L*a*b* companding function.
  const auto inverse = [](long double t) -> long double {
    if (t >= 6.0L / 29) {
      return t * t * t;
    }
    return (t - 4.0L / 29) * 108 / 841;
  };
  const long double x = whiteX_ * inverse(fx);
  const long double yy = whiteY_ * inverse(fy);
  const long double z = whiteZ_ * inverse(fz);
  // XYZ to linear sRGB, then the sRGB transfer curve.
  const long double linear[3] = {
      2.0416L * x - 0.565L * yy - 0.3447L * z,
      -0.9692L * x + 1.876L * yy + 0.0416L * z,
      0.0134L * x - 0.1184L * yy + 1.0152L * z,
  };
  long double encoded[3];
  for (int i = 0; i < 3; ++i) {
    const long double v = linear[i];
    const long double e = v <= 0.0031308L ? 12.92L * v : 1.055L * std::pow(v, 1 / 2.4L) - 0.055L;
    encoded[i] = Clamp01(e);
  }
  r = static_cast<double>(encoded[0]);
  g = static_cast<double>(encoded[1]);
  b = static_cast<double>(encoded[2]);
}

void TPDFSimpleColorManager::SetWhitePoint(double x, double y, double z) {
  whiteX_ = x;
  whiteY_ = y;
  whiteZ_ = z;
}

void TPDFSimpleColorManager::SetRanges(double aMin, double aMax, double bMin, double bMax) {
  aMin_ = aMin;
  aMax_ = aMax;
  bMin_ = bMin;
  bMax_ = bMax;
}

// ---------------------------------------------------------------------------------------------
// Lab colour space

void TPDFLabColorSpace::Load(const TPDFArray& array) {
  const auto* dictionary = PDFCast<TPDFDictionary>(ResolveReference(array.ItemAt(1)));
  if (dictionary == nullptr) {
    return;
  }
  double white[3];
  if (ReadNumberArray(dictionary->Get("WhitePoint", false), 3, white)) {
    whiteX_ = white[0];
    whiteY_ = white[1];
    whiteZ_ = white[2];
  }
  double range[4];
  if (ReadNumberArray(dictionary->Get("Range", false), 4, range)) {
    aMin_ = range[0];
    aMax_ = range[1];
    bMin_ = range[2];
    bMax_ = range[3];
  }
}

uint32_t TPDFLabColorSpace::ComputeColor(TPDFColorManager& manager, double l, double a,
                                         double b) const {
  // The space's own /WhitePoint is not used: conversion is always relative to D65.
  manager.SetWhitePoint(0.9505, 1.0, 1.089);
  manager.SetRanges(aMin_, aMax_, bMin_, bMax_);
  double r = 0;
  double g = 0;
  double blue = 0;
  manager.LabToRgb(l, a, b, r, g, blue);
  return manager.RgbToColor(r, g, blue);
}

// ---------------------------------------------------------------------------------------------
// Separation and DeviceN

TPDFTintColorSpace::TPDFTintColorSpace(TColourFamily family, TPDFColorManager& manager)
    : TPDFColourSpace(family), manager_(&manager) {}

TPDFTintColorSpace::~TPDFTintColorSpace() = default;

void TPDFTintColorSpace::LoadAlternateAndTransform(const TPDFArray& array) {
  TPDFObject* alternate = ResolveReference(array.ItemAt(2));
  if (const auto* name = PDFCast<TPDFName>(alternate)) {
    alternateName_ = name->Value();
  } else if (const auto* family = PDFCast<TPDFArray>(alternate)) {
    if (const TPDFName* first = NameOf(family->ItemAt(0))) {
      alternateName_ = first->Value();
    }
    if (alternateName_ == "ICCBased") {
      if (const auto* profile = PDFCast<TPDFStream>(ResolveReference(family->ItemAt(1)))) {
        if (const TPDFName* alternateOfProfile =
                NameOf(profile->Dictionary().Get("Alternate", false))) {
          alternateName_ = alternateOfProfile->Value();
        } else {
          switch (profile->Dictionary().GetInteger("N", 0)) {
            case 1:
              alternateName_ = "DeviceGray";
              break;
            case 3:
              alternateName_ = "DeviceRGB";
              break;
            case 4:
              alternateName_ = "DeviceCMYK";
              break;
            default:
              break;
          }
        }
      }
    } else if (alternateName_ == "Lab" && family->Count() >= 2) {
      labAlternate_ = std::make_unique<TPDFLabColorSpace>();
      labAlternate_->Load(*family);
    }
  }
  alternate_ = TAlternate::Other;
  if (alternateName_ == "DeviceCMYK") {
    alternate_ = TAlternate::Cmyk;
  } else if (alternateName_ == "DeviceRGB" || alternateName_ == "CalRGB" ||
             alternateName_ == "ICCBased") {
    alternate_ = TAlternate::Rgb;
  } else if (alternateName_ == "Lab") {
    alternate_ = TAlternate::Lab;
  } else if (alternateName_ == "DeviceGray") {
    alternate_ = TAlternate::Gray;
  }
  tintTransform_ = CreatePDFFunction(ResolveReference(array.ItemAt(3)));
}

uint32_t TPDFTintColorSpace::ColorOfOutputs(const std::vector<double>& outputs,
                                            bool plainCmyk) const {
  if (outputs.size() == 4 && alternate_ == TAlternate::Cmyk) {
    if (plainCmyk) {
      // The channels are 64-bit reals before scaling, as the manager's conversion gives them.
      long double r = 0;
      long double g = 0;
      long double b = 0;
      PlainCmykToRgb(outputs[0], outputs[1], outputs[2], outputs[3], r, g, b);
      return PackDeviceColor(static_cast<double>(r), static_cast<double>(g),
                             static_cast<double>(b));
    }
    double r = 0;
    double g = 0;
    double b = 0;
    manager_->CmykToRgb(outputs[0], outputs[1], outputs[2], outputs[3], r, g, b);
    return manager_->RgbToColor(r, g, b);
  }
  if (outputs.size() == 3 && alternate_ == TAlternate::Rgb) {
    return PackDeviceColor(outputs[0], outputs[1], outputs[2]);
  }
  if (outputs.size() == 3 && alternate_ == TAlternate::Lab) {
    // Converted with whatever white point and ranges the manager holds from the last Lab
    // conversion; the alternate's own /Range is not applied.
    double r = 0;
    double g = 0;
    double b = 0;
    manager_->LabToRgb(outputs[0], outputs[1], outputs[2], r, g, b);
    return manager_->RgbToColor(r, g, b);
  }
  if (outputs.size() == 1 && alternate_ == TAlternate::Gray) {
    return GreyColor(outputs[0]);
  }
  // Any other alternate, or a transform with the wrong number of outputs, paints black.
  return 0;
}

void TPDFTintColorSpace::SetCurrent(uint32_t color) {
  currentColor_ = color;
}

void TPDFSeparationColorSpace::Load(const TPDFArray& array) {
  if (const TPDFName* colorant = NameOf(array.ItemAt(1))) {
    colorantName_ = colorant->Value();
  }
  LoadAlternateAndTransform(array);
}

uint32_t TPDFSeparationColorSpace::ComputeColor(double tint) {
  if (std::isnan(tint)) {
    tint = 0;  // keeps the ordered cache well-formed
  }
  if (const auto cached = cache_.find(tint); cached != cache_.end()) {
    SetCurrent(cached->second);
    return currentColor_;
  }
  uint32_t color = 0;
  if (tintTransform_ != nullptr && tintTransform_->InputCount() == 1) {
    std::vector<double> inputs{tint};
    std::vector<double> outputs;
    tintTransform_->Evaluate(inputs, outputs);
    color = ColorOfOutputs(outputs, false);
  }
  if (cache_.size() < kMaxCacheEntries) {
    cache_.emplace(tint, color);
  }
  SetCurrent(color);
  return color;
}

void TPDFDeviceNColorSpace::Load(const TPDFArray& array) {
  colorantNames_.assign(1, '[');
  if (const auto* names = PDFCast<TPDFArray>(ResolveReference(array.ItemAt(1)))) {
    colorantCount_ = names->Count();
    for (int32_t i = 0; i < names->Count(); ++i) {
      if (i > 0) {
        colorantNames_ += ',';
      }
      if (const TPDFName* name = NameOf(names->ItemAt(i))) {
        colorantNames_ += name->Value();
      }
    }
  }
  colorantNames_ += ']';
  LoadAlternateAndTransform(array);
}

uint32_t TPDFDeviceNColorSpace::ComputeColor(const std::vector<double>& components) {
  // Keyed by what the components' three-decimal texts are, not by their exact values.
  key_.clear();
  for (double component : components) {
    AppendNumberTextKey(component, 3, key_);
  }
  TColourCache::TPlace place;
  if (const std::optional<uint32_t> cached = cache_.Find(key_, place)) {
    SetCurrent(*cached);
    return currentColor_;
  }
  uint32_t color = 0;
  if (tintTransform_ != nullptr &&
      static_cast<size_t>(tintTransform_->InputCount()) == components.size()) {
    inputs_.assign(components.begin(), components.end());
    tintTransform_->Evaluate(inputs_, outputs_);
    color = ColorOfOutputs(outputs_, true);
  }
  cache_.Insert(key_, place, color);
  SetCurrent(color);
  return color;
}
