// tinctor-render: writes the raster of one page as the page classifier sees it, for looking at
// what the engine draws. Usage: tinctor-render FILE.pdf PAGE OUT.bmp [DPI]; an output name
// ending in ".png" writes a PNG image of the same pixels instead of the BMP image. PAGE "all"
// renders every page in turn with one engine, as the classifier does, into OUT with "%d"
// replaced by the page number. Options after these compare the classifier's way of drawing
// with a full render: "--rows N" paints white every row that an N x N verdict sample does not
// read; "--verdict-rows N" also renders as the classifier does with that sample, where fills may
// skip the rows it does not read. The two outputs of a page must be identical.
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "Engine.h"

namespace {

constexpr int kDefaultDpi = 72;
constexpr int kMaxDpi = 2400;

// A decimal number in 1..limit, else 0.
int32_t PositiveNumber(const char* text, int32_t limit) {
  if (text == nullptr || *text == '\0') {
    return 0;
  }
  int64_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') {
      return 0;
    }
    value = value * 10 + (*p - '0');
    if (value > limit) {
      return 0;
    }
  }
  return static_cast<int32_t>(value);
}

bool EndsWithPng(const std::string& name) {
  if (name.size() < 4) {
    return false;
  }
  std::string suffix = name.substr(name.size() - 4);
  for (char& c : suffix) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return suffix == ".png";
}

// Writes a raster as a PNG image (for a name ending in ".png") or as a BMP image; false when it
// cannot be written.
bool WriteRaster(const TPageRaster& raster, const std::string& output) {
  if (EndsWithPng(output)) {
    return raster.WritePng(output);
  }
  ByteString bmp;
  raster.AppendBmp(bmp);
  std::ofstream file(output, std::ios::binary);
  file.write(bmp.data(), static_cast<std::streamsize>(bmp.size()));
  file.close();
  return static_cast<bool>(file);
}

int Run(int argc, char** argv) {
  // Trailing options: --rows N, --verdict-rows N.
  int32_t keptGrid = 0;
  bool verdictRows = false;
  while (argc >= 6 && (std::strcmp(argv[argc - 2], "--rows") == 0 ||
                       std::strcmp(argv[argc - 2], "--verdict-rows") == 0)) {
    keptGrid = PositiveNumber(argv[argc - 1], 1 << 20);
    verdictRows = std::strcmp(argv[argc - 2], "--verdict-rows") == 0;
    if (keptGrid == 0) {
      std::cerr << "tinctor-render: the sample size must be a number from 1\n";
      return 2;
    }
    argc -= 2;
  }
  if (argc < 4 || argc > 5) {
    std::cerr << "usage: tinctor-render FILE.pdf PAGE OUT.bmp [DPI] [--rows N | --verdict-rows N]\n"
                 "       (OUT.png writes a PNG image; DPI defaults to 72; PAGE \"all\" renders\n"
                 "       every page into OUT with %d replaced by the page number)\n";
    return 2;
  }
  const bool allPages = std::strcmp(argv[2], "all") == 0;
  const std::string output = argv[3];
  const size_t marker = output.find("%d");
  const int32_t page = allPages ? 1 : PositiveNumber(argv[2], INT32_MAX);
  const int32_t dpi = argc == 5 ? PositiveNumber(argv[4], kMaxDpi) : kDefaultDpi;
  if (page == 0) {
    std::cerr << "tinctor-render: the page must be a number from 1, or \"all\"\n";
    return 2;
  }
  if (allPages && marker == std::string::npos) {
    std::cerr << "tinctor-render: with \"all\", the output name must hold %d\n";
    return 2;
  }
  if (dpi == 0) {
    std::cerr << "tinctor-render: the resolution must be a number from 1 to " << kMaxDpi << '\n';
    return 2;
  }
  TEngine engine;
  if (engine.OpenDocumentFile(argv[1]) != TOpenResult::Succeeded) {
    std::cerr << "tinctor-render: cannot open " << argv[1] << " as a PDF document\n";
    return 1;
  }
  if (page > engine.CountPages()) {
    std::cerr << "tinctor-render: the document has " << engine.CountPages() << " pages\n";
    return 1;
  }
  // The same steps as the page classifier: decrypt, select the page, join its contents, render.
  if (engine.EncryptionKind() != TEncryptionState::None) {
    engine.RemoveEncryption();
  }
  const int32_t last = allPages ? engine.CountPages() : page;
  for (int32_t current = page; current <= last; ++current) {
    engine.GoToPage(current);
    TPageRaster raster = engine.RasterizePage(dpi, current, verdictRows ? keptGrid : 0);
    raster.KeepSampledRows(keptGrid);
    if (!engine.LastRenderMessage().empty()) {
      std::cerr << "tinctor-render: " << engine.LastRenderMessage() << '\n';
    }
    std::string name = output;
    if (allPages) {
      name.replace(marker, 2, std::to_string(current));
    }
    if (!WriteRaster(raster, name)) {
      std::cerr << "tinctor-render: cannot write " << name << '\n';
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "tinctor-render: unexpected failure: " << error.what() << '\n';
  } catch (...) {
    std::cerr << "tinctor-render: unexpected failure\n";
  }
  return 1;
}
