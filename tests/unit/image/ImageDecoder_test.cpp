// The image decoder on hand-made image streams: every colour space and bit depth, Decode arrays,
// masks of every kind, the image filter chain, fax data, inline images, damaged and oversized
// images, and the per-render cache.
#include "image/ImageDecoder.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "colour/ColourSpaces.h"
#include "filters/Flate.h"
#include "image/InlineImage.h"
#include "objects/Objects.h"
#include "render/CairoLayer.h"
#include "render/RasterSurface.h"
#include "render/Renderer.h"
#include "support/Fixtures.h"

using namespace std::string_literals;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0;
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0xFF0000;
// DeviceCMYK black through the colour manager's polynomial: red 35, green 31, blue 32.
constexpr uint32_t kCmykBlack = 35 | 31 << 8 | 32 << 16;

uint32_t Grey(uint32_t v) {
  return v * 0x010101u;
}

// The pixels of a picture, row by row, whether held in buffers or made by its source.
std::vector<uint32_t> Colors(const TPDFPicture& picture) {
  std::vector<uint32_t> colors;
  if (!picture.IsValid()) {
    return colors;
  }
  std::vector<int32_t> columns(static_cast<size_t>(picture.width));
  std::iota(columns.begin(), columns.end(), 0);
  std::vector<uint8_t> rgb(3 * columns.size());
  for (int32_t row = 0; row < picture.height; ++row) {
    picture.Read(row, columns, rgb.data(), nullptr);
    for (size_t i = 0; i < rgb.size(); i += 3) {
      colors.push_back(rgb[i] | uint32_t{rgb[i + 1]} << 8 | uint32_t{rgb[i + 2]} << 16);
    }
  }
  return colors;
}

// The opacities of a picture's pixels; empty for an opaque picture.
std::vector<int> Alpha(const TPDFPicture& picture) {
  std::vector<int> alphas;
  if (!picture.IsValid() || !picture.HasAlpha()) {
    return alphas;
  }
  std::vector<int32_t> columns(static_cast<size_t>(picture.width));
  std::iota(columns.begin(), columns.end(), 0);
  std::vector<uint8_t> rgb(3 * columns.size());
  std::vector<uint8_t> alpha(columns.size());
  for (int32_t row = 0; row < picture.height; ++row) {
    picture.Read(row, columns, rgb.data(), alpha.data());
    alphas.insert(alphas.end(), alpha.begin(), alpha.end());
  }
  return alphas;
}

// A committed fixture of tests/fixtures/images (see make.sh there).
std::string Fixture(const std::string& name) {
  return ReadFixture("images/" + name);
}

class ImageDecoderTest : public ::testing::Test {
 protected:
  ImageDecoderTest() {
    store_.SetLookupHandler([this](const TPDFIndRef&, int32_t number, int32_t) -> TPDFObject* {
      const auto found = objects_.find(number);
      return found == objects_.end() ? nullptr : found->second;
    });
  }

  // A stream with the dictionary `entries` (text inside << >>) and the stored bytes `data`;
  // number > 0 also makes it indirect object `number`.
  TPDFStream* Stream(const std::string& entries, const std::string& data, int number = 0) {
    TPDFStream* stream = store_.NewStream(data);
    auto* dictionary = PDFCast<TPDFDictionary>(store_.ParseText("<< " + entries + " >>"));
    EXPECT_NE(dictionary, nullptr) << entries;
    stream->SetDictionary(dictionary);
    if (number > 0) {
      objects_[number] = stream;
    }
    return stream;
  }

  // Loads an image XObject and returns its decoder.
  TPDFImageDecoder& Load(const std::string& entries, const std::string& data) {
    decoders_.push_back(std::make_unique<TPDFImageDecoder>());
    decoders_.back()->LoadImage(*Stream(entries, data));
    return *decoders_.back();
  }

  // The colours of a decoded image (stencils in black).
  std::vector<uint32_t> Decode(const std::string& entries, const std::string& data) {
    const TPDFPicture* picture = Load(entries, data).PictureForDrawing(kBlack);
    return picture == nullptr ? std::vector<uint32_t>{} : Colors(*picture);
  }

  TPDFStructure store_;
  std::map<int32_t, TPDFObject*> objects_;
  std::vector<std::unique_ptr<TPDFImageDecoder>> decoders_;
};

TEST_F(ImageDecoderTest, GreySamplesOfEveryDepth) {
  struct TCase {
    const char* entries;
    std::string data;
    std::vector<uint32_t> expected;
  } cases[] = {
      // 1 bit: 1 is white; rows start on a byte.
      {"/Width 3 /Height 2 /BitsPerComponent 1",
       std::string("\xA0\x40", 2),
       {kWhite, kBlack, kWhite, kBlack, kWhite, kBlack}},
      // 2 bits: v x 255 / 3.
      {"/Width 4 /Height 1 /BitsPerComponent 2", "\x1B", {Grey(0), Grey(85), Grey(170), Grey(255)}},
      // 4 bits: v x 255 / 15.
      {"/Width 4 /Height 1 /BitsPerComponent 4",
       "\x0F\x78",
       {Grey(0), Grey(255), Grey(119), Grey(136)}},
      {"/Width 2 /Height 1 /BitsPerComponent 8", "\x12\xEE", {Grey(0x12), Grey(0xEE)}},
      // 16 bits: the high byte.
      {"/Width 2 /Height 1 /BitsPerComponent 16", "\x12\x34\xFF\x00"s, {Grey(0x12), Grey(0xFF)}},
      // Decode [1 0] inverts.
      {"/Width 4 /Height 1 /BitsPerComponent 1 /Decode [1 0]",
       "\xA0",
       {kBlack, kWhite, kBlack, kWhite}},
      {"/Width 2 /Height 1 /BitsPerComponent 8 /Decode [1 0]", "\x00\x10"s, {kWhite, Grey(0xEF)}},
      // Data shorter than the image: the missing samples are 0.
      {"/Width 2 /Height 2 /BitsPerComponent 8", "\x80", {Grey(0x80), kBlack, kBlack, kBlack}},
      // CalGray and an ICC profile with one component are grey too.
      {"/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/CalGray << >>]", "\x40", {Grey(64)}},
      // An unsupported depth leaves the image black.
      {"/Width 2 /Height 1 /BitsPerComponent 5", "\xFF\xFF", {kBlack, kBlack}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Decode(std::string(c.entries) + " /ColorSpace /DeviceGray", c.data), c.expected)
        << c.entries;
  }
  Stream("/N 1", "profile", 9);
  EXPECT_EQ(Decode("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/ICCBased 9 0 R]", "\x40"),
            std::vector<uint32_t>{Grey(64)});
}

