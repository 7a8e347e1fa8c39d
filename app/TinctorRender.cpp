// tinctor-render: writes the raster of one page as the page classifier sees it, for looking at
// what the engine draws. Usage: tinctor-render FILE.pdf PAGE OUT.bmp [DPI]; an output name
// ending in ".png" writes a PNG image of the same pixels instead of the BMP image.
#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>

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

uint32_t ReadLE(const ByteString& data, size_t offset, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    value |= static_cast<uint32_t>(static_cast<uint8_t>(data[offset + i])) << (8 * i);
  }
  return value;
}

struct TSurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

// Writes the pixels of the engine's 24-bit bottom-up BMP image as a PNG file.
bool WritePng(const ByteString& bmp, const std::string& fileName) {
  if (bmp.size() < 54) {
    return false;
  }
  const auto width = static_cast<int32_t>(ReadLE(bmp, 18, 4));
  const auto height = static_cast<int32_t>(ReadLE(bmp, 22, 4));
  const uint32_t offset = ReadLE(bmp, 10, 4);
  const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  if (width <= 0 || height <= 0 || offset > bmp.size() ||
      (bmp.size() - offset) / rowBytes < static_cast<size_t>(height)) {
    return false;
  }
  std::unique_ptr<cairo_surface_t, TSurfaceDeleter> image(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) {
    return false;
  }
  cairo_surface_flush(image.get());
  unsigned char* data = cairo_image_surface_get_data(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  for (int32_t y = 0; y < height; ++y) {
    const char* source = bmp.data() + offset + rowBytes * static_cast<size_t>(height - 1 - y);
    unsigned char* target = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t pixel = static_cast<uint32_t>(static_cast<uint8_t>(source[3 * x])) |
                             static_cast<uint32_t>(static_cast<uint8_t>(source[3 * x + 1])) << 8 |
                             static_cast<uint32_t>(static_cast<uint8_t>(source[3 * x + 2])) << 16;
      std::memcpy(target + 4 * static_cast<size_t>(x), &pixel, 4);
    }
  }
  cairo_surface_mark_dirty(image.get());
  return cairo_surface_write_to_png(image.get(), fileName.c_str()) == CAIRO_STATUS_SUCCESS;
}

int Run(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::cerr << "usage: tinctor-render FILE.pdf PAGE OUT.bmp [DPI]\n"
                 "       (OUT.png writes a PNG image; DPI defaults to 72)\n";
    return 2;
  }
  const int32_t page = PositiveNumber(argv[2], INT32_MAX);
  const int32_t dpi = argc == 5 ? PositiveNumber(argv[4], kMaxDpi) : kDefaultDpi;
  if (page == 0) {
    std::cerr << "tinctor-render: the page must be a number from 1\n";
    return 2;
  }
  if (dpi == 0) {
    std::cerr << "tinctor-render: the resolution must be a number from 1 to " << kMaxDpi << '\n';
    return 2;
  }
  TEngine engine;
  if (engine.OpenDocumentFile(argv[1]) != 1) {
    std::cerr << "tinctor-render: cannot open " << argv[1] << " as a PDF document\n";
    return 1;
  }
  if (page > engine.CountPages()) {
    std::cerr << "tinctor-render: the document has " << engine.CountPages() << " pages\n";
    return 1;
  }
  // The same steps as the page classifier: decrypt, select the page, join its contents, render.
  if (engine.EncryptionKind() > 0) {
    engine.RemoveEncryption();
  }
  engine.GoToPage(page);
  engine.JoinPageContents();
  ByteString bmp;
  engine.RasterizePage(dpi, page, bmp, 0);
  if (!engine.LastRenderMessage().empty()) {
    std::cerr << "tinctor-render: " << engine.LastRenderMessage() << '\n';
  }
  const std::string output = argv[3];
  if (EndsWithPng(output)) {
    if (!WritePng(bmp, output)) {
      std::cerr << "tinctor-render: cannot write " << output << '\n';
      return 1;
    }
    return 0;
  }
  std::ofstream file(output, std::ios::binary);
  file.write(bmp.data(), static_cast<std::streamsize>(bmp.size()));
  file.close();
  if (!file) {
    std::cerr << "tinctor-render: cannot write " << output << '\n';
    return 1;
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
