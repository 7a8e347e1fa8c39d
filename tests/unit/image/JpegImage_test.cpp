#include "image/JpegImage.h"

#include <gtest/gtest.h>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "colour/ColourSpaces.h"
#include "unit/codecs/CodecTestUtil.h"

namespace {

// A JPEG file of `width` x `height` pixels written by libjpeg from 4-component samples, stored
// as CMYK or YCCK, with or without the Adobe APP14 marker, at quality 100.
std::string EncodeFourComponents(int width, int height, const std::vector<uint8_t>& samples,
                                 J_COLOR_SPACE stored, bool adobeMarker) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, stored);
  info.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row =
        const_cast<JSAMPLE*>(samples.data() + static_cast<size_t>(info.next_scanline) * width * 4);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string file(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return file;
}

// An image of one CMYK colour.
std::string UniformCmyk(uint8_t c, uint8_t m, uint8_t y, uint8_t k, J_COLOR_SPACE stored,
                        bool adobeMarker) {
  std::vector<uint8_t> samples;
  for (int i = 0; i < 16 * 8; ++i) {
    samples.insert(samples.end(), {c, m, y, k});
  }
  return EncodeFourComponents(16, 8, samples, stored, adobeMarker);
}

// Every pixel of `pixels` has this colour.
void ExpectUniform(const TJpegPixels& pixels, uint8_t r, uint8_t g, uint8_t b,
                   const std::string& what) {
  ASSERT_TRUE(pixels.Complete()) << what;
  ASSERT_EQ(pixels.rgb.size(), static_cast<size_t>(pixels.width) * pixels.height * 3) << what;
  for (size_t i = 0; i < pixels.rgb.size(); i += 3) {
    ASSERT_EQ(pixels.rgb[i], r) << what << " pixel " << i / 3;
    ASSERT_EQ(pixels.rgb[i + 1], g) << what << " pixel " << i / 3;
    ASSERT_EQ(pixels.rgb[i + 2], b) << what << " pixel " << i / 3;
  }
}

TJpegPixels EngineDecode(const std::string& file) {
  TPDFJPEGImage image;
  image.LoadFromData(file);
  image.DecodeJPEG();
  return image.Bitmap();
}

// The samples of a binary PGM or PPM fixture.
std::string NetpbmSamples(const std::string& name) {
  const std::string file = ReadCodecFixture(name);
  // Header: magic, width, height, maximum, each followed by one white-space character.
  size_t position = 0;
  for (int field = 0; field < 4; ++field) {
    position = file.find_first_of(" \n", position) + 1;
  }
  return file.substr(position);
}

TEST(TPDFJPEGImage, CmykThroughTheColourManager) {
  struct TCase {
    uint8_t cmyk[4];
    uint8_t rgb[3];
    const char* what;
  };
  // No ink is white; black ink alone is the colour manager's black, not an exact grey.
  const TCase cases[] = {
      {{0, 0, 0, 0}, {255, 255, 255}, "no ink"},
      {{0, 0, 0, 255}, {35, 31, 32}, "black ink"},
  };
  for (const TCase& c : cases) {
    for (const J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
      // A YCCK file (Adobe transform 2) arrives as CMYK like any CMYK file.
      const std::string file =
          UniformCmyk(c.cmyk[0], c.cmyk[1], c.cmyk[2], c.cmyk[3], stored, true);
      ExpectUniform(EngineDecode(file), c.rgb[0], c.rgb[1], c.rgb[2],
                    std::string(c.what) + (stored == JCS_YCCK ? " YCCK" : " CMYK"));
    }
  }
}

TEST(TPDFJPEGImage, AdobeInvertedCmyk) {
  // Adobe's files store 255 - ink: black ink is stored as C = M = Y = 255, K = 0.
  const std::string file = UniformCmyk(255, 255, 255, 0, JCS_CMYK, true);

  // The engine's decoder takes the stored bytes as ink: no inversion for the Adobe marker.
  TPDFSimpleColorManager manager;
  double r = 0, g = 0, b = 0;
  manager.CmykToRgb(1, 1, 1, 0, r, g, b);
  const uint32_t color = PackDeviceColor(r, g, b);
  ExpectUniform(EngineDecode(file), static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                static_cast<uint8_t>(color >> 16), "engine");

  // The graphics library's decoding (images with Decode [1 0 1 0 1 0 1 0]) knows the convention:
  // black ink comes out black and no ink white, exact greys.
  ExpectUniform(DecodeJpegPixels(Bytes(file)), 0, 0, 0, "library, black");
  ExpectUniform(DecodeJpegPixels(Bytes(UniformCmyk(255, 255, 255, 255, JCS_CMYK, true))), 255, 255,
                255, "library, white");
  // Without the marker the stored values are the ink.
  ExpectUniform(DecodeJpegPixels(Bytes(UniformCmyk(0, 0, 0, 255, JCS_CMYK, false))), 0, 0, 0,
                "library, unmarked black");
  // Half of every ink without black: 128 x 255 / 255 in every channel.
  ExpectUniform(DecodeJpegPixels(Bytes(UniformCmyk(127, 127, 127, 0, JCS_CMYK, false))), 128, 128,
                128, "library, unmarked half");
}

