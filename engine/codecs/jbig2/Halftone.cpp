#include "codecs/jbig2/Halftone.h"

#include "codecs/jbig2/GenericRegion.h"
#include "codecs/jbig2/SymbolDictionary.h"

std::vector<TJBIG2Symbol> DecodePatternDictionary(std::span<const uint8_t> data,
                                                  TJBIG2Budget& budget) {
  TJBIG2Reader reader(data);
  const uint8_t flags = reader.ReadByte();
  const bool mmr = (flags & 1) != 0;
  const int hdTemplate = (flags >> 1) & 3;
  const int64_t patternWidth = reader.ReadByte();
  const int64_t patternHeight = reader.ReadByte();
  const int64_t grayMax = reader.ReadUInt32();
  // T.88 requires patterns of at least one pixel; empty ones would make every cell invisible and
  // the collective bitmap of zero width.
  if (patternWidth == 0 || patternHeight == 0) {
    throw EParvellError("JBIG2 pattern dictionary with empty patterns");
  }
  // T.88 6.7.5: all patterns side by side in one collective bitmap.
  TJBIG2Bitmap collective((grayMax + 1) * patternWidth, patternHeight);
  if (mmr) {
    DecodeGenericMMR(collective, reader.Rest(), budget);
  } else {
    TJBIG2GenericParams params;
    params.gbTemplate = hdTemplate;
    params.at = {static_cast<int>(-patternWidth), 0, -3, -1, 2, -2, -2, -2};
    TJBIG2ArithmeticDecoder decoder(reader.Rest());
    TJBIG2Contexts contexts(GenericContextCount(hdTemplate), 0);
    DecodeGenericRegion(collective, params, decoder, contexts, budget);
  }
  std::vector<TJBIG2Symbol> patterns;
  for (int64_t g = 0; g <= grayMax; ++g) {
    budget.Charge(static_cast<uint64_t>(patternWidth * patternHeight) + 16);
    patterns.push_back(std::make_shared<const TJBIG2Bitmap>(
        collective.Extract(g * patternWidth, 0, patternWidth, patternHeight)));
  }
  return patterns;
}

TJBIG2HalftoneParams ReadHalftoneParams(TJBIG2Reader& reader) {
  TJBIG2HalftoneParams params;
  const uint8_t flags = reader.ReadByte();
  params.mmr = (flags & 1) != 0;
  params.hTemplate = (flags >> 1) & 3;
  params.enableSkip = (flags & 8) != 0;
  params.combination = static_cast<TJBIG2Combination>((flags >> 4) & 7);
  params.defaultPixel = static_cast<uint8_t>((flags >> 7) & 1);
  params.gridWidth = reader.ReadUInt32();
  params.gridHeight = reader.ReadUInt32();
  params.gridX = reader.ReadInt32();
  params.gridY = reader.ReadInt32();
  params.vectorX = reader.ReadUInt16();
  params.vectorY = reader.ReadUInt16();
  return params;
}

TJBIG2Bitmap DecodeHalftoneRegion(int64_t width, int64_t height, const TJBIG2HalftoneParams& params,
                                  const std::vector<TJBIG2Symbol>& patterns,
                                  std::span<const uint8_t> data, TJBIG2Budget& budget) {
  TJBIG2Bitmap region(width, height, params.defaultPixel);
  budget.Charge(
      static_cast<uint64_t>(region.Width()) * static_cast<uint64_t>(region.Height()) / 64 + 1);
  if (patterns.empty()) {
    throw EParvellError("JBIG2 halftone region without patterns");
  }
  const int64_t patternWidth = patterns[0]->Width();
  const int64_t patternHeight = patterns[0]->Height();
  const int64_t gridWidth = params.gridWidth;
  const int64_t gridHeight = params.gridHeight;
  // The cell origins of T.88 6.6.5.2, in 1/256 pixel; the shifts round toward minus infinity.
  auto cellX = [&](int64_t m, int64_t n) {
    return (int64_t{params.gridX} + m * params.vectorY + n * params.vectorX) >> 8;
  };
  auto cellY = [&](int64_t m, int64_t n) {
    return (int64_t{params.gridY} + m * params.vectorX - n * params.vectorY) >> 8;
  };

  // T.88 Annex C.5: bit planes from the most significant, each Gray-decoded against the one above.
  const int planes = JBIG2CodeLength(patterns.size());
  // The planes are sized (and the grid refused past the bitmap cap) before the grey values.
  TJBIG2Bitmap plane(gridWidth, gridHeight);
  TJBIG2Bitmap previous(gridWidth, gridHeight);
  // Every loop below visits each grid row once per plane or pass, also for an empty grid row.
  budget.Charge(static_cast<uint64_t>((gridWidth + 1) * gridHeight) * (planes + 4));
  // Grid sized like any bitmap; the skip bitmap marks the cells entirely outside the region.
  TJBIG2Bitmap skip;
  if (params.enableSkip) {
    skip = TJBIG2Bitmap(gridWidth, gridHeight);
    for (int64_t m = 0; m < gridHeight; ++m) {
      uint8_t* row = skip.Row(static_cast<int32_t>(m));
      for (int64_t n = 0; n < gridWidth; ++n) {
        const int64_t x = cellX(m, n);
        const int64_t y = cellY(m, n);
        row[n] =
            (x + patternWidth <= 0 || x >= width || y + patternHeight <= 0 || y >= height) ? 1 : 0;
      }
    }
  }

  std::vector<uint32_t> values(static_cast<size_t>(gridWidth * gridHeight), 0);
  TJBIG2GenericParams generic;
  generic.gbTemplate = params.hTemplate;
  generic.at = {params.hTemplate <= 1 ? 3 : 2, -1, -3, -1, 2, -2, -2, -2};
  generic.skip = params.enableSkip ? &skip : nullptr;
  TJBIG2ArithmeticDecoder decoder(data);
  TJBIG2Contexts contexts(GenericContextCount(params.hTemplate), 0);
  size_t mmrPosition = 0;
  for (int bit = planes - 1; bit >= 0; --bit) {
    plane.Fill(0);
    // MMR planes follow one another, each ended by its end-of-facsimile-block; arithmetic planes
    // share one decoder and one set of contexts (T.88 C.5).
    if (params.mmr) {
      const std::span<const uint8_t> rest = data.subspan(std::min(mmrPosition, data.size()));
      DecodeGenericMMR(plane, rest, budget);
      mmrPosition += FindMMREnd(rest);
    } else {
      DecodeGenericRegion(plane, generic, decoder, contexts, budget);
    }
    for (int64_t m = 0; m < gridHeight; ++m) {
      uint8_t* row = plane.Row(static_cast<int32_t>(m));
      const uint8_t* above = previous.Row(static_cast<int32_t>(m));
      uint32_t* value = values.data() + m * gridWidth;
      for (int64_t n = 0; n < gridWidth; ++n) {
        row[n] ^= above[n];
        value[n] = (value[n] << 1) | row[n];
      }
    }
    std::swap(plane, previous);
  }

  // T.88 6.6.5.2: draw the pattern of every cell at its origin.
  for (int64_t m = 0; m < gridHeight; ++m) {
    for (int64_t n = 0; n < gridWidth; ++n) {
      budget.Charge(static_cast<uint64_t>(patternWidth * patternHeight) + 1);
      const uint32_t value = values[static_cast<size_t>(m * gridWidth + n)];
      if (value >= patterns.size()) {
        throw EParvellError("JBIG2 grey value past the patterns");
      }
      region.Combine(*patterns[value], cellX(m, n), cellY(m, n), params.combination);
    }
  }
  return region;
}
