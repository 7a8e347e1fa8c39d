// Mesh shadings (ISO 32000-1, 8.7.4.5.5 to 8.7.4.5.8): free-form (type 4) and lattice-form
// (type 5) Gouraud triangle meshes, Coons (type 6) and tensor-product (type 7) patch meshes,
// read from the bit-packed stream data into triangles and patches with device colours.
#include <algorithm>
#include <cmath>

#include "filters/FilterChain.h"
#include "objects/Objects.h"
#include "shading/Shading.h"

namespace {

// Reads big-endian fields of 1 to 32 bits from the decoded stream data.
class TBitReader {
 public:
  explicit TBitReader(ByteView data) : data_(data) {}

  // False (and `value` 0) when the data ends inside the field.
  bool Read(int32_t bits, uint32_t& value) {
    value = 0;
    if (static_cast<uint64_t>(bits) > BitsLeft()) {
      position_ = static_cast<uint64_t>(data_.size()) * 8;
      return false;
    }
    for (int32_t i = 0; i < bits;) {
      const uint64_t byte = position_ >> 3;
      const int32_t offset = static_cast<int32_t>(position_ & 7);
      const int32_t take = std::min(bits - i, 8 - offset);
      const uint32_t part =
          (static_cast<uint8_t>(data_[byte]) >> (8 - offset - take)) & ((1u << take) - 1);
      value = static_cast<uint32_t>((uint64_t{value} << take) | part);
      position_ += static_cast<uint64_t>(take);
      i += take;
    }
    return true;
  }
  // Skips to the next byte boundary.
  void Align() { position_ = (position_ + 7) & ~uint64_t{7}; }
  uint64_t BitsLeft() const {
    const uint64_t total = static_cast<uint64_t>(data_.size()) * 8;
    return position_ >= total ? 0 : total - position_;
  }

 private:
  ByteView data_;
  uint64_t position_ = 0;
};

// A vertex as read: its point, and its colour or (with a function) the function's input t.
struct TVertex {
  TShadingPoint point;
  uint32_t colour = 0;
  double t = 0;
};

// Largest number of pieces a triangle or patch side is cut into when its function is not linear.
constexpr int32_t kMaxPieces = 8;

// The cubic Bezier segment of control points p between parameters a and b (blossoming:
// q0 = B(a, a, a), q1 = B(a, a, b), q2 = B(a, b, b), q3 = B(b, b, b)).
std::array<TShadingPoint, 4> CubicSegment(const std::array<TShadingPoint, 4>& p, double a,
                                          double b) {
  const auto blossom = [&p](double x, double y, double z) {
    const auto lerp = [](const TShadingPoint& u, const TShadingPoint& v, double t) {
      return TShadingPoint{u.x + (v.x - u.x) * t, u.y + (v.y - u.y) * t};
    };
    const TShadingPoint a0 = lerp(p[0], p[1], x), a1 = lerp(p[1], p[2], x),
                        a2 = lerp(p[2], p[3], x);
    const TShadingPoint b0 = lerp(a0, a1, y), b1 = lerp(a1, a2, y);
    return lerp(b0, b1, z);
  };
  return {blossom(a, a, a), blossom(a, a, b), blossom(a, b, b), blossom(b, b, b)};
}

// Stream positions of the patch's control points p[i][j] (ISO 32000-1, 8.7.4.5.7: corner p00
// first, then round the boundary, then p11 p12 p22 p21).
constexpr int kGridIndex[4][4] = {{0, 1, 2, 3}, {11, 12, 13, 4}, {10, 15, 14, 5}, {9, 8, 7, 6}};

// The 4 x 4 control grid of a patch; a Coons patch's inner points follow from its boundary.
std::array<std::array<TShadingPoint, 4>, 4> ControlGrid(const TShadingPatch& patch) {
  std::array<std::array<TShadingPoint, 4>, 4> p;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      p[i][j] = patch.points[static_cast<size_t>(kGridIndex[i][j])];
    }
  }
  if (!patch.hasInnerPoints) {
    const auto inner = [&p](int a, int b) {
      // (-4 p_aa' + 6 (...) - 2 (...) + 3 (...) - p_opp) / 9 for the corner next to (a, b).
      const int i0 = a == 1 ? 0 : 3, j0 = b == 1 ? 0 : 3;
      const int i3 = 3 - i0, j3 = 3 - j0;
      const int i1 = a, j1 = b;
      TShadingPoint q;
      const auto at = [&p](int i, int j) { return p[i][j]; };
      for (int k = 0; k < 2; ++k) {
        const auto c = [&](int i, int j) { return k == 0 ? at(i, j).x : at(i, j).y; };
        const double v = (-4 * c(i0, j0) + 6 * (c(i0, j1) + c(i1, j0)) -
                          2 * (c(i0, j3) + c(i3, j0)) + 3 * (c(i3, j1) + c(i1, j3)) - c(i3, j3)) /
                         9;
        (k == 0 ? q.x : q.y) = v;
      }
      return q;
    };
    p[1][1] = inner(1, 1);
    p[1][2] = inner(1, 2);
    p[2][1] = inner(2, 1);
    p[2][2] = inner(2, 2);
  }
  return p;
}

