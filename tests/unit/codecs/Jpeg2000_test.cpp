#include "codecs/Jpeg2000.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "unit/codecs/CodecTestUtil.h"

namespace {

constexpr int kWidth = 16;
constexpr int kHeight = 12;
constexpr size_t kPixels = kWidth * kHeight;

// The sources of the fixtures (see make_jpx.py): a grey ramp and red, green, blue ramps.
std::vector<uint8_t> GreyPlane() {
  const std::string file = ReadCodecFixture("jpx_gray.pgm");
  return {file.end() - static_cast<ptrdiff_t>(kPixels), file.end()};
}

std::vector<uint8_t> SourceRgb() {
  const std::string file = ReadCodecFixture("jpx_rgb.ppm");
  return {file.end() - static_cast<ptrdiff_t>(kPixels * 3), file.end()};
}

// Plane c (0 red, 1 green, 2 blue) of the colour source.
std::vector<uint8_t> Plane(int c) {
  const std::vector<uint8_t> rgb = SourceRgb();
  std::vector<uint8_t> plane(kPixels);
  for (size_t i = 0; i < kPixels; ++i) {
    plane[i] = rgb[3 * i + static_cast<size_t>(c)];
  }
  return plane;
}

TJpeg2000Bitmap Load(const std::string& name) {
  const std::string data = ReadCodecFixture(name);
  EXPECT_FALSE(data.empty()) << name;
  TJpeg2000Bitmap bitmap;
  bitmap.LoadFromData(Bytes(data));
  EXPECT_EQ(bitmap.Width(), kWidth) << name;
  EXPECT_EQ(bitmap.Height(), kHeight) << name;
  return bitmap;
}

std::string MessageOf(const std::string& data) {
  try {
    TJpeg2000Bitmap bitmap;
    bitmap.LoadFromData(Bytes(data));
  } catch (const EJpeg2000Error& error) {
    return error.Message();
  }
  return "no error";
}

TEST(TJpeg2000Bitmap, GreyStaysGrey) {
  const TJpeg2000Bitmap bitmap = Load("jpx_gray.jp2");
  EXPECT_EQ(bitmap.BytesPerPixel(), 1);
  EXPECT_EQ(bitmap.ColorSpace(), TJpeg2000Bitmap::kGreyscale);
  EXPECT_EQ(bitmap.Pixels(), GreyPlane());
  const std::vector<uint8_t> rgb = bitmap.RgbPixels();
  for (size_t i = 0; i < kPixels; ++i) {
    ASSERT_TRUE(rgb[3 * i] == rgb[3 * i + 1] && rgb[3 * i + 1] == rgb[3 * i + 2]) << i;
  }
}

TEST(TJpeg2000Bitmap, ComponentsLandInTheirChannels) {
  const std::vector<uint8_t> rgb = SourceRgb();
  // Red at full size, green and blue from the top-left sample of each 2 x 2 block.
  std::vector<uint8_t> subsampled = rgb;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const size_t block = static_cast<size_t>((y / 2 * 2) * kWidth + x / 2 * 2);
      const size_t pixel = static_cast<size_t>(y * kWidth + x);
      subsampled[3 * pixel + 1] = rgb[3 * block + 1];
      subsampled[3 * pixel + 2] = rgb[3 * block + 2];
    }
  }
  // Palette colours indexed by (x + y) % 4.
  const uint8_t colours[4][3] = {{255, 0, 0}, {0, 128, 0}, {0, 0, 255}, {250, 250, 250}};
  std::vector<uint8_t> palette;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      palette.insert(palette.end(), colours[(x + y) % 4], colours[(x + y) % 4] + 3);
    }
  }
  struct TCase {
    const char* file;
    int32_t colorSpace;
    const std::vector<uint8_t>* expected;
  };
  const TCase cases[] = {
      {"jpx_rgb.j2k", TJpeg2000Bitmap::kOtherColorSpace, &rgb},  // bare codestream, no boxes
      {"jpx_srgb.jp2", TJpeg2000Bitmap::kSRGB, &rgb},
      {"jpx_bgr_cdef.jp2", TJpeg2000Bitmap::kSRGB, &rgb},  // stored B, G, R; cdef reorders
      {"jpx_subsampled.j2k", TJpeg2000Bitmap::kOtherColorSpace, &subsampled},
      {"jpx_palette.jp2", TJpeg2000Bitmap::kSRGB, &palette},  // pclr and cmap boxes
  };
  for (const TCase& c : cases) {
    const TJpeg2000Bitmap bitmap = Load(c.file);
    EXPECT_EQ(bitmap.BytesPerPixel(), 3) << c.file;
    EXPECT_EQ(bitmap.ColorSpace(), c.colorSpace) << c.file;
    EXPECT_EQ(bitmap.RgbPixels(), *c.expected) << c.file;
  }
}

