#include "ScanProgress.h"

#include <cstdio>
#include <ostream>

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

// Seconds as h:mm:ss.
void PutDuration(char* out, size_t size, double seconds) {
  const auto total = static_cast<long long>(seconds + 0.5);
  std::snprintf(out, size, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
}

}  // namespace

TScanProgress::TScanProgress(std::ostream& terminal, bool enabled, size_t documents)
    : terminal_(terminal),
      enabled_(enabled),
      documents_(documents),
      start_(std::chrono::steady_clock::now()),
      lastDrawn_(start_) {}

void TScanProgress::Add(int64_t pages) {
  ++documentsDone_;
  pagesDone_ += pages;
  const auto now = std::chrono::steady_clock::now();
  if (enabled_ && now - lastDrawn_ >= kRedrawInterval) {
    lastDrawn_ = now;
    Draw();
  }
}

void TScanProgress::Finish() {
  if (enabled_) {
    Draw();
    terminal_ << '\n' << std::flush;
  }
}

void TScanProgress::Draw() {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = elapsed > 0 ? static_cast<double>(pagesDone_) / elapsed : 0;
  char left[32] = "-";
  if (documentsDone_ > 0) {
    PutDuration(left, sizeof left,
                elapsed / static_cast<double>(documentsDone_) *
                    static_cast<double>(documents_ - documentsDone_));
  }
  char line[160];
  std::snprintf(line, sizeof line, "\r%zu/%zu documents, %lld pages, %.1f pages/s, %s left\x1b[K",
                documentsDone_, documents_, static_cast<long long>(pagesDone_), rate, left);
  terminal_ << line << std::flush;
}
