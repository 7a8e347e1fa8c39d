// Shadings and patterns read into values: colours converted as fill colours are, mesh streams
// decoded with their flags, and malformed dictionaries refused.
#include "shading/Shading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "colour/ColourSpaces.h"
#include "colour/Functions.h"
#include "objects/Objects.h"
#include "shading/Pattern.h"

namespace {

// Each test parses its dictionaries and makes its streams through store_, and hands manager_ to
// every load, so shading colours and the expected fill colours go through the same conversion.
class ShadingTest : public ::testing::Test {
 protected:
  // A failed parse records a non-fatal failure naming the text but still returns null, so the test
  // goes on and the load under test then sees null.
  TPDFObject* Parse(ByteView text) {
    TPDFObject* object = store_.ParseText(text);
    EXPECT_NE(object, nullptr) << text;
    return object;
  }

  // A mesh stream with 8-bit coordinates, components and flags over 0..255.
  TPDFStream* Mesh(int type, ByteView space, int components, const std::vector<int>& bytes,
                   ByteView more = "") {
    // The first two pairs map x and y bytes straight to 0..255 coordinates; each component pair
    // maps a byte b to b/255, so a grey byte of 51 gives 0.2 and the packed colour 0x333333.
    std::string decode = "[0 255 0 255";
    for (int i = 0; i < components; ++i) {
      decode += " 0 1";
    }
    decode += "]";
    std::string data;
    // Each int becomes one byte of stream data, so the values given must lie in 0..255 to mean
    // what they say.
    for (const int byte : bytes) {
      data += static_cast<char>(byte);
    }
    TPDFStream* stream = store_.NewStream(data);
    // The extra entries in more go at the end of the dictionary, e.g. /VerticesPerRow for a
    // lattice.
    stream->SetDictionary(PDFCast<TPDFDictionary>(
        Parse("<< /ShadingType " + std::to_string(type) + " /ColorSpace " + std::string(space) +
              " /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode " + decode + " " +
              std::string(more) + " >>")));
    return stream;
  }

