// The work tinctor-scan does for one document inside a worker: open and check it, render and judge
// every page, and optionally estimate its ink coverage. Everything that can go wrong with the
// document becomes the result's error; only the worker pool's own failures (a crash, a time-out)
// are reported elsewhere.
#pragma once

#include <optional>
#include <vector>

#include "Base.h"
#include "PageVerdict.h"

class TPageRaster;

// Why a document has no page records. The names are the words written in the records.
enum class TScanError {
  None,
  NeedsPassword,  // "needs-password"
  Unreadable,     // "unreadable"
  NoPages,        // "no-pages"
  NoPageTree,     // "no-page-tree"
  Timeout,        // "timeout"
  Crashed,        // "crashed"
  OutOfMemory,    // "out-of-memory"
};

ByteView ScanErrorName(TScanError error);

// Ink coverage as the share of the page area that holds each ink, as print shops bill it: an
// estimate from the RGB page raster, whose pixels become inks by c = 1 - r, m = 1 - g, y = 1 - b,
// k = min(c, m, y), then c, m and y less k (8-bit values; a pixel holds an ink whose value is not
// 0).
struct TInkCoverage {
  double cyan = 0;
  double magenta = 0;
  double yellow = 0;
  double black = 0;
};

TInkCoverage MeasureInkCoverage(const TPageRaster& raster);

struct TPageRecord {
  int32_t page = 0;
  int64_t width = 0;  // points, rounded halves to even
  int64_t height = 0;
  TSampleVerdict verdict;
  std::optional<TInkCoverage> coverage;
};

struct TDocumentResult {
  ByteString path;
  std::vector<TPageRecord> pages;
  TScanError error = TScanError::None;
  ByteString message;
};

struct TJudgeSettings {
  int32_t sampleSize = 128;
  int32_t tolerance = 0;
  bool coverage = false;
  std::optional<ByteString> password;
};

// Judges the document at `path`. Never throws: any allocation that fails while the document is
// judged gives the error OutOfMemory, also where the engine caught the failure and went on; any
// other failure of the engine gives Unreadable with its message.
TDocumentResult JudgeDocument(const ByteString& path, const TJudgeSettings& settings);
