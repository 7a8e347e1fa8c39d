// Replays fuzz inputs without libFuzzer: every file named on the command line, or every file of a
// named folder (in name order), is read whole and handed to the target's LLVMFuzzerTestOneInput.
// Linked with one target's source, it turns committed crash reproducers into ordinary test programs
// that run under any compiler and sanitizer set.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Runs the target on one file; false when the file cannot be read.
bool ReplayFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::fprintf(stderr, "replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
  // A copy in its own allocation, so that the sanitizers see reads past the end of the input.
  std::vector<uint8_t> input(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(input.data(), input.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool ok = argc > 1;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
        if (entry.is_regular_file(error)) {
          files.push_back(entry.path());
        }
      }
      std::sort(files.begin(), files.end());
      for (const auto& file : files) {
        ok = ReplayFile(file) && ok;
      }
    } else {
      ok = ReplayFile(path) && ok;
    }
  }
  if (argc <= 1) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
  }
  return ok ? 0 : 2;
}
