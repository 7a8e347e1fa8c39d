// The command line of tinctor-scan: options and paths read into one settings value, with the help
// text. Parsing never throws; a bad option becomes a usage error with its message.
#pragma once

#include <optional>
#include <vector>

#include "Base.h"

enum class TScanFormat { Csv, JsonLines };

struct TScanOptions {
  std::vector<ByteString> paths;  // files, folders, and "-" for paths on standard input
  TScanFormat format = TScanFormat::Csv;
  ByteString outputFile;   // empty: standard output
  bool documents = false;  // one record per document instead of one per page
  int32_t jobs = 1;
  double timeoutSeconds = 300;
  int64_t maxMemoryMb = 4096;  // 0: no limit
  int32_t sampleSize = 128;
  int32_t tolerance = 0;
  bool coverage = false;
  std::optional<ByteString> password;
  int32_t shardIndex = 1;  // K of --shard K/N, from 1
  int32_t shardCount = 1;  // N
  bool header = true;
  bool quiet = false;
};

enum class TScanCommand { Run, Help, Version, UsageError };

// Reads the arguments after the program name. `defaultJobs` is the --jobs value when none is
// given. On UsageError, `error` says what is wrong.
TScanCommand ParseScanOptions(const std::vector<ByteString>& arguments, int32_t defaultJobs,
                              TScanOptions& options, ByteString& error);

ByteString ScanHelpText();
ByteString ScanVersionText();