TEST_F(ImageDecoderTest, ColourSamples) {
  Stream("/N 3", "profile", 9);
  Stream("/N 4 /Alternate /DeviceGray", "profile", 10);
  struct TCase {
    const char* entries;
    std::string data;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Width 2",
       std::string("\xFF\0\0\x10\x20\x30", 6),
       {kRed, 0x10 | 0x20 << 8 | 0x30 << 16}},
      // 4-bit RGB samples are stretched; 16-bit ones use their high byte.
      {"/ColorSpace /DeviceRGB /BitsPerComponent 4 /Width 1", std::string("\x0F\x00", 2), {kGreen}},
      {"/ColorSpace /DeviceRGB /BitsPerComponent 16 /Width 1",
       std::string("\x00\xFF\x00\xFF\xFF\x00", 6),
       {kBlue}},
      // CalRGB and an ICC profile of three components read as RGB.
      {"/ColorSpace [/CalRGB << >>] /BitsPerComponent 8 /Width 1",
       std::string("\0\xFF\0", 3),
       {kGreen}},
      {"/ColorSpace [/ICCBased 9 0 R] /BitsPerComponent 8 /Width 1",
       std::string("\0\0\xFF", 3),
       {kBlue}},
      // The /Alternate wins over /N.
      {"/ColorSpace [/ICCBased 10 0 R] /BitsPerComponent 8 /Width 1", "\x40", {Grey(64)}},
      // CMYK goes through the polynomial: K alone is not an exact grey.
      {"/ColorSpace /DeviceCMYK /BitsPerComponent 8 /Width 2",
       std::string("\0\0\0\xFF\0\0\0\0", 8),
       {kCmykBlack, kWhite}},
      {"/ColorSpace /DeviceCMYK /BitsPerComponent 1 /Width 2", "\x10", {kCmykBlack, kWhite}},
      // Colour spaces the decoder does not know leave the image black.
      {"/ColorSpace /Pattern /BitsPerComponent 8 /Width 1", "\xFF", {kBlack}},
      {"/ColorSpace [/DeviceRGB /Junk] /BitsPerComponent 8 /Width 1", "\xFF\xFF\xFF", {kWhite}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Decode(std::string(c.entries) + " /Height 1", c.data), c.expected) << c.entries;
  }
}

TEST_F(ImageDecoderTest, IndexedImages) {
  struct TCase {
    const char* entries;
    std::string data;
    std::vector<uint32_t> expected;
  } cases[] = {
      // An index above hival takes entry hival.
      {"/ColorSpace [/Indexed /DeviceRGB 2 <FF0000 00FF00 0000FF>] /BitsPerComponent 8 /Width 4",
       std::string("\0\x01\x02\x03", 4),
       {kRed, kGreen, kBlue, kBlue}},
      // A table too short for the index gives black.
      {"/ColorSpace [/Indexed /DeviceRGB 3 <FF0000>] /BitsPerComponent 2 /Width 2",
       "\x10",
       {kRed, kBlack}},
      // A palette of greys gives greys; 4-bit indices.
      {"/ColorSpace [/Indexed /DeviceGray 1 <20E0>] /BitsPerComponent 4 /Width 2",
       "\x10",
       {Grey(0xE0), Grey(0x20)}},
      {"/ColorSpace [/Indexed /DeviceCMYK 1 <00000000 000000FF>] /BitsPerComponent 1 /Width 2",
       "\x40",
       {kWhite, kCmykBlack}},
      // 16-bit indices are read whole.
      {"/ColorSpace [/Indexed /DeviceRGB 300 <FF0000>] /BitsPerComponent 16 /Width 2",
       std::string("\0\0\x01\x00", 4),
       {kRed, kBlack}},
      // A hival that is not a number leaves no usable entry.
      {"/ColorSpace [/Indexed /DeviceRGB /x <FF0000>] /BitsPerComponent 8 /Width 1",
       std::string("\0", 1),
       {kBlack}},
      // Indexed over a Separation is not drawn in colour.
      {"/ColorSpace [/Indexed [/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] "
       "/C0 [1] /C1 [0] /N 1 >>] 0 <FF>] /BitsPerComponent 8 /Width 1",
       std::string("\0", 1),
       {kBlack}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Decode(std::string(c.entries) + " /Height 1", c.data), c.expected) << c.entries;
  }
  // A lookup table in a stream.
  Stream("", std::string("\0\0\0\xFF\xFF\xFF", 6), 9);
  EXPECT_EQ(Decode("/ColorSpace [/Indexed /DeviceRGB 1 9 0 R] /BitsPerComponent 8 /Width 2 "
                   "/Height 1",
                   "\x01\x00"s),
            (std::vector<uint32_t>{kWhite, kBlack}));
}

TEST_F(ImageDecoderTest, TintAndLabSpaces) {
  const std::string greyInverse = "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>";
  const std::string cmykBlack =
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>";
  // Separation over DeviceGray: exact greys.
  EXPECT_EQ(Decode("/ColorSpace [/Separation /Spot /DeviceGray " + greyInverse +
                       "] /BitsPerComponent 8 /Width 3 /Height 1",
                   "\x00\xFF\x80"s),
            (std::vector<uint32_t>{kWhite, kBlack, Grey(127)}));
  // Separation over DeviceCMYK uses the polynomial; DeviceN over DeviceCMYK does not.
  EXPECT_EQ(Decode("/ColorSpace [/Separation /Black /DeviceCMYK " + cmykBlack +
                       "] /BitsPerComponent 8 /Width 1 /Height 1",
                   "\xFF"),
            std::vector<uint32_t>{kCmykBlack});
  EXPECT_EQ(Decode("/ColorSpace [/DeviceN [/Black] /DeviceCMYK " + cmykBlack +
                       "] /BitsPerComponent 8 /Width 2 /Height 1",
                   "\xFF\x80"),
            (std::vector<uint32_t>{kBlack, Grey(127)}));
  // Lab: L from the first sample, a and b through the /Range.
  const std::vector<uint32_t> lab = Decode(
      "/ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>] "
      "/BitsPerComponent 8 /Width 2 /Height 1",
      "\x80\x80\x80\x80\xFF\x80");
  ASSERT_EQ(lab.size(), 2u);
  const auto channel = [](uint32_t color, int i) {
    return static_cast<int>(color >> (8 * i) & 255);
  };
  EXPECT_LE(std::abs(channel(lab[0], 0) - channel(lab[0], 1)), 1);  // a = b = 0: nearly grey
  EXPECT_LE(std::abs(channel(lab[0], 2) - channel(lab[0], 1)), 1);
  EXPECT_GT(channel(lab[1], 0), channel(lab[1], 1) + 50);  // a = +127: red
}

