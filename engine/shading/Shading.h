// Shadings (ISO 32000-1, 8.7.4.5): a shading dictionary or stream of any of the seven types read
// into values the render layer draws: axial and radial geometry with colour stops, Gouraud
// triangles and Coons or tensor-product patches with their corner colours, or, for a
// function-based shading, a sampler that paints a picture of its function. Every colour is
// already a device colour (red + 256 green + 65536 blue), converted through the shading's colour
// space and the colour manager as a fill colour is, so a shading whose components are equal
// everywhere holds only exact greys. Loading never throws: a shading that cannot be read, or
// whose function fails, is not loaded.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Base.h"
#include "canvas/Canvas.h"

class TPDFObject;
class TPDFDictionary;
class TPDFColorManager;
class TPDFColourSpace;
class TPDFFunction;

enum class TShadingType : uint8_t {
  FunctionBased = 1,
  Axial = 2,
  Radial = 3,
  FreeFormMesh = 4,
  LatticeMesh = 5,
  CoonsMesh = 6,
  TensorMesh = 7,
};

struct TShadingPoint {
  double x = 0;
  double y = 0;
};

// A colour at a position 0..1 along an axial or radial shading's domain.
struct TShadingStop {
  double offset = 0;
  uint32_t colour = 0;
};

// A Gouraud triangle: three vertices and their colours.
struct TShadingTriangle {
  std::array<TShadingPoint, 3> points;
  std::array<uint32_t, 3> colours{};
};

// A patch in the point order of its stream: points 0-11 run round the boundary from the first
// corner (0, 3, 6 and 9 are the corners, the others Bezier control points); a tensor-product
// patch adds its four inner control points 12-15 (next to corners 0, 3, 6 and 9). Colours belong
// to the corners in the same order.
struct TShadingPatch {
  std::array<TShadingPoint, 16> points;
  std::array<uint32_t, 4> colours{};
  bool hasInnerPoints = false;
};

// The four quarters of a patch (its u and v halved) as tensor-product patches, and the four
// triangles between a triangle's corners and the midpoints of its sides. Colours between the
// corners are interpolated channel by channel, so greys stay grey.
std::array<TShadingPatch, 4> SplitPatch(const TShadingPatch& patch);
std::array<TShadingTriangle, 4> SplitTriangle(const TShadingTriangle& triangle);

// Converts the colour components (or the function inputs) of a shading to device colours: the
// shading's /ColorSpace and, when present, its /Function (one function with n outputs or n
// functions with one output each). Owns the space and the functions; the colour manager is
// shared and must outlive it.
class TShadingColours {
 public:
  TShadingColours();
  ~TShadingColours();
  TShadingColours(const TShadingColours&) = delete;
  TShadingColours& operator=(const TShadingColours&) = delete;

  // Reads /ColorSpace and /Function of `shading`; false when the space is missing or cannot hold
  // a shading's colours (Pattern, an unknown family), or the functions do not take `inputs`
  // inputs or do not give as many outputs as the space has components.
  bool Load(const TPDFDictionary& shading, TPDFColorManager& manager, int32_t inputs);
  bool HasFunction() const { return !functions_.empty(); }
  // Components a colour has in the colour space.
  int32_t ComponentCount() const { return components_; }
  // The device colour of function inputs (with a function) or of colour components (without).
  // Throws EParvellError when a function fails.
  uint32_t Colour(std::span<const double> values);
  // The device colour of components in the colour space itself, whether or not there is a
  // function (as /Background gives them).
  uint32_t ConvertComponents(std::span<const double> components);

 private:
  std::unique_ptr<TPDFColourSpace> space_;
  TPDFColorManager* manager_ = nullptr;
  std::vector<std::unique_ptr<TPDFFunction>> functions_;
  int32_t components_ = 0;
  std::vector<double> inputs_;
  std::vector<double> outputs_;
  std::vector<double> scratch_;
};

// Limits that keep hostile shadings bounded.
struct TShadingLimits {
  // Colour stops sampled across an axial or radial shading's domain.
  int32_t stops = 256;
  // Triangles or patches kept from one mesh; the rest of a larger mesh is dropped.
  int64_t meshElements = int64_t{1} << 16;
};

// A loaded shading. Geometry is in the shading's own space (the space of the pattern or of "sh").
class TShading {
 public:
  TShading();
  ~TShading();
  TShading(const TShading&) = delete;
  TShading& operator=(const TShading&) = delete;

  // Reads a shading dictionary or stream (references resolved). nullptr when it is no shading,
  // its type is unknown, a required entry is missing or malformed, or its function fails.
  static std::unique_ptr<TShading> Load(TPDFObject* object, TPDFColorManager& manager,
                                        const TShadingLimits& limits = {});

  TShadingType Type() const { return type_; }
  // /BBox in shading space (x0, y0, x1, y1, normalised), when present and valid.
  const std::optional<std::array<double, 4>>& BBox() const { return bbox_; }
  // /Background as a device colour, when it holds one number per component of the colour space.
  // Only a shading pattern paints it, under the shading; "sh" does not.
  const std::optional<uint32_t>& Background() const { return background_; }

  // Axial: x0 y0 x1 y1; radial: x0 y0 r0 x1 y1 r1.
  const std::array<double, 6>& Coords() const { return coords_; }
  bool ExtendStart() const { return extend_[0]; }
  bool ExtendEnd() const { return extend_[1]; }
  // Stops in increasing offset, at least two.
  const std::vector<TShadingStop>& Stops() const { return stops_; }

  // Function-based: /Matrix (domain space to shading space) and /Domain x0 x1 y0 y1.
  const TPDFMatrix& Matrix() const { return matrix_; }
  const std::array<double, 4>& Domain() const { return domain_; }
  // Samples the function at the centres of a width x height grid over the domain; row 0 is the
  // grid row at the domain's y0. Throws EParvellError when the function fails.
  TPDFPicture SampleFunction(int32_t width, int32_t height);

  const std::vector<TShadingTriangle>& Triangles() const { return triangles_; }
  const std::vector<TShadingPatch>& Patches() const { return patches_; }
  // Mesh data cut short by the element limit.
  bool Truncated() const { return truncated_; }
  // Work the load (or sampling) did: kColourWork for each colour computed, as much as the
  // content interpreter charges for a token.
  static constexpr int64_t kColourWork = 16;
  // Work the load did: colours computed and mesh rows read.
  int64_t Work() const { return work_; }

 private:
  bool LoadAxialRadial(const TPDFDictionary& dictionary, const TShadingLimits& limits);
  bool LoadFunctionBased(const TPDFDictionary& dictionary);
  bool LoadMesh(const TPDFObject& object, const TShadingLimits& limits);

  TShadingType type_ = TShadingType::Axial;
  std::optional<std::array<double, 4>> bbox_;
  std::optional<uint32_t> background_;
  std::array<double, 6> coords_{};
  std::array<bool, 2> extend_{};
  std::vector<TShadingStop> stops_;
  TPDFMatrix matrix_;
  std::array<double, 4> domain_{0, 1, 0, 1};
  std::vector<TShadingTriangle> triangles_;
  std::vector<TShadingPatch> patches_;
  bool truncated_ = false;
  int64_t work_ = 0;
  std::unique_ptr<TShadingColours> colours_;
};