TEST(TPDFJPEGImage, UsesTheColourManagerItIsGiven) {
  // A manager that turns every CMYK colour into (0.2, 0.4, 0.6).
  class TFixedManager : public TPDFSimpleColorManager {
   public:
    void CmykToRgb(double, double, double, double, double& r, double& g, double& b) override {
      r = 0.2;
      g = 0.4;
      b = 0.6;
    }
  };
  TFixedManager fixed;
  TPDFJPEGImage image;
  image.SetColorManager(&fixed);
  image.SetColorManager(nullptr);  // ignored
  image.LoadFromData(UniformCmyk(10, 20, 30, 40, JCS_CMYK, true));
  ExpectUniform(image.Bitmap(), 51, 102, 153, "fixed manager");
}

TEST(TPDFJPEGImage, GreyFilesStayGrey) {
  const std::string file = ReadCodecFixture("jpeg_gray.jpg");
  const std::string source = NetpbmSamples("jpeg_gray.pgm");
  ASSERT_EQ(source.size(), 24u * 16u);

  const TJpegPixels library = DecodeJpegPixels(Bytes(file));
  ASSERT_TRUE(library.Complete());
  ASSERT_EQ(library.width, 24);
  ASSERT_EQ(library.height, 16);
  const TJpegPixels engine = EngineDecode(file);
  ASSERT_TRUE(engine.Complete());
  for (size_t i = 0; i < source.size(); ++i) {
    const uint8_t* p = &library.rgb[3 * i];
    ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "library pixel " << i;
    EXPECT_NEAR(p[0], static_cast<uint8_t>(source[i]), 6) << "pixel " << i;
    // The engine's 236-level palette moves a level by at most a step and a dither error.
    const uint8_t* q = &engine.rgb[3 * i];
    ASSERT_TRUE(q[0] == q[1] && q[1] == q[2]) << "engine pixel " << i;
    EXPECT_NEAR(q[0], p[0], 3) << "pixel " << i;
  }
  const TJpegSamples samples = DecodeJpegSamples(Bytes(file));
  EXPECT_EQ(samples.components, 1);
  EXPECT_EQ(samples.header.colorSpace, TJpegColorSpace::Gray);
}

TEST(TPDFJPEGImage, ColourFilesBaselineAndProgressive) {
  const std::string source = NetpbmSamples("jpeg_rgb.ppm");
  ASSERT_EQ(source.size(), 24u * 16u * 3u);
  for (const char* name : {"jpeg_rgb.jpg", "jpeg_rgb_progressive.jpg"}) {
    const std::string file = ReadCodecFixture(name);
    const TJpegPixels library = DecodeJpegPixels(Bytes(file));
    const TJpegPixels engine = EngineDecode(file);
    ASSERT_TRUE(library.Complete()) << name;
    EXPECT_EQ(engine.rgb, library.rgb) << name;
    ASSERT_EQ(library.rgb.size(), source.size());
    for (size_t i = 0; i < source.size(); ++i) {
      // Chroma is subsampled 2 x 2, so colours drift more than grey levels.
      ASSERT_NEAR(library.rgb[i], static_cast<uint8_t>(source[i]), 24) << name << " byte " << i;
    }
  }
}