// Tint images convert each distinct tuple of samples once and give every pixel the colour of its
// own tuple: tuples that differ only in their last component, or only in the high byte of a 16-bit
// sample, are different colours; 16-bit samples differing only in their low bytes are one.
TEST_F(ImageDecoderTest, TintImagesGiveEachSampleTupleItsOwnColour) {
  // The components straight into RGB, and a Separation whose tint is squared into grey.
  Stream("/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1]", "{ }", 20);
  Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 0 }", 21);
  Stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ dup mul }", 22);
  const auto rgb = [](uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; };
  const struct {
    const char* entries;
    std::string data;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"/ColorSpace [/DeviceN [/A /B /C] /DeviceRGB 20 0 R] /BitsPerComponent 8 /Width 6",
       "\x01\x02\x03\x01\x02\x04\x01\x02\x03\x04\x02\x01\x00\x00\x00\x01\x02\x04"s,
       {rgb(1, 2, 3), rgb(1, 2, 4), rgb(1, 2, 3), rgb(4, 2, 1), kBlack, rgb(1, 2, 4)}},
      // 16 bits: the high bytes are the components.
      {"/ColorSpace [/DeviceN [/A /B] /DeviceRGB 21 0 R] /BitsPerComponent 16 /Width 4",
       "\x12\x34\x56\x78\x12\xFF\x56\x00\x12\x34\x57\x78\x13\x34\x56\x78"s,
       {rgb(0x12, 0x56, 0), rgb(0x12, 0x56, 0), rgb(0x12, 0x57, 0), rgb(0x13, 0x56, 0)}},
      // 4 bits: v x 255 / 15.
      {"/ColorSpace [/DeviceN [/A /B] /DeviceRGB 21 0 R] /BitsPerComponent 4 /Width 3",
       "\x1F\x10\xF1"s,
       {rgb(17, 255, 0), rgb(17, 0, 0), rgb(255, 17, 0)}},
      // A palette of DeviceN entries that differ in their last component.
      {"/ColorSpace [/Indexed [/DeviceN [/A /B /C] /DeviceRGB 20 0 R] 2 <0A0B0C 0A0B0D 0A0B0C>] "
       "/BitsPerComponent 8 /Width 4",
       "\x00\x01\x02\x01"s,
       {rgb(10, 11, 12), rgb(10, 11, 13), rgb(10, 11, 12), rgb(10, 11, 13)}},
      // A Separation image with Decode [1 0]: the inverted samples go through the transform.
      {"/ColorSpace [/Separation /S /DeviceGray 22 0 R] /BitsPerComponent 8 /Width 3 "
       "/Decode [1 0]",
       "\x00\xFF\x80"s,
       {kWhite, kBlack, Grey(63)}},  // (127 / 255)^2 x 255 = 63.25
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(std::string(c.entries) + " /Height 1", c.data), c.expected) << c.entries;
  }
}

TEST_F(ImageDecoderTest, StencilPaintsInTheFillColour) {
  TPDFImageDecoder& stencil = Load("/ImageMask true /Width 2 /Height 1", "\x40");
  EXPECT_EQ(stencil.MaskKind(), TImageMaskKind::Stencil);
  const TPDFPicture* red = stencil.PictureForDrawing(kRed);
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(Colors(*red), (std::vector<uint32_t>{kRed, kRed}));
  EXPECT_EQ(Alpha(*red), (std::vector<int>{255, 0}));  // sample 0 paints
  const TPDFPicture* green = stencil.PictureForDrawing(kGreen);
  EXPECT_EQ(Colors(*green), (std::vector<uint32_t>{kGreen, kGreen}));
  EXPECT_EQ(Alpha(*green), (std::vector<int>{255, 0}));

  // Decode [1 0]: sample 1 paints. A stencil names no colour space, whatever it says.
  TPDFImageDecoder& inverted =
      Load("/ImageMask true /Width 2 /Height 1 /Decode [1 0] /ColorSpace /DeviceRGB", "\x40");
  EXPECT_EQ(Alpha(*inverted.PictureForDrawing(kRed)), (std::vector<int>{0, 255}));
}

TEST_F(ImageDecoderTest, MaskStreamsBecomeAlpha) {
  // A soft mask of another size is scaled to the image.
  Stream("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", std::string("\0", 1), 5);
  TPDFImageDecoder& hidden =
      Load("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 5 0 R",
           std::string("\xFF\0\0\xFF\0\0", 6));
  EXPECT_EQ(hidden.MaskKind(), TImageMaskKind::Soft);
  const TPDFPicture* picture = hidden.PictureForDrawing(kBlack);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(Alpha(*picture), (std::vector<int>{0, 0}));

  Stream("/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x00\x40\x80\xFF"s, 6);
  TPDFImageDecoder& larger =
      Load("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 6 0 R",
           std::string("\xFF\0\0\0\xFF\0", 6));
  picture = larger.PictureForDrawing(kBlack);
  EXPECT_EQ(picture->width, 4);
  EXPECT_EQ(Colors(*picture), (std::vector<uint32_t>{kRed, kRed, kGreen, kGreen}));
  EXPECT_EQ(Alpha(*picture), (std::vector<int>{0, 0x40, 0x80, 0xFF}));

  // An explicit mask is an image mask: its 0 samples are where the image shows.
  Stream("/ImageMask true /Width 2 /Height 1", "\x40", 7);
  TPDFImageDecoder& masked = Load(
      "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 7 0 R", "\x10\x20");
  EXPECT_EQ(masked.MaskKind(), TImageMaskKind::Explicit);
  EXPECT_EQ(Alpha(*masked.PictureForDrawing(kBlack)), (std::vector<int>{255, 0}));
  Stream("/ImageMask true /Width 2 /Height 1 /Decode [1 0]", "\x40", 8);
  EXPECT_EQ(Alpha(*Load("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                        "/Mask 8 0 R",
                        "\x10\x20")
                       .PictureForDrawing(kBlack)),
            (std::vector<int>{0, 255}));
}

