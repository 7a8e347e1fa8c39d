#include "colour/ColourSpaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "colour/Functions.h"
#include "objects/Objects.h"

namespace {

struct Rgb {
  uint32_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

Rgb Split(uint32_t color) {
  return {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF};
}

std::ostream& operator<<(std::ostream& out, const Rgb& rgb) {
  return out << rgb.r << "," << rgb.g << "," << rgb.b;
}

// The exact grey that 1 - min(1, t) gives in each channel.
uint32_t GreyOf(double t) {
  const auto v = static_cast<uint32_t>(RoundHalfEven((1 - std::min(1.0, t)) * 255.0L));
  return v * 0x010101u;
}

class ColorManagementTest : public ::testing::Test {
 protected:
  TPDFArray* Array(ByteView text) {
    auto* array = PDFCast<TPDFArray>(store_.ParseText(text));
    EXPECT_NE(array, nullptr) << text;
    return array;
  }

  // A colour space array whose item 3 is a calculator function stream.
  TPDFArray* WithCalculator(ByteView prefix, ByteView domainAndRange, ByteString program) {
    TPDFArray* array = Array(prefix);
    TPDFStream* function = store_.NewStream(std::move(program));
    function->SetDictionary(PDFCast<TPDFDictionary>(
        store_.ParseText("<< /FunctionType 4 " + ByteString(domainAndRange) + " >>")));
    array->Append(function);
    return array;
  }

  // An ICC profile stream (no data) with the given dictionary, for alternates [/ICCBased s].
  TPDFArray* IccAlternate(ByteView dictionary) {
    TPDFArray* array = Array("[ /ICCBased ]");
    TPDFStream* profile = store_.NewStream("");
    profile->SetDictionary(PDFCast<TPDFDictionary>(store_.ParseText(dictionary)));
    array->Append(profile);
    return array;
  }

