#include "codecs/Jpeg.h"

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace {

// libjpeg's error_exit must not return. It jumps back to the setjmp of the TJpegReader call that
// entered the library; those calls hold no C++ objects, so nothing is skipped that would need
// destruction. Warnings and messages are dropped.
struct TJpegErrorManager {
  jpeg_error_mgr base;  // first, so that libjpeg's pointer to it is a pointer to the whole
  std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<TJpegErrorManager*>(info->err)->jump, 1);
}

void JpegEmitMessage(j_common_ptr, int) {}

void JpegOutputMessage(j_common_ptr) {}

void JpegProgress(j_common_ptr info) {
  if (info->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) {
    info->err->error_exit(info);
  }
}

// One libjpeg decompressor over JPEG data in memory. Each step answers false when libjpeg
// raised a fatal error; after that only destruction is left.
class TJpegReader {
 public:
  TJpegReader() {
    std::memset(&info_, 0, sizeof(info_));
    info_.err = jpeg_std_error(&error_.base);
    error_.base.error_exit = JpegErrorExit;
    error_.base.emit_message = JpegEmitMessage;
    error_.base.output_message = JpegOutputMessage;
    progress_.progress_monitor = JpegProgress;
  }
  ~TJpegReader() {
    // Safe on a decompressor that was never created: libjpeg only frees its memory pools.
    jpeg_destroy_decompress(&info_);
  }
  TJpegReader(const TJpegReader&) = delete;
  TJpegReader& operator=(const TJpegReader&) = delete;

  jpeg_decompress_struct& Info() { return info_; }

  bool ReadHeader(std::span<const uint8_t> data) {
    if (setjmp(error_.jump) != 0) {
      return false;
    }
    jpeg_create_decompress(&info_);
    info_.mem->max_memory_to_use = kMaxJpegWorkMemory;
    info_.progress = &progress_;
    jpeg_mem_src(&info_, data.data(), static_cast<unsigned long>(data.size()));
    return jpeg_read_header(&info_, TRUE) == JPEG_HEADER_OK;
  }

  bool Start() {
    if (setjmp(error_.jump) != 0) {
      return false;
    }
    return jpeg_start_decompress(&info_) == TRUE;
  }

  bool ReadRow(uint8_t* row) {
    if (setjmp(error_.jump) != 0) {
      return false;
    }
    JSAMPROW rows[1] = {row};
    return jpeg_read_scanlines(&info_, rows, 1) == 1;
  }

  void Finish() {
    if (setjmp(error_.jump) != 0) {
      return;
    }
    jpeg_finish_decompress(&info_);
  }

 private:
  jpeg_decompress_struct info_;
  TJpegErrorManager error_;
  jpeg_progress_mgr progress_{};
};

TJpegHeader HeaderOf(const jpeg_decompress_struct& info) {
  TJpegHeader header;
  header.width = static_cast<int32_t>(info.image_width);
  header.height = static_cast<int32_t>(info.image_height);
  header.components = info.num_components;
  switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      header.colorSpace = TJpegColorSpace::Gray;
      break;
    case JCS_RGB:
      header.colorSpace = TJpegColorSpace::RGB;
      break;
    case JCS_YCbCr:
      header.colorSpace = TJpegColorSpace::YCbCr;
      break;
    case JCS_CMYK:
      header.colorSpace = TJpegColorSpace::CMYK;
      break;
    case JCS_YCCK:
      header.colorSpace = TJpegColorSpace::YCCK;
      break;
    default:
      header.colorSpace = TJpegColorSpace::Unknown;
      break;
  }
  // Several scans: a progressive file, or a sequential one with its components in separate scans.
  header.progressive = jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&info)) == TRUE;
  header.adobeMarker = info.saw_Adobe_marker == TRUE;
  header.adobeTransform = info.Adobe_transform;
  return header;
}

void CheckSize(const jpeg_decompress_struct& info) {
  if (static_cast<int64_t>(info.image_width) * static_cast<int64_t>(info.image_height) >
      kMaxJpegPixels) {
    throw EParvellError("JPEG image too large");
  }
}

// The product of two 8-bit values divided by 255, rounded to the nearest integer (a tie cannot
// occur since 255 is odd).
uint8_t MultiplyScaled(uint32_t a, uint32_t b) {
  return static_cast<uint8_t>((a * b + 127) / 255);
}

}  // namespace

std::optional<TJpegHeader> ReadJpegHeader(std::span<const uint8_t> data) {
  TJpegReader reader;
  if (!reader.ReadHeader(data)) {
    return std::nullopt;
  }
  return HeaderOf(reader.Info());
}