// A colour key hides exactly the pixels whose every sample lies in its range, compared in the
// image's own sample values before Decode, at every depth and in every colour space.
TEST_F(ImageDecoderTest, ColourKeys) {
  const std::string indexed =
      "/ColorSpace [/Indexed /DeviceRGB 3 <000000 111111 222222 333333>] /BitsPerComponent 8 ";
  struct TCase {
    const char* name;
    std::string entries;
    std::string data;
    std::vector<int> alpha;
  } cases[] = {
      {"RGB near-black",
       "/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
       "/Mask [0 10 0 10 0 10]",
       "\x00\x00\x00\x00\x0B\x00"s,
       {0, 255}},
      // Pixels whose red is 255 hidden, the green and blue ones kept.
      {"RGB red",
       "/Width 3 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
       "/Mask [255 255 0 255 0 255]",
       "\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF"s,
       {0, 255, 255}},
      // 4-bit samples (1, 0, 15) and (1, 0, 14): keys are in sample units, not scaled.
      {"RGB 4 bits",
       "/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 4 "
       "/Mask [1 1 0 0 15 15]",
       "\x10\xF1\x0E"s,
       {0, 255}},
      // 16-bit samples 256 and 257 have the same high byte; only 256 is keyed.
      {"RGB 16 bits",
       "/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 16 "
       "/Mask [256 256 0 0 0 0]",
       "\x01\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00"s,
       {0, 255}},
      // Samples 0, 16 and 17 under Decode [1 0]: the key applies before the inversion.
      {"grey inverted",
       "/Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
       "/Decode [1 0] /Mask [0 16]",
       "\x00\x10\x11"s,
       {0, 0, 255}},
      {"grey 1 bit",
       "/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 /Mask [1 1]",
       "\x50"s,
       {255, 0, 255, 0}},
      {"grey 2 bits",
       "/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 2 /Mask [1 2]",
       "\x1B"s,
       {255, 0, 0, 255}},
      {"CMYK",
       "/Width 2 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8 "
       "/Mask [0 0 0 0 0 0 255 255]",
       "\x00\x00\x00\xFF\x00\x00\x01\xFF"s,
       {0, 255}},
      // An Indexed key names indices; an index beyond hival is keyed by its own value.
      {"Indexed",
       "/Width 4 /Height 1 " + indexed + "/Mask [2 2]",
       "\x00\x01\x02\x03"s,
       {255, 255, 0, 255}},
      {"Indexed beyond hival",
       "/Width 2 /Height 1 " + indexed + "/Mask [5 5]",
       "\x03\x05"s,
       {255, 0}},
      {"Indexed 4 bits",
       "/Width 2 /Height 1 /BitsPerComponent 4 "
       "/ColorSpace [/Indexed /DeviceGray 15 <00112233445566778899AABBCCDDEEFF>] "
       "/Mask [10 15]",
       "\x9A"s,
       {255, 0}},
      // Too few numbers for the components, or no numbers: the whole image is drawn.
      {"short RGB key",
       "/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 10]",
       "\x00\x00\x00"s,
       {}},
      {"key of names",
       "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
       "/Mask [/A /B]",
       "\x00"s,
       {}},
  };
  for (const TCase& c : cases) {
    TPDFImageDecoder& decoder = Load(c.entries, c.data);
    EXPECT_EQ(Alpha(*decoder.PictureForDrawing(kBlack)), c.alpha) << c.name;
    EXPECT_EQ(decoder.MaskKind(), c.alpha.empty() ? TImageMaskKind::None : TImageMaskKind::Explicit)
        << c.name;
  }
  // The colours are those of the image, keyed pixels included.
  EXPECT_EQ(Colors(*Load(cases[1].entries, cases[1].data).PictureForDrawing(kBlack)),
            (std::vector<uint32_t>{kRed, kGreen, kBlue}));

  // Fax data: the key names the image sample (BlackIs1 flips the samples with what they show),
  // before Decode.
  const std::string fax =
      "/Width 128 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 1 "
      "/Filter /CCITTFaxDecode ";
  for (const auto& [parameters, hidden] : std::vector<std::pair<std::string, uint32_t>>{
           {"/DecodeParms << /K -1 >> /Mask [0 0]", kBlack},
           {"/DecodeParms << /K -1 /BlackIs1 true >> /Mask [0 0]", kBlack},
           {"/DecodeParms << /K -1 >> /Decode [1 0] /Mask [0 0]", kWhite}}) {
    const TPDFPicture& picture =
        *Load(fax + parameters, Fixture("g4.bin")).PictureForDrawing(kBlack);
    const std::vector<uint32_t> colors = Colors(picture);
    ASSERT_EQ(picture.alpha.size(), colors.size()) << parameters;
    size_t shown = 0;
    for (size_t i = 0; i < colors.size(); ++i) {
      ASSERT_EQ(picture.alpha[i], colors[i] == hidden ? 0 : 255) << parameters << " " << i;
      shown += picture.alpha[i] != 0 ? 1 : 0;
    }
    EXPECT_GT(shown, 0u) << parameters;
    EXPECT_LT(shown, colors.size()) << parameters;
  }

  // Inline images carry their key in their own entries.
  size_t position = 0;
  TPDFInlineImage record;
  ASSERT_TRUE(
      ParseInlineImage(" /W 3 /H 1 /CS /RGB /BPC 8 /Mask [255 255 0 255 0 255] ID "
                       "\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF EI"s,
                       position, record, nullptr));
  TPDFImageDecoder inlineImage;
  inlineImage.LoadInlineImage(record, &store_);
  EXPECT_EQ(Alpha(*inlineImage.PictureForDrawing(kBlack)), (std::vector<int>{0, 255, 255}));
}

TEST_F(ImageDecoderTest, ImageFilterChain) {
  const std::string samples("\x00\x40\x80\xFF", 4);
  const std::string deflated = DeflateData(AsBytes(samples));
  std::string hex;
  for (const char c : deflated) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<uint8_t>(c));
    hex += digits;
  }
  const std::vector<uint32_t> expected{Grey(0), Grey(0x40), Grey(0x80), Grey(0xFF)};
  const std::string image = "/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 ";
  EXPECT_EQ(Decode(image + "/Filter [/ASCIIHexDecode /FlateDecode]", hex + ">"), expected);
  EXPECT_EQ(Decode(image + "/Filter /RunLengthDecode", std::string("\x03\x00\x40\x80\xFF\x80", 6)),
            expected);
  EXPECT_EQ(Decode(image + "/Filter /ASCII85Decode", "!'l)7~>"), expected);
  // PNG predictor rows (tag 2, Up) undone with the image road's parameters.
  const std::string predicted("\x00\x00\x40\x80\xFF\x02\x01\x01\x01\x01", 10);
  EXPECT_EQ(Decode("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                   "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 4 >>",
                   DeflateData(AsBytes(predicted))),
            (std::vector<uint32_t>{Grey(0), Grey(0x40), Grey(0x80), Grey(0xFF), Grey(1), Grey(0x41),
                                   Grey(0x81), Grey(0)}));
  // Images read their chain as every stream does: a parameter dictionary written as a reference
  // inside an array is followed, and abbreviated filter names decode.
  objects_[10] = store_.ParseText("<< /Predictor 15 /Columns 4 >>");
  EXPECT_EQ(Decode("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                   "/Filter [/Fl] /DecodeParms [10 0 R]",
                   DeflateData(AsBytes(predicted))),
            (std::vector<uint32_t>{Grey(0), Grey(0x40), Grey(0x80), Grey(0xFF), Grey(1), Grey(0x41),
                                   Grey(0x81), Grey(0)}));
  EXPECT_EQ(Decode(image + "/Filter [/AHx /Fl]", hex + ">"), expected);
  // Unknown filters pass the data through: the encoded bytes are read as samples.
  EXPECT_EQ(Decode(image + "/Filter /Crypt", samples), expected);
  // JBIG2 data from which nothing decodes draws nothing.
  TPDFImageDecoder& jbig2 = Load(image + "/Filter /JBIG2Decode", "junk");
  EXPECT_EQ(jbig2.Codec(), TImageCodec::JBIG2Decode);
  EXPECT_FALSE(jbig2.Decoded());
  EXPECT_EQ(jbig2.PictureForDrawing(kBlack), nullptr);
}

// The pixels of a P4 (bi-level) PBM fixture, 1 for black, rows from the top.
std::vector<int> PbmPixels(const std::string& pbm, int& width, int& height) {
  size_t position = 3;  // "P4\n"
  const size_t space = pbm.find_first_of(" \n", position);
  width = std::stoi(pbm.substr(position, space - position));
  position = space + 1;
  const size_t end = pbm.find('\n', position);
  height = std::stoi(pbm.substr(position, end - position));
  position = end + 1;
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  std::vector<int> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto byte = static_cast<uint8_t>(pbm[position + y * rowBytes + x / 8]);
      pixels.push_back(byte >> (7 - x % 8) & 1);
    }
  }
  return pixels;
}

TEST_F(ImageDecoderTest, Jbig2Images) {
  // Pages of the JBIG2 fixtures (with their globals where they have them) come out black where
  // the expected page has 1; the raster takes the JBIG2 page's size.
  for (const char* name : {"generic_template0", "halftone", "text"}) {
    int width = 0;
    int height = 0;
    const std::vector<int> expected =
        PbmPixels(ReadFixture(std::string("codecs/jbig2/") + name + ".pbm"), width, height);
    std::string entries =
        "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 "
        "/Filter /JBIG2Decode";
    if (std::string(name) == "text") {
      Stream("", ReadFixture("codecs/jbig2/text.glb"), 7);
      entries += " /DecodeParms << /JBIG2Globals 7 0 R >>";
    }
    const std::vector<uint32_t> colours =
        Decode(entries, ReadFixture(std::string("codecs/jbig2/") + name + ".jb2"));
    ASSERT_EQ(colours.size(), expected.size()) << name;
    for (size_t i = 0; i < colours.size(); ++i) {
      ASSERT_EQ(colours[i], expected[i] != 0 ? kBlack : kWhite) << name << " pixel " << i;
    }
    // Decode [1 0] swaps black and white.
    const std::vector<uint32_t> inverted = Decode(
        entries + " /Decode [1 0]", ReadFixture(std::string("codecs/jbig2/") + name + ".jb2"));
    ASSERT_EQ(inverted.size(), expected.size()) << name;
    EXPECT_EQ(inverted[0], expected[0] != 0 ? kWhite : kBlack) << name;
  }
}