  TPDFStructure store_;
  TPDFSimpleColorManager manager_;
};

// Colours are packed with red in the low byte and blue in the high byte, so pure red is 0x0000FF
// and pure blue 0xFF0000.
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kBlue = 0xFF0000;

// A linear red-to-blue function over 0..1 should give stops whose first colour is red, whose last
// is blue at offset 1.0 exactly, and whose extend flags copy /Extend.
TEST_F(ShadingTest, AxialStopsSampleTheFunctionAndKeepRunEnds) {
  auto shading = TShading::Load(
      Parse("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Extend [true false] "
            "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"),
      manager_);
  ASSERT_NE(shading, nullptr);
  EXPECT_TRUE(shading->ExtendStart());
  EXPECT_FALSE(shading->ExtendEnd());
  ASSERT_GE(shading->Stops().size(), 2u);
  EXPECT_EQ(shading->Stops().front().colour, kRed);
  EXPECT_EQ(shading->Stops().back().colour, kBlue);
  EXPECT_EQ(shading->Stops().back().offset, 1.0);

  // One colour everywhere: two stops remain. Grey components give exact greys; CMYK follows the
  // colour manager's polynomial, as a fill colour does.
  double r = 0, g = 0, b = 0;
  // The expected CMYK colour is worked out through the manager itself, not written as a number, so
  // the check follows whatever polynomial the manager uses.
  manager_.CmykToRgb(0, 0, 0, 1, r, g, b);
  const struct {
    const char* space;
    const char* c;
    uint32_t colour;
  } rows[] = {{"/DeviceGray", "0.5", 0x808080},
              {"/DeviceRGB", "0.5 0.5 0.5", 0x808080},
              {"/DeviceCMYK", "0 0 0 1", manager_.RgbToColor(r, g, b)},
              {"[/ICCBased 1 0 R]", "0.5", 0x808080}};
  // Each row gives C0 equal to C1, so the function is constant and two stops are enough.
  for (const auto& row : rows) {
    shading = TShading::Load(
        Parse(std::string("<< /ShadingType 3 /ColorSpace ") + row.space +
              " /Coords [0 0 0 0 0 1] /Function << /FunctionType 2 /Domain [0 1] /C0 [" + row.c +
              "] /C1 [" + row.c + "] /N 1 >> >>"),
        manager_);
    // The ICC row refers to object 1 0, which this store does not resolve, so Load must return
    // null; the loop skips the other checks for it.
    if (std::string(row.space).starts_with("[/ICC")) {
      // The profile reference does not resolve: no space, no shading.
      EXPECT_EQ(shading, nullptr);
      continue;
    }
    ASSERT_NE(shading, nullptr) << row.space;
    EXPECT_EQ(shading->Stops().size(), 2u) << row.space;
    EXPECT_EQ(shading->Stops()[0].colour, row.colour) << row.space;
  }
}

// Between stops, gradients interpolate straight lines: the stops follow a bent function closely
// enough that the line stays within a step or so of it, and a straight function needs no more
// than the first even stops.
TEST_F(ShadingTest, StopsFollowTheFunctionWhereItBends) {
  // With N 1 the grey ramp is straight and at most 9 stops are allowed; N 3 and N 5 bend it, and
  // up to 256 stops are allowed so the line between stops can stay close.
  const struct {
    const char* function;
    size_t maxStops;
  } rows[] = {
      {"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>", 9},
      {"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 3 >>", 256},
      {"<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 5 >>", 256},
  };
  for (const auto& row : rows) {
    auto shading = TShading::Load(
        Parse(std::string("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] "
                          "/Function ") +
              row.function + " >>"),
        manager_);
    ASSERT_NE(shading, nullptr) << row.function;
    const auto& stops = shading->Stops();
    EXPECT_LE(stops.size(), row.maxStops) << row.function;
    // The same function is built on its own so its exact output can be set against the piecewise
    // line through the stops.
    auto function = CreatePDFFunction(Parse(row.function));
    for (int i = 0; i <= 1000; ++i) {
      const double offset = i / 1000.0;
      std::vector<double> inputs{offset};
      std::vector<double> outputs;
      function->Evaluate(inputs, outputs);
      // k ends at the first stop at or past the offset, never below 1 nor past the last index;
      // offset 0 gives k = 1, so the segment is stops 0..1.
      size_t k = 1;
      while (k + 1 < stops.size() && stops[k].offset < offset) {
        ++k;
      }
      // f is the fraction of the way through segment k-1..k; the grey is read from the low byte
      // since all three channels are equal, and the line may miss the function by at most 2 of
      // 255.
      const double f = (offset - stops[k - 1].offset) / (stops[k].offset - stops[k - 1].offset);
      const double low = stops[k - 1].colour & 0xFF;
      const double high = stops[k].colour & 0xFF;
      EXPECT_NEAR(low + (high - low) * f, outputs[0] * 255, 2.0) << row.function << " " << offset;
    }
  }
}

// One function per RGB component: red stays 1, green stays 0 and blue goes 0 to 1, so the first
// stop is red 0x0000FF and the last red plus blue, 0xFF00FF.
TEST_F(ShadingTest, FunctionArraysGiveOneComponentEach) {
  auto shading =
      TShading::Load(Parse("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function ["
                           "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [1] /N 1 >>"
                           "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1 >>"
                           "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>] >>"),
                     manager_);
  ASSERT_NE(shading, nullptr);
  EXPECT_EQ(shading->Stops().front().colour, kRed);
  EXPECT_EQ(shading->Stops().back().colour, 0xFF00FFu);
}

TEST_F(ShadingTest, FunctionBasedShadingSamplesOverItsDomain) {
  // The PostScript function drops y and leaves x as red with 0 for green and blue; marking it
  // object 7 0 and resolving 7 in the lookup handler lets /Function 7 0 R find it.
  TPDFStream* function = store_.NewStream("{pop 0 0}");
  function->SetDictionary(PDFCast<TPDFDictionary>(
      Parse("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>")));
  function->MarkIndirect(7, 0);
  store_.SetLookupHandler([function](const TPDFIndRef&, int32_t number, int32_t) -> TPDFObject* {
    return number == 7 ? function : nullptr;
  });
  auto shading = TShading::Load(
      Parse("<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Function 7 0 R >>"),
      manager_);
  ASSERT_NE(shading, nullptr);
  // A 4 by 2 picture with 3 bytes per pixel as the checks read it: index 9 is the red of the
  // fourth pixel, index 12 the red of the first pixel on the second row, and x at pixel centres
  // runs 0.125 (0.125 × 255 rounds to 32) to 0.875 (223).
  const TPDFPicture picture = shading->SampleFunction(4, 2);
  ASSERT_TRUE(picture.IsValid());
  // Red grows with x (the first input) and is the same on both rows.
  EXPECT_EQ(picture.rgb[0], 32);   // x = 0.125
  EXPECT_EQ(picture.rgb[9], 223);  // x = 0.875
  EXPECT_EQ(picture.rgb[12], 32);
  EXPECT_EQ(picture.rgb[1], 0);
}

TEST_F(ShadingTest, FreeFormTrianglesShareEdgesByFlag) {
  // Vertices: flag x y gray. Three new vertices, then flag 1 (edge bc) and flag 2 (edge ac).
  auto shading = TShading::Load(
      Mesh(4, "/DeviceGray", 1, {0, 0,   0,   0,   0, 255, 0, 51, 0, 0, 255, 102,  // a b c
                                 1, 255, 255, 255,                                 // d on bc
                                 2, 10,  10,  0}),  // e on bd, the ac of b c d
      manager_);
  ASSERT_NE(shading, nullptr);
  // Three vertices with flag 0 make the first triangle; each later flagged vertex adds one
  // triangle sharing an edge of the previous one, three in all.
  const auto& triangles = shading->Triangles();
  ASSERT_EQ(triangles.size(), 3u);
  EXPECT_EQ(triangles[0].points[1].x, 255);
  // b's grey byte 51 decodes to 0.2 and packs as 0x333333.
  EXPECT_EQ(triangles[0].colours[1], 0x333333u);
  // b c d
  EXPECT_EQ(triangles[1].points[0].x, 255);
  EXPECT_EQ(triangles[1].points[2].y, 255);
  EXPECT_EQ(triangles[1].colours[2], 0xFFFFFFu);
  // b d e: the first and last of the previous triangle, and the new vertex.
  EXPECT_EQ(triangles[2].colours[0], 0x333333u);
  EXPECT_EQ(triangles[2].colours[1], 0xFFFFFFu);
  EXPECT_EQ(triangles[2].points[2].x, 10);
}

// A 3 by 3 lattice, three bytes (x, y, grey) per vertex and no flag, has 2 by 2 quads, each split
// into two triangles: 8 in all.
TEST_F(ShadingTest, LatticeRowsMakeTwoTrianglesPerQuad) {
  std::vector<int> bytes;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      bytes.insert(bytes.end(), {column * 100, row * 100, 0});
    }
  }
  auto shading = TShading::Load(Mesh(5, "/DeviceGray", 1, bytes, "/VerticesPerRow 3"), manager_);
  ASSERT_NE(shading, nullptr);
  EXPECT_EQ(shading->Triangles().size(), 8u);
}