TEST(TJpeg2000Bitmap, SyccIsConvertedToRgb) {
  // jpx_sycc.jp2 holds the planes of jpx_srgb.jp2 as Y, Cb and Cr.
  const std::vector<uint8_t> y = Plane(0);
  const std::vector<uint8_t> cb = Plane(1);
  const std::vector<uint8_t> cr = Plane(2);
  auto clamp = [](double v) {
    return static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0));
  };
  std::vector<uint8_t> expected;
  for (size_t i = 0; i < kPixels; ++i) {
    expected.push_back(clamp(y[i] + 1.402 * (cr[i] - 128.0)));
    expected.push_back(clamp(y[i] - 0.34414 * (cb[i] - 128.0) - 0.71414 * (cr[i] - 128.0)));
    expected.push_back(clamp(y[i] + 1.772 * (cb[i] - 128.0)));
  }
  const TJpeg2000Bitmap bitmap = Load("jpx_sycc.jp2");
  EXPECT_EQ(bitmap.ColorSpace(), TJpeg2000Bitmap::kSYCC);
  EXPECT_EQ(bitmap.RgbPixels(), expected);
}

TEST(TJpeg2000Bitmap, SamplePrecisions) {
  const std::vector<uint8_t> grey = GreyPlane();
  std::vector<uint8_t> deep(kPixels);
  std::vector<uint8_t> offset(kPixels);
  for (size_t i = 0; i < kPixels; ++i) {
    // 16 bits: grey * 256 + 16 x, scaled by 255 / 65535.
    deep[i] = static_cast<uint8_t>((grey[i] * 256 + 16 * (i % kWidth)) * 255 / 65535);
    // Signed 8 bits: 128 added to the two's complement sample.
    offset[i] = static_cast<uint8_t>(grey[i] ^ 0x80);
  }
  EXPECT_EQ(Load("jpx_gray16.j2k").Pixels(), deep);
  EXPECT_EQ(Load("jpx_signed.j2k").Pixels(), offset);
}

TEST(TJpeg2000Bitmap, FourComponents) {
  const std::vector<uint8_t> red = Plane(0);
  const std::vector<uint8_t> green = Plane(1);
  const std::vector<uint8_t> blue = Plane(2);
  const std::vector<uint8_t> grey = GreyPlane();
  // Without channel definitions the first component takes the highest byte.
  const TJpeg2000Bitmap plain = Load("jpx_four.jp2");
  ASSERT_EQ(plain.BytesPerPixel(), 4);
  // With an sRGB cdef box: red, green, blue in their bytes and the opacity in the highest.
  const TJpeg2000Bitmap rgba = Load("jpx_rgba.jp2");
  ASSERT_EQ(rgba.BytesPerPixel(), 4);
  for (size_t i = 0; i < kPixels; ++i) {
    const uint8_t* p = &plain.Pixels()[4 * i];
    ASSERT_EQ((std::vector<uint8_t>{p[3], p[2], p[1], p[0]}),
              (std::vector<uint8_t>{red[i], green[i], blue[i], grey[i]}))
        << i;
    const uint8_t* q = &rgba.Pixels()[4 * i];
    ASSERT_EQ((std::vector<uint8_t>{q[2], q[1], q[0], q[3]}),
              (std::vector<uint8_t>{red[i], green[i], blue[i], grey[i]}))
        << i;
  }
  // The channel the cdef box names the opacity is handed out as such; four channels without
  // boxes have none, unless the loader knows the colour channels or that there is opacity.
  EXPECT_EQ(rgba.Opacity(), grey);
  EXPECT_FALSE(rgba.OpacityPremultiplied());
  EXPECT_TRUE(plain.Opacity().empty());
  const std::string four = ReadCodecFixture("jpx_four.jp2");
  for (const auto& [colourChannels, opacityInData] :
       std::vector<std::pair<int32_t, bool>>{{3, false}, {0, true}, {3, true}}) {
    TJpeg2000Bitmap bitmap;
    bitmap.LoadFromData(Bytes(four), colourChannels, opacityInData);
    EXPECT_EQ(bitmap.Pixels(), rgba.Pixels()) << colourChannels << opacityInData;
    EXPECT_EQ(bitmap.Opacity(), grey) << colourChannels << opacityInData;
  }
  // Told of four colour channels (CMYK), the four are colour.
  TJpeg2000Bitmap cmyk;
  cmyk.LoadFromData(Bytes(four), 4, true);
  EXPECT_EQ(cmyk.Pixels(), plain.Pixels());
  EXPECT_TRUE(cmyk.Opacity().empty());
  // Three channels are colour even when the image is said to carry opacity.
  TJpeg2000Bitmap three;
  three.LoadFromData(Bytes(ReadCodecFixture("jpx_srgb.jp2")), 0, true);
  EXPECT_EQ(three.BytesPerPixel(), 3);
  EXPECT_TRUE(three.Opacity().empty());
}

