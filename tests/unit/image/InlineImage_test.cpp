// Tests of the inline image reader: where the data ends, and the entries it reads.
#include "image/InlineImage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "objects/Objects.h"

namespace {

// A zlib stream holding `data` in one stored (uncompressed) block, so that the compressed bytes
// can hold "EI" where a test needs it.
std::string StoredZlib(const std::string& data) {
  std::string out = "\x78\x01\x01";
  const auto size = static_cast<uint16_t>(data.size());
  out += static_cast<char>(size & 0xFF);
  out += static_cast<char>(size >> 8);
  out += static_cast<char>(~size & 0xFF);
  out += static_cast<char>((~size >> 8) & 0xFF);
  out += data;
  const uLong sum =
      adler32(1, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += static_cast<char>((sum >> shift) & 0xFF);
  }
  return out;
}

TEST(ParseInlineImage, FindsTheEndOfTheData) {
  const std::string stored =
      StoredZlib(std::string("\x01"
                             "EI \x02\x03\x04\x05\x06",
                             8));
  const struct {
    const char* what;
    std::string text;  // from just after BI
    std::string data;  // the image data found
  } cases[] = {
      {"raw: read to the computed length first", " /W 2 /H 2 /BPC 8 /CS /G ID EI (\nEI x",
       "EI (\n"},
      {"raw RGB: three bytes a pixel", " /W 1 /H 2 /BPC 8 /CS /RGB ID abEI c\nEI x", "abEI c\n"},
      {"Flate: EI inside the compressed data",
       " /W 4 /H 2 /BPC 8 /CS /G /F /Fl ID " + stored + "\nEI x", stored + "\n"},
      {"Flate that never inflates far enough ends at the last EI",
       " /W 400 /H 2 /BPC 8 /F /FlateDecode ID " + stored + "\nEI x EI y", stored + "\nEI x "},
      {"JPEG: walked to its end-of-image marker",
       " /W 1 /H 1 /BPC 8 /CS /G /F /DCT ID " + std::string("\xFF\xD8\xFF\xE0\x00\x04", 6) + "EI" +
           std::string("\xFF\xDA\x00\x02", 4) +
           "EI (\xFF\xD0"
           "EI \xFF\xD9\nEI x",
       std::string("\xFF\xD8\xFF\xE0\x00\x04", 6) + "EI" + std::string("\xFF\xDA\x00\x02", 4) +
           "EI (\xFF\xD0"
           "EI \xFF\xD9\n"},
      {"JPEG without its start marker: the first EI",
       " /W 1 /H 1 /BPC 8 /F /DCT ID xyEI (\xFF\xD9\nEI x", "xy"},
      {"ASCII85 and Flate: after ~>", " /W 9 /H 9 /F [/A85 /Fl] ID abEI cd~>\nEI x", "abEI cd~>\n"},
      {"other filters: the first EI followed by white space",
       " /W 1 /H 1 /F /AHx ID 0AEI0 EI\tEI x", "0AEI0 "},
      {"EI at the very end of the content", " /W 1 /H 1 /F /AHx ID 0A>\nEI", "0A>\n"},
  };
  for (const auto& c : cases) {
    TPDFInlineImage image;
    size_t position = 0;
    ASSERT_TRUE(ParseInlineImage(c.text, position, image, nullptr)) << c.what;
    EXPECT_EQ(image.data, c.data) << c.what;
    EXPECT_EQ(c.text.substr(image.dataStart, image.data.size()), c.data) << c.what;
    EXPECT_EQ(c.text.substr(position - 2, 2), "EI") << c.what;
  }

  TPDFInlineImage image;
  size_t position = 0;
  EXPECT_FALSE(ParseInlineImage(" /W 1 /H 1 EI", position, image, nullptr));  // no ID
  position = 0;
  EXPECT_FALSE(ParseInlineImage(" /W 1 /H 1 ID abc", position, image, nullptr));  // no EI
  EXPECT_EQ(position, 17u);
}

TEST(ParseInlineImage, ReadsTheDictionary) {
  TPDFStructure store;
  auto* resources = PDFCast<TPDFDictionary>(store.ParseText(
      "<< /ColorSpace << /Pal [/Indexed /DeviceRGB 1 <FF0000>] /Cal [/CalRGB << >>] "
      "/Sep [/Separation /Ink /DeviceGray 1 0 R] /Gray /DeviceGray >> >>"));
  ASSERT_NE(resources, nullptr);
  // The colour space entry as PDF text; the resolved resource array stays apart.
  const struct {
    const char* what;
    std::string text;
    bool withResources;
    std::string colorSpace;
    bool resolved;
  } cases[] = {
      {"abbreviation", "/CS /RGB", false, "/DeviceRGB", false},
      {"full device name", "/ColorSpace /DeviceCMYK", false, "/DeviceCMYK", false},
      {"resource name without resources", "/CS /Pal", false, "", false},
      {"named Indexed space, palette padded with black", "/CS /Pal", true,
       "[ /Indexed /DeviceRGB 1 <FF0000000000> ]", false},
      {"CalRGB is RGB", "/CS /Cal", true, "/DeviceRGB", false},
      {"other arrays are resolved later", "/CS /Sep", true, "", true},
      {"a resource that is not an array", "/CS /Gray", true, "/DeviceRGB", false},
      {"an array written inline", "/CS [/I /RGB 1 <00>]", true, "[ /Indexed /DeviceRGB 1 <00> ]",
       false},
      {"a mask is gray", "/IM true", true, "/DeviceGray", false},
  };
  for (const auto& c : cases) {
    TPDFInlineImage image;
    const std::string text = c.text + " /W 1 /H 1 /BPC 8 /I true ID x EI";
    size_t position = 0;
    ASSERT_TRUE(ParseInlineImage(text, position, image, c.withResources ? resources : nullptr))
        << c.what;
    const TPDFObject* space = image.dictionary->Get("ColorSpace", false);
    EXPECT_EQ(space == nullptr ? "" : space->Text(), c.colorSpace) << c.what;
    EXPECT_EQ(image.resolvedColorSpace != nullptr, c.resolved) << c.what;
  }

  TPDFInlineImage image;
  const std::string text =
      "/Width 7 /Height -3 /IM true /D [1 0] /F [/AHx /LZW] /DP << /K -1 >> ID x EI";
  size_t position = 0;
  ASSERT_TRUE(ParseInlineImage(text, position, image, nullptr));
  EXPECT_EQ(image.Width(), 7);
  EXPECT_EQ(image.Height(), -3);
  EXPECT_EQ(image.BitsPerComponent(), 1);  // a mask without /BPC
  EXPECT_TRUE(image.ImageMask());
  EXPECT_EQ(image.dictionary->Get("Decode")->Text(), "[ 1 0 ]");
  EXPECT_EQ(image.dictionary->Get("Filter")->Text(), "[ /ASCIIHexDecode /LZWDecode ]");
  // A single parameter dictionary is put in an array, as for a chain of one filter.
  const auto* parameters = PDFCast<TPDFArray>(image.dictionary->Get("DecodeParms"));
  ASSERT_NE(parameters, nullptr);
  ASSERT_EQ(parameters->Count(), 1);
  EXPECT_EQ(PDFCast<TPDFDictionary>(parameters->ItemAt(0))->GetInteger("K", 0), -1);
  // One table of abbreviations serves colour spaces and filters alike.
  EXPECT_EQ(ExpandedInlineName("JPEGDecode"), "DCTDecode");
  EXPECT_EQ(ExpandedInlineName("CMYK"), "DeviceCMYK");
  EXPECT_EQ(ExpandedInlineName("Unknown"), "Unknown");
}

}  // namespace