TEST_F(ShadingTest, PatchesShareTheEdgeAndColoursTheirFlagNames) {
  // The first patch has flag 0 followed by 12 points as x, y pairs and 4 grey corner colours.
  std::vector<int> bytes = {0};
  for (int i = 0; i < 12; ++i) {
    bytes.insert(bytes.end(), {i, 100 + i});
  }
  bytes.insert(bytes.end(), {10, 20, 30, 40});  // gray corner colours
  // Flag 2: the second patch starts on points 6-9 with colours 3 and 4.
  bytes.push_back(2);
  for (int i = 0; i < 8; ++i) {
    bytes.insert(bytes.end(), {200 + i, 50});
  }
  bytes.insert(bytes.end(), {50, 60});
  auto shading = TShading::Load(Mesh(6, "/DeviceGray", 1, bytes), manager_);
  ASSERT_NE(shading, nullptr);
  const auto& patches = shading->Patches();
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_FALSE(patches[0].hasInnerPoints);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(patches[1].points[i].x, patches[0].points[6 + i].x) << i;
  }
  EXPECT_EQ(patches[1].points[4].x, 200);
  EXPECT_EQ(patches[1].colours[0], patches[0].colours[2]);
  EXPECT_EQ(patches[1].colours[1], patches[0].colours[3]);
  // The last grey byte, 60, is 0x3C in each channel.
  EXPECT_EQ(patches[1].colours[3], 0x3C3C3Cu);  // 60
}

