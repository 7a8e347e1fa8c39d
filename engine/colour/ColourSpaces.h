// Colour conversion: the colour manager (CMYK, Lab and RGB to device colours) and the colour space
// objects, one class per family, that the content interpreter and the image decoder load once per
// colour space and then hold.
//
// A device colour is red + 256 * green + 65536 * blue with 8 bits per channel. Which pixels are
// exactly grey decides a page's verdict, so every conversion here follows fixed formulas and
// rounds halves to even.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Base.h"
#include "colour/ColourCache.h"

class TPDFArray;
class TPDFFunction;
class TPDFObject;

// Packs three real channels as a device colour: each clamped to 0..1, times 255, rounded halves
// to even (127.5 -> 128, 0.5 -> 0).
uint32_t PackDeviceColor(long double r, long double g, long double b);

// The families of PDF colour spaces.
enum class TColourFamily : uint8_t {
  Unknown,  // a name or array that is no colour space
  DeviceGray,
  DeviceRGB,
  DeviceCMYK,
  CalGray,
  CalRGB,
  Lab,
  ICCBased,
  Indexed,
  Separation,
  DeviceN,
  Pattern,
};

// The family a colour space name stands for; with `abbreviations`, the short names inline images
// may use (G, RGB, CMYK, I) count too. Unknown for any other name.
TColourFamily ColourFamilyOfName(ByteView name, bool abbreviations = false);

// The space an [/ICCBased stream] colour space converts as: the profile's /Alternate name, else
// DeviceGray, DeviceRGB or DeviceCMYK by its /N. The profile itself is not applied, which keeps
// exact greys exact. Empty when the profile is missing or /N is none of 1, 3 and 4.
ByteString IccBasedAlternate(const TPDFArray& space);

// Converts CMYK and Lab to RGB and RGB to device colours. Lab conversion reads a white point and
// a and b ranges that the caller sets before each conversion. Owned by the renderer (or by an
// image decoder working alone) and shared, not owned, by colour spaces and images.
class TPDFColorManager {
 public:
  virtual ~TPDFColorManager() = default;
  virtual void CmykToRgb(double c, double m, double y, double k, double& r, double& g,
                         double& b) = 0;
  virtual uint32_t RgbToColor(double r, double g, double b) = 0;
  virtual void LabToRgb(double l, double a, double bStar, double& r, double& g, double& b) = 0;
  virtual void SetWhitePoint(double x, double y, double z) = 0;
  virtual void SetRanges(double aMin, double aMax, double bMin, double bMax) = 0;
};

// The colour manager of the engine: CMYK by the multilinear interpolation between the 16 corner
// colours of the CMYK cube (the polynomial switch is always on), evaluated in extended
// precision; Lab through CIE XYZ into sRGB.
class TPDFSimpleColorManager : public TPDFColorManager {
 public:
  void CmykToRgb(double c, double m, double y, double k, double& r, double& g, double& b) override;
  uint32_t RgbToColor(double r, double g, double b) override;
  void LabToRgb(double l, double a, double bStar, double& r, double& g, double& b) override;
  void SetWhitePoint(double x, double y, double z) override;
  void SetRanges(double aMin, double aMax, double bMin, double bMax) override;

  void SetPolynomialCmyk(bool on) { polynomialCmyk_ = on; }

 private:
  double whiteX_ = 0.9505;
  double whiteY_ = 1.0;
  double whiteZ_ = 1.089;
  double aMin_ = -128;
  double aMax_ = 127;
  double bMin_ = -128;
  double bMax_ = 127;
  bool polynomialCmyk_ = true;
};

// A colour space: its family and, in the subclasses, the parameters of its array. A space given by
// a name alone (or a family without parameters, such as DeviceRGB or CalRGB) is a plain
// TPDFColourSpace. Owned by whoever loaded it; never throws.
class TPDFColourSpace {
 public:
  explicit TPDFColourSpace(TColourFamily family) : family_(family) {}
  virtual ~TPDFColourSpace() = default;
  TPDFColourSpace(const TPDFColourSpace&) = delete;
  TPDFColourSpace& operator=(const TPDFColourSpace&) = delete;

