// The progress line of tinctor-scan on a terminal: documents and pages done, pages per second and
// the time left, redrawn in place at most a few times a second. Does nothing when switched off.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>

class TScanProgress {
 public:
  TScanProgress(std::ostream& terminal, bool enabled, size_t documents);
  // Counts one more document with its pages.
  void Add(int64_t pages);
  // Draws the last state and ends the line.
  void Finish();

 private:
  void Draw();

  std::ostream& terminal_;
  bool enabled_;
  size_t documents_;
  size_t documentsDone_ = 0;
  int64_t pagesDone_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDrawn_;
};