// The 12 points run round the border of a 255 square with straight sides; the corner values are
// the function input t decoded to 0..1, which the function turns into grey.
TEST_F(ShadingTest, PatchesWithAFunctionAreCutWhereItBends) {
  std::vector<int> bytes = {0};
  for (int i = 0; i < 12; ++i) {
    const int points[12][2] = {{0, 0},     {0, 85},    {0, 170},  {0, 255}, {85, 255}, {170, 255},
                               {255, 255}, {255, 170}, {255, 85}, {255, 0}, {170, 0},  {85, 0}};
    bytes.insert(bytes.end(), {points[i][0], points[i][1]});
  }
  bytes.insert(bytes.end(), {0, 0, 255, 255});  // t at the four corners
  const struct {
    const char* function;
    size_t patches;
  } rows[] = {
      // Linear in t: one patch, its corners coloured.
      {"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>", 1},
      // Bent: cut into pieces.
      {"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 8 >>", 64},
  };
  for (const auto& row : rows) {
    std::string decode = "/Function " + std::string(row.function);
    std::string data;
    for (const int byte : bytes) {
      data += static_cast<char>(byte);
    }
    TPDFStream* stream = store_.NewStream(data);
    stream->SetDictionary(PDFCast<TPDFDictionary>(
        Parse("<< /ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
              "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 1] " +
              decode + " >>")));
    auto shading = TShading::Load(stream, manager_);
    ASSERT_NE(shading, nullptr) << row.function;
    const auto& patches = shading->Patches();
    ASSERT_EQ(patches.size(), row.patches) << row.function;
    // The first piece starts at the patch's first corner, black; the last ends at its third.
    EXPECT_EQ(patches.front().points[0].x, 0);
    EXPECT_EQ(patches.front().colours[0], 0u);
    EXPECT_NEAR(patches.back().points[6].x, 255, 1e-9);
    EXPECT_NEAR(patches.back().points[6].y, 255, 1e-9);
    EXPECT_EQ(patches.back().colours[2], 0xFFFFFFu);
    // The expected x is one piece width, 255/8, plus a third of a piece, where a straight-sided
    // piece keeps its inner control point.
    if (row.patches > 1) {
      // Pieces of a straight-sided patch keep straight sides: inner points on the lattice.
      EXPECT_TRUE(patches[9].hasInnerPoints);
      EXPECT_NEAR(patches[9].points[12].x, 255.0 / 8 + 255.0 / 24, 1e-9);
    }
  }
}