// Group 4 data of an 8 x 2 image whose rows are 4 white and 4 black pixels: horizontal mode
// (001), white run 4 (1011), black run 4 (011) for the first row, then V0 V0 (1 1).
const std::string kFaxRows("\x36\xF0", 2);

TEST_F(ImageDecoderTest, FaxImages) {
  const std::string image = "/Width 8 /Height 2 /Filter /CCITTFaxDecode ";
  const std::vector<uint32_t> dark(8, kBlack);
  struct TCase {
    std::string entries;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"/ColorSpace /DeviceGray /DecodeParms << /K -1 >>",
       {kWhite, kWhite, kWhite, kWhite, kBlack, kBlack, kBlack, kBlack}},
      // BlackIs1 exchanges the colours, a Decode [1 0] exchanges them back.
      {"/ColorSpace /DeviceGray /DecodeParms << /K -1 /BlackIs1 true >>",
       {kBlack, kBlack, kBlack, kBlack, kWhite, kWhite, kWhite, kWhite}},
      {"/ColorSpace /DeviceGray /Decode [1 0] /DecodeParms << /K -1 /BlackIs1 true >>",
       {kWhite, kWhite, kWhite, kWhite, kBlack, kBlack, kBlack, kBlack}},
      // Indexed: white (sample 1) takes entry 1, black entry 0.
      {"/ColorSpace [/Indexed /DeviceRGB 1 <FF0000 0000FF>] /DecodeParms << /K -1 >>",
       {kBlue, kBlue, kBlue, kBlue, kRed, kRed, kRed, kRed}},
  };
  for (const TCase& c : cases) {
    const std::vector<uint32_t> colors = Decode(image + c.entries, kFaxRows);
    ASSERT_EQ(colors.size(), 16u) << c.entries;
    EXPECT_EQ(std::vector<uint32_t>(colors.begin(), colors.begin() + 8), c.expected) << c.entries;
    EXPECT_EQ(std::vector<uint32_t>(colors.begin() + 8, colors.end()), c.expected) << c.entries;
  }
  // A fax stencil paints the fax's black.
  TPDFImageDecoder& stencil = Load(image + "/ImageMask true /DecodeParms << /K -1 >>", kFaxRows);
  EXPECT_EQ(Alpha(*stencil.PictureForDrawing(kRed)),
            (std::vector<int>{0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255}));
  TPDFImageDecoder& swapped =
      Load(image + "/ImageMask true /DecodeParms << /K -1 /BlackIs1 true >>", kFaxRows);
  EXPECT_EQ(Alpha(*swapped.PictureForDrawing(kRed))[0], 255);
  // Damaged two-dimensional Group 3 data (no EOL) draws white instead of ending the page.
  EXPECT_EQ(Decode(image + "/ColorSpace /DeviceGray /DecodeParms << /K 1 >>", "\xFF\xFF"),
            std::vector<uint32_t>(16, kWhite));
}

// Two pictures of one size hold the same pixels and opacities, compared row by row.
bool SamePixels(const TPDFPicture& a, const TPDFPicture& b) {
  if (!a.IsValid() || !b.IsValid() || a.width != b.width || a.height != b.height) {
    return false;
  }
  std::vector<int32_t> columns(static_cast<size_t>(a.width));
  std::iota(columns.begin(), columns.end(), 0);
  std::vector<uint8_t> rgbA(3 * columns.size()), rgbB(3 * columns.size());
  std::vector<uint8_t> alphaA(columns.size(), 255), alphaB(columns.size(), 255);
  for (int32_t row = 0; row < a.height; ++row) {
    a.Read(row, columns, rgbA.data(), a.HasAlpha() ? alphaA.data() : nullptr);
    b.Read(row, columns, rgbB.data(), b.HasAlpha() ? alphaB.data() : nullptr);
    if (rgbA != rgbB || alphaA != alphaB) {
      return false;
    }
  }
  return true;
}

// Pixels where a stencil picture does not paint exactly the black pixels of `page` in `fill`
// (every pixel in the fill colour, opaque where painted); `black` counts the page's black pixels.
int64_t StencilMismatches(const TPDFPicture& page, const TPDFPicture& stencil, uint32_t fill,
                          int64_t& black) {
  black = 0;
  if (!page.IsValid() || !stencil.IsValid() || page.width != stencil.width ||
      page.height != stencil.height) {
    return -1;
  }
  std::vector<int32_t> columns(static_cast<size_t>(page.width));
  std::iota(columns.begin(), columns.end(), 0);
  std::vector<uint8_t> rgb(3 * columns.size()), paint(3 * columns.size()), alpha(columns.size());
  int64_t mismatches = 0;
  for (int32_t row = 0; row < page.height; ++row) {
    page.Read(row, columns, rgb.data(), nullptr);
    stencil.Read(row, columns, paint.data(), alpha.data());
    for (size_t i = 0; i < columns.size(); ++i) {
      const bool dark = rgb[3 * i] == 0;
      const uint32_t colour = paint[3 * i] | paint[3 * i + 1] << 8 | paint[3 * i + 2] << 16;
      mismatches += alpha[i] != (dark ? 255 : 0) || colour != fill ? 1 : 0;
      black += dark ? 1 : 0;
    }
  }
  return mismatches;
}