TEST(TJpeg2000Bitmap, Unpremultiply) {
  // jpx_rgba.jp2 with its colours taken back from their blend with the opacity (the grey ramp)
  // over black and over a matte colour (red 255, green 0, blue 100): m + (stored - m) / opacity,
  // rounded, in 0..255; pixels of opacity 0 and 255 unchanged, the opacity byte too.
  const uint8_t matte[3] = {255, 0, 100};
  for (const bool black : {true, false}) {
    TJpeg2000Bitmap bitmap = Load("jpx_rgba.jp2");
    const std::vector<uint8_t> before = bitmap.Pixels();
    bitmap.Unpremultiply(black ? std::span<const uint8_t>() : std::span<const uint8_t>(matte));
    const std::vector<uint8_t> grey = GreyPlane();
    for (size_t i = 0; i < kPixels; ++i) {
      const double a = grey[i];
      for (size_t c = 0; c < 4; ++c) {
        const double v = before[4 * i + c];
        const double m = black || c == 3 ? 0 : matte[2 - c];  // byte 2 is red
        const double expected = c == 3 || a == 0 || a == 255
                                    ? v
                                    : std::clamp(std::nearbyint(m + (v - m) * 255 / a), 0.0, 255.0);
        ASSERT_EQ(bitmap.Pixels()[4 * i + c], expected) << i << " " << c << " " << black;
      }
    }
  }
  // Nothing to do without an opacity channel.
  TJpeg2000Bitmap plain = Load("jpx_srgb.jp2");
  const std::vector<uint8_t> colours = plain.Pixels();
  plain.Unpremultiply();
  EXPECT_EQ(plain.Pixels(), colours);
}

TEST(TJpeg2000Bitmap, Failures) {
  const std::string jp2 = ReadCodecFixture("jpx_srgb.jp2");
  const std::string codestream = ReadCodecFixture("jpx_rgb.j2k");
  EXPECT_EQ(MessageOf(""), "Unknown JPEG 2000 file type");
  EXPECT_EQ(MessageOf(codestream.substr(0, 7)), "Unknown JPEG 2000 file type");
  EXPECT_EQ(MessageOf("GIF89a and more bytes"), "Unknown JPEG 2000 file type");
  EXPECT_EQ(MessageOf(jp2.substr(0, 12) + std::string(300, '\x42')),
            "JPEG 2000 image decoding failed");
  EXPECT_EQ(MessageOf(codestream.substr(0, 4) + std::string(300, '\x42')),
            "JPEG 2000 image decoding failed");

  // A size field claiming 100000 x 100000 pixels (in one tile) is refused before decoding.
  std::string huge = codestream;
  for (const size_t field : {8u, 12u, 24u, 28u}) {  // Xsiz, Ysiz, XTsiz, YTsiz of SIZ
    huge.replace(field, 4, std::string("\x00\x01\x86\xA0", 4));
  }
  EXPECT_EQ(MessageOf(huge), "JPEG 2000 image too large");

  // Cut anywhere: a bitmap of the full size or a clean failure, nothing else.
  for (size_t length = 8; length < jp2.size(); length += 7) {
    TJpeg2000Bitmap bitmap;
    try {
      bitmap.LoadFromData(Bytes(jp2.substr(0, length)));
      EXPECT_EQ(bitmap.Pixels().size(), kPixels * 3) << length;
    } catch (const EJpeg2000Error&) {
      EXPECT_TRUE(bitmap.Empty()) << length;
    }
  }
  // The error is also the engine's common one.
  EXPECT_THROW(TJpeg2000Bitmap().LoadFromData(Bytes("short")), EParvellError);
}

}  // namespace