bool ValidBits(int32_t bits, std::initializer_list<int32_t> allowed) {
  return std::find(allowed.begin(), allowed.end(), bits) != allowed.end();
}

// The colour a + (b - a) f, channel by channel, halves rounded up.
uint32_t MixColour(uint32_t a, uint32_t b, double f) {
  uint32_t mixed = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const double x = (a >> shift) & 0xFF;
    const double y = (b >> shift) & 0xFF;
    mixed |= static_cast<uint32_t>(std::floor(x + (y - x) * f + 0.5)) << shift;
  }
  return mixed;
}

}  // namespace

std::array<TShadingPatch, 4> SplitPatch(const TShadingPatch& patch) {
  const std::array<std::array<TShadingPoint, 4>, 4> grid = ControlGrid(patch);
  const auto& c = patch.colours;
  // Corner colours by (u, v): c0 at (0, 0), c1 at (0, 1), c2 at (1, 1), c3 at (1, 0).
  const auto colourAt = [&c](int u, int v) {  // u and v in halves
    const uint32_t low = MixColour(c[0], c[1], v / 2.0);
    const uint32_t high = MixColour(c[3], c[2], v / 2.0);
    return MixColour(low, high, u / 2.0);
  };
  std::array<TShadingPatch, 4> quarters;
  for (int a = 0; a < 2; ++a) {
    std::array<std::array<TShadingPoint, 4>, 4> rows;
    for (int j = 0; j < 4; ++j) {
      const auto column =
          CubicSegment({grid[0][j], grid[1][j], grid[2][j], grid[3][j]}, a / 2.0, (a + 1) / 2.0);
      for (int i = 0; i < 4; ++i) {
        rows[i][j] = column[static_cast<size_t>(i)];
      }
    }
    for (int b = 0; b < 2; ++b) {
      TShadingPatch& piece = quarters[static_cast<size_t>(2 * a + b)];
      piece.hasInnerPoints = true;
      for (int i = 0; i < 4; ++i) {
        const auto row = CubicSegment(rows[i], b / 2.0, (b + 1) / 2.0);
        for (int j = 0; j < 4; ++j) {
          piece.points[static_cast<size_t>(kGridIndex[i][j])] = row[static_cast<size_t>(j)];
        }
      }
      piece.colours = {colourAt(a, b), colourAt(a, b + 1), colourAt(a + 1, b + 1),
                       colourAt(a + 1, b)};
    }
  }
  return quarters;
}

std::array<TShadingTriangle, 4> SplitTriangle(const TShadingTriangle& triangle) {
  const auto& p = triangle.points;
  const auto& c = triangle.colours;
  const auto mid = [](const TShadingPoint& a, const TShadingPoint& b) {
    return TShadingPoint{(a.x + b.x) / 2, (a.y + b.y) / 2};
  };
  const TShadingPoint p01 = mid(p[0], p[1]), p12 = mid(p[1], p[2]), p20 = mid(p[2], p[0]);
  const uint32_t c01 = MixColour(c[0], c[1], 0.5), c12 = MixColour(c[1], c[2], 0.5),
                 c20 = MixColour(c[2], c[0], 0.5);
  return {{{{p[0], p01, p20}, {c[0], c01, c20}},
           {{p01, p[1], p12}, {c01, c[1], c12}},
           {{p20, p12, p[2]}, {c20, c12, c[2]}},
           {{p01, p12, p20}, {c01, c12, c20}}}};
}