// A 6000 x 5600 page scanned at 600 dpi (more pixels than an image keeps, so its picture is
// reduced) keeps its bits; its picture is the one the decoder makes when a colour key that hides
// nothing makes it build the raster.
TEST_F(ImageDecoderTest, LargeFaxPagesDrawFromTheirBits) {
  const std::string scan = "/Width 6000 /Height 5600 /BitsPerComponent 1 /Filter /CCITTFaxDecode ";
  const std::string group4 = "/DecodeParms << /K -1 /Columns 6000 /Rows 5600 >> ";
  const std::string data = Fixture("scan-g4.bin");
  struct TCase {
    const char* name;
    std::string kept;
    std::string built;  // the same image with a colour key that hides nothing
  } cases[] = {
      {"grey", group4 + "/ColorSpace /DeviceGray", group4 + "/ColorSpace /DeviceGray /Mask [5 5]"},
      {"black is 1",
       "/DecodeParms << /K -1 /Columns 6000 /BlackIs1 true >> /ColorSpace /DeviceGray",
       "/DecodeParms << /K -1 /Columns 6000 /BlackIs1 true >> /ColorSpace /DeviceGray /Mask [5 5]"},
      {"indexed", group4 + "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000 0000FF>]",
       group4 + "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000 0000FF>] /Mask [5 5]"},
  };
  for (const TCase& c : cases) {
    TPDFImageDecoder& kept = Load(scan + c.kept, data);
    TPDFImageDecoder& built = Load(scan + c.built, data);
    const TPDFPicture* bits = kept.PictureForDrawing(kBlack);
    const TPDFPicture* raster = built.PictureForDrawing(kBlack);
    ASSERT_TRUE(bits != nullptr && raster != nullptr) << c.name;
    EXPECT_LE(int64_t{bits->width} * bits->height, kMaxImagePixels) << c.name;
    EXPECT_TRUE(SamePixels(*bits, *raster)) << c.name;
    // A bit a pixel of the decoded page instead of three bytes a pixel of the picture.
    EXPECT_LT(kept.ImageDataSize(), built.ImageDataSize() / 16) << c.name;
    EXPECT_EQ(kept.PicturePixels(), built.PicturePixels()) << c.name;
  }
  // As a stencil it paints where the page is black, in the fill colour.
  TPDFImageDecoder& plain = Load(scan + group4 + "/ColorSpace /DeviceGray", data);
  TPDFImageDecoder& stencil = Load(scan + group4 + "/ImageMask true", data);
  const TPDFPicture& page = *plain.PictureForDrawing(kBlack);
  const TPDFPicture& painted = *stencil.PictureForDrawing(kRed);
  int64_t black = 0;
  EXPECT_EQ(StencilMismatches(page, painted, kRed, black), 0);
  // Text, boxes and strokes: a few percent of the page.
  EXPECT_GT(black, int64_t{page.width} * 100);
  EXPECT_LT(black, int64_t{page.width} * page.height / 10);
  EXPECT_LT(stencil.ImageDataSize(), kMaxImagePixels / 4);
}

// One-bit grey samples keep their bits, and give the picture that the decoder's raster gives
// (built when a colour key that hides nothing asks for it); a stencil of the same samples paints
// where that picture is black.
TEST_F(ImageDecoderTest, OneBitSamplesDrawFromTheirBits) {
  const auto rows = [](int32_t width, int32_t height) {
    std::string data;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t byte = 0; byte < (width + 7) / 8; ++byte) {
        data += static_cast<char>(((byte * 37) ^ (y * 11) ^ (y / 7 * 91)) & 0xFF);
      }
    }
    return data;
  };
  struct TCase {
    const char* name;
    std::string entries;
    std::string data;
  } cases[] = {
      {"plain", "/Width 301 /Height 200", rows(301, 200)},
      {"inverted", "/Width 301 /Height 200 /Decode [1 0]", rows(301, 200)},
      // Missing rows read as sample 0.
      {"short data", "/Width 301 /Height 200", rows(301, 120)},
      // More pixels than a picture keeps, and more bits than are kept as they are: sampled down
      // to the picture.
      {"larger than a picture", "/Width 9001 /Height 8000", rows(9001, 300)},
  };
  for (const TCase& c : cases) {
    const std::string image = c.entries + " /BitsPerComponent 1 ";
    TPDFImageDecoder& kept = Load(image + "/ColorSpace /DeviceGray", c.data);
    TPDFImageDecoder& built = Load(image + "/ColorSpace /DeviceGray /Mask [5 5]", c.data);
    const TPDFPicture* bits = kept.PictureForDrawing(kBlack);
    const TPDFPicture* raster = built.PictureForDrawing(kBlack);
    ASSERT_TRUE(bits != nullptr && raster != nullptr) << c.name;
    EXPECT_TRUE(bits->source != nullptr) << c.name;
    EXPECT_TRUE(SamePixels(*bits, *raster)) << c.name;
    EXPECT_LE(kept.ImageDataSize(), kMaxKeptBitmapBytes + 3 * 65536) << c.name;
    TPDFImageDecoder& stencil = Load(image + "/ImageMask true", c.data);
    const TPDFPicture& painted = *stencil.PictureForDrawing(kRed);
    int64_t black = 0;
    EXPECT_EQ(StencilMismatches(*bits, painted, kRed, black), 0) << c.name;
    EXPECT_GT(black, 0) << c.name;
  }
}

// The same 128 x 64 page of black text, encoded by Ghostscript in the three fax codings, decodes
// to the same picture.
TEST_F(ImageDecoderTest, FaxCodingsAgree) {
  const std::string image =
      "/Width 128 /Height 64 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode ";
  const std::vector<uint32_t> group4 =
      Decode(image + "/DecodeParms << /K -1 /Columns 128 >>", Fixture("g4.bin"));
  ASSERT_EQ(group4.size(), 128u * 64u);
  const auto black = std::count(group4.begin(), group4.end(), kBlack);
  EXPECT_GT(black, 200);
  EXPECT_EQ(black + std::count(group4.begin(), group4.end(), kWhite), 128 * 64);
  EXPECT_EQ(group4[0], kWhite);
  EXPECT_EQ(Decode(image + "/DecodeParms << /K 0 /Columns 128 >>", Fixture("g3-1d.bin")), group4);
  EXPECT_EQ(Decode(image + "/DecodeParms << /K 1 /Columns 128 >>", Fixture("g3-2d.bin")), group4);
}

bool AllGrey(const std::vector<uint32_t>& colors) {
  return std::all_of(colors.begin(), colors.end(), [](uint32_t c) {
    return (c & 255) == (c >> 8 & 255) && (c & 255) == (c >> 16);
  });
}

TEST_F(ImageDecoderTest, JpegImages) {
  const std::string image = "/BitsPerComponent 8 /Filter /DCTDecode ";
  const std::vector<uint32_t> grey =
      Decode(image + "/Width 16 /Height 16 /ColorSpace /DeviceGray", Fixture("grey.jpg"));
  ASSERT_EQ(grey.size(), 256u);
  EXPECT_TRUE(AllGrey(grey));
  // A line feed before the start-of-image marker is dropped.
  EXPECT_EQ(Decode(image + "/Width 16 /Height 16 /ColorSpace /DeviceGray",
                   std::string("\n").append(Fixture("grey.jpg"))),
            grey);
  const std::vector<uint32_t> rgb =
      Decode(image + "/Width 16 /Height 16 /ColorSpace /DeviceRGB", Fixture("rgb.jpg"));
  ASSERT_EQ(rgb.size(), 256u);
  EXPECT_FALSE(AllGrey(rgb));

  // Black text in CMYK: white paper stays white, the ink goes through the polynomial and is not
  // an exact grey.
  const std::vector<uint32_t> cmyk =
      Decode(image + "/Width 64 /Height 32 /ColorSpace /DeviceCMYK", Fixture("cmyk.jpg"));
  ASSERT_EQ(cmyk.size(), 64u * 32u);
  EXPECT_EQ(cmyk[0], kWhite);
  EXPECT_FALSE(AllGrey(cmyk));
  // The same page stored inverted, with the Decode array that undoes it, converts by the plain
  // formula: exact greys.
  const std::vector<uint32_t> adobe =
      Decode(image + "/Width 64 /Height 32 /ColorSpace /DeviceCMYK /Decode [1 0 1 0 1 0 1 0]",
             Fixture("cmyk-adobe.jpg"));
  ASSERT_EQ(adobe.size(), 64u * 32u);
  EXPECT_EQ(adobe[0], kWhite);
  EXPECT_TRUE(AllGrey(adobe));
  EXPECT_NE(std::count(adobe.begin(), adobe.end(), kBlack), 0);

  // Data that is no JPEG draws nothing, on either road.
  EXPECT_FALSE(Load(image + "/Width 4 /Height 4 /ColorSpace /DeviceRGB", "junk").Decoded());
  EXPECT_FALSE(Load(image + "/Width 4 /Height 4 /ColorSpace /DeviceCMYK", "junk").Decoded());
}