  TColourFamily Family() const { return family_; }

 private:
  TColourFamily family_;
};

// The shared space of a family without parameters (DeviceGray, DeviceRGB, DeviceCMYK, Unknown,
// ...), built on first use and kept for the life of the program.
TPDFColourSpace& PlainColourSpace(TColourFamily family);

// Indexed spaces nest only one level in valid files (the base cannot be Indexed); this bounds the
// recursion of hostile arrays whose base refers back to the array.
inline constexpr int32_t kMaxColourSpaceDepth = 4;

// Loads a colour space given as a name or an array (references resolved): a name gives a plain
// space of its family; an array gives an object of its family with its parameters read (Lab,
// ICCBased, Indexed, Separation, DeviceN), or a plain space for the families without parameters
// that matter here. nullptr for anything else: no name or array, an array whose first item is no
// name, or nesting past kMaxColourSpaceDepth. Tint spaces convert through `manager` (not owned,
// must outlive the space). Never throws.
std::unique_ptr<TPDFColourSpace> LoadColourSpace(TPDFObject* space, TPDFColorManager& manager,
                                                 bool abbreviations = false, int32_t depth = 0);

// An [/ICCBased stream] space, which converts as its alternate: the profile's /Alternate name, else
// DeviceGray, DeviceRGB or DeviceCMYK by its /N (IccBasedAlternate).
class TPDFICCBasedColourSpace : public TPDFColourSpace {
 public:
  explicit TPDFICCBasedColourSpace(const TPDFArray& array);
  // The alternate's name; empty when the profile is missing or gives none.
  const ByteString& AlternateName() const { return alternateName_; }
  TColourFamily AlternateFamily() const { return alternateFamily_; }

 private:
  ByteString alternateName_;
  TColourFamily alternateFamily_ = TColourFamily::Unknown;
};

// An [/Indexed base hival lookup] space: the base space (owned; nullptr when it cannot be loaded),
// the highest index (-1 when missing) and the lookup table's bytes.
class TPDFIndexedColourSpace : public TPDFColourSpace {
 public:
  TPDFIndexedColourSpace(const TPDFArray& array, TPDFColorManager& manager, bool abbreviations,
                         int32_t depth);
  const TPDFColourSpace* Base() const { return base_.get(); }
  TColourFamily BaseFamily() const {
    return base_ == nullptr ? TColourFamily::Unknown : base_->Family();
  }
  int32_t Hival() const { return hival_; }
  const ByteString& Lookup() const { return lookup_; }

 private:
  std::unique_ptr<TPDFColourSpace> base_;
  int32_t hival_ = -1;
  ByteString lookup_;
};

// A Lab colour space: its /WhitePoint (kept, but conversion always uses the D65 white point)
// and its /Range for a* and b*. Owned by whoever loaded it (renderer, image decoder, or a
// Separation or DeviceN space as its alternate).
class TPDFLabColorSpace : public TPDFColourSpace {
 public:
  TPDFLabColorSpace() : TPDFColourSpace(TColourFamily::Lab) {}
  // Reads /WhitePoint (three numbers) and /Range (four numbers) from the dictionary that is
  // item 1 of the colour space array. Never throws.
  void Load(const TPDFArray& array);
  // Sets the manager's white point to the default and its ranges to this space's, then converts.
  uint32_t ComputeColor(TPDFColorManager& manager, double l, double a, double b) const;

  double WhiteX() const { return whiteX_; }
  double WhiteY() const { return whiteY_; }
  double WhiteZ() const { return whiteZ_; }
  double AMin() const { return aMin_; }
  double AMax() const { return aMax_; }
  double BMin() const { return bMin_; }
  double BMax() const { return bMax_; }

 private:
  double whiteX_ = 0;
  double whiteY_ = 0;
  double whiteZ_ = 0;
  double aMin_ = -100;
  double aMax_ = 100;
  double bMin_ = -100;
  double bMax_ = 100;
};

