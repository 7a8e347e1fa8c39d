// Decodes one embedded JBIG2 stream (and optionally its globals) with the engine's decoder and
// writes the page as a plain PBM image to standard output; used by jbig2-check.py.
//   jbig2_decode STREAM [GLOBALS] > page.pbm
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base.h"
#include "codecs/jbig2/Jbig2.h"

namespace {

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: jbig2_decode STREAM [GLOBALS]\n");
    return 2;
  }
  const std::vector<uint8_t> data = ReadFile(argv[1]);
  const std::vector<uint8_t> globals = argc > 2 ? ReadFile(argv[2]) : std::vector<uint8_t>{};
  try {
    const TJBIG2Image image = DecodeJBIG2(data, globals);
    std::printf("P4\n%d %d\n", image.width, image.height);
    std::fwrite(image.rows.data(), 1, image.rows.size(), stdout);
  } catch (const EParvellError& error) {
    std::fprintf(stderr, "jbig2_decode: %s\n", error.what());
    return 1;
  }
  return 0;
}
