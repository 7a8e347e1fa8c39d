#include "WorkerPool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Job 2 aborts its worker, job 4 never answers; the others answer after a pause that makes the
// later jobs finish first on a pool of several workers.
TWorkerAnswer Work(size_t job) {
  if (job == 2) {
    std::abort();
  }
  if (job == 4) {
    for (;;) {
      pause();
    }
  }
  usleep(static_cast<useconds_t>((7 - job) * 20000));
  return {.text = "job " + std::to_string(job) + "\n", .units = static_cast<int64_t>(job)};
}

TWorkerAnswer FailureAnswer(size_t job, TWorkerFailure failure, const ByteString& message) {
  const char* kind = failure == TWorkerFailure::Timeout ? "timeout" : "crashed";
  return {.text = "job " + std::to_string(job) + " " + kind + ": " + message + "\n",
          .failed = true};
}

TEST(WorkerPool, AnswersInJobOrderWhateverTheWorkersDo) {
  for (const int32_t workers : {1, 3}) {
    TWorkerPool pool({.workers = workers, .timeoutSeconds = 0.5}, Work, FailureAnswer);
    std::string text;
    std::vector<size_t> order;
    int64_t units = 0;
    pool.Run(8, [&](size_t job, const TWorkerAnswer& answer) {
      order.push_back(job);
      text += answer.text;
      units += answer.units;
    });
    EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7})) << workers;
    EXPECT_EQ(units, 0 + 1 + 3 + 5 + 6 + 7) << workers;
    EXPECT_EQ(text,
              "job 0\njob 1\n"
              "job 2 crashed: the worker was ended by signal 6 (Aborted)\n"
              "job 3\n"
              "job 4 timeout: no answer within 0.5 seconds; the worker was stopped\n"
              "job 5\njob 6\njob 7\n")
        << workers;
  }
}

TEST(WorkerPool, RetiredWorkerIsReplaced) {
  // The answer is the worker's process id; job 1 retires its worker.
  const auto work = [](size_t job) {
    return TWorkerAnswer{.text = std::to_string(getpid()), .retire = job == 1};
  };
  TWorkerPool pool({.workers = 1}, work, FailureAnswer);
  std::vector<std::string> workers;
  pool.Run(3, [&](size_t, const TWorkerAnswer& answer) { workers.push_back(answer.text); });
  ASSERT_EQ(workers.size(), 3u);
  EXPECT_EQ(workers[0], workers[1]);
  EXPECT_NE(workers[1], workers[2]);
  EXPECT_NE(workers[0], std::to_string(getpid()));
}

TEST(WorkerPool, NoJobsStartNoWorkers) {
  TWorkerPool pool({.workers = 4}, Work, FailureAnswer);
  bool delivered = false;
  pool.Run(0, [&](size_t, const TWorkerAnswer&) { delivered = true; });
  EXPECT_FALSE(delivered);
}

}  // namespace