// What Separation and DeviceN spaces share: the alternate space, the tint transform (owned),
// the colour manager (not owned) and the result of the last computation. ComputeColor throws
// EParvellError when the tint transform fails; the failure ends the interpretation run that asked
// for the colour.
class TPDFTintColorSpace : public TPDFColourSpace {
 public:
  TPDFTintColorSpace(TColourFamily family, TPDFColorManager& manager);
  virtual ~TPDFTintColorSpace();
  TPDFTintColorSpace(const TPDFTintColorSpace&) = delete;
  TPDFTintColorSpace& operator=(const TPDFTintColorSpace&) = delete;

  // The name of the alternate space ("DeviceCMYK", "DeviceRGB", "Lab", ...), empty when none.
  const ByteString& AlternateName() const { return alternateName_; }
  const TPDFLabColorSpace* LabAlternate() const { return labAlternate_.get(); }
  const TPDFFunction* TintTransform() const { return tintTransform_.get(); }
  uint32_t CurrentColor() const { return currentColor_; }

  // A cache stops growing at this many entries; later colours are computed every time.
  static constexpr size_t kMaxCacheEntries = 65536;

 protected:
  // Reads the alternate space (item 2) and the tint transform (item 3) of the array.
  void LoadAlternateAndTransform(const TPDFArray& array);
  // The device colour of the tint transform's outputs in the alternate space; with plainCmyk a
  // CMYK alternate converts by 1 - min(1, k + c (1 - k)) instead of the manager's polynomial.
  uint32_t ColorOfOutputs(const std::vector<double>& outputs, bool plainCmyk) const;
  void SetCurrent(uint32_t color);

  // The alternates ColorOfOutputs converts to, read from alternateName_ once.
  enum class TAlternate : uint8_t { Other, Cmyk, Rgb, Lab, Gray };

  TPDFColorManager* manager_;
  ByteString alternateName_;
  TAlternate alternate_ = TAlternate::Other;
  std::unique_ptr<TPDFLabColorSpace> labAlternate_;
  std::unique_ptr<TPDFFunction> tintTransform_;
  uint32_t currentColor_ = 0;
};

// A Separation colour space [/Separation name alternate tintTransform]: one tint per colour.
class TPDFSeparationColorSpace : public TPDFTintColorSpace {
 public:
  explicit TPDFSeparationColorSpace(TPDFColorManager& manager)
      : TPDFTintColorSpace(TColourFamily::Separation, manager) {}
  void Load(const TPDFArray& array);
  // Sets the current colour for tint t and returns it.
  uint32_t ComputeColor(double tint);

  const ByteString& ColorantName() const { return colorantName_; }

 private:
  ByteString colorantName_;
  std::map<double, uint32_t> cache_;
};

// A DeviceN colour space [/DeviceN [names] alternate tintTransform]: one component per colorant.
// Its CMYK alternate converts by the plain formula 1 - min(1, k + c (1 - k)), not the
// polynomial, so C = M = Y = 0 gives exact greys.
class TPDFDeviceNColorSpace : public TPDFTintColorSpace {
 public:
  explicit TPDFDeviceNColorSpace(TPDFColorManager& manager)
      : TPDFTintColorSpace(TColourFamily::DeviceN, manager) {}
  void Load(const TPDFArray& array);
  // Sets the current colour for the components and returns it.
  uint32_t ComputeColor(const std::vector<double>& components);

  // The colorant names as one text "[Cyan,Magenta]".
  const ByteString& ColorantNames() const { return colorantNames_; }
  int32_t ColorantCount() const { return colorantCount_; }

 private:
  ByteString colorantNames_;
  int32_t colorantCount_ = 0;
  // Colours by their components written with three decimals: components of one text share the
  // colour first computed for them.
  TColourCache cache_{kMaxCacheEntries};
  // Reused by every computation: the key, and the transform's inputs and outputs.
  ByteString key_;
  std::vector<double> inputs_;
  std::vector<double> outputs_;
};
