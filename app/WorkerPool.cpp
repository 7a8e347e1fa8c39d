#include "WorkerPool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// An answer travels as a fixed header (job, units, flags, text length) and the text.
constexpr size_t kHeaderBytes = 8 + 8 + 1 + 8;
constexpr char kFailedFlag = 1;
constexpr char kRetireFlag = 2;

void PutNumber(ByteString& out, uint64_t value) {
  char bytes[8];
  std::memcpy(bytes, &value, sizeof bytes);
  out.append(bytes, sizeof bytes);
}

uint64_t GetNumber(const ByteString& in, size_t at) {
  uint64_t value = 0;
  std::memcpy(&value, in.data() + at, sizeof value);
  return value;
}

bool WriteAll(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(descriptor, data, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Reads exactly `size` bytes; false at the end of the input or on an error.
bool ReadAll(int descriptor, char* data, size_t size) {
  while (size > 0) {
    const ssize_t got = read(descriptor, data, size);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

void CloseDescriptor(int& descriptor) {
  if (descriptor >= 0) {
    close(descriptor);
    descriptor = -1;
  }
}

ByteString DescribeEnd(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = strsignal(signal);
    return "the worker was ended by signal " + std::to_string(signal) + " (" +
           (name != nullptr ? name : "unknown") + ")";
  }
  if (WIFEXITED(status)) {
    return "the worker ended with exit status " + std::to_string(WEXITSTATUS(status)) +
           " before it answered";
  }
  return "the worker ended before it answered";
}

ByteString SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

}  // namespace

struct TWorkerPool::TState {
  struct TWorker {
    pid_t pid = -1;
    int jobPipe = -1;     // the parent writes job numbers here
    int answerPipe = -1;  // and reads answers here
    bool busy = false;
    size_t job = 0;
    TClock::time_point deadline;
    ByteString received;
  };

  TWorkerLimits limits;
  TWork work;
  TFailureAnswer failureAnswer;
  std::vector<TWorker> workers;

  // Ends a worker (killing it when `kill` is set) and waits for it; returns its wait status.
  int Reap(TWorker& worker, bool kill) {
    CloseDescriptor(worker.jobPipe);
    CloseDescriptor(worker.answerPipe);
    int status = 0;
    if (worker.pid > 0) {
      if (kill) {
        ::kill(worker.pid, SIGKILL);
      }
      while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    worker.pid = -1;
    worker.busy = false;
    worker.received.clear();
    return status;
  }

  // The worker's side: answers job numbers until the parent closes the job pipe. Never returns.
  // This is the worker's top level: nothing may unwind past it into the parent's code that fork()
  // copied, so whatever escapes (the work, or building the answer without memory left) ends the
  // worker, and the parent reports the job as crashed.
  [[noreturn]] void ServeJobs(int jobPipe, int answerPipe) {
    try {
      for (;;) {
        uint64_t job = 0;
        if (!ReadAll(jobPipe, reinterpret_cast<char*>(&job), sizeof job)) {
          _exit(0);
        }
        const TWorkerAnswer answer = work(static_cast<size_t>(job));
        ByteString message;
        message.reserve(kHeaderBytes + answer.text.size());
        PutNumber(message, job);
        PutNumber(message, static_cast<uint64_t>(answer.units));
        message.push_back(static_cast<char>((answer.failed ? kFailedFlag : 0) |
                                            (answer.retire ? kRetireFlag : 0)));
        PutNumber(message, answer.text.size());
        message += answer.text;
        if (!WriteAll(answerPipe, message.data(), message.size()) || answer.retire) {
          _exit(0);
        }
      }
    } catch (...) {
      _exit(3);
    }
  }

  void Start(TWorker& worker) {
    int jobPipe[2];
    int answerPipe[2];
    if (pipe2(jobPipe, O_CLOEXEC) != 0) {
      throw EParvellError("cannot create a pipe: " + ByteString(std::strerror(errno)));
    }
    if (pipe2(answerPipe, O_CLOEXEC) != 0) {
      close(jobPipe[0]);
      close(jobPipe[1]);
      throw EParvellError("cannot create a pipe: " + ByteString(std::strerror(errno)));
    }
    // Buffered output would otherwise be written twice, once by the worker's copy.
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
      const ByteString reason = std::strerror(errno);
      for (const int descriptor : {jobPipe[0], jobPipe[1], answerPipe[0], answerPipe[1]}) {
        close(descriptor);
      }
      throw EParvellError("cannot start a worker process: " + reason);
    }
    if (pid == 0) {
      // A worker must not outlive the run, nor keep the pipes of its siblings open: their ends
      // would never see the end of input when a sibling dies.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) {
        _exit(0);
      }
      for (TWorker& other : workers) {
        CloseDescriptor(other.jobPipe);
        CloseDescriptor(other.answerPipe);
      }
      close(jobPipe[1]);
      close(answerPipe[0]);
      std::signal(SIGPIPE, SIG_DFL);
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
#if !defined(__SANITIZE_ADDRESS__)
      // AddressSanitizer reserves terabytes of address space for its shadow memory, so a limit on
      // the address space cannot apply to a sanitizer build.
      if (limits.maxMemoryBytes > 0) {
        const auto bytes = static_cast<rlim_t>(limits.maxMemoryBytes);
        const rlimit memory{bytes, bytes};
        setrlimit(RLIMIT_AS, &memory);
      }
#endif
      ServeJobs(jobPipe[0], answerPipe[1]);
    }
    close(jobPipe[0]);
    close(answerPipe[1]);
    worker.pid = pid;
    worker.jobPipe = jobPipe[1];
    worker.answerPipe = answerPipe[0];
    worker.busy = false;
    worker.received.clear();
  }

  // Hands the job to the worker. False when the worker is gone before it could take it.
  bool Assign(TWorker& worker, size_t job) {
    const uint64_t number = job;
    if (!WriteAll(worker.jobPipe, reinterpret_cast<const char*>(&number), sizeof number)) {
      return false;
    }
    worker.busy = true;
    worker.job = job;
    const auto allowed = std::chrono::duration<double>(limits.timeoutSeconds);
    worker.deadline = TClock::now() + std::chrono::duration_cast<TClock::duration>(allowed);
    return true;
  }

  // Reads what the worker sent. Stores a complete answer in `answers`; a worker that ended
  // without answering becomes a crash answer for its job.
  void Receive(TWorker& worker, std::map<size_t, TWorkerAnswer>& answers) {
    char buffer[1 << 16];
    ssize_t got = read(worker.answerPipe, buffer, sizeof buffer);
    while (got < 0 && errno == EINTR) {
      got = read(worker.answerPipe, buffer, sizeof buffer);
    }
    if (got <= 0) {
      const size_t job = worker.job;
      const int status = Reap(worker, true);
      answers[job] = failureAnswer(job, TWorkerFailure::Crashed, DescribeEnd(status));
      return;
    }
    worker.received.append(buffer, static_cast<size_t>(got));
    if (worker.received.size() < kHeaderBytes) {
      return;
    }
    const uint64_t length = GetNumber(worker.received, 17);
    if (worker.received.size() - kHeaderBytes < length) {
      return;
    }
    // The job is the one this worker was given; the number in the header only travels along.
    TWorkerAnswer answer;
    const size_t job = worker.job;
    answer.units = static_cast<int64_t>(GetNumber(worker.received, 8));
    answer.failed = (worker.received[16] & kFailedFlag) != 0;
    answer.retire = (worker.received[16] & kRetireFlag) != 0;
    answer.text = worker.received.substr(kHeaderBytes, length);
    worker.busy = false;
    worker.received.clear();
    if (answer.retire) {
      Reap(worker, false);  // it leaves on its own
    }
    answers[job] = std::move(answer);
  }
};

TWorkerPool::TWorkerPool(TWorkerLimits limits, TWork work, TFailureAnswer failureAnswer)
    : state_(std::make_unique<TState>()) {
  state_->limits = limits;
  state_->work = std::move(work);
  state_->failureAnswer = std::move(failureAnswer);
}

TWorkerPool::~TWorkerPool() {
  for (TState::TWorker& worker : state_->workers) {
    state_->Reap(worker, true);
  }
}

void TWorkerPool::Run(size_t count, const TDeliver& deliver) {
  // A worker that dies while the parent writes to it must not end the parent as well.
  std::signal(SIGPIPE, SIG_IGN);
  TState& state = *state_;
  const size_t workerCount =
      std::min(count, static_cast<size_t>(std::max<int32_t>(state.limits.workers, 1)));
  state.workers.resize(workerCount);
  std::map<size_t, TWorkerAnswer> answers;
  size_t nextJob = 0;
  size_t nextDelivery = 0;
  while (nextDelivery < count) {
    for (TState::TWorker& worker : state.workers) {
      while (!worker.busy && nextJob < count) {
        if (worker.pid < 0) {
          state.Start(worker);
        }
        if (state.Assign(worker, nextJob)) {
          ++nextJob;
          break;
        }
        // The worker was gone before it took the job: a fresh one takes it.
        state.Reap(worker, true);
      }
    }
    std::vector<pollfd> watched;
    std::vector<TState::TWorker*> owners;
    auto wait = TClock::duration::max();
    const auto now = TClock::now();
    for (TState::TWorker& worker : state.workers) {
      if (worker.busy) {
        watched.push_back({worker.answerPipe, POLLIN, 0});
        owners.push_back(&worker);
        wait = std::min(wait, worker.deadline - now);
      }
    }
    if (!watched.empty()) {
      const auto waitMs =
          std::chrono::ceil<std::chrono::milliseconds>(std::max(wait, TClock::duration::zero()));
      const int timeout = static_cast<int>(std::min<int64_t>(waitMs.count(), 60'000));
      const int ready = poll(watched.data(), watched.size(), timeout);
      if (ready < 0 && errno != EINTR) {
        throw EParvellError("cannot wait for the workers: " + ByteString(std::strerror(errno)));
      }
      for (size_t i = 0; ready > 0 && i < watched.size(); ++i) {
        if (watched[i].revents != 0) {
          state.Receive(*owners[i], answers);
        }
      }
      const auto after = TClock::now();
      for (TState::TWorker& worker : state.workers) {
        if (worker.busy && after >= worker.deadline) {
          const size_t job = worker.job;
          state.Reap(worker, true);
          answers[job] =
              state.failureAnswer(job, TWorkerFailure::Timeout,
                                  "no answer within " + SecondsText(state.limits.timeoutSeconds) +
                                      " seconds; the worker was stopped");
        }
      }
    }
    for (auto at = answers.find(nextDelivery); at != answers.end();
         at = answers.find(nextDelivery)) {
      deliver(nextDelivery, at->second);
      answers.erase(at);
      ++nextDelivery;
    }
  }
  for (TState::TWorker& worker : state.workers) {
    CloseDescriptor(worker.jobPipe);  // the worker sees the end of its input and leaves
  }
  for (TState::TWorker& worker : state.workers) {
    state.Reap(worker, false);
  }
}
