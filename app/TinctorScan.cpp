// tinctor-scan: judges every page of many PDF documents as colour or grey in worker processes and
// writes one record per page (or per document) as CSV or JSON lines, going on past documents that
// fail, time out or crash.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "ScanDocuments.h"
#include "ScanJudge.h"
#include "ScanOptions.h"
#include "ScanOutput.h"
#include "ScanProgress.h"
#include "WorkerPool.h"

namespace {

constexpr int kExitAllProcessed = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;

int32_t ProcessorCount() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count < 1 ? 1 : static_cast<int32_t>(std::min<long>(count, 4096));
}

int Scan(const TScanOptions& options) {
  std::vector<ByteString> documents;
  for (ByteString& path : FindScanDocuments(options.paths, std::cin)) {
    if (InShard(path, options.shardIndex, options.shardCount)) {
      documents.push_back(std::move(path));
    }
  }

  std::ofstream file;
  if (!options.outputFile.empty()) {
    file.open(options.outputFile, std::ios::binary | std::ios::trunc);
    if (!file) {
      std::cerr << "tinctor-scan: cannot create " << options.outputFile << ": "
                << std::strerror(errno) << '\n';
      return kExitSomeFailed;
    }
  }
  std::ostream& out = options.outputFile.empty() ? std::cout : file;

  const TRecordLayout layout{.jsonLines = options.format == TScanFormat::JsonLines,
                             .documents = options.documents,
                             .coverage = options.coverage};
  if (options.header) {
    out << FormatHeader(layout);
  }
  const TJudgeSettings settings{.sampleSize = options.sampleSize,
                                .tolerance = options.tolerance,
                                .coverage = options.coverage,
                                .password = options.password};
  const auto work = [&](size_t job) {
    const TDocumentResult result = JudgeDocument(documents[job], settings);
    return TWorkerAnswer{.text = FormatRecords(result, layout),
                         .units = static_cast<int64_t>(result.pages.size()),
                         .failed = result.error != TScanError::None,
                         .retire = result.error == TScanError::OutOfMemory};
  };
  const auto failureAnswer = [&](size_t job, TWorkerFailure failure, const ByteString& message) {
    TDocumentResult result;
    result.path = documents[job];
    result.error = failure == TWorkerFailure::Timeout ? TScanError::Timeout : TScanError::Crashed;
    result.message = message;
    return TWorkerAnswer{.text = FormatRecords(result, layout), .units = 0, .failed = true};
  };
  const TWorkerLimits limits{.workers = options.jobs,
                             .timeoutSeconds = options.timeoutSeconds,
                             .maxMemoryBytes = options.maxMemoryMb * 1024 * 1024};

  // Progress only on a terminal, and not on the one the records go to: the two would mix.
  const bool recordsOnTerminal = options.outputFile.empty() && isatty(STDOUT_FILENO) != 0;
  TScanProgress progress(std::cerr,
                         !options.quiet && isatty(STDERR_FILENO) != 0 && !recordsOnTerminal,
                         documents.size());
  bool anyFailed = false;
  TWorkerPool pool(limits, work, failureAnswer);
  // Each document's records are written as soon as the order allows, so that a reader of the
  // output sees the run advance; a reader that has gone away (a closed pipe) ends the run.
  pool.Run(documents.size(), [&](size_t, const TWorkerAnswer& answer) {
    out << answer.text << std::flush;
    if (!out) {
      throw EParvellError("cannot write the output");
    }
    anyFailed = anyFailed || answer.failed;
    progress.Add(answer.units);
  });
  progress.Finish();
  if (!out.flush()) {
    std::cerr << "tinctor-scan: cannot write the output\n";
    return kExitSomeFailed;
  }
  return anyFailed ? kExitSomeFailed : kExitAllProcessed;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::ios::sync_with_stdio(false);
    const std::vector<ByteString> arguments(argv + 1, argv + argc);
    TScanOptions options;
    ByteString error;
    switch (ParseScanOptions(arguments, ProcessorCount(), options, error)) {
      case TScanCommand::Help:
        std::cout << ScanHelpText();
        return kExitAllProcessed;
      case TScanCommand::Version:
        std::cout << ScanVersionText();
        return kExitAllProcessed;
      case TScanCommand::UsageError:
        std::cerr << "tinctor-scan: " << error << "\nTry 'tinctor-scan --help'.\n";
        return kExitUsage;
      case TScanCommand::Run:
        break;
    }
    return Scan(options);
  } catch (const std::exception& error) {
    std::cerr << "tinctor-scan: unexpected failure: " << error.what() << '\n';
  } catch (...) {
    std::cerr << "tinctor-scan: unexpected failure\n";
  }
  return kExitSomeFailed;
}
