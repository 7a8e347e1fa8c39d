#include "ScanJudge.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "Engine.h"
#include "render/PageRaster.h"
#include "render/SampleRegion.h"

namespace {

// Set when an allocation failed while the current document was judged. The engine catches
// failures in several places (a document that cannot be loaded, an image that cannot be decoded)
// and goes on, so a failed allocation may show as an unreadable document or as a page judged
// without its image; either is reported as running out of memory instead.
bool memoryRanOut = false;

void NoteMemoryRanOut() {
  memoryRanOut = true;
  throw std::bad_alloc();
}

// Installs NoteMemoryRanOut for the time of one document.
class TMemoryWatch {
 public:
  TMemoryWatch() : previous_(std::set_new_handler(NoteMemoryRanOut)) { memoryRanOut = false; }
  ~TMemoryWatch() { std::set_new_handler(previous_); }
  TMemoryWatch(const TMemoryWatch&) = delete;
  TMemoryWatch& operator=(const TMemoryWatch&) = delete;

 private:
  std::new_handler previous_;
};

void ReportOutOfMemory(TDocumentResult& result) {
  result.pages.clear();
  result.pages.shrink_to_fit();
  result.error = TScanError::OutOfMemory;
  result.message = "the document needs more memory than a worker may use";
}

ByteString ProblemMessage(TDocumentProblem problem) {
  switch (problem) {
    case TDocumentProblem::NeedsPassword:
      return "the document is protected by a user password";
    case TDocumentProblem::NoPageTree:
      return "the document's catalog has no page tree";
    case TDocumentProblem::NoPages:
      return "the document's page tree holds no pages";
    case TDocumentProblem::Unreadable:
    case TDocumentProblem::None:
      break;
  }
  return "the file cannot be read as a PDF document";
}

TScanError ProblemError(TDocumentProblem problem) {
  switch (problem) {
    case TDocumentProblem::None:
      return TScanError::None;
    case TDocumentProblem::NeedsPassword:
      return TScanError::NeedsPassword;
    case TDocumentProblem::NoPageTree:
      return TScanError::NoPageTree;
    case TDocumentProblem::NoPages:
      return TScanError::NoPages;
    case TDocumentProblem::Unreadable:
      break;
  }
  return TScanError::Unreadable;
}

void JudgePages(TEngine& engine, const TJudgeSettings& settings, TDocumentResult& result) {
  const int32_t pages = engine.CountPages();
  // A page tree may claim far more pages than it holds: judging stops at the first page that
  // cannot be found, as tinctor does.
  for (int32_t page = 1; page <= pages; ++page) {
    if (engine.GoToPage(page) == 0) {
      break;
    }
    TPageRecord record;
    record.page = page;
    record.width = RoundHalfEven(engine.CurrentPageWidth());
    record.height = RoundHalfEven(engine.CurrentPageHeight());
    // Ink coverage measures every pixel; the verdict alone reads only its samples, of which
    // only those that coloured painting orders can reach may be coloured (the others are grey,
    // within any tolerance): a page where no sample is within their reach has the default
    // verdict, the others need only those samples drawn.
    std::shared_ptr<const TSampleRegion> region;
    if (!settings.coverage && settings.tolerance >= 0) {
      region = engine.ColourRegion(kVerdictDpi, page, settings.sampleSize);
    }
    if (region == nullptr || !region->IsEmpty()) {
      const TPageRaster raster = engine.RasterizePage(
          kVerdictDpi, page, settings.coverage ? 0 : settings.sampleSize, region);
      record.verdict = JudgeRaster(raster, settings.sampleSize, settings.tolerance, true);
      if (settings.coverage) {
        record.coverage = MeasureInkCoverage(raster);
      }
    }
    result.pages.push_back(record);
  }
}

}  // namespace

ByteView ScanErrorName(TScanError error) {
  switch (error) {
    case TScanError::None:
      return "";
    case TScanError::NeedsPassword:
      return "needs-password";
    case TScanError::Unreadable:
      return "unreadable";
    case TScanError::NoPages:
      return "no-pages";
    case TScanError::NoPageTree:
      return "no-page-tree";
    case TScanError::Timeout:
      return "timeout";
    case TScanError::Crashed:
      return "crashed";
    case TScanError::OutOfMemory:
      return "out-of-memory";
  }
  return "";
}

TInkCoverage MeasureInkCoverage(const TPageRaster& raster) {
  const int64_t width = raster.Width();
  const int64_t height = raster.Height();
  TInkCoverage coverage;
  if (width <= 0 || height <= 0) {
    return coverage;
  }
  // Pixels that hold some of each ink, as 8-bit values: a pixel counts for an ink whose value is
  // not 0, however little of it there is.
  uint64_t cyan = 0;
  uint64_t magenta = 0;
  uint64_t yellow = 0;
  uint64_t black = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t pixel = raster.PixelAt(x, y);
      const uint32_t c = 255 - (pixel & 0xFF);
      const uint32_t m = 255 - (pixel >> 8 & 0xFF);
      const uint32_t yl = 255 - (pixel >> 16 & 0xFF);
      const uint32_t k = std::min({c, m, yl});
      cyan += c != k ? 1 : 0;
      magenta += m != k ? 1 : 0;
      yellow += yl != k ? 1 : 0;
      black += k != 0 ? 1 : 0;
    }
  }
  const double full = static_cast<double>(width) * static_cast<double>(height);
  coverage.cyan = static_cast<double>(cyan) / full;
  coverage.magenta = static_cast<double>(magenta) / full;
  coverage.yellow = static_cast<double>(yellow) / full;
  coverage.black = static_cast<double>(black) / full;
  return coverage;
}

TDocumentResult JudgeDocument(const ByteString& path, const TJudgeSettings& settings) {
  TDocumentResult result;
  result.path = path;
  const TMemoryWatch watch;
  try {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
      result.error = TScanError::Unreadable;
      result.message = "cannot open the file: " + ByteString(std::strerror(errno));
      return result;
    }
    // A fresh engine for every document: what one document leaves behind in the engine must not
    // change the verdict on the next, whichever worker gets it.
    auto engine = std::make_unique<TEngine>();
    TDocumentProblem problem = OpenForVerdict(*engine, path);
    if (problem == TDocumentProblem::NeedsPassword && settings.password) {
      engine = std::make_unique<TEngine>();
      problem = OpenForVerdict(*engine, path, &*settings.password);
    }
    if (problem != TDocumentProblem::None) {
      result.error = ProblemError(problem);
      result.message = ProblemMessage(problem);
      return result;
    }
    JudgePages(*engine, settings, result);
    if (result.pages.empty()) {
      result.error = TScanError::NoPages;
      result.message = "no page of the document's page tree can be found";
    }
  } catch (const std::bad_alloc&) {
    ReportOutOfMemory(result);
  } catch (const std::exception& error) {
    result.pages.clear();
    result.error = TScanError::Unreadable;
    result.message = error.what();
  }
  if (memoryRanOut) {
    ReportOutOfMemory(result);
  }
  return result;
}
