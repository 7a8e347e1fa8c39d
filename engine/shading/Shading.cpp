// Shading colours and the shadings drawn from functions: function-based (type 1), axial (type 2)
// and radial (type 3). The meshes are read in ShadingMesh.cpp.
#include "shading/Shading.h"

#include <algorithm>
#include <cmath>

#include "colour/ColourSpaces.h"
#include "colour/Functions.h"
#include "objects/Objects.h"

namespace {

// The numbers of an array entry (references resolved); empty unless every item is a finite
// number.
std::vector<double> Numbers(const TPDFDictionary& dictionary, ByteView key) {
  // Callers test the size of the result, so one bad item makes the whole entry count as absent.
  std::vector<double> values;
  const auto* array = PDFCast<TPDFArray>(dictionary.Get(key, true));
  if (array == nullptr) {
    return values;
  }
  for (int32_t i = 0; i < array->Count(); ++i) {
    const auto* number = PDFCast<TPDFNumeric>(ResolveReference(array->ItemAt(i)));
    if (number == nullptr || !std::isfinite(number->Value())) {
      return {};
    }
    values.push_back(number->Value());
  }
  return values;
}

// Components of a colour in `space`; 0 for spaces that cannot colour a shading.
int32_t ComponentsOf(const TPDFColourSpace& space) {
  // The Cal spaces count as their device families, and an ICCBased space counts as its alternate.
  // Indexed and Separation take one number each: an index and a tint. Pattern, and any other
  // family, gives 0, which makes Load fail.
  switch (space.Family()) {
    case TColourFamily::DeviceGray:
    case TColourFamily::CalGray:
      return 1;
    case TColourFamily::DeviceRGB:
    case TColourFamily::CalRGB:
      return 3;
    case TColourFamily::DeviceCMYK:
      return 4;
    case TColourFamily::DeviceN: {
      // A family named without its array has no parameters: no colorants, no profile.
      const auto* deviceN = dynamic_cast<const TPDFDeviceNColorSpace*>(&space);
      return deviceN == nullptr ? 0 : deviceN->ColorantCount();
    }
    case TColourFamily::ICCBased: {
      const auto* icc = dynamic_cast<const TPDFICCBasedColourSpace*>(&space);
      // An alternate outside the three device families gives 0, and the shading is rejected.
      switch (icc == nullptr ? TColourFamily::Unknown : icc->AlternateFamily()) {
        case TColourFamily::DeviceGray:
          return 1;
        case TColourFamily::DeviceRGB:
          return 3;
        case TColourFamily::DeviceCMYK:
          return 4;
        default:
          return 0;
      }
    }
    case TColourFamily::Separation:
      return dynamic_cast<const TPDFSeparationColorSpace*>(&space) == nullptr ? 0 : 1;
    case TColourFamily::Indexed:
      return dynamic_cast<const TPDFIndexedColourSpace*>(&space) == nullptr ? 0 : 1;
    case TColourFamily::Lab:
      return dynamic_cast<const TPDFLabColorSpace*>(&space) == nullptr ? 0 : 3;
    default:
      return 0;
  }
}

// A device colour from components of a device family, as the content interpreter sets a fill
// colour: grey packs directly, RGB and CMYK go through the colour manager.
uint32_t DeviceColour(TColourFamily family, std::span<const double> c, TPDFColorManager& manager) {
  // Returns 0 (black) when the family is not a device family or there are too few components. Grey
  // is packed without going through the manager.
  if (family == TColourFamily::DeviceGray && c.size() >= 1) {
    return PackDeviceColor(c[0], c[0], c[0]);
  }
  if (family == TColourFamily::DeviceRGB && c.size() >= 3) {
    return manager.RgbToColor(c[0], c[1], c[2]);
  }
  if (family == TColourFamily::DeviceCMYK && c.size() >= 4) {
    double r = 0, g = 0, b = 0;
    manager.CmykToRgb(c[0], c[1], c[2], c[3], r, g, b);
    return manager.RgbToColor(r, g, b);
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Colours

TShadingColours::TShadingColours() = default;
TShadingColours::~TShadingColours() = default;

bool TShadingColours::Load(const TPDFDictionary& shading, TPDFColorManager& manager,
                           int32_t inputs) {
  // The manager is stored before anything else so that ConvertComponents can use it later,
  // including for /Background.
  manager_ = &manager;
  space_ = LoadColourSpace(shading.Get("ColorSpace", true), manager);
  if (space_ == nullptr) {
    return false;
  }
  components_ = ComponentsOf(*space_);
  if (components_ <= 0 || components_ > 32) {
    return false;
  }
  TPDFObject* function = shading.Get("Function", true);
  // A missing /Function is accepted here. The axial, radial and function-based loaders reject it
  // themselves through HasFunction, while the components themselves serve as colours.
  if (function == nullptr) {
    return true;
  }
  if (const auto* array = PDFCast<TPDFArray>(function)) {
    // n functions of one output each, one per component.
    if (array->Count() != components_) {
      return false;
    }
    for (int32_t i = 0; i < array->Count(); ++i) {
      auto one = CreatePDFFunction(ResolveReference(array->ItemAt(i)));
      // Each function must take the shading's input count. An OutputCount of 0 (undeclared)
      // passes, and only its first output is used.
      if (one == nullptr || one->InputCount() != inputs || one->OutputCount() > 1) {
        return false;
      }
      functions_.push_back(std::move(one));
    }
    return true;
  }
  auto one = CreatePDFFunction(function);
  // A function whose /Range gives another number of outputs than the space has components
  // cannot colour it; one without a declared count is taken at its word when evaluated.
  if (one == nullptr || one->InputCount() != inputs ||
      (one->OutputCount() > 0 && one->OutputCount() != components_)) {
    return false;
  }
  functions_.push_back(std::move(one));
  return true;
}

// Without a function, the values are already colour components. The buffers inputs_, outputs_ and
// scratch_ are members, so repeated calls reuse their storage.
uint32_t TShadingColours::Colour(std::span<const double> values) {
  if (functions_.empty()) {
    return ConvertComponents(values);
  }
  // Zero-filled, so that a function giving too few outputs leaves the rest at 0. For example, a
  // CMYK space with a three-output function draws with K = 0. Surplus outputs are cut by the
  // copy_n.
  scratch_.assign(static_cast<size_t>(components_), 0.0);
  if (functions_.size() == 1) {
    inputs_.assign(values.begin(), values.end());
    functions_[0]->Evaluate(inputs_, outputs_);
    std::copy_n(outputs_.begin(), std::min(outputs_.size(), scratch_.size()), scratch_.begin());
  } else {
    for (size_t i = 0; i < functions_.size(); ++i) {
      inputs_.assign(values.begin(), values.end());
      functions_[i]->Evaluate(inputs_, outputs_);
      scratch_[i] = outputs_.empty() ? 0.0 : outputs_[0];
    }
  }
  return ConvertComponents(scratch_);
}

uint32_t TShadingColours::ConvertComponents(std::span<const double> c) {
  TPDFColourSpace& space = *space_;
  switch (space.Family()) {
    case TColourFamily::DeviceGray:
    case TColourFamily::CalGray:
      // CalGray and CalRGB are converted as their device families; their calibration is not
      // applied.
      return DeviceColour(TColourFamily::DeviceGray, c, *manager_);
    case TColourFamily::DeviceRGB:
    case TColourFamily::CalRGB:
      return DeviceColour(TColourFamily::DeviceRGB, c, *manager_);
    case TColourFamily::DeviceCMYK:
      return DeviceColour(TColourFamily::DeviceCMYK, c, *manager_);
    case TColourFamily::ICCBased:
      // The profile is not applied: its alternate converts.
      if (const auto* icc = dynamic_cast<const TPDFICCBasedColourSpace*>(&space)) {
        // Alternates other than the device families make DeviceColour return 0.
        return DeviceColour(icc->AlternateFamily(), c, *manager_);
      }
      return 0;
    case TColourFamily::Lab:
      // Lab needs all three components; fewer gives black.
      if (const auto* lab = dynamic_cast<const TPDFLabColorSpace*>(&space); c.size() >= 3) {
        return lab == nullptr ? 0 : lab->ComputeColor(*manager_, c[0], c[1], c[2]);
      }
      return 0;
    case TColourFamily::Separation:
      if (auto* separation = dynamic_cast<TPDFSeparationColorSpace*>(&space); !c.empty()) {
        return separation == nullptr ? 0 : separation->ComputeColor(c[0]);
      }
      return 0;
    case TColourFamily::DeviceN:
      if (auto* deviceN = dynamic_cast<TPDFDeviceNColorSpace*>(&space)) {
        return deviceN->ComputeColor(std::vector<double>(c.begin(), c.end()));
      }
      return 0;
    case TColourFamily::Indexed: {
      // An index into the lookup table, whose entries are components of a device base space.
      const auto* indexedSpace = dynamic_cast<const TPDFIndexedColourSpace*>(&space);
      if (indexedSpace == nullptr) {
        return 0;
      }
      const TPDFIndexedColourSpace& indexed = *indexedSpace;
      const TPDFColourSpace* base = indexed.Base();
      // A negative Hival means an empty table. A non-finite index is rejected before it reaches
      // round and clamp.
      if (c.empty() || base == nullptr || indexed.Hival() < 0 || !std::isfinite(c[0])) {
        return 0;
      }
      TColourFamily family = base->Family();
      if (const auto* icc = dynamic_cast<const TPDFICCBasedColourSpace*>(base)) {
        family = icc->AlternateFamily();
      }
      // The bytes per lookup entry: one per component of the base family, or 0 for a base that is
      // not a device family.
      const int32_t n = family == TColourFamily::DeviceGray   ? 1
                        : family == TColourFamily::DeviceRGB  ? 3
                        : family == TColourFamily::DeviceCMYK ? 4
                                                              : 0;
      // The index is rounded and clamped. For example, 2.6 with Hival 3 gives entry 3. In RGB that
      // entry's bytes start at 9, so the table must hold at least 12 bytes.
      const auto index =
          static_cast<size_t>(std::clamp(std::round(c[0]), 0.0, double(indexed.Hival())));
      const ByteString& lookup = indexed.Lookup();
      // A table too short for the chosen entry gives black rather than a read past its end.
      if (n == 0 || (index + 1) * static_cast<size_t>(n) > lookup.size()) {
        return 0;
      }
      double base4[4] = {};
      for (int32_t i = 0; i < n; ++i) {
        // Each byte is scaled to 0..1, as device components are.
        base4[i] = static_cast<uint8_t>(lookup[index * static_cast<size_t>(n) + i]) / 255.0;
      }
      return DeviceColour(family, std::span<const double>(base4, static_cast<size_t>(n)),
                          *manager_);
    }
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Loading

TShading::TShading() = default;
TShading::~TShading() = default;

std::unique_ptr<TShading> TShading::Load(TPDFObject* object, TPDFColorManager& manager,
                                         const TShadingLimits& limits) {
  // For a stream the stream's dictionary is read. The object itself is kept, because the mesh
  // types read their data from the stream.
  object = ResolveReference(object);
  const TPDFDictionary* dictionary = PDFCast<TPDFDictionary>(object);
  if (const auto* stream = PDFCast<TPDFStream>(object)) {
    dictionary = &stream->Dictionary();
  }
  if (dictionary == nullptr) {
    return nullptr;
  }
  const auto* typeNumber = PDFCast<TPDFNumeric>(dictionary->Get("ShadingType", true));
  // ShadingType must be a whole number from 1 to 7; 2.5 or 8 rejects the shading.
  if (typeNumber == nullptr || typeNumber->Value() < 1 || typeNumber->Value() > 7 ||
      typeNumber->Value() != std::floor(typeNumber->Value())) {
    return nullptr;
  }
  auto shading = std::make_unique<TShading>();
  shading->type_ = static_cast<TShadingType>(typeNumber->IntValue());
  shading->colours_ = std::make_unique<TShadingColours>();
  // A function-based shading's functions take (x, y); all other types take a single t or, for
  // meshes, a single parametric value.
  const int32_t inputs = shading->type_ == TShadingType::FunctionBased ? 2 : 1;
  if (!shading->colours_->Load(*dictionary, manager, inputs)) {
    return nullptr;
  }
  // /BBox is ignored unless it has four numbers, and it is normalised like a pattern's box.
  if (const std::vector<double> box = Numbers(*dictionary, "BBox"); box.size() == 4) {
    shading->bbox_ = std::array<double, 4>{std::min(box[0], box[2]), std::min(box[1], box[3]),
                                           std::max(box[0], box[2]), std::max(box[1], box[3])};
  }
  // Function evaluation during stop sampling, and mesh decoding, throw EParvellError. Catching it
  // here keeps the promise that Load never throws.
  try {
    if (const std::vector<double> background = Numbers(*dictionary, "Background");
        !background.empty() &&
        background.size() == static_cast<size_t>(shading->colours_->ComponentCount())) {
      shading->background_ = shading->colours_->ConvertComponents(background);
    }
    bool loaded = false;
    switch (shading->type_) {
      case TShadingType::FunctionBased:
        loaded = shading->LoadFunctionBased(*dictionary);
        break;
      case TShadingType::Axial:
      case TShadingType::Radial:
        loaded = shading->LoadAxialRadial(*dictionary, limits);
        break;
      default:
        // Types 4 to 7 need stream data; a plain dictionary of a mesh type is rejected.
        loaded = object->Kind() == TPDFKind::Stream && shading->LoadMesh(*object, limits);
        break;
    }
    return loaded ? std::move(shading) : nullptr;
  } catch (const EParvellError&) {
    // A function that fails, or mesh data that cannot be decoded: the shading is not drawn.
    return nullptr;
  }
}

bool TShading::LoadAxialRadial(const TPDFDictionary& dictionary, const TShadingLimits& limits) {
  // Even intervals sampled before any is refined: enough to see a function that turns back.
  constexpr int32_t kFirstStops = 8;
  const std::vector<double> coords = Numbers(dictionary, "Coords");
  const size_t needed = type_ == TShadingType::Axial ? 4 : 6;
  // Axial and radial shadings need a function to map t to colours.
  if (coords.size() != needed || !colours_->HasFunction()) {
    return false;
  }
  std::copy(coords.begin(), coords.end(), coords_.begin());
  // A negative radius at either end rejects the shading.
  if (type_ == TShadingType::Radial && (coords_[2] < 0 || coords_[5] < 0)) {
    return false;
  }
  double t0 = 0;
  double t1 = 1;
  // Without a two-number /Domain, t runs from 0 to 1.
  if (const std::vector<double> domain = Numbers(dictionary, "Domain"); domain.size() == 2) {
    t0 = domain[0];
    t1 = domain[1];
  }
  if (const auto* extend = PDFCast<TPDFArray>(dictionary.Get("Extend", true));
      extend != nullptr && extend->Count() == 2) {
    for (int32_t i = 0; i < 2; ++i) {
      const auto* flag = PDFCast<TPDFBoolean>(ResolveReference(extend->ItemAt(i)));
      // Items that are not booleans read as false. An /Extend of another length leaves both ends
      // unextended.
      extend_[static_cast<size_t>(i)] = flag != nullptr && flag->Value();
    }
  }
  // The function sampled at stops: first at kFirstStops even intervals, then each interval is
  // halved (down to 1 / limits.stops of the domain) until the function at its quarter points is
  // within one step of every channel of the straight line between its ends. Gradients drawn
  // between the stops then differ from the function by at most that step.
  const auto colourAt = [&](double offset) {
    // Maps an offset in 0..1 onto the domain: with /Domain [2 4], offset 0.25 gives t = 2.5. Each
    // call adds its cost to work_.
    const double t = t0 + (t1 - t0) * offset;
    work_ += kColourWork;
    return colours_->Colour(std::span<const double>(&t, 1));
  };
  // With the default of 256 stops, intervals stop splitting at 1/256. A limit below 8 still allows
  // 1/8.
  const double finest = 1.0 / std::max(limits.stops, kFirstStops);
  const auto close = [](uint32_t a, uint32_t b, uint32_t middle, double f) {
    // Compares the red, green and blue bytes (red lowest) with a straight-line blend of the ends,
    // allowing a difference of one unit per channel.
    for (int shift = 0; shift < 24; shift += 8) {
      const double x = (a >> shift) & 0xFF;
      const double y = (b >> shift) & 0xFF;
      if (std::fabs(x + (y - x) * f - static_cast<double>((middle >> shift) & 0xFF)) > 1) {
        return false;
      }
    }
    return true;
  };
  // Refines [low, high] and appends its stops after `low`'s.
  const auto refine = [&](const auto& self, double low, uint32_t lowColour, double high,
                          uint32_t highColour) -> void {
    const double width = high - low;
    // An interval no wider than finest is accepted without sampling inside it.
    if (width > finest) {
      const uint32_t quarter = colourAt(low + width / 4);
      const uint32_t middle = colourAt(low + width / 2);
      const uint32_t threeQuarters = colourAt(low + 3 * width / 4);
      if (!close(lowColour, highColour, quarter, 0.25) ||
          !close(lowColour, highColour, middle, 0.5) ||
          !close(lowColour, highColour, threeQuarters, 0.75)) {
        // The left half is refined before the right, which keeps stops_ in increasing offset. Each
        // half reuses the middle colour already computed.
        self(self, low, lowColour, low + width / 2, middle);
        self(self, low + width / 2, middle, high, highColour);
        return;
      }
    }
    stops_.push_back({high, highColour});
  };
  // Stop 0 is pushed here, and each refine call appends only the stops above its low end. So
  // offsets run from 0 to 1, with at least nine stops before merging.
  uint32_t previous = colourAt(0);
  stops_.push_back({0, previous});
  for (int32_t i = 1; i <= kFirstStops; ++i) {
    const double offset = static_cast<double>(i) / kFirstStops;
    const uint32_t colour = colourAt(offset);
    refine(refine, static_cast<double>(i - 1) / kFirstStops, previous, offset, colour);
    previous = colour;
  }
  // Runs of one colour keep only their ends.
  std::vector<TShadingStop> kept;
  // Keeps the first and last stop of each run. Colours A A A B at 0, 0.1, 0.2, 0.3 become A at 0,
  // A at 0.2, B at 0.3, so at least two stops survive.
  for (size_t i = 0; i < stops_.size(); ++i) {
    if (kept.size() >= 2 && kept[kept.size() - 1].colour == stops_[i].colour &&
        kept[kept.size() - 2].colour == stops_[i].colour) {
      kept.back() = stops_[i];
    } else {
      kept.push_back(stops_[i]);
    }
  }
  stops_ = std::move(kept);
  return true;
}

bool TShading::LoadFunctionBased(const TPDFDictionary& dictionary) {
  // The colour of each point comes from the function, so there must be one.
  if (!colours_->HasFunction()) {
    return false;
  }
  // Without four numbers, the domain stays at its default of 0 1 0 1.
  if (const std::vector<double> domain = Numbers(dictionary, "Domain"); domain.size() == 4) {
    std::copy(domain.begin(), domain.end(), domain_.begin());
  }
  if (const std::vector<double> m = Numbers(dictionary, "Matrix"); m.size() == 6) {
    matrix_ = {m[0], m[1], m[2], m[3], m[4], m[5]};
  }
  return true;
}

TPDFPicture TShading::SampleFunction(int32_t width, int32_t height) {
  TPDFPicture picture;
  // A shading built without Load has no colours, and gets an empty picture.
  if (width <= 0 || height <= 0 || colours_ == nullptr) {
    return picture;
  }
  picture.width = width;
  picture.height = height;
  picture.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  double xy[2];
  for (int32_t row = 0; row < height; ++row) {
    // Samples at cell centres. With height 2 over y 0..1, the rows are sampled at 0.25 and 0.75.
    xy[1] = domain_[2] + (domain_[3] - domain_[2]) * (row + 0.5) / height;
    for (int32_t column = 0; column < width; ++column) {
      xy[0] = domain_[0] + (domain_[1] - domain_[0]) * (column + 0.5) / width;
      const uint32_t colour = colours_->Colour(xy);
      uint8_t* pixel = &picture.rgb[(static_cast<size_t>(row) * width + column) * 3];
      // The device colour holds red in its low byte, then green, then blue.
      pixel[0] = static_cast<uint8_t>(colour & 0xFF);
      pixel[1] = static_cast<uint8_t>((colour >> 8) & 0xFF);
      pixel[2] = static_cast<uint8_t>((colour >> 16) & 0xFF);
    }
  }
  // Work is charged once, after the loop; if Colour throws partway through, nothing is added.
  work_ += kColourWork * width * height;
  return picture;
}
