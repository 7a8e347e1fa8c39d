#include "PageVerdict.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Engine.h"

namespace {

// A sample bitmap of N x N 24-bit pixels larger than this cannot be made; such an N is refused
// instead of testing billions of pixels per page.
constexpr uint64_t kMaxSampleBytes = uint64_t{1} << 31;

// The source pixel of each of the n sample positions across `extent` raster pixels with the
// number of consecutive samples that take it: a repeated source pixel cannot change the verdict,
// so it is visited once and counted as often as it is sampled.
std::vector<std::pair<int64_t, int64_t>> SourcePositions(int64_t extent, int32_t n) {
  std::vector<std::pair<int64_t, int64_t>> positions;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t source = SamplePosition(extent, n, i);
    if (positions.empty() || positions.back().first != source) {
      positions.emplace_back(source, 1);
    } else {
      ++positions.back().second;
    }
  }
  return positions;
}

// tinctor's second open attempt re-encodes the name from the system code page to UTF-8. Linux
// names are UTF-8 already; only a name that is not valid UTF-8 is taken as Latin-1 and re-encoded.
bool IsValidUtf8(ByteView text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const size_t length = lead < 0x80         ? 1
                          : (lead >> 5) == 6  ? 2
                          : (lead >> 4) == 14 ? 3
                          : (lead >> 3) == 30 ? 4
                                              : 0;
    if (length == 0 || i + length > text.size()) {
      return false;
    }
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) {
        return false;
      }
    }
    i += length;
  }
  return true;
}

ByteString SystemCodePageToUtf8(const ByteString& name) {
  if (IsValidUtf8(name)) {
    return name;
  }
  ByteString result;
  for (const char c : name) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      result.push_back(c);
    } else {
      result.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      result.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return result;
}

TOpenResult Open(TEngine& engine, const ByteString& name, const ByteString* password) {
  return password == nullptr ? engine.OpenDocumentFile(name)
                             : engine.OpenDocumentFileWithPassword(name, *password);
}

}  // namespace

bool SampleSizeFits(int32_t sampleSize) {
  if (sampleSize <= 0) {
    return true;
  }
  const uint64_t n = static_cast<uint64_t>(sampleSize);
  const uint64_t rowBytes = (n * 3 + 3) / 4 * 4;
  return rowBytes <= kMaxSampleBytes / n;
}

// ForEachSample for any callable: the verdict's own visit is called directly, not through a
// std::function, as it runs for every sample of every page.
template <typename TVisit>
void VisitSamples(int64_t width, int64_t height, int32_t sampleSize, const TVisit& visit) {
  if (!SampleSizeFits(sampleSize)) {
    throw EParvellError("the sample size " + std::to_string(sampleSize) +
                        " is too large for a sample bitmap");
  }
  if (sampleSize <= 0 || width <= 0 || height <= 0) {
    return;
  }
  const auto columns = SourcePositions(width, sampleSize);
  const auto rows = SourcePositions(height, sampleSize);
  for (const auto& [x, columnRepeats] : columns) {
    for (const auto& [y, rowRepeats] : rows) {
      if (!visit(x, y, columnRepeats * rowRepeats)) {
        return;
      }
    }
  }
}

void ForEachSample(int64_t width, int64_t height, int32_t sampleSize,
                   const std::function<bool(int64_t x, int64_t y, int64_t repeats)>& visit) {
  VisitSamples(width, height, sampleSize, visit);
}

bool PixelIsColoured(uint32_t pixel, int32_t tolerance) {
  const int32_t red = static_cast<int32_t>(pixel & 0xFF);
  const int32_t green = static_cast<int32_t>(pixel >> 8 & 0xFF);
  const int32_t blue = static_cast<int32_t>(pixel >> 16 & 0xFF);
  return std::max({red, green, blue}) - std::min({red, green, blue}) > tolerance;
}

TSampleVerdict JudgeRaster(const TPageRaster& raster, int32_t sampleSize, int32_t tolerance,
                           bool countAll) {
  TSampleVerdict verdict;
  VisitSamples(
      raster.Width(), raster.Height(), sampleSize, [&](int64_t x, int64_t y, int64_t repeats) {
        const uint32_t pixel = raster.PixelAt(static_cast<int32_t>(x), static_cast<int32_t>(y));
        if (!PixelIsColoured(pixel, tolerance)) {
          return true;
        }
        if (!verdict.coloured) {
          verdict.coloured = true;
          verdict.firstX = x;
          verdict.firstY = y;
          verdict.firstPixel = pixel;
        }
        verdict.colouredSamples += countAll ? repeats : 1;
        return countAll;
      });
  return verdict;
}

TDocumentProblem OpenForVerdict(TEngine& engine, const ByteString& name,
                                const ByteString* password) {
  TOpenResult result = Open(engine, name, password);
  if (result == TOpenResult::Failed) {
    result = Open(engine, SystemCodePageToUtf8(name), password);
  }
  if (result == TOpenResult::NeedsPassword) {
    return TDocumentProblem::NeedsPassword;
  }
  if (result == TOpenResult::NoPageTree) {
    return TDocumentProblem::NoPageTree;
  }
  // After a failed open the engine keeps the document it had, so a file that cannot be opened
  // passes this test and is reported by the next one.
  if (engine.CountPages() == 0) {
    return TDocumentProblem::NoPages;
  }
  if (result != TOpenResult::Succeeded) {
    return TDocumentProblem::Unreadable;
  }
  if (engine.EncryptionKind() != TEncryptionState::None) {
    engine.RemoveEncryption();
  }
  // Encryption by a handler the engine does not know leaves every stream unreadable: judging
  // its pages would report blank pages as a success, so the document counts as unreadable.
  if (engine.EncryptionKind() == TEncryptionState::Other) {
    return TDocumentProblem::Unreadable;
  }
  if (engine.QuerySecurity(TSecurityItem::EmptyUserPassword) == TSecurityAnswer::PasswordRefused) {
    return TDocumentProblem::NeedsPassword;
  }
  return TDocumentProblem::None;
}
