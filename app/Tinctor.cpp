// tinctor: decides for every page of a PDF document, or of every PDF document in a folder,
// whether it is coloured or only black, white and grey, and writes the answer as CSV.
#include <exception>
#include <iostream>
#include <vector>

#include "TinctorDriver.h"

int main(int argc, char** argv) {
  try {
    std::vector<ByteString> parameters(argv + 1, argv + argc);
    const int status = RunTinctor(parameters, std::cout, std::cerr);
    // POSIX keeps the low 8 bits of an exit code: 9002 reaches the shell as 42, ... 9014 as 54.
    return status & 0xFF;
  } catch (const std::exception& error) {
    std::cerr << "tinctor: unexpected failure: " << error.what() << '\n';
  } catch (...) {
    std::cerr << "tinctor: unexpected failure\n";
  }
  return 1;
}