// Twelve bytes make the first triangle from three flag-0 vertices, then 100 flag-1 vertices would
// each add one; the limit of 10 stops the mesh at 10 triangles and marks it truncated.
TEST_F(ShadingTest, MeshesStopAtTheElementLimit) {
  std::vector<int> bytes = {0, 0, 0, 0, 0, 9, 0, 0, 0, 9, 0, 0};
  for (int i = 0; i < 100; ++i) {
    bytes.insert(bytes.end(), {1, i, i, 0});
  }
  TShadingLimits limits;
  limits.meshElements = 10;
  auto shading = TShading::Load(Mesh(4, "/DeviceGray", 1, bytes), manager_, limits);
  ASSERT_NE(shading, nullptr);
  EXPECT_EQ(shading->Triangles().size(), 10u);
  EXPECT_TRUE(shading->Truncated());
}

// Refused in order: Coords too short, a function with two outputs for RGB, no function, a negative
// radius, a Pattern colour space, a fractional type, type 0, a mesh given as a dictionary, no
// type, and an array.
TEST_F(ShadingTest, MalformedShadingsAndPatternsAreRefused) {
  const char* const shadings[] = {
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1] /Function "
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> >>",
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function "
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 1] /N 1 /Range [0 1 0 1] >> >>",
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] >>",
      "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 -1 0 0 1] /Function "
      "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>",
      "<< /ShadingType 2 /ColorSpace /Pattern /Coords [0 0 1 0] /Function "
      "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>",
      "<< /ShadingType 2.5 /ColorSpace /DeviceGray >>",
      "<< /ShadingType 0 /ColorSpace /DeviceGray >>",
      "<< /ShadingType 4 /ColorSpace /DeviceGray >>",  // a mesh that is no stream
      "<< /ColorSpace /DeviceGray >>",
      "[ /ShadingType 2 ]",
  };
  for (const char* text : shadings) {
    EXPECT_EQ(TShading::Load(Parse(text), manager_), nullptr) << text;
  }
  // Mesh streams with bit counts or Decode arrays they cannot be read with.
  EXPECT_EQ(TShading::Load(Mesh(4, "/DeviceRGB", 1, {0}), manager_), nullptr);
  EXPECT_EQ(TShading::Load(Mesh(5, "/DeviceGray", 1, {0}, "/VerticesPerRow 1"), manager_), nullptr);

  // A shading pattern with no shading, an unknown pattern type, and a tiling pattern that is a
  // dictionary rather than a stream.
  const char* const patterns[] = {
      "<< /PatternType 2 >>", "<< /PatternType 3 /Shading << >> >>",
      "<< /PatternType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 >>",  // tiling but no stream
  };
  for (const char* text : patterns) {
    EXPECT_EQ(TPattern::Load(Parse(text), manager_), nullptr) << text;
  }
  // A zero step, an empty or short BBox are refused; a reversed BBox with a negative step loads
  // and, as the checks after loading show, its corners come out ordered 0 to 10.
  const struct {
    const char* entries;
    bool loads;
  } tilings[] = {{"/BBox [0 0 10 10] /XStep 10 /YStep 10", true},
                 {"/BBox [0 0 10 10] /XStep 0 /YStep 10", false},
                 {"/BBox [0 0 0 10] /XStep 10 /YStep 10", false},
                 {"/BBox [0 0 10] /XStep 10 /YStep 10", false},
                 {"/BBox [10 10 0 0] /XStep -10 /YStep 10 /PaintType 2", true}};
  for (const auto& tiling : tilings) {
    TPDFStream* stream = store_.NewStream("0 0 1 1 re f");
    stream->SetDictionary(
        PDFCast<TPDFDictionary>(Parse(std::string("<< /PatternType 1 ") + tiling.entries + " >>")));
    const auto pattern = TPattern::Load(stream, manager_);
    EXPECT_EQ(pattern != nullptr, tiling.loads) << tiling.entries;
    if (pattern != nullptr) {
      EXPECT_EQ(pattern->BBox()[0], 0);
      EXPECT_EQ(pattern->BBox()[2], 10);
    }
  }
}

}  // namespace