TEST_F(ImageDecoderTest, Jpeg2000Images) {
  const std::string image = "/Width 16 /Height 16 /BitsPerComponent 8 /Filter /JPXDecode ";
  const std::vector<uint32_t> rgb = Decode(image + "/ColorSpace /DeviceRGB", Fixture("rgb.jp2"));
  ASSERT_EQ(rgb.size(), 256u);
  EXPECT_FALSE(AllGrey(rgb));
  // Lossless: the first pixel of the colour gradient is exactly (0, 0, 255).
  EXPECT_EQ(rgb[0], kBlue);
  const std::vector<uint32_t> grey = Decode(image + "/ColorSpace /DeviceGray", Fixture("grey.jp2"));
  ASSERT_EQ(grey.size(), 256u);
  EXPECT_TRUE(AllGrey(grey));
  EXPECT_EQ(grey[1], Grey(16));
  // A bare codestream, and an image that leaves its colour space to the JPEG 2000 data.
  EXPECT_EQ(Decode(image + "/ColorSpace /DeviceGray", Fixture("grey.j2k")), grey);
  EXPECT_EQ(Decode(image, Fixture("rgb.jp2")), rgb);
  // One-component data of an Indexed image are palette indices.
  const std::vector<uint32_t> indexed =
      Decode(image + "/ColorSpace [/Indexed /DeviceRGB 0 <FF0000>]", Fixture("grey.jp2"));
  EXPECT_EQ(indexed, std::vector<uint32_t>(256, kRed));
  // Data that is no JPEG 2000 image draws nothing.
  EXPECT_FALSE(Load(image + "/ColorSpace /DeviceRGB", "junk data").Decoded());
}

// rgba.j2k: columns 0-7 red at opacity 0, 8-11 grey 128 opaque, 12-15 grey 64 at opacity 128
// (grey 128 premultiplied), no boxes naming the fourth channel. Row 0 of the picture, one pixel
// of each band.
TEST_F(ImageDecoderTest, Jpeg2000OpacityInData) {
  const std::string image = "/Width 16 /Height 16 /BitsPerComponent 8 /Filter /JPXDecode ";
  struct TCase {
    const char* name;
    std::string entries;
    std::vector<uint32_t> colors;
    std::vector<int> alpha;
  } cases[] = {
      {"opacity in data",
       "/ColorSpace /DeviceRGB /SMaskInData 1",
       {kRed, Grey(128), Grey(64)},
       {0, 255, 128}},
      {"no colour space", "/SMaskInData 1", {kRed, Grey(128), Grey(64)}, {0, 255, 128}},
      {"premultiplied",
       "/ColorSpace /DeviceRGB /SMaskInData 2",
       {kRed, Grey(128), Grey(128)},
       {0, 255, 128}},
      // Preblended with a white matte: 255 + (64 - 255) x 255 / 128 is below 0.
      {"preblended with white",
       "/ColorSpace /DeviceRGB /SMaskInData 2 /Matte [1 1 1]",
       {kRed, Grey(128), Grey(0)},
       {0, 255, 128}},
      // Ignored: the fourth channel neither masks nor colours the image.
      {"SMaskInData 0", "/ColorSpace /DeviceRGB /SMaskInData 0", {kRed, Grey(128), Grey(64)}, {}},
      {"no SMaskInData", "/ColorSpace /DeviceRGB", {kRed, Grey(128), Grey(64)}, {}},
      // It also takes the place of a colour key.
      {"with a colour key",
       "/ColorSpace /DeviceRGB /SMaskInData 1 /Mask [0 255 0 255 0 255]",
       {kRed, Grey(128), Grey(64)},
       {0, 255, 128}},
  };
  for (const TCase& c : cases) {
    TPDFImageDecoder& decoder = Load(image + c.entries, Fixture("rgba.j2k"));
    const TPDFPicture& picture = *decoder.PictureForDrawing(kBlack);
    ASSERT_EQ(picture.width, 16) << c.name;
    const std::vector<uint32_t> colors = Colors(picture);
    EXPECT_EQ((std::vector<uint32_t>{colors[0], colors[8], colors[12]}), c.colors) << c.name;
    const std::vector<int> alpha = Alpha(picture);
    EXPECT_EQ((alpha.empty() ? alpha : std::vector<int>{alpha[0], alpha[8], alpha[12]}), c.alpha)
        << c.name;
  }
  // An /SMask of the dictionary wins: its opacity, not the channel's.
  Stream("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\xC0", 5);
  const std::vector<int> alpha =
      Alpha(*Load(image + "/ColorSpace /DeviceRGB /SMaskInData 1 /SMask 5 0 R", Fixture("rgba.j2k"))
                 .PictureForDrawing(kBlack));
  EXPECT_EQ(alpha, std::vector<int>(256, 0xC0));
}

TEST_F(ImageDecoderTest, DamagedAndOversizedImages) {
  // A claim of 100000 x 100000 pixels is decoded at a bounded size.
  TPDFImageDecoder& huge =
      Load("/Width 100000 /Height 100000 /ColorSpace /DeviceGray /BitsPerComponent 1", "\xFF");
  const TPDFPicture* picture = huge.PictureForDrawing(kBlack);
  ASSERT_NE(picture, nullptr);
  EXPECT_LE(int64_t{picture->width} * picture->height, kMaxImagePixels);
  EXPECT_GT(int64_t{picture->width} * picture->height, kMaxImagePixels / 2);
  EXPECT_EQ(picture->width, picture->height);
  // Zero, negative and missing sizes draw nothing.
  EXPECT_TRUE(
      Decode("/Width 0 /Height 5 /ColorSpace /DeviceGray /BitsPerComponent 8", "x").empty());
  EXPECT_TRUE(
      Decode("/Width -4 /Height -4 /ColorSpace /DeviceRGB /BitsPerComponent 8", "x").empty());
  EXPECT_TRUE(Decode("/ColorSpace /DeviceRGB", "x").empty());
  // A huge hival with a three-byte table, and absurd Decode arrays.
  EXPECT_EQ(Decode("/Width 2 /Height 1 /BitsPerComponent 8 "
                   "/ColorSpace [/Indexed /DeviceRGB 2147483647 <FF0000>]",
                   "\x00\xFF"s),
            (std::vector<uint32_t>{kRed, kBlack}));
  EXPECT_EQ(Decode("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                   "/Decode [1e308 -1e308 5 6 7]",
                   "\x10"),
            std::vector<uint32_t>{Grey(0x10)});
  // An image that is its own soft mask, and a colour space whose base refers to itself.
  TPDFStream* self = Stream(
      "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/SMask 11 0 R",
      "\x10", 11);
  TPDFImageDecoder selfMasked;
  selfMasked.LoadImage(*self);
  EXPECT_TRUE(selfMasked.Decoded());
  objects_[12] = store_.ParseText("[/Indexed 12 0 R 0 <00>]");
  EXPECT_EQ(
      Decode("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace 12 0 R", std::string("\0", 1)),
      std::vector<uint32_t>{kBlack});
}