TEST(TPDFJPEGImage, HeaderBeforeDecoding) {
  TPDFJPEGImage image;
  image.LoadFromData(ReadCodecFixture("jpeg_rgb_progressive.jpg"));
  EXPECT_EQ(image.Width(), 24);
  EXPECT_EQ(image.Height(), 16);
  EXPECT_FALSE(image.Grayscale());
  EXPECT_TRUE(image.Progressive());
  EXPECT_FALSE(image.Decoded());
  EXPECT_EQ(image.Bitmap().width, 24);
  EXPECT_TRUE(image.Decoded());

  TPDFJPEGImage gray;
  gray.LoadFromData(ReadCodecFixture("jpeg_gray.jpg"));
  EXPECT_TRUE(gray.Grayscale());
  EXPECT_FALSE(gray.Progressive());

  const auto header = ReadJpegHeader(Bytes(UniformCmyk(0, 0, 0, 0, JCS_YCCK, true)));
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->colorSpace, TJpegColorSpace::YCCK);
  EXPECT_TRUE(header->adobeMarker);
  EXPECT_EQ(header->adobeTransform, 2);
  EXPECT_FALSE(ReadJpegHeader(Bytes("not a JPEG file")).has_value());
}

// Offset of the first start-of-frame marker's height field.
size_t FrameSizeOffset(const std::string& file) {
  for (size_t i = 2; i + 9 < file.size();) {
    const uint8_t marker = static_cast<uint8_t>(file[i + 1]);
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      return i + 5;
    }
    i += 2 + (static_cast<uint8_t>(file[i + 2]) << 8 | static_cast<uint8_t>(file[i + 3]));
  }
  return 0;
}

std::string WithFrameSize(std::string file, int width, int height) {
  const size_t offset = FrameSizeOffset(file);
  file[offset] = static_cast<char>(height >> 8);
  file[offset + 1] = static_cast<char>(height);
  file[offset + 2] = static_cast<char>(width >> 8);
  file[offset + 3] = static_cast<char>(width);
  return file;
}

TEST(TPDFJPEGImage, DamagedFiles) {
  const std::string file = ReadCodecFixture("jpeg_rgb.jpg");
  ASSERT_NE(FrameSizeOffset(file), 0u);

  // Not a JPEG file: the library's decoding fails; the engine's leaves an empty bitmap.
  for (const std::string& garbage : {std::string(), std::string("\xFF\xD8\xFF", 3),
                                     std::string(500, '\x5A'), file.substr(0, 40)}) {
    EXPECT_THROW(DecodeJpegPixels(Bytes(garbage)), EParvellError) << garbage.size();
    EXPECT_TRUE(EngineDecode(garbage).Empty()) << garbage.size();
  }

  // Cut short in the middle of the compressed data: the image keeps its size; what is missing is
  // filled in, nothing raises.
  const size_t scan = file.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  const std::string half = file.substr(0, (scan + file.size()) / 2);
  const TJpegPixels cut = DecodeJpegPixels(Bytes(half));
  EXPECT_EQ(cut.width, 24);
  EXPECT_EQ(cut.height, 16);
  EXPECT_EQ(EngineDecode(half).width, 24);

  // A header claiming 60000 x 60000 pixels is refused before decoding.
  const std::string huge = WithFrameSize(file, 60000, 60000);
  EXPECT_THROW(DecodeJpegPixels(Bytes(huge)), EParvellError);
  TPDFJPEGImage image;
  image.LoadFromData(huge);
  EXPECT_EQ(image.Width(), 60000);
  EXPECT_THROW(image.DecodeJPEG(), EParvellError);

  // A header claiming 1500 x 1000 pixels for a few hundred bytes decodes to that size.
  const TJpegPixels large = DecodeJpegPixels(Bytes(WithFrameSize(file, 1500, 1000)));
  EXPECT_EQ(large.width, 1500);
  EXPECT_EQ(large.rgb.size(), 1500u * 1000u * 3u);
}

TEST(TPDFJPEGImage, EndlessScansAreCutOff) {
  // The last scan of the progressive file repeated: libjpeg only warns about the repetition, so
  // five more scans decode and 1500 more hit the scan limit.
  const std::string file = ReadCodecFixture("jpeg_rgb_progressive.jpg");
  const size_t lastScan = file.rfind("\xFF\xDA");
  const size_t end = file.rfind("\xFF\xD9");
  ASSERT_NE(lastScan, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  auto repeatLastScan = [&](int times) {
    std::string repeated = file.substr(0, end);
    for (int i = 0; i < times; ++i) {
      repeated += file.substr(lastScan, end - lastScan);
    }
    return repeated + "\xFF\xD9";
  };
  EXPECT_TRUE(DecodeJpegPixels(Bytes(repeatLastScan(5))).Complete());
  const std::string endless = repeatLastScan(1500);
  EXPECT_THROW(DecodeJpegPixels(Bytes(endless)), EParvellError);
  EXPECT_TRUE(EngineDecode(endless).Empty());
}

}  // namespace