  TPDFStructure store_;
  TPDFSimpleColorManager manager_;
};

TEST_F(ColorManagementTest, RgbToColorClampsScalesAndRoundsHalvesToEven) {
  EXPECT_EQ(Split(manager_.RgbToColor(0.5, 0.5, 0.5)), (Rgb{128, 128, 128}));
  EXPECT_EQ(Split(manager_.RgbToColor(1.2, -0.1, 0.5)), (Rgb{255, 0, 128}));
  EXPECT_EQ(manager_.RgbToColor(1, 0, 0), 0x0000FFu);
  EXPECT_EQ(manager_.RgbToColor(0, 0, 1), 0xFF0000u);
  // 0.5 / 255 scales back to a half that goes to the even neighbour 0; 1.5 / 255 to 2.
  EXPECT_EQ(PackDeviceColor(0.5L / 255, 1.5L / 255, 2.5L / 255), 0x020200u);
}

TEST_F(ColorManagementTest, CmykPolynomial) {
  const struct {
    double c, m, y, k;
    Rgb expected;
  } rows[] = {
      {0, 0, 0, 1, {35, 31, 32}},       // black ink is not an exact grey
      {0, 0, 0, 0.5, {145, 143, 144}},  // nor is half-tone black
      {0, 0, 0, 0, {255, 255, 255}},        {1, 0, 0, 0, {0, 173, 239}},
      {0, 1, 0, 0, {236, 0, 140}},          {0, 0, 1, 0, {255, 242, 0}},
      {1, 1, 0, 0, {46, 49, 146}},          {1, 1, 1, 1, {0, 0, 0}},
      {0.2, 0.4, 0.6, 0.1, {185, 135, 85}},
  };
  for (const auto& row : rows) {
    double r = -1;
    double g = -1;
    double b = -1;
    manager_.CmykToRgb(row.c, row.m, row.y, row.k, r, g, b);
    EXPECT_EQ(Split(manager_.RgbToColor(r, g, b)), row.expected)
        << row.c << " " << row.m << " " << row.y << " " << row.k;
  }
  double r = 0;
  double g = 0;
  double b = 0;
  manager_.CmykToRgb(0, 0, 0, 0, r, g, b);
  EXPECT_EQ(r, 1.0);
  EXPECT_EQ(g, 1.0);
  EXPECT_EQ(b, 1.0);
  manager_.CmykToRgb(0, 0, 0, 1, r, g, b);
  EXPECT_NEAR(r, 0.1373, 1e-15);
  EXPECT_NEAR(g, 0.1216, 1e-15);
  EXPECT_NEAR(b, 0.1255, 1e-15);
}

TEST_F(ColorManagementTest, CmykWithoutPolynomialKeepsBlackInkGrey) {
  manager_.SetPolynomialCmyk(false);
  double r = 0;
  double g = 0;
  double b = 0;
  manager_.CmykToRgb(0, 0, 0, 0.5, r, g, b);
  EXPECT_EQ(Split(manager_.RgbToColor(r, g, b)), (Rgb{128, 128, 128}));
  manager_.CmykToRgb(0.5, 0, 1, 0, r, g, b);
  EXPECT_EQ(Split(manager_.RgbToColor(r, g, b)), (Rgb{128, 255, 0}));
}

TEST_F(ColorManagementTest, LabMidGreyIsWithinOneStep) {
  TPDFLabColorSpace lab;
  lab.Load(*Array("[ /Lab << /WhitePoint [0.9505 1 1.089] >> ]"));
  const Rgb rgb = Split(lab.ComputeColor(manager_, 50, 0, 0));
  EXPECT_LE(std::abs(static_cast<int>(rgb.r) - static_cast<int>(rgb.g)), 1);
  EXPECT_LE(std::abs(static_cast<int>(rgb.g) - static_cast<int>(rgb.b)), 1);
  EXPECT_NEAR(rgb.g, 119, 1);
  EXPECT_EQ(lab.ComputeColor(manager_, 100, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(lab.ComputeColor(manager_, 0, 0, 0), 0u);
}

TEST_F(ColorManagementTest, LabRangeClampsAAndB) {
  TPDFLabColorSpace narrow;
  narrow.Load(*Array("[ /Lab << /WhitePoint [0.9505 1 1.089] /Range [-50 50 -50 50] >> ]"));
  EXPECT_EQ(narrow.AMax(), 50);
  EXPECT_EQ(narrow.ComputeColor(manager_, 50, 80, 0), narrow.ComputeColor(manager_, 50, 50, 0));
  EXPECT_EQ(narrow.ComputeColor(manager_, 50, 0, -90), narrow.ComputeColor(manager_, 50, 0, -50));
  TPDFLabColorSpace wide;
  wide.Load(*Array("[ /Lab << /WhitePoint [0.9505 1 1.089] >> ]"));
  EXPECT_NE(wide.ComputeColor(manager_, 50, 80, 0), narrow.ComputeColor(manager_, 50, 50, 0));
  // A /Range that is not four numbers keeps the default -100..100.
  TPDFLabColorSpace broken;
  broken.Load(*Array("[ /Lab << /Range [-50 50] >> ]"));
  EXPECT_EQ(broken.AMin(), -100);
  EXPECT_EQ(broken.BMax(), 100);
}

// The same ink through a Separation (polynomial CMYK) and a DeviceN (plain CMYK).
TEST_F(ColorManagementTest, BlackInkSeparationIsColouredButDeviceNIsGrey) {
  const char* blackInk = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>";
  TPDFSeparationColorSpace separation(manager_);
  separation.Load(*Array("[ /Separation /Black /DeviceCMYK " + ByteString(blackInk) + " ]"));
  EXPECT_EQ(separation.ColorantName(), "Black");
  EXPECT_EQ(Split(separation.ComputeColor(1)), (Rgb{35, 31, 32}));
  EXPECT_EQ(Split(separation.ComputeColor(0.5)), (Rgb{145, 143, 144}));
  EXPECT_EQ(Split(separation.CurrentColor()), (Rgb{145, 143, 144}));

  TPDFDeviceNColorSpace deviceN(manager_);
  deviceN.Load(*Array("[ /DeviceN [/Black] /DeviceCMYK " + ByteString(blackInk) + " ]"));
  EXPECT_EQ(deviceN.ColorantCount(), 1);
  EXPECT_EQ(deviceN.ColorantNames(), "[Black]");
  for (int step = 0; step <= 40; ++step) {
    const double t = step / 40.0;
    EXPECT_EQ(deviceN.ComputeColor({t}), GreyOf(t)) << t;
    EXPECT_EQ(deviceN.CurrentColor(), GreyOf(t));
  }
}

TEST_F(ColorManagementTest, SeparationWithGrayAlternateGivesExactGreys) {
  TPDFSeparationColorSpace separation(manager_);
  separation.Load(*Array(
      "[ /Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] >> ]"));
  for (int step = 0; step <= 50; ++step) {
    const double t = step / 50.0;
    EXPECT_EQ(separation.ComputeColor(t), GreyOf(t)) << t;
  }
}

// Alternates by name and by ICC profile; each row's transform gives the listed outputs.
TEST_F(ColorManagementTest, SeparationAlternates) {
  const char* rgbOut = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 0] >>";
  const char* grayOut = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.5] >>";
  const char* cmykOut = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] >>";
  const struct {
    TPDFObject* alternate;
    const char* transform;
    Rgb expected;
  } rows[] = {
      {store_.ParseText("/DeviceRGB"), rgbOut, {255, 128, 0}},
      {store_.ParseText("[ /CalRGB << /WhitePoint [0.9505 1 1.089] >> ]"), rgbOut, {255, 128, 0}},
      {IccAlternate("<< /N 3 >>"), rgbOut, {255, 128, 0}},
      {IccAlternate("<< /N 1 >>"), grayOut, {128, 128, 128}},
      {IccAlternate("<< /N 4 >>"), cmykOut, {35, 31, 32}},
      {IccAlternate("<< /N 3 /Alternate /DeviceGray >>"), grayOut, {128, 128, 128}},
      {IccAlternate("<< /N 2 >>"), rgbOut, {255, 128, 0}},  // stays "ICCBased": taken as RGB
      // Alternates outside the list, and output counts that do not fit, paint black.
      {store_.ParseText("[ /CalGray << /WhitePoint [0.9505 1 1.089] >> ]"), grayOut, {0, 0, 0}},
      {store_.ParseText("/DeviceGray"), rgbOut, {0, 0, 0}},
      {store_.ParseText("/DeviceRGB"), cmykOut, {0, 0, 0}},
      {store_.ParseText("/Pattern"), grayOut, {0, 0, 0}},
  };
  for (const auto& row : rows) {
    TPDFArray* array = Array("[ /Separation /Spot ]");
    array->Append(row.alternate);
    array->Append(store_.ParseText(row.transform));
    TPDFSeparationColorSpace separation(manager_);
    separation.Load(*array);
    EXPECT_EQ(Split(separation.ComputeColor(1)), row.expected)
        << array->Text() << " -> " << separation.AlternateName();
  }
}

TEST_F(ColorManagementTest, LabAlternateUsesTheRangesOfTheLastLabConversion) {
  // t -> (L 50, a* 80 t, b* 0); the alternate's own /Range is loaded but not applied.
  TPDFSeparationColorSpace separation(manager_);
  separation.Load(
      *Array("[ /Separation /Spot [ /Lab << /WhitePoint [0.9505 1 1.089]"
             " /Range [-10 10 -10 10] >> ]"
             " << /FunctionType 2 /Domain [0 1] /C0 [50 0 0] /C1 [50 80 0] >> ]"));
  ASSERT_NE(separation.LabAlternate(), nullptr);
  EXPECT_EQ(separation.LabAlternate()->AMax(), 10);
  // Before any Lab conversion the manager's initial ranges (-128..127) apply: a* 80 stays.
  TPDFSimpleColorManager fresh;
  TPDFLabColorSpace wide;
  EXPECT_EQ(separation.ComputeColor(1), wide.ComputeColor(fresh, 50, 80, 0));
  // After a conversion in a space with a* up to 50, the alternate clamps a* 79.2 to 50.
  TPDFLabColorSpace narrow;
  narrow.Load(*Array("[ /Lab << /Range [-50 50 -50 50] >> ]"));
  const uint32_t clamped = narrow.ComputeColor(manager_, 50, 50, 0);
  EXPECT_NE(clamped, wide.ComputeColor(fresh, 50, 80, 0));
  EXPECT_EQ(separation.ComputeColor(0.99), clamped);
}

TEST_F(ColorManagementTest, TintTransformThatDoesNotFitPaintsBlack) {
  // Two inputs for a one-component Separation.
  TPDFSeparationColorSpace separation(manager_);
  separation.Load(*WithCalculator("[ /Separation /Spot /DeviceGray ]",
                                  "/Domain [0 1 0 1] /Range [0 1]", "{ pop pop 1 }"));
  EXPECT_EQ(separation.ComputeColor(0.5), 0u);
  // No transform at all, and an unknown function type.
  TPDFSeparationColorSpace none(manager_);
  none.Load(*Array("[ /Separation /Spot /DeviceGray ]"));
  EXPECT_EQ(none.ComputeColor(0.5), 0u);
  TPDFSeparationColorSpace unknown(manager_);
  unknown.Load(*Array("[ /Separation /Spot /DeviceGray << /FunctionType 7 /Domain [0 1] >> ]"));
  EXPECT_EQ(unknown.ComputeColor(0.5), 0u);
  // A DeviceN of two colorants whose transform takes one input.
  TPDFDeviceNColorSpace deviceN(manager_);
  deviceN.Load(*WithCalculator("[ /DeviceN [/Cyan /Spot] /DeviceGray ]",
                               "/Domain [0 1] /Range [0 1]", "{ }"));
  EXPECT_EQ(deviceN.ColorantNames(), "[Cyan,Spot]");
  EXPECT_EQ(deviceN.ComputeColor({0.5, 0.5}), 0u);
}

TEST_F(ColorManagementTest, DeviceNWithCalculatorTransformAndItsCache) {
  // Two inks mixed into RGB: (c, s) -> (1 - c, 1 - s, 1).
  TPDFDeviceNColorSpace deviceN(manager_);
  deviceN.Load(*WithCalculator("[ /DeviceN [/Cyan /Spot] /DeviceRGB ]",
                               "/Domain [0 1 0 1] /Range [0 1 0 1 0 1]",
                               "{ 1 exch sub exch 1 exch sub exch 1 }"));
  EXPECT_EQ(Split(deviceN.ComputeColor({1, 0.5})), (Rgb{0, 128, 255}));
  EXPECT_EQ(Split(deviceN.ComputeColor({0, 0})), (Rgb{255, 255, 255}));
  // Components are cached by their text with three decimals: 0.5001 finds the colour of 0.5.
  EXPECT_EQ(Split(deviceN.ComputeColor({1, 0.5001})), (Rgb{0, 128, 255}));
  EXPECT_EQ(Split(deviceN.CurrentColor()), (Rgb{0, 128, 255}));
}

// Components are cached by their texts with three decimals: components of one text share the
// colour computed for the first of them, components of different texts (or counts) do not.
TEST_F(ColorManagementTest, DeviceNCacheKeysByThreeDecimalText) {
  // One input: grey of the fraction of 1000 x; two inputs: grey of (a + 2 b) / 100.
  TPDFDeviceNColorSpace one(manager_);
  one.Load(*WithCalculator("[ /DeviceN [/Spot] /DeviceGray ]", "/Domain [-10 10] /Range [0 1]",
                           "{ 1000 mul dup floor sub }"));
  TPDFDeviceNColorSpace two(manager_);
  two.Load(*WithCalculator("[ /DeviceN [/A /B] /DeviceGray ]",
                           "/Domain [-100 100 -100 100] /Range [0 1]", "{ 2 mul add 100 div }"));
  const double nan = std::nan("");
  const struct {
    TPDFDeviceNColorSpace* space;
    std::vector<double> components;
    uint32_t grey;
    const char* why;
  } cases[] = {
      {&one, {0.5001}, 25, "first of \"0.5\": 0.09999... x 255"},
      {&one, {0.5004}, 25, "\"0.5\" again, though 0.4 x 255 would be 102"},
      {&one, {0.5}, 25, "\"0.5\" again"},
      {&one, {0.5006}, 153, "\"0.501\": a text of its own"},
      {&one, {0.5014}, 153, "\"0.501\" again"},
      {&one, {-0.0}, 0, "first of \"0\""},
      {&one, {0.0004}, 0, "\"0\" again, though 0.4 x 255 would be 102"},
      {&one, {nan}, 0, "a number that is not one writes \"0\""},
      {&one, {0.7001, 0}, 0, "two components for one input: black"},
      {&one, {0.7001}, 25, "one component is another key than two"},
      {&two, {1, 10}, 54, "(1 + 20) / 100"},
      {&two, {11, 0}, 28, "\"1\" \"10\" and \"11\" \"0\" are different keys"},
      {&two, {1.0001, 10.0004}, 54, "\"1\" \"10\" again"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.space->ComputeColor(c.components), c.grey * 0x010101u) << c.why;
    EXPECT_EQ(c.space->CurrentColor(), c.grey * 0x010101u) << c.why;
  }
}

TEST_F(ColorManagementTest, FailingTintTransformRaises) {
  TPDFSeparationColorSpace separation(manager_);
  separation.Load(*WithCalculator("[ /Separation /Spot /DeviceGray ]", "/Domain [0 1] /Range [0 1]",
                                  "{ 0 div }"));
  EXPECT_THROW(separation.ComputeColor(0.5), EParvellError);
  // A failure is not cached: the next request fails again.
  EXPECT_THROW(separation.ComputeColor(0.5), EParvellError);
}

}  // namespace

