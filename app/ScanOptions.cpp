/*
 * Reads tinctor-scan's arguments into a TScanOptions. ParseScanOptions walks the arguments once
 * and splits long forms ("--name", "--name=value") from short forms ("-n", "-nVALUE"). It looks up
 * options that take a value in kValueOptions and hands them to ApplyValue, which checks each value
 * with ParseInteger, ParseSeconds or ParseShard. Options without a value are handled inline. A
 * repeated option overwrites the earlier value, and the first bad argument stops parsing with a
 * usage error.
 */
#include "ScanOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "PageVerdict.h"

namespace {

// A decimal integer of digits only, within [low, high].
bool ParseInteger(const ByteString& text, int64_t low, int64_t high, int64_t& value) {
  // The limit of 18 digits keeps result * 10 from overflowing int64: 999,999,999,999,999,999 is
  // below 9.22e18. Signs are rejected, and leading zeros are accepted ("007" gives 7).
  if (text.empty() || text.size() > 18) {
    return false;
  }
  int64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    result = result * 10 + (c - '0');
  }
  if (result < low || result > high) {
    return false;
  }
  value = result;
  return true;
}

// Seconds as a decimal number such as 300 or 0.5: positive and at most a year.
bool ParseSeconds(const ByteString& text, double& value) {
  // The character check runs before strtod and rejects what strtod would otherwise accept: signs,
  // spaces, exponents, hex, "inf" and "nan". "1.2.3" passes this check, but strtod stops at the
  // second dot, and the end check then rejects it; "." alone parses nothing and is rejected the
  // same way.
  if (text.empty() || text.find_first_not_of("0123456789.") != ByteString::npos) {
    return false;
  }
  errno = 0;
  char* end = nullptr;
  const double result = std::strtod(text.c_str(), &end);
  // The upper bound is 366 days, which is 31,622,400 seconds.
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(result) || result <= 0 ||
      result > 366.0 * 24 * 3600) {
    return false;
  }
  value = result;
  return true;
}

// "K/N" with 1 <= K <= N.
bool ParseShard(const ByteString& text, int32_t& index, int32_t& count) {
  // The part after the first slash must be digits only, so "1/2/3" fails because "2/3" is not a
  // number.
  const size_t slash = text.find('/');
  int64_t k = 0;
  int64_t n = 0;
  if (slash == ByteString::npos || !ParseInteger(text.substr(0, slash), 1, INT32_MAX, k) ||
      !ParseInteger(text.substr(slash + 1), 1, INT32_MAX, n) || k > n) {
    return false;
  }
  index = static_cast<int32_t>(k);
  count = static_cast<int32_t>(n);
  return true;
}

// The options that take a value, by their long and short names.
struct TValueOption {
  const char* longName;
  char shortName;
};
// A shortName of 0 means the option has only a long form; FindShort never matches it.
constexpr TValueOption kValueOptions[] = {
    {"format", 0},   {"output", 'o'},    {"jobs", 'j'},   {"timeout", 0}, {"max-memory", 0},
    {"sample", 'n'}, {"tolerance", 't'}, {"password", 0}, {"shard", 0},
};

// Applies one option with its value; false with `error` set when the value is not accepted.
bool ApplyValue(const ByteString& name, const ByteString& value, TScanOptions& options,
                ByteString& error) {
  int64_t number = 0;
  if (name == "format") {
    if (value == "csv") {
      options.format = TScanFormat::Csv;
    } else if (value == "jsonl") {
      options.format = TScanFormat::JsonLines;
    } else {
      error = "--format takes csv or jsonl, not '" + value + "'";
      return false;
    }
  } else if (name == "output") {
    if (value.empty()) {
      error = "--output needs a file name";
      return false;
    }
    options.outputFile = value;
  } else if (name == "jobs") {
    if (!ParseInteger(value, 1, 4096, number)) {
      error = "--jobs takes a number from 1 to 4096, not '" + value + "'";
      return false;
    }
    options.jobs = static_cast<int32_t>(number);
  } else if (name == "timeout") {
    if (!ParseSeconds(value, options.timeoutSeconds)) {
      error = "--timeout takes a positive number of seconds, not '" + value + "'";
      return false;
    }
  } else if (name == "max-memory") {
    if (!ParseInteger(value, 0, int64_t{1} << 40, number)) {
      error = "--max-memory takes a number of megabytes (0 for no limit), not '" + value + "'";
      return false;
    }
    options.maxMemoryMb = number;
  } else if (name == "sample") {
    // The range check runs first so the cast to int32_t keeps the value. SampleSizeFits then
    // refuses sides whose 24-bit bitmap would exceed its limit: for 30000, a row is 90000 bytes,
    // more than 2^31 / 30000 = 71582, so 30000 is refused. A value of 0 is accepted.
    if (!ParseInteger(value, 0, INT32_MAX, number) ||
        !SampleSizeFits(static_cast<int32_t>(number))) {
      error = "--sample takes a number from 0 up to the largest sample bitmap, not '" + value + "'";
      return false;
    }
    options.sampleSize = static_cast<int32_t>(number);
  } else if (name == "tolerance") {
    if (!ParseInteger(value, 0, 255, number)) {
      error = "--tolerance takes a number from 0 to 255, not '" + value + "'";
      return false;
    }
    options.tolerance = static_cast<int32_t>(number);
  } else if (name == "password") {
    // Any value, including an empty one, is taken as the password.
    options.password = value;
  } else if (name == "shard") {
    // ParseShard writes the index and count only when both parse, so a refused value leaves them
    // unchanged.
    if (!ParseShard(value, options.shardIndex, options.shardCount)) {
      error = "--shard takes K/N with 1 <= K <= N, not '" + value + "'";
      return false;
    }
  }
  return true;
}

