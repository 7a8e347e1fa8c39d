// Pattern dictionaries (ISO 32000-1, 8.7.3): a tiling pattern's cell (its content stream, box,
// steps and paint type) or a shading pattern's shading, each with the pattern matrix that maps
// pattern space to the default space of the page or form that uses it. Loading never throws;
// what cannot be read is not loaded.
#pragma once

#include <array>
#include <memory>

#include "canvas/Canvas.h"
#include "shading/Shading.h"

class TPDFObject;
class TPDFStream;
class TPDFColorManager;

enum class TPatternType : uint8_t { Tiling = 1, Shading = 2 };

class TPattern {
 public:
  TPattern();
  ~TPattern();
  TPattern(const TPattern&) = delete;
  TPattern& operator=(const TPattern&) = delete;

  // Reads a pattern (references resolved): a stream of PatternType 1, or a dictionary or stream
  // of PatternType 2 whose /Shading loads. nullptr otherwise, and for a tiling pattern with an
  // empty box or a zero step (it would paint nothing, or cells without end).
  static std::unique_ptr<TPattern> Load(TPDFObject* object, TPDFColorManager& manager,
                                        const TShadingLimits& limits = {});

  TPatternType Type() const { return type_; }
  const TPDFMatrix& Matrix() const { return matrix_; }

  // Tiling: the cell's content stream (owned by the document), 1 coloured or 2 uncoloured,
  // /BBox (x0, y0, x1, y1, normalised) and the steps (non-zero; their sign is kept).
  TPDFStream* Cell() const { return cell_; }
  bool Uncoloured() const { return paintType_ == 2; }
  const std::array<double, 4>& BBox() const { return bbox_; }
  double XStep() const { return xStep_; }
  double YStep() const { return yStep_; }

  // Shading: the shading, owned by the pattern.
  TShading* Shading() const { return shading_.get(); }

 private:
  TPatternType type_ = TPatternType::Tiling;
  TPDFMatrix matrix_;
  TPDFStream* cell_ = nullptr;
  int32_t paintType_ = 1;
  std::array<double, 4> bbox_{};
  double xStep_ = 0;
  double yStep_ = 0;
  std::unique_ptr<TShading> shading_;
};
