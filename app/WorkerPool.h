// A pool of forked worker processes that do one job at a time and answer over pipes. A worker that
// dies during a job (a signal, an exit), takes longer than the time-out (it is killed) or cannot
// start becomes a failure answer for that job, and a fresh worker takes its place; the run goes
// on. Answers reach the caller in job order, whatever order the workers finish in.
//
// The pool owns its workers and their pipes; the destructor ends and reaps every worker. Jobs are
// numbers 0..count-1; the work function runs in the worker, inherited through fork(), so it sees
// everything the parent had when the worker was started.
#pragma once

#include <functional>
#include <memory>

#include "Base.h"

// What a job hands back: the bytes to write for it, how many units of work (pages) it covered,
// whether it failed, and whether its worker should leave after it and be replaced by a fresh one
// (after running out of memory, say, its libraries may be in a state not worth trusting).
struct TWorkerAnswer {
  ByteString text;
  int64_t units = 0;
  bool failed = false;
  bool retire = false;
};

// Why the pool answers for a job itself.
enum class TWorkerFailure { Timeout, Crashed };

struct TWorkerLimits {
  int32_t workers = 1;
  double timeoutSeconds = 300;
  int64_t maxMemoryBytes = 0;  // address space of one worker (RLIMIT_AS); 0: unlimited
};

class TWorkerPool {
 public:
  using TWork = std::function<TWorkerAnswer(size_t job)>;
  using TFailureAnswer =
      std::function<TWorkerAnswer(size_t job, TWorkerFailure failure, const ByteString& message)>;
  // Receives each answer in job order.
  using TDeliver = std::function<void(size_t job, const TWorkerAnswer& answer)>;

  TWorkerPool(TWorkerLimits limits, TWork work, TFailureAnswer failureAnswer);
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  // Runs jobs 0..count-1 and delivers every answer in order. Throws EParvellError when a pipe or
  // process cannot be made at all.
  void Run(size_t count, const TDeliver& deliver);

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};
