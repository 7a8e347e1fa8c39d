// The verdict shared by tinctor and tinctor-scan: which pixels of a page raster are sampled, when
// a sample counts as coloured, and how a document is opened and checked before its pages are
// judged. Holds no state; every function works on what it is given.
#pragma once

#include <cstdint>
#include <functional>

#include "Base.h"

class TEngine;
class TPageRaster;

// The resolution at which pages are rendered for a verdict: one pixel per point.
inline constexpr int32_t kVerdictDpi = 72;

// True when an N x N sample square fits in a sample bitmap (24-bit rows padded to 4 bytes, at most
// 2 GiB); a larger N cannot be judged.
bool SampleSizeFits(int32_t sampleSize);

// Visits the N x N nearest-neighbour sample of a width x height raster, column by column (x outer,
// y inner, as tinctor's verdict has always read the square). Sample i of n takes the raster pixel
// under its centre, floor((2i + 1) * extent / 2n); consecutive samples that take the same raster
// pixel are visited once with `repeats` = how many samples of the square that visit stands for.
// Stops when `visit` returns false. N <= 0 or an empty raster visits nothing. Throws EParvellError
// when N is too large for a sample bitmap.
void ForEachSample(int64_t width, int64_t height, int32_t sampleSize,
                   const std::function<bool(int64_t x, int64_t y, int64_t repeats)>& visit);

// A pixel red + 256 green + 65536 blue is coloured when max(R, G, B) - min(R, G, B) > tolerance.
// Tolerance 0 makes every pixel with unequal channels coloured, tinctor's test.
bool PixelIsColoured(uint32_t pixel, int32_t tolerance);

// What the sample square of one page shows.
struct TSampleVerdict {
  bool coloured = false;
  int64_t colouredSamples = 0;  // samples of the N x N square, repeats included
  // The first coloured sample in visiting order: raster pixel and its colour.
  int64_t firstX = -1;
  int64_t firstY = -1;
  uint32_t firstPixel = 0;
};

// Samples the raster and counts its coloured samples. With `countAll` false it stops at the first
// coloured sample (the count is then 1 at most).
TSampleVerdict JudgeRaster(const TPageRaster& raster, int32_t sampleSize, int32_t tolerance,
                           bool countAll);

// Why a document cannot be judged.
enum class TDocumentProblem {
  None,
  NeedsPassword,  // a user password is needed and the one tried does not open it
  NoPageTree,     // the catalog has no page tree
  NoPages,        // the page tree counts no pages
  Unreadable,     // not readable as a PDF document, or encrypted by an unknown handler
};

// Opens the document in the engine and runs the checks that precede judging its pages, in the
// order tinctor has always used: a failed open is retried with the name re-encoded as UTF-8, a
// readable encrypted document is decrypted. With a password, the document is opened with that
// password instead of the empty one. On None the document is current with page 1 selected.
TDocumentProblem OpenForVerdict(TEngine& engine, const ByteString& name,
                                const ByteString* password = nullptr);