// Names must match exactly; an abbreviation such as "form" finds nothing.
const TValueOption* FindLong(ByteView name) {
  for (const TValueOption& option : kValueOptions) {
    if (name == option.longName) {
      return &option;
    }
  }
  return nullptr;
}

const TValueOption* FindShort(char name) {
  for (const TValueOption& option : kValueOptions) {
    if (option.shortName != 0 && option.shortName == name) {
      return &option;
    }
  }
  return nullptr;
}

}  // namespace

TScanCommand ParseScanOptions(const std::vector<ByteString>& arguments, int32_t defaultJobs,
                              TScanOptions& options, ByteString& error) {
  // Resets to defaults so nothing left in a reused options value carries over.
  options = TScanOptions();
  options.jobs = defaultJobs < 1 ? 1 : defaultJobs;
  bool onlyPaths = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const ByteString& argument = arguments[i];
    // A lone "-" (standard input), an empty argument and any argument not starting with '-' are
    // paths, and after "--" every argument is a path, even "-q".
    if (onlyPaths || argument == "-" || argument.empty() || argument[0] != '-') {
      options.paths.push_back(argument);
      continue;
    }
    if (argument == "--") {
      onlyPaths = true;
      continue;
    }
    ByteString name;
    std::optional<ByteString> value;
    const TValueOption* option = nullptr;
    // The name is split at the first '=', so "--tolerance=" gives an empty value, which
    // ParseInteger then refuses.
    if (argument.compare(0, 2, "--") == 0) {
      name = argument.substr(2);
      const size_t equals = name.find('=');
      if (equals != ByteString::npos) {
        value = name.substr(equals + 1);
        name.resize(equals);
      }
      option = FindLong(name);
    } else {
      // Short options cannot be bundled: "-qx" is an unknown option, while "-n64" gives --sample
      // the value "64". A known short option without an attached value, such as "-q", falls
      // through to the flag checks below.
      option = FindShort(argument[1]);
      name = ByteString(1, argument[1]);
      if (option != nullptr && argument.size() > 2) {
        value = argument.substr(2);
      } else if (option == nullptr && argument.size() > 2) {
        error = "unknown option " + argument;
        return TScanCommand::UsageError;
      }
    }
    if (option != nullptr) {
      if (!value) {
        if (i + 1 >= arguments.size()) {
          error = "option " + argument + " needs a value";
          return TScanCommand::UsageError;
        }
        // The next argument is taken as the value even when it starts with '-'; "-t -1" gives the
        // tolerance "-1", which is refused.
        value = arguments[++i];
      }
      // The long name is passed for short forms as well, so "-j" and "--jobs" share one path.
      if (!ApplyValue(option->longName, *value, options, error)) {
        return TScanCommand::UsageError;
      }
      continue;
    }
    // Only the long "=value" form can reach this point with a value, so "--quiet=1" is refused.
    if (value) {
      error = "option --" + name + " takes no value";
      return TScanCommand::UsageError;
    }
    // Help and version return at once, before the check for paths, so "--version" alone is not a
    // usage error.
    if (name == "help" || name == "h") {
      return TScanCommand::Help;
    }
    if (name == "version") {
      return TScanCommand::Version;
    }
    if (name == "documents") {
      options.documents = true;
    } else if (name == "coverage") {
      options.coverage = true;
    } else if (name == "no-header") {
      options.header = false;
    } else if (name == "quiet" || name == "q") {
      options.quiet = true;
    } else {
      error = "unknown option " + argument;
      return TScanCommand::UsageError;
    }
  }
  if (options.paths.empty()) {
    error = "no PDF file or folder given";
    return TScanCommand::UsageError;
  }
  return TScanCommand::Run;
}

ByteString ScanHelpText() {
  return "Usage: tinctor-scan [OPTIONS] PATH...\n"
         "Judges every page of PDF documents as colour or grey and writes one record per page\n"
         "(or per document) as CSV or JSON lines. PATH is a PDF file or a folder, searched\n"
         "recursively for names ending in .pdf in any case; - reads paths from standard input,\n"
         "one per line. Documents are processed in sorted order of their paths.\n"
         "\n"
         "  --format csv|jsonl    output format (default csv, with a header row)\n"
         "  -o, --output FILE     write to FILE instead of standard output\n"
         "  --documents           one record per document instead of one per page\n"
         "  --no-header           leave out the CSV header row\n"
         "  -j, --jobs N          worker processes (default: the number of processors)\n"
         "  --timeout SECONDS     time allowed for one document (default 300)\n"
         "  --max-memory MB       address space allowed to one worker (default 4096; 0: none)\n"
         "  -n, --sample N        side of the sample square (default 128)\n"
         "  -t, --tolerance T     a sample is coloured when max(R,G,B) - min(R,G,B) > T\n"
         "                        (0-255, default 0)\n"
         "  --coverage            add the estimated ink coverage (cyan, magenta, yellow, black)\n"
         "  --password PW         tried when the empty password does not open a document\n"
         "  --shard K/N           only the K-th of N parts of the documents (by path hash)\n"
         "  -q, --quiet           no progress on standard error\n"
         "  -h, --help            this text\n"
         "  --version             the version\n"
         "\n"
         "Exit status: 0 every document processed, 1 some document failed (its record says\n"
         "why), 2 usage error.\n";
}

ByteString ScanVersionText() {
  // TINCTOR_VERSION must expand to a string literal for the literals to join.
  return "tinctor-scan " TINCTOR_VERSION "\n";
}
