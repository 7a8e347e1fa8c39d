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

// A vertex as read: its point and its colour values (components, or the function's input t).
struct TVertex {
  TShadingPoint point;
  uint32_t colour = 0;
};

bool ValidBits(int32_t bits, std::initializer_list<int32_t> allowed) {
  return std::find(allowed.begin(), allowed.end(), bits) != allowed.end();
}

}  // namespace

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
  const auto readColour = [&](uint32_t& colour) {
    for (size_t i = 0; i < components.size(); ++i) {
      uint32_t raw = 0;
      if (!reader.Read(componentBits, raw)) {
        return false;
      }
      components[i] = scale(raw, componentBits, decode[4 + 2 * i], decode[5 + 2 * i]);
    }
    colour = colours_->Colour(components);
    ++work_;
    return true;
  };
  const auto readVertex = [&](TVertex& vertex) {
    return readPoint(vertex.point) && readColour(vertex.colour);
  };
  const auto full = [&](size_t count) {
    if (static_cast<int64_t>(count) >= limits.meshElements) {
      truncated_ = true;
      return true;
    }
    return false;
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
        triangles_.push_back({{last[0].point, last[1].point, last[2].point},
                              {last[0].colour, last[1].colour, last[2].colour}});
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
            triangles_.push_back({{a.point, b.point, c.point}, {a.colour, b.colour, c.colour}});
            triangles_.push_back({{b.point, d.point, c.point}, {b.colour, d.colour, c.colour}});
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
      bool haveLast = false;
      while (reader.BitsLeft() > 0 && !full(patches_.size())) {
        uint32_t flag = 0;
        if (!reader.Read(flagBits, flag)) {
          break;
        }
        flag &= 3;
        TShadingPatch patch;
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
          firstPoint = 4;
          firstColour = 2;
        }
        bool complete = true;
        for (size_t i = firstPoint; i < pointCount && complete; ++i) {
          complete = readPoint(patch.points[i]);
        }
        for (size_t i = firstColour; i < 4 && complete; ++i) {
          complete = readColour(patch.colours[i]);
        }
        if (!complete) {
          break;
        }
        patches_.push_back(patch);
        last = patch;
        haveLast = true;
      }
      break;
    }
  }
  return true;
}