bool TShading::LoadMesh(const TPDFObject& object, const TShadingLimits& limits) {
  const auto& stream = static_cast<const TPDFStream&>(object);
  const TPDFDictionary& dictionary = stream.Dictionary();
  const int32_t coordinateBits = dictionary.GetInteger("BitsPerCoordinate", 0);
  const int32_t componentBits = dictionary.GetInteger("BitsPerComponent", 0);
  const int32_t flagBits =
      type_ == TShadingType::LatticeMesh ? 0 : dictionary.GetInteger("BitsPerFlag", 0);
  if (!ValidBits(coordinateBits, {1, 2, 4, 8, 12, 16, 24, 32}) ||
      !ValidBits(componentBits, {1, 2, 4, 8, 12, 16}) ||
      (type_ != TShadingType::LatticeMesh && !ValidBits(flagBits, {2, 4, 8}))) {
    return false;
  }
  // With a function each vertex carries one value t, the function's input.
  const int32_t values = colours_->HasFunction() ? 1 : colours_->ComponentCount();
  std::vector<double> decode;
  if (const auto* array = PDFCast<TPDFArray>(dictionary.Get("Decode", true))) {
    for (int32_t i = 0; i < array->Count(); ++i) {
      const auto* number = PDFCast<TPDFNumeric>(ResolveReference(array->ItemAt(i)));
      decode.push_back(number != nullptr && std::isfinite(number->Value()) ? number->Value() : 0);
    }
  }
  if (decode.size() < static_cast<size_t>(4 + 2 * values)) {
    return false;
  }
  int32_t verticesPerRow = 0;
  if (type_ == TShadingType::LatticeMesh) {
    verticesPerRow = dictionary.GetInteger("VerticesPerRow", 0);
    if (verticesPerRow < 2) {
      return false;
    }
  }
  const ByteString data = DecodeStreamFilters(stream);
  TBitReader reader(data);
  const auto scale = [](uint32_t raw, int32_t bits, double low, double high) {
    const double maximum = static_cast<double>((uint64_t{1} << bits) - 1);
    return low + static_cast<double>(raw) * (high - low) / maximum;
  };
  std::vector<double> components(static_cast<size_t>(values));
  const auto readPoint = [&](TShadingPoint& point) {
    uint32_t x = 0, y = 0;
    if (!reader.Read(coordinateBits, x) || !reader.Read(coordinateBits, y)) {
      return false;
    }
    point = {scale(x, coordinateBits, decode[0], decode[1]),
             scale(y, coordinateBits, decode[2], decode[3])};
    return true;
  };
  const bool parametric = colours_->HasFunction();
  const auto readColour = [&](uint32_t& colour, double& t) {
    for (size_t i = 0; i < components.size(); ++i) {
      uint32_t raw = 0;
      if (!reader.Read(componentBits, raw)) {
        return false;
      }
      components[i] = scale(raw, componentBits, decode[4 + 2 * i], decode[5 + 2 * i]);
    }
    t = components[0];
    if (!parametric) {
      colour = colours_->Colour(components);
      work_ += kColourWork;
    }
    return true;
  };
  const auto readVertex = [&](TVertex& vertex) {
    return readPoint(vertex.point) && readColour(vertex.colour, vertex.t);
  };
  const auto full = [&](size_t count) {
    if (static_cast<int64_t>(count) >= limits.meshElements) {
      truncated_ = true;
      return true;
    }
    return false;
  };
  // With a function, colours are the function's at t interpolated across the element; where the
  // function is not linear over the element's range of t, the element is cut into pieces whose
  // corners take their own colours.
  const auto piecesFor = [&](double low, double high) {
    if (!parametric || low == high) {
      return 1;
    }
    const double ends[2] = {low, high};
    const uint32_t first = colours_->Colour(std::span<const double>(&ends[0], 1));
    const uint32_t last = colours_->Colour(std::span<const double>(&ends[1], 1));
    int32_t deviation = 0;
    for (int32_t i = 1; i < 4; ++i) {
      const double t = low + (high - low) * i / 4;
      const uint32_t middle = colours_->Colour(std::span<const double>(&t, 1));
      for (int shift = 0; shift < 24; shift += 8) {
        const double a = (first >> shift) & 0xFF;
        const double b = (last >> shift) & 0xFF;
        const double expected = a + (b - a) * i / 4;
        deviation = std::max(
            deviation, static_cast<int32_t>(
                           std::fabs(static_cast<double>((middle >> shift) & 0xFF) - expected)));
      }
    }
    work_ += 5 * kColourWork;
    return deviation <= 2 ? 1 : deviation <= 24 ? 4 : kMaxPieces;
  };
  const auto colourAt = [&](double t) {
    work_ += kColourWork;
    return colours_->Colour(std::span<const double>(&t, 1));
  };
  const auto addTriangle = [&](const std::array<TVertex, 3>& v) {
    if (!parametric) {
      triangles_.push_back(
          {{v[0].point, v[1].point, v[2].point}, {v[0].colour, v[1].colour, v[2].colour}});
      return;
    }
    const int32_t n =
        piecesFor(std::min({v[0].t, v[1].t, v[2].t}), std::max({v[0].t, v[1].t, v[2].t}));
    // A grid of barycentric points: (i, j) stands for weights (i / n, j / n, 1 - (i + j) / n).
    const auto vertexAt = [&](int32_t i, int32_t j) {
      const double a = static_cast<double>(i) / n;
      const double b = static_cast<double>(j) / n;
      const double c = 1 - a - b;
      TVertex w;
      w.point = {a * v[0].point.x + b * v[1].point.x + c * v[2].point.x,
                 a * v[0].point.y + b * v[1].point.y + c * v[2].point.y};
      w.t = a * v[0].t + b * v[1].t + c * v[2].t;
      w.colour = colourAt(w.t);
      return w;
    };
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = 0; i + j < n; ++j) {
        if (full(triangles_.size())) {
          return;
        }
        const TVertex a = vertexAt(i, j), b = vertexAt(i + 1, j), c = vertexAt(i, j + 1);
        triangles_.push_back({{a.point, b.point, c.point}, {a.colour, b.colour, c.colour}});
        if (i + j + 1 < n && !full(triangles_.size())) {
          const TVertex d = vertexAt(i + 1, j + 1);
          triangles_.push_back({{b.point, d.point, c.point}, {b.colour, d.colour, c.colour}});
        }
      }
    }
  };
  const auto addPatch = [&](const TShadingPatch& patch, const std::array<double, 4>& t) {
    if (!parametric) {
      patches_.push_back(patch);
      return;
    }
    const int32_t n =
        piecesFor(std::min({t[0], t[1], t[2], t[3]}), std::max({t[0], t[1], t[2], t[3]}));
    if (n == 1) {
      TShadingPatch coloured = patch;
      for (size_t i = 0; i < 4; ++i) {
        coloured.colours[i] = colourAt(t[i]);
      }
      patches_.push_back(coloured);
      return;
    }
    // Corner colours in the grid's terms: t00 at p00, t03 at p03, t33 at p33, t30 at p30, so t
    // runs bilinearly in (u, v) = (i / 3, j / 3).
    const std::array<std::array<TShadingPoint, 4>, 4> grid = ControlGrid(patch);
    const auto tAt = [&t](double u, double v) {
      return (1 - u) * (1 - v) * t[0] + (1 - u) * v * t[1] + u * v * t[2] + u * (1 - v) * t[3];
    };
    for (int32_t a = 0; a < n; ++a) {
      // Rows of the grid cut to u in [a / n, (a + 1) / n].
      const double u0 = static_cast<double>(a) / n;
      const double u1 = static_cast<double>(a + 1) / n;
      std::array<std::array<TShadingPoint, 4>, 4> rows;
      for (int j = 0; j < 4; ++j) {
        const auto column = CubicSegment({grid[0][j], grid[1][j], grid[2][j], grid[3][j]}, u0, u1);
        for (int i = 0; i < 4; ++i) {
          rows[i][j] = column[static_cast<size_t>(i)];
        }
      }
      for (int32_t b = 0; b < n; ++b) {
        if (full(patches_.size())) {
          return;
        }
        const double v0 = static_cast<double>(b) / n;
        const double v1 = static_cast<double>(b + 1) / n;
        TShadingPatch piece;
        piece.hasInnerPoints = true;
        for (int i = 0; i < 4; ++i) {
          const auto row = CubicSegment(rows[i], v0, v1);
          for (int j = 0; j < 4; ++j) {
            piece.points[static_cast<size_t>(kGridIndex[i][j])] = row[static_cast<size_t>(j)];
          }
        }
        piece.colours = {colourAt(tAt(u0, v0)), colourAt(tAt(u0, v1)), colourAt(tAt(u1, v1)),
                         colourAt(tAt(u1, v0))};
        patches_.push_back(piece);
      }
    }
  };

  switch (type_) {
    case TShadingType::FreeFormMesh: {
      // Every vertex starts on a byte boundary. Flag 0 starts a triangle of three new vertices;
      // 1 and 2 add one vertex to the edge bc or ac of the previous triangle.
      std::array<TVertex, 3> last;
      bool haveLast = false;
      while (reader.BitsLeft() > 0 && !full(triangles_.size())) {
        uint32_t flag = 0;
        TVertex vertex;
        if (!reader.Read(flagBits, flag) || !readVertex(vertex)) {
          break;
        }
        reader.Align();
        flag &= 3;
        if (flag == 0 || !haveLast) {
          std::array<TVertex, 3> next{vertex, {}, {}};
          bool complete = true;
          for (size_t i = 1; i < 3 && complete; ++i) {
            uint32_t ignored = 0;
            complete = reader.Read(flagBits, ignored) && readVertex(next[i]);
            reader.Align();
          }
          if (!complete) {
            break;
          }
          last = next;
        } else if (flag == 1) {
          last = {last[1], last[2], vertex};
        } else {
          last = {last[0], last[2], vertex};
        }
        haveLast = true;
        addTriangle(last);
      }
      break;
    }
    case TShadingType::LatticeMesh: {
      // Rows of VerticesPerRow vertices; each pair of rows makes two triangles per quad.
      std::vector<TVertex> previous;
      std::vector<TVertex> row;
      while (reader.BitsLeft() > 0 && !full(triangles_.size())) {
        row.clear();
        for (int32_t i = 0; i < verticesPerRow; ++i) {
          TVertex vertex;
          if (!readVertex(vertex)) {
            break;
          }
          reader.Align();
          row.push_back(vertex);
        }
        if (row.size() != static_cast<size_t>(verticesPerRow)) {
          break;
        }
        work_ += verticesPerRow;
        if (!previous.empty()) {
          for (size_t i = 0; i + 1 < row.size() && !full(triangles_.size()); ++i) {
            const TVertex& a = previous[i];
            const TVertex& b = previous[i + 1];
            const TVertex& c = row[i];
            const TVertex& d = row[i + 1];
            addTriangle({a, b, c});
            addTriangle({b, d, c});
          }
        }
        previous.swap(row);
      }
      break;
    }
    default: {
      // Patches: flag 0 gives all points and colours; 1, 2 and 3 share the previous patch's
      // second, third or fourth edge (points 3-6, 6-9, 9-0) and its two corner colours.
      const bool tensor = type_ == TShadingType::TensorMesh;
      const size_t pointCount = tensor ? 16 : 12;
      TShadingPatch last;
      std::array<double, 4> lastT{};
      bool haveLast = false;
      while (reader.BitsLeft() > 0 && !full(patches_.size())) {
        uint32_t flag = 0;
        if (!reader.Read(flagBits, flag)) {
          break;
        }
        flag &= 3;
        TShadingPatch patch;
        std::array<double, 4> t{};
        patch.hasInnerPoints = tensor;
        size_t firstPoint = 0;
        size_t firstColour = 0;
        if (flag != 0) {
          if (!haveLast) {
            break;
          }
          for (size_t i = 0; i < 4; ++i) {
            patch.points[i] = last.points[(flag * 3 + i) % 12];
          }
          patch.colours[0] = last.colours[flag];
          patch.colours[1] = last.colours[(flag + 1) % 4];
          t[0] = lastT[flag];
          t[1] = lastT[(flag + 1) % 4];
          firstPoint = 4;
          firstColour = 2;
        }
        bool complete = true;
        for (size_t i = firstPoint; i < pointCount && complete; ++i) {
          complete = readPoint(patch.points[i]);
        }
        for (size_t i = firstColour; i < 4 && complete; ++i) {
          complete = readColour(patch.colours[i], t[i]);
        }
        if (!complete) {
          break;
        }
        addPatch(patch, t);
        last = patch;
        lastT = t;
        haveLast = true;
      }
      break;
    }
  }
  return true;
}
