// Paints other than a solid colour for the Cairo layer: linear and radial gradients, Gouraud and
// patch meshes and repeating pictures, each with the matrix that places it on the device pixels
// and, optionally, a device region outside which it paints nothing. Colours are device colours
// (red + 256 green + 65536 blue) given at stops and corners; Cairo interpolates each channel alike,
// so a paint built from greys paints only greys. A paint owns its Cairo pattern; it is never
// changed once built and may be shared by graphics states. Nothing here throws.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "canvas/Canvas.h"
#include "render/CairoLayer.h"

struct _cairo_pattern;

struct TCairoPoint {
  double x = 0;
  double y = 0;
};

class TCairoPaint {
 public:
  struct TStop {
    double offset = 0;
    uint32_t colour = 0;
  };
  enum class TExtend : uint8_t { None, Pad, Repeat };

  TCairoPaint();
  ~TCairoPaint();
  TCairoPaint(const TCairoPaint&) = delete;
  TCairoPaint& operator=(const TCairoPaint&) = delete;

  // A paint that paints nothing (an unknown pattern, an empty shading).
  static std::unique_ptr<TCairoPaint> CreateEmpty();
  // One colour everywhere.
  static std::unique_ptr<TCairoPaint> CreateSolid(uint32_t colour);
  static std::unique_ptr<TCairoPaint> CreateLinear(double x0, double y0, double x1, double y1,
                                                   const std::vector<TStop>& stops, TExtend extend);
  static std::unique_ptr<TCairoPaint> CreateRadial(double x0, double y0, double r0, double x1,
                                                   double y1, double r1,
                                                   const std::vector<TStop>& stops, TExtend extend);
  // An empty mesh; patches and triangles are added before the paint is used.
  static std::unique_ptr<TCairoPaint> CreateMesh();
  // A picture (its pixels copied), its pixel (i, j) covering the square i..i+1, j..j+1.
  static std::unique_ptr<TCairoPaint> CreatePicture(const TPDFPicture& picture, TExtend extend);
  // A surface (taken over): a repeating tile, its pixel (i, j) covering i..i+1, j..j+1.
  static std::unique_ptr<TCairoPaint> CreateTile(TCairoSurfacePtr tile);

  // Mesh building: 12 boundary points (corners 0, 3, 6, 9) and optionally 4 inner control points,
  // or a triangle. Non-finite points are skipped.
  void AddPatch(const std::array<TCairoPoint, 16>& points, bool innerPoints,
                const std::array<uint32_t, 4>& colours);
  void AddTriangle(const std::array<TCairoPoint, 3>& points,
                   const std::array<uint32_t, 3>& colours);
  int64_t MeshElements() const { return meshElements_; }
  // About the memory the paint holds: its mesh and its picture or tile.
  int64_t Bytes() const { return bytes_; }

  // The paint's own space to device pixels; a singular or non-finite matrix makes the paint
  // empty.
  void SetMatrix(const TPDFMatrix& toDevice);
  // Restricts the paint (and the paint under it) to the inside (even-odd) of a device path, and
  // of every path added before.
  void AddRegion(std::unique_ptr<TCairoPath> region);

  // A paint painted first, under this one (taken over).
  void SetUnder(std::unique_ptr<TCairoPaint> under) { under_ = std::move(under); }
  // A paint painted first of all, under this one and every paint under it (taken over).
  void SetBottom(std::unique_ptr<TCairoPaint> bottom);
  const TCairoPaint* Under() const { return under_.get(); }

  bool IsEmpty() const { return pattern_ == nullptr; }
  _cairo_pattern* Pattern() const { return pattern_; }
  const std::vector<std::unique_ptr<TCairoPath>>& Regions() const { return regions_; }

 private:
  _cairo_pattern* pattern_ = nullptr;  // owned: one reference
  std::vector<std::unique_ptr<TCairoPath>> regions_;
  std::unique_ptr<TCairoPaint> under_;
  int64_t meshElements_ = 0;
  int64_t bytes_ = 0;
};