namespace {

// Every colour space is loaded once into an object of its family.
TEST_F(ColorManagementTest, LoadsEachFamilyIntoItsObject) {
  const struct {
    const char* space;
    bool abbreviations;
    TColourFamily family;
    const char* what;
  } cases[] = {
      {"/DeviceCMYK", false, TColourFamily::DeviceCMYK, "a device name"},
      {"/RGB", true, TColourFamily::DeviceRGB, "an inline image abbreviation"},
      {"/RGB", false, TColourFamily::Unknown, "an abbreviation outside inline images"},
      {"[ /CalRGB << /WhitePoint [0.9505 1 1.089] >> ]", false, TColourFamily::CalRGB, "CalRGB"},
      {"[ /Lab << /Range [-10 10 -20 20] >> ]", false, TColourFamily::Lab, "Lab"},
      {"[ /Pattern /DeviceRGB ]", false, TColourFamily::Pattern, "an uncoloured pattern space"},
      {"[ /Indexed /DeviceRGB 1 <FF000000FF00> ]", false, TColourFamily::Indexed, "Indexed"},
      {"[ /Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >> ]", false,
       TColourFamily::Separation, "Separation"},
      {"[ /NoSuchFamily ]", false, TColourFamily::Unknown, "an unknown family"},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<TPDFColourSpace> space =
        LoadColourSpace(store_.ParseText(c.space), manager_, c.abbreviations);
    ASSERT_NE(space, nullptr) << c.what;
    EXPECT_EQ(space->Family(), c.family) << c.what;
  }
  // Parameters arrive with the object.
  const auto lab = LoadColourSpace(Array("[ /Lab << /Range [-10 10 -20 20] >> ]"), manager_);
  ASSERT_NE(dynamic_cast<TPDFLabColorSpace*>(lab.get()), nullptr);
  EXPECT_EQ(dynamic_cast<TPDFLabColorSpace*>(lab.get())->BMin(), -20);
  const auto indexed = LoadColourSpace(Array("[ /I /G 1 <00FF> ]"), manager_, true);
  const auto* palette = dynamic_cast<TPDFIndexedColourSpace*>(indexed.get());
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->BaseFamily(), TColourFamily::DeviceGray);
  EXPECT_EQ(palette->Hival(), 1);
  EXPECT_EQ(palette->Lookup(), std::string("\x00\xFF", 2));
  const auto icc = LoadColourSpace(IccAlternate("<< /N 4 >>"), manager_);
  ASSERT_NE(icc, nullptr);
  EXPECT_EQ(dynamic_cast<TPDFICCBasedColourSpace*>(icc.get())->AlternateFamily(),
            TColourFamily::DeviceCMYK);
  // No colour space: not a name or array, no family name, or an Indexed space whose base is
  // itself nests only up to the depth limit.
  EXPECT_EQ(LoadColourSpace(store_.ParseText("42"), manager_), nullptr);
  EXPECT_EQ(LoadColourSpace(Array("[ 1 2 ]"), manager_), nullptr);
  TPDFArray* selfBased = Array("[ /Indexed ]");
  selfBased->Append(selfBased);
  selfBased->Append(store_.ParseText("0"));
  const auto nested = LoadColourSpace(selfBased, manager_);
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->Family(), TColourFamily::Indexed);
  // The plain spaces are shared.
  EXPECT_EQ(&PlainColourSpace(TColourFamily::DeviceGray),
            &PlainColourSpace(TColourFamily::DeviceGray));
}

}  // namespace