TJpegSamples DecodeJpegSamples(std::span<const uint8_t> data) {
  TJpegReader reader;
  if (!reader.ReadHeader(data)) {
    throw EParvellError("JPEG image decoding failed");
  }
  jpeg_decompress_struct& info = reader.Info();
  CheckSize(info);
  TJpegSamples result;
  result.header = HeaderOf(info);
  if (!reader.Start() ||
      (info.output_components != 1 && info.output_components != 3 && info.output_components != 4)) {
    throw EParvellError("JPEG image decoding failed");
  }
  result.width = static_cast<int32_t>(info.output_width);
  result.height = static_cast<int32_t>(info.output_height);
  result.components = info.output_components;
  const size_t rowLength = static_cast<size_t>(result.width) * info.output_components;
  result.samples.assign(rowLength * static_cast<size_t>(result.height), 0);
  while (result.rowsDecoded < result.height &&
         reader.ReadRow(result.samples.data() + rowLength * result.rowsDecoded)) {
    ++result.rowsDecoded;
  }
  if (result.rowsDecoded == result.height) {
    reader.Finish();
  }
  return result;
}

TJpegPixels DecodeJpegPixels(std::span<const uint8_t> data) {
  TJpegSamples decoded = DecodeJpegSamples(data);
  TJpegPixels pixels;
  pixels.width = decoded.width;
  pixels.height = decoded.height;
  pixels.rowsDecoded = decoded.rowsDecoded;
  const size_t count = static_cast<size_t>(decoded.width) * static_cast<size_t>(decoded.height);
  if (decoded.components == 3) {
    pixels.rgb = std::move(decoded.samples);
  } else {
    pixels.rgb.resize(count * 3);
    const uint8_t* in = decoded.samples.data();
    uint8_t* out = pixels.rgb.data();
    // Adobe's files store 255 - ink; the others store the ink itself.
    const bool inverted = decoded.header.adobeMarker;
    for (size_t i = 0; i < count; ++i) {
      if (decoded.components == 1) {
        out[0] = out[1] = out[2] = in[0];
        in += 1;
      } else {
        const uint32_t c = inverted ? in[0] : 255u - in[0];
        const uint32_t m = inverted ? in[1] : 255u - in[1];
        const uint32_t y = inverted ? in[2] : 255u - in[2];
        const uint32_t k = inverted ? in[3] : 255u - in[3];
        out[0] = MultiplyScaled(c, k);
        out[1] = MultiplyScaled(m, k);
        out[2] = MultiplyScaled(y, k);
        in += 4;
      }
      out += 3;
    }
  }
  // Rows that were never decoded show white.
  const size_t decodedBytes = static_cast<size_t>(pixels.rowsDecoded) * pixels.width * 3;
  std::fill(pixels.rgb.begin() + static_cast<ptrdiff_t>(decodedBytes), pixels.rgb.end(),
            uint8_t{255});
  return pixels;
}

TJpegSamples DecodeJpegQuantisedSamples(std::span<const uint8_t> data) {
  TJpegSamples result;
  TJpegReader reader;
  if (!reader.ReadHeader(data)) {
    return result;
  }
  jpeg_decompress_struct& info = reader.Info();
  CheckSize(info);
  result.header = HeaderOf(info);
  info.scale_num = 1;
  info.scale_denom = 1;
  info.do_block_smoothing = TRUE;
  const bool gray = info.out_color_space == JCS_GRAYSCALE;
  if (gray) {
    // An 8-bit palette of grey levels, quantised in one pass.
    info.quantize_colors = TRUE;
    info.two_pass_quantize = FALSE;
    info.desired_number_of_colors = 236;
  }
  if (!reader.Start()) {
    return result;
  }
  const int components = info.output_components;
  const bool cmyk = info.out_color_space == JCS_CMYK;
  if (!(gray && components == 1) && !(cmyk && components == 4) &&
      !(info.out_color_space == JCS_RGB && components == 3)) {
    return result;
  }
  result.width = static_cast<int32_t>(info.output_width);
  result.height = static_cast<int32_t>(info.output_height);
  result.components = components;
  const size_t rowLength = static_cast<size_t>(result.width) * static_cast<size_t>(components);
  result.samples.assign(rowLength * static_cast<size_t>(result.height), 0);
  while (result.rowsDecoded < result.height) {
    uint8_t* row = result.samples.data() + rowLength * static_cast<size_t>(result.rowsDecoded);
    if (!reader.ReadRow(row)) {
      break;
    }
    if (gray) {
      // Palette indices become the grey levels they stand for.
      const JSAMPLE* levels = info.colormap[0];
      const int count = info.actual_number_of_colors;
      for (size_t x = 0; x < rowLength; ++x) {
        row[x] = row[x] < count ? levels[row[x]] : 0;
      }
    }
    ++result.rowsDecoded;
  }
  if (result.rowsDecoded == result.height) {
    reader.Finish();
  }
  return result;
}