TEST_F(ImageDecoderTest, InlineImages) {
  struct TCase {
    std::string text;  // from just after BI
    std::vector<uint32_t> expected;
  } cases[] = {
      {" /W 2 /H 1 /CS /G /BPC 8 ID \x10\x20 EI", {Grey(0x10), Grey(0x20)}},
      {" /W 1 /H 1 /CS /RGB /BPC 8 /F /AHx ID FF0000> EI", {kRed}},
      {" /W 1 /H 1 /CS /CMYK /BPC 8 /F [/AHx] ID 000000FF> EI", {kCmykBlack}},
      {" /W 2 /H 1 /CS [/I /RGB 1 <00FF00 0000FF>] /BPC 8 ID \x01\x00 EI"s, {kBlue, kGreen}},
      {" /W 2 /H 1 /CS /G /BPC 8 /D [1 0] ID \x00\xFF EI"s, {kWhite, kBlack}},
      {" /W 4 /H 1 /CS /G /BPC 8 /F /RL ID \x03\x00\x40\x80\xFF\x80 EI"s,
       {Grey(0), Grey(0x40), Grey(0x80), Grey(0xFF)}},
  };
  for (const TCase& c : cases) {
    TPDFInlineImage record;
    size_t position = 0;
    ASSERT_TRUE(ParseInlineImage(c.text, position, record, nullptr)) << c.text;
    TPDFImageDecoder decoder;
    decoder.LoadInlineImage(record, &store_);
    const TPDFPicture* picture = decoder.PictureForDrawing(kBlack);
    ASSERT_NE(picture, nullptr) << c.text;
    EXPECT_EQ(Colors(*picture), c.expected) << c.text;
  }

  // A stencil without /BPC paints in the fill colour.
  TPDFInlineImage mask;
  size_t position = 0;
  ASSERT_TRUE(ParseInlineImage(" /IM true /W 2 /H 1 ID \x80 EI", position, mask, nullptr));
  TPDFImageDecoder stencil;
  stencil.LoadInlineImage(mask, nullptr);
  EXPECT_EQ(Alpha(*stencil.PictureForDrawing(kRed)), (std::vector<int>{0, 255}));

  // A resource name for an Indexed space, and one for a Separation space.
  auto* resources = PDFCast<TPDFDictionary>(store_.ParseText(
      "<< /ColorSpace << /P [/Indexed /DeviceRGB 1 <FF0000 00FF00>] /S [/Separation /Spot "
      "/DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] >> >>"));
  for (const auto& [text, expected] : std::vector<std::pair<std::string, std::vector<uint32_t>>>{
           {" /W 2 /H 1 /CS /P /BPC 8 ID \x01\x00 EI"s, {kGreen, kRed}},
           {" /W 2 /H 1 /CS /S /BPC 8 ID \x00\xFF EI"s, {kWhite, kBlack}}}) {
    TPDFInlineImage record;
    position = 0;
    ASSERT_TRUE(ParseInlineImage(text, position, record, resources)) << text;
    TPDFImageDecoder decoder;
    decoder.LoadInlineImage(record, &store_);
    EXPECT_EQ(Colors(*decoder.PictureForDrawing(kBlack)), expected) << text;
  }
}

// Draws an image onto a white 20 x 20 raster filling it, first row at the top; returns the colour
// of the pixel centred in each of the image's 2 x 2 quarters.
std::vector<uint32_t> DrawnQuarters(TPDFImageDecoder& decoder, uint32_t fillColor) {
  TCairoSurfacePtr raster = CreateWhiteRaster(20, 20);
  TRasterSurface surface;
  surface.AttachLibrary(raster.get(), TRenderSettings());
  TPDFMatrix matrix;
  matrix.a = 20;
  matrix.d = -20;
  matrix.f = 20;
  const std::optional<TImagePlacement> placement = decoder.PlaceImage(matrix, fillColor);
  if (placement) {
    surface.DrawImageStream(*placement->picture, placement->x1, placement->y1, placement->x2,
                            placement->y2, placement->x3, placement->y3);
  }
  cairo_surface_flush(raster.get());
  std::vector<uint32_t> colors;
  for (const int y : {5, 15}) {
    for (const int x : {5, 15}) {
      uint32_t value = 0;
      std::memcpy(&value,
                  cairo_image_surface_get_data(raster.get()) +
                      y * cairo_image_surface_get_stride(raster.get()) + 4 * x,
                  4);
      colors.push_back((value >> 16 & 255) | (value & 0xFF00) | (value & 255) << 16);
    }
  }
  return colors;
}

TEST_F(ImageDecoderTest, DrawsOnTheSurface) {
  const std::string quarters("\xFF\0\0\0\xFF\0\0\0\xFF\x80\x80\x80", 12);
  TPDFImageDecoder& rgb =
      Load("/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", quarters);
  EXPECT_EQ(DrawnQuarters(rgb, kBlack), (std::vector<uint32_t>{kRed, kGreen, kBlue, Grey(0x80)}));
  EXPECT_EQ(rgb.PicturePixels(), 4);
  // Drawn again from the same decoded picture.
  EXPECT_EQ(DrawnQuarters(rgb, kBlack), (std::vector<uint32_t>{kRed, kGreen, kBlue, Grey(0x80)}));
  // A stencil in two fill colours; the page shows where it does not paint.
  TPDFImageDecoder& stencil = Load("/ImageMask true /Width 2 /Height 2", "\x40\x80");
  EXPECT_EQ(DrawnQuarters(stencil, kRed), (std::vector<uint32_t>{kRed, kWhite, kWhite, kRed}));
  EXPECT_EQ(DrawnQuarters(stencil, kBlue), (std::vector<uint32_t>{kBlue, kWhite, kWhite, kBlue}));
  // Hidden by a soft mask of zeros; keyed out by a colour key.
  Stream("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\0"s, 5);
  EXPECT_EQ(DrawnQuarters(Load("/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                               "/SMask 5 0 R",
                               quarters),
                          kBlack),
            std::vector<uint32_t>(4, kWhite));
  EXPECT_EQ(DrawnQuarters(Load("/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                               "/Mask [0 255 0 0 0 0]",
                               quarters),
                          kBlack),
            (std::vector<uint32_t>{kWhite, kGreen, kBlue, Grey(0x80)}));
}

TEST_F(ImageDecoderTest, CacheDecodesEachReferenceOnce) {
  TPDFSimpleColorManager manager;
  TPDFImageCache cache(manager);
  TPDFStream* image =
      Stream("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x10\x20", 5);
  TPDFIndRef* reference = store_.NewRef(5, 0);
  TPDFImageDecoder& first = cache.Find(*image, reference);
  EXPECT_EQ(&cache.Find(*image, store_.NewRef(5, 0)), &first);
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_EQ(cache.Size(), static_cast<int64_t>(first.ImageDataSize()));
  EXPECT_GT(cache.Size(), 0);
  // Another generation is another image; a stream without a reference is not kept.
  EXPECT_NE(&cache.Find(*image, store_.NewRef(5, 1)), &first);
  EXPECT_EQ(cache.Count(), 2u);
  cache.Find(*image, nullptr);
  EXPECT_EQ(cache.Count(), 2u);
}

}  // namespace
