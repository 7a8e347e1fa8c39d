// Runs the built program as a caller would and checks what the shell sees.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/TempFolder.h"

namespace {

struct TResult {
  int exitCode;
  std::string output;
};

TResult RunProgram(const std::string& arguments) {
  const std::string command =
      std::string(TINCTOR_BINARY_DIR) + "/tinctor " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return {-1, ""};
  }
  std::string output;
  char buffer[256];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, got);
  }
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(TinctorProgram, ExitCodesAreTheLowByteOfTheStatus) {
  TTempFolder folder;
  folder.Write("bad.pdf", "no PDF here");
  const std::string dir = folder.Path();
  const struct {
    std::string arguments;
    int exitCode;
    std::string console;
  } cases[] = {
      {"", 46, std::string("Runtime error9006 at ", 21)},
      {"'" + dir + "bad.pdf' S '" + dir + "out.txt'", 43, "Runtime error9003 at "},
      {"'" + dir + "bad.pdf' S '" + dir + "out.csv'", 50, "Runtime error9010 at "},
  };
  for (const auto& c : cases) {
    const TResult result = RunProgram(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments;
    ASSERT_EQ(result.output.size(), 32u) << c.arguments;
    EXPECT_EQ(result.output.substr(0, 21), c.console) << c.arguments;
    EXPECT_EQ(result.output.substr(29), std::string("\0\r\n", 3)) << c.arguments;
  }
}

}  // namespace
